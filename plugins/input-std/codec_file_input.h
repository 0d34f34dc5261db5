// The input of the common compressed formats: FLAC (native and in Ogg), Ogg
// Vorbis, Ogg Opus and WavPack files, read and decoded in the process over
// the player's file (stream info and tags with TagLib in one pass, audio with
// the codec libraries), so that a library scan, a playlist's info load or
// playback starts no program per file.
//
// It opens info readers and decoders: tag writers are left to the next input
// that claims the path (the external decoder), which the input manager asks
// when this one answers "unsupported format".
#pragma once

#include "sdk/input/input.h"
#include "sdk/input/input_entry_open.h"
#include "sdk/input/input_manager_v3.h"

namespace input_std {

// The kinds codec_file_kind names.
inline constexpr const char* codec_kind_flac = "FLAC";
inline constexpr const char* codec_kind_ogg = "Ogg Vorbis";
inline constexpr const char* codec_kind_opus = "Opus";
inline constexpr const char* codec_kind_wavpack = "WavPack";

// Which of the formats a file name names ("" when none).
const char* codec_file_kind(const char* extension);

// Reads the stream info and tags of an open file into info, replacing what it
// held. kind is the result of codec_file_kind. A file that is not of its
// kind, or damaged: exception_io_data, with info then left in no certain
// state.
void codec_file_read_info(const tamberlyne_io::file_ptr& file, const char* kind, file_info& info,
                          abort_callback& abort);

// A decoder of an open file of the kind (an input_decoder): its info is
// codec_file_read_info's with the exact decoded length; samples at full
// scale 1.0, the Opus header gain applied; seeks land on the asked sample.
// path names the file, for a WavPack correction file beside it. A file that
// is not of its kind, or damaged (also while decoding): exception_io_data;
// one that ends before its stated length: exception_io_data_truncation.
// Blocks; honours abort; one thread at a time.
service_ptr codec_file_open_decoder(const tamberlyne_io::file_ptr& file, const char* kind, const char* path,
                                    abort_callback& abort);

class codec_file_input : public input_entry_opens_through_v3<input_entry_v3> {
public:
    static constexpr GUID guid = {
        0x5943E1CE, 0x94A8, 0x4783, {0x95, 0x02, 0x5A, 0xA0, 0x3A, 0xA7, 0x0B, 0x8B}};

    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char* path, const char* extension) override;
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return guid; }
    const char* get_name() override { return "Standard info reader"; }
    GUID get_preferences_guid() override { return zcl::guid_null; }
    bool is_low_merit() override { return false; }
    void open_v3(service_ptr& out, const GUID& cls, tamberlyne_io::file_ptr hint, const char* path,
                 const service_ptr_t<event_logger>& logger, abort_callback& abort) override;
};

} // namespace input_std
