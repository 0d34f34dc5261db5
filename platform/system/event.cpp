#include "platform/system/event.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {

event::event(bool manual_reset, bool initially_set) : manual_reset_(manual_reset) {
    // The counter is 0 or 1: set() writes only when the counter is 0, so the
    // descriptor is readable exactly while the event is set.
    fd_ = ::eventfd(initially_set ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

event::~event() {
    ::close(fd_);
}

void event::set() {
    if (is_set()) return;
    uint64_t one = 1;
    // A racing set() may make the counter 2; reset() reads it back to 0 either way.
    ssize_t r = ::write(fd_, &one, sizeof one);
    (void)r;
}

void event::reset() {
    uint64_t value;
    ssize_t r = ::read(fd_, &value, sizeof value); // EAGAIN when already clear
    (void)r;
}

bool event::is_set() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

static bool consume(event& e) {
    if (e.manual_reset()) return true;
    uint64_t value;
    // Another waiter may have taken the auto-reset event first.
    return ::read(e.fd(), &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool event::wait_for(double timeout_seconds) {
    event* self = this;
    return wait_multiple(&self, 1, timeout_seconds) == 0;
}

int wait_multiple(event* const* events, std::size_t count, double timeout_seconds) {
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = pollfd{events[i]->fd(), POLLIN, 0};
    const int total_ms = timeout_to_ms(timeout_seconds);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int wait_ms = total_ms;
        if (total_ms > 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            wait_ms = elapsed >= total_ms ? 0 : static_cast<int>(total_ms - elapsed);
        }
        int n = ::poll(fds.data(), fds.size(), wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (n == 0) return -1;
        for (std::size_t i = 0; i < count; ++i) {
            if ((fds[i].revents & POLLIN) && consume(*events[i])) return static_cast<int>(i);
        }
        if (wait_ms == 0) return -1;
    }
}

} // namespace platform
