// An accelerator table: keys that run commands of a window. The keys are
// taken before the focused control sees them (the text area has bindings of
// its own for several of them), and a key whose command cannot be reached
// (its item or its pull-down disabled) does nothing at all.
#pragma once

#include <QKeyCombination>
#include <QObject>
#include <vector>

#include "resource_types.h"

class QWidget;

namespace vesko::platform {

class CommandSet;

class AcceleratorTable : public QObject {
  Q_OBJECT

 public:
  // Watches the key presses of `window` and its children for as long as the
  // table lives. Commands run through commands.Command(id).
  AcceleratorTable(const AccelTableTemplate& table, QWidget* window, CommandSet& commands);
  ~AcceleratorTable() override;

  // The key combination of an entry, as Qt reports it in a key event.
  static QKeyCombination Combination(const AccelEntry& entry);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The command of the key, or 0.
  int Lookup(QKeyCombination combination) const;

  struct Binding {
    QKeyCombination combination;
    int command;
  };
  std::vector<Binding> bindings_;
  QWidget* window_;
  CommandSet& commands_;
};

}  // namespace vesko::platform
