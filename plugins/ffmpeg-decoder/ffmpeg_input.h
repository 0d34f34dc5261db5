// The external decoder's face towards the player: the input entry that
// claims the paths of enabled presets, and the decoder object that answers
// info, subsongs (chapters), streams, decoding, seeking and tag writing by
// running ffprobe and ffmpeg.
#pragma once

#include "sdk/input/input.h"
#include "sdk/input/input_entry_open.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/playback/stream_choice.h"

namespace ffmpeg_decoder {

// Content without a name that tells its format is recognised by its first
// bytes (sniffedExtension) when an enabled preset decodes that format.
class ffmpeg_input_entry : public input_entry_opens_through_v3<input_entry_v4>,
                           public input_entry_content_claim {
public:
    using t_service_interfaces = service_interface_list<input_entry_v4, input_entry_content_claim>;

    static constexpr GUID guid = {
        0x242A0F77, 0x1B07, 0x495F, {0xAE, 0x21, 0x5B, 0x89, 0x19, 0x66, 0x9D, 0xD2}};
    static constexpr GUID preferences_guid = {
        0x289D6701, 0xB93A, 0x45BE, {0xAF, 0x3A, 0x93, 0x14, 0x7B, 0xA2, 0xC2, 0xE9}};

    bool is_our_content_type(const char* type) override;
    bool is_our_path(const char* path, const char* extension) override;
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return guid; }
    const char* get_name() override { return "External FFmpeg Decoder"; }
    GUID get_preferences_guid() override { return preferences_guid; }
    // It reads what the player's own inputs do not: a new profile's decoder
    // order puts it after them.
    bool is_low_merit() override { return true; }
    void open_v3(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                 const service_ptr_t<event_logger>& logger, abort_callback& abort) override;
    bool reserved_15() override { return true; }
    bool claims_content(const void* head, std::size_t head_size, uint64_t file_size) override;
};

// Names the entry as one whose files may hold several audio streams, and
// lists the streams of a path.
class ffmpeg_stream_list : public input_stream_selector {
public:
    GUID get_guid() override { return ffmpeg_input_entry::guid; }
    service_ptr_t<input_stream_info_reader> open(file_ptr hint, const char* path, abort_callback& abort) override;
};

} // namespace ffmpeg_decoder
