/*
 * Keeps a flag and an eventfd counter in step, so that a thread can test an event cheaply while
 * another sleeps on it in poll() beside other descriptors. Setting, clearing and claiming change
 * both under one lock. A wait claims an event before it reports it, so an auto-reset event
 * releases one waiter each time it becomes set.
 */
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

event::event(bool manual_reset, bool initially_set) : manual_reset_(manual_reset), set_(initially_set) {
    // The counter is 0 or 1: set() writes only when the counter is 0, so the
    // descriptor is readable exactly while the event is set.
    fd_ = ::eventfd(initially_set ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

event::~event() {
    ::close(fd_);
}

void event::set() {
    if (set_.load(std::memory_order_acquire)) return;
    std::lock_guard hold(lock_);
    // Another thread may have set it since the look without the lock; a second write would raise
    // the counter to 2.
    if (set_.load(std::memory_order_relaxed)) return;
    uint64_t one = 1;
    ssize_t r = ::write(fd_, &one, sizeof one);
    (void)r;
    set_.store(true, std::memory_order_release);
}

void event::reset() {
    if (!set_.load(std::memory_order_acquire)) return;
    std::lock_guard hold(lock_);
    if (!set_.load(std::memory_order_relaxed)) return;
    uint64_t value;
    // One read empties the whole counter, so the descriptor stops being readable before the flag
    // says clear.
    ssize_t r = ::read(fd_, &value, sizeof value);
    (void)r;
    set_.store(false, std::memory_order_release);
}

bool event::is_set() const {
    return set_.load(std::memory_order_acquire);
}

bool event::claim() {
    // The lock waits out a set() that has written the descriptor but not yet the flag; a waiter
    // that poll() woke in that gap would otherwise see the event as clear.
    std::lock_guard hold(lock_);
    if (!set_.load(std::memory_order_relaxed)) return false;
    if (manual_reset_) return true;
    uint64_t value;
    ssize_t r = ::read(fd_, &value, sizeof value);
    (void)r;
    set_.store(false, std::memory_order_release);
    return true;
}

// Whether the event is set, taking it when it is auto-reset.
static bool take(event& e) {
    if (!e.is_set()) return false;
    return e.manual_reset() || e.claim();
}

bool event::wait_for(double timeout_seconds) {
    event* self = this;
    return wait_multiple(&self, 1, timeout_seconds) == 0;
}

int wait_multiple(event* const* events, std::size_t count, double timeout_seconds) {
    // An event already set needs no poll.
    for (std::size_t i = 0; i < count; ++i)
        if (take(*events[i])) return static_cast<int>(i);
    const int total_ms = timeout_to_ms(timeout_seconds);
    if (total_ms == 0) return -1;
    constexpr std::size_t on_stack = 8;
    pollfd few[on_stack];
    std::vector<pollfd> many(count > on_stack ? count : 0);
    pollfd* fds = count > on_stack ? many.data() : few;
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = pollfd{events[i]->fd(), POLLIN, 0};
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int wait_ms = total_ms;
        if (total_ms > 0) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            // Later rounds wait only for what is left: with 100 of 250 ms gone, 150.
            wait_ms = elapsed >= total_ms ? 0 : static_cast<int>(total_ms - elapsed);
        }
        int n = ::poll(fds, count, wait_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (n == 0) return -1;
        for (std::size_t i = 0; i < count; ++i) {
            // Another waiter may have taken the event since poll() returned; the claim then fails
            // and the loop waits again.
            if ((fds[i].revents & POLLIN) && events[i]->claim()) return static_cast<int>(i);
        }
        if (wait_ms == 0) return -1;
    }
}

} // namespace platform
