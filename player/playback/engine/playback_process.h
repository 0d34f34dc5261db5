// The playback engine: turns a queue of tracks handed to it by playback
// control into sound on "Tlyn Playback Thread". Tracks follow each other
// without a gap; the engine keeps a position clock that never goes back,
// reports track changes, dynamic info and the end of playback through its
// callback, and skips failing tracks after a second of silence (a live
// stream is reopened instead).
//
// Every operation is called on the main thread; the callback is called from
// the engine's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "platform/system/event.h"
#include "player/playback/engine/input_helper_ex.h"
#include "player/playback/engine/output_stage.h"
#include "player/playback/engine/playback_process_callback.h"
#include "sdk/service/abort_callback.h"
#include "sdk/playback/dsp_chain_config.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"

namespace tlyn {

class output_clock;

// The playback orders that choose track by track: repeat one track, random,
// shuffle tracks. ReplayGain that follows the order then uses track gain.
inline constexpr GUID playback_order_repeat_track = {
    0x4BF4B280, 0x0BB4, 0x4DD0, {0x8E, 0x84, 0x37, 0xC3, 0x20, 0x9C, 0x3D, 0xA2}};
inline constexpr GUID playback_order_random = {
    0x611AF974, 0x4316, 0x43AC, {0xAB, 0xEC, 0xC2, 0xEA, 0xA3, 0x5C, 0x3F, 0x9B}};
inline constexpr GUID playback_order_shuffle_tracks = {
    0xC5CF4A57, 0x8C01, 0x480C, {0xB3, 0x34, 0x36, 0x19, 0x64, 0x5A, 0xDA, 0x8B}};

// Where a queued track came from (stored and handed back unread) and the
// playback order under which it was chosen.
struct playback_track_request {
    metadb_handle_ptr handle;
    uint64_t origin_a = 0;
    uint64_t origin_b = 0;
    GUID order = {};
};

class playback_process {
public:
    virtual ~playback_process() = default;

    virtual bool is_running() = 0;
    virtual bool is_finished() = 0;
    // Stops a run, then starts one; false when the engine has no callback.
    virtual bool start(bool paused) = 0;
    // Ends the run (waiting for it) and empties the queue; ids start at 0
    // again. Unless a track change was prepared, the last track's decoder
    // is closed too.
    virtual void stop() = 0;
    virtual bool set_pause(bool paused) = 0;
    virtual bool is_paused() = 0;
    // The queue has nothing after the track being decoded, and playback
    // control has not said that nothing more comes.
    virtual bool wants_next_track() = 0;
    // The new track's id, or -1 (nothing queued) without a handle.
    virtual int32_t add_track(const playback_track_request& request) = 0;
    virtual void end_of_queue() = 0;
    // The id being heard (or of a pending seek); -1 when none.
    virtual int32_t get_playing_id() = 0;
    // With a seek pending, its track and false; otherwise the track heard
    // and true (false when none).
    virtual bool get_playing_track(playback_track_request& out) = 0;
    virtual bool get_track(int32_t id, playback_track_request& out) = 0;
    // False when the track is unknown or not opened yet.
    virtual bool get_track_seekable(int32_t id, bool& out) = 0;
    // True when the track could not be opened: it is never heard, and the
    // second of silence after it belongs to no track.
    virtual bool get_track_failed(int32_t id) = 0;
    // Drops every record before the one with that id (all of them when no
    // record has it).
    virtual void forget_tracks_before(int32_t id) = 0;
    virtual bool seek(int32_t id, double time) = 0;
    // Seconds into the track, never negative and never past where the track
    // after it starts; the time of a seek pending on it.
    virtual bool get_track_position(int32_t id, double& out) = 0;
    virtual void set_replaygain_config(const replaygain_mode_settings& config) = 0;
    virtual void set_volume(double db) = 0;
    virtual void set_dsp_config(const dsp_chain_config& config) = 0;
    // Hands every dynamic-info entry of the track that is due now to fn,
    // oldest first, and drops it; true when any was due.
    virtual bool dispatch_dynamic_info(int32_t id, bool track_info,
                                       const std::function<void(const service_ptr&)>& fn) = 0;
    // Ends the run and starts another on the same queue, resuming the
    // playing track where it was heard.
    virtual void restart() = 0;
    // The next stop keeps the output open: another track starts right after.
    virtual void prepare_track_change() = 0;
};

// An abort token that a new run can set back.
class engine_abort final : public tamberlyne_io::abort_callback {
public:
    bool is_aborting() const override { return m_aborting.load(std::memory_order_acquire); }
    platform::event& get_abort_event() const override { return m_event; }
    void abort() {
        m_aborting.store(true, std::memory_order_release);
        m_event.set();
    }
    void reset() {
        m_aborting.store(false, std::memory_order_release);
        m_event.reset();
    }

private:
    std::atomic<bool> m_aborting{false};
    mutable platform::event m_event;
};

// The engine's seconds-on-the-output clock, extrapolated from a wall clock
// between the loop's updates, up to a limit.
struct position_clock {
    double base = 0;
    uint64_t stamp_ms = 0;
    double limit = 0;
    bool valid = false;
    // While the output plays, what the clock showed when it was last set: it
    // shows no less until the output stops or the clock is invalidated (a
    // seek, a new run). An output that says it plays while its stream has
    // yet to start keeps its position still, and the next update would
    // otherwise take back what the clock had run on. A stopped or paused
    // output's clock shows what was heard.
    double shown = 0;

