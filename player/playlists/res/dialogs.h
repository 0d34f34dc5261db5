// The playlists module's window resources: the Add Location dialog (138),
// the playlist-format dialog (194) and Send to playlist (668), registered with the window layer
// under the module's resource handle.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_playlists::res {

inline constexpr int add_location_dialog = 138;
inline constexpr int playlist_format_dialog = 194;
inline constexpr int send_to_playlist_dialog = 668;

inline constexpr int add_location_combo = 1046;
inline constexpr int playlist_format_combo = 1069;
inline constexpr int send_to_name = 1163;
inline constexpr int send_to_replace = 1164;
inline constexpr int send_to_sort = 1165;

// Any thread. The module's resource handle; its dialogs are registered with
// the layer on the first call.
ui::HINSTANCE module();

} // namespace tlyn_playlists::res
