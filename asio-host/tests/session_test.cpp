// The driver session through the host: starting output, the queue, the
// buffer switch with underruns and rate changes, pending frames and noise.
#include "asio-host/tests/support/host_client.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace asiotest;

namespace {

// Scripts the fake driver, opens it in a host process and steers a session by commands, then
// compares the replies and the sample data the fake dumped. Command 7 sets up output from a rate,
// a queue length in frames and a list of channels; 10 queues interleaved doubles, 11 starts the
// driver and 12 stops it. Command 9 returns the free room in the queue and 13 the frames not yet
// played, while 8 sets up noise instead of a queue. A session has to be set up by 7 or 8 before it
// can be written to or started with buffers in place.
constexpr uint32_t float64LSB = 20;

// The doubles of one channel's half in switch `index` of the fake's dump.
std::vector<double> switchedHalf(const byteVector& dump, std::size_t channels, std::size_t frames,
                                 std::size_t index, std::size_t channel) {
    std::vector<double> values(frames);
    // The dump holds switch after switch, and within each one channel after the other, at eight
    // bytes a sample, so the script must choose type 20. For two channels of 8 frames, switch 1
    // and channel 1 start at (1 * 2 + 1) * 8 * 8 = 192 and end at 256.
    const std::size_t at = ((index * channels) + channel) * frames * 8;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. A
    // dump that is too short fails the test here and yields zeros instead of a read past its end.
    EXPECT_LE(at + frames * 8, dump.size());
    if (at + frames * 8 <= dump.size()) std::memcpy(values.data(), dump.data() + at, frames * 8);
    return values;
}

class Session : public ::testing::Test {
protected:
    // The script has to be written before command 4, because the fake reads it once, when it is
    // constructed.
    void start(const std::string& script) {
        fake.addDriver(fakeA, "Fake");
        fake.script(script);
        host = std::make_unique<hostProcess>(fake.environment());
        ASSERT_EQ(host->call(4, clsidBytes(fakeA)).ok, 1u);
    }
    reply call(uint32_t command, const byteVector& payload = {}) { return host->call(command, payload); }
    uint64_t pending() {
        const reply r = call(13);
        EXPECT_EQ(r.ok, 1u) << r.text();
        // A reply of the wrong size becomes the largest 64-bit value, which no test expects, so it
        // cannot pass for a real count.
        return r.body.size() == 8 ? u64At(r.body, 0) : ~0ull;
    }

