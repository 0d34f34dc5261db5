#include "player/playback/engine/input_helper_ex.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/threads/threads.h"
#include "platform/shared/bugcheck.h"
#include "player/playback/engine/duration_counter.h"
#include "player/playback/engine/input_helper_locked.h"
#include "player/playback/engine/playback_threads.h"
#include "sdk/service/console.h"
#include "sdk/playback/dsp_config_manager.h"
#include "sdk/service/exceptions.h"

namespace tlyn {

using namespace tamberlyne_io;

namespace {

// The worker decodes at most this far ahead of the playback thread.
constexpr double queue_seconds = 1.0;
constexpr std::size_t free_list_limit = 64;
// How long open2 waits for the previous worker to end before it goes on
// without it: five waits of a tenth of a second.
constexpr int old_worker_waits = 5;
constexpr auto old_worker_wait = std::chrono::milliseconds(100);

struct chunk_record {
    std::unique_ptr<audio_chunk_impl> chunk; // null marks the end of the stream
    uint32_t generation = 0;
    std::vector<input_live_info_t> infos;
    double correction = 0;
};

} // namespace

bool live_dsp_editing_active() {
    service_ptr_t<dsp_config_manager> base;
    if (!std_api_try_get(base)) return false;
    service_ptr_t<dsp_config_manager_v3> v3;
    return base->service_query_t(v3) && v3->is_live_dsp_active();
}

struct input_helper_ex::shared_t {
    abort_callback_impl abort; // the worker's own token
    bool per_track_order = false;
    bool dynamic_info = true;
    std::shared_ptr<replaygain_holder> replaygain;

    std::mutex info_lock; // guards open_info, written by the worker at open
    open_info_t open_info;
    // Worker only.
    double scale = 1.0;
    double length_hint = -1;

    std::mutex free_lock; // guards free_chunks
    std::vector<std::unique_ptr<audio_chunk_impl>> free_chunks;

    platform::event opened{true, false};
    platform::event seek_event{true, false};

    std::mutex queue_lock; // guards everything down to prebuffer_threshold
    std::deque<chunk_record> queue;
    platform::event non_empty{true, false};
    platform::event has_room{true, true};
    bool stopped = false;
    bool ended = false;
    duration_counter buffered;
    platform::event* prebuffer_waiter = nullptr;
    double prebuffer_threshold = 0;

    // The failure is stored before the flag is set.
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    // The open failed (failure holds why); set before opened.
    std::atomic<bool> open_failed{false};
    // The stored failure came from a seek; set before failed.
    std::atomic<bool> seek_failed{false};

    input_helper_locked locked;

    std::atomic<uint32_t> seek_generation{0};
    std::atomic<double> seek_time{0};

    std::mutex dropper_lock; // guards dropper and running
    std::function<void()> dropper;
    bool running = false;

    std::unique_ptr<audio_chunk_impl> take_chunk() {
        std::lock_guard hold(free_lock);
        if (free_chunks.empty()) return std::make_unique<audio_chunk_impl>();
        auto out = std::move(free_chunks.back());
        free_chunks.pop_back();
        return out;
    }
    void give_chunk(std::unique_ptr<audio_chunk_impl> chunk) {
        if (!chunk) return;
        std::lock_guard hold(free_lock);
        if (free_chunks.size() < free_list_limit) free_chunks.push_back(std::move(chunk));
    }

