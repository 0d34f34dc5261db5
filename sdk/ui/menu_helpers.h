// Running main-menu commands from outside the menus: by GUID, or by the name
// a user typed (the command line's "/command:"). The mainmenu_commands
// statics g_execute and g_find_by_name are defined with these.
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/ui/contextmenu.h"
#include "sdk/ui/mainmenu.h"

namespace menu_helpers {

// The menu path of a command set's parent group: the names of the popup
// groups from the top down to it, joined with "/"; groups that are not popups
// add nothing. Empty for a set placed only in inline groups. A group that
// cannot be found ends the walk. Main thread.
zcl::stringLite mainmenu_group_path(const GUID& group);

// The command's menu path: mainmenu_group_path of its set's parent, "/"
// (when that path is not empty) and the command's name. Main thread.
zcl::stringLite mainmenu_command_path(mainmenu_commands& commands, uint32_t index);

// Runs the context-menu command (or its node sub, when not the zero GUID) on
// the tracks. false for an empty list, before any lookup, and when no item
// owns the command. What the command throws passes to the caller.
bool run_command(const GUID& command, const GUID& sub, const metadb_handle_list_t& tracks,
                 const GUID& caller = contextmenu_caller::undefined);
// The same on the active playlist's selection (nothing without an active
// playlist).
bool run_command_on_playlist_selection(const GUID& command, const GUID& sub = GUID{});
// The same on the playing track; false while nothing plays.
bool run_command_on_playing_track(const GUID& command, const GUID& sub = GUID{});

// Finds a context-menu command by the path the user sees: its parent path,
// "/" (when that path is not empty) and its name, letter case aside. The
// first match over every item in registry order wins.
bool lookup_command_path(const char* path, service_ptr_t<contextmenu_item>& item, uint32_t& index);
bool lookup_command_path_guid(const char* path, GUID& out);
// Finds a command node inside an item's tree, as the tracks and caller show
// it: first by its whole path (the item's path, then the labels of the
// groups down to it, joined with "/"), failing that by its label alone. A
// group or a node that is not shown never matches. command is the item's
// GUID, sub the node's. The first match over every item in registry order
// wins.
bool lookup_command_node_path(const char* path, const metadb_handle_list_t& tracks, const GUID& caller,
                              GUID& command, GUID& sub);

} // namespace menu_helpers

// The owner of a context-menu or main-menu command GUID, through the
// command_locator service (whose absence is the fatal check).
bool find_context_command(const GUID& command, service_ptr_t<contextmenu_item>& item, uint32_t& index);
bool find_main_command(const GUID& command, service_ptr_t<mainmenu_commands>& commands, uint32_t& index);
// Runs a main-menu command without a callback; false when none has the GUID.
bool run_main_command(const GUID& command);

// Runs the main-menu command {91E349DA-8800-42E5-BC8C-F3A92577AE84}; false
// when no command has that GUID. Main thread.
bool run_main_menu_command_91E349DA();
