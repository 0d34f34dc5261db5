// The Keyboard Shortcuts page (dialog 685) and the Context Menu page (672),
// registered under the shell's resource handle.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell::res {

inline constexpr int keyboard_page_dialog = 685;
inline constexpr int contextmenu_page_dialog = 672;

// Dialog 685.
inline constexpr int keyboard_assigned_caption = 1290;
inline constexpr int keyboard_list = 1212;
inline constexpr int keyboard_conflicts = 1240;
inline constexpr int keyboard_add = 1033;
inline constexpr int keyboard_remove = 1005;
inline constexpr int keyboard_action_caption = 1291;
inline constexpr int keyboard_filter_label = 1239;
inline constexpr int keyboard_filter = 1077;
inline constexpr int keyboard_tree = 1206;
inline constexpr int keyboard_description = 1186;
inline constexpr int keyboard_key_caption = 1292;
inline constexpr int keyboard_key = 1041;
inline constexpr int keyboard_global = 1044;

// Dialog 672.
inline constexpr int contextmenu_tree = 1181;
inline constexpr int contextmenu_description = 1186;

// The shell's resource handle with both templates registered.
ui::HINSTANCE keyboard_module();

} // namespace tlyn_shell::res
