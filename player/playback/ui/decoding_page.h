// The Decoding page of the Preferences dialog: the order in which the input
// manager asks the installed decoders, and the decoders switched off. Main
// thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/preferences_page.h"

namespace tlyn {

class decoder_priority;

inline constexpr GUID decoding_page_guid = {
    0xFC01B529, 0x4BD7, 0x47CD, {0xBA, 0xF7, 0x2F, 0xB6, 0x32, 0xF0, 0xDB, 0xB6}};
// The branch the DSP Manager page sits in too.
inline constexpr GUID decoding_page_parent = {
    0x67508677, 0xCFCC, 0x4A1C, {0x92, 0x1C, 0x49, 0xB3, 0x9C, 0xC5, 0xB9, 0x86}};

// A page over the lists of priority: brings the stored order in step with
// the installed decoders first.
service_ptr_t<preferences_page_instance>
decoding_page_create(ui::HWND parent, service_ptr_t<preferences_page_callback> callback,
                     decoder_priority& priority);

class decoding_page_service : public preferences_page_instantiable {
public:
    const char* get_name() override { return "Decoding"; }
    GUID get_guid() override { return decoding_page_guid; }
    GUID get_parent_guid() override { return decoding_page_parent; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};

} // namespace tlyn
