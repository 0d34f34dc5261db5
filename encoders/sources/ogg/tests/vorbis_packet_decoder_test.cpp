/*
 * Feeds the decoder packets taken straight from encoded files, without the container reader. The
 * order matters: the three header packets go in as one record, then audio packets follow from
 * index 3. The first audio packet after the set-up or a reset yields no frames, since each Vorbis
 * block is completed by overlapping it with the one before.
 */
#include "encoders/sources/ogg/vorbis_packet_decoder.h"

#include "encoders/sources/ogg/ogg_headers.h"
#include "encoders/sources/tests/support/ogg_files.h"
#include "encoders/sources/tests/support/ogg_packets.h"

#include <gtest/gtest.h>

namespace {

// Packets are taken in stream order: identification, comment, set-up. at() throws when a file has
// fewer than three.
std::array<std::vector<uint8_t>, 3> headersOf(const std::vector<std::vector<uint8_t>>& packets) {
    return {packets.at(0), packets.at(1), packets.at(2)};
}

} // namespace

TEST(VorbisPacketDecoder, ChannelsComeInWaveOrderUpToEightAndCodedOrderBeyond) {
    // Vorbis defines a channel order up to eight channels. 3 and 6 need reordering to WAVE order,
    // while 10 has no defined order and passes through unchanged.
    for (int channels : {3, 6, 10}) {
        SCOPED_TRACE(channels);
        ScratchFolder dir;
        runIn(dir, taggedChannelsCommand(channels, 44100, "in.wav") + " && oggenc -Q -o in.ogg in.wav");
        auto source = openChain(dir.file("in.ogg"));
        expectChannelsInInputOrder(*source, channels);
    }
}

TEST(VorbisPacketDecoder, HeadersGiveTheFormatAndHeaderPacketsNoFrames) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 2 a.wav synth 0.3 sine 440 vol 0.5 && oggenc -Q -o a.ogg a.wav");
    auto packets = oggPackets(readBytes(dir.file("a.ogg")));
    ASSERT_GT(packets.size(), 5u);
    VorbisPacketDecoder decoder;
    decoder.reset(); // before the headers: nothing to forget
    std::vector<uint8_t> out(3, 0);
    // Decoding before the set-up gives 0 frames and no error, unlike the Opus decoder, which
    // throws.
    EXPECT_EQ(decoder.decode(packets[3].data(), packets[3].size(), &out), 0u);
    decoder.setMagicCookie(vorbisHeadersToCookie(headersOf(packets)));
    const auto& format = decoder.getSampleFormat();
    EXPECT_EQ(format.mSampleRate, 44100);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 32u);
    EXPECT_EQ(format.mBytesPerFrame, 8u);
    EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    EXPECT_EQ(decoder.decode(packets[1].data(), packets[1].size(), &out), 0u);
    // Output is replaced and not appended to, so the stale bytes from above are gone.
    EXPECT_TRUE(out.empty());
    size_t frames = 0;
    for (size_t i = 3; i < packets.size(); ++i)
        frames += decoder.decode(packets[i].data(), packets[i].size(), &out);
    // 0.3 s is 13230 frames. The last block may run past the end of the input, and trimming it is
    // not the decoder's work, hence a lower bound.
    EXPECT_GE(frames, 13230u);
    // After a reset the next packet only primes the overlap.
    decoder.reset();
    EXPECT_EQ(decoder.decode(packets[4].data(), packets[4].size(), &out), 0u);
    EXPECT_GT(decoder.decode(packets[5].data(), packets[5].size(), &out), 0u);
}

TEST(VorbisPacketDecoder, MalformedRecordsAreRefused) {
    ScratchFolder dir;
    runIn(dir, "sox -n -r 44100 -b 16 -c 1 a.wav synth 0.1 sine 440 && oggenc -Q -o a.ogg a.wav");
    auto packets = oggPackets(readBytes(dir.file("a.ogg")));
    ASSERT_GT(packets.size(), 3u);
    auto record = vorbisHeadersToCookie(headersOf(packets));
    // Offset of the third packet's length, after two packets with 4 length bytes each. Cutting the
    // record here leaves two whole packets.
    const size_t third = 4 + packets[0].size() + 4 + packets[1].size();

    std::vector<uint8_t> twoPackets(record.begin(), record.begin() + long(third));
    std::vector<uint8_t> longLength = record;
    longLength[third + 3] += 1; // one byte more than the record holds
    std::vector<uint8_t> notIdentification = record;
    // Byte 4 is the first packet's type. The lengths still fit, so the record is split without
    // complaint and the header itself is refused, with a different text.
    notIdentification[4] = 0x03;
    const struct {
        std::vector<uint8_t> record;
        const char* error;
    } cases[] = {
        {twoPackets, "Malformed Vorbis header packets"},
        {longLength, "Malformed Vorbis header packets"},
        {{0, 0, 0}, "Malformed Vorbis header packets"},
        {notIdentification, "Invalid Vorbis header packet"},
    };
    for (const auto& c : cases) {
        VorbisPacketDecoder decoder;
        EXPECT_EQ(errorOf([&] { decoder.setMagicCookie(c.record); }), c.error);
    }
}
