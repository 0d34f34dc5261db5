// Cancellation in the general library: each thread may carry an abort object,
// and every blocking loop of the library checks it and ends in KV::user_abort.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {
class event;
}

namespace KV {

// Something a wait can watch: a descriptor that becomes readable, and a test
// made after it did. An abort object is a waitable over a manual-reset event
// whose test answers true. Thread-safe.
class waitable {
public:
    // Owns a new manual-reset event, not set.
    waitable();
    // Watches an event that the caller keeps alive.
    explicit waitable(platform::event& borrowed);
    // Watches a descriptor that the caller keeps open (for example inotify).
    explicit waitable(int fd);
    virtual ~waitable();
    waitable(const waitable&) = delete;
    waitable& operator=(const waitable&) = delete;

    // Called after the descriptor became readable: true ends the wait (for an
    // abort object: the operation is being cancelled); false keeps waiting.
    virtual bool test() { return true; }

    int fd() const;
    // The event behind the waitable; null when it watches a bare descriptor.
    platform::event* event() const { return event_; }
    // Event operations; they do nothing for a bare descriptor.
    void set();
    void reset();
    bool isSet() const;

private:
    std::unique_ptr<platform::event> owned_;
    platform::event* event_ = nullptr;
    int fd_ = -1;
};

// The calling thread's abort object, or null.
waitable* currentAbort();

// Installs an abort object on the calling thread for the scope's life and puts
// the previous one back at its end. Throws user_abort at once when the object
// is already signalled.
class abortScope {
public:
    explicit abortScope(waitable& abort);
    ~abortScope();
    abortScope(const abortScope&) = delete;
    abortScope& operator=(const abortScope&) = delete;

private:
    waitable* previous_;
};

// Throws user_abort when the thread's abort object is signalled.
void abortCheck();

} // namespace KV

namespace zcl {

// Waits until one of the objects is signalled and its test answers true;
// returns its index, or -1 on time-out (negative timeout: no limit). The
// thread's abort object is watched too and throws KV::user_abort. With no
// objects and no abort object it sleeps for the timeout and returns -1.
int wait_handles_abortable(KV::waitable* const* objects, std::size_t count, double timeout);

} // namespace zcl

namespace KV {

// Waits `seconds` on nothing but the thread's abort object: returns when the
// time is up, throws user_abort as soon as the abort object is signalled. A
// negative time waits for the abort alone; without an abort object, which
// nothing could then end, it returns at once. Otherwise a plain sleep.
void sleep(double seconds);

} // namespace KV

namespace KV {

// Calls operation; when it throws network_error (or a subclass), calls
// onFailure and, unless more than `timeout` seconds have passed since the
// first attempt (then the error is rethrown), waits and tries again. Waits
// start at 0.5 s and grow by 1.5 up to 10 s; they end early on abort
// (user_abort). Other exceptions pass through at once.
void retryWithBackoff(double timeout, const std::function<void()>& operation,
                      const std::function<void()>& onFailure);

// The clock and the wait retryWithBackoff uses; tests put in their own.
struct backoffHooks {
    std::function<double()> now;       // seconds on a monotonic clock
    std::function<void(double)> sleep; // an abortable wait of so many seconds
};
void retryWithBackoff(double timeout, const std::function<void()>& operation,
                      const std::function<void()>& onFailure, const backoffHooks& hooks);

// Seconds on CLOCK_MONOTONIC.
double monotonicSeconds();

} // namespace KV
