/*
 * Builds Qt menus and tool buttons from a template's flat list of entries and registers each
 * command with the CommandSet, which then reports its triggers.
 */
#include "menu_builder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "command_set.h"
#include "tool_bar.h"

namespace vesko::platform {

QString MenuText(const char* text) {
  QString result = QString::fromUtf8(text);
  // Literal ampersands are doubled before the tildes become mnemonic marks; the other way round
  // the marks would be doubled too. "A & ~B" becomes "A && &B".
  result.replace(QLatin1Char('&'), QStringLiteral("&&"));
  result.replace(QLatin1Char('~'), QLatin1Char('&'));
  return result;
}

void BuildActionBar(const MenuTemplate& menu, QMenuBar* bar, CommandSet& commands) {
  // The pull-down being filled, carried from entry to entry; while it is null, items go straight
  // onto the bar and separators are dropped.
  QMenu* pullDown = nullptr;
  for (const MenuEntry& entry : menu.entries) {
    switch (entry.kind) {
      case MenuEntryKind::kPullDown:
        pullDown = bar->addMenu(MenuText(entry.text));
        commands.Add(entry.id, pullDown->menuAction(), nullptr);
        pullDown->menuAction()->setEnabled(!entry.disabled);
        break;
      case MenuEntryKind::kItem: {
        QAction* action = pullDown != nullptr ? pullDown->addAction(MenuText(entry.text))
                                              : bar->addAction(MenuText(entry.text));
        commands.Add(entry.id, action, pullDown != nullptr ? pullDown->menuAction() : nullptr);
        action->setEnabled(!entry.disabled);
        break;
      }
      case MenuEntryKind::kSeparator:
        if (pullDown != nullptr) pullDown->addSeparator();
        break;
      case MenuEntryKind::kEndPullDown:
        pullDown = nullptr;
        break;
    }
  }
}

void BuildToolBar(const MenuTemplate& menu, ToolBar* bar, CommandSet& commands,
                  const std::function<QIcon(int bitmap)>& bitmaps) {
  for (const MenuEntry& entry : menu.entries) {
    if (entry.kind != MenuEntryKind::kItem) continue;
    auto* action = new QAction(bitmaps(entry.bitmap), QString(), bar);
    // A tool tip shows no mnemonic, so the tilde is removed rather than converted.
    action->setToolTip(QString::fromUtf8(entry.text).remove(QLatin1Char('~')));
    action->setEnabled(!entry.disabled);
    commands.Add(entry.id, action, nullptr);
    bar->AddButton(action);
  }
}

}  // namespace vesko::platform
