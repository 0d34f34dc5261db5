// The shell's window resources: the popup window (dialog 256), the message
// box (dialog 292) and the message box's accelerators (table 295), the
// choice of the user-interface module (dialog 224), the Preferences dialog
// (695) with its branch placeholder (686) and error page (699), the Display
// page (129, 254, accelerators 234), Sort by (120), the playlist rename
// (dialog 185),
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
inline constexpr int display_page_dialog = 129;
inline constexpr int sort_by_dialog = 120;
inline constexpr int album_art_dialog = 254;
inline constexpr int display_page_accelerators = 234;
inline constexpr int rename_playlist_dialog = 185;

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
// Dialog 129 (the Display page) and 254 (its album-art tab body), and the
// commands of table 234.
inline constexpr int display_ui_caption = 1290;
inline constexpr int display_ui_module = 1155;
inline constexpr int display_viewers_caption = 1291;
inline constexpr int display_prefer_selection = 1286;
inline constexpr int display_prefer_playing = 1287;
inline constexpr int display_album_art_caption = 1292;
inline constexpr int display_album_art_tabs = 1284;
inline constexpr int album_art_patterns = 1265;
inline constexpr int album_art_stub_caption = 1285;
inline constexpr int album_art_stub = 1278;
inline constexpr int command_next_tab = 40067;
// Dialog 120: the pattern with its history, and the syntax-help link.
inline constexpr int sort_by_pattern = 1046;
inline constexpr int sort_by_help = 1024;
inline constexpr int command_previous_tab = 40068;
inline constexpr int rename_playlist_edit = 1046;

// Any thread. The shell module's resource handle; its dialogs and tables
// are registered with the layer on the first call.
ui::HINSTANCE module();

} // namespace tlyn_shell::res
