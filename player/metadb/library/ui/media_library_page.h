// The Media Library page of the Preferences dialog (template 143): the
// watched folders with their live status and per-folder options, the two
// file-name filters, the error log button and the two settings of the
// library selection playlist. Changes reach the library on apply. Main
// thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/preferences_page.h"

namespace tlyn_library {

inline constexpr GUID media_library_page_guid = {
    0x2D269FA9, 0x6F78, 0x4CEC, {0x9F, 0x1F, 0x0A, 0x17, 0x6E, 0xFC, 0xE7, 0x7A}};
// The parent in safe mode: no page of the program has this GUID, so the page
// cannot be reached.
inline constexpr GUID media_library_page_safe_parent = {
    0x2F0E2232, 0xA5FD, 0x43E4, {0xB6, 0xAB, 0x38, 0x39, 0xB8, 0xD1, 0xA7, 0x07}};

class media_library_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override { return "Media Library"; }
    GUID get_guid() override { return media_library_page_guid; }
    GUID get_parent_guid() override;
    // Throws std::runtime_error when the window cannot be made.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

// The two settings of the library selection playlist the page edits.
bool library_selection_playlist_enabled();
bool library_selection_playlist_follows_selection();

} // namespace tlyn_library
