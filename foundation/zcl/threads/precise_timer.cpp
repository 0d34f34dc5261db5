/*
 * Measures elapsed time by storing a nanosecond reading in start() and scaling the difference to
 * seconds in query(), so setting the wall clock does not disturb it.
 */
#include "foundation/zcl/threads/precise_timer.h"

#include "foundation/zcl/exceptions.h"

#include <time.h>

namespace zcl {
namespace {

// Ticks are nanoseconds of CLOCK_MONOTONIC.
int64_t now_ticks() {
    timespec now;
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) throw exception_not_implemented();
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

} // namespace

precise_timer::precise_timer() {
    timespec resolution;
    // The resolution is not used; the call only proves that the clock exists.
    if (::clock_getres(CLOCK_MONOTONIC, &resolution) != 0) throw exception_not_implemented();
    m_seconds_per_tick = 1e-9;
}

void precise_timer::start() {
    m_start = now_ticks();
}

double precise_timer::query() const {
    return static_cast<double>(now_ticks() - m_start) * m_seconds_per_tick;
}

} // namespace zcl
