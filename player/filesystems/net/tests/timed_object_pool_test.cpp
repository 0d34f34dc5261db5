#include "player/filesystems/net/timed_object_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// An object that reports its destruction.
struct tracked {
    explicit tracked(std::atomic<int>& destroyed) : destroyed(destroyed) {}
    ~tracked() { ++destroyed; }
    std::atomic<int>& destroyed;
};

// A millisecond clock that moves only when the test says so, shared by the
// pool and its timer service, counting the timer thread's reads.
struct fakeClock {
    std::atomic<uint64_t> ms{5000000};
    std::atomic<int> reads{0};
};

struct TimedObjectPoolClock : ::testing::Test {
    fakeClock clock;
    KV::timerService timers{[this] {
        ++clock.reads;
        return clock.ms.load();
    }};
    KV::timedObjectPool<tracked> pool{{[this] { return clock.ms.load(); }, &timers}};
    std::atomic<int> destroyed{0};

    std::unique_ptr<tracked> make() { return std::make_unique<tracked>(destroyed); }

    // Moves the clock by `ms` and waits until the timer thread has finished a
    // whole pass that saw the new time (the second read after the move starts
    // only after the first pass and its callbacks are done).
    void advance(uint64_t ms) {
        clock.ms += ms;
        for (int i = 0; i < 2; ++i) {
            const int before = clock.reads.load();
            timers.wake();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (clock.reads.load() <= before && timers.isRunning()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the timer thread did not run";
                std::this_thread::sleep_for(1ms);
            }
        }
    }
};

TEST_F(TimedObjectPoolClock, AnObjectComesBackUnderItsOwnKeyOnly) {
    auto object = make();
    tracked* raw = object.get();
    pool.put("http://a/", std::move(object));
    advance(9000);
    EXPECT_EQ(pool.take("http://b/"), nullptr);
    auto back = pool.take("http://a/");
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(pool.take("http://a/"), nullptr);
    EXPECT_EQ(destroyed, 0);
}

TEST_F(TimedObjectPoolClock, ObjectsOfOneKeyComeBackOldestFirst) {
    auto first = make(), second = make();
    tracked* a = first.get();
    tracked* b = second.get();
    pool.put("k", std::move(first));
    clock.ms += 100;
    pool.put("k", std::move(second));
    EXPECT_EQ(pool.take("k").get(), a);
    EXPECT_EQ(pool.take("k").get(), b);
}

TEST_F(TimedObjectPoolClock, AnObjectIdleForMoreThanTenSecondsGoesAtTheNextPurge) {
    pool.put("k", make());
    EXPECT_TRUE(pool.hasPurgeTimer());
    advance(10000); // exactly 10.0 s idle: kept
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(pool.size(), 1u);
    advance(1);
    // The purge runs every 2.0 s, so it may not have come yet; by 2.0 s
    // later it has.
    advance(2000);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_FALSE(pool.hasPurgeTimer()) << "the timer goes with the last object";
}

TEST_F(TimedObjectPoolClock, ANewerObjectOutlivesAnOlderOneOfTheSameKey) {
    pool.put("k", make());
    advance(6000);
    auto newer = make();
    tracked* kept = newer.get();
    pool.put("k", std::move(newer));
    advance(6000); // the first is 12 s idle, the second 6 s
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.take("k").get(), kept);
}

TEST_F(TimedObjectPoolClock, TheTimerExistsOnlyWhileThePoolHoldsObjects) {
    EXPECT_FALSE(pool.hasPurgeTimer());
    pool.put("a", make());
    pool.put("b", make());
    EXPECT_TRUE(pool.hasPurgeTimer());
    pool.take("a");
    EXPECT_TRUE(pool.hasPurgeTimer());
    pool.take("b");
    EXPECT_FALSE(pool.hasPurgeTimer());
}

TEST_F(TimedObjectPoolClock, AfterShutdownPutDestroysAtOnceAndTakeFindsNothing) {
    pool.put("k", make());
    pool.shutdown();
    EXPECT_EQ(destroyed, 1) << "shutdown destroys what the pool held";
    EXPECT_FALSE(pool.hasPurgeTimer());
    pool.put("k", make());
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(pool.take("k"), nullptr);
}

TEST(TimedObjectPool, ConcurrentPutsAndTakesLoseNoObject) {
    std::atomic<int> destroyed{0};
    std::atomic<int> taken{0};
    {
        KV::timedObjectPool<tracked> pool;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                const std::string key = "k" + std::to_string(t % 2);
                for (int i = 0; i < 500; ++i) {
                    pool.put(key, std::make_unique<tracked>(destroyed));
                    if (pool.take(key)) ++taken;
                }
            });
        for (auto& thread : threads)
            thread.join();
        // A taken object is destroyed by the caller at once; the rest wait.
        EXPECT_EQ(taken + static_cast<int>(pool.size()), 2000);
        EXPECT_EQ(destroyed, taken.load());
    }
    EXPECT_EQ(destroyed, 2000);
}

} // namespace
