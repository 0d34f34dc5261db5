// Playback threads: priority and scheduler task from the settings, the
// priority dropper, and the crash-on-error frame.
#include "player/playback/engine/playback_threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "foundation/zcl/threads/threads.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "sdk/service/exceptions.h"

using namespace playback_test;

namespace {

// The mapping clamps on its own, independently of the settings entry: 0 gives the same result as
// 1, and 99 the same as 7. Callers may therefore pass a raw number.
TEST(PlaybackThreadPriority, SettingsMapFromIdleToTimeCritical) {
    const std::pair<long long, int> rows[] = {
        {1, zcl::thread_priority_idle},   {2, zcl::thread_priority_lowest},
        {4, zcl::thread_priority_normal}, {7, zcl::thread_priority_time_critical},
        {0, zcl::thread_priority_idle},   {99, zcl::thread_priority_time_critical},
    };
    for (const auto& [setting, priority] : rows)
        EXPECT_EQ(tlyn::playbackThreadPriority(setting), priority) << setting;
}

// What a started playback thread saw of itself.
struct seen_t {
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;
    // Not a valid policy, so a field that was never filled in cannot match an expected one.
    int policy = -1;
    int priority = 0;
    std::string name;

    // Has to run on the thread being examined, since both queries are about the calling thread.
    // Notifying with the lock held keeps wait() from returning, and the test from destroying the
    // condition variable, before notify_all is through.
    void record() {
        std::lock_guard hold(lock);
        policy = ::sched_getscheduler(0);
        priority = zcl::current_thread_priority();
        done = true;
        done_cv.notify_all();
    }
    // The predicate covers a record() that finished before the wait began, as well as spurious
    // wakeups. Afterwards the fields can be read without the lock, because record() runs once and
    // writes nothing after that.
    void wait() {
        std::unique_lock hold(lock);
        done_cv.wait(hold, [&] { return done; });
    }
};

TEST(PlaybackThread, TakesThePriorityAndTaskOfTheSettings) {
    struct row {
        int64_t priority_setting;
        const char* task;
        int priority;
        int policy;
    };
    const row rows[] = {
        {2, "Audio", zcl::thread_priority_lowest, SCHED_OTHER},
        {1, "", zcl::thread_priority_idle, SCHED_OTHER},
        {4, "Pro Audio", zcl::thread_priority_normal, SCHED_FIFO},
    };
    for (const row& r : rows) {
        scope env;
        // Both settings have to be written before the thread starts, since it takes its priority
        // and task from them at that point.
        env.store->setConfigInt("playback.threadPriority", r.priority_setting);
        env.store->setConfigString("playback.mmcss.mode", r.task);
        seen_t seen;
        // The lambda refers to seen on this stack frame, so the iteration must not end before
        // wait() has returned.
        tlyn::startPlaybackThread([&] { seen.record(); });
        seen.wait();
        EXPECT_EQ(seen.priority, r.priority) << r.priority_setting;
        // A real-time policy needs the right to ask for it; CI has it.
        if (r.policy == SCHED_FIFO && ::geteuid() != 0) continue;
        EXPECT_EQ(seen.policy, r.policy) << r.task;
    }
}

// Priority and policy are separate matters: the default setting of 7 asks for time critical
// through the nice level, while the policy stays the ordinary one.
TEST(PlaybackThread, AFreshProfileRunsItTimeCriticalWithoutARealTimePolicy) {
    scope env;
    seen_t seen;
    tlyn::startPlaybackThread([&] { seen.record(); });
    seen.wait();
    // Raising a nice level needs the right to; without it the thread runs on
    // at normal priority.
    if (::geteuid() == 0) EXPECT_EQ(seen.priority, zcl::thread_priority_time_critical);
    // The "Audio" task of a fresh profile is not a real-time one.
    EXPECT_EQ(seen.policy, SCHED_OTHER);
}

TEST(PriorityDropper, MovesARealTimeThreadToIdle) {
    std::mutex lock;
    std::condition_variable cv;
    // Made on the worker but called on the test's thread, so it has to act on the thread that
    // created it and not on its caller. An empty function means the worker has not got that far.
    std::function<void()> dropper;
    bool fifo = false, dropped = false, checked = false;
    int policy_after = -1, nice_after = 0;
    std::thread worker([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        std::unique_lock hold(lock);
        // May be refused without the right to it. The result is only noted here, so that the
        // handover still runs to its end and the thread can be joined before the test is skipped.
        fifo = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
        dropper = tlyn::makeThreadPriorityDropper();
        cv.notify_all();
        // Waiting releases the lock and lets the test's thread in. It also keeps the worker alive
        // while the dropper acts on it.
        cv.wait(hold, [&] { return dropped; });
        policy_after = ::sched_getscheduler(0);
        // Linux keeps the nice level per thread, so the thread id is passed instead of the process
        // id.
        nice_after = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        checked = true;
        cv.notify_all();
    });
    {
        std::unique_lock hold(lock);
        cv.wait(hold, [&] { return bool(dropper); });
        dropper(); // from another thread, as the decoder front calls it
        dropped = true;
        cv.notify_all();
        cv.wait(hold, [&] { return checked; });
    }
    worker.join();
    if (!fifo) GTEST_SKIP() << "no right to ask for a real-time policy";
    EXPECT_EQ(policy_after, SCHED_OTHER);
    // 19 is the weakest nice level there is.
    EXPECT_EQ(nice_after, 19);
}

TEST(CrashOnError, OffPassesEveryExceptionOn) {
    // Set explicitly, because the flag is shared by the whole process and an earlier test may have
    // touched it.
    tlyn::crashOnPlaybackError() = false;
    EXPECT_THROW(run_crash_on_error([] { throw tamberlyne_io::exception_io_data(); }),
                 tamberlyne_io::exception_io_data);
    int ran = 0;
    run_crash_on_error([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

TEST(CrashOnError, OnLetsOnlyAnAbortThroughAndEndsTheProcessOnAnythingElse) {
    // In this style the death test's child starts the binary anew and runs this test from the top,
    // instead of continuing from a bare fork. That matters here, as other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tlyn::crashOnPlaybackError() = true;
    EXPECT_THROW(run_crash_on_error([] { throw tamberlyne_io::exception_aborted(); }),
                 tamberlyne_io::exception_aborted);
    // The pattern is matched against the child's error output, so the exception's message has to
    // be printed before the process ends.
    EXPECT_DEATH(run_crash_on_error([] { throw tamberlyne_io::exception_io_data("broken frame"); }),
                 "broken frame");
    tlyn::crashOnPlaybackError() = false;
}

} // namespace
