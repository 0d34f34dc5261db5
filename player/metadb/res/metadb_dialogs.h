// Dialog templates of the media library's windows, with their control
// numbers. Registered with the window layer on the first call of module().
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_library::res {

// The library error log window.
inline constexpr int error_log_dialog = 296;
inline constexpr int error_log_list = 1069;
inline constexpr int error_log_clear = 1340;
inline constexpr int error_log_save = 1341;
inline constexpr int error_log_status = 1342;

// The Media Library page.
inline constexpr int library_page_dialog = 143;
inline constexpr int library_folders_caption = 1290;
inline constexpr int library_types_caption = 1291;
inline constexpr int library_viewers_caption = 1292;
inline constexpr int library_playlist_caption = 1294;
inline constexpr int library_folders = 1233;
inline constexpr int library_add = 1234;
inline constexpr int library_add_network = 1238;
inline constexpr int library_remove = 1235;
inline constexpr int library_show_errors = 1236;
inline constexpr int library_restrict_label = 1126;
inline constexpr int library_restrict = 1121;
inline constexpr int library_exclude_label = 1127;
inline constexpr int library_exclude = 1216;
inline constexpr int library_example = 1215;
inline constexpr int library_viewers = 1237;
inline constexpr int library_viewer_activate = 1224;
inline constexpr int library_viewer_configure = 1225;
inline constexpr int library_playlist_enabled = 1165;
inline constexpr int library_playlist_activate = 1166;

// Any thread. The module's resource handle.
ui::HINSTANCE module();

} // namespace tlyn_library::res
