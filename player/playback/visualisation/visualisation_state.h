// The process-wide record of what the output plays: a short history of the
// chunks handed to it, each stamped with its place on the playback timeline,
// and the playback clock the engine sets and that runs on between its
// reports. The engine feeds it; visualisation streams and the capture service
// read it. Every member is guarded by one lock, the visualisation lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "player/playback/control/playback_error_reports.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/service.h"

namespace tlyn {

class visualisation_stream_impl;

// The engine's side. Any thread; each takes the visualisation lock.
//
// Records a copy of chunk starting at start seconds, while some stream is
// (or was less than 0.5 s ago) alive and the chunk is valid with as many
// channels as its mask names.
void visualisation_on_chunk(const audio_chunk& chunk, double start);
// time is heard now; the clock may run ahead of it by up to latency. Drops
// history older than every stream wants. Both non-negative.
void visualisation_on_timing(double time, double latency);
// Pausing holds the current time until resumed.
void visualisation_freeze(bool paused);
// Forgets the history and stops the clock until the next timing report
// (output flushed, run stopped or failed).
void visualisation_reset();

// The hooks through which the engine's callback feeds the functions above.
visualisation_capture_hooks visualisation_engine_hooks();

// Replaces the clock (seconds on any monotonic scale; CLOCK_MONOTONIC by
// default) and returns the one it replaces; an empty clock restores the
// default. For tests, while nothing plays.
std::function<double()> visualisation_set_clock(std::function<double()> clock);

// Which channels of a chunk with mask a channel mode keeps (0: none).
uint32_t visualisation_mode_mask(uint32_t mode, uint32_t mask);

class visualisation_state {
public:
    static visualisation_state& instance();

    // A stream was made: recording runs and a pending clean-up is dropped.
    void on_stream_created(visualisation_stream_impl* stream);
    // A stream went; with the last one the history is cleared 0.5 s later
    // (through a main-thread timer) unless a new stream comes first. Main
    // thread (streams are released there).
    void on_stream_destroyed(visualisation_stream_impl* stream);

    // The current time: frozen while paused, none without a clock, else the
    // last report's time plus the time since, capped by its latency.
    bool current_time(double& out);
    // The excerpt of the history at time in the given channel mode: length
    // seconds from time, or (by_count) length samples centred on time. False,
    // with out cleared, when there is none.
    bool extract(audio_chunk& out, double time, double length, bool by_count, uint32_t mode);
    // Sets a stream's backlog (guarded here with the rest).
    void set_backlog(visualisation_stream_impl* stream, double seconds);

    // The capture service's side. Turning tracking on marks what already
    // plays as started, so that it is not held back from pruning.
    void set_tracking(bool tracking);
    // Appends the audio played and not yet taken to out, merging pieces of
    // one format; timed limits it to what the clock has reached. Audio heard
    // before a reset and not yet taken comes first.
    void collect(std::vector<audio_chunk_impl>& out, bool timed);

    // Engine feed (see the free functions).
    void on_chunk(const audio_chunk& chunk, double start);
    void on_timing(double time, double latency);
    void freeze(bool paused);
    void reset();

    std::function<double()> set_clock(std::function<double()> clock);

private:
    struct entry {
        audio_chunk_impl chunk;
        double start = 0;
        uint64_t taken = 0; // samples the capture service delivered
    };
    // The history in order of start. A ring whose slots keep their buffers
    // when pruned, so that steady playback records without allocating; it
    // grows by doubling and frees everything when cleared.
    class history_ring {
    public:
        std::size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        entry& operator[](std::size_t i) { return m_slots[(m_head + i) % m_slots.size()]; }
        entry& front() { return m_slots[m_head]; }
        // The new last entry, its buffer left from an earlier use.
        entry& push_back();
        void pop_front();
        void pop_back() { --m_count; }
        void clear();

    private:
        std::vector<entry> m_slots;
        std::size_t m_head = 0;
        std::size_t m_count = 0;
    };
    visualisation_state() = default;

    double now_locked() const;
    bool current_time_locked(double& out) const;
    void collect_locked(std::vector<audio_chunk_impl>& out, bool timed, double now);
    void on_clear_timer();

    mutable std::mutex m_lock; // the visualisation lock: guards every member below
    std::map<visualisation_stream_impl*, double> m_streams; // live streams and their backlogs
    bool m_active = false;
    service_ptr m_pending_clear;
    history_ring m_history;
    double m_clock_time = 0;
    double m_clock_latency = 0;
    double m_clock_stamp = 0;
    bool m_clock_valid = false;
    bool m_frozen = false;
    double m_frozen_time = 0;
    bool m_frozen_valid = false;
    bool m_tracking = false;
    bool m_timed_capture = false; // as the capture service last collected
    // Heard before the last reset, not yet taken by the capture service: the
    // end of a track that played out between two of its ticks.
    std::vector<audio_chunk_impl> m_heard_before_reset;
    std::function<double()> m_clock;
};

} // namespace tlyn
