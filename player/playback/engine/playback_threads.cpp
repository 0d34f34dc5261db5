/*
 * Runs playback work on a detached thread with the configured priority and scheduler task, and
 * provides helpers to demote a thread and to make unexpected exceptions fatal. The settings are
 * read before the thread starts and travel into it by value, so later changes do not reach a
 * running thread.
 */
#include "player/playback/engine/playback_threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "foundation/zcl/threads/threads.h"
#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "player/core/services/core_helpers.h"
#include "player/playback/engine/playback_settings.h"
#include "sdk/service/exceptions.h"

namespace tlyn {

namespace {

// From idle to time critical; the setting 4 is normal.
constexpr int priority_table[] = {zcl::thread_priority_idle,         zcl::thread_priority_lowest,
                                  zcl::thread_priority_below_normal, zcl::thread_priority_normal,
                                  zcl::thread_priority_above_normal, zcl::thread_priority_highest,
                                  zcl::thread_priority_time_critical};

} // namespace

// The setting counts from 1 and the table from 0: 4 gives index 3 (normal), while 0 becomes -1 and
// is clamped to index 0 (idle).
int playbackThreadPriority(long long setting) {
    const long long index = std::clamp<long long>(setting - 1, 0, 6);
    return priority_table[index];
}

void startPlaybackThread(std::function<void()> fn) {
    const int priority = playbackThreadPriority(playback_settings::thread_priority());
    std::string task = playback_settings::scheduler_task();
    zcl::thread_start_detached([fn = std::move(fn), priority, task = std::move(task)] {
        // A refused raise leaves the thread at normal priority; playback
        // works either way.
        zcl::set_current_thread_priority(priority);
        core_helpers::mmcss_handle joined = core_helpers::mmcss_enter(task);
        fn();
        core_helpers::mmcss_leave(joined);
    });
}

std::function<void()> makeThreadPriorityDropper() {
    const pid_t tid = ::gettid();
    return [tid] {
        // The zeroed priority is required: Linux accepts only 0 for SCHED_OTHER.
        sched_param param{};
        ::sched_setscheduler(tid, SCHED_OTHER, &param);
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
    };
}

std::atomic<bool>& crashOnPlaybackError() {
    // A function-local static is built on first use, so callers in other modules do not depend on
    // initialization order.
    static std::atomic<bool> on{false};
    return on;
}

} // namespace tlyn

void run_crash_on_error(const std::function<void()>& fn) {
    if (!tlyn::crashOnPlaybackError().load()) {
        fn();
        return;
    }
    uCallStackTracker scope("Crash-on-error");
    try {
        fn();
    } catch (const tamberlyne_io::exception_aborted&) {
        // This handler has to come before the general one, or an ordinary stop would end the
        // process.
        throw;
    } catch (const std::exception& e) {
        uBugCheck(e.what());
    } catch (...) {
        uBugCheck("Unknown exception");
    }
}
