// Waits with time-outs in seconds, on descriptors.
//
// A handle here is a pollable file descriptor that counts as signalled while it
// is readable: an event's descriptor (platform::event::fd()), a pipe, a
// timerfd, a pidfd. Waiting does not consume anything, as for a manual-reset
// event; wait on an auto-reset platform::event through the event itself.
//
// Time-outs: negative (or NaN) waits without limit, 0 polls, a positive time is
// rounded to whole milliseconds, at least 1 (platform::timeout_to_ms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zcl {

// What an invalid handle holds.
constexpr int invalid_handle = -1;

// True when the handle is signalled within the time, false on time-out.
// Throws exception_win32 with the error number when the wait itself fails (a
// descriptor that is not open gives EBADF). Clears errno first. Blocks.
bool wait_for_handle(int handle, double timeout_seconds);

// The index of a signalled handle (the lowest when several are), or
// SIZE_MAX on time-out. A failed wait is a fatal check. Blocks.
std::size_t wait_for_any(const int* handles, std::size_t count, double timeout_seconds);

// 1 when the first handle is signalled, 2 for the second, 0 on time-out; the
// first wins when both are. A failed wait is a fatal check. Blocks.
int wait_for_either(int handle1, int handle2, double timeout_seconds);

// A new manual-reset event, not signalled: an eventfd that is readable while
// set. Writing the 8-byte value 1 sets it, reading 8 bytes resets it. The
// caller owns the descriptor. Throws exception_win32 when the system refuses
// one. Clears errno first.
int win32_event_create();

// A second descriptor for the same object, closed on exec; invalid_handle
// when the system refuses.
int duplicate_handle(int handle);

// Owns a descriptor and closes it, unless it was only borrowed. Owned by one
// thread.
class handle_holder {
public:
    handle_holder() = default;
    explicit handle_holder(int handle, bool borrowed = false) : m_handle(handle), m_borrowed(borrowed) {}
    handle_holder(handle_holder&& other) noexcept
        : m_handle(std::exchange(other.m_handle, invalid_handle)), m_borrowed(other.m_borrowed) {}
    handle_holder& operator=(handle_holder&& other) noexcept;
    ~handle_holder() { close(); }

    int get() const { return m_handle; }
    bool is_valid() const { return m_handle != invalid_handle; }
    // Closes an owned descriptor and forgets either kind.
    void close();
    // Forgets the descriptor without closing it and returns it.
    int release() { return std::exchange(m_handle, invalid_handle); }

private:
    int m_handle = invalid_handle;
    bool m_borrowed = false;
};

} // namespace zcl
