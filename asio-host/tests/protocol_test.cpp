// The host process seen from its pipes: framing of requests and replies,
// the end of input, commands with empty payloads, and how the process ends.
#include "asio-host/tests/support/host_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace asiotest;

namespace {

// Runs a host process for each test and talks to it through its input and output, as whole
// commands with call or as raw bytes, so that framing and shutdown can be checked from outside. A
// request is a header of three 32-bit words, the second the command and the third the payload
// length, followed by the payload. Tests that need a driver open the fake one with command 4
// first, and the fake's call log then shows how the host let go of it.
class HostProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        fake.addDriver(fakeA, "Fake A");
        host = std::make_unique<hostProcess>(fake.environment());
    }
    void openFake() { ASSERT_EQ(host->call(4, clsidBytes(fakeA)).ok, 1u); }

    fakeSetup fake;
    // Declared after fake and so destroyed before it: the process handle goes while the setup it
    // was started from still exists.
    std::unique_ptr<hostProcess> host;
};

TEST_F(HostProtocol, QuitIsAnsweredAndEndsWithCodeZero) {
    const reply r = host->call(0);
    EXPECT_EQ(r.ok, 1u);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(host->waitExit(), 0);
}

TEST_F(HostProtocol, UnknownCommandFailsWithItsMessage) {
    const reply r = host->call(15);
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.body.size(), 15u);
    EXPECT_EQ(r.text(), "Unknown command");
}

TEST_F(HostProtocol, FailingCommandWithoutReplyWritesNothingAndTheNextIsServed) {
    host->send(5, {}, 1); // list channels without a driver fails
    host->send(15, {}, 7);
    EXPECT_FALSE(host->outputWithin(200));
    // Bytes left over from the two failed commands would be read here as this reply, so an empty
    // success also shows that the stream is still in step.
    const reply r = host->call(1);
    EXPECT_EQ(r.ok, 1u);
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(host->outputWithin(50));
}

TEST_F(HostProtocol, APayloadLongerThanAnyRequestEndsTheHostWithoutWaitingForIt) {
    // 3 GiB announced, none sent, the input left open: the host neither
    // reserves the bytes nor waits for them.
    const byteVector request = u32s({0, 10, 0xC0000000u});
    host->sendRaw(request.data(), request.size());
    EXPECT_EQ(host->waitExit(), 0);
}

TEST_F(HostProtocol, HeaderArrivingInPiecesIsAssembled) {
    const byteVector request = u32s({0, 6, 4});
    const byteVector gain = f32(0.5f);
    // Five of the header's twelve bytes: the first word and one byte of the command. The rest
    // follows as seven, then the four-byte gain as one and three, so no piece ends on a word
    // boundary until a part is complete.
    host->sendRaw(request.data(), 5);
    EXPECT_FALSE(host->outputWithin(100));
    host->sendRaw(request.data() + 5, 7);
    // The header is whole now, but the four payload bytes it announces are still due, so the
    // command must not run yet.
    EXPECT_FALSE(host->outputWithin(100));
    host->sendRaw(gain.data(), 1);
    host->sendRaw(gain.data() + 1, 3);
    EXPECT_EQ(host->receive().ok, 1u);
}

TEST_F(HostProtocol, EndOfInputClosesTheSessionAndReleasesTheDriver) {
    openFake();
    ASSERT_EQ(host->call(7, u32s({48000, 64, 0, 1})).ok, 1u);
    ASSERT_EQ(host->call(11).ok, 1u);
    host->closeInput();
    EXPECT_EQ(host->waitExit(), 0);
    const auto calls = fake.calls();
    // Without a script the fake makes no buffer switches, so no switch lines can land among the
    // last three calls. Their order matters: the driver is stopped before its buffers go, and
    // released last.
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"stop", "disposeBuffers", "release"}));
}

TEST_F(HostProtocol, FailedWriteEndsTheHostOrderly) {
    openFake();
    host->closeOutput();
    // The command itself is valid; it is sent only so that the host has a reply to write to the
    // closed pipe.
    host->send(1);
    EXPECT_EQ(host->waitExit(), 0);
    EXPECT_EQ(fake.calls().back(), "release");
}

struct emptyPayloadCase {
    uint32_t command;
    bool withDriver;
    uint32_t ok;
    const char* text;
};

class HostEmptyPayload : public HostProtocol, public ::testing::WithParamInterface<emptyPayloadCase> {};

TEST_P(HostEmptyPayload, IsDispatchedAtOnce) {
    const auto& c = GetParam();
    if (c.withDriver) openFake();
    const reply r = host->call(c.command);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text(), c.text);
}

// Commands 7 and 8 appear twice to pin the order of checks: without a driver the missing driver is
// reported, and only with one open does the empty payload count as the error. Command 4 rejects
// its payload without needing a driver, and 12 and 14 succeed with nothing open.
INSTANTIATE_TEST_SUITE_P(Commands, HostEmptyPayload,
                         ::testing::Values(emptyPayloadCase{2, false, 0, "Invalid argument"},
                                           emptyPayloadCase{3, false, 0, "Invalid argument"},
                                           emptyPayloadCase{4, false, 0, "Invalid argument"},
                                           emptyPayloadCase{6, false, 0, "Invalid argument"},
                                           emptyPayloadCase{7, false, 0, "Driver not open"},
                                           emptyPayloadCase{8, false, 0, "Driver not open"},
                                           emptyPayloadCase{7, true, 0, "Invalid argument"},
                                           emptyPayloadCase{8, true, 0, "Invalid argument"},
                                           emptyPayloadCase{12, false, 1, ""},
                                           emptyPayloadCase{14, false, 1, ""}));

TEST_F(HostProtocol, EmptyWriteSucceedsWhileOutputIsStarted) {
    openFake();
    ASSERT_EQ(host->call(7, u32s({48000, 64, 0})).ok, 1u);
    EXPECT_EQ(host->call(10).ok, 1u);
}

TEST_F(HostProtocol, EmptyWriteInNoiseModeKeepsTheHostServing) {
    openFake();
    ASSERT_EQ(host->call(8, u32s({0, 1})).ok, 1u);
    const reply write = host->call(10);
    EXPECT_EQ(write.ok, 1u);
    EXPECT_EQ(host->call(9).body, u32s({0}));
    EXPECT_EQ(host->call(1).ok, 1u);
}

TEST(HostFault, CrashingDriverEndsTheHostWithCodeThree) {
    fakeSetup fake;
    fake.addDriver(fakeA, "Crashing");
    fake.script("crashInStart 1");
    auto environment = fake.environment();
    // The sanitizers would report the fault themselves and end otherwise.
    environment["ASAN_OPTIONS"] = "handle_segv=0:handle_abort=0:detect_leaks=0";
    environment["UBSAN_OPTIONS"] = "handle_segv=0";
    environment["TSAN_OPTIONS"] = "handle_segv=0";
    hostProcess host(environment);
    ASSERT_EQ(host.call(4, clsidBytes(fakeA)).ok, 1u);
    // Sent without waiting for a reply, because the process dies inside the driver's start and
    // only its exit code is left to check.
    host.send(11);
    EXPECT_EQ(host.waitExit(), 3);
}

} // namespace
