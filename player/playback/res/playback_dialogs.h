// Dialog templates of the playback module's pages, with their control
// numbers. Registered with the window layer on the first call of module().
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn::res {

// The ordered list page (the Decoding page and the track info filters page).
inline constexpr int ordered_list_dialog = 280;
inline constexpr int ordered_list = 1031;

// Any thread. The module's resource handle.
ui::HINSTANCE module();

} // namespace tlyn::res
