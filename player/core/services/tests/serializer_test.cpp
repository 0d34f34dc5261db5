/*
 * Checks three services that run functions later: a task queue with its own worker, timers on the
 * main thread's message loop, and wall-clock callbacks. The queue tests hand out counted tokens,
 * so they can see whether a task still holds one after flush() returns. The timer tests run a real
 * message loop for a short while, because timers fire and releases from other threads take effect
 * there. The wall-clock tests need neither loop nor waiting: they set the time by hand and call
 * tick() themselves.
 */
#include "player/core/services/serializer.h"

#include "foundation/zcl/exceptions.h"
#include "platform/system/main_loop.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A counted object standing in for a background-task token. Letting go of it
// takes a while, as handing back a real token may, so that anything that
// races with the release loses every time.
class countedToken final : public service_base {
public:
    // The reference count starts at zero and the service_ptr that receives the object adds the
    // first reference. The counter is held by reference, so it must outlive every token.
    explicit countedToken(std::atomic<int>& live) : live_(live) { ++live_; }
    int release() noexcept override {
        // The count is copied to a local because the object may be deleted before the return. For
        // the same reason `live_` is lowered before `delete this`.
        const int left = --refs_;
        if (left == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --live_;
            delete this;
        }
        return left;
    }
    int add_ref() noexcept override { return ++refs_; }
    bool service_query(service_ptr&, const GUID&) override { return false; }

private:
    std::atomic<int>& live_;
    std::atomic<int> refs_{0};
};

struct tokens {
    std::atomic<int> live{0};
    std::atomic<bool> refuse{false};
    // The returned function captures `this`, so the tokens object has to outlive the serializer;
    // the tests declare it first for that reason. Setting `refuse` makes the source throw, which
    // addTask and flush turn into a false result.
    tlyn::serializer::tokenSource source() {
        return [this] {
            if (refuse) throw std::runtime_error("shutting down");
            return service_ptr(new countedToken(live));
        };
    }
};

TEST(Serializer, RunsTasksInOrderAndFlushWaitsForThem) {
    tokens t;
    tlyn::serializer s("test serializer", t.source());
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::mutex lock;
    std::vector<int> order;
    // Blocks the worker until the gate opens, so the 20 tasks that follow stay queued. That makes
    // the count of 1 + 20 = 21 tokens below certain and not a matter of timing.
    ASSERT_TRUE(s.addTask([&] { opened.wait(); }));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(s.addTask([&, i] {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(i);
        }));
    EXPECT_EQ(t.live, 21); // every queued task holds shut-down
    auto flushed = std::async(std::launch::async, [&] { return s.flush(); });
    // flush() runs on another thread because it has to block here: the first task still waits for
    // the gate. A timeout is the expected result.
    EXPECT_EQ(flushed.wait_for(50ms), std::future_status::timeout);
    gate.set_value();
    EXPECT_TRUE(flushed.get());
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
    // Every token, the marker's own as well, was let go before flush returned.
    EXPECT_EQ(t.live, 0);
}

TEST(Serializer, FailingTaskDoesNotStopTheQueue) {
    tokens t;
    tlyn::serializer s("test serializer", t.source());
    std::atomic<bool> after{false};
    EXPECT_TRUE(s.addTask([] { throw std::runtime_error("task failed"); }));
    EXPECT_TRUE(s.addTask(nullptr)); // calling an empty function fails inside the worker only
    EXPECT_TRUE(s.addTask([&] { after = true; }));
    // Reaching the end of the queue shows that the worker survived both failures, and the zero
    // count shows that failed tasks gave their tokens back too.
    EXPECT_TRUE(s.flush());
    EXPECT_TRUE(after);
    EXPECT_EQ(t.live, 0);
}

