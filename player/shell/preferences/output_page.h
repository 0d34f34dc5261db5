// The Output page of the Preferences dialog (template 126): the output
// device, the buffer length, and the soft fades of pause and stop, seek and
// manual track change. It edits the output manager's configuration and the
// seven fade settings. Main thread.
#pragma once

#include "player/shell/preferences/playback_page.h"
#include "sdk/preferences_page.h"

namespace tlyn_shell {

inline constexpr GUID output_page_guid = {
    0xA9038870, 0xDC08, 0x431D, {0x8C, 0x91, 0x3B, 0x4E, 0x41, 0xD2, 0x43, 0x6D}};
// The page the "More options" link opens.
inline constexpr GUID devices_page_guid = {
    0x822BC1F0, 0x424C, 0x4EE1, {0xB3, 0x68, 0xFA, 0x74, 0x0D, 0xBB, 0x76, 0x32}};

// The posted message that shows the "select a valid device" balloon.
inline constexpr unsigned output_page_show_hint = 0x800D;

class output_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return output_page_guid; }
    GUID get_parent_guid() override { return playback_page_guid; }
    // Throws exception_service_extension_not_found without the manager's v2
    // interface.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace tlyn_shell
