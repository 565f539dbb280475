#include "command_states.h"

#include "command_set.h"
#include "talvik.h"

namespace vesko {
namespace {

// Ids a menu lacks pass without effect.
void SetRange(platform::CommandSet& menu, int first, int last, bool enabled) {
  for (int id = first; id <= last; ++id) menu.SetEnabled(id, enabled);
}

}  // namespace

void DisableCommandsForJob(const MainMenus& menus) {
  SetRange(menus.toolBar, IDT_PRINT, IDT_LEVELMAX, false);
  SetRange(menus.actionBar, IDM_FILE, IDM_OPEN, false);
}

void EnableMainCommands(const MainMenus& menus) {
  SetRange(menus.toolBar, IDT_SEARCH, IDT_SEARCH, true);
  SetRange(menus.actionBar, IDM_FILE, IDM_OPEN, true);
}

void EnableResultCommands(const MainMenus& menus) {
  SetRange(menus.toolBar, IDT_PRINT, IDT_LEVELMAX, true);
  SetRange(menus.actionBar, IDM_PRINT, IDM_LEVELMAX, true);
}

}  // namespace vesko
