// The file-system module's window resources: the network location prompt
// (dialog 315), the Saved passwords page (714) and the stored radio station
// list (710), the directory search (711) and the tabbed radio panel (305),
// registered with the window layer under the module's
// resource handle.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_filesystems::res {

inline constexpr int network_location_dialog = 315;

inline constexpr int location_address = 1348;
inline constexpr int location_user = 1078;
inline constexpr int location_password = 1079;
inline constexpr int location_status = 1342;
inline constexpr int location_test = 3;

inline constexpr int credentials_dialog = 714;

inline constexpr int credentials_caption = 1290;
inline constexpr int credentials_add = 1033;
inline constexpr int credentials_remove = 1005;
inline constexpr int credentials_show = 1006;
inline constexpr int credentials_list = 1069;

inline constexpr int stations_dialog = 710;

inline constexpr int stations_list = 1031;
inline constexpr int stations_track_playing = 1347;
inline constexpr int stations_url_label = 1346;
inline constexpr int stations_url = 1077;

inline constexpr int browse_dialog = 711;
// The same with a label before each search box, for screen-reader users.
inline constexpr int browse_labelled_dialog = 712;

inline constexpr int browse_type = 1164;
inline constexpr int browse_value = 1163;
inline constexpr int browse_name = 1046;
inline constexpr int browse_list = 1069;
inline constexpr int browse_link = 1313;

inline constexpr int radio_tabs_dialog = 305;
inline constexpr int radio_tabs_control = 1255;

// Any thread. The module's resource handle; its dialogs are registered with
// the layer on the first call.
ui::HINSTANCE module();

} // namespace tlyn_filesystems::res
