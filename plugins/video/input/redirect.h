// zu::input::Redirect: the input entry that claims plain http(s) addresses
// the site analysis recognises and opens them again as the plug-in's item
// URL ("zu+" and the old scheme, marked "tlynz_from_redirect"), so that the
// item input plays them. Read-only; keeps no state.
//
// Threads: any thread the player uses for inputs.
#pragma once

#include <string>

#include "sdk/input/input.h"

namespace zu::input {

// The item URL an address is reopened as. A text that does not parse as a
// URL is logged as a warning and throws exception_io_unsupported_format.
std::string RedirectedPath(const std::string& path);

class Redirect : public input_entry_v2 {
public:
    static constexpr GUID guid = {0x185E7D7D, 0x240C, 0x40AC, {0xBB, 0x5F, 0xD1, 0x1F, 0xAC, 0xB3, 0x67, 0xF8}};

    bool is_our_content_type(const char* type) override;
    bool is_our_path(const char* path, const char* extension) override;
    void open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr hint, const char* path,
                           abort_callback& abort) override;
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr hint, const char* path,
                            abort_callback& abort) override;
    void open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                             abort_callback& abort) override;
    void get_extended_data(service_ptr source, const GUID& what, tamberlyne_io::mem_block_container& out,
                           abort_callback& abort) override;
    uint32_t get_flags() override;
    GUID get_guid() override;
    const char* get_name() override;
    GUID get_preferences_guid() override;
    bool is_low_merit() override;
};

} // namespace zu::input
