// Periodic timers served by one shared background thread, "timer thread".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace KV {

// Runs its callable once, from its destructor. Handed out as a shared pointer
// so that the callable runs when the last copy goes.
class onLeaving {
public:
    explicit onLeaving(std::function<void()> callable) : callable_(std::move(callable)) {}
    ~onLeaving() {
        if (callable_) callable_();
    }
    onLeaving(const onLeaving&) = delete;
    onLeaving& operator=(const onLeaving&) = delete;

private:
    std::function<void()> callable_;
};

// The timers and their thread. The thread exists only while timers exist: the
// first registration starts it, and it ends by itself about 0.1 s after the
// last timer is gone. Callbacks run on the timer thread, one at a time, without
// the service lock unless registered to run under it, so they may register and
// cancel timers. A callback that
// throws is reported through zcl::send_debug_text and the thread keeps serving.
// Thread-safe.
class timerService {
public:
    // tickMs: a monotonic millisecond clock (CLOCK_MONOTONIC by default).
    explicit timerService(std::function<uint64_t()> tickMs = {});
    // shutdown().
    ~timerService();
    timerService(const timerService&) = delete;
    timerService& operator=(const timerService&) = delete;

    // The n-th firing falls due n intervals after registration; a late timer
    // fires at most twice in a row and then keeps its first schedule. The
    // timer lives while some copy of the returned handle lives. After
    // shutdown, registers nothing and returns an empty pointer. An interval
    // that is not positive throws invalid_input.
    //
    // callUnderLock: the callback runs with the service lock held, so that
    // releasing the handle on another thread returns only after a call in
    // progress has finished. Such a callback must not register or cancel
    // timers of this service.
    std::shared_ptr<onLeaving> registerTimer(double interval, std::function<void()> callback,
                                             bool callUnderLock = false);
    // Stops the thread for good and joins it; later registrations do nothing.
    void shutdown();
    // Whether the timer thread exists.
    bool isRunning();
    // Ends the thread's current wait, so that it reads the clock again (for a
    // clock that jumps).
    void wake();

    struct state;

private:
    std::shared_ptr<state> state_;
};

// The process-wide service; its thread is stopped at program exit.
timerService& globalTimerService();

// globalTimerService().registerTimer(interval, callback, callUnderLock).
std::shared_ptr<onLeaving> registerTimer(double interval, std::function<void()> callback,
                                         bool callUnderLock = false);

} // namespace KV
