// The shell's window resources: the popup window (dialog 256), the message
// box (dialog 292) and the message box's accelerators (table 295), the
// choice of the user-interface module (dialog 224), the playlist rename
// (dialog 185),
// registered with the window layer under the shell's resource handle.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_shell::res {

inline constexpr int popup_dialog = 256;
inline constexpr int message_box_dialog = 292;
inline constexpr int message_box_accelerators = 295;
inline constexpr int ui_module_dialog = 224;
inline constexpr int rename_playlist_dialog = 185;

// Control and command identifiers of the two dialogs.
inline constexpr int popup_text = 1077;
inline constexpr int box_message = 1077;
inline constexpr int box_check = 1165;
inline constexpr int box_icon = 1339;
inline constexpr int box_copy_command = 1270;
inline constexpr int ui_module_list = 1069;
inline constexpr int rename_playlist_edit = 1046;

// Any thread. The shell module's resource handle; its dialogs and tables
// are registered with the layer on the first call.
ui::HINSTANCE module();

} // namespace tlyn_shell::res
