#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <pthread.h>
#include <thread>

#include "plugins/video/core/event_thread.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace std::chrono;
using event::Duration;

namespace {

// Waits for the condition, polling; false after 10 s.
template <typename F> bool eventually(F&& f) {
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return f();
}

std::string current_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

} // namespace

TEST(EventThread, ScheduleRunsOnZuEventsEvenWhenTheHandleIsDropped) {
    std::promise<std::pair<std::thread::id, std::string>> where;
    event::TheThread().Schedule([&] { where.set_value({std::this_thread::get_id(), current_thread_name()}); },
                                Duration(0));
    auto f = where.get_future();
    ASSERT_EQ(f.wait_for(seconds(10)), std::future_status::ready);
    const auto [id, name] = f.get();
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(name, "zu_events");
}

TEST(EventThread, CancelCallsBackAtOnceWhilePendingOnly) {
    std::atomic<int> calls{0};
    std::atomic<bool> flag{false};
    auto e = event::TheThread().ScheduleFlagged(
        [&](bool cancelled) {
            flag = cancelled;
            ++calls;
        },
        Duration(hours(1)));
    e->Cancel();
    ASSERT_TRUE(eventually([&] { return calls == 1; }));
    EXPECT_TRUE(flag);
    e->Cancel();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(calls, 1);

    std::atomic<int> plain{0};
    auto p = event::TheThread().Schedule([&] { ++plain; }, Duration(hours(1)));
    p->Cancel();
    EXPECT_TRUE(eventually([&] { return plain == 1; }));
}

TEST(EventThread, DeferredCallsRunOnceOrNever) {
    std::atomic<int> dropped{0}, twice{0}, cancelled{0};
    event::TheThread().MakeDeferred([&] { ++dropped; }, Duration(milliseconds(10)));
    auto d = event::TheThread().MakeDeferred([&] { ++twice; }, Duration(milliseconds(10)));
    d->Trigger();
    d->Trigger();
    auto c = event::TheThread().MakeDeferred([&] { ++cancelled; }, Duration(milliseconds(10)));
    c->Cancel();
    c->Trigger();
    c.reset();
    d.reset();
    EXPECT_TRUE(eventually([&] { return dropped == 1 && twice == 1; }));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(twice, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST(EventThread, TimerSkipsACancelledStepAndKeepsGoing) {
    std::atomic<int> steps{0};
    auto timer = std::make_shared<event::Timer>(Duration(milliseconds(30)), [&] { ++steps; });
    timer->Arm();
    ASSERT_TRUE(eventually([&] { return steps >= 2; }));
    const int before = steps;
    timer->Current()->Cancel();
    // The cancelled step calls nothing; the next interval's does.
    ASSERT_TRUE(eventually([&] { return steps >= before + 2; }));

    std::atomic<int> flagged_cancelled{0};
    auto flagged = std::make_shared<event::Timer>(Duration(hours(1)), [&](bool cancelled) {
        if (cancelled) ++flagged_cancelled;
    });
    flagged->Arm();
    flagged->Current()->Cancel();
    EXPECT_TRUE(eventually([&] { return flagged_cancelled == 1; }));
}

TEST(EventThread, AThrowingCallbackLeavesTheThreadServing) {
    video_test::LogRecorder log;
    event::TheThread().Schedule([] { throw std::runtime_error("boom"); }, Duration(0));
    std::atomic<bool> ran{false};
    event::TheThread().Schedule([&] { ran = true; }, Duration(0));
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
    bool warned = false;
    for (const std::string& line : log.lines()) warned |= line == "tam_deridod: [warning] event callback failed: boom";
    EXPECT_TRUE(warned);
}

TEST(EventProxy, CallsAtOnceAndRefusesAnEmptyCallback) {
    service_ptr_t<event::EventProxy> proxy;
    video_test::core();
    ASSERT_TRUE(std_api_try_get(proxy));
    bool called = false;
    proxy->Call([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_THROW(proxy->Call(event::Callback()), std::bad_function_call);
}

// Quit ends the thread for the whole program, so these run in a child.
namespace {

[[noreturn]] void quit_while_one_runs() {
    std::atomic<bool> waiting_ran{false}, long_done{false};
    std::promise<void> started;
    event::TheThread().Schedule([&] { waiting_ran = true; }, Duration(seconds(2)));
    event::TheThread().Schedule(
        [&] {
            started.set_value();
            std::this_thread::sleep_for(milliseconds(200));
            long_done = true;
        },
        Duration(0));
    started.get_future().wait();
    event::Quit();
    if (!long_done) std::_Exit(2);
    std::atomic<bool> after{false};
    event::TheThread().Schedule([&] { after = true; }, Duration(0));
    std::this_thread::sleep_for(milliseconds(2500));
    std::_Exit(waiting_ran || after ? 3 : 0);
}

[[noreturn]] void quit_from_the_event_thread() {
    std::promise<std::string> error;
    event::TheThread().Schedule(
        [&] {
            try {
                event::Quit();
                error.set_value("");
            } catch (const std::runtime_error& e) {
                error.set_value(e.what());
            }
        },
        Duration(0));
    if (error.get_future().get() != "boost thread: trying joining itself") std::_Exit(2);
    std::atomic<bool> after{false};
    event::TheThread().Schedule([&] { after = true; }, Duration(0));
    std::this_thread::sleep_for(milliseconds(300));
    std::_Exit(after ? 3 : 0);
}

} // namespace

TEST(EventThreadQuit, WaitingEventsNeverRunAndQuitWaitsForTheRunningOne) {
    EXPECT_EXIT(quit_while_one_runs(), ::testing::ExitedWithCode(0), "");
}

TEST(EventThreadQuit, QuitOnTheEventThreadFailsAndTheThreadStillStops) {
    EXPECT_EXIT(quit_from_the_event_thread(), ::testing::ExitedWithCode(0), "");
}
