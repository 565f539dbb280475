#include "command_states.h"

#include <initializer_list>

#include "command_set.h"
#include "talvik.h"

namespace vesko {
namespace {

// The tool bar's buttons that a job takes out of use: all but help.
constexpr std::initializer_list<int> kToolBarJobCommands = {
    IDT_PRINT,     IDT_CUT,     IDT_COPY,     IDT_PASTE,      IDT_SEARCH,
    IDT_LEVELDOWN, IDT_LEVELUP, IDT_LEVELMAX, IDT_ARTICLE_NEW};

// The action bar's commands on the register, with the pull-downs "Datei",
// "Bearbeiten" and "Suchen" that hold them.
constexpr std::initializer_list<int> kActionBarMainCommands = {
    IDM_FILE,   IDM_APPEND,     IDM_CHECK,  IDM_LEARN,       IDM_EXIT,
    IDM_EDIT,   IDM_SEARCHMENU, IDM_SEARCH, IDM_PREFERENCES, IDM_OPEN,
    IDM_ARTICLE_NEW};

// The action bar's commands on a listing.
constexpr std::initializer_list<int> kActionBarResultCommands = {
    IDM_PRINT,     IDM_UNDO,      IDM_CUT,     IDM_COPY,    IDM_PASTE,
    IDM_SELECTALL, IDM_LEVELDOWN, IDM_LEVELUP, IDM_LEVELMAX, IDM_ARTICLE_EDIT};

void SetAll(platform::CommandSet& menu, std::initializer_list<int> ids, bool enabled) {
  for (int id : ids) menu.SetEnabled(id, enabled);
}

}  // namespace

void DisableCommandsForJob(const MainMenus& menus) {
  SetAll(menus.toolBar, kToolBarJobCommands, false);
  SetAll(menus.actionBar, kActionBarMainCommands, false);
}

void EnableMainCommands(const MainMenus& menus) {
  SetAll(menus.toolBar, {IDT_SEARCH, IDT_ARTICLE_NEW}, true);
  SetAll(menus.actionBar, kActionBarMainCommands, true);
}

void EnableResultCommands(const MainMenus& menus) {
  SetAll(menus.toolBar, kToolBarJobCommands, true);
  SetAll(menus.actionBar, kActionBarResultCommands, true);
}

}  // namespace vesko
