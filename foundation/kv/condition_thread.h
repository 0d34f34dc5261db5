// One-shot callbacks for waitable objects, served by one shared background
// thread, "condition thread"; and runWithTimeout, which puts a time limit on
// a piece of work through the thread's abort object.
#pragma once

#include "foundation/kv/abort.h"
#include "foundation/kv/timer_thread.h"

#include <functional>
#include <memory>

namespace KV {

// The callbacks and their thread. The thread exists only while registrations
// exist: the first one starts it, and it ends by itself about 0.1 to 0.2 s
// after the last one is gone. Thread-safe.
class conditionService {
public:
    conditionService();
    // shutdown().
    ~conditionService();
    conditionService(const conditionService&) = delete;
    conditionService& operator=(const conditionService&) = delete;

    // Calls `callback` once, on the condition thread, when `object` becomes
    // signalled (at once when it already is). The service watches a duplicate
    // of the object's descriptor, so the caller need not keep the object
    // alive; its test() is not consulted. The registration lives while some
    // copy of the returned handle lives; releasing the last one cancels it.
    // callUnderLock: the callback runs with the service lock held, so that a
    // cancel on another thread returns only after a call in progress has
    // finished; such a callback must not register or cancel on this service.
    // After shutdown, registers nothing and returns an empty pointer. Throws
    // bug_check when the descriptor cannot be duplicated.
    std::shared_ptr<onLeaving> callOnCondition(const waitable& object, std::function<void()> callback,
                                               bool callUnderLock);
    // Stops the thread for good and joins it; later registrations do nothing.
    void shutdown();
    // Whether the condition thread exists.
    bool isRunning();

    struct state;

private:
    std::shared_ptr<state> state_;
};

// The process-wide service; its thread is stopped at program exit.
conditionService& globalConditionService();

// globalConditionService().callOnCondition(object, callback, callUnderLock).
std::shared_ptr<onLeaving> callOnCondition(const waitable& object, std::function<void()> callback,
                                           bool callUnderLock);

// Runs `function` on the calling thread under a fresh abort object, which a
// timer signals after `seconds`; the caller's own abort object, when it has
// one, signals it too. Returns true when the function returned, false when
// the time limit stopped it (it ended in user_abort after the timer fired).
// Throws user_abort when the caller's own abort object stopped it, and passes
// every other exception through, user_abort from any third source included.
// The caller's abort object is back in place on every path. May block.
bool runWithTimeout(double seconds, const std::function<void()>& function);

} // namespace KV
