// The position-following clock on a test millisecond counter: the counter's
// wrap, ticks while the player plays, stands paused and resumes, and seeks
// that move the position without moving the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "plugins/video/input/graph/reference_clock.h"

namespace {

using graph::ReferenceClock;

std::atomic<uint32_t> g_now{0};
uint32_t TestNow() { return g_now.load(); }

constexpr int64_t kSecond = 10000000;
constexpr int64_t kMs = 10000;

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { graph::SetMillisecondCounter(&TestNow); }
    void TearDown() override { graph::SetMillisecondCounter(nullptr); }
    static void Advance(uint32_t ms) { g_now += ms; }
};

TEST_F(ClockTest, CounterWrapBetweenAnchorAndNowIsTheShortWay) {
    g_now = 0xFFFFFFF0u;
    ReferenceClock clock(0);
    const int64_t at_anchor = clock.GetPrivateTime();
    g_now = 0x10u;
    EXPECT_EQ(clock.GetPrivateTime() - at_anchor, 320000);
    EXPECT_EQ(clock.GetTime() - at_anchor, 320000);
}

TEST_F(ClockTest, PausedClockStandsStillAtTheNextTickAndNeverGoesBack) {
    g_now = 1000;
    int64_t position = 5 * kSecond;
    ReferenceClock clock(position);
    const int64_t start = clock.GetTime();
    // Playing: each 40-ms tick moves the clock by what the position moved.
    for (int tick = 0; tick < 5; ++tick) {
        Advance(40);
        position += 40 * kMs;
        clock.Reanchor(position);
    }
    EXPECT_EQ(clock.GetTime(), start + 200 * kMs);
    // Paused just after a tick: it runs on until the next one...
    Advance(30);
    const int64_t before_pause_tick = clock.GetTime();
    EXPECT_EQ(before_pause_tick, start + 230 * kMs);
    Advance(10);
    clock.Reanchor(position);
    // ...which brings its own time back, but the time handed out stays.
    EXPECT_EQ(clock.GetPrivateTime(), start + 200 * kMs);
    EXPECT_EQ(clock.GetTime(), before_pause_tick);
    for (int tick = 0; tick < 10; ++tick) {
        Advance(40);
        clock.Reanchor(position);
        EXPECT_EQ(clock.GetPrivateTime(), start + 200 * kMs);
        EXPECT_EQ(clock.GetTime(), before_pause_tick);
    }
    // Resumed: it goes on from where it stood.
    for (int tick = 0; tick < 3; ++tick) {
        Advance(40);
        position += 40 * kMs;
        clock.Reanchor(position);
    }
    EXPECT_EQ(clock.GetPrivateTime(), start + 320 * kMs);
    EXPECT_EQ(clock.GetTime(), start + 320 * kMs);
}

TEST_F(ClockTest, AResumeTakesTheTimeBackToWhereTheReferenceStood) {
    g_now = 1000;
    int64_t position = 5 * kSecond;
    ReferenceClock clock(position);
    const int64_t start = clock.GetTime();
    Advance(40);
    position += 40 * kMs;
    clock.Reanchor(position);
    // Paused just after that tick: the time handed out runs on to the next.
    Advance(35);
    EXPECT_EQ(clock.GetTime(), start + 75 * kMs);
    Advance(5);
    clock.Reanchor(position);
    EXPECT_EQ(clock.GetTime(), start + 75 * kMs) << "stands still, ahead of the reference";
    // The player goes on 20 ms into the next tick, 10 ms of sound on.
    Advance(20);
    position += 10 * kMs;
    clock.Resume(position);
    EXPECT_EQ(clock.GetTime(), start + 50 * kMs) << "where the reference stands";
    // Playing again, the time follows the reference from there.
    Advance(40);
    position += 40 * kMs;
    clock.Reanchor(position);
    EXPECT_EQ(clock.GetTime(), start + 90 * kMs);
    Advance(15);
    EXPECT_EQ(clock.GetTime(), start + 105 * kMs);
}

TEST_F(ClockTest, SeekMovesThePositionWithoutAJump) {
    g_now = 50;
    int64_t position = 12 * kSecond + kSecond / 2;
    ReferenceClock clock(position);
    Advance(40);
    position += 40 * kMs;
    clock.Reanchor(position);
    Advance(15);
    const int64_t before = clock.GetTime();
    position += 60 * kSecond;
    clock.Seek(position);
    EXPECT_EQ(clock.GetTime(), before);
    // The next tick adds only what the position moved since the seek.
    Advance(25);
    position += 25 * kMs;
    clock.Reanchor(position);
    EXPECT_EQ(clock.GetTime(), before + 25 * kMs);
    // A seek back does not take the clock back either.
    clock.Seek(position - 30 * kSecond);
    EXPECT_EQ(clock.GetTime(), before + 25 * kMs);
}

TEST(MillisecondCounter, IsTheMonotonicClockInMilliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto expected = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
    const uint32_t counted = graph::TimeGetTime();
    EXPECT_LE(static_cast<uint32_t>(counted - expected), 1000u);
}

} // namespace
