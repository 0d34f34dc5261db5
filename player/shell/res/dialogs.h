// The shell's window resources: the popup window (dialog 256), the message
// box (dialog 292) and the message box's accelerators (table 295), the
// choice of the user-interface module (dialog 224), the Preferences dialog
// (695) with its branch placeholder (686) and error page (699),
// registered with the window layer under the shell's resource handle.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell::res {

inline constexpr int popup_dialog = 256;
inline constexpr int message_box_dialog = 292;
inline constexpr int message_box_accelerators = 295;
inline constexpr int ui_module_dialog = 224;
inline constexpr int preferences_dialog = 695;
inline constexpr int preferences_branch_page = 686;
inline constexpr int preferences_error_page = 699;

// Control and command identifiers of the two dialogs.
inline constexpr int popup_text = 1077;
inline constexpr int box_message = 1077;
inline constexpr int box_check = 1165;
inline constexpr int box_icon = 1339;
inline constexpr int box_copy_command = 1270;
inline constexpr int ui_module_list = 1069;
// Dialog 695: the page tree, the page area and the buttons beside OK,
// Cancel; 699: its error text.
inline constexpr int preferences_tree = 1068;
inline constexpr int preferences_page_area = 1297;
inline constexpr int preferences_reset_all = 3;
inline constexpr int preferences_reset_page = 5;
inline constexpr int preferences_apply = 1074;
inline constexpr int preferences_error_text = 1335;

// Any thread. The shell module's resource handle; its dialogs and tables
// are registered with the layer on the first call.
ui::HINSTANCE module();

} // namespace tlyn_shell::res
