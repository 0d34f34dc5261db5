// The PCM file input: RIFF WAV and Wave64 files holding integer PCM
// (8 to 32 bits) or IEEE float (32 or 64 bits), recognised by their content
// whatever the path says. It decodes from seekable files and from streams
// of unknown size (a pipe of a program writing the file as it goes).
#pragma once

#include <cstdint>

#include "sdk/input/input.h"
#include "sdk/input/input_entry_open.h"
#include "sdk/input/input_manager_v3.h"

namespace input_std {

// What the header says about the samples and where they are.
struct pcm_layout {
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t channel_mask = 0;
    // Bits per sample as stored (the container), and whether they are floats.
    unsigned bits = 0;
    bool is_float = false;
    // Bytes per frame (one sample of each channel).
    unsigned block_align = 0;
    bool wave64 = false;
    tamberlyne_io::t_filesize data_start = 0;
    // Bytes of sample data; filesize_invalid runs to the end of the stream.
    tamberlyne_io::t_filesize data_size = tamberlyne_io::filesize_invalid;
};

// Reads the header from the start of file and leaves the file at the first
// sample. A header cut short, a missing format or data chunk, no channels, a
// rate of 0 or a sample format other than the above: exception_io_data.
// A data chunk that claims more than the file holds is cut to what is there.
pcm_layout pcm_read_header(tamberlyne_io::file& file, abort_callback& abort);

// Whether the first bytes of a file are the start of a WAV or Wave64 header.
bool pcm_claims_content(const void* head, std::size_t head_size);

// The input_entry service: claims "wav" and "w64" and opens decoders, info
// readers (and refuses info writers: these files carry no tags here); a file
// of another name is recognised by its first bytes.
class pcm_file_input : public input_entry_opens_through_v3<input_entry_v3>, public input_entry_content_claim {
public:
    using t_service_interfaces = service_interface_list<input_entry_v3, input_entry_content_claim>;

    static constexpr GUID guid = {
        0x214E2F7B, 0xACE0, 0x4563, {0x86, 0xDB, 0x44, 0x71, 0x22, 0x76, 0xF2, 0x26}};

    bool is_our_content_type(const char* type) override;
    bool is_our_path(const char* path, const char* extension) override;
    void get_extended_data(service_ptr source, const GUID& what, tamberlyne_io::mem_block_container& out,
                           abort_callback& abort) override;
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return guid; }
    const char* get_name() override { return "Wave PCM decoder"; }
    GUID get_preferences_guid() override { return zcl::guid_null; }
    bool is_low_merit() override { return false; }
    void open_v3(service_ptr& out, const GUID& cls, tamberlyne_io::file_ptr hint, const char* path,
                 const service_ptr_t<event_logger>& logger, abort_callback& abort) override;
    bool claims_content(const void* head, std::size_t head_size, uint64_t) override {
        return pcm_claims_content(head, head_size);
    }
};

} // namespace input_std
