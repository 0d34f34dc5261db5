// The decoder front of the playback engine: opens each track on a decoding
// worker of its own ("Tlyn Playback Decoding Thread") and keeps that worker
// decoding up to one second ahead into a queue, so that file and network
// reads never stall the playback thread. It applies the track's ReplayGain
// scale on the worker, collects live info per chunk, serves seeks by
// generation numbers, hands out merged chunks of up to one second, and
// survives a writer that needs the playing file and a pause on a live
// stream. An old worker that does not stop at once is left to finish at
// idle priority while a new one starts.
//
// Owned by the engine; every operation is called on the playback thread,
// except set_replaygain_config (any thread).
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "sdk/service/abort_callback.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/metadb/file_info.h"
#include "sdk/input/input_helpers.h"
#include "sdk/metadb/metadb_handle.h"

namespace tlyn {

// Extended requests to a decoder (input_decoder_v4::extended_param).
// The stream's length as the decoder now knows it: a double into arg2.
inline constexpr GUID input_decoder_query_length_hint = {
    0xA9D79933, 0x5438, 0x480F, {0x85, 0xF3, 0xB6, 0xB8, 0xEE, 0x1E, 0xFA, 0xE9}};
// Non-zero when seeking is cheap enough to follow a moving slider.
inline constexpr GUID input_decoder_query_dynamic_seek = {
    0x10973582, 0x1AAE, 0x4169, {0xB9, 0x76, 0xB5, 0xBE, 0xF9, 0x4B, 0x7A, 0x71}};

// The live infos handed out with a chunk: input_live_info_t with its offset
// measured from the start of the chunk handed out. Besides the kinds of
// input_live_info_t, kind_reset says that the track was opened again and
// both lists start afresh.
inline constexpr int32_t input_live_info_kind_reset = 3;

// Whether a DSP editor with live preview is open: chunks then go on one by
// one and the output holds little, so that changes are heard at once. Any
// thread.
bool live_dsp_editing_active();

class input_helper_ex {
public:
    struct open_t {
        playable_location location;
        input_helper::decodeOpen_t params;
        // The playback order plays track by track (ReplayGain mode 3 then
        // uses the track gain).
        bool per_track_order = false;
    };
    struct open_info_t {
        bool live = false;
        bool seekable = false;
        bool dynamic_seekable = false;
    };

    input_helper_ex();
    // Closes, then waits for every worker to end, without a limit.
    ~input_helper_ex();
    input_helper_ex(const input_helper_ex&) = delete;
    input_helper_ex& operator=(const input_helper_ex&) = delete;

    // Opens the track on a new worker and returns once it is open. Rethrows
    // the worker's failure to open; exception_aborted when abort is set.
    void open2(const std::shared_ptr<open_t>& open, tamberlyne_io::abort_callback& abort);
    // The next chunk (merged up to one second; while a DSP is edited live,
    // one chunk by itself, a tenth of a second at most) into out, its live infos
    // appended to infos and its position correction; false at the end of the
    // stream. Blocks until there is one; rethrows a decoding failure once the
    // audio decoded before it was handed out.
    bool run(audio_chunk& out, tamberlyne_io::abort_callback& abort, std::list<input_live_info_t>& infos,
             double& correction);
    // Decoding restarts at seconds; nothing decoded before reaches run. The
    // stream must be open (else the fatal check).
    void seek(double seconds);
    // Detaches from the worker and stops it.
    void close();
    // Closes for a pause and keeps the position to resume at: the decode
    // position less seconds (not below 0), which it returns.
    double close_and_rewind(double seconds);
    // After close_and_rewind: opens the same track again and, when it can
    // seek, seeks to the kept position; a live stream starts where it is now.
    void reopen_after_pause(tamberlyne_io::abort_callback& abort);
    // Waits until a second is decoded ahead (or the stream ended).
    void prebuffer(tamberlyne_io::abort_callback& abort);

    open_info_t get_open_info() const;
    bool is_seekable() const { return get_open_info().seekable; }
    double get_decode_position() const { return m_decode_position; }
    // The next open starts a fresh decoder even for the file the last one
    // played (whose decoder it would otherwise take over).
    void forget_ended() { m_ended.reset(); }
    // The failure run threw came from a seek rather than from decoding.
    bool failure_was_seek() const;
    bool is_open() const { return m_shared != nullptr; }

    // Stored under its own lock; read by the worker when it computes a
    // track's scale. Source mode 3 follows the playback order.
    void set_replaygain_config(const replaygain_mode_settings& config);

    // Whether run hands chunks out with their live infos (on in the engine).
    void set_dynamic_info(bool on) { m_dynamic_info = on; }

    struct shared_t;
    struct replaygain_holder {
        std::shared_mutex lock;
        replaygain_mode_settings config;
    };
    struct worker_count {
        std::mutex lock;
        std::condition_variable zero;
        int count = 0;
    };

private:
    std::shared_ptr<replaygain_holder> m_replaygain;
    std::shared_ptr<worker_count> m_workers;
    std::shared_ptr<shared_t> m_shared;
    std::shared_ptr<open_t> m_open;
    // The state of the last worker closed, whose open decoder the next open
    // may take over.
    std::shared_ptr<shared_t> m_ended;
    double m_decode_position = 0;
    bool m_closed_for_pause = false;
    bool m_dynamic_info = true;
};

} // namespace tlyn
