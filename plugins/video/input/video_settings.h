// The remembered state of the popup video window: values of the older,
// keyless kind, stored by GUID in the plug-in's configuration. The named
// video settings (quality presets, popup autoplay and zoom, on-top and
// border) live with the other settings in core/settings.h.
//
// Threads: reads and writes from any thread (each value is atomic).
#pragma once

#include <cstdint>

#include "plugins/video/core/cfgex_legacy.h"

namespace zu::video {

// A centre coordinate that was never set: the popup has no remembered
// position.
inline constexpr int32_t kPopupPositionUnset = INT32_MIN;

// Set when the user closes the popup, cleared when it is created.
extern cfg_var_legacy::cfg_bool popup_closed;
extern cfg_var_legacy::cfg_int_t<int32_t> popup_center_x;
extern cfg_var_legacy::cfg_int_t<int32_t> popup_center_y;
// The menu items "Activate when showing", "Separate with main window",
// "Stick to screen edge" and "Lock relative to main window".
extern cfg_var_legacy::cfg_bool popup_activate_when_showing;
extern cfg_var_legacy::cfg_bool popup_separate;
extern cfg_var_legacy::cfg_bool popup_stick_to_edge;
extern cfg_var_legacy::cfg_bool popup_lock_relative;
// The offset from the main window, used while locked.
extern cfg_var_legacy::cfg_int_t<int32_t> popup_offset_x;
extern cfg_var_legacy::cfg_int_t<int32_t> popup_offset_y;
// The client size of the last resize while neither minimized nor maximized.
extern cfg_var_legacy::cfg_int_t<int32_t> popup_width;
extern cfg_var_legacy::cfg_int_t<int32_t> popup_height;

// Whether the popup has a remembered position.
bool PopupHasPosition();

} // namespace zu::video
