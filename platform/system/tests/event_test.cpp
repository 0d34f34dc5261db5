/*
 * Checks that an event's set state, its pollable descriptor and its waits agree, for manual-reset
 * events, which stay set until reset, and auto-reset ones, which a successful wait clears. The
 * single-threaded cases set, reset and wait in a fixed order and compare is_set, the wait's result
 * and poll. The racing cases join their threads before they compare, so nothing changes the event
 * during the final checks. wait_multiple must return the lowest index that is set, or -1 when the
 * time runs out.
 */
#include "platform/system/event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>

namespace {

TEST(Event, ManualResetStaysSetUntilReset) {
    platform::event ev(true, false);
    EXPECT_FALSE(ev.is_set());
    ev.set();
    ev.set(); // setting twice needs only one reset
    EXPECT_TRUE(ev.wait_for(0));
    EXPECT_TRUE(ev.wait_for(0));
    ev.reset();
    EXPECT_FALSE(ev.is_set());
    EXPECT_FALSE(ev.wait_for(0));
}

TEST(Event, AutoResetIsConsumedByTheWaitThatSeesIt) {
    platform::event ev(false, true);
    EXPECT_TRUE(ev.is_set()); // looking does not consume
    EXPECT_TRUE(ev.wait_for(0));
    EXPECT_FALSE(ev.is_set());
    EXPECT_FALSE(ev.wait_for(0));
}

TEST(Event, DescriptorIsReadableExactlyWhileSet) {
    platform::event ev;
    pollfd p{ev.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ev.set();
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    ev.reset();
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST(Event, WaitWithoutLimitWakesWhenAnotherThreadSets) {
    platform::event ev;
    // The delay makes it likely that the wait is already blocked when set comes; an earlier set
    // would pass too, since it persists.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ev.set();
    });
    EXPECT_TRUE(ev.wait_for(-1));
    setter.join();
}

TEST(Event, TinyPositiveTimeOutIsAWaitNotAPoll) {
    platform::event ev;
    const auto start = std::chrono::steady_clock::now();
    // Must last at least 1 ms: a time-out cut down to 0 whole milliseconds would return at once.
    EXPECT_FALSE(ev.wait_for(0.0004));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

TEST(WaitMultiple, ReturnsTheFirstSetEventAndConsumesOnlyThat) {
    platform::event manual(true), automatic(false), other(false);
    platform::event* events[] = {&manual, &automatic, &other};
    EXPECT_EQ(platform::wait_multiple(events, 3, 0.001), -1);
    automatic.set();
    other.set();
    // Index 0 is unset, so 1 wins over 2; the next call finds 2 still set.
    EXPECT_EQ(platform::wait_multiple(events, 3, 0), 1);
    EXPECT_FALSE(automatic.is_set());
    EXPECT_TRUE(other.is_set());
    EXPECT_EQ(platform::wait_multiple(events, 3, 0), 2);
    manual.set();
    EXPECT_EQ(platform::wait_multiple(events, 3, -1), 0);
    EXPECT_TRUE(manual.is_set());
}

TEST(WaitMultiple, OnlyOneOfTwoWaitersTakesAnAutoResetEvent) {
    platform::event ev(false);
    std::atomic<int> woken{0};
    std::thread a([&] { woken += ev.wait_for(0.2) ? 1 : 0; });
    std::thread b([&] { woken += ev.wait_for(0.2) ? 1 : 0; });
    // Whichever thread takes the set adds 1; the other times out and adds 0.
    ev.set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
}

bool readable(const platform::event& ev) {
    pollfd p{ev.fd(), POLLIN, 0};
    // poll also counts a descriptor with only an error flag, so POLLIN is tested as well.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// The event keeps its state beside the descriptor: whatever order racing
// threads set, reset and take it in, the two agree once they are done, and a
// waiter on the descriptor alone sees what is_set says.
TEST(Event, StateAndDescriptorAgreeAfterRacingSetsResetsAndWaits) {
    for (const bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        for (int round = 0; round < 20; ++round) {
            platform::event ev(manual, round % 2 == 0);
            std::atomic<bool> go{false};
            const auto hammer = [&](int kind) {
                // Spinning until go is set lets the four threads start together and overlap.
                while (!go.load()) {
                }
                for (int i = 0; i < 2000; ++i) {
                    if (kind == 0) ev.set();
                    if (kind == 1) ev.reset();
                    if (kind == 2) platform::wait_multiple(std::array{&ev}.data(), 1, 0);
                }
            };
            std::thread a(hammer, 0), b(hammer, 1), c(hammer, 2), d(hammer, 0);
            go = true;
            a.join();
            b.join();
            c.join();
            d.join();
            // Either state may win the race; only a disagreement fails.
            ASSERT_EQ(ev.is_set(), readable(ev)) << "round " << round;
            // One set and one reset must still move both, so no surplus signal may be left from
            // the race.
            ev.set();
            EXPECT_TRUE(ev.is_set());
            EXPECT_TRUE(readable(ev));
            ev.reset();
            EXPECT_FALSE(ev.is_set());
            EXPECT_FALSE(readable(ev));
        }
    }
}

TEST(Event, AnEventMadeSetIsReadableAndTakenByTheFirstWait) {
    platform::event manual(true, true), automatic(false, true);
    EXPECT_TRUE(readable(manual));
    EXPECT_TRUE(readable(automatic));
    platform::event* events[] = {&automatic, &manual};
    EXPECT_EQ(platform::wait_multiple(events, 2, 0), 0);
    EXPECT_FALSE(readable(automatic));
    EXPECT_EQ(platform::wait_multiple(events, 2, 0), 1);
    EXPECT_TRUE(readable(manual));
}

} // namespace
