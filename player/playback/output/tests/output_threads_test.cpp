/*
 * Exercises the thread helpers behind audio output: a worker that runs queued commands and an idle
 * callback, a scope that holds a timer period, entry to and exit from scheduler classes, and the
 * real-time job runner. Time in the idle tests comes from a manual clock, and settling with two
 * synchronous commands makes the worker's progress visible before a count is read. The scheduler
 * function and the COM scope hooks are process-wide, so a probe's destructor and the fixture's
 * TearDown put empty ones back. Tests that change a thread's policy or nice level do so on a fresh
 * thread and compare the state before and after.
 */
#include "player/playback/output/output_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "player/core/services/core_helpers.h"
#include "player/playback/tests/support/output_fakes.h"

namespace {

using output_fakes::manual_clock;

// Waits (without a time limit of its own: ctest's timeout catches a hang)
// until pred holds.
template <typename Pred> void eventually(Pred pred) {
    while (!pred())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Linux keeps a nice level per thread, so PRIO_PROCESS with gettid() reads the calling thread
// alone.
int thread_nice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// The process id is also the main thread's id, so this reads the main thread's level, the baseline
// that expected values are computed from.
int process_nice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
}

// Expected levels are cut to the range the kernel accepts: a process at -10 asking for 15 less
// would be at -25 and ends at -20.
int clamp_nice(int value) {
    return std::clamp(value, -20, 19);
}

// Whether this process may take a real-time policy at all.
bool may_run_realtime() {
    // Root counts as allowed whatever the limit says; other users need a soft RLIMIT_RTPRIO above
    // zero.
    if (::geteuid() == 0) return true;
    rlimit limit{};
    return ::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0;
}

// Counts scheduler requests; refuses them when asked.
struct scheduler_probe {
    // Atomic because requests arrive from worker threads while the test thread reads the count.
    std::atomic<int> calls{0};
    explicit scheduler_probe(bool refuse) {
        // The installed function captures this, so the probe has to outlive any thread that may
        // still ask for a policy. A refusal is returned as an error number, the way
        // pthread_setschedparam reports it, and not through errno.
        core_helpers::mmcss_set_scheduler([this, refuse](int policy, int priority) {
            ++calls;
            if (refuse) return EPERM;
            sched_param param{};
            param.sched_priority = priority;
            return ::pthread_setschedparam(::pthread_self(), policy, &param);
        });
    }
    ~scheduler_probe() { core_helpers::mmcss_set_scheduler({}); }
};

// Runs fn on a thread of its own, so no test changes the runner's thread.
template <typename Fn> void on_fresh_thread(Fn fn) {
    // Joining before the return keeps the locals that fn captures by reference alive for as long
    // as it runs.
    std::thread worker(fn);
    worker.join();
}

} // namespace

// The gate holds the worker in its first command, so the five numbered ones can pile up behind it
// before the owner goes away.
TEST(CmdThread, QueuedCommandsStillRunWhenTheOwnerGoes) {
    std::vector<int> order;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    {
        ThreadUtils::cmdThread worker(zcl::thread_priority_normal);
        worker.add([gate] { gate.wait(); });
        for (int i = 0; i < 5; ++i)
            worker.add([&order, i] { order.push_back(i); });
        // Has to come before the closing brace: the destructor lets queued commands finish, and
        // the first one would wait on the gate for good.
        release.set_value();
    }
    // Read without a lock, which relies on the worker having ended with its owner.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(CmdThread, RunSynchronouslyRethrowsOnlyItsOwnCommandsFailure) {
    ThreadUtils::cmdThread worker(zcl::thread_priority_normal);
    std::thread::id first, second;
    worker.add([&first] {
        first = std::this_thread::get_id();
        throw std::runtime_error("swallowed on the worker");
    });
    // Queued behind the throwing command, so it returns after that one has failed; this also makes
    // first readable here without a lock.
    EXPECT_NO_THROW(worker.runSynchronously([&second] { second = std::this_thread::get_id(); }));
    EXPECT_EQ(first, second);
    EXPECT_NE(second, std::this_thread::get_id());
    // Caught by hand instead of with EXPECT_THROW so that both the type and the text are seen to
    // survive the change of thread.
    try {
        worker.runSynchronously([] { throw std::invalid_argument("reaches the caller"); });
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "reaches the caller");
    }
    // The worker lives on after both failures.
    int ran = 0;
    worker.runSynchronously([&ran] { ran = 1; });
    EXPECT_EQ(ran, 1);
}

