// The standby request against a bus of its own: the test starts a private
// dbus-daemon, plays logind on it (its Inhibit hands out one end of a pipe,
// so the test sees the lock end when the other end closes) and points the
// system bus address at it.
#include "player/core/system/power_request.h"

#include <gtest/gtest.h>

#include "platform/system/tests/support/fake_logind.h"

namespace {

using logind_test::fake_logind;
using logind_test::private_bus;

TEST(PowerRequest, TakesASleepInhibitorWhileOnAndLetsItGoWhenOff) {
    private_bus bus;
    ASSERT_GT(bus.pid, 0);
    fake_logind logind(bus.address());
    ASSERT_TRUE(logind.ready);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);

    auto request = tlyn_core::logind_power_request_create("tamberlyne: Scanning");
    request->set(true);
    request->set(true); // already on: no second lock
    EXPECT_EQ(logind.calls(), (std::vector<std::string>{"sleep|tamberlyne|tamberlyne: Scanning|block"}));
    {
        pollfd p{logind.lock_ends.at(0), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0); // still held
    }
    request->set(false);
    EXPECT_TRUE(logind.released(0));

    // On again takes a new lock; ending the request ends it too.
    request->set(true);
    ASSERT_EQ(logind.calls().size(), 2u);
    request.reset();
    EXPECT_TRUE(logind.released(1));
}

} // namespace
