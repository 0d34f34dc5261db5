// The Devices page of the Preferences dialog (template 705): every output
// device of every output type, hidden ones too, with whether it shows in the
// device selectors, the DSP preset activated on switching to it and, where
// the output supports it, the bit depth with or without dither. The settings
// are the per-device keys "core.output.<type>.<device>.visible|dsp|bits|
// dither". Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "player/shell/preferences/output_page.h"
#include "sdk/preferences_page.h"

class CListControlOwnerData;

namespace tlyn_shell {

// Announced after Apply, so that device lists refill; nothing is stored
// under it.
inline constexpr const char* output_visibility_key = "core.output.visibility";
// The output_entry_v4 property telling whether a device takes a bit depth.
inline constexpr GUID output_device_property_bit_depth_supported = {
    0xA4A263B8, 0x12E9, 0x4A20, {0xAC, 0x4C, 0xAE, 0xDA, 0x00, 0x4D, 0x80, 0x53}};

class devices_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return devices_page_guid; }
    GUID get_parent_guid() override { return output_page_guid; }
    double get_sort_priority() override { return -9000.0; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

// The device list of a Devices page's window; null for any other window.
// For tests and the demonstration.
CListControlOwnerData* devices_page_list(ui::HWND page);

} // namespace tlyn_shell