TEST(CmdThread, IdleFunctionRunsOncePerPeriodWithoutCommands) {
    manual_clock clock;
    std::atomic<int> idle{0};
    ThreadUtils::cmdThread worker(
        zcl::thread_priority_normal, [&idle] { ++idle; }, 0.05, clock);
    auto settle = [&worker] {
        // The second command runs only after the worker finished the loop
        // round of the first, idle call included.
        worker.runSynchronously([] {});
        worker.runSynchronously([] {});
    };
    settle();
    EXPECT_EQ(idle.load(), 0);
    // Waiting for the i-th call shows that it comes; settling and comparing for equality shows
    // that no second call follows in the same period.
    for (int i = 1; i <= 10; ++i) {
        clock.advance(50);
        eventually([&] { return idle.load() >= i; });
        settle();
        EXPECT_EQ(idle.load(), i);
    }
    // One millisecond short of the 50 ms period gives no call, and the missing millisecond then
    // gives the eleventh.
    clock.advance(49);
    settle();
    EXPECT_EQ(idle.load(), 10);
    clock.advance(1);
    eventually([&] { return idle.load() >= 11; });
    settle();
    EXPECT_EQ(idle.load(), 11);
}

TEST(CmdThread, FrequentCommandsPostponeButNeverSuppressTheIdleFunction) {
    manual_clock clock;
    std::atomic<int> idle{0};
    ThreadUtils::cmdThread worker(
        zcl::thread_priority_normal, [&idle] { ++idle; }, 0.05, clock);
    std::vector<int> seen;
    for (int step = 1; step <= 20; ++step) {
        clock.advance(10);
        worker.runSynchronously([] {});
        worker.runSynchronously([] {});
        seen.push_back(idle.load());
    }
    // One idle call each 50 ms of the clock, however busy the queue is. The
    // call due at a step may land just after that step's commands return.
    EXPECT_EQ(seen[3], 0);
    // seen[k] is taken at (k + 1) x 10 ms. At 50 ms, seen[4], the first call is just due and may
    // be missing; at 60 ms, seen[5], it must have happened.
    EXPECT_LE(seen[4], 1);
    EXPECT_GE(seen[5], 1);
    EXPECT_LE(seen[8], 1);
    EXPECT_GE(seen[10], 2);
    EXPECT_LE(seen[13], 2);
    // At 200 ms the fourth call is just due, so both 3 and 4 are accepted.
    EXPECT_GE(seen[19], 3);
    EXPECT_LE(idle.load(), 4);
}

TEST(CmdThread, PriorityFifteenStaysUnderTheNormalSchedulerEvenForRoot) {
    ThreadUtils::cmdThread worker(zcl::thread_priority_time_critical);
    int policy = -1, nice = 0;
    worker.runSynchronously([&] {
        policy = ::sched_getscheduler(0);
        nice = thread_nice();
    });
    EXPECT_EQ(policy, SCHED_OTHER);
    // Lowering a nice level normally needs a privilege, so the number is checked for root alone:
    // from a process at 0 the worker sits at -15.
    if (::geteuid() == 0) {
        EXPECT_EQ(nice, clamp_nice(process_nice() - 15));
    }
}

