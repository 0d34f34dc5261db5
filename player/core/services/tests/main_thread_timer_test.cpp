/*
 * Drives the timers of tlyn::registerTimer through a real message loop and checks the CPU thread
 * pool helpers. Timer functions run while pump dispatches messages, so a test registers a timer,
 * pumps for a while and compares call counts. Giving up the handle ends a timer, whether that
 * happens in its own function, on the main thread or on a worker. The pool tests use no loop and
 * check which threads ran, how often, and where a failure ends up.
 */
#include "sdk/threads/main_thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/system/main_loop.h"
#include "player/core/tests/support/cfgvar_test_support.h"

using namespace cfgvar_test;

namespace {

class MainThreadTimer : public ::testing::Test {
protected:
    MainThreadTimer() { core(); }

    // The test thread plays the main thread; its loop lives as long as the
    // core's timers, which stay bound to it.
    static platform::message_loop& loop() {
        static platform::message_loop made;
        return made;
    }

    // Runs the loop for about `seconds`.
    static void pump(double seconds) {
        loop();
        // The handle must stay in scope until the loop ends. Releasing it earlier would cancel the
        // timer, and get_message would wait for a quit that never comes.
        service_ptr stop = tlyn::registerTimer(seconds, [] { platform::post_quit_message(0); });
        platform::message msg;
        while (loop().get_message(msg))
            loop().dispatch_message(msg);
    }
};

} // namespace

TEST_F(MainThreadTimer, RepeatsOnTheMainThreadUntilReleased) {
    loop();
    int calls = 0;
    bool offThread = false;
    // Declared apart from the assignment so that the lambda can capture the variable and release
    // it on the fifth call.
    service_ptr handle;
    handle = tlyn::registerTimer(0, [&] {
        if (!core().is_main_thread()) offThread = true;
        // A caller that wants a fixed number of calls releases the handle
        // from inside its function.
        if (++calls == 5) handle.release();
    });
    pump(0.1);
    EXPECT_EQ(calls, 5);
    EXPECT_FALSE(offThread);
}

TEST_F(MainThreadTimer, KeepsFiringWhileTheHandleLives) {
    loop();
    int calls = 0;
    service_ptr handle = tlyn::registerTimer(0.001, [&] { ++calls; });
    pump(0.05);
    EXPECT_GE(calls, 5); // about 50 at 1 ms; generous for a loaded machine
    handle.release();
    const int before = calls;
    pump(0.02);
    EXPECT_EQ(calls, before);
}

TEST_F(MainThreadTimer, ReleaseOnAWorkerStopsTheTimerOnTheMainThread) {
    loop();
    std::atomic<int> calls{0};
    service_ptr handle = tlyn::registerTimer(0.001, [&] { ++calls; });
    pump(0.02);
    ASSERT_GT(calls.load(), 0);
    // Moving the handle into the lambda leaves the worker with the test's reference, so the
    // release really happens there. The lambda is mutable because release changes h.
    std::thread([h = std::move(handle)]() mutable { h.release(); }).join();
    pump(0.01); // handles the forwarded release, at most a last tick before it
    const int settled = calls.load();
    pump(0.03);
    EXPECT_EQ(calls.load(), settled);
}

TEST(CpuThreadPoolRuns, MultiRunsEveryCopyInParallelAndWaits) {
    core();
    std::atomic<int> runs{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
    // The call returns after all eight runs have ended, so the captured locals stay valid and the
    // count can be read at once.
    cpuThreadPoolRunMulti(
        [&] {
            ++runs;
            std::lock_guard<std::mutex> lk(lock);
            threads.insert(std::this_thread::get_id());
        },
        8);
    EXPECT_EQ(runs.load(), 8);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // A count of zero runs nothing and returns, leaving the total at 8.
    cpuThreadPoolRunMulti([&] { ++runs; }, 0);
    EXPECT_EQ(runs.load(), 8);
}

TEST(CpuThreadPoolRuns, MultiRethrowsAFailureAfterAllRunsEnded) {
    core();
    std::atomic<int> runs{0};
    EXPECT_THROW(cpuThreadPoolRunMulti(
                     [&] {
                         // Whatever the order, exactly one run sees the value 2 and throws. The
                         // other three still finish, so the count reaches 4.
                         if (++runs == 2) throw std::runtime_error("one run failed");
                     },
                     4),
                 std::runtime_error);
    EXPECT_EQ(runs.load(), 4);
}

TEST(CpuThreadPoolRuns, SingleRunsInTheBackground) {
    core();
    std::promise<std::thread::id> ran;
    cpuThreadPoolRunSingle([&] { ran.set_value(std::this_thread::get_id()); });
    auto done = ran.get_future();
    // The wait also keeps the promise alive until the background run has set it.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());
}

TEST(CpuThreadPoolRuns, EntryOfAnEmptyFunctionFailsWhenRun) {
    EXPECT_THROW(tlyn::threadEntry::make(nullptr)->run(), std::bad_function_call);
}
