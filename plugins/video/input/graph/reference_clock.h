// The time a video graph runs on: a clock that advances with the player's
// playback position rather than with real time. Between re-anchorings it
// runs at the rate of the millisecond counter; each re-anchoring moves it on
// by exactly the distance the position moved, and a seek moves the position
// without moving the clock. Times are in 100-nanosecond units.
//
// Threads: the renderers read the time on their streaming threads; the
// window re-anchors and seeks on the main thread. One lock guards it all.
#pragma once

#include <cstdint>
#include <mutex>

#include "plugins/video/input/graph/interfaces.h"

namespace graph {

// The 32-bit millisecond count of CLOCK_MONOTONIC; it wraps after 49.7 days.
// Any thread; never blocks.
uint32_t TimeGetTime();
// Replaces the counter for tests (null: CLOCK_MONOTONIC again). Any thread.
using MillisecondCounter = uint32_t (*)();
void SetMillisecondCounter(MillisecondCounter counter);

class ReferenceClock {
public:
    // Anchored now, at the counter's time; the player stands at reference.
    explicit ReferenceClock(int64_t reference);
    ReferenceClock(const ReferenceClock&) = delete;
    ReferenceClock& operator=(const ReferenceClock&) = delete;

    // The clock's own time: its time at the anchor plus the milliseconds
    // since (a counter wrap in between counts as the short way round).
    int64_t GetPrivateTime();
    // GetPrivateTime, except that it never goes back: a smaller value gives
    // the last time handed out.
    int64_t GetTime();
    // The periodic tick: the clock moves on by what the reference moved
    // since the last tick or seek, and runs on from now.
    void Reanchor(int64_t reference);
    // A seek of the player to reference: the clock keeps its time (no jump)
    // and later ticks count from the new position.
    void Seek(int64_t reference);
    // The player goes on after a pause, at reference; the paused graph is
    // about to run. A tick, and the time handed out goes back to the
    // clock's own: during the pause it stood up to a tick ahead of the
    // reference, and a run that took its start from there would show every
    // later picture that much behind the player. Nothing presents while
    // the graph is paused, so nothing sees the step back.
    void Resume(int64_t reference);

private:
    int64_t PrivateTimeLocked(uint32_t now) const;

    std::mutex m_lock;
    uint32_t m_anchor;
    int64_t m_accumulated;
    int64_t m_base;
    int64_t m_last_given = INT64_MIN;
};

// A ReferenceClock as a graph's sync source (IMediaFilter::SetSyncSource):
// its GetTime is the clock's. The window that made it re-anchors and seeks
// it through clock().
class GraphReferenceClock final : public RefCounted<GraphReferenceClock, IReferenceClock> {
public:
    explicit GraphReferenceClock(int64_t reference) : m_clock(reference) {}
    HRESULT GetTime(REFERENCE_TIME* time) override {
        if (!time) return E_POINTER;
        *time = m_clock.GetTime();
        return S_OK;
    }
    ReferenceClock& clock() { return m_clock; }

private:
    ReferenceClock m_clock;
};

} // namespace graph
