/*
 * Keeps one menu's actions by command id, so that every trigger arrives as a single signal and the
 * state of an item can be set or asked by id. Add must come first: an unregistered id counts as
 * disabled and unreachable.
 */
#include "command_set.h"

#include <QAction>

namespace vesko::platform {

CommandSet::CommandSet(QObject* parent) : QObject(parent) {}

void CommandSet::Add(int id, QAction* action, QAction* pullDown) {
  action->setData(id);
  items_[id] = Item{action, pullDown};
  connect(action, &QAction::triggered, this, [this, id] { emit Command(id); });
}

QAction* CommandSet::Action(int id) const {
  const auto found = items_.find(id);
  return found == items_.end() ? nullptr : found->second.action;
}

void CommandSet::SetEnabled(int id, bool enabled) {
  if (QAction* action = Action(id)) action->setEnabled(enabled);
}

bool CommandSet::IsEnabled(int id) const {
  const QAction* action = Action(id);
  return action != nullptr && action->isEnabled();
}

bool CommandSet::IsReachable(int id) const {
  const auto found = items_.find(id);
  if (found == items_.end() || !found->second.action->isEnabled()) return false;
  // The item's own flag was checked above; a disabled header blocks the item even while that flag
  // is on.
  return found->second.pullDown == nullptr || found->second.pullDown->isEnabled();
}

}  // namespace vesko::platform