TEST(TimerResolutionScope, TriesPeriodsOneToTenAndEndsTheGrantedOne) {
    struct row {
        unsigned first_granted; // 0: none
        bool active;
        std::vector<unsigned> ended;
    };
    // With 3 as the first period granted, 1 and 2 are refused, three periods are tried and 3 is
    // ended. With 0 all ten are refused and there is nothing to end.
    const row rows[] = {{0, false, {}}, {1, true, {1}}, {3, true, {3}}, {10, true, {10}}};
    for (const row& r : rows) {
        std::vector<unsigned> tried, ended;
        tlyn::timer_resolution_scope::api calls{[&](unsigned period) {
                                                    tried.push_back(period);
                                                    return r.first_granted != 0 && period >= r.first_granted;
                                                },
                                                [&](unsigned period) { ended.push_back(period); }};
        {
            tlyn::timer_resolution_scope scope(true, calls);
            EXPECT_EQ(scope.is_active(), r.active) << r.first_granted;
            EXPECT_EQ(tried.size(), r.first_granted == 0 ? 10u : r.first_granted) << r.first_granted;
        }
        // Compared after the inner block because the scope's destructor is what ends the period.
        EXPECT_EQ(ended, r.ended) << r.first_granted;
    }
}

// The first switch-on tries 1 to 4 and holds 4. Switching off twice ends it once, and the next
// switch-on begins at 4 instead of 1.
TEST(TimerResolutionScope, SwitchingOffAndOnRetriesFromTheHeldPeriod) {
    std::vector<unsigned> tried, ended;
    tlyn::timer_resolution_scope::api calls{[&](unsigned period) {
                                                tried.push_back(period);
                                                return period >= 4;
                                            },
                                            [&](unsigned period) { ended.push_back(period); }};
    tlyn::timer_resolution_scope scope(false, calls);
    EXPECT_TRUE(tried.empty());
    scope.enable(true);
    EXPECT_EQ(scope.period(), 4u);
    scope.enable(false);
    scope.enable(false);
    EXPECT_EQ(ended, (std::vector<unsigned>{4}));
    tried.clear();
    scope.enable(true);
    EXPECT_EQ(tried, (std::vector<unsigned>{4}));
}

// A null handle can be passed to mmcss_leave, so a caller may hand back whatever mmcss_enter gave
// it.
TEST(Mmcss, EmptyNameAndNullHandleTouchNothing) {
    scheduler_probe probe(false);
    EXPECT_EQ(core_helpers::mmcss_enter(""), nullptr);
    core_helpers::mmcss_leave(nullptr);
    EXPECT_EQ(probe.calls.load(), 0);
}

// The handle is non-null although neither policy nor nice level changes, and no scheduler request
// is made, so this needs no real-time permission.
TEST(Mmcss, AudioTaskKeepsPolicyAndNice) {
    scheduler_probe probe(false);
    on_fresh_thread([&] {
        const int nice = thread_nice();
        core_helpers::mmcss_handle task = core_helpers::mmcss_enter("Audio");
        EXPECT_NE(task, nullptr);
        EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
        EXPECT_EQ(thread_nice(), nice);
        core_helpers::mmcss_leave(task);
        EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
        EXPECT_EQ(thread_nice(), nice);
    });
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST(Mmcss, ProAudioTakesTheRealtimePolicyAndLeaveGivesItBack) {
    if (!may_run_realtime()) GTEST_SKIP() << "no real-time priority allowed here";
    on_fresh_thread([] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), clamp_nice(process_nice() + 3));
        // Three above the process's level, unless cut at 19, so a leave that reset the thread to
        // the process's level would be noticed.
        const int nice = thread_nice();
        core_helpers::mmcss_handle task = core_helpers::mmcss_enter("Pro Audio");
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(::sched_getscheduler(0), SCHED_FIFO);
        core_helpers::mmcss_leave(task);
        EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
        EXPECT_EQ(thread_nice(), nice);
    });
}

// The probe refuses by itself, so the outcome is the same for root. A count of one shows that the
// request is not repeated.
TEST(Mmcss, ARefusedProAudioRequestGivesANullHandle) {
    scheduler_probe probe(true);
    on_fresh_thread([] {
        EXPECT_EQ(core_helpers::mmcss_enter("Pro Audio"), nullptr);
        EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
    });
    EXPECT_EQ(probe.calls.load(), 1);
}

