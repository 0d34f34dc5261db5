// Cancellation tokens handed to every operation that may block, and the
// abortable sleeps and waits built on them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/system/event.h"

namespace tamberlyne_io {

// The token interface. Not a service: always passed by reference and never
// owned by the callee. Operations keep their order (is_aborting, then
// get_abort_event). Callable from any thread.
class abort_callback {
public:
    // True once cancellation was requested.
    virtual bool is_aborting() const = 0;
    // A manual-reset event that becomes set when cancellation is requested.
    // Callers wait on it (or poll its descriptor) and never close it.
    virtual platform::event& get_abort_event() const = 0;

protected:
    ~abort_callback() = default;
};

// The settable token. Set from one thread, read from any number of workers.
// Workers that hold it beyond the owner's scope share it through a
// std::shared_ptr. Once aborted it stays aborted.
class abort_callback_impl : public abort_callback {
public:
    // Throws zcl::exception_win32 with the system's error code when the event
    // cannot be created.
    abort_callback_impl();
    abort_callback_impl(const abort_callback_impl&) = delete;
    abort_callback_impl& operator=(const abort_callback_impl&) = delete;
    virtual ~abort_callback_impl() = default;

    bool is_aborting() const override { return aborting_.load(std::memory_order_acquire); }
    platform::event& get_abort_event() const override { return event_; }

    // Requests cancellation; later calls change nothing. Any thread.
    void abort();

private:
    // A plain flag for quick checks; the event is the synchronising signal.
    std::atomic<bool> aborting_{false};
    mutable platform::event event_;
};

// The token that never aborts; its event is never set.
class abort_callback_dummy : public abort_callback {
public:
    bool is_aborting() const override { return false; }
    platform::event& get_abort_event() const override;
};

// For calls that must not be cancelled: clean-up during unwinding, start-up
// and shut-down chores.
extern abort_callback_dummy g_abort_dummy;

// Throws exception_aborted ("User abort") when the token is set.
void throw_exception_aborted(abort_callback& abort);

// Waits for the given time (seconds; 0 polls, negative waits forever).
// Returns when the time has passed; throws exception_aborted as soon as the
// token is set, also when it was set before the call. May block.
void abort_sleep(abort_callback& abort, double seconds);

// Waits for the token and the event together. Returns true when the event was
// set (consuming it when it is auto-reset), false when the time ran out.
// Throws exception_aborted when the token is set, also when both are set at
// once. May block.
bool abort_wait_for_event(abort_callback& abort, platform::event& event, double seconds);

// The clock and sleep of retry_while_locked, replaceable so that the retry
// budget can be checked without waiting for it.
struct lock_retry_clock {
    std::function<uint64_t()> now_ms;
    std::function<void(double seconds)> sleep;
};
// CLOCK_MONOTONIC milliseconds and abort_sleep on g_abort_dummy.
const lock_retry_clock& default_lock_retry_clock();

// Runs the operation until it returns. While it fails with
// exception_io_sharing_violation, exception_io_denied or
// exception_io_directory_not_empty it is tried again after 0.05 s, for up to
// 1.0 s since entry; then the last such failure is rethrown unchanged. Any
// other exception passes through at once. Used to replace files that another
// process may briefly hold. Blocks; cannot be cancelled.
void retry_while_locked(const std::function<void()>& operation);
void retry_while_locked(const std::function<void()>& operation, const lock_retry_clock& clock);

} // namespace tamberlyne_io
