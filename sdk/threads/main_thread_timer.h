// Functions as callback objects: repeating timers on the main thread, and
// runs on the process's CPU thread pool, each driven by a function that an
// adapter object owns and calls.
#pragma once

#include <cstddef>
#include <functional>

#include "sdk/threads/main_thread_calls.h"
#include "sdk/service/service.h"

// The core's timers on the main thread's message loop. One static instance.
class main_thread_timer_service : public service_base {
    TAM_SERVICE_INTERFACE(main_thread_timer_service, service_base,
                          {0xA93C35E3, 0x3A61, 0x40B2, {0xA5, 0x29, 0x26, 0x49, 0xD9, 0xAB, 0x7D, 0x06}})
public:
    // Position 3. Calls callback->on_completion(0) every seconds (rounded to
    // whole milliseconds, at least 1 ms) from the main thread's loop until the
    // returned handle's last reference goes. Released on the main thread, the
    // timer stops at once; released elsewhere, once the main thread has
    // handled the release. Main thread.
    virtual service_ptr add_timer(double seconds, const completion_notify::ptr& callback) = 0;
};

namespace tlyn {

// Calls fn on the main thread every seconds while the returned handle lives.
// The timer repeats: a caller that wants one call releases the handle inside
// fn. Throws exception_service_not_found (or exception_service_duplicated)
// unless exactly one timer service exists. Main thread.
service_ptr registerTimer(double seconds, std::function<void()> fn);

// One piece of work for the CPU thread pool.
class threadEntry : public service_base {
    TAM_SERVICE_INTERFACE(threadEntry, service_base,
                          {0xAC67B8CD, 0x1E1D, 0x47B0, {0x8B, 0x05, 0xB3, 0xBF, 0x19, 0x93, 0x8C, 0x22}})
public:
    using ptr = service_ptr_t<threadEntry>;
    // Position 3. On a pool thread; several at once for a multiple run.
    virtual void run() = 0;

    // An entry whose run calls fn; an empty fn throws std::bad_function_call
    // when run.
    static ptr make(std::function<void()> fn);
};

// The process's pool for CPU-bound work. One static instance.
class cpuThreadPool : public service_base {
    TAM_SERVICE_INTERFACE(cpuThreadPool, service_base,
                          {0xC07F7A5A, 0x5003, 0x4381, {0xB2, 0x1D, 0x86, 0x88, 0x4D, 0xFA, 0x8E, 0x52}})
public:
    using ptr = service_ptr_t<cpuThreadPool>;
    // Position 3. Runs entry once in the background and returns at once; the
    // program's exit waits for the run. Throws exception_aborted when the
    // program is already shutting down. Any thread.
    virtual void runSingle(const threadEntry::ptr& entry) = 0;
    // Position 4. Runs entry count times in parallel. With wait, returns when
    // all runs ended and rethrows the first run's failure. Any thread.
    virtual void runMulti(const threadEntry::ptr& entry, std::size_t count, bool wait) = 0;
    // Position 5. min(the pool's thread count, n), and 1 when that is 0.
    virtual std::size_t numThreads(std::size_t n) = 0;
};

} // namespace tlyn

// fn once on the CPU pool; returns at once. Throws exception_service_not_found
// (or _duplicated) unless exactly one pool service exists.
void cpuThreadPoolRunSingle(std::function<void()> fn);
// fn count times in parallel on the CPU pool; returns when all runs ended,
// rethrowing the first failure. A count of 0 does nothing, not even the
// lookup.
void cpuThreadPoolRunMulti(std::function<void()> fn, std::size_t count);