// The hooks capture locals of a test body by reference, so they must not stay installed for the
// next test.
class RealtimeJob : public ::testing::Test {
protected:
    void TearDown() override { tlyn::set_com_scope_hooks({}); }
};

// The COM scope comes first: when it cannot begin, neither the end hook, the scheduler request nor
// the function runs.
TEST_F(RealtimeJob, AFailingComScopeEndsTheJobBeforeTheFunction) {
    scheduler_probe probe(false);
    int ended = 0;
    tlyn::set_com_scope_hooks({[] { return false; }, [&ended] { ++ended; }});
    bool ran = false;
    try {
        tlyn::runOutputRealtimeJob([&ran] { ran = true; });
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "CoInitialize() failed");
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST_F(RealtimeJob, RunsRealtimeAndGivesTheThreadBackAfterwards) {
    if (!may_run_realtime()) GTEST_SKIP() << "no real-time priority allowed here";
    int began = 0, ended = 0;
    tlyn::set_com_scope_hooks({[&began] { return ++began > 0; }, [&ended] { ++ended; }});
    on_fresh_thread([&] {
        // A nice level no priority maps to must come back exactly.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), clamp_nice(process_nice() + 3));
        const int nice = thread_nice();
        int policy = -1;
        tlyn::runOutputRealtimeJob([&policy] { policy = ::sched_getscheduler(0); });
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
        EXPECT_EQ(thread_nice(), nice);
    });
    EXPECT_EQ(began, 1);
    EXPECT_EQ(ended, 1);
}

// With the real-time policy refused the job still runs, at the nice level of a time-critical
// thread, and the thread's own level, set 7 higher beforehand, returns afterwards.
TEST_F(RealtimeJob, ARefusedRealtimeRequestKeepsTheTimeCriticalNiceLevel) {
    scheduler_probe probe(true);
    on_fresh_thread([] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), clamp_nice(process_nice() + 7));
        const int nice = thread_nice();
        int policy = -1, inner_nice = 0;
        tlyn::runOutputRealtimeJob([&] {
            policy = ::sched_getscheduler(0);
            inner_nice = thread_nice();
        });
        EXPECT_EQ(policy, SCHED_OTHER);
        if (::geteuid() == 0) {
            EXPECT_EQ(inner_nice, clamp_nice(process_nice() - 15));
        }
        EXPECT_EQ(thread_nice(), nice);
    });
    EXPECT_EQ(probe.calls.load(), 1);
}

// An empty function fails when it is called, after the COM scope has begun, so both failures reach
// the end hook. Nothing here depends on whether the real-time policy is granted.
TEST_F(RealtimeJob, AFailingOrEmptyFunctionStillUndoesEverything) {
    int ended = 0;
    tlyn::set_com_scope_hooks({[] { return true; }, [&ended] { ++ended; }});
    on_fresh_thread([&] {
        const int nice = thread_nice();
        EXPECT_THROW(tlyn::runOutputRealtimeJob([] { throw std::runtime_error("device lost"); }),
                     std::runtime_error);
        EXPECT_THROW(tlyn::runOutputRealtimeJob({}), std::bad_function_call);
        EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
        EXPECT_EQ(thread_nice(), nice);
    });
    EXPECT_EQ(ended, 2);
}

TEST_F(RealtimeJob, StartRunsTheJobOnAPoolThread) {
    std::promise<std::thread::id> where;
    auto done = where.get_future();
    tlyn::startOutputRealtimeThread([&where] { where.set_value(std::this_thread::get_id()); });
    EXPECT_NE(done.get(), std::this_thread::get_id());
}

// 0.025 x 44100 is 1102.5, which goes up to 1103.
TEST(DurationToSamples, RoundsToTheNearestSample) {
    EXPECT_EQ(tlyn::duration_to_samples(0.025, 44100), 1103u);
    EXPECT_EQ(tlyn::duration_to_samples(1.0, 48000), 48000u);
    EXPECT_EQ(tlyn::duration_to_samples(0.0, 48000), 0u);
}