    double value(uint64_t now_ms) const {
        if (!valid) return 0;
        const double run = static_cast<double>(now_ms - stamp_ms) * 0.001;
        return std::max(shown, base + std::min(run, limit));
    }
    double base_value() const { return valid ? base : 0; }
    // The limit is how far the clock may run on from the base: none for an
    // output that does not play.
    void set(double new_base, uint64_t now_ms, double new_limit) {
        shown = new_limit > 0 ? value(now_ms) : 0;
        base = new_base;
        stamp_ms = now_ms;
        limit = new_limit;
        valid = true;
    }
};

class playback_process_impl final : public playback_process {
public:
    // Open flags handed to the decoder front.
    enum : uint32_t {
        open_flag_playback = 4,
        open_flag_verify_integrity = 8,
        open_flag_inaccurate_seeking = 16,
        open_flag_no_postprocess = 32,
    };

    // The clock serves the position clock and the loop's timing; the output
    // is given the same one.
    playback_process_impl(playback_process_callback* callback, output_clock& clock);
    explicit playback_process_impl(playback_process_callback* callback);
    ~playback_process_impl() override;
    playback_process_impl(const playback_process_impl&) = delete;
    playback_process_impl& operator=(const playback_process_impl&) = delete;

    bool is_running() override { return m_running.load(); }
    bool is_finished() override;
    bool start(bool paused) override;
    void stop() override;
    bool set_pause(bool paused) override;
    bool is_paused() override { return m_paused.load(); }
    bool wants_next_track() override;
    int32_t add_track(const playback_track_request& request) override;
    void end_of_queue() override;
    int32_t get_playing_id() override;
    bool get_playing_track(playback_track_request& out) override;
    bool get_track(int32_t id, playback_track_request& out) override;
    bool get_track_seekable(int32_t id, bool& out) override;
    bool get_track_failed(int32_t id) override;
    void forget_tracks_before(int32_t id) override;
    bool seek(int32_t id, double time) override;
    bool get_track_position(int32_t id, double& out) override;
    void set_replaygain_config(const replaygain_mode_settings& config) override;
    void set_volume(double db) override;
    void set_dsp_config(const dsp_chain_config& config) override;
    bool dispatch_dynamic_info(int32_t id, bool track_info,
                               const std::function<void(const service_ptr&)>& fn) override;
    void restart() override;
    void prepare_track_change() override;

    // The open flags the last start read from the settings.
    uint32_t open_flags() const;
    // The volume last asked for, in dB.
    double volume() const { return m_volume.load(); }

private:
    struct dynamic_entry {
        service_ptr info;
        double due = 0; // seconds from the record's start
    };
    struct record {
        playback_track_request request;
        int32_t id = 0;
        std::optional<double> start;
        bool live = false, seekable = false, dynamic_seekable = false, known = false;
        // The first open failed, so nothing of the track was ever heard.
        bool failed = false;
        std::map<double, double> positions; // time in track -> correction
        std::vector<dynamic_entry> stream_infos, track_infos;

        bool resumable_live() const { return known && !seekable && live; }
    };
    using record_ptr = std::shared_ptr<record>;
    using queue_t = std::list<record_ptr>;

    struct pending_seek_t {
        int32_t id = 0;
        double time = 0;
        bool force = false;
        bool valid = false;
    };

    class reopen_request;
    struct run_state;

    // Lock held.
    queue_t::iterator find(int32_t id);
    record_ptr find_record(int32_t id);
    record_ptr playing_at(double position);
    bool request_seek(int32_t id, double time, bool force);
    double track_position(const record& r, double clock_value) const;
    uint64_t now_ms();

    void read_options();
    // Lock held: what a new run starts without.
    void clear_run_state();
    void end_run();
    void begin_run();
    void thread_entry();
    void run_once();
    [[noreturn]] void main();
    void loop_iteration(run_state& s);
    void open_next(run_state& s, record_ptr next);
    void decode_one(run_state& s);
    void position_update(run_state& s, bool forced);
    [[noreturn]] void report_error(run_state& s, int kind, const record_ptr& r, double position,
                                   const std::exception& error);
    void wait(run_state& s, bool idle, double cap);

    playback_process_callback* m_callback;
    output_clock& m_clock;
    std::recursive_mutex m_lock;

    queue_t m_queue;
    int32_t m_next_id = 0;

    zcl::thread m_thread;
    platform::event m_wake{true, false};
    std::atomic<bool> m_run_flag{false};
    std::atomic<bool> m_idle_flag{false};
    std::atomic<bool> m_exit_flag{false};
    std::atomic<bool> m_running{false};
    engine_abort m_abort;
    position_clock m_position; // locked
    std::atomic<bool> m_keep_output{false};
    bool m_no_more_tracks = false; // locked
    metadb_handle_ptr m_current_handle;
    input_helper_ex m_front;
    output_stage m_stage;
    // The chunk decode_one hands from the decoder to the chain; kept, so that
    // its buffers go round between them instead of being made for each chunk.
    audio_chunk_impl m_decoded;
    std::shared_mutex m_shim_lock;
    std::optional<dsp_chain_config_impl> m_shim_config;
    // The shims changed: the decoder of the last track, wrapped by the old
    // ones, must not be taken over.
    std::atomic<bool> m_shims_changed{false};
    bool m_wants_tracks = true; // locked
    bool m_finished = false;    // locked
    pending_seek_t m_seek;      // locked
    std::atomic<bool> m_paused{false};
    std::atomic<double> m_volume{0};
    std::atomic<bool> m_verify_integrity{false};
    std::atomic<bool> m_accurate_seeking{false};
    std::atomic<bool> m_postprocess{true};
    // Of the run; the loop's own.
    record_ptr m_current;
};

} // namespace tlyn
