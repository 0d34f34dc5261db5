// Running main-menu commands from outside the menus: by GUID, or by the name
// a user typed (the command line's "/command:"). The mainmenu_commands
// statics g_execute and g_find_by_name are defined with these.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/mainmenu.h"

namespace menu_helpers {

// The menu path of a command set's parent group: the names of the popup
// groups from the top down to it, joined with "/"; groups that are not popups
// add nothing. Empty for a set placed only in inline groups. A group that
// cannot be found ends the walk. Main thread.
zcl::stringLite mainmenu_group_path(const GUID& group);

// The command's menu path: mainmenu_group_path of its set's parent, "/"
// (when that path is not empty) and the command's name. Main thread.
zcl::stringLite mainmenu_command_path(mainmenu_commands& commands, uint32_t index);

} // namespace menu_helpers

// Runs the main-menu command {91E349DA-8800-42E5-BC8C-F3A92577AE84}; false
// when no command has that GUID. Main thread.
bool run_main_menu_command_91E349DA();
