#include "foundation/zcl/threads/waits.h"

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "platform/system/event.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace zcl {
namespace {

int64_t monotonic_ms() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Polls the descriptors for readability, restarting after a signal with the
// time that is left. Returns the index of the first ready one, -1 on time-out,
// or -2 with errno set when the wait failed (EBADF for a closed descriptor).
long poll_readable(const int* handles, std::size_t count, double timeout_seconds) {
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = pollfd{handles[i], POLLIN, 0};
    const int total_ms = platform::timeout_to_ms(timeout_seconds);
    const int64_t start = monotonic_ms();
    int wait_ms = total_ms;
    for (;;) {
        const int n = ::poll(fds.data(), fds.size(), wait_ms);
        if (n < 0) {
            if (errno != EINTR) return -2;
            if (total_ms > 0) {
                const int64_t elapsed = monotonic_ms() - start;
                wait_ms = elapsed >= total_ms ? 0 : static_cast<int>(total_ms - elapsed);
            }
            continue;
        }
        if (n == 0) return -1;
        for (std::size_t i = 0; i < count; ++i) {
            if (fds[i].revents & POLLNVAL) {
                errno = EBADF;
                return -2;
            }
            // A hung-up pipe or a descriptor in error reads at once: signalled.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) return static_cast<long>(i);
        }
    }
}

} // namespace

bool wait_for_handle(int handle, double timeout_seconds) {
    errno = 0;
    const long result = poll_readable(&handle, 1, timeout_seconds);
    if (result == -2) throw exception_win32(errno);
    return result == 0;
}

std::size_t wait_for_any(const int* handles, std::size_t count, double timeout_seconds) {
    const long result = poll_readable(handles, count, timeout_seconds);
    if (result == -2) uBugCheck("zcl::wait_for_any");
    return result < 0 ? SIZE_MAX : static_cast<std::size_t>(result);
}

int wait_for_either(int handle1, int handle2, double timeout_seconds) {
    const int handles[2] = {handle1, handle2};
    const long result = poll_readable(handles, 2, timeout_seconds);
    if (result == -2) uBugCheck("zcl::wait_for_either");
    return static_cast<int>(result + 1);
}

int win32_event_create() {
    errno = 0;
    // The counter only ever holds 0 or 1, so the descriptor is readable
    // exactly while the event is set, as with platform::event.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) throw exception_win32(errno);
    return fd;
}

int duplicate_handle(int handle) {
    const int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? invalid_handle : copy;
}

handle_holder& handle_holder::operator=(handle_holder&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, invalid_handle);
        m_borrowed = other.m_borrowed;
    }
    return *this;
}

void handle_holder::close() {
    if (m_handle != invalid_handle && !m_borrowed) ::close(m_handle);
    m_handle = invalid_handle;
}

} // namespace zcl
