#include "encoders/sources/ogg/opus_packet_decoder.h"

#include "encoders/sources/ogg/ogg_headers.h"
#include "encoders/sources/tests/support/ogg_files.h"
#include "encoders/sources/tests/support/ogg_packets.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> cookie(uint8_t channels, uint32_t rate, uint8_t family, std::vector<uint8_t> tail = {}) {
    std::vector<uint8_t> c = {
        1, channels, 0x01,  0x38, uint8_t(rate >> 24), uint8_t(rate >> 16), uint8_t(rate >> 8), uint8_t(rate),
        0, 0,        family};
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

} // namespace

TEST(OpusPacketDecoder, CookieGivesStreamsAndWaveOrderMapping) {
    const struct {
        std::vector<uint8_t> cookie;
        int streams, coupled;
        std::vector<uint8_t> mapping;
    } cases[] = {
        {cookie(2, 48000, 0), 1, 1, {0, 1}},
        {cookie(1, 48000, 0), 1, 0, {0}},
        // Vorbis order L C R Rl Rr LFE into WAVE order L R C LFE Rl Rr.
        {cookie(6, 48000, 1, {4, 2, 0, 4, 1, 2, 3, 5}), 4, 2, {0, 1, 4, 5, 2, 3}},
        {cookie(3, 44100, 1, {2, 1, 0, 2, 1}), 2, 1, {0, 1, 2}},
        // A family-1 cookie cut before its table falls back to one stream.
        {cookie(2, 48000, 1, {1}), 1, 1, {0, 1}},
    };
    for (const auto& c : cases) {
        OpusPacketDecoder decoder;
        decoder.setMagicCookie(c.cookie);
        EXPECT_EQ(decoder.layout().streams, c.streams);
        EXPECT_EQ(decoder.layout().coupled, c.coupled);
        auto mapping = decoder.layout().mapping;
        mapping.resize(c.mapping.size());
        EXPECT_EQ(mapping, c.mapping);
        const auto& format = decoder.getSampleFormat();
        EXPECT_EQ(format.mSampleRate, 48000);
        EXPECT_EQ(format.mChannelsPerFrame, c.cookie[1]);
        EXPECT_EQ(format.mBytesPerFrame, 4u * c.cookie[1]);
        EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    }
}

TEST(OpusPacketDecoder, CookiesWithoutALayoutConfigureNothing) {
    for (const auto& c : {std::vector<uint8_t>(10, 1), cookie(2, 0, 0), cookie(0, 48000, 0)}) {
        OpusPacketDecoder decoder;
        decoder.reset(); // nothing to reset yet
        decoder.setMagicCookie(c);
        EXPECT_EQ(decoder.getSampleFormat().mChannelsPerFrame, 0u);
        std::vector<uint8_t> out;
        const uint8_t packet[1] = {0xFC};
        EXPECT_EQ(errorOf([&] { decoder.decode(packet, 1, &out); }), "Opus decoder not configured");
    }
    // libopus's own refusal: three channels in one stream without a table.
    OpusPacketDecoder decoder;
    EXPECT_EQ(errorOf([&] { decoder.setMagicCookie(cookie(3, 48000, 0)); }), "invalid argument");
}

TEST(OpusPacketDecoder, TwentyMillisecondStereoPacketGives960Frames) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 48000 -b 16 -c 2 a.wav synth 0.2 sine 440 vol 0.5 && opusenc --quiet a.wav a.opus");
    auto packets = oggPackets(readBytes(dir.file("a.opus")));
    ASSERT_GT(packets.size(), 4u);
    uint16_t preSkip = 0;
    OpusPacketDecoder decoder;
    decoder.setMagicCookie(opusHeadToCookie(packets[0], &preSkip));
    std::vector<uint8_t> out;
    EXPECT_EQ(decoder.decode(packets[2].data(), packets[2].size(), &out), 960u);
    EXPECT_EQ(out.size(), 7680u);
    EXPECT_EQ(decoder.inputFormat.mFramesPerPacket, 960u);
    // A damaged packet is reported, and leaves no frames behind.
    const uint8_t broken[2] = {0xFF, 0xFF};
    EXPECT_NE(errorOf([&] { decoder.decode(broken, 2, &out); }), "");
    EXPECT_TRUE(out.empty());
}

// opusenc puts surround channels into the coded order; the decoder gives
// them back in the order of the WAV they came from.
TEST(OpusPacketDecoder, SurroundChannelsComeBackInWaveOrder) {
    for (int channels : {3, 6}) {
        SCOPED_TRACE(channels);
        ScratchFolder dir;
        runIn(dir, taggedChannelsCommand(channels, 48000, "in.wav") + " && opusenc --quiet in.wav in.opus");
        auto source = openChain(dir.file("in.opus"));
        expectChannelsInInputOrder(*source, channels);
    }
}
