// The program's menus, accelerator table and dialog templates as data.
#pragma once

#include "resource_types.h"

namespace vesko {

// Menu 100, the action bar.
const platform::MenuTemplate& ActionBarMenu();
// Menu 120, the bitmap tool bar.
const platform::MenuTemplate& ToolBarMenu();
// Accelerator table 100.
const platform::AccelTableTemplate& MainAccelerators();
// Dialog templates 1000, 1100, 1200, 1400, 1500 and 1600; nullptr otherwise.
const platform::DialogTemplate* FindDialogTemplate(int id);

}  // namespace vesko
