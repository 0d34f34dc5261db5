// Worker threads: the joinable thread object, detached threads, priorities
// and thread names.
//
// Priorities keep the system's numbering (below), and map onto nice levels
// relative to the process's own: idle 19, lowest +10, below normal +5, normal
// +0, above normal -5, highest -10, time critical -15 (clamped to -20..19).
// Raising a priority usually needs a privilege; a refused change is ignored,
// so a thread asked to run higher simply runs at normal priority.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace zcl {

constexpr int thread_priority_idle = -15;
constexpr int thread_priority_lowest = -2;
constexpr int thread_priority_below_normal = -1;
constexpr int thread_priority_normal = 0;
constexpr int thread_priority_above_normal = 1;
constexpr int thread_priority_highest = 2;
constexpr int thread_priority_time_critical = 15;

// A joinable thread. Derive and override thread_proc, or start it with a
// function object. Owned by the thread that starts and joins it; start and
// join must not race each other. A derived class whose thread_proc uses its
// own members must join in its own destructor, before those members go.
class thread {
public:
    // What a function object started on the thread receives.
    struct arg_t {
        thread& self;
    };

    thread() = default;
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;
    // Joins a thread still running.
    virtual ~thread();

    // Joins a previous run, then starts thread_proc on a new thread at the
    // given priority; the priority is in place before thread_proc runs. An
    // exception leaving thread_proc is dropped. Failing to create the thread
    // is a fatal check.
    void start(int priority);
    // The same at the caller's current priority.
    void start();
    // Stores a copy of fn, which the default thread_proc calls, then starts.
    void start(std::function<void(arg_t)> fn, int priority);
    void start(std::function<void(arg_t)> fn);

    // Returns at once when no thread runs. Otherwise lifts the thread to the
    // caller's priority when it runs lower (so a starved worker cannot hold up
    // the joiner), then waits for it without limit.
    void join();

    // Whether a thread was started and has not been joined.
    bool is_started() const { return m_thread.joinable(); }

protected:
    // The thread procedure; runs on the new thread.
    virtual void thread_proc();

private:
    std::thread m_thread;
    std::mutex m_tid_lock; // guards m_tid: the thread clears it as it ends
    pid_t m_tid = 0;       // kernel id of the running thread, for priority changes
    std::function<void(arg_t)> m_fn;
};

// Runs a copy of fn on a new detached thread at the given priority (the
// caller's when omitted). The thread catches nothing: fn handles its own
// errors, and one that escapes ends the process. Failing to create the thread
// is a fatal check.
void thread_start_detached(std::function<void()> fn, int priority);
void thread_start_detached(std::function<void()> fn);

// The calling thread's priority in the numbering above.
int current_thread_priority();
// Sets the calling thread's priority; returns false when the system refused.
bool set_current_thread_priority(int priority);

// Names the calling thread. The kernel keeps at most 15 bytes, so it gets the
// name cut at a character boundary; the whole name is kept for logs and
// returned by current_thread_name. Never fails.
void set_thread_name(const char* utf8_name);
// The calling thread's full name; empty when it was never named.
std::string current_thread_name();
// The longest prefix of name of at most max_bytes bytes that does not split a
// UTF-8 sequence.
std::string cut_utf8(const std::string& name, std::size_t max_bytes);

// 1 when n < 2, else n limited to the number of hardware threads.
std::size_t hardware_concurrency_limit(std::size_t n);

} // namespace zcl
