#include "foundation/zcl/threads/threads.h"

#include "platform/shared/bugcheck.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <semaphore>
#include <sys/resource.h>
#include <unistd.h>

namespace zcl {
namespace {

struct priority_level {
    int priority;
    int nice_offset;
};

// Idle and time critical are handled apart: idle is always the lowest nice
// level, whatever the process's own.
constexpr priority_level levels[] = {
    {thread_priority_lowest, 10},   {thread_priority_below_normal, 5},
    {thread_priority_normal, 0},    {thread_priority_above_normal, -5},
    {thread_priority_highest, -10}, {thread_priority_time_critical, -15},
};

// The nice level of "normal": the process's at first use, so a player started
// under nice keeps its workers' order below that.
int base_nice() {
    static const int base = [] {
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        return errno == 0 ? value : 0;
    }();
    return base;
}

int nice_for(int priority) {
    if (priority <= thread_priority_idle) return 19;
    int offset;
    if (priority >= thread_priority_time_critical) {
        offset = -15;
    } else {
        const int p = std::clamp(priority, thread_priority_lowest, thread_priority_highest);
        offset = std::find_if(std::begin(levels), std::end(levels), [p](auto& l) {
                     return l.priority == p;
                 })->nice_offset;
    }
    return std::clamp(base_nice() + offset, -20, 19);
}

int priority_for(int nice) {
    if (nice >= 19 && base_nice() + 10 < 19) return thread_priority_idle;
    // The level whose nice value is nearest; ties go to the higher priority.
    int best = thread_priority_normal, best_distance = 1000;
    for (const auto& l : levels) {
        const int distance = std::abs(std::clamp(base_nice() + l.nice_offset, -20, 19) - nice);
        if (distance < best_distance || (distance == best_distance && l.priority > best)) {
            best = l.priority;
            best_distance = distance;
        }
    }
    return best;
}

int nice_of(pid_t tid) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0 ? value : base_nice();
}

bool set_nice(pid_t tid, int nice) {
    // On Linux the nice level belongs to the thread named by tid.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0;
}

thread_local std::string t_thread_name;

} // namespace

int current_thread_priority() {
    return priority_for(nice_of(::gettid()));
}

bool set_current_thread_priority(int priority) {
    return set_nice(::gettid(), nice_for(priority));
}

thread::~thread() {
    join();
}

void thread::thread_proc() {
    if (m_fn) m_fn(arg_t{*this});
}

void thread::start() {
    start(current_thread_priority());
}

void thread::start(std::function<void(arg_t)> fn) {
    start(std::move(fn), current_thread_priority());
}

void thread::start(std::function<void(arg_t)> fn, int priority) {
    join(); // the previous run may still be calling the function about to be replaced
    m_fn = std::move(fn);
    start(priority);
}

void thread::start(int priority) {
    join();
    // The new thread sets its own priority and records its id before running
    // the procedure; start returns only then, so join can always find it.
    std::binary_semaphore ready(0);
    try {
        m_thread = std::thread([this, priority, &ready] {
            set_current_thread_priority(priority); // best effort
            {
                std::lock_guard<std::mutex> guard(m_tid_lock);
                m_tid = ::gettid();
            }
            ready.release();
            try {
                thread_proc();
            } catch (...) {
                // A worker's failure is the worker's business: nothing waits
                // for its result here, so the thread just ends.
            }
            std::lock_guard<std::mutex> guard(m_tid_lock);
            m_tid = 0;
        });
    } catch (const std::system_error&) {
        uBugCheck("zcl::thread::start");
    }
    ready.acquire();
}

void thread::join() {
    if (!m_thread.joinable()) return;
    {
        // While the lock is held the thread cannot pass its last statement,
        // so its id still names it and not some newer thread.
        std::lock_guard<std::mutex> guard(m_tid_lock);
        if (m_tid != 0) {
            const int mine = nice_of(::gettid());
            if (nice_of(m_tid) > mine) set_nice(m_tid, mine); // best effort
        }
    }
    try {
        m_thread.join();
    } catch (const std::system_error&) {
        uBugCheck("zcl::thread::join");
    }
}

void thread_start_detached(std::function<void()> fn) {
    thread_start_detached(std::move(fn), current_thread_priority());
}

void thread_start_detached(std::function<void()> fn, int priority) {
    try {
        std::thread([fn = std::move(fn), priority]() mutable {
            set_current_thread_priority(priority);
            fn();
        }).detach();
    } catch (const std::system_error&) {
        uBugCheck("zcl::thread_start_detached");
    }
}

std::string cut_utf8(const std::string& name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) return name;
    std::size_t end = max_bytes;
    // Step back over continuation bytes so the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

void set_thread_name(const char* utf8_name) {
    std::string name = utf8_name ? utf8_name : "";
    // The kernel's limit is 16 bytes including the terminator.
    const std::string kernel_name = cut_utf8(name, 15);
    ::pthread_setname_np(::pthread_self(), kernel_name.c_str());
    t_thread_name = std::move(name);
}

std::string current_thread_name() {
    return t_thread_name;
}

std::size_t hardware_concurrency_limit(std::size_t n) {
    if (n < 2) return 1;
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    return std::min(n, hardware);
}

} // namespace zcl
