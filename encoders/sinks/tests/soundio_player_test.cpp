// The player of --play on libsoundio's dummy device, its queue and its keys.
#include "encoders/frontend/tests/support/error_of.h"
#include "encoders/sinks/soundio_player.h"

#include "encoders/sources/stream_format.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Construct it before opening a player. The final argument 1 replaces any value already set, and
// nothing restores the old one, so the setting lasts for the rest of the process.
struct DummyBackend {
    DummyBackend() { setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 1); }
};

AudioStreamBasicDescription stereoFloat(double rate = 48000) {
    return makeLPCMDescription(rate, 2, 32, kAudioFormatFlagIsFloat);
}

} // namespace

TEST(PlayKeys, EscapeSequencesAndLetters) {
    struct Case {
        std::string bytes;
        int key;
    };
    const Case cases[] = {
        {" ", kKeyPause},         {"p", kKeyPause},      {"P", kKeyPause},          {"q", kKeyQuit},
        {"Q", kKeyQuit},          {"\x1b", kKeyQuit},    {"\x1b[C", kKeyForward},   {"\x1b[D", kKeyBack},
        {"\x1b[H", kKeyRestart},  {"\x1b[F", kKeyNext},  {"\x1bOH", kKeyRestart},   {"\x1bOF", kKeyNext},
        {"\x1b[1~", kKeyRestart}, {"\x1b[4~", kKeyNext}, {"\x1b[5~", kKeyPrevious}, {"\x1b[6~", kKeyNextPage},
        {"\x1b[A", kKeyNone},     {"x", kKeyNone},       {"\x1b[2~", kKeyNone},     {"\x1b[5;5~", kKeyNone},
        {"", kKeyNone},
    };
    for (const Case& c : cases) {
        // The callable stands in for a terminal: it hands out one byte per call and -1 once the
        // bytes run out, which is how a lone escape differs from the start of a longer sequence.
        // The uint8_t cast keeps bytes of 0x80 and above from turning negative and looking like
        // that end mark.
        size_t next = 0;
        const int key =
            decodeKey([&](int) { return next < c.bytes.size() ? int(uint8_t(c.bytes[next++])) : -1; });
        EXPECT_EQ(key, c.key) << c.bytes.substr(1);
    }
}

TEST(PlayQueue, TellsWhatIsHeardAcrossTracks) {
    PlayQueue queue;
    // The arguments are name, position within the track, frame count and frames played so far. "a"
    // covers played frames 0 to 49 and "b" 50 to 79, so frame 10 is heard as 100 + 10 = 110 of
    // "a".
    queue.push("a", 100, 50, 0);
    queue.push("b", 0, 30, 0);
    std::string name;
    int64_t position;
    ASSERT_TRUE(queue.audible(10, &name, &position));
    EXPECT_EQ(name, "a");
    EXPECT_EQ(position, 110);
    // Frame 60 lies 10 into "b", whose own position starts at 0. Frame 80 is the first one past
    // both segments, so nothing is audible there.
    ASSERT_TRUE(queue.audible(60, &name, &position));
    EXPECT_EQ(name, "b");
    EXPECT_EQ(position, 10);
    EXPECT_FALSE(queue.audible(80, &name, &position));
    // "c" still starts where "b" ends, at frame 80, although only 60 frames have been played;
    // frame 85 is therefore its position 5.
    queue.push("c", 0, 10, 60); // "a" is retired
    ASSERT_TRUE(queue.audible(85, &name, &position));
    EXPECT_EQ(name, "c");
    EXPECT_EQ(position, 5);
    // After the clear the next segment starts at the played frame given, not at 90 where "c" would
    // have ended: "d" starts at 85, so frame 88 is 7 + 3 = 10.
    queue.clear(85);
    EXPECT_FALSE(queue.audible(85, &name, &position));
    queue.push("d", 7, 10, 85);
    ASSERT_TRUE(queue.audible(88, &name, &position));
    EXPECT_EQ(position, 10);
}

TEST(SoundioPlayer, FormatsTheDeviceCannotTake) {
    DummyBackend dummy;
    SoundioPlayer player;
    AudioStreamBasicDescription packed24 =
        makeLPCMDescriptionEx(44100, 2, 24, 24, kAudioFormatFlagIsSignedInteger, 0);
    EXPECT_EQ(errorOf([&] { player.open(packed24, 3); }),
              "libsoundio playback: unsupported sample container (int, 3 bytes per channel)");
    // A mask of 0 names no speakers, so a default layout is looked up from the channel count
    // alone, and nine channels have none.
    EXPECT_EQ(errorOf([&] { player.open(makeLPCMDescription(44100, 9, 32, kAudioFormatFlagIsFloat), 0); }),
              "libsoundio playback: no default channel layout for 9 channels");
    EXPECT_FALSE(player.isOpen() && player.playedFrames() > 0);
    // A half-built stream is never reused: the next open starts afresh.
    EXPECT_EQ(errorOf([&] { player.open(stereoFloat(), 3); }), "");
    EXPECT_TRUE(player.isOpen());
    player.close();
    EXPECT_FALSE(player.isOpen());
}

TEST(SoundioPlayer, TheSameFormatKeepsTheStreamGapless) {
    DummyBackend dummy;
    SoundioPlayer player;
    player.open(stereoFloat(), 3);
    std::vector<float> block(2 * 4800, 0.1f);
    // Each block is 4800 stereo frames, a tenth of a second at 48000 Hz, and the stated positions
    // 0, 4800 and 9600 join up within "a".
    for (int i = 0; i < 3; ++i)
        player.writeSamples(block.data(), block.size() * sizeof(float), 4800, "a", i * 4800);
    std::string name;
    int64_t position = 0;
    // Wait until the device has played into the queue.
    while (player.playedFrames() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(player.audibleSegment(&name, &position));
    EXPECT_EQ(name, "a");
    // A change of name is reported once; asking again while the same name is heard gives false.
    EXPECT_TRUE(player.nameChanged(&name));
    EXPECT_FALSE(player.nameChanged(&name));
    player.writeSamples(block.data(), block.size() * sizeof(float), 4800, "b", 0);

    player.open(stereoFloat(), 3); // same format and mask: nothing restarts
    EXPECT_GT(player.playedFrames(), 0);
    // Three blocks of "a" and one of "b" make 19200 frames. The count reaches that total only if
    // the second open kept both the queue and the counter.
    player.drain();
    EXPECT_GE(player.playedFrames(), 4 * 4800);

    player.open(stereoFloat(44100), 3); // another rate: closed and opened anew
    EXPECT_EQ(player.playedFrames(), 0);
    EXPECT_FALSE(player.nameChanged(&name));
}

TEST(SoundioPlayer, DrainGivesUpWhenTheDeviceStopsConsuming) {
    DummyBackend dummy;
    SoundioPlayer player;
    player.open(stereoFloat(), 3);
    // With the device paused the queue cannot run empty, so drain can return only by giving up.
    player.setPaused(true);
    // A refill already under way may still take up to the device's latency
    // (4800 frames); the rest stays queued.
    std::vector<float> block(2 * 20000, 0.1f);
    player.writeSamples(block.data(), block.size() * sizeof(float), 20000, "a", 0);
    const auto started = std::chrono::steady_clock::now();
    player.drain();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The lower bound shows that drain waits a while for a stalled device before it gives up; the
    // upper one is loose so that a busy machine does not fail the test.
    EXPECT_GE(waited, 5.0);
    EXPECT_LT(waited, 60.0);
}
