// The DSP Manager page of the Preferences dialog (template 666): the DSP
// chain editor, whose every edit becomes the running chain at once. The page
// keeps the chain it found and puts it back when it goes without Apply.
// Main thread.
#pragma once

#include "player/shell/preferences/playback_page.h"
#include "sdk/preferences_page.h"

namespace tlyn_shell {

inline constexpr GUID dsp_page_guid = {
    0xEB1878C9, 0x4B31, 0x46E3, {0x95, 0x2B, 0x6F, 0x7E, 0x1F, 0xD3, 0x63, 0xDD}};

// What the page says to the embedded editor: WM_APP with wParam 1 fills the
// chain at lParam with the edited chain; WM_APP + 1 replaces the shown chain
// with the one at lParam. The editor tells of each change with WM_COMMAND,
// its id and code 0.
inline constexpr unsigned dsp_editor_read = 0x8000;
inline constexpr unsigned dsp_editor_replace = 0x8001;

class dsp_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override;
    GUID get_guid() override { return dsp_page_guid; }
    GUID get_parent_guid() override { return playback_page_guid; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace tlyn_shell
