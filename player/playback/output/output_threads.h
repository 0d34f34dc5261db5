// The worker threads of the output side: the command thread that runs every
// call into a device on one thread, the real-time audio job, and the timer
// resolution scope. Time comes from one injectable monotonic clock so the
// idle rule can be checked without sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/zcl/threads/threads.h"

namespace tlyn {

// Milliseconds of the monotonic clock, and the wait that goes with it.
class output_clock {
public:
    virtual ~output_clock() = default;
    virtual uint64_t now_ms() = 0;
    // The same clock in seconds, as finely as it goes.
    virtual double now_seconds() { return static_cast<double>(now_ms()) * 0.001; }
    // Waits on cv (lock held) until done() or the clock reaches deadline_ms;
    // returns done().
    virtual bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            uint64_t deadline_ms, const std::function<bool()>& done) = 0;
};
// CLOCK_MONOTONIC.
output_clock& output_clock_system();

// llround(seconds x sample rate).
uint64_t duration_to_samples(double seconds, uint32_t sample_rate);

// The COM scope a real-time job opens: nothing to do here, but tests make it
// fail. begin returns false on failure.
struct com_scope_hooks {
    std::function<bool()> begin;
    std::function<void()> end;
};
// Empty members restore the default (success, nothing done).
void set_com_scope_hooks(com_scope_hooks hooks);

// Opens the COM scope for the calling thread (throws exception_com with
// "CoInitialize() failed") and closes it when it goes.
class com_scope {
public:
    com_scope();
    ~com_scope();
    com_scope(const com_scope&) = delete;
    com_scope& operator=(const com_scope&) = delete;

private:
    std::function<void()> m_end;
};

// The body of a real-time audio job, run on the calling thread: opens the COM
// scope (throws exception_com "CoInitialize() failed" without running fn),
// raises the thread to time critical, enters the "Pro Audio" scheduler task
// (a refusal is tolerated), runs fn, then undoes all of it, also when fn
// throws. An empty fn is std::bad_function_call.
void runOutputRealtimeJob(const std::function<void()>& fn);
// Queues runOutputRealtimeJob(fn) once on the CPU pool.
void startOutputRealtimeThread(std::function<void()> fn);

// Keeps a fine timer period while audio is produced: tries the periods 1 to
// 10 ms until one is granted, and ends the granted one.
class timer_resolution_scope {
public:
    struct api {
        std::function<bool(unsigned)> begin; // true when granted
        std::function<void(unsigned)> end;
    };
    // Waits here need no timer period: always granted, nothing done.
    static api system_api();

    explicit timer_resolution_scope(bool enable, api calls = system_api());
    ~timer_resolution_scope();
    timer_resolution_scope(const timer_resolution_scope&) = delete;
    timer_resolution_scope& operator=(const timer_resolution_scope&) = delete;

    void enable(bool on);
    bool is_active() const { return m_active; }
    unsigned period() const { return m_period; }

private:
    api m_api;
    unsigned m_period = 1;
    bool m_active = false;
};

} // namespace tlyn

namespace ThreadUtils {

// One worker thread running queued commands in order.
class cmdThread {
public:
    using command = std::function<void()>;

    // idle, when given, runs about once per idle_period seconds while no
    // command keeps the worker busy past the period.
    cmdThread(int priority, command idle = {}, double idle_period = 0,
              tlyn::output_clock& clock = tlyn::output_clock_system());
    // Commands queued before still run; then the worker stops and is joined.
    ~cmdThread();
    cmdThread(const cmdThread&) = delete;
    cmdThread& operator=(const cmdThread&) = delete;

    // Queues a command; its exceptions are swallowed on the worker.
    void add(command c);
    // Runs c on the worker and returns when it ran; rethrows its exception.
    void runSynchronously(command c);

private:
    struct shared_state {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<command> queue; // an empty command stops the worker
        std::vector<command> exit_list;
    };
    using worker_fn = std::function<void()>;
    static worker_fn makeWorker(std::shared_ptr<shared_state> state);
    static worker_fn makeWorker2(std::shared_ptr<shared_state> state, command idle, double period,
                                 tlyn::output_clock& clock);
    static void runExitList(shared_state& state);
    void push(command c);

    std::shared_ptr<shared_state> m_state;
    zcl::thread m_thread;
};

} // namespace ThreadUtils
