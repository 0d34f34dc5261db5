// The visualisation history and the playback clock: recording, pruning,
// extraction of excerpts in a channel mode, and the capture service's
// collection of played audio.
#include "player/playback/visualisation/visualisation_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>

#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_timer.h"

namespace tlyn {

namespace {

// How long the history outlives the last stream, and the least it keeps.
constexpr double history_grace = 0.5;

// CLOCK_MONOTONIC is not moved by changes to the wall clock, so the difference between two
// readings is real elapsed time, in seconds.
double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double duration(const audio_chunk& chunk) {
    return static_cast<double>(chunk.get_sample_count()) / chunk.get_sample_rate();
}

// Appends count frames of source from frame offset, in channel mode mode
// (whose output mask for source's mask is out_mask), to target's buffer at
// frame at.
void convert_frames(audio_sample* target, const audio_chunk& source, std::size_t offset, std::size_t count,
                    uint32_t mode, uint32_t out_mask) {
    const std::size_t channels = source.get_channels();
    const audio_sample* from = source.get_data() + offset * channels;
    // Mode 0 keeps the interleaved layout as it is, so whole frames are copied in one go and
    // out_mask is not consulted.
    if (mode == 0) {
        std::copy_n(from, count * channels, target);
        return;
    }
    // Mode 1 writes one sample per frame, the mean of its channels: 0.5 and -0.1 give 0.2.
    // Dividing by the channel count keeps the result within the range of the inputs.
    if (mode == 1) {
        for (std::size_t f = 0; f < count; ++f) {
            double sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += from[f * channels + c];
            target[f] = sum / static_cast<double>(channels);
        }
        return;
    }
    // Modes 2 and 3 keep the channels whose speaker bit is in out_mask, in
    // the order they come in.
    uint32_t kept[32];
    std::size_t kept_count = 0;
    uint32_t mask = source.get_channel_config();
    for (std::size_t c = 0; c < channels && mask != 0; ++c) {
        // Isolates the lowest set bit; the next line clears it, so channel c is paired with the
        // c-th set bit of the mask. With source mask 0x33 and out_mask 0x30, channels 0 and 1 are
        // passed over and kept becomes 2, 3.
        const uint32_t bit = mask & (~mask + 1);
        mask &= mask - 1;
        if (bit & out_mask) kept[kept_count++] = static_cast<uint32_t>(c);
    }
    for (std::size_t f = 0; f < count; ++f)
        for (std::size_t k = 0; k < kept_count; ++k)
            target[f * kept_count + k] = from[f * channels + kept[k]];
}

} // namespace

// Gives the channel mask that a mode yields for a source mask; extract takes its output channel
// count from the set bits. Zero means the mode has nothing to show, and extract then fails: mode 3
// on mask 0x3 gives 0, while mode 2 on 0x3F gives 0x7.
uint32_t visualisation_mode_mask(uint32_t mode, uint32_t mask) {
    switch (mode) {
    case 0:
        return mask;
    case 1:
        return mask != 0 ? 0x4 : 0;
    case 2:
        return mask & 0x7;
    case 3:
        return mask & 0x130;
    default:
        return 0;
    }
}

visualisation_state& visualisation_state::instance() {
    static visualisation_state one;
    return one;
}

// Call with m_lock held, since set_clock replaces m_clock under it. An empty m_clock means the
// monotonic system clock.
double visualisation_state::now_locked() const {
    return m_clock ? m_clock() : monotonic_seconds();
}

std::function<double()> visualisation_state::set_clock(std::function<double()> clock) {
    std::lock_guard hold(m_lock);
    return std::exchange(m_clock, std::move(clock));
}

// Works out the time being heard from the last report: its time plus what has elapsed since, but
// at most its latency. After a report of 2.0 with latency 0.1, the result is 2.04 after 0.04 s and
// stays at 2.1 from 0.1 s on, until the next report. Call with m_lock held.
bool visualisation_state::current_time_locked(double& out) const {
    // While frozen, the stored time answers whatever on_timing goes on recording. It is invalid if
    // there was no valid clock at the moment of freezing.
    if (m_frozen) {
        out = m_frozen_time;
        return m_frozen_valid;
    }
    if (!m_clock_valid) return false;
    out = m_clock_time + std::min(now_locked() - m_clock_stamp, m_clock_latency);
    return true;
}

bool visualisation_state::current_time(double& out) {
    std::lock_guard hold(m_lock);
    return current_time_locked(out);
}

void visualisation_state::on_stream_created(visualisation_stream_impl* stream) {
    service_ptr dropped;
    {
        std::lock_guard hold(m_lock);
        m_streams.emplace(stream, 0.0);
        m_active = true;
        // Taking over a pending clear cancels it, so the grace period of an earlier last stream
        // cannot empty the history under this new one.
        dropped = std::move(m_pending_clear);
    }
    // The timer handle goes outside the lock: its release reaches the timer
    // service.
}

void visualisation_state::on_stream_destroyed(visualisation_stream_impl* stream) {
    {
        std::lock_guard hold(m_lock);
        m_streams.erase(stream);
        if (!m_streams.empty()) return;
    }
    service_ptr timer;
    try {
        // Registered without the lock held, so streams may come and go meanwhile; both paths below
        // therefore look at m_streams again before acting.
        timer = registerTimer(history_grace, [this] { on_clear_timer(); });
    } catch (const exception_service_not_found&) {
        // Without main-thread timers (shut-down has taken them) nothing can
        // come back for the history: clear it now.
        std::lock_guard hold(m_lock);
        if (m_streams.empty()) {
            m_active = false;
            m_history.clear();
        }
        return;
    }
    service_ptr dropped;
    {
        std::lock_guard hold(m_lock);
        // A stream made while the timer was being set up keeps the history.
        if (!m_streams.empty()) {
            dropped = std::move(timer);
        } else {
            // Only one clear is kept pending. An older handle is swapped out, and since dropped is
            // declared outside the locked block it is released after the lock.
            dropped = std::move(m_pending_clear);
            m_pending_clear = std::move(timer);
        }
    }
}

void visualisation_state::on_clear_timer() {
    service_ptr timer;
    {
        std::lock_guard hold(m_lock);
        timer = std::move(m_pending_clear);
        if (m_streams.empty()) {
            m_active = false;
            m_history.clear();
        }
    }
    // Releasing the handle stops the timer after this one call.
}

// Records how many seconds of past audio a stream wants kept; on_timing honours the largest such
// value. A stream that is not registered is ignored.
void visualisation_state::set_backlog(visualisation_stream_impl* stream, double seconds) {
    std::lock_guard hold(m_lock);
    auto found = m_streams.find(stream);
    if (found != m_streams.end()) found->second = seconds;
}

visualisation_state::entry& visualisation_state::history_ring::push_back() {
    // When full, the entries are moved oldest first into a larger vector, which undoes any
    // wrap-around and lets the head restart at 0. Sizes go 16, 32, 64 and so on. Growth
    // invalidates references to entries.
    if (m_count == m_slots.size()) {
        std::vector<entry> grown(std::max<std::size_t>(16, m_slots.size() * 2));
        for (std::size_t i = 0; i < m_count; ++i)
            grown[i] = std::move((*this)[i]);
        m_slots = std::move(grown);
        m_head = 0;
    }
    entry& added = m_slots[(m_head + m_count) % m_slots.size()];
    ++m_count;
    // A reused slot still holds its former chunk and start, so the caller must set both. Only
    // taken, the count of frames already collected, is reset here.
    added.taken = 0;
    return added;
}

// The ring must not be empty. The slot keeps its chunk object, which a later push_back hands out
// again.
void visualisation_state::history_ring::pop_front() {
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
}

void visualisation_state::history_ring::clear() {
    m_slots = {};
    m_head = 0;
    m_count = 0;
}

void visualisation_state::on_chunk(const audio_chunk& chunk, double start) {
    std::lock_guard hold(m_lock);
    // Without a stream, and once the grace period is over, nothing is recorded.
    if (!m_active) return;
    if (!audio_chunk_is_valid(chunk)) return;
    // The mask must have one bit per channel, because convert_frames pairs channels with bits and
    // extract sizes its output from the bit count. Six channels with mask 0x3 are dropped.
    if (static_cast<unsigned>(std::popcount(chunk.get_channel_config())) != chunk.get_channels()) return;
    entry& added = m_history.push_back();
    try {
        audio_chunk_set_data(added.chunk, chunk.get_data(), chunk.get_sample_count(), chunk.get_format());
    } catch (...) {
        // The slot stays unused; the engine's feed goes on without it.
        m_history.pop_back();
        throw;
    }
    added.start = start;
}

void visualisation_state::on_timing(double time, double latency) {
    std::lock_guard hold(m_lock);
    double keep = history_grace;
    // The longest backlog decides, so one demanding stream keeps the history for all of them.
    for (const auto& [stream, backlog] : m_streams)
        keep = std::max(keep, backlog);
    while (!m_history.empty()) {
        const entry& head = m_history.front();
        // The capture service has not started on it yet.
        if (m_tracking && head.taken == 0) break;
        // Drops an entry only once its end is at least keep seconds old. With time 2.0 and keep
        // 0.5, an entry ending at 1.4 goes and one ending at 1.6 stays.
        if (head.start + duration(head.chunk) > time - keep) break;
        m_history.pop_front();
    }
    // These four fields belong together and change under one lock. They are updated during a
    // freeze too, so unfreezing continues from the latest report.
    m_clock_time = time;
    m_clock_latency = latency;
    m_clock_stamp = now_locked();
    m_clock_valid = true;
}

void visualisation_state::freeze(bool paused) {
    std::lock_guard hold(m_lock);
    if (paused == m_frozen) return;
    if (paused)
        m_frozen_valid = current_time_locked(m_frozen_time);
    else
        m_frozen_valid = false;
    // Set last: current_time_locked above must still see the running clock, not the frozen fields
    // it is about to fill.
    m_frozen = paused;
}

void visualisation_state::reset() {
    std::lock_guard hold(m_lock);
    // What was heard stays for the capture service, which has not yet had it.
    if (double now = 0; m_tracking && current_time_locked(now))
        collect_locked(m_heard_before_reset, m_timed_capture, now);
    m_history.clear();
    m_clock_valid = false;
    // m_frozen itself is left alone. After a reset during a pause no time is available until the
    // freeze ends and a new timing report arrives.
    m_frozen_valid = false;
}

// Copies an excerpt around or from time into out, converted to the given mode. length is a number
// of frames if by_count is set, otherwise seconds. The result can be shorter than asked; on
// failure out is left reset.
bool visualisation_state::extract(audio_chunk& out, double time, double length, bool by_count,
                                  uint32_t mode) {
    out.reset();
    std::lock_guard hold(m_lock);
    // The entry whose span holds time.
    std::size_t e = m_history.size();
    for (std::size_t i = 0; i < m_history.size(); ++i) {
        const entry& at = m_history[i];
        // An entry lasts until the next one starts, so rounding between start times leaves no gap
        // in the search. Only the newest entry relies on its own duration.
        const double end = i + 1 < m_history.size() ? m_history[i + 1].start : at.start + duration(at.chunk);
        if (at.start <= time && time < end) {
            e = i;
            break;
        }
    }
    if (e == m_history.size()) return false;
    const uint32_t rate = m_history[e].chunk.get_sample_rate();
    if (by_count) {
        // Centre the excerpt on time, reaching back into earlier entries of
        // the same rate.
        time -= length / rate * 0.5;
        while (time < m_history[e].start && e > 0 && m_history[e - 1].chunk.get_sample_rate() == rate)
            --e;
        // If the history does not reach back far enough, the excerpt starts at the earliest usable
        // entry and is no longer centred.
        time = std::max(time, m_history[e].start);
    }
    const uint32_t out_mask = visualisation_mode_mask(mode, m_history[e].chunk.get_channel_config());
    if (out_mask == 0) return false;
    const double wanted_real = by_count ? length : std::llround(rate * length);
    // Written as a negation so that a NaN length is refused as well.
    if (!(wanted_real >= 1)) return false;
    // No more than the history holds from e on, whatever was asked.
    std::size_t available = 0;
    for (std::size_t i = e; i < m_history.size(); ++i)
        available += m_history[i].chunk.get_sample_count();
    const std::size_t wanted =
        wanted_real < static_cast<double>(available) ? static_cast<std::size_t>(wanted_real) : available;
    const uint32_t out_channels = static_cast<uint32_t>(std::popcount(out_mask));
    const long long offset = std::llround(rate * (time - m_history[e].start));
    // Frames to pass over before copying. It may exceed the first entry's length; the loop then
    // carries the rest into the following entries.
    std::size_t skip = offset > 0 ? static_cast<std::size_t>(offset) : 0;

    // Sized for the whole request up front; trimmed to what was found.
    out.set_data_size(wanted * out_channels);
    out.set_sample_rate(rate);
    out.set_channels(out_channels, out_mask);
    std::size_t collected = 0;
    for (std::size_t i = e; i < m_history.size() && collected < wanted; ++i) {
        const audio_chunk& chunk = m_history[i].chunk;
        // One excerpt has one rate and one output mask, so it ends where either changes. Source
        // masks may differ if the mode maps them alike: in mode 1, stereo and six-channel entries
        // can be joined.
        if (chunk.get_sample_rate() != rate) break;
        if (visualisation_mode_mask(mode, chunk.get_channel_config()) != out_mask) break;
        const std::size_t count = chunk.get_sample_count();
        if (skip < count) {
            const std::size_t take = std::min(count - skip, wanted - collected);
            convert_frames(out.get_data() + collected * out_channels, chunk, skip, take, mode, out_mask);
            collected += take;
            skip = 0;
        } else {
            skip -= count;
        }
    }
    out.set_sample_count(collected);
    if (collected == 0) {
        out.reset();
        return false;
    }
    return true;
}

void visualisation_state::set_tracking(bool tracking) {
    std::lock_guard hold(m_lock);
    const bool was = m_tracking;
    m_tracking = tracking;
    if (!tracking) {
        m_heard_before_reset.clear();
        return;
    }
    // Only a start of tracking passes over what already plays: while it
    // tracks, the capture owes every entry whole.
    if (was) return;
    // Without a valid time nothing counts as already playing, and the entries stay untouched.
    double now = 0;
    if (!current_time_locked(now)) return;
    for (std::size_t i = 0; i < m_history.size(); ++i)
        if (m_history[i].start <= now && m_history[i].taken == 0) m_history[i].taken = 1;
}

void visualisation_state::collect(std::vector<audio_chunk_impl>& out, bool timed) {
    std::lock_guard hold(m_lock);
    // Remembered so that a later reset collects under the same rule as this call.
    m_timed_capture = timed;
    // Audio saved by a reset is older than anything in the history, so it goes out first. out is
    // appended to, and neighbours of equal format are merged into one chunk.
    for (audio_chunk_impl& heard : m_heard_before_reset) {
        if (!out.empty() && out.back().get_format() == heard.get_format())
            audio_chunk_append(out.back(), heard.get_data(), heard.get_sample_count());
        else
            out.push_back(std::move(heard));
    }
    m_heard_before_reset.clear();
    double now = 0;
    if (current_time_locked(now)) collect_locked(out, timed, now);
}

// Hands over the frames not yet taken from entries that have started by now. Untimed, a started
// entry is taken whole; timed, only up to now. Call with m_lock held.
void visualisation_state::collect_locked(std::vector<audio_chunk_impl>& out, bool timed, double now) {
    for (std::size_t i = 0; i < m_history.size(); ++i) {
        entry& at = m_history[i];
        if (at.start > now) break;
        const std::size_t count = at.chunk.get_sample_count();
        if (at.taken >= count) continue;
        std::size_t take = count - at.taken;
        if (timed) {
            // Frames due but not yet taken: an entry starting at 2.0 at 44100 Hz, with now at 2.05
            // and 1000 frames taken, gives 2205 - 1000 = 1205.
            const long long reached = std::llround(at.chunk.get_sample_rate() * (now - at.start)) -
                                      static_cast<long long>(at.taken);
            if (reached < 1) break;
            take = std::min(take, static_cast<std::size_t>(reached));
        }
        const audio_sample* from = at.chunk.get_data() + at.taken * at.chunk.get_channels();
        if (!out.empty() && out.back().get_format() == at.chunk.get_format())
            audio_chunk_append(out.back(), from, take);
        else
            audio_chunk_set_data(out.emplace_back(), from, take, at.chunk.get_format());
        // Advanced after the copy, so the next call resumes at the following frame. An entry left
        // unfinished ends the pass, which keeps the output in playing order.
        at.taken += take;
        if (at.taken < count) break;
    }
}

void visualisation_on_chunk(const audio_chunk& chunk, double start) {
    visualisation_state::instance().on_chunk(chunk, start);
}
void visualisation_on_timing(double time, double latency) {
    visualisation_state::instance().on_timing(time, latency);
}
void visualisation_freeze(bool paused) {
    visualisation_state::instance().freeze(paused);
}
void visualisation_reset() {
    visualisation_state::instance().reset();
}

std::function<double()> visualisation_set_clock(std::function<double()> clock) {
    return visualisation_state::instance().set_clock(std::move(clock));
}

// Only builds the set of hooks; installing it is up to the caller. All four lead to the single
// shared state, where chunk starts and reported times are compared directly and so must share one
// timeline.
visualisation_capture_hooks visualisation_engine_hooks() {
    visualisation_capture_hooks hooks;
    hooks.data = visualisation_on_chunk;
    hooks.reset = visualisation_reset;
    hooks.paused = visualisation_freeze;
    hooks.timing = visualisation_on_timing;
    return hooks;
}

} // namespace tlyn
