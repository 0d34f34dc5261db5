// Opening one track for decoding: input_helper and its open parameters, the
// live info it collects while a track plays, and the decoded-audio stream,
// a read-only file whose bytes are a decoder's samples.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/file_info.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_handle.h"

// One item of live info: an info change or a new picture.
struct input_live_info_t {
    enum : int32_t {
        kind_dynamic = 1, // the stream's info changed
        kind_track = 2,   // the track's own info or its picture changed
    };
    // A file_info_change or an album_art_extractor_instance.
    service_ptr payload;
    int32_t kind = 0;
    // Seconds from the start of the last decoded chunk to the change.
    double offset = 0;
};

// What input_decoder_v5 appends its live info to.
class input_live_info_list {
public:
    std::vector<input_live_info_t> items;
};

// Owned by one caller; not safe for concurrent use.
class input_helper {
public:
    // How to open.
    struct decodeOpen_t {
        // Handed unchanged to the input manager.
        bool passThroughFlag = false;
        // input_flag_* and the decoder's own bits.
        uint32_t flags = 0;
        // The file to decode from; empty lets the input manager open the path.
        file_ptr file;
        // Sent to the decoder as an extended call when not 0.
        uint32_t extendedValue = 0;
        // Tried in order until one returns true; each may fill or replace the file.
        std::vector<std::function<bool(file_ptr& file, const char* path, abort_callback& abort)>> fileHooks;
        service_ptr_t<event_logger> logger;
        // Called after the open instead of telling the track database.
        std::function<void(const service_ptr_t<input_decoder>&, const char* path, abort_callback&)> onOpened;
        // Its result becomes the decoder used.
        std::function<service_ptr_t<input_decoder>(const service_ptr_t<input_decoder>&, const char* path,
                                                   abort_callback&)>
            wrapDecoder;
    };

    input_helper() = default;
    input_helper(const input_helper&) = delete;
    input_helper& operator=(const input_helper&) = delete;
    ~input_helper() { close(); }

    // Opens (or keeps, for the same path byte for byte) the decoder and
    // initializes it for the location's subsong. With input_flag_playback the
    // info is tracked for collect_live_info. I/O exceptions pass; the helper
    // is then closed. An input manager that opens nothing is
    // exception_io_unsupported_format.
    void open(const playable_location& location, abort_callback& abort, const decodeOpen_t& params);
    // Opens the handle's location from file without seeking or looping.
    void open_handle(file_ptr file, const metadb_handle_ptr& track, abort_callback& abort);
    // The opening step alone; false when the decoder open for the same path
    // was kept. A data error from the opened-notification is answered by one
    // plain reopen.
    bool open_path(const char* path, abort_callback& abort, const decodeOpen_t& params);
    void close();
    bool is_open() const { return m_decoder.is_valid(); }

    // Forwards to a decoder that takes requests; 0 otherwise.
    std::size_t extended_call(const GUID& type, std::size_t arg1, void* arg2, std::size_t arg2_size);

    // The decoder's run and get_info. The helper must be open.
    bool run(audio_chunk& chunk, abort_callback& abort);
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort);
    bool can_seek() { return m_decoder->can_seek(); }
    void seek(double seconds, abort_callback& abort) { m_decoder->seek(seconds, abort); }

    // Hands everything that changed since the last call to receiver: the
    // decoder's own live info, a picture from a "cover_url" and the track's
    // info change (against the info at open), then the stream's info change
    // (against the last track info). Nothing unless open with info tracking.
    void collect_live_info(const std::function<void(const input_live_info_t&)>& receiver,
                           abort_callback& abort);

    bool file_in_memory() const { return m_fileInMemory; }
    const service_ptr_t<input_decoder>& decoder() const { return m_decoder; }

    // The request by which decodeOpen_t::extendedValue reaches the decoder.
    static constexpr GUID extended_value_request = {
        0x7DC7F926, 0x9B9F, 0x4A73, {0xA2, 0x37, 0x83, 0xE9, 0x93, 0x38, 0x41, 0x75}};

private:
    void open_decoder(file_ptr file, const char* path, bool pass_through, abort_callback& abort);
    void end_info_tracking();

    bool m_fileInMemory = false;
    service_ptr_t<input_decoder> m_decoder;
    zcl::stringLite m_path;
    service_ptr_t<event_logger> m_logger;
    // Exist only while tracking.
    std::unique_ptr<file_info_impl> m_initialInfo, m_trackInfo, m_dynamicInfo;
};

// What decoded_stream_open returns.
struct decoded_stream_t {
    file_ptr stream;
    uint32_t sample_rate = 0;
    uint32_t channels = 0;
    uint32_t channel_config = 0;
};

// Opens the location for decoding and gives a read-only file of its samples
// (64-bit floats in machine order, interleaved). The first chunk fixes the
// format: a later change throws std::runtime_error("Sample format change in
// mid stream"); a decoder that gives no audio at all fails the open. Uses the
// pass-through flag, flags, file and logger of params.
decoded_stream_t decoded_stream_open(const playable_location& location,
                                     const input_helper::decodeOpen_t& params, abort_callback& abort);
