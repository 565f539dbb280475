// The items of one menu (the action bar or the tool bar) by command id. Each
// item is a QAction carrying its id in data(); triggering an enabled item
// emits Command with that id.
#pragma once

#include <QObject>
#include <map>

class QAction;

namespace vesko::platform {

class CommandSet : public QObject {
  Q_OBJECT

 public:
  explicit CommandSet(QObject* parent = nullptr);

  // Registers `action` under `id`. `pullDown` is the header action of the
  // pull-down that holds the item, or nullptr for a top-level item.
  void Add(int id, QAction* action, QAction* pullDown);

  // nullptr for an id the menu does not have.
  QAction* Action(int id) const;

  // Changes only the enabled state; an id the menu lacks passes without effect.
  void SetEnabled(int id, bool enabled);
  bool IsEnabled(int id) const;

  // An item can be reached when it and the pull-down holding it are enabled:
  // a key may run its command only then.
  bool IsReachable(int id) const;

 signals:
  void Command(int id);

 private:
  struct Item {
    QAction* action;
    QAction* pullDown;
  };
  std::map<int, Item> items_;
};

}  // namespace vesko::platform
