// The external decoder's page of the Preferences dialog (template 129) over
// the page core: the working presets with their boxes, Import, Export, Add,
// Remove and the editor on a row, the ffmpeg folder box with its folder
// picker and the status line. Main thread.
#pragma once

#include "sdk/preferences_page.h"

namespace ffmpeg_decoder {

inline constexpr GUID decoding_page_guid = {
    0xFC01B529, 0x4BD7, 0x47CD, {0xBA, 0xF7, 0x2F, 0xB6, 0x32, 0xF0, 0xDB, 0xB6}};

class ffmpeg_preferences_page : public preferences_page_instantiable {
public:
    const char* get_name() override { return "External FFmpeg Decoder"; }
    GUID get_guid() override;
    GUID get_parent_guid() override { return decoding_page_guid; }
    bool get_help_url(zcl::string_base& out) override;
    // Throws std::runtime_error when the window cannot be made.
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace ffmpeg_decoder