    bool is_stopped() {
        std::lock_guard hold(queue_lock);
        return stopped;
    }
    bool has_room_locked() const { return !stopped && buffered.seconds() < queue_seconds; }
    void release_waiter_locked() {
        if (prebuffer_waiter) prebuffer_waiter->set();
        prebuffer_waiter = nullptr;
    }
    // No more audio comes: the consumer wakes and takes what is left.
    void stop() {
        std::lock_guard hold(queue_lock);
        stopped = true;
        non_empty.set();
        has_room.reset();
        release_waiter_locked();
    }
    void push(chunk_record record) {
        std::lock_guard hold(queue_lock);
        if (record.chunk) buffered.add(*record.chunk);
        queue.push_back(std::move(record));
        if (prebuffer_waiter && buffered.seconds() >= prebuffer_threshold) release_waiter_locked();
        if (queue.size() == 1) non_empty.set();
        if (has_room_locked())
            has_room.set();
        else
            has_room.reset();
    }
};

namespace {

using shared_t = input_helper_ex::shared_t;

void compute_scale(shared_t& s, const input_helper_ex::open_t& open) {
    file_info_impl info;
    s.locked.decoder().get_info(open.location.get_subsong(), info, s.abort);
    replaygain_mode_settings config;
    {
        std::shared_lock hold(s.replaygain->lock);
        config = s.replaygain->config;
    }
    // Mode 3 follows the playback order: track gain while it plays track by
    // track, album gain otherwise.
    if (config.source_mode == 3)
        config.source_mode = open.per_track_order ? replaygain_mode_settings::source_track
                                                  : replaygain_mode_settings::source_album;
    s.scale = config.scale_for(info.load_replaygain());
}

// Runs fn under the decoder's lock, after opening the decoder again when a
// writer closed it. A file that has gone meanwhile ends the stream; any
// other failure is kept for the consumer and passed on.
void workPass(shared_t& s, const std::function<void()>& fn) {
    try {
        run_crash_on_error([&] {
            std::lock_guard hold(s.locked.lock());
            try {
                s.locked.reopen_if_invalidated(s.abort);
            } catch (const exception_io_not_found&) {
                s.stop();
                return;
            }
            fn();
        });
    } catch (...) {
        s.failure = std::current_exception();
        s.failed = true;
        throw;
    }
}

void worker_open(shared_t& s, const input_helper_ex::open_t& open) {
    console_broadcast_labelled("Opening track for playback", open.location.get_path());
    s.locked.open(open.location, s.abort, open.params);
    input_helper& decoder = s.locked.decoder();
    input_helper_ex::open_info_t info;
    info.seekable = decoder.can_seek();
    service_ptr_t<input_decoder_v3> v3;
    info.live = decoder.decoder()->service_query_t(v3) && v3->flush_on_pause();
    info.dynamic_seekable =
        info.seekable && decoder.extended_call(input_decoder_query_dynamic_seek, 0, nullptr, 0) != 0;
    {
        std::lock_guard hold(s.info_lock);
        s.open_info = info;
    }
    compute_scale(s, open);
}

void worker_dynInfo(shared_t& s, const input_helper_ex::open_t& open, chunk_record& record) {
    if (s.locked.take_reopened()) {
        compute_scale(s, open);
        input_live_info_t reset;
        reset.kind = input_live_info_kind_reset;
        record.infos.push_back(reset);
    }
    s.locked.decoder().collect_live_info([&](const input_live_info_t& info) { record.infos.push_back(info); },
                                         s.abort);
}

// One decoded chunk into the queue; false at the end of the stream.
bool decode_pass(shared_t& s, const input_helper_ex::open_t& open, uint32_t generation) {
    chunk_record record;
    record.generation = generation;
    record.chunk = s.take_chunk();
    if (!s.locked.run(*record.chunk, s.abort)) {
        s.give_chunk(std::move(record.chunk));
        {
            std::lock_guard hold(s.queue_lock);
            s.ended = true;
            s.release_waiter_locked();
        }
        s.push(std::move(record));
        return false;
    }
    audio_chunk& chunk = *record.chunk;
    // What a decoder hands back must be audio the chain can take.
    if (!audio_chunk_is_valid(chunk)) throw exception_io_data("Decoder produced invalid audio");
    double hint = -1;
    if (s.locked.decoder().extended_call(input_decoder_query_length_hint, 0, &hint, sizeof hint) == 0)
        hint = -1;
    s.length_hint = hint;
    record.correction = hint >= 0 ? hint - s.locked.decode_position() : 0;
    if (s.scale != 1.0) {
        audio_sample* data = chunk.get_data();
        for (std::size_t i = 0, n = chunk.get_sample_count() * chunk.get_channels(); i < n; ++i)
            data[i] *= s.scale;
    }
    if (s.dynamic_info) worker_dynInfo(s, open, record);
    s.push(std::move(record));
    return true;
}

void worker_loop(shared_t& s, const input_helper_ex::open_t& open) {
    struct stop_at_end {
        shared_t& s;
        ~stop_at_end() { s.stop(); }
    } guard{s};
    // A seek made before the loop started counts: the first generation is 0.
    uint32_t generation = 0;
    bool done = false;
    for (;;) {
        platform::event* events[] = {&s.has_room, &s.seek_event, &s.abort.get_abort_event()};
        if (done)
            abort_wait_for_event(s.abort, s.seek_event, -1);
        else if (platform::wait_multiple(events, 3, -1) == 2)
            throw exception_aborted();
        if (s.is_stopped()) return;
        const uint32_t wanted = s.seek_generation.load();
        if (wanted != generation) {
            s.seek_event.reset();
            generation = wanted;
            done = false;
            const double seconds = s.seek_time.load();
            workPass(s, [&] {
                try {
                    s.locked.seek(seconds, s.abort);
                } catch (const exception_aborted&) {
                    throw;
                } catch (...) {
                    s.seek_failed = true;
                    throw;
                }
            });
            if (s.is_stopped()) return;
            std::lock_guard hold(s.queue_lock);
            s.ended = false;
        }
        if (done) continue;
        workPass(s, [&] { done = !decode_pass(s, open, generation); });
        // The file went while a writer held it: the stream has ended.
        if (s.is_stopped()) return;
    }
}

// While a DSP is edited live, a long chunk goes on a tenth of a second at a
// time, so that a change is heard as soon as with short ones; the rest of r
// waits first in the queue. Under the queue lock.
void split_for_live_editing(shared_t& s, chunk_record& r) {
    audio_chunk& chunk = *r.chunk;
    const std::size_t count = chunk.get_sample_count();
    const uint32_t rate = chunk.get_sample_rate(), channels = chunk.get_channels();
    const std::size_t piece = std::max<std::size_t>(1, rate / 10);
    if (count <= piece || channels == 0) return;
    chunk_record rest;
    rest.generation = r.generation;
    rest.correction = r.correction;
    rest.chunk = s.take_chunk();
    audio_chunk_set_data(*rest.chunk, chunk.get_data() + piece * channels, count - piece, chunk.get_format());
    chunk.set_sample_count(piece);
    // Each info goes with the part it falls in, measured from that part's start.
    const double cut = static_cast<double>(piece) / rate;
    std::vector<input_live_info_t> kept;
    for (input_live_info_t& info : r.infos) {
        if (info.offset < cut) {
            kept.push_back(info);
        } else {
            info.offset -= cut;
            rest.infos.push_back(info);
        }
    }
    r.infos = std::move(kept);
    s.queue.push_front(std::move(rest));
}

void worker_main(const std::shared_ptr<shared_t>& s, const std::shared_ptr<input_helper_ex::open_t>& open,
                 const std::shared_ptr<input_helper_ex::worker_count>& workers) {
    zcl::set_thread_name("Tlyn Playback Decoding Thread");
    {
        std::lock_guard hold(s->dropper_lock);
        s->dropper = makeThreadPriorityDropper();
        s->running = true;
    }
    bool opened = false;
    try {
        workPass(*s, [&] { worker_open(*s, *open); });
        opened = true;
    } catch (const std::exception&) {
        // Kept in the shared state; open2 rethrows it.
        s->open_failed = true;
    }
    s->opened.set();
    if (opened) {
        try {
            worker_loop(*s, *open);
        } catch (const std::exception&) {
            // Kept for run, which rethrows it after the audio before it.
        }
    } else {
        s->stop();
    }
    {
        // From here on the thread id may name another thread.
        std::lock_guard hold(s->dropper_lock);
        s->running = false;
        s->dropper = nullptr;
    }
    std::lock_guard hold(workers->lock);
    if (--workers->count == 0) workers->zero.notify_all();
}

} // namespace

input_helper_ex::input_helper_ex()
    : m_replaygain(std::make_shared<replaygain_holder>()), m_workers(std::make_shared<worker_count>()) {}

input_helper_ex::~input_helper_ex() {
    close();
    m_ended.reset();
    std::unique_lock hold(m_workers->lock);
    m_workers->zero.wait(hold, [&] { return m_workers->count == 0; });
}

void input_helper_ex::set_replaygain_config(const replaygain_mode_settings& config) {
    std::unique_lock hold(m_replaygain->lock);
    m_replaygain->config = config;
}

void input_helper_ex::open2(const std::shared_ptr<open_t>& open, abort_callback& abort) {
    close();
    {
        // A worker stuck in its decoder must not hold up the next track: after
        // half a second it is left to finish at idle priority.
        std::unique_lock hold(m_workers->lock);
        for (int i = 0; i < old_worker_waits && m_workers->count > 0; ++i) {
            throw_exception_aborted(abort);
            m_workers->zero.wait_for(hold, old_worker_wait);
        }
    }
    auto s = std::make_shared<shared_t>();
    s->per_track_order = open->per_track_order;
    s->dynamic_info = m_dynamic_info;
    s->replaygain = m_replaygain;
    if (m_ended) {
        std::lock_guard hold(m_ended->dropper_lock);
        // Only a worker that has ended gives its decoder away.
        if (!m_ended->running) s->locked.adopt(m_ended->locked);
    }
    m_ended.reset();
    {
        std::lock_guard hold(m_workers->lock);
        ++m_workers->count;
    }
    startPlaybackThread([s, open, workers = m_workers] { worker_main(s, open, workers); });
    try {
        abort_wait_for_event(abort, s->opened, -1);
    } catch (...) {
        s->abort.abort();
        throw;
    }
    // Only a failure to open: one of decoding is for run, after the audio
    // decoded before it.
    if (s->open_failed) std::rethrow_exception(s->failure);
    m_shared = s;
    m_open = open;
    m_decode_position = 0;
    m_closed_for_pause = false;
}

bool input_helper_ex::run(audio_chunk& out, abort_callback& abort, std::list<input_live_info_t>& infos,
                          double& correction) {
    shared_t& s = *m_shared;
    for (;;) {
        throw_exception_aborted(abort);
        std::vector<chunk_record> popped;
        {
            std::unique_lock hold(s.queue_lock);
            while (s.queue.empty() && !s.stopped) {
                hold.unlock();
                abort_wait_for_event(abort, s.non_empty, -1);
                hold.lock();
            }
            const bool merge = !s.queue.empty() && !live_dsp_editing_active();
            std::size_t samples = 0;
            while (!s.queue.empty()) {
                chunk_record& next = s.queue.front();
                if (!popped.empty()) {
                    const chunk_record& first = popped.front();
                    if (!merge || !first.chunk || !next.chunk || !next.infos.empty() ||
                        samples + next.chunk->get_sample_count() > next.chunk->get_sample_rate() ||
                        next.generation != first.generation ||
                        next.chunk->get_sample_rate() != first.chunk->get_sample_rate() ||
                        next.chunk->get_channels() != first.chunk->get_channels() ||
                        next.chunk->get_channel_config() != first.chunk->get_channel_config() ||
                        next.correction != first.correction)
                        break;
                }
                if (next.chunk) samples += next.chunk->get_sample_count();
                popped.push_back(std::move(next));
                s.queue.pop_front();
            }
            if (!merge && popped.size() == 1 && popped.front().chunk) split_for_live_editing(s, popped.front());
            for (const chunk_record& r : popped)
                if (r.chunk && !s.buffered.subtract(r.chunk->get_sample_rate(), r.chunk->get_sample_count()))
                    throw zcl::exception_invalid_params("Decoded audio queue count below zero");
            if (!s.queue.empty()) {
                if (s.has_room_locked())
                    s.has_room.set();
                else
                    s.has_room.reset();
            } else {
                s.non_empty.reset();
                if (!s.stopped) s.has_room.set();
                if (s.stopped) s.non_empty.set();
            }
        }
        if (popped.empty()) {
            if (s.failed) std::rethrow_exception(s.failure);
            return false;
        }
        if (popped.front().generation != s.seek_generation.load()) {
            // Decoded before a seek.
            for (auto& r : popped)
                s.give_chunk(std::move(r.chunk));
            continue;
        }
        if (!popped.front().chunk) return false;

        if (auto* whole = popped.size() == 1 ? dynamic_cast<audio_chunk_impl*>(&out) : nullptr) {
            // One chunk goes out as it is: its buffer becomes out's, and out's
            // old one goes back to the decoder for a later chunk.
            chunk_record& r = popped.front();
            whole->swap(*r.chunk);
            for (const input_live_info_t& info : r.infos)
                infos.push_back(info);
            correction = r.correction;
            s.give_chunk(std::move(r.chunk));
            m_decode_position += audio_chunk_duration(out);
            return true;
        }
        const audio_chunk& first = *popped.front().chunk;
        std::size_t total = 0;
        for (const auto& r : popped)
            total += r.chunk->get_sample_count();
        const uint32_t channels = first.get_channels();
        const uint32_t rate = first.get_sample_rate();
        // Sized, not cleared: the copies below fill every sample.
        out.set_data_size(total * channels);
        out.set_sample_count(total);
        out.set_format(first.get_format());
        std::size_t at = 0;
        for (auto& r : popped) {
            const std::size_t n = r.chunk->get_sample_count();
            std::copy_n(r.chunk->get_data(), n * channels, out.get_data() + at * channels);
            const double before = static_cast<double>(at) / rate;
            for (input_live_info_t info : r.infos) {
                info.offset += before;
                infos.push_back(info);
            }
            at += n;
            correction = r.correction;
            s.give_chunk(std::move(r.chunk));
        }
        m_decode_position += audio_chunk_duration(out);
        return true;
    }
}

void input_helper_ex::seek(double seconds) {
    if (!m_shared) uBugCheck("input_helper_ex::seek without an open stream");
    m_shared->seek_time = seconds;
    m_shared->seek_generation.fetch_add(1);
    m_shared->seek_event.set();
    m_decode_position = seconds;
}

void input_helper_ex::close() {
    if (m_shared) {
        m_shared->abort.abort();
        {
            std::lock_guard hold(m_shared->dropper_lock);
            if (m_shared->running && m_shared->dropper) m_shared->dropper();
        }
        m_ended = std::move(m_shared);
    }
    m_shared.reset();
    m_open.reset();
    m_decode_position = 0;
    m_closed_for_pause = false;
}

double input_helper_ex::close_and_rewind(double seconds) {
    const double position = std::max(0.0, m_decode_position - seconds);
    std::shared_ptr<open_t> open = m_open;
    close();
    // A paused stream lets go of its decoder (a live stream of its
    // connection): the resume opens it afresh.
    m_ended.reset();
    m_open = std::move(open);
    m_closed_for_pause = true;
    m_decode_position = position;
    return position;
}

void input_helper_ex::reopen_after_pause(abort_callback& abort) {
    if (!m_closed_for_pause || !m_open) return;
    const double saved = m_decode_position;
    open2(std::shared_ptr<open_t>(m_open), abort);
    if (is_seekable() && saved > 0)
        seek(saved);
    else
        m_decode_position = saved;
}

void input_helper_ex::prebuffer(abort_callback& abort) {
    if (!m_shared) return;
    shared_t& s = *m_shared;
    platform::event ready{true, false};
    {
        std::lock_guard hold(s.queue_lock);
        if (s.ended || s.stopped || s.buffered.seconds() >= queue_seconds) return;
        s.prebuffer_waiter = &ready;
        s.prebuffer_threshold = queue_seconds;
    }
    try {
        abort_wait_for_event(abort, ready, -1);
    } catch (...) {
        std::lock_guard hold(s.queue_lock);
        if (s.prebuffer_waiter == &ready) s.prebuffer_waiter = nullptr;
        throw;
    }
    // The worker sets the event while it holds the queue lock: taking the
    // lock once waits until it is done with the event before it goes.
    std::lock_guard settle(s.queue_lock);
}

bool input_helper_ex::failure_was_seek() const {
    return m_shared && m_shared->failed && m_shared->seek_failed;
}

input_helper_ex::open_info_t input_helper_ex::get_open_info() const {
    if (!m_shared) return {};
    std::lock_guard hold(m_shared->info_lock);
    return m_shared->open_info;
}

} // namespace tlyn
