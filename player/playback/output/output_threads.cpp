/*
 * Supplies the threads and timing that device output runs on. A cmdThread owns one worker that
 * takes closures from a locked queue in order, and an empty closure tells it to stop. If an idle
 * function is given, the worker measures its period on an output_clock and runs it between
 * commands. Separately, the real-time job raises a pooled thread's priority around one function
 * and restores it afterwards, within a COM scope whose hooks are shared by the process behind a
 * mutex.
 */
#include "player/playback/output/output_threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "foundation/kv/thread_pool.h"
#include "player/core/services/core_helpers.h"
#include "sdk/playback/output_exceptions.h"

namespace tlyn {

namespace {

class system_clock_impl final : public output_clock {
public:
    uint64_t now_ms() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    }
    double now_seconds() override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms,
                    const std::function<bool()>& done) override {
        const uint64_t now = now_ms();
        // A deadline already reached gets a single check of done. Returning here also keeps the
        // unsigned subtraction below from wrapping to a huge wait.
        if (deadline_ms <= now) return done();
        return cv.wait_for(lock, std::chrono::milliseconds(deadline_ms - now), done);
    }
};

std::mutex g_com_lock;
com_scope_hooks g_com; // guarded by g_com_lock

// Returns a copy so that hooks run with the mutex released; a hook may then call
// set_com_scope_hooks without deadlock.
com_scope_hooks current_com_hooks() {
    std::lock_guard<std::mutex> hold(g_com_lock);
    return g_com;
}

} // namespace

output_clock& output_clock_system() {
    static system_clock_impl clock;
    return clock;
}

uint64_t duration_to_samples(double seconds, uint32_t sample_rate) {
    // Rounds to the nearest sample: 0.01 s at 11025 Hz is 110.25 and gives 110.
    return static_cast<uint64_t>(std::llround(seconds * static_cast<double>(sample_rate)));
}

void set_com_scope_hooks(com_scope_hooks hooks) {
    std::lock_guard<std::mutex> hold(g_com_lock);
    g_com = std::move(hooks);
}

com_scope::com_scope() {
    com_scope_hooks hooks = current_com_hooks();
    if (hooks.begin && !hooks.begin()) throw exception_com(-1, "CoInitialize() failed");
    // The end hook comes from the same snapshot as begin, so replacing the hooks while a scope is
    // open cannot mismatch the pair. If begin fails, the constructor throws, the destructor does
    // not run and end is not called.
    m_end = std::move(hooks.end);
}

com_scope::~com_scope() {
    if (m_end) m_end();
}

void runOutputRealtimeJob(const std::function<void()>& fn) {
    // Declared first and therefore destroyed last: the scope closes after the guard has restored
    // the scheduling.
    com_scope com;
    // getpriority can return -1 as a genuine nice level, so only errno tells an error apart, and
    // it must be cleared beforehand.
    errno = 0;
    const int old_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    const bool nice_known = errno == 0;
    zcl::set_current_thread_priority(zcl::thread_priority_time_critical);
    core_helpers::mmcss_handle task = core_helpers::mmcss_enter("Pro Audio");
    // The pool thread serves other jobs afterwards: give back the policy and
    // the priority whatever way fn ends.
    struct undo {
        core_helpers::mmcss_handle task;
        int nice;
        bool nice_known;
        ~undo() {
            core_helpers::mmcss_leave(task);
            // The exact value back: a priority would map an odd nice level
            // onto the nearest one of its table.
            if (nice_known) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
        }
    } guard{task, old_nice, nice_known};
    // Tested after the guard exists, so this throw restores the thread too.
    if (!fn) throw std::bad_function_call();
    fn();
}

void startOutputRealtimeThread(std::function<void()> fn) {
    KV::runSingle(KV::cpuPool(), [fn = std::move(fn)] { runOutputRealtimeJob(fn); });
}

timer_resolution_scope::api timer_resolution_scope::system_api() {
    return {[](unsigned) { return true; }, [](unsigned) {}};
}

timer_resolution_scope::timer_resolution_scope(bool enable_now, api calls) : m_api(std::move(calls)) {
    if (enable_now) enable(true);
}

timer_resolution_scope::~timer_resolution_scope() {
    enable(false);
}

void timer_resolution_scope::enable(bool on) {
    // Repeated calls with the same value do nothing, which keeps begin and end paired and lets the
    // destructor call enable(false) at any time.
    if (on == m_active) return;
    if (!on) {
        m_api.end(m_period);
        m_active = false;
        return;
    }
    // If every period was refused, the loop leaves m_period at 11; this brings it back to 10, so a
    // later attempt tries that period again.
    if (m_period > 10) m_period = 10;
    // The search resumes from the current m_period. If 1 and 2 are refused and 3 is granted, 3 is
    // what end receives, and the next enable starts at 3.
    for (; m_period <= 10; ++m_period) {
        if (m_api.begin(m_period)) {
            m_active = true;
            return;
        }
    }
}

} // namespace tlyn

