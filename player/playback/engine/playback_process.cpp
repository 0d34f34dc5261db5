/*
 * Plays a queue of tracks on one engine thread that is started on demand and reused from run to
 * run. Control calls leave their wishes in shared fields, with the queue, the seek and the
 * position under m_lock, and set m_wake; the loop in main picks them up pass by pass. A pass
 * applies volume, pause and a waiting seek, then opens a track, seeks, or moves a decoded chunk
 * from m_front to m_stage. Track starts and the played position lie on one timeline, which tells
 * what is heard now. A run ends by exception, and start, stop and restart wait for that end before
 * they touch run state.
 */
#include "player/playback/engine/playback_process.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/shared/crash_info.h"
#include "player/core/services/core_helpers.h"
#include "player/playback/input/decoder_shims.h"
#include "player/playback/engine/playback_threads.h"
#include "player/playback/engine/total_time_played.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/output/output_threads.h"
#include "player/playback/engine/playback_settings.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "player/playback/engine/read_ahead_hook_impl.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/playback/output_exceptions.h"

namespace tlyn {

using tamberlyne_io::exception_aborted;

// Thrown inside the loop to skip a failing track (after a second of
// silence) or to reopen a live stream.
class playback_process_impl::reopen_request : public std::exception {
public:
    const char* what() const noexcept override { return "reopen request"; }
};

// Hands what a decoder finds when it verifies the file it plays to the
// engine's callback: a status, a warning or an error of that track. Called
// from the decoder's thread.
class integrity_reporter : public event_logger {
public:
    integrity_reporter(playback_process_callback& callback, metadb_handle_ptr track)
        : m_callback(callback), m_track(std::move(track)) {}

    // A null line becomes an empty message. The answer of on_error is dropped here, so a report
    // does not skip the track, unlike an error that passes through report_error.
    void log_entry(const char* line, unsigned severity) override {
        const int kind = severity == severity_status ? 6 : severity == severity_warning ? 7 : 8;
        m_callback.on_error(kind, m_track, 0, std::runtime_error(line ? line : ""));
    }

private:
    // Held by reference, so the callback must outlive the decoder that owns this logger; the track
    // handle is the reporter's own.
    playback_process_callback& m_callback;
    metadb_handle_ptr m_track;
};

namespace {

// Stands in for a missing callback so that the output stage always holds a
// valid reference; such an engine refuses to start, so nothing reaches it.
class no_callback final : public playback_process_callback {
public:
    void on_exiting_unrecoverable_error(const std::exception&) override {}
    void on_exiting_aborted() override {}
    bool on_error(int, const metadb_handle_ptr&, double, const std::exception&) override { return false; }
    void on_request_tracks() override {}
    void on_track_changed(int32_t) override {}
    void on_finished() override {}
    void on_dynamic_info() override {}
    void on_output_data(const audio_chunk&, double) override {}
    void on_output_flush() override {}
    void on_output_paused(bool) override {}
    void on_output_timing(double, double) override {}
};

playback_process_callback& callback_or_none(playback_process_callback* callback) {
    static no_callback none;
    return callback ? *callback : none;
}

} // namespace

// What one run keeps.
struct playback_process_impl::run_state {
    // True means the next step opens a track instead of decoding. It starts true, so the first
    // pass goes straight to an open.
    bool need_track = true;
    // Set after a reopen_request. With it the loop takes the same live record again; without it,
    // or for an ordinary track, it moves on to the record after m_current.
    bool reopen = false;
    // A seek the loop has accepted but m_front has not yet carried out. It survives open_next,
    // which sets the track's start back by seek_time, and is executed on a later pass.
    bool seek_pending = false;
    double seek_time = 0;
    // True at the start of a run and after a seek. The first successful open clears it, so a
    // reconnect in the middle of playback does not prebuffer.
    bool prebuffer_allowed = true;
    int32_t reported_id = -1;
    // Empty until first applied, so the first pass hands volume and pause state to the stage
    // whatever their values are.
    std::optional<double> applied_volume;
    std::optional<bool> applied_pause;
    uint64_t run_start_ms = 0;
    // Starts below zero so that the first pass is already due: 0 - (-1) is more than the 0.05
    // seconds between updates.
    double last_update = -1;
    // Whether the output was playing at the last position update: until it
    // is, the position stands still between updates.
    bool update_saw_progress = false;
    double last_wait = 0;
    double yield_interval = 0.2;

