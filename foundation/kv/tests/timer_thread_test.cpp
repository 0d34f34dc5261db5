/*
 * Tests the timer service, which calls registered callbacks on a thread of its own. Most tests
 * hand it a fakeClock and move that with advanceTo, so seconds of timer time pass without real
 * waiting; others use the real clock with short periods. A timer lives as long as its handle.
 * Clock and service are declared before the handles, so the handles are released first when a test
 * ends and the clock outlives the service that reads it.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/timer_thread.h"
#include "foundation/zcl/debug_text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A millisecond clock that moves only when the test says so, and counts how
// often the timer thread read it: each pass of the thread reads it once.
struct fakeClock {
    // Atomic because the test thread sets the time while the timer thread reads it.
    std::atomic<uint64_t> ms{1000000};
    std::atomic<int> reads{0};
    std::function<uint64_t()> function() {
        // Refers to this object, so the clock must outlive a service that uses the function.
        return [this] {
            ++reads;
            return ms.load();
        };
    }
};

// Polls every millisecond for up to five real seconds, whatever the fake clock says, and returns
// false instead of hanging.
template <typename Predicate> bool eventually(Predicate p) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!p()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Moves the clock and waits until the thread has finished a whole pass that
// saw the new time (two reads after the move: the second starts only after the
// first pass and its callbacks are done).
void advanceTo(fakeClock& clock, KV::timerService& service, uint64_t ms) {
    clock.ms = ms;
    for (int i = 0; i < 2; ++i) {
        // Taken before the wake, so a read that follows at once is not missed.
        const int before = clock.reads.load();
        service.wake();
        ASSERT_TRUE(eventually([&] { return clock.reads.load() > before; }));
    }
}

struct firingLog {
    std::mutex lock;
    std::vector<uint64_t> at; // clock values at each call
    std::size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return at.size();
    }
};

TEST(KvTimerThread, TimerKeptThreeAndAHalfPeriodsFiresThreeTimes) {
    fakeClock clock;
    KV::timerService service(clock.function());
    firingLog log;
    const uint64_t t0 = clock.ms;
    auto handle = service.registerTimer(1.0, [&] {
        std::lock_guard<std::mutex> guard(log.lock);
        log.at.push_back(clock.ms.load());
    });
    // The half steps show that nothing fires between the periods: at t0 + 1500 the next call is
    // not due before t0 + 2000.
    for (uint64_t step : {500, 1000, 1500, 2000, 2500, 3000, 3500})
        advanceTo(clock, service, t0 + step);
    handle.reset();
    EXPECT_EQ(log.at, (std::vector<uint64_t>{t0 + 1000, t0 + 2000, t0 + 3000}));
}

TEST(KvTimerThread, AfterAStallCallsTwiceThenKeepsTheGrid) {
    fakeClock clock;
    KV::timerService service(clock.function());
    const uint64_t t0 = clock.ms;
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    auto handle = service.registerTimer(1.0, [&] {
        // Only the first call blocks, which plays the part of a stalled timer thread.
        if (++calls == 1) {
            std::unique_lock<std::mutex> guard(lock);
            cv.wait(guard, [&] { return release; });
        }
    });
    clock.ms = t0 + 1000;
    service.wake();
    // The callback has to be running before the clock jumps, or the first call would already see
    // the late time.
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    clock.ms = t0 + 6000; // the first call blocked for five seconds
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    cv.notify_all();
    // The firings at 2000, 3000, 4000, 5000 and 6000 ms were missed, but only two calls make up
    // for them, which brings the total from 1 to 3.
    ASSERT_TRUE(eventually([&] { return calls.load() == 3; }));
    // The stall does not shift the timer: 6999 ms is still too early and 7000 ms, a whole number
    // of periods after t0, is on time.
    advanceTo(clock, service, t0 + 6999);
    EXPECT_EQ(calls.load(), 3);
    advanceTo(clock, service, t0 + 7000);
    EXPECT_EQ(calls.load(), 4);
}

TEST(KvTimerThread, TimersDueTogetherAreServedInRegistrationOrder) {
    fakeClock clock;
    KV::timerService service(clock.function());
    std::mutex lock;
    std::vector<char> order;
    auto record = [&](char c) {
        std::lock_guard<std::mutex> guard(lock);
        order.push_back(c);
    };
    const uint64_t t0 = clock.ms;
    // The clock stands still between the two registrations, so both timers are due at exactly t0 +
    // 1000 and only the order of registration can decide.
    auto a = service.registerTimer(1.0, [&] { record('a'); });
    auto b = service.registerTimer(1.0, [&] { record('b'); });
    advanceTo(clock, service, t0 + 1000);
    EXPECT_EQ(order, (std::vector<char>{'a', 'b'}));
}

TEST(KvTimerThread, ThrowingCallbackIsReportedAndTheThreadKeepsServing) {
    // Gathers the debug text under a lock, as it can arrive on the timer thread. Declared before
    // the service, so it still exists while that thread runs.
    struct collector : zcl::debug_text_receiver {
        void on_text(const char* text) override {
            std::lock_guard<std::mutex> guard(lock);
            texts.push_back(text);
        }
        std::mutex lock;
        std::vector<std::string> texts;
    } reports;
    fakeClock clock;
    KV::timerService service(clock.function());
    const uint64_t t0 = clock.ms;
    std::atomic<int> bad{0}, good{0};
    auto failing = service.registerTimer(1.0, [&] {
        ++bad;
        throw std::runtime_error("disk on fire");
    });
    advanceTo(clock, service, t0 + 1000);
    // Registered after the first failure at t0 + 1000, so it is due at 2000 and 3000 and gets two
    // calls where the failing timer gets three.
    auto later = service.registerTimer(1.0, [&] { ++good; });
    EXPECT_TRUE(later);
    advanceTo(clock, service, t0 + 2000);
    advanceTo(clock, service, t0 + 3000);
    EXPECT_EQ(bad.load(), 3);
    EXPECT_EQ(good.load(), 2);
    EXPECT_TRUE(service.isRunning());
    std::lock_guard<std::mutex> guard(reports.lock);
    ASSERT_FALSE(reports.texts.empty());
    EXPECT_NE(reports.texts[0].find("disk on fire"), std::string::npos);
}

TEST(KvTimerThread, HandleReleasedInsideItsCallbackStopsFurtherCalls) {
    fakeClock clock;
    KV::timerService service(clock.function());
    const uint64_t t0 = clock.ms;
    std::atomic<int> calls{0};
    std::shared_ptr<KV::onLeaving> handle;
    std::mutex lock;
    // Keeps the thread alive once the other timer is gone.
    auto keeper = service.registerTimer(1000.0, [] {});
    handle = service.registerTimer(1.0, [&] {
        ++calls;
        std::lock_guard<std::mutex> guard(lock);
        // Releases the timer from within its own call, so a release that waited for the running
        // callback to end would block here forever.
        handle.reset();
    });
    clock.ms = t0 + 5000; // due five times over: would be called twice
    advanceTo(clock, service, t0 + 5000);
    // The second call that normally follows a stall is left out, because the handle is already
    // gone.
    EXPECT_EQ(calls.load(), 1);
}

// The thread sleeps towards a timer's far firing; a timer due sooner, added
// meanwhile, is still served on time (the clock moves without a wake()).
TEST(KvTimerThread, ATimerDueBeforeTheThreadsNextLookWakesIt) {
    fakeClock clock;
    KV::timerService service(clock.function());
    const uint64_t t0 = clock.ms;
    std::atomic<int> far{0}, soon{0};
    auto farHandle = service.registerTimer(1000.0, [&] { ++far; });
    // Its first pass read the clock; registering below waits until it sleeps.
    ASSERT_TRUE(eventually([&] { return clock.reads.load() > 0; }));
    clock.ms = t0 + 1000;
    // Due at t0 + 1050, while the other timer is due only at t0 + 1000000. The registration itself
    // has to shorten the sleep of the thread.
    auto soonHandle = service.registerTimer(0.05, [&] { ++soon; });
    clock.ms = t0 + 1100;
    // Far below the 1000 seconds of the first timer, so a thread that slept on towards that one
    // would fail the test.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (soon.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(soon.load(), 0);
    EXPECT_EQ(far.load(), 0);
}

TEST(KvTimerThread, ThreadEndsAfterTheLastTimerAndStartsAgain) {
    KV::timerService service;
    std::atomic<int> calls{0};
    auto handle = service.registerTimer(0.01, [&] { ++calls; });
    EXPECT_TRUE(service.isRunning());
    ASSERT_TRUE(eventually([&] { return calls.load() >= 2; }));
    handle.reset();
    // The thread ends by itself some time after the last handle is released, so this has to be
    // polled.
    ASSERT_TRUE(eventually([&] { return !service.isRunning(); }));
    auto again = service.registerTimer(0.01, [&] { ++calls; });
    EXPECT_TRUE(service.isRunning());
    // A fresh starting count, so that calls made by the first timer do not count for the second.
    const int before = calls.load();
    EXPECT_TRUE(eventually([&] { return calls.load() > before; }));
}

TEST(KvTimerThread, RegistersNothingAfterShutdown) {
    KV::timerService service;
    service.shutdown();
    // After a shutdown the caller gets a null handle and no exception, and no thread is started.
    EXPECT_EQ(service.registerTimer(1.0, [] {}), nullptr);
    EXPECT_FALSE(service.isRunning());
}

TEST(KvTimerThread, RefusesPeriodsThatAreNotPositive) {
    KV::timerService service;
    EXPECT_THROW(service.registerTimer(0, [] {}), KV::invalid_input);
    // The period is checked before a thread is started for the timer.
    EXPECT_FALSE(service.isRunning());
}

TEST(KvTimerThread, GlobalServiceRunsCallbacksOnItsOwnThread) {
    std::promise<std::thread::id> firedOn;
    std::atomic<bool> once{false};
    auto handle = KV::registerTimer(0.005, [&] {
        // The timer keeps firing every 5 ms, and setting the promise a second time would throw.
        if (!once.exchange(true)) firedOn.set_value(std::this_thread::get_id());
    });
    auto future = firedOn.get_future();
    // Waits with a limit, so a timer that never fires fails the test instead of blocking it.
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

} // namespace
