// The exit that waits for the running tasks, and its watchers.
#include "player/core/startup/exit_wait.h"

#include <algorithm>
#include <string>
#include <vector>

#include "player/core/services/async_task_manager.h"
#include "player/core/startup/app_state.h"
#include "player/core/startup/startup_state.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

namespace tlyn_core {

namespace {

// Gives each registration one shared object: the caller's handle owns it, while the list below
// only refers to it.
struct watcher {
    std::function<void()> fn;
};

// All of it belongs to the main thread.
struct exit_wait_state {
    bool waiting = false;
    // Kept here during the wait and copied to the start-up state only when the exit goes ahead.
    int restart_mode = 0;
    service_ptr timer;
    std::vector<std::weak_ptr<watcher>> watchers;
};

exit_wait_state& state() {
    static exit_wait_state s;
    return s;
}

// Run by the timer. While a blocker is left or a quit check refuses, it returns and changes
// nothing, so the next tick looks again. The restart mode is stored before the exit is requested.
void exit_when_done() {
    exit_wait_state& s = state();
    if (!quit_blocker_registry_impl::program().blockers().empty() || !quit_check::g_can_quit()) return;
    s.timer.release();
    g_startup_state().restart_mode = s.restart_mode;
    request_exit();
}

} // namespace

bool is_exit_waiting() {
    return state().waiting;
}

void begin_exit_wait(int restart_mode) {
    exit_wait_state& s = state();
    if (s.waiting) return;
    // Set before any watcher runs, so a watcher that calls begin_exit_wait returns at once, and
    // one that registers another watcher gets it posted although the snapshot below lacks it.
    s.waiting = true;
    s.restart_mode = restart_mode;
    std::string tasks;
    for (quit_blocker* blocker : quit_blocker_registry_impl::program().blockers()) {
        zcl::stringLite description;
        blocker->get_description(description);
        tasks += (tasks.empty() ? "" : ", ") + std::string(description.c_str());
    }
    console_broadcast(("Exiting once the running tasks have ended: " + tasks).c_str());
    // A watcher's function may add or drop watchers.
    std::vector<std::shared_ptr<watcher>> now;
    // The snapshot owns its watchers: one whose handle is dropped by an earlier watcher's function
    // is still called in this round.
    for (const std::weak_ptr<watcher>& w : s.watchers)
        if (std::shared_ptr<watcher> live = w.lock()) now.push_back(std::move(live));
    for (const std::shared_ptr<watcher>& w : now)
        w->fn();
    s.timer = tlyn::registerTimer(0.1, exit_when_done);
}

std::shared_ptr<void> watch_exit_wait(std::function<void()> fn) {
    exit_wait_state& s = state();
    auto entry = std::make_shared<watcher>(watcher{std::move(fn)});
    // Dropped handles leave expired entries behind; clearing them here keeps the list from growing
    // with each registration.
    std::erase_if(s.watchers, [](const std::weak_ptr<watcher>& w) { return w.expired(); });
    s.watchers.push_back(entry);
    // Posted rather than called, so the caller has its handle before fn runs. The weak pointer
    // means a handle dropped before then cancels the call.
    if (s.waiting)
        tlyn::postToMainThread([weak = std::weak_ptr<watcher>(entry)] {
            if (std::shared_ptr<watcher> live = weak.lock()) live->fn();
        });
    return entry;
}

} // namespace tlyn_core