    fakeSetup fake;
    std::unique_ptr<hostProcess> host;
};

struct startFailure {
    const char* script;
    // The words of command 7: rate, queue length in frames, then one device channel index for each
    // channel played.
    std::vector<uint32_t> payload;
    const char* message;
};

class SessionStartFailure : public Session, public ::testing::WithParamInterface<startFailure> {};

TEST_P(SessionStartFailure, ReportsTheFirstFailingCheckAndClearsTheSession) {
    start(GetParam().script);
    byteVector payload;
    for (uint32_t v : GetParam().payload) {
        const auto more = u32s({v});
        payload.insert(payload.end(), more.begin(), more.end());
    }
    // Where the driver allows a session before, that one is cleared as well.
    call(8, u32s({0}));
    const reply r = call(7, payload);
    EXPECT_EQ(r.ok, 0u);
    EXPECT_EQ(r.text(), GetParam().message);
    // Both replies show that nothing is left of the session that command 8 may have set up just
    // before.
    EXPECT_EQ(call(9).text(), "Playback not active");
    EXPECT_EQ(call(10, f64s({0.0})).text(), "Playback not active");
}

// Each script breaks one step of the setup. With setRateIgnored the fake reports success but stays
// at 44100, so the failure shows only when the rate is read back. With two outputs the valid
// indexes are 0 and 1; 2 is the first beyond them, and 0xFFFFFFFF would be -1 if taken as signed.
// In "types 16,32" channel 0 is fine and only channel 1 has the unsupported type.
INSTANTIATE_TEST_SUITE_P(
    Checks, SessionStartFailure,
    ::testing::Values(
        startFailure{"rates 48000", {44100, 64, 0}, "Sample rate of 44100 Hz not supported by this device"},
        startFailure{"getChannelsFails 1", {48000, 64, 0}, "Could not query channel counts"},
        startFailure{"rate 44100\nsetRateIgnored 1", {48000, 64, 0}, "Could not set sample rate to 48000 Hz"},
        startFailure{"getRateFails 1", {48000, 64, 0}, "Could not query sample rate"},
        startFailure{"outputs 2", {48000, 64, 0, 2}, "Device channel index out of range"},
        startFailure{"outputs 2", {48000, 64, 0xFFFFFFFFu}, "Device channel index out of range"},
        startFailure{"channelInfoFails 1", {48000, 64, 0}, "Could not query channel information"},
        startFailure{"types 16,32", {48000, 64, 0, 1}, "Unsupported sample type"},
        startFailure{"bufferSizeFails 1", {48000, 64, 0}, "Could not query ASIO buffer sizes"},
        startFailure{"createFails 1", {48000, 64, 0}, "Could not create ASIO buffers"}));

TEST_F(Session, StartFailureOfTheDriverIsReported) {
    start("startFails 1");
    // Setting up succeeds because it only creates the buffers; the driver's start is not called
    // until command 11.
    ASSERT_EQ(call(7, u32s({48000, 64, 0})).ok, 1u);
    EXPECT_EQ(call(11).text(), "Could not start ASIO playback");
}

TEST_F(Session, QueueHoldsAtLeastTwoDriverBuffers) {
    start("bufferSize 8");
    // 5 frames are raised to two driver buffers, 2 * 8 = 16. The 100 below is already above that
    // and is kept as it is, not rounded to a multiple of 8.
    ASSERT_EQ(call(7, u32s({48000, 5, 0, 1})).ok, 1u);
    EXPECT_EQ(call(9).body, u32s({16}));
    ASSERT_EQ(call(7, u32s({48000, 100, 1, 0})).ok, 1u);
    EXPECT_EQ(call(9).body, u32s({100}));
}

TEST_F(Session, AQueueOverTheLimitIsRefusedAndTheHostServesOn) {
    start("bufferSize 8");
    // Four thousand million frames of two channels would be 64 GiB of samples.
    EXPECT_EQ(call(7, u32s({48000, 0xFFFFFFFFu, 0, 1})).text(), "Invalid argument");
    EXPECT_EQ(call(9).text(), "Playback not active");
    // The limit is tested from both sides: 4194304 frames are accepted and one more is refused.
    EXPECT_EQ(call(7, u32s({48000, 1u << 22, 0, 1})).ok, 1u) << "the largest queue is taken";
    EXPECT_EQ(call(7, u32s({48000, (1u << 22) + 1, 0, 1})).text(), "Invalid argument");
    ASSERT_EQ(call(7, u32s({48000, 10, 0, 1})).ok, 1u);
    EXPECT_EQ(call(9).body, u32s({16}));
}

TEST_F(Session, WritesThatDoNotFitAreRefusedWhole) {
    start("bufferSize 8");
    ASSERT_EQ(call(7, u32s({48000, 10, 0, 1})).ok, 1u); // 16 frames of room
    // Three doubles are one and a half frames of two channels. The 34 below are 17 whole frames,
    // one more than fits, and 32 fill the queue exactly. The room stays at 16 after each refusal,
    // so no part of a refused write was queued.
    EXPECT_EQ(call(10, f64s({0.1, 0.2, 0.3})).text(), "Invalid argument");
    EXPECT_EQ(call(9).body, u32s({16}));
    EXPECT_EQ(call(10, f64s(std::vector<double>(34, 0.5))).text(), "Invalid argument");
    EXPECT_EQ(call(9).body, u32s({16}));
    EXPECT_EQ(call(10, f64s(std::vector<double>(32, 0.5))).ok, 1u);
    EXPECT_EQ(call(9).body, u32s({0}));
    EXPECT_EQ(call(14).ok, 1u);
    EXPECT_EQ(call(9).text(), "Playback not active") << "reset disposes of the buffers";
}

TEST_F(Session, UnderrunPlaysTheQueuedFramesThenSilence) {
    start("bufferSize 8\ntypes 20\nswitches 2");
    ASSERT_EQ(call(7, u32s({48000, 16, 0, 1})).ok, 1u);
    ASSERT_EQ(call(10, f64s({0.1, -0.1, 0.2, -0.2, 0.3, -0.3})).ok, 1u);
    ASSERT_EQ(call(11).ok, 1u);
    // The fake logs a switch only after that switch's dump is written and closed, so two logged
    // switches mean that both dumps are complete.
    fake.waitForSwitches(2);
    const byteVector dump = fake.buffers();
    // The fake fills new buffers with 0xEE bytes, so the zeros after the three queued frames must
    // have been written by the host.
    EXPECT_EQ(switchedHalf(dump, 2, 8, 0, 0), (std::vector<double>{0.1, 0.2, 0.3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(switchedHalf(dump, 2, 8, 0, 1), (std::vector<double>{-0.1, -0.2, -0.3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(switchedHalf(dump, 2, 8, 1, 0), std::vector<double>(8, 0.0));
    EXPECT_EQ(switchedHalf(dump, 2, 8, 1, 1), std::vector<double>(8, 0.0));
    // 16 frames handed, 13 of them silence: of the 3 real ones, the driver's
    // position 0 says none was played yet.
    EXPECT_EQ(pending(), 3u);
    EXPECT_EQ(call(9).body, u32s({16}));
}

TEST_F(Session, RateChangeSilencesOutputUntilOutputIsStartedAgain) {
    start("bufferSize 8\ntypes 20\nswitches 3\nrateChangeAfter 1\nnewRate 44100");
    ASSERT_EQ(call(7, u32s({48000, 32, 0})).ok, 1u);
    // The 20 values are distinct, nonzero and exact in binary, so a shifted, repeated or silenced
    // frame shows up in an exact comparison.
    std::vector<double> ramp(20);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = double(i + 1) / 32;
    ASSERT_EQ(call(10, f64s(ramp)).ok, 1u);
    ASSERT_EQ(call(11).ok, 1u);
    fake.waitForSwitches(3);
    byteVector dump = fake.buffers();
    EXPECT_EQ(switchedHalf(dump, 1, 8, 0, 0), std::vector<double>(ramp.begin(), ramp.begin() + 8));
    EXPECT_EQ(switchedHalf(dump, 1, 8, 1, 0), std::vector<double>(8, 0.0));
    EXPECT_EQ(switchedHalf(dump, 1, 8, 2, 0), std::vector<double>(8, 0.0));
    // Only the first switch took frames: 20 - 8 = 12 are still queued, which leaves room for 20 of
    // 32.
    EXPECT_EQ(call(9).body, u32s({32 - 12})) << "the queue is left as it was";

    // Sets the rate back to 48000 and begins with an empty queue: the next switch plays the start
    // of the new ramp, not the 12 frames left from before. The fake reports its rate change only
    // in its first start.
    ASSERT_EQ(call(7, u32s({48000, 32, 0})).ok, 1u);
    ASSERT_EQ(call(10, f64s(ramp)).ok, 1u);
    ASSERT_EQ(call(11).ok, 1u);
    // The fake appends to its log and dump, so counts run on over both starts and the second run
    // begins at switch 3.
    fake.waitForSwitches(6);
    dump = fake.buffers();
    EXPECT_EQ(switchedHalf(dump, 1, 8, 3, 0), std::vector<double>(ramp.begin(), ramp.begin() + 8));
}

struct positionCase {
    const char* script;
    uint64_t pending;
};

class SessionPosition : public Session, public ::testing::WithParamInterface<positionCase> {};

// Four switches of 8 frames hand 32 frames to the driver, 8 stay queued:
// the played position lies between 16 and 32.
TEST_P(SessionPosition, CountsQueuedAndUnplayedFrames) {
    start(std::string("bufferSize 8\nswitches 4\n") + GetParam().script);
    ASSERT_EQ(call(7, u32s({48000, 64, 0})).ok, 1u);
    ASSERT_EQ(call(10, f64s(std::vector<double>(40, 0.25))).ok, 1u);
    EXPECT_EQ(pending(), 40u) << "not running: the queue alone";
    ASSERT_EQ(call(11).ok, 1u);
    fake.waitForSwitches(4);
    // The result is the 8 queued frames plus those handed over but not yet played, 32 minus the
    // played position.
    EXPECT_EQ(pending(), GetParam().pending);
    // Once stopped, the frames already handed over no longer count and only the 8 in the queue
    // remain.
    ASSERT_EQ(call(12).ok, 1u);
    EXPECT_EQ(pending(), 8u);
}

// Position 20 leaves 32 - 20 = 12 unplayed, and with the 8 queued that is 20. Position 1000 is
// held to 32 and gives 8, the same as when the query fails. A stamp of 500000 ns is 24 frames, so
// 8 + 8 = 16; when neither value is within range, the position is held to 16 and gives 16 + 8 =
// 24.
INSTANTIATE_TEST_SUITE_P(Driver, SessionPosition,
                         ::testing::Values(positionCase{"positionFails 1", 8},
                                           positionCase{"position 20", 20}, positionCase{"position 1000", 8},
                                           // below 16: the time stamp, 24 frames at 48 kHz, is inside
                                           positionCase{"position 5\nstamp 500000", 16},
                                           // below 16, and the time stamp (100 frames) is not
                                           positionCase{"position 5\nstamp 2083333", 24}));

TEST_F(Session, PositionNeedsADriverAndIsZeroWithoutChannels) {
    fake.addDriver(fakeA, "Fake");
    // Starts the host by hand, because start() would open the driver before the first query.
    host = std::make_unique<hostProcess>(fake.environment());
    EXPECT_EQ(call(13).text(), "Driver not open");
    ASSERT_EQ(call(4, clsidBytes(fakeA)).ok, 1u);
    EXPECT_EQ(pending(), 0u);
}

TEST_F(Session, NoiseIsTheSameOnAllChannelsAndStaysAfterStartOutput) {
    start("bufferSize 64\ntypes 20\nswitches 3");
    ASSERT_EQ(call(8, u32s({0, 1})).ok, 1u);
    EXPECT_EQ(call(9).body, u32s({0})) << "noise has no queue";
    ASSERT_EQ(call(11).ok, 1u);
    fake.waitForSwitches(3);
    ASSERT_EQ(call(7, u32s({48000, 256, 0, 1})).ok, 1u);
    // Fills exactly one driver buffer, 64 frames of two channels, with a value that serves as a
    // marker: if it turns up in the dump, the queue was played instead of noise.
    ASSERT_EQ(call(10, f64s(std::vector<double>(128, 0.25))).ok, 1u);
    ASSERT_EQ(call(11).ok, 1u);
    fake.waitForSwitches(6);
    const byteVector dump = fake.buffers();
    std::size_t sameOnBoth = 0;
    // Covers three switches from the noise session and three made after command 7 set up a queue;
    // both must satisfy the same checks.
    for (std::size_t s = 0; s < 6; ++s) {
        const auto left = switchedHalf(dump, 2, 64, s, 0);
        const auto right = switchedHalf(dump, 2, 64, s, 1);
        bool varies = false;
        for (double v : left) {
            EXPECT_GE(v, -1.0);
            EXPECT_LE(v, 1.0);
            varies |= v != left[0];
            EXPECT_NE(v, 0.25) << "switch " << s << " played the queue";
        }
        EXPECT_TRUE(varies) << "switch " << s;
        sameOnBoth += left == right;
    }
    // Channels filled across a millisecond boundary may differ; most are not.
    EXPECT_GE(sameOnBoth, 4u);
}

} // namespace
