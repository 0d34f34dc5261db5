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

// Any thread. The module's resource handle.
ui::HINSTANCE module();

} // namespace tlyn_library::res
