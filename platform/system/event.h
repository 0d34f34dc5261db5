// An event object over eventfd, so that it can be polled together with
// sockets, pipes and inotify descriptors.
#pragma once

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <mutex>

namespace platform {

// Thread-safe. A manual-reset event stays set until reset(); an auto-reset
// event is cleared by the wait that observes it.
class event {
public:
    explicit event(bool manual_reset = true, bool initially_set = false);
    ~event();
    event(const event&) = delete;
    event& operator=(const event&) = delete;

    void set();
    void reset();
    // Whether the event is set, without consuming an auto-reset event.
    bool is_set() const;
    // Waits until set. timeout in seconds: negative waits forever, 0 polls;
    // converted to milliseconds by rounding. Returns false on time-out.
    bool wait_for(double timeout_seconds);
    // The descriptor to poll for POLLIN; readable while the event is set.
    int fd() const { return fd_; }
    bool manual_reset() const { return manual_reset_; }
    // For a waiter that saw the event set: whether it still is, once any
    // set or reset under way is done, taking it when it is auto-reset (false
    // when another waiter took it first).
    bool claim();

private:
    int fd_;
    bool manual_reset_;
    // The descriptor's state, kept beside it so that a look, a second set
    // and a reset of a clear event make no system call. Written only under
    // lock_, after the descriptor: while set_ is true the descriptor is
    // readable.
    std::atomic<bool> set_;
    std::mutex lock_;
};

// Waits until one of the events is set. Returns the index of the first set
// event (consuming it when it is auto-reset), or -1 on time-out.
int wait_multiple(event* const* events, std::size_t count, double timeout_seconds);

// Seconds to poll() milliseconds: negative (and NaN) is -1, forever; 0 is 0, a
// poll; a positive time is rounded to the nearest millisecond but never below
// 1, so a short wait is still a wait. Values beyond INT_MAX milliseconds are
// clamped. Inline so that libraries that wait on descriptors of their own use
// the same rule without linking this one.
inline int timeout_to_ms(double timeout_seconds) {
    if (!(timeout_seconds >= 0)) return -1;
    if (timeout_seconds == 0) return 0;
    const double ms = std::round(timeout_seconds * 1000.0);
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return ms < 1 ? 1 : static_cast<int>(ms);
}

} // namespace platform
