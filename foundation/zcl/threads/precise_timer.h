// Elapsed time from the monotonic clock, in seconds.
#pragma once

#include <cstdint>

namespace zcl {

// Not thread-safe: owned by one thread at a time.
class precise_timer {
public:
    // Throws exception_not_implemented when the monotonic clock is missing.
    precise_timer();
    // Notes the current time as the start.
    void start();
    // Seconds since start() (since an arbitrary point when start was never
    // called).
    double query() const;

private:
    int64_t m_start = 0;       // clock ticks
    double m_seconds_per_tick; // kept so that query is one multiplication
};

} // namespace zcl
