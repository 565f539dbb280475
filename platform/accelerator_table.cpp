/*
 * Turns key presses inside one window into commands. The constructor translates the template's
 * entries into Qt key combinations and installs the object as an application-wide event filter,
 * which sees keys before the focused widget does. The filter looks each combination up, swallows
 * the ones it knows and emits the command if the command set says it is reachable.
 */
#include "accelerator_table.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "command_set.h"

namespace vesko::platform {
namespace {

Qt::Key QtKey(AccelKey key) {
  switch (key) {
    case AccelKey::kF1: return Qt::Key_F1;
    case AccelKey::kF2: return Qt::Key_F2;
    case AccelKey::kF3: return Qt::Key_F3;
    case AccelKey::kF4: return Qt::Key_F4;
    case AccelKey::kF5: return Qt::Key_F5;
    case AccelKey::kF6: return Qt::Key_F6;
    case AccelKey::kF8: return Qt::Key_F8;
    case AccelKey::kF9: return Qt::Key_F9;
    case AccelKey::kBackspace: return Qt::Key_Backspace;
    case AccelKey::kDelete: return Qt::Key_Delete;
    case AccelKey::kInsert: return Qt::Key_Insert;
    case AccelKey::kCharA: return Qt::Key_A;
  }
  return Qt::Key_unknown;
}

}  // namespace

AcceleratorTable::AcceleratorTable(const AccelTableTemplate& table, QWidget* window,
                                   CommandSet& commands)
    : QObject(window), window_(window), commands_(commands) {
  for (const AccelEntry& entry : table.entries) {
    bindings_.push_back(Binding{Combination(entry), entry.command});
  }
  qApp->installEventFilter(this);
}

AcceleratorTable::~AcceleratorTable() { qApp->removeEventFilter(this); }

QKeyCombination AcceleratorTable::Combination(const AccelEntry& entry) {
  Qt::KeyboardModifiers modifiers;
  if (entry.modifiers & kAccelShift) modifiers |= Qt::ShiftModifier;
  if (entry.modifiers & kAccelCtrl) modifiers |= Qt::ControlModifier;
  if (entry.modifiers & kAccelAlt) modifiers |= Qt::AltModifier;
  return QKeyCombination(modifiers, QtKey(entry.key));
}

// Returns 0 for no match, so 0 cannot serve as a command number in the table. With duplicate
// combinations the first entry wins.
int AcceleratorTable::Lookup(QKeyCombination combination) const {
  for (const Binding& binding : bindings_) {
    if (binding.combination == combination) return binding.command;
  }
  return 0;
}

bool AcceleratorTable::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees events for the whole application; keys going to other top-level windows, such
  // as a separate dialog, must pass through untouched.
  if (widget == nullptr || widget->window() != window_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Keys on the numeric pad carry an extra modifier that would defeat the exact comparison;
  // without it, Delete on the pad matches kDelete.
  const QKeyCombination combination(key->modifiers() & ~Qt::KeypadModifier,
                                    static_cast<Qt::Key>(key->key()));
  const int command = Lookup(combination);
  if (command == 0) return false;
  // Claiming the override makes Qt deliver the key press, which ends here.
  event->accept();
  // The override comes before the key press, so emitting only on the press runs the command once.
  // An unreachable command's key is still swallowed.
  if (event->type() == QEvent::KeyPress && commands_.IsReachable(command)) {
    emit commands_.Command(command);
  }
  return true;
}

}  // namespace vesko::platform
