// The position-following clock of the video graphs and its millisecond counter.
#include "plugins/video/input/graph/reference_clock.h"

#include <atomic>
#include <ctime>

namespace graph {

namespace {

// Turns a wrapping 32-bit millisecond counter and the player's position into one running time.
// That time is an accumulated value plus the counter's distance from an anchor, and the
// accumulated value, anchor and base are rewritten together under the lock. GetTime adds a floor,
// the last time given out, which Resume alone can lower.
constexpr int64_t kUnitsPerMillisecond = 10000;

uint32_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

std::atomic<MillisecondCounter> g_counter{nullptr};

} // namespace

uint32_t TimeGetTime() {
    const MillisecondCounter counter = g_counter.load(std::memory_order_acquire);
    return counter ? counter() : MonotonicMilliseconds();
}

void SetMillisecondCounter(MillisecondCounter counter) { g_counter.store(counter, std::memory_order_release); }

// m_accumulated reads m_anchor, which works because the class declares m_anchor first.
ReferenceClock::ReferenceClock(int64_t reference)
    : m_anchor(TimeGetTime()), m_accumulated(int64_t{m_anchor} * kUnitsPerMillisecond), m_base(reference) {}

int64_t ReferenceClock::PrivateTimeLocked(uint32_t now) const {
    // The difference in 32-bit two's complement, sign-extended: a wrap of
    // the counter between anchor and now is a few milliseconds, not 49 days.
    const auto elapsed = static_cast<int32_t>(now - m_anchor);
    // Anchor 0xFFFFFFF0 and now 0x10 differ by 32 ms, so 320000 units are added.
    return int64_t{elapsed} * kUnitsPerMillisecond + m_accumulated;
}

int64_t ReferenceClock::GetPrivateTime() {
    std::lock_guard hold(m_lock);
    return PrivateTimeLocked(TimeGetTime());
}

int64_t ReferenceClock::GetTime() {
    std::lock_guard hold(m_lock);
    const int64_t time = PrivateTimeLocked(TimeGetTime());
    if (time > m_last_given) m_last_given = time;
    return m_last_given;
}

void ReferenceClock::Reanchor(int64_t reference) {
    std::lock_guard hold(m_lock);
    // If the position moved 400000 units while the counter ran 45 ms, the clock lands 50000 behind
    // what it last showed; GetTime's floor hides that.
    m_accumulated += reference - m_base;
    m_base = reference;
    m_anchor = TimeGetTime();
}

void ReferenceClock::Resume(int64_t reference) {
    std::lock_guard hold(m_lock);
    m_accumulated += reference - m_base;
    m_base = reference;
    m_anchor = TimeGetTime();
    m_last_given = m_accumulated;
}

void ReferenceClock::Seek(int64_t reference) {
    std::lock_guard hold(m_lock);
    const uint32_t now = TimeGetTime();
    // Banks the time run so far; using one reading for this and the anchor loses no millisecond.
    m_accumulated = PrivateTimeLocked(now);
    m_anchor = now;
    m_base = reference;
}

} // namespace graph
