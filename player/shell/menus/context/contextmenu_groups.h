// The context-menu groups of the program: the standard groups, the lookup of
// a group by GUID, the names groups show under, and the conversion between
// legacy slash-separated group paths and group GUIDs (the
// contextmenu_group_paths service).
#pragma once

#include "foundation/zcl/stringLite.h"
#include "sdk/ui/contextmenu.h"

namespace tlyn_shell {

// The group service with the GUID, or empty. On the main thread through an
// index built on first use (where several services report one GUID, the last
// wins); on other threads by enumerating, where the first wins.
service_ptr_t<contextmenu_group> contextmenu_find_group(const GUID& guid);

// The group's display_name when it is a popup; "[no name]" otherwise.
void contextmenu_group_display_name(const GUID& guid, zcl::string_base& out);

// The group of a legacy path such as "Utilities" or "Tagging/Tools", letter
// case of ASCII aside; the Legacy group when no group has the path. Main
// thread (the fatal check elsewhere).
GUID contextmenu_group_from_path(const char* path);
// The popup names from the top down to the group, joined by "/".
void contextmenu_path_from_group(const GUID& group, zcl::string_base& out);

// Forgets the indexes built on first use, for tests that register other
// groups. Main thread.
void contextmenu_groups_forget_indexes();

} // namespace tlyn_shell
