// Which commands can be used while a job runs and after a search. These
// three operations are the only place that changes command states.
#pragma once

namespace vesko {

namespace platform {
class CommandSet;
}

struct MainMenus {
  platform::CommandSet& actionBar;
  platform::CommandSet& toolBar;
};

// Tool bar 121-128 and action bar 101-111 off, the pull-down headers
// "Datei", "Bearbeiten" and "Suchen" among them: only help stays usable.
void DisableCommandsForJob(const MainMenus& menus);

// Tool bar 125 and action bar 101-111 on.
void EnableMainCommands(const MainMenus& menus);

// Tool bar 121-128 and action bar 190-198 on.
void EnableResultCommands(const MainMenus& menus);

}  // namespace vesko
