// Builds Qt menus from the menu tables of resources/.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>

#include "resource_types.h"

class QMenuBar;

namespace vesko::platform {

class CommandSet;
class ToolBar;

// "~" marks the mnemonic letter in the tables; Qt marks it with "&".
QString MenuText(const char* text);

// One pull-down per kPullDown entry; every header and item becomes a QAction
// registered in `commands` under its id, enabled or disabled as the table says.
void BuildActionBar(const MenuTemplate& menu, QMenuBar* bar, CommandSet& commands);

// One button per item, showing bitmaps(entry.bitmap); the entry's text becomes
// the button's tool tip.
void BuildToolBar(const MenuTemplate& menu, ToolBar* bar, CommandSet& commands,
                  const std::function<QIcon(int bitmap)>& bitmaps);

}  // namespace vesko::platform