TEST(Serializer, RefusedTokenMeansNotQueued) {
    tokens t;
    tlyn::serializer s("test serializer", t.source());
    t.refuse = true;
    std::atomic<bool> ran{false};
    EXPECT_FALSE(s.addTask([&] { ran = true; }));
    // flush() queues a marker that needs a token of its own, so it fails as well while tokens are
    // refused.
    EXPECT_FALSE(s.flush());
    t.refuse = false;
    // This flush drains the queue, so a refused task that had been queued after all would have run
    // by the time `ran` is read.
    EXPECT_TRUE(s.flush());
    EXPECT_FALSE(ran);
}

TEST(Serializer, FlushFromItsOwnTaskDoesNotDeadlock) {
    tokens t;
    tlyn::serializer s("test serializer", t.source());
    std::promise<bool> inner;
    // Waiting here would mean the worker waiting for itself, so flush() has to return false. The
    // test blocks on the future until the task has reported that result.
    s.addTask([&] { inner.set_value(s.flush()); });
    EXPECT_FALSE(inner.get_future().get());
}

// Pumps the calling thread's loop for about `time`.
void pump(platform::message_loop& loop, tlyn::main_thread_timer_service& timers, double time) {
    // `stop` must stay alive until the loop ends, since dropping the handle would cancel the timer
    // and nothing would post the quit message. That message makes get_message return false.
    auto stop = timers.add_timer(time, [] { platform::post_quit_message(0); });
    platform::message msg;
    while (loop.get_message(msg))
        loop.dispatch_message(msg);
}

TEST(MainThreadTimers, PeriodsRoundToWholeMillisecondsAtLeastOne) {
    // Seconds are rounded to the nearest millisecond and then raised to at least 1: 0.0004 s is
    // 0.4 ms, which rounds to 0 and becomes 1, while 1.5 ms becomes 2.
    EXPECT_EQ(tlyn::main_thread_timer_service::periodMs(0.0004), 1);
    EXPECT_EQ(tlyn::main_thread_timer_service::periodMs(0), 1);
    EXPECT_EQ(tlyn::main_thread_timer_service::periodMs(0.0015), 2);
    EXPECT_EQ(tlyn::main_thread_timer_service::periodMs(0.5), 500);
}

TEST(MainThreadTimers, TinyPeriodFiresAboutEveryMillisecond) {
    platform::message_loop loop;
    tlyn::main_thread_timer_service timers;
    std::atomic<int> fired{0};
    std::thread::id firedOn;
    auto handle = timers.add_timer(0.0004, [&] {
        ++fired;
        firedOn = std::this_thread::get_id();
    });
    pump(loop, timers, 0.1);
    EXPECT_GE(fired.load(), 20); // about 100 at 1 ms; generous for slow machines
    EXPECT_EQ(firedOn, std::this_thread::get_id());
    // Released on the main thread, the timer stops at once; the second pump gives any leftover
    // firing a chance to show.
    handle.reset();
    const int before = fired.load();
    pump(loop, timers, 0.02);
    EXPECT_EQ(fired.load(), before);
}

TEST(MainThreadTimers, ReleaseOnAnotherThreadTakesEffectOnTheMainThread) {
    platform::message_loop loop;
    tlyn::main_thread_timer_service timers;
    auto handle = timers.add_timer(0.001, [] {});
    EXPECT_EQ(timers.count(), 1u);
    // The handle is moved into the thread's function, so the last reference is dropped on that
    // thread. join() makes sure this has happened before the count is read.
    std::thread([h = std::move(handle)]() mutable { h.reset(); }).join();
    EXPECT_EQ(timers.count(), 1u); // still there until the main thread handled it
    pump(loop, timers, 0.01);
    EXPECT_EQ(timers.count(), 0u);
}

