#include "foundation/kv/condition_thread.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/timer_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

template <typename Predicate> bool eventually(Predicate p, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!p()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(KvRunWithTimeout, AnswersTrueWhenTheWorkEndsInTime) {
    int ran = 0;
    EXPECT_TRUE(KV::runWithTimeout(5, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(KV::currentAbort(), nullptr);
}

TEST(KvRunWithTimeout, StopsAWaitThatOutlastsTheLimit) {
    std::atomic<bool> aborted{false};
    const auto start = std::chrono::steady_clock::now();
    const bool finished = KV::runWithTimeout(1, [&] {
        try {
            KV::sleep(3);
        } catch (const KV::user_abort&) {
            aborted = true;
            throw;
        }
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(finished);
    EXPECT_TRUE(aborted);
    EXPECT_LT(took, 2900ms); // the three-second wait did not run out
    EXPECT_EQ(KV::currentAbort(), nullptr);
}

TEST(KvRunWithTimeout, TheCallersOwnAbortEndsItWithUserAbort) {
    KV::waitable outer;
    KV::abortScope scope(outer);
    std::thread setter([&] {
        std::this_thread::sleep_for(200ms);
        outer.set();
    });
    EXPECT_THROW(KV::runWithTimeout(10, [] { KV::sleep(10); }), KV::user_abort);
    setter.join();
    EXPECT_EQ(KV::currentAbort(), &outer);
}

TEST(KvRunWithTimeout, OtherFailuresPassThroughAndTheAbortObjectComesBack) {
    KV::waitable outer;
    KV::abortScope scope(outer);
    EXPECT_THROW(KV::runWithTimeout(5, [] { throw KV::network_error("refused"); }), KV::network_error);
    EXPECT_EQ(KV::currentAbort(), &outer);
    // An abort of an object the work installed itself is not the time limit.
    EXPECT_THROW(KV::runWithTimeout(5, [] { throw KV::user_abort(); }), KV::user_abort);
    EXPECT_EQ(KV::currentAbort(), &outer);
}

TEST(KvConditionService, FiresOnceForAnObjectAlreadySet) {
    KV::conditionService service;
    KV::waitable object;
    object.set();
    std::atomic<int> calls{0};
    auto handle = service.callOnCondition(
        object, [&] { ++calls; }, false);
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    object.reset();
    object.set();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST(KvConditionService, FiresWhenTheObjectIsSetLaterAndNotAfterCancel) {
    KV::conditionService service;
    KV::waitable first, second;
    std::atomic<int> firstCalls{0}, secondCalls{0};
    auto a = service.callOnCondition(
        first, [&] { ++firstCalls; }, true);
    auto b = service.callOnCondition(
        second, [&] { ++secondCalls; }, true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firstCalls.load(), 0);
    b.reset();
    second.set();
    first.set();
    ASSERT_TRUE(eventually([&] { return firstCalls.load() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(secondCalls.load(), 0);
}

TEST(KvConditionService, ThreadEndsSoonAfterTheLastRegistrationGoes) {
    KV::conditionService service;
    KV::waitable object;
    auto handle = service.callOnCondition(
        object, [] {}, false);
    EXPECT_TRUE(service.isRunning());
    handle.reset();
    EXPECT_TRUE(eventually([&] { return !service.isRunning(); }, 1000ms));
    auto again = service.callOnCondition(
        object, [] {}, false);
    EXPECT_TRUE(service.isRunning());
}

TEST(KvConditionService, ShutdownEndsAWaitWithoutLimitAndRegistersNothingAfter) {
    KV::conditionService service;
    KV::waitable object;
    auto handle = service.callOnCondition(
        object, [] {}, false);
    service.shutdown();
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(service.callOnCondition(
                  object, [] {}, false),
              nullptr);
}

TEST(KvTimerThread, ThreadEndsWithinABoundedTimeAfterTheLastTimerGoes) {
    KV::timerService service;
    auto handle = service.registerTimer(10, [] {});
    handle.reset();
    EXPECT_TRUE(eventually([&] { return !service.isRunning(); }, 1000ms));
}

TEST(KvTimerThread, CancelWaitsForACallUnderTheLockInProgress) {
    KV::timerService service;
    std::promise<void> entered;
    std::atomic<bool> callDone{false};
    std::atomic<bool> first{true};
    auto handle = service.registerTimer(
        0.05,
        [&] {
            if (!first.exchange(false)) return;
            entered.set_value();
            std::this_thread::sleep_for(300ms);
            callDone = true;
        },
        true);
    entered.get_future().wait();
    std::thread canceller([&] { handle.reset(); });
    canceller.join();
    EXPECT_TRUE(callDone); // the release returned only after the call
}

// A millisecond clock that moves only when the test says so.
struct fakeClock {
    std::atomic<uint64_t> ms{1000000};
    std::atomic<int> reads{0};
};

class KvTimerStall : public ::testing::TestWithParam<bool> {};

TEST_P(KvTimerStall, ABlockedTimerCatchesUpTwiceThenKeepsWholeSeconds) {
    fakeClock clock;
    KV::timerService service([&] {
        ++clock.reads;
        return clock.ms.load();
    });
    const uint64_t t0 = clock.ms;
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    auto handle = service.registerTimer(
        1.0,
        [&] {
            if (++calls == 1) {
                std::unique_lock<std::mutex> guard(lock);
                cv.wait(guard, [&] { return release; });
            }
        },
        GetParam());
    clock.ms = t0 + 1000;
    service.wake();
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    clock.ms = t0 + 4500; // the first call blocked for 3.5 seconds
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([&] { return calls.load() == 3; }));
    const auto advance = [&](uint64_t ms) {
        clock.ms = ms;
        for (int i = 0; i < 2; ++i) {
            const int before = clock.reads.load();
            service.wake();
            ASSERT_TRUE(eventually([&] { return clock.reads.load() > before; }));
        }
    };
    advance(t0 + 4999);
    EXPECT_EQ(calls.load(), 3);
    advance(t0 + 5000);
    EXPECT_EQ(calls.load(), 4);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheLock, KvTimerStall, ::testing::Bool());

} // namespace