    double elapsed(uint64_t now_ms) const { return static_cast<double>(now_ms - run_start_ms) * 0.001; }
};

playback_process_impl::playback_process_impl(playback_process_callback* callback, output_clock& clock)
    : m_callback(callback), m_clock(clock), m_stage(callback_or_none(callback), clock) {}

playback_process_impl::playback_process_impl(playback_process_callback* callback)
    : playback_process_impl(callback, output_clock_system()) {}

playback_process_impl::~playback_process_impl() {
    stop();
    if (m_thread.is_started()) {
        // The exit flag must be set before the run flag: the thread looks at it just after it has
        // taken the run flag, and in the other order it could begin another run.
        m_exit_flag = true;
        m_run_flag = true;
        m_run_flag.notify_all();
        m_thread.join();
    }
}

uint64_t playback_process_impl::now_ms() {
    return m_clock.now_ms();
}

// Two of the flags are negative: they are set when their option is off.
uint32_t playback_process_impl::open_flags() const {
    uint32_t flags = open_flag_playback;
    if (!m_postprocess) flags |= open_flag_no_postprocess;
    if (m_verify_integrity) flags |= open_flag_verify_integrity;
    if (!m_accurate_seeking) flags |= open_flag_inaccurate_seeking;
    return flags;
}

// Called between runs, after the old one has ended, so that the engine thread sees one set of
// options for a whole run.
void playback_process_impl::read_options() {
    m_verify_integrity = playback_settings::verify_integrity();
    m_accurate_seeking = playback_settings::accurate_seeking();
    m_postprocess = playback_settings::postprocess();
}

// ---- Lifecycle ----

bool playback_process_impl::start(bool paused) {
    stop();
    if (!m_callback) return false;
    read_options();
    m_paused = paused;
    {
        std::lock_guard hold(m_lock);
        clear_run_state();
        // Lets wants_next_track say yes at once, before the loop has found the queue empty.
        m_wants_tracks = true;
    }
    // Must come after the old run has ended and before the new one begins: an abort still raised
    // would end the new run on its first pass.
    m_abort.reset();
    begin_run();
    return true;
}

// The caller holds m_lock. The queue and its ids stay, which is what lets restart go on with the
// same tracks; emptying them is left to stop.
void playback_process_impl::clear_run_state() {
    m_no_more_tracks = false;
    m_position = {};
    m_finished = false;
    m_seek = {};
}

// The thread priority is read when the thread is created, so a later change of that setting does
// not reach a thread that already exists. Clearing m_keep_output limits prepare_track_change to
// the one stop that follows it.
void playback_process_impl::begin_run() {
    if (!m_thread.is_started()) {
        const int priority = playbackThreadPriority(playback_settings::thread_priority());
        m_thread.start([this](zcl::thread::arg_t) { thread_entry(); }, priority);
    }
    m_run_flag = true;
    m_run_flag.notify_all();
    m_running = true;
    m_keep_output = false;
}

// Raises the abort and blocks until the engine thread has left run_once. It must not be reached
// from a callback on the engine thread, which would then wait for itself.
void playback_process_impl::end_run() {
    if (!m_running) return;
    m_abort.abort();
    for (;;) {
        // Taking the flag and clearing it in one step keeps it from being mistaken for the end of
        // the next run. If the run had already ended by itself, the flag is set and there is no
        // wait.
        if (m_idle_flag.exchange(false)) break;
        m_idle_flag.wait(false);
    }
}

void playback_process_impl::stop() {
    end_run();
    // The decoder of the last track is kept for a next open of the same
    // file. A stop that no track change follows lets it go: kept, it would
    // hold the file, or a stream's connection, while nothing plays. The run
    // has ended, so the engine's thread no longer touches the front.
    if (!m_keep_output) m_front.forget_ended();
    {
        std::lock_guard hold(m_lock);
        m_queue.clear();
        // Ids begin at 0 again, so an id from before the stop may name another track afterwards.
        m_next_id = 0;
    }
    m_paused = false;
    m_running = false;
}

// Ends the run and begins a new one with the queue kept, carrying the playing track and its
// position over as a seek request.
void playback_process_impl::restart() {
    if (!m_running) return;
    double position = 0;
    int32_t id = -1;
    bool force = false;
    {
        std::lock_guard hold(m_lock);
        // get_playing_id and get_track_position take m_lock again while it is held here, so the
        // lock has to allow re-entry by its own thread.
        id = get_playing_id();
        if (id != -1) {
            record_ptr r = find_record(id);
            if (r && r->known && (r->seekable || r->live)) {
                get_track_position(id, position);
                // A live stream that cannot seek would be refused by request_seek; forcing it
                // still brings the new run back to that track.
                force = !r->seekable && r->live;
            }
        }
    }
    // Must be called without m_lock: the engine thread takes that lock while it finishes, and
    // holding it here would block both sides.
    end_run();
    read_options();
    {
        std::lock_guard hold(m_lock);
        clear_run_state();
        if (position > 0) request_seek(id, position, force);
    }
    m_abort.reset();
    begin_run();
}

void playback_process_impl::prepare_track_change() {
    m_keep_output = true;
}

void playback_process_impl::thread_entry() {
    zcl::set_thread_name("Tlyn Playback Thread");
    uCallStackTracker scope("playback_process entry");
    for (;;) {
        if (m_run_flag.exchange(false)) {
            if (m_exit_flag) break;
            run_once();
            m_idle_flag = true;
            m_idle_flag.notify_all();
        } else {
            // Returns at once if the flag was set after the exchange above, so a start that falls
            // between the two is not lost.
            m_run_flag.wait(false);
        }
    }
}

void playback_process_impl::run_once() {
    // Runs before the callback in each handler below, so a listener that asks is_finished from
    // there gets true. The decoder is closed before the stage shuts down, and m_keep_output
    // decides how the stage does so.
    auto finish = [this] {
        m_front.close();
        m_current_handle.release();
        m_current.reset();
        m_stage.shutdown(m_keep_output);
        std::lock_guard hold(m_lock);
        m_finished = true;
    };
    try {
        run_crash_on_error([this] { main(); });
    } catch (const exception_aborted&) {
        finish();
        m_callback->on_exiting_aborted();
    } catch (const exception_output_invalidated&) {
        finish();
        m_callback->on_exiting_unrecoverable_error(std::runtime_error("The audio device is invalid"));
    } catch (const exception_output_device_not_found&) {
        finish();
        m_callback->on_exiting_unrecoverable_error(std::runtime_error("The audio device was not found"));
    } catch (const std::exception& e) {
        finish();
        m_callback->on_exiting_unrecoverable_error(e);
    } catch (...) {
        finish();
        m_callback->on_exiting_unrecoverable_error(std::runtime_error("<Unknown error>"));
    }
}

// ---- Queue and position ----

bool playback_process_impl::is_finished() {
    std::lock_guard hold(m_lock);
    return m_finished;
}

// The field is written before the event is set; the loop, once woken, reads it on its next pass.
// The other setters keep the same order.
bool playback_process_impl::set_pause(bool paused) {
    m_paused = paused;
    m_wake.set();
    return true;
}

bool playback_process_impl::wants_next_track() {
    std::lock_guard hold(m_lock);
    return m_wants_tracks && !m_no_more_tracks;
}

// Returns the new track's id, counted up from 0, or -1 for an invalid handle, which leaves the
// queue as it was. Adding withdraws the request for tracks until the loop needs another successor.
int32_t playback_process_impl::add_track(const playback_track_request& request) {
    if (!request.handle.is_valid()) return -1;
    std::lock_guard hold(m_lock);
    auto r = std::make_shared<record>();
    r->request = request;
    r->id = m_next_id++;
    m_queue.push_back(std::move(r));
    m_wants_tracks = false;
    m_wake.set();
    return m_queue.back()->id;
}

// Holds for the rest of the run: a later add_track does not clear it, so no more tracks are
// requested until start or restart.
void playback_process_impl::end_of_queue() {
    std::lock_guard hold(m_lock);
    m_no_more_tracks = true;
    m_wake.set();
}

// The caller holds m_lock for as long as it uses the iterator.
playback_process_impl::queue_t::iterator playback_process_impl::find(int32_t id) {
    return std::find_if(m_queue.begin(), m_queue.end(), [id](const record_ptr& r) { return r->id == id; });
}

playback_process_impl::record_ptr playback_process_impl::find_record(int32_t id) {
    auto it = find(id);
    return it == m_queue.end() ? nullptr : *it;
}

// Picks the last record that has started by this position. With starts at 0 and 180, position 200
// gives the second track and 100 the first. The caller holds m_lock.
playback_process_impl::record_ptr playback_process_impl::playing_at(double position) {
    record_ptr found;
    for (const record_ptr& r : m_queue)
        if (r->start && *r->start <= position) found = r;
    // What follows a track that never opened is the silence after it.
    return found && found->failed ? nullptr : found;
}

int32_t playback_process_impl::get_playing_id() {
    std::lock_guard hold(m_lock);
    // A waiting seek counts as done: its target is reported as playing before the loop has acted
    // on it.
    if (m_seek.valid) return m_seek.id;
    record_ptr r = playing_at(m_position.value(now_ms()));
    return r ? r->id : -1;
}

bool playback_process_impl::get_playing_track(playback_track_request& out) {
    std::lock_guard hold(m_lock);
    if (m_seek.valid) {
        // While a seek waits, the target's request is filled in but the result is false, so the
        // return value alone does not tell whether out was written.
        if (record_ptr r = find_record(m_seek.id)) out = r->request;
        return false;
    }
    record_ptr r = playing_at(m_position.value(now_ms()));
    if (!r) return false;
    out = r->request;
    return true;
}

bool playback_process_impl::get_track(int32_t id, playback_track_request& out) {
    std::lock_guard hold(m_lock);
    record_ptr r = find_record(id);
    if (!r) return false;
    out = r->request;
    return true;
}

bool playback_process_impl::get_track_failed(int32_t id) {
    std::lock_guard hold(m_lock);
    record_ptr r = find_record(id);
    return r && r->failed;
}

bool playback_process_impl::get_track_seekable(int32_t id, bool& out) {
    std::lock_guard hold(m_lock);
    record_ptr r = find_record(id);
    // A track that has not been opened yet has no answer, and out stays untouched.
    if (!r || !r->known) return false;
    out = r->seekable;
    return true;
}

// The named track itself stays. An id that is not queued makes the range reach the end, which
// empties the queue. The loop holds its current record by shared pointer, so that record outlives
// its removal.
void playback_process_impl::forget_tracks_before(int32_t id) {
    std::lock_guard hold(m_lock);
    auto to = find(id);
    m_queue.erase(m_queue.begin(), to);
}

// The caller holds m_lock. A track not opened yet is accepted, since whether it can seek is not
// known; the loop asks m_front later. A newer request replaces one still waiting.
bool playback_process_impl::request_seek(int32_t id, double time, bool force) {
    auto it = find(id);
    if (it == m_queue.end()) return false;
    const record& r = **it;
    if (!force && r.known && !r.seekable) return false;
    auto next = std::next(it);
    // The length is known once the next track has its start. With starts at 0 and 180, a seek to
    // 200 is cut to 180.
    if (r.start && next != m_queue.end() && (*next)->start) {
        const double length = *(*next)->start - *r.start;
        if (length > 0 && time > length) time = length;
    }
    m_seek = {id, time, force, true};
    m_wake.set();
    return true;
}

bool playback_process_impl::seek(int32_t id, double time) {
    std::lock_guard hold(m_lock);
    return request_seek(id, time, false);
}

// Adds the latest correction at or before this point, and that one alone: entries replace one
// another and are not summed. With 0.5 stored at 12.1, a clock 12.3 past the start gives 12.8. The
// record must have a start.
double playback_process_impl::track_position(const record& r, double clock_value) const {
    const double x = clock_value - *r.start;
    double position = x;
    auto after = r.positions.upper_bound(x);
    if (after != r.positions.begin()) position += std::prev(after)->second;
    return std::max(position, 0.0);
}

bool playback_process_impl::get_track_position(int32_t id, double& out) {
    std::lock_guard hold(m_lock);
    if (m_seek.valid && m_seek.id == id) {
        out = m_seek.time;
        return true;
    }
    auto it = find(id);
    if (it == m_queue.end() || !(*it)->start) return false;
    double clock = m_position.value(now_ms());
    // A track ends where the next one starts: the second of silence after a
    // track that could not be opened is no part of the one before it.
    if (auto next = std::next(it); next != m_queue.end() && (*next)->start)
        clock = std::min(clock, *(*next)->start);
    out = track_position(**it, clock);
    return true;
}

void playback_process_impl::set_replaygain_config(const replaygain_mode_settings& config) {
    m_front.set_replaygain_config(config);
}

void playback_process_impl::set_volume(double db) {
    m_volume = db;
    m_wake.set();
}

// Splits the chain in two: shims wrap the decoder and take effect when a track is opened, while
// the rest goes to the stage. A changed shim therefore needs a restart, and a change in the rest
// needs one just when the output reports the no-fading flag.
void playback_process_impl::set_dsp_config(const dsp_chain_config& config) {
    auto [shims, rest] = split_shim_dsps(config);
    const bool rest_changed = m_stage.set_dsp_config(rest);
    bool shims_changed = false;
    {
        std::unique_lock hold(m_shim_lock);
        // No stored chain compares as an empty one, so setting an empty chain for the first time
        // is not a change.
        const dsp_chain_config_impl empty;
        const dsp_chain_config& kept =
            m_shim_config ? static_cast<const dsp_chain_config&>(*m_shim_config) : empty;
        if (!shims.equals(kept)) {
            m_shim_config = shims;
            shims_changed = true;
            m_shims_changed = true;
        }
    }
    // Stands outside the shim lock because restart waits for the engine thread, which may be
    // taking that lock in open_next.
    if (shims_changed || (rest_changed && (m_stage.output_flags() & output_flag_no_fading) != 0)) restart();
}

bool playback_process_impl::dispatch_dynamic_info(int32_t id, bool track_info,
                                                  const std::function<void(const service_ptr&)>& fn) {
    std::lock_guard hold(m_lock);
    record_ptr r = find_record(id);
    if (!r || !r->start) return false;
    const double now = m_position.value(now_ms()) - *r->start;
    std::vector<dynamic_entry>& list = track_info ? r->track_infos : r->stream_infos;
    bool any = false;
    // Looks at the front alone, which works because decode_one keeps the lists in order of due
    // time. An entry is removed before fn sees it; fn runs with m_lock held.
    while (!list.empty() && list.front().due <= now) {
        dynamic_entry entry = std::move(list.front());
        list.erase(list.begin());
        fn(entry.info);
        any = true;
    }
    return any;
}

// ---- Main loop ----

void playback_process_impl::main() {
    const std::string task = playback_settings::scheduler_task();
    core_helpers::mmcss_handle joined = core_helpers::mmcss_enter(task);
    // main is left by exception, so a destructor is what gives the scheduler task back.
    struct leave_task {
        core_helpers::mmcss_handle handle;
        ~leave_task() { core_helpers::mmcss_leave(handle); }
    } leave{joined};

    run_state s;
    // A processor count of 0, which means unknown, is treated like a single processor and gives
    // the shorter interval between forced waits.
    s.yield_interval = std::thread::hardware_concurrency() >= 2 ? 0.2 : 0.02;
    s.run_start_ms = now_ms();
    m_stage.open_for_run(m_abort);
    for (;;) {
        try {
            loop_iteration(s);
        } catch (const reopen_request&) {
            audio_chunk_impl silence;
            audio_chunk_set_data(silence, nullptr, 44100, audio_chunk_format{44100, 1, 4});
            m_stage.reset_and_push(silence, m_abort);
            s.need_track = true;
            s.reopen = true;
            // A seek meant for the failed track must not set back the start of the one opened
            // next. m_current is kept, since the loop finds the next record from it.
            s.seek_pending = false;
            m_front.close();
            m_current_handle.release();
        }
    }
}

void playback_process_impl::loop_iteration(run_state& s) {
    if (m_abort.is_aborting()) throw exception_aborted();

    // Read once into a local, so that the value applied and the value remembered are the same even
    // if another thread changes it meanwhile.
    const double volume = m_volume;
    if (s.applied_volume != volume) {
        m_stage.set_volume(volume);
        s.applied_volume = volume;
    }
    const bool paused = m_paused;
    if (s.applied_pause != paused) {
        m_stage.set_pause(paused);
        s.applied_pause = paused;
        if (paused) {
            if (m_front.is_open() && m_front.get_open_info().live) {
                // Measured before the flush, which discards the buffered audio; the front then
                // rewinds by that amount, so what was decoded but not heard is not lost.
                const double latency = m_stage.buffered_latency();
                m_stage.flush_at_played_position();
                m_front.close_and_rewind(latency);
            }
        } else {
            m_front.reopen_after_pause(m_abort);
        }
    }

    {
        std::lock_guard hold(m_lock);
        if (m_seek.valid) {
            auto it = find(m_seek.id);
            if (it != m_queue.end()) {
                record_ptr r = *it;
                // A track without a start has no place on the timeline yet. The first in the queue
                // can be put at 0; a seek to a later one is dropped.
                const bool usable = r->start.has_value() || it == m_queue.begin();
                if (usable) {
                    if (!r->start) r->start = 0.0;
                    const double d = *r->start + m_seek.time;
                    // The current track already stands exactly at the wanted point, so the flush
                    // and its gap are spared.
                    if (!(m_current && d == m_position.base_value())) {
                        for (const record_ptr& q : m_queue) {
                            // Shifts the timeline so that the sought point becomes zero. With
                            // starts at 0 and 180, a seek to 60 in the second track gives d = 240
                            // and starts of -240 and -60; at clock 0 that track is at 0 - (-60) =
                            // 60.
                            if (!q->start) continue;
                            *q->start -= d;
                            q->stream_infos.clear();
                            q->track_infos.clear();
                        }
                        // The step that opens a track takes the successor of m_current, so
                        // m_current is set one before the target, or to null for the front of the
                        // queue. If the target is current and still open, it stays and is sought
                        // in place.
                        auto previous = [&](queue_t::iterator at) {
                            return at == m_queue.begin() ? nullptr : *std::prev(at);
                        };
                        if (r != m_current) {
                            m_current = previous(it);
                            s.need_track = true;
                        } else if (s.need_track) {
                            m_current = previous(it);
                        }
                        r->positions.clear();
                        s.seek_time = m_seek.time;
                        s.seek_pending = true;
                        m_stage.flush();
                        s.prebuffer_allowed = true;
                        m_position.valid = false;
                        m_wants_tracks = false;
                        m_finished = false;
                    }
                }
            }
            m_seek.valid = false;
        }
    }

    bool idle = false;
    bool force_update = false;
    if (!m_stage.write(m_abort)) {
        idle = true;
    } else {
        bool end_of_queue;
        {
            std::lock_guard hold(m_lock);
            // Both are needed: the loop has run out of tracks, and the owner has said that no more
            // will come.
            end_of_queue = m_wants_tracks && m_no_more_tracks;
        }
        if (s.need_track && end_of_queue) {
            m_stage.end_of_stream(m_abort);
            idle = true;
            force_update = !m_stage.is_progressing();
        } else if (s.need_track) {
            record_ptr next;
            {
                std::lock_guard hold(m_lock);
                if (m_current) {
                    auto it = std::find(m_queue.begin(), m_queue.end(), m_current);
                    if (s.reopen && m_current->resumable_live())
                        next = m_current;
                    else if (it != m_queue.end() && std::next(it) != m_queue.end())
                        next = *std::next(it);
                } else if (!m_queue.empty()) {
                    next = m_queue.front();
                }
                if (!next) {
                    // position_update passes this on to the callback. A pending seek is dropped,
                    // as there is no track to apply it to.
                    m_wants_tracks = true;
                    s.seek_pending = false;
                }
            }
            if (next)
                open_next(s, next);
            else
                idle = true;
        } else if (s.seek_pending) {
            // Cleared before the attempt so that a failed seek is not tried again on the next
            // pass.
            s.seek_pending = false;
            if (m_front.is_seekable()) {
                try {
                    run_crash_on_error([&] { m_front.seek(s.seek_time); });
                } catch (const exception_aborted&) {
                    throw;
                } catch (const std::exception& e) {
                    report_error(s, 1, m_current, s.seek_time, e);
                }
            }
        } else if (paused) {
            // Stands after the open and seek branches, so a paused engine still opens its track
            // and seeks; it just does not decode.
            idle = true;
        } else {
            decode_one(s);
        }
    }

    const double elapsed = s.elapsed(now_ms());
    // Without a current record (an empty queue) the update still runs, so
    // that playback control hears that tracks are wanted.
    // The output starting to play is told at once: the position stood still
    // since the last update, and the next one may be a whole idle wait away
    // (a fifth of a second), by when the position would jump by as much.
    const bool started = (m_current || s.need_track) && !s.update_saw_progress && m_stage.is_progressing();
    if (force_update || started || ((m_current || s.need_track) && elapsed - s.last_update > 0.05)) {
        s.last_update = elapsed;
        position_update(s, force_update);
    }
    // A loop that always has work still waits now and then, which gives other threads a turn.
    if (idle || s.elapsed(now_ms()) - s.last_wait > s.yield_interval) {
        wait(s, idle, -1);
        s.last_wait = s.elapsed(now_ms());
    }
}

void playback_process_impl::open_next(run_state& s, record_ptr next) {
    bool per_track_order;
    {
        std::lock_guard hold(m_lock);
        m_current = next;
        // Set before the open, so that a track that fails has a start too: the one before it ends
        // there, and the silence after it belongs to no track. With a pending seek to 60 at pushed
        // position 0, the start is -60.
        next->start = m_stage.pushed_position() - (s.seek_pending ? s.seek_time : 0.0);
        next->positions.clear();
        next->stream_infos.clear();
        next->track_infos.clear();
        const GUID& order = next->request.order;
        per_track_order = order == playback_order_repeat_track || order == playback_order_random ||
                          order == playback_order_shuffle_tracks;
    }
    m_current_handle = next->request.handle;

    auto open = std::make_shared<input_helper_ex::open_t>();
    open->location = m_current_handle->get_location();
    open->per_track_order = per_track_order;
    open->params.flags = open_flags();
    if (m_verify_integrity)
        open->params.logger = new service_impl_t<integrity_reporter>(*m_callback, m_current_handle);
    // Offers the tags the decoder has read to the metadata database; where that service is absent,
    // the open goes on without it.
    open->params.onOpened = [](const service_ptr_t<input_decoder>& decoder, const char* path,
                               tamberlyne_io::abort_callback& abort) {
        service_ptr_t<metadb_io> io;
        if (!std_api_try_get(io)) return;
        service_ptr_t<input_info_reader> reader = decoder;
        io->hint_from_reader(reader, path, abort);
    };
    open->params.fileHooks.push_back(open_for_playback);
    // Taken before the shims are read: a change after this point comes
    // with a restart that opens afresh.
    if (m_shims_changed.exchange(false)) m_front.forget_ended();
    {
        std::shared_lock hold(m_shim_lock);
        if (m_shim_config && m_shim_config->get_count() > 0) {
            // The closure runs in the open below, after the lock is released, so it gets a copy of
            // its own.
            auto chain = std::make_shared<dsp_chain_config_impl>(*m_shim_config);
            open->params.wrapDecoder = [chain](const service_ptr_t<input_decoder>& decoder, const char*,
                                               tamberlyne_io::abort_callback&) {
                return shim_dsp_replacement(decoder, nullptr, *chain, nullptr);
            };
        }
    }

    try {
        uCallStackTracker scope("input/open");
        run_crash_on_error([&] { m_front.open2(open, m_abort); });
    } catch (const exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        {
            std::lock_guard hold(m_lock);
            // A live stream that opened before keeps its flags, so a failed reconnect is still
            // seen as resumable and tried again. A track that fails on its first open is marked as
            // failed.
            if (!next->known) {
                next->live = next->seekable = next->dynamic_seekable = false;
                next->known = true;
                next->failed = true;
            }
        }
        // Does not return, so the code below runs for an opened track.
        report_error(s, 0, next, 0, e);
    }
    m_stage.set_track(m_current_handle);
    const input_helper_ex::open_info_t info = m_front.get_open_info();
    {
        std::lock_guard hold(m_lock);
        next->live = info.live;
        next->seekable = info.seekable;
        next->dynamic_seekable = info.dynamic_seekable;
        next->known = true;
    }
    const bool prebuffer = s.prebuffer_allowed;
    s.prebuffer_allowed = false;
    if (prebuffer && next->resumable_live()) m_front.prebuffer(m_abort);
    s.need_track = false;
    s.reopen = false;
}

void playback_process_impl::decode_one(run_state& s) {
    audio_chunk_impl& chunk = m_decoded;
    std::list<input_live_info_t> infos;
    double correction = 0;
    bool got = false;
    try {
        run_crash_on_error([&] { got = m_front.run(chunk, m_abort, infos, correction); });
    } catch (const exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        // A seek is carried out by the decoding thread: its failure arrives
        // here, at the seek time.
        report_error(s, m_front.failure_was_seek() ? 1 : 2, m_current, m_front.get_decode_position(), e);
    }
    // Nothing more was decoded. A resumable live stream is reopened, while an ordinary track is
    // closed off in the stage and the next pass looks for its successor.
    if (!got) {
        if (m_current && m_current->resumable_live()) {
            console_broadcast("Radio stream ended, attempting recovery");
            throw reopen_request();
        }
        m_stage.end_of_track(m_abort);
        s.need_track = true;
        return;
    }
    {
        std::lock_guard hold(m_lock);
        record& r = *m_current;
        // Where this chunk begins within the track. It has to be read before the chunk is pushed
        // below, since pushing moves the position on.
        const double from_start = m_stage.pushed_position() - r.start.value_or(0);
        // A correction applies from the end of this chunk: 0.1 seconds of audio beginning at 12.0
        // stores it at 12.1.
        if (correction != 0) r.positions[audio_chunk_duration(chunk) + from_start] = correction;
        for (const input_live_info_t& info : infos) {
            if (info.kind == input_live_info_kind_reset) {
                r.stream_infos.clear();
                r.track_infos.clear();
                continue;
            }
            if (info.kind == input_live_info_t::kind_track) m_stage.track_info(info.payload);
            std::vector<dynamic_entry>* list = info.kind == input_live_info_t::kind_track ? &r.track_infos
                                               : info.kind == input_live_info_t::kind_dynamic
                                                   ? &r.stream_infos
                                                   : nullptr;
            if (!list) continue;
            const double due = from_start + info.offset;
            // An entry due earlier than the last one is dropped, which keeps the list sorted for
            // the readers that check its front.
            if (!list->empty() && list->back().due > due) continue;
            list->push_back({info.payload, due});
        }
    }
    m_stage.push_chunk_taking(chunk, m_abort);
}

// Decides under m_lock what is to be told and calls the callback after releasing it, so a callback
// that waits for a thread needing the lock does not block the engine.
void playback_process_impl::position_update(run_state& s, bool) {
    const output_stage::played_t played = m_stage.played_position();
    bool just_finished = false, due = false, wanted;
    int32_t playing_id = -1;
    {
        std::lock_guard hold(m_lock);
        // m_finished makes the end be told once; a seek clears it, so the end can be told again.
        if (s.need_track && !m_finished && m_stage.is_drained()) {
            m_finished = true;
            just_finished = true;
        }
        const double previous = m_position.base_value();
        // The position does not move back between seeks, so the difference added to the total time
        // played is not negative.
        const double base = std::max(played.position, previous);
        total_time_played_add(base - previous);
        m_position.set(base, now_ms(), played.progressing ? played.latency : 0);
        s.update_saw_progress = played.progressing;
        wanted = m_wants_tracks && !m_no_more_tracks;
        if (record_ptr r = playing_at(base)) {
            playing_id = r->id;
            const double at = base - *r->start;
            auto due_in = [at](const std::vector<dynamic_entry>& list) {
                return !list.empty() && list.front().due <= at;
            };
            due = due_in(r->stream_infos) || due_in(r->track_infos);
        }
    }
    if (playing_id != s.reported_id) {
        // Also stored when nothing plays, so a track heard again after a gap is announced anew.
        s.reported_id = playing_id;
        if (playing_id != -1) m_callback->on_track_changed(playing_id);
    }
    if (due) m_callback->on_dynamic_info();
    if (just_finished) m_callback->on_finished();
    // Repeated on each update until add_track or end_of_queue answers it.
    if (wanted) m_callback->on_request_tracks();
}

// Must be called from inside a catch block, because its last line rethrows the exception being
// handled. It leaves by exception in all cases.
void playback_process_impl::report_error(run_state&, int kind, const record_ptr& r, double position,
                                         const std::exception& error) {
    bool live;
    {
        std::lock_guard hold(m_lock);
        live = r && r->resumable_live();
    }
    if (live) {
        std::string line = "Internet radio playback interrupted: ";
        line += error.what();
        line += "; resuming...";
        console_broadcast(line.c_str());
        throw reopen_request();
    }
    // A true answer means carry on: main plays the silence and goes to the next track. On false
    // the original exception goes on to run_once and ends the run.
    if (m_callback->on_error(kind, m_current_handle, position, error)) throw reopen_request();
    throw;
}

void playback_process_impl::wait(run_state& s, bool idle, double cap) {
    const bool paused = m_paused;
    output_core_config config{};
    // Assumed when there is no output manager; it is long enough that the trigger event is not
    // used.
    double buffer = 1.0;
    if (auto manager = output_manager_v2::get(); manager.is_valid()) {
        manager->getCoreConfig(&config, sizeof config);
        buffer = config.buffer_length;
    }
    platform::event* trigger = nullptr;
    // With a short buffer the output's own event ends the wait, and the timeout of 1 second is a
    // fallback. Without a trigger, an idle loop waits a fifth of the buffer, at most 0.2 seconds:
    // a 0.4 second buffer gives 0.08.
    if (idle && !paused && buffer < 0.5) trigger = m_stage.get_trigger_event();
    double timeout;
    if (trigger)
        timeout = 1.0;
    else if (!idle)
        timeout = 0.1;
    else if (paused)
        timeout = 0.2;
    else
        timeout = std::min(0.2 * buffer, 0.2);
    // An output that has audio but was not yet seen playing may begin at any
    // moment, on a thread of its own: the position stands still until the
    // loop sees it, so it looks often.
    if (idle && !paused && !s.update_saw_progress && m_current) timeout = std::min(timeout, 0.01);
    // A negative cap means no cap.
    if (cap >= 0 && cap <= timeout) timeout = cap;
    // The order fixes the result checked below: 0 is the abort and 1 the wake. The trigger stands
    // last so that a count of 2 leaves it out when it is null.
    platform::event* events[] = {&m_abort.get_abort_event(), &m_wake, trigger};
    const int which = platform::wait_multiple(events, trigger ? 3 : 2, timeout);
    if (which == 0) throw exception_aborted();
    // Reset before the next pass reads the shared fields. As setters write their field first, a
    // change made before this reset is still seen by that pass.
    if (which == 1) m_wake.reset();
}

} // namespace tlyn
