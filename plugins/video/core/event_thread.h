// The plug-in's event thread "zu_events": delayed calls, deferred calls and
// repeating timers, all run there one after another.
//
// Threads: scheduling, cancelling, triggering and dropping handles are fine
// on any thread and never wait for a callback. Quit waits for the callback
// running at that moment and must not be called from a callback.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "sdk/service/service.h"

namespace event {

using Duration = std::chrono::microseconds;
using Callback = std::function<void()>;
using FlaggedCallback = std::function<void(bool cancelled)>;

// A scheduled call. It stays alive while its wait is pending, even when no
// handle to it is left.
class Event {
public:
    virtual ~Event() = default;
    // Ends a pending wait at once (the callback runs with cancelled true);
    // does nothing without one.
    virtual void Cancel() = 0;
};

// Runs once: after its delay counted from Trigger, or from the drop of its
// last handle when it was never triggered, unless cancelled first.
class Deferred {
public:
    virtual ~Deferred() = default;
    // Arms the call, the first time only.
    virtual void Trigger() = 0;
    // Drops the call: neither a later Trigger nor the last drop runs it.
    virtual void Cancel() = 0;
};

class Thread : public service_base {
    TAM_SERVICE_INTERFACE(Thread, service_base,
                          {0x0F382974, 0x406C, 0x4C34, {0x81, 0x9F, 0xDB, 0x0B, 0x4B, 0x99, 0x79, 0x39}})
public:
    // 3. callback(cancelled) after delay; zero or less: as soon as the thread
    // is free.
    virtual std::shared_ptr<Event> ScheduleFlagged(FlaggedCallback callback, Duration delay) = 0;
    // 4. callback after delay, also when cancelled.
    virtual std::shared_ptr<Event> Schedule(Callback callback, Duration delay) = 0;
    // 5. A deferred call of callback with delay, not yet armed.
    virtual std::shared_ptr<Deferred> MakeDeferred(Callback callback, Duration delay) = 0;
};

// The module's event thread, running from module load.
Thread& TheThread();
// Stops the thread: calls already due run, waiting ones never do. Returns
// when the running callback ended. On the event thread itself it throws
// std::runtime_error "boost thread: trying joining itself" and the thread
// still stops after the current callback.
void Quit();

// A repeating timer: every interval, measured from the end of the previous
// step, until the thread stops. A step caused by cancelling the current event
// calls a flagged callback with true and skips a plain one.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    Timer(Duration interval, Callback callback);
    Timer(Duration interval, FlaggedCallback callback);
    void Arm();
    // The pending event, for cancelling one step early.
    std::shared_ptr<Event> Current() const;

private:
    void Step(bool cancelled);
    const Duration m_interval;
    Callback m_plain;
    FlaggedCallback m_flagged;
    mutable std::mutex m_lock; // guards m_current
    std::shared_ptr<Event> m_current;
};

// Hands a callback to whoever delivers events.
class EventProxy : public service_base {
    TAM_SERVICE_INTERFACE(EventProxy, service_base,
                          {0xD125BF82, 0x342A, 0x43DD, {0xA8, 0xBA, 0x92, 0xB0, 0xB9, 0x65, 0x43, 0x21}})
public:
    // 3. Runs callback (throws std::bad_function_call when empty).
    virtual void Call(Callback callback) = 0;
};

} // namespace event
