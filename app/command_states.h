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

// The tool bar's buttons but help and the action bar's register commands
// off, the pull-down headers "Datei", "Bearbeiten" and "Suchen" among them:
// only help stays usable.
void DisableCommandsForJob(const MainMenus& menus);

// The search and entry form buttons and the action bar's register commands on.
void EnableMainCommands(const MainMenus& menus);

// The tool bar's buttons and the action bar's listing commands on.
void EnableResultCommands(const MainMenus& menus);

}  // namespace vesko