// A handle kept by a longer-lived holder (a static one at exit) is let go
// after its service is gone, on the main thread and on another: the release
// touches nothing of the service (AddressSanitizer sees a use after free
// otherwise).
TEST(MainThreadTimers, HandleReleasedAfterItsServiceTouchesNothing) {
    platform::message_loop loop;
    tlyn::main_thread_timer_service::handle here, elsewhere;
    {
        tlyn::main_thread_timer_service timers;
        here = timers.add_timer(0.5, [] {});
        elsewhere = timers.add_timer(0.5, [] {});
    }
    here.reset();
    std::thread([h = std::move(elsewhere)]() mutable { h.reset(); }).join();
    tlyn::main_thread_timer_service later;
    auto fired = std::make_shared<int>(0);
    auto kept = later.add_timer(0.001, [fired] { ++*fired; });
    pump(loop, later, 0.05);
    EXPECT_GT(*fired, 0) << "the loop still serves a later service";
}

// 2024-03-05 13:00:00 UTC as a file time, and one day in 100 ns units.
constexpr uint64_t day = 864000000000ull;
// Unix seconds for the start of the day, plus the seconds from 1601 to 1970, times ten million for
// 100 ns units.
constexpr uint64_t midnight = (1709596800ull + 11644473600ull) * 10000000ull;
constexpr uint64_t onePm = midnight + day * 13 / 24;

// The time is stored before the hook runs, so a callback that unregisters itself still has that
// call on record.
struct tickLog : tlyn::wall_clock_callback {
    void on_tick(uint64_t time) override {
        times.push_back(time);
        if (onTick) onTick();
    }
    std::vector<uint64_t> times;
    std::function<void()> onTick;
};

struct wallClockFixture : testing::Test {
    uint64_t now = onePm;
    int ticksStarted = 0;
    // The clock reads `now`, which a test may change at will. The tick starter ignores the
    // function it is given and returns a dummy handle, so time is examined only on registration or
    // when a test calls tick().
    tlyn::wall_clock_service service{[this] { return now; },
                                     [this](std::function<void()>) -> std::shared_ptr<void> {
                                         ++ticksStarted;
                                         return std::make_shared<int>(0);
                                     }};
};

TEST_F(wallClockFixture, PeriodOfOneSecondIsTheShortestAccepted) {
    tickLog log;
    // Periods are in 100 ns units: 10000000 is exactly one second, and one unit less is refused.
    EXPECT_NO_THROW(service.register_callback(&log, 10000000));
    tickLog other;
    EXPECT_THROW(service.register_callback(&other, 9999999), zcl::exception_invalid_params);
}

TEST_F(wallClockFixture, DailyCallbackFiresAtOnceWithTodaysMidnightThenAtTheNext) {
    tickLog log;
    service.register_callback(&log, day);
    // The callback receives the start of the current period and not the present time: registered
    // at 13:00, it gets that day's midnight.
    EXPECT_EQ(log.times, (std::vector<uint64_t>{midnight}));
    EXPECT_TRUE(service.ticking());
    now = midnight + day - 1;
    service.tick();
    EXPECT_EQ(log.times.size(), 1u);
    // The tick comes 0.2 seconds late, yet the callback gets the exact boundary, midnight + day.
    now = midnight + day + 2000000; // within the 0.5-second tick
    service.tick();
    EXPECT_EQ(log.times, (std::vector<uint64_t>{midnight, midnight + day}));
    service.register_callback(&log, day); // again: fires at once again
    EXPECT_EQ(log.times.size(), 3u);
    EXPECT_EQ(ticksStarted, 1);
}

TEST_F(wallClockFixture, CallbackMayUnregisterItselfAndTheLastStopsTheTick) {
    tickLog a, b;
    service.register_callback(&a, 10000000);
    service.register_callback(&b, 10000000);
    // The hooks are set after registration, because registering calls back at once and would
    // otherwise unregister too early. Both then leave during one tick, and b must still get its
    // second call although a was removed just before.
    a.onTick = [&] { service.unregister_callback(&a); };
    b.onTick = [&] { service.unregister_callback(&b); };
    now += 10000000;
    service.tick();
    EXPECT_EQ(a.times.size(), 2u);
    EXPECT_EQ(b.times.size(), 2u);
    EXPECT_FALSE(service.ticking());
}

} // namespace
