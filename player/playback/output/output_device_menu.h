// The Device popup of the playback menu: every visible output device of
// every output type (the current one checked), a separator and the entry
// that opens the output preferences.
#pragma once

#include "sdk/ui/mainmenu.h"
#include "sdk/playback/output.h"

namespace tlyn {

inline constexpr GUID output_device_menu_command_guid = {
    0x5ECFCDC7, 0x60CD, 0x47D7, {0xB5, 0x44, 0x53, 0x1E, 0x60, 0xAB, 0x25, 0x4F}};
inline constexpr GUID output_device_menu_preferences_guid = {
    0x05A4AFB8, 0x8A35, 0x4B28, {0x9C, 0x3A, 0x9E, 0xD4, 0x10, 0xFE, 0xCF, 0x2E}};
// The output page of the preferences.
inline constexpr GUID output_preferences_page_guid = {
    0xA9038870, 0xDC08, 0x431D, {0x8C, 0x91, 0x3B, 0x4E, 0x41, 0xD2, 0x43, 0x6D}};

// The window of the open Output page, null when none is open: the page
// publishes it, and the Preferences entry brings its device list forward.
// Main thread.
void* output_preferences_window();
void output_preferences_window_set(void* window);

// The popup's tree from the manager's device list as it is now. Main thread.
service_ptr_t<mainmenu_node> output_device_menu_build(output_manager_v2& manager);

// A device entry's sub-GUID: the type's and the device's bytes, exclusive-or'ed.
GUID output_device_menu_guid(const GUID& output, const GUID& device);

} // namespace tlyn
