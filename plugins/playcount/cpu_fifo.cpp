#include "plugins/playcount/cpu_fifo.h"

#include <deque>
#include <exception>
#include <mutex>
#include <string>

#include "sdk/service/console.h"
#include "sdk/threads/main_thread_timer.h"

namespace tlyn {

namespace {

struct fifo_state {
    // Guards tasks and scheduled only; never held while a task runs, so a
    // task may add the next one.
    std::mutex lock;
    std::deque<std::function<void()>> tasks;
    // A drain has been handed to the pool and has not yet found the queue
    // empty.
    bool scheduled = false;
};

fifo_state& state() {
    static fifo_state s;
    return s;
}

void run_logged(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        console_broadcast(("Playback statistics: background task failed: " + std::string(e.what())).c_str());
    }
}

void drain() {
    fifo_state& s = state();
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(s.lock);
            if (s.tasks.empty()) {
                s.scheduled = false;
                return;
            }
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
        }
        run_logged(task);
    }
}

} // namespace

void CPUFIFO::add(std::function<void()> task) {
    fifo_state& s = state();
    std::lock_guard guard(s.lock);
    s.tasks.push_back(std::move(task));
    if (s.scheduled) return;
    s.scheduled = true;
    try {
        cpuThreadPoolRunSingle(&drain);
    } catch (...) {
        // No drain is coming: let the next add schedule one.
        s.scheduled = false;
        throw;
    }
}

} // namespace tlyn
