// Bytes per second over a sliding window of the last 20 seconds of a
// transfer, the silence since the last sample included, so the estimate
// falls while nothing arrives. Samples are running byte totals.
//
// Threads: one at a time; no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

// Milliseconds of a monotonic clock.
using MillisecondClock = std::function<int64_t()>;
MillisecondClock SteadyMilliseconds();

// A stopwatch over a clock: the time since it was last started.
class WallTimer {
public:
    explicit WallTimer(MillisecondClock clock = SteadyMilliseconds()) : m_clock(std::move(clock)) {}
    void Start() {
        m_start = m_clock();
        m_running = true;
    }
    void Stop() { m_running = false; }
    bool Running() const { return m_running; }
    // 0 while stopped.
    int64_t ElapsedMs() const { return m_running ? m_clock() - m_start : 0; }

private:
    MillisecondClock m_clock;
    int64_t m_start = 0;
    bool m_running = false;
};

class TransferSpeed {
public:
    static constexpr std::size_t kMaxSamples = 100000;
    static constexpr int64_t kWindowMs = 20000;

    // The timer starts at once.
    explicit TransferSpeed(MillisecondClock clock = SteadyMilliseconds());

    // Ignored when total is below the last total or the timer is stopped.
    void AddSample(int64_t total);
    // Drops the oldest samples while the window (samples plus the time since
    // the last one) exceeds 20000 ms.
    void Trim();
    // None with fewer than 3 samples or no time covered.
    std::optional<int64_t> Speed();

    void StopTimer() { m_timer.Stop(); }
    std::size_t SampleCount() const { return m_samples.size(); }

private:
    std::deque<std::pair<int64_t, int64_t>> m_samples; // (bytes added, ms taken)
    int64_t m_lastTotal = 0;
    WallTimer m_timer;
};
