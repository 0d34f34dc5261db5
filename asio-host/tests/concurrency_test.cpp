// Commands racing a driver that switches buffers from its own thread, and
// from inside start on the command's thread. Built with TAM_TSAN, a race
// ends the host with the sanitizer's exit code and fails the test.
#include "asio-host/tests/support/host_client.h"

#include <gtest/gtest.h>

using namespace asiotest;

TEST(HostConcurrency, CommandsAndDriverCallbacksTakeTurns) {
    fakeSetup fake;
    fake.addDriver(fakeA, "Fake");
    fake.script("bufferSize 16\ntypes 19\ncontinuous 1\nswitchInStart 3");
    auto environment = fake.environment();
    environment["TSAN_OPTIONS"] = "halt_on_error=1:exitcode=66";
    hostProcess host(environment);
    ASSERT_EQ(host.call(4, clsidBytes(fakeA)).ok, 1u);
    ASSERT_EQ(host.call(6, f32(0.5f)).ok, 1u);
    const std::vector<double> chunk(32, 0.125);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(host.call(7, u32s({48000, 64, 0, 1})).ok, 1u);
        ASSERT_EQ(host.call(10, f64s(chunk)).ok, 1u);
        ASSERT_EQ(host.call(11).ok, 1u);
        for (int i = 0; i < 20; ++i) {
            const reply free = host.call(9);
            ASSERT_EQ(free.ok, 1u);
            if (u32At(free.body, 0) >= 16) ASSERT_EQ(host.call(10, f64s(chunk)).ok, 1u);
            ASSERT_EQ(host.call(13).ok, 1u);
        }
        ASSERT_EQ(host.call(round % 2 ? 12 : 14).ok, 1u);
    }
    ASSERT_EQ(host.call(11).ok, 1u);
    ASSERT_EQ(host.call(0).ok, 1u);
    EXPECT_EQ(host.waitExit(), 0);
    EXPECT_EQ(fake.calls().back(), "release");
}