namespace ThreadUtils {

cmdThread::cmdThread(int priority, command idle, double idle_period, tlyn::output_clock& clock)
    : m_state(std::make_shared<shared_state>()) {
    // The worker shares ownership of the queue state. m_state is declared before m_thread, so it
    // exists by the time the thread starts.
    worker_fn body = idle ? makeWorker2(m_state, std::move(idle), idle_period, clock) : makeWorker(m_state);
    m_thread.start([body = std::move(body)](zcl::thread::arg_t) { body(); }, priority);
}

cmdThread::~cmdThread() {
    // The empty command goes to the back of the queue, so everything queued earlier runs before
    // the worker sees it and leaves its loop.
    push(command{});
    m_thread.join();
}

void cmdThread::push(command c) {
    {
        std::lock_guard<std::mutex> hold(m_state->lock);
        m_state->queue.push_back(std::move(c));
    }
    // Notified after the lock is released, so the worker does not wake only to block on the mutex.
    m_state->wake.notify_one();
}

void cmdThread::add(command c) {
    if (!c) return; // an empty command would stop the worker early
    push(std::move(c));
}

void cmdThread::runSynchronously(command c) {
    struct outcome {
        std::atomic<bool> done{false};
        std::exception_ptr failure;
    };
    // Shared rather than on the stack: the caller can see done and return while the worker is
    // still inside notify_all, and the closure's copy keeps the atomic alive until then.
    auto result = std::make_shared<outcome>();
    // The wrapper is never empty, so an empty c does not stop the worker; calling it throws
    // std::bad_function_call, which the caller receives.
    push([c = std::move(c), result] {
        try {
            c();
        } catch (...) {
            result->failure = std::current_exception();
        }
        // The release store pairs with the acquire wait, so failure is fully visible to the caller
        // once done reads true.
        result->done.store(true, std::memory_order_release);
        result->done.notify_all();
    });
    result->done.wait(false, std::memory_order_acquire);
    if (result->failure) std::rethrow_exception(result->failure);
}

void cmdThread::runExitList(shared_state& state) {
    for (auto& fn : state.exit_list) {
        // Each function has its own try block, so one that throws does not keep the rest from
        // running.
        try {
            fn();
        } catch (...) {
        }
    }
}

namespace {
// An exception that escaped here would leave the worker's loop, and later commands would not run.
void run_swallowed(const cmdThread::command& c) {
    try {
        c();
    } catch (...) {
    }
}
} // namespace

cmdThread::worker_fn cmdThread::makeWorker(std::shared_ptr<shared_state> state) {
    return [state] {
        for (;;) {
            command c;
            {
                std::unique_lock<std::mutex> hold(state->lock);
                state->wake.wait(hold, [&] { return !state->queue.empty(); });
                // The command is moved out under the lock but runs without it, so it can queue
                // further commands itself.
                c = std::move(state->queue.front());
                state->queue.pop_front();
            }
            if (!c) break;
            run_swallowed(c);
        }
        runExitList(*state);
    };
}

cmdThread::worker_fn cmdThread::makeWorker2(std::shared_ptr<shared_state> state, command idle, double period,
                                            tlyn::output_clock& clock) {
    return [state, idle = std::move(idle), period, &clock] {
        const auto period_ms = static_cast<int64_t>(std::llround(period * 1000.0));
        uint64_t start = clock.now_ms();
        for (;;) {
            // Checked before the queue, so a steady flow of commands cannot starve idle. With a
            // period of 100 ms and commands that last until 130 ms, remaining is -30 and idle runs
            // before the next command.
            const int64_t remaining = period_ms - static_cast<int64_t>(clock.now_ms() - start);
            if (remaining <= 0) {
                run_swallowed(idle);
                // The period restarts when idle finishes, not when it began. Commands leave start
                // alone, so they do not postpone idle.
                start = clock.now_ms();
                continue;
            }
            command c;
            bool got = false;
            {
                std::unique_lock<std::mutex> hold(state->lock);
                got = clock.wait_until(state->wake, hold, start + static_cast<uint64_t>(period_ms),
                                       [&] { return !state->queue.empty(); });
                if (got) {
                    c = std::move(state->queue.front());
                    state->queue.pop_front();
                }
            }
            // Reaching the deadline with an empty queue is the usual way idle gets its turn.
            if (!got) {
                run_swallowed(idle);
                start = clock.now_ms();
                continue;
            }
            if (!c) break;
            run_swallowed(c);
        }
        runExitList(*state);
    };
}

} // namespace ThreadUtils
