#include "platform/system/event.h"

#include <gtest/gtest.h>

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
    EXPECT_FALSE(ev.wait_for(0.0004));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

TEST(WaitMultiple, ReturnsTheFirstSetEventAndConsumesOnlyThat) {
    platform::event manual(true), automatic(false), other(false);
    platform::event* events[] = {&manual, &automatic, &other};
    EXPECT_EQ(platform::wait_multiple(events, 3, 0.001), -1);
    automatic.set();
    other.set();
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
    ev.set();
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 1);
}

} // namespace
