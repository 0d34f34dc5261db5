// The ALAC encoder of the jobs and the packet decoder of the readers: their
// formats, refusals and buffer sizes, and the reader steps that build the
// decoder from a track's cookie or a CAF file's description and cookie.
#include "encoders/alac/alac_encoder_x.h"
#include "encoders/alac/alac_packet_decoder.h"
#include "encoders/filters/tests/support/buffer_source.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/tests/support/test_files.h"

#include <gtest/gtest.h>

namespace {

// Collects the packets handed to it.
struct PacketSink : ISink {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<size_t> frames;
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override {
        auto* bytes = static_cast<uint8_t*>(data);
        // Copies the bytes, so a packet stays valid whatever the encoder does with its buffer
        // afterwards. packets and frames grow together, and the same index in both describes one
        // packet.
        packets.emplace_back(bytes, bytes + byteCount);
        frames.push_back(frameCount);
    }
};

// flags are added to the signed integer flag. The rate is fixed at 44100, and the bitrate
// expectations below rely on it.
AudioStreamBasicDescription packedFormat(uint32_t channels, uint32_t bits, uint32_t flags = 0) {
    return makeLPCMDescription(44100, channels, bits, kAudioFormatFlagIsSignedInteger | flags);
}

std::vector<uint8_t> cookieOf(uint32_t channels, uint32_t bits) {
    // No audio is encoded: the cookie is complete as soon as the constructor has run.
    return ALACEncoderX(intFormat(channels, bits)).getMagicCookie();
}

} // namespace

TEST(AlacEncoderX, OutputFormatAndCookiePerInput) {
    struct Case {
        AudioStreamBasicDescription input;
        uint32_t flags;
        size_t cookieSize;
    };
    // The expected flags are the codec's depth codes, 1 to 4 for 16, 20, 24 and 32 bits. The
    // cookie doubles from 24 to 48 bytes in the six-channel case because the layout atom is
    // appended.
    const Case cases[] = {
        {packedFormat(2, 16), 1, 24}, {intFormat(2, 20), 2, 24}, {intFormat(2, 24), 3, 24},
        {packedFormat(1, 32), 4, 24}, {intFormat(6, 24), 3, 48},
    };
    for (const Case& c : cases) {
        ALACEncoderX encoder(c.input);
        const auto& out = encoder.getOutputDescription();
        EXPECT_EQ(out.mFormatID, fourcc("alac"));
        EXPECT_EQ(out.mFormatFlags, c.flags);
        EXPECT_EQ(out.mFramesPerPacket, 4096u);
        EXPECT_EQ(out.mChannelsPerFrame, c.input.mChannelsPerFrame);
        // All three are zero because the packet size varies. Adding them checks them in one line.
        EXPECT_EQ(out.mBytesPerPacket + out.mBytesPerFrame + out.mBitsPerChannel, 0u);
        EXPECT_EQ(encoder.getMagicCookie().size(), c.cookieSize);
        // With nothing encoded yet the rate must come out as 0, not as the result of dividing by
        // zero samples.
        EXPECT_EQ(encoder.overallBitrate(), 0.0);
    }
    // Six channels: the configuration, then a 'chan' atom naming C L R Ls Rs LFE.
    const auto six = cookieOf(6, 24);
    // The atom starts at byte 24 with its four-byte size, so its name is at 28 and the layout tag
    // at 36 to 39.
    EXPECT_EQ(std::string(six.begin() + 28, six.begin() + 32), "chan");
    EXPECT_EQ(six[37] << 16 | six[38] << 8 | six[39], 0x7C0006);
}

TEST(AlacEncoderX, RefusesInputsInOrder) {
    struct Case {
        AudioStreamBasicDescription input;
        const char* error;
    };
    const Case cases[] = {
        {makeLPCMDescription(44100, 2, 32, kAudioFormatFlagIsFloat), "ALAC: Float PCM is not supported"},
        // Float is checked before the depth.
        {makeLPCMDescription(44100, 2, 64, kAudioFormatFlagIsFloat), "ALAC: Float PCM is not supported"},
        {packedFormat(2, 8), "ALAC: Not supported bit depth"},
        {intFormat(2, 12), "ALAC: Not supported bit depth"},
        {packedFormat(2, 64), "ALAC: Not supported bit depth"},
        {packedFormat(2, 16, kAudioFormatFlagIsBigEndian), "ALAC: Big endian input is not supported"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { ALACEncoderX encoder(c.input); }), c.error);
    // The wrapper's own checks let nine channels through, and the refusal comes from the codec's
    // InitializeEncoder. It arrives as a CoreAudioException whose text holds the failed call, so
    // renaming that member or argument in the encoder breaks this expectation.
    try {
        ALACEncoderX encoder(intFormat(9, 16));
        FAIL() << "nine channels accepted";
    } catch (const CoreAudioException& e) {
        EXPECT_NE(std::string(e.what()).find("m_encoder->InitializeEncoder(m_oafd)"), std::string::npos);
    }
}

TEST(AlacEncoderX, TwentyFourBitsInContainersReachTheCodecAsTheirHighBytes) {
    // The same samples, in 32-bit containers and packed in three bytes, give
    // the same packets: the codec gets the three high bytes of each container.
    std::vector<int32_t> wide;
    std::vector<uint8_t> narrow;
    for (int i = 0; i < 5000 * 2; ++i) {
        // Stays within the 24-bit range. For i = 0 it is -8388608, which becomes 0x8000005A in the
        // container and 00 00 80 when packed.
        const int32_t v = (i * 7919 % 16777216) - 8388608;
        wide.push_back(int32_t(uint32_t(v) << 8 | 0x5A)); // low byte: noise the codec must not see
        for (int b = 0; b < 3; ++b)
            narrow.push_back(uint8_t(uint32_t(v) >> (8 * b)));
    }
    auto encode = [](std::shared_ptr<ISource> source) {
        ALACEncoderX encoder(source->getSampleFormat());
        auto sink = std::make_shared<PacketSink>();
        encoder.setSource(source);
        encoder.setSink(sink);
        // encodeChunk returns the number of packets written, so 0 ends the loop once the source is
        // used up.
        while (encoder.encodeChunk(1)) {
        }
        return *sink;
    };
    AudioStreamBasicDescription wideFormat = intFormat(2, 24);
    const PacketSink fromWide = encode(std::make_shared<BufferSource>(wideFormat, wide));
    const PacketSink fromPacked = encode(std::make_shared<BufferSource>(packedFormat(2, 24), narrow));
    // 5000 frames split into one full packet of 4096 and a last one of 904.
    EXPECT_EQ(fromWide.frames, (std::vector<size_t>{4096, 904}));
    EXPECT_EQ(fromWide.packets, fromPacked.packets);
}

TEST(AlacEncoderX, PacketsOfAFullSourceAndTheirStatistics) {
    std::vector<int16_t> samples(10000 * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i * 31);
    auto source = std::make_shared<BufferSource>(packedFormat(2, 16), samples, 700);
    ALACEncoderX encoder(source->getSampleFormat());
    auto sink = std::make_shared<PacketSink>();
    encoder.setSource(source);
    encoder.setSink(sink);
    // Asking for no packets must neither read the source nor write to the sink: the totals further
    // down would show it.
    EXPECT_EQ(encoder.encodeChunk(0), 0u);
    EXPECT_EQ(encoder.encodeChunk(2), 2u);
    // The third packet takes the 10000 - 8192 = 1808 frames that are left, and the next call finds
    // nothing.
    EXPECT_EQ(encoder.encodeChunk(1), 1u);
    EXPECT_EQ(encoder.encodeChunk(1), 0u);
    EXPECT_EQ(sink->frames, (std::vector<size_t>{4096, 4096, 1808}));
    // framesWritten counts packets, while samplesWritten and samplesRead count sample frames:
    // 10000, not the 20000 single values of both channels.
    EXPECT_EQ(encoder.framesWritten(), 3u);
    EXPECT_EQ(encoder.samplesWritten(), 10000u);
    EXPECT_EQ(encoder.samplesRead(), 10000u);
    size_t bytes = 0;
    for (const auto& p : sink->packets)
        bytes += p.size();
    // Kilobits per second: total bytes times 8, divided by the duration of 10000 / 44100 seconds
    // and by 1000.
    EXPECT_DOUBLE_EQ(encoder.overallBitrate(), double(bytes) * 44100 * 8 / (10000 * 1000.0));
    // Covers the last packet alone, and over its real 1808 frames instead of a full 4096.
    EXPECT_DOUBLE_EQ(encoder.currentBitrate(),
                     double(sink->packets.back().size()) * 44100 * 8 / (1808 * 1000.0));
}

TEST(AlacPacketDecoder, FormatAndBufferFromTheCookie) {
    ALACTrackDecoder track = parseALACMagicCookie(cookieOf(2, 24));
    const auto& in = alacFormatFromCookie(cookieOf(2, 24));
    EXPECT_EQ(in.mSampleRate, 44100);
    EXPECT_EQ(in.mFormatFlags, 3u);
    EXPECT_EQ(in.mFramesPerPacket, 4096u);
    EXPECT_EQ(in.mChannelsPerFrame, 2u);
    EXPECT_EQ(track.pcmFormat.mBitsPerChannel, 24u);
    // Two channels in four-byte containers, with the 24 bits at the high end.
    EXPECT_EQ(track.pcmFormat.mBytesPerFrame, 8u);
    EXPECT_EQ(track.pcmFormat.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    // 4096 frames * 2 channels * 3 bytes: this buffer is sized for packed samples, not for the
    // four-byte containers of pcmFormat, which would need 32768.
    EXPECT_EQ(track.decoder->decodeBufferSize(), 24576u);
    // 32-bit samples fill their containers, so the format is packed and not aligned high.
    EXPECT_EQ(parseALACMagicCookie(cookieOf(1, 32)).pcmFormat.mFormatFlags,
              kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
    // An empty packet gives no frames; a damaged one the codec's status.
    std::vector<uint8_t> out{1, 2, 3};
    // out starts with three bytes in it, so the check below shows that an empty packet also clears
    // the old contents.
    EXPECT_EQ(track.decoder->decode(nullptr, 0, &out), 0u);
    EXPECT_TRUE(out.empty());
    const uint8_t damaged[] = {0x20, 0xFF, 0xFF, 0xFF};
    // The -50 in the message is kALAC_ParamError.
    EXPECT_EQ(errorOf([&] { track.decoder->decode(damaged, sizeof damaged, &out); }),
              "ALACDecoder: decode error: -50");
}

TEST(AlacPacketDecoder, ThirtyTwoBitSamplesPassUnchanged) {
    std::vector<int32_t> samples;
    // The product wraps over the whole 32-bit range, so i = 1 already gives a negative sample and
    // the low bytes vary as well.
    for (int i = 0; i < 300; ++i)
        samples.push_back(int32_t(uint32_t(i) * 2654435761u));
    auto source = std::make_shared<BufferSource>(packedFormat(1, 32), samples);
    ALACEncoderX encoder(source->getSampleFormat());
    auto sink = std::make_shared<PacketSink>();
    encoder.setSource(source);
    encoder.setSink(sink);
    // Must stop the test on failure, because packets[0] is read below.
    ASSERT_EQ(encoder.encodeChunk(1), 1u);
    ALACTrackDecoder track = parseALACMagicCookie(encoder.getMagicCookie());
    std::vector<uint8_t> out;
    ASSERT_EQ(track.decoder->decode(sink->packets[0].data(), sink->packets[0].size(), &out), 300u);
    // Compares raw memory, so it counts on a little-endian host, the byte order in which the
    // decoder writes its samples.
    EXPECT_EQ(std::memcmp(out.data(), samples.data(), out.size()), 0);
}

TEST(AlacPacketDecoder, ChannelLabelsOfMp4AndCafTracks) {
    const auto six = cookieOf(6, 16);
    const ChannelLayout alacSix{3, 1, 2, 10, 11, 4}; // C L R Ls Rs LFE
    EXPECT_EQ(parseALACMagicCookie(six).channels, alacSix);
    const auto desc = alacFormatFromCookie(six);
    // With false the labels match those parseALACMagicCookie gives. With true the same description
    // and cookie leave them empty.
    EXPECT_EQ(setupALACDecoder(desc, six, false).channels, alacSix);
    EXPECT_TRUE(setupALACDecoder(desc, six, true).channels.empty());
}

TEST(AlacPacketDecoder, RefusesCookiesThatDisagreeOrAreOutOfRange) {
    const auto stereo = cookieOf(2, 16);
    // 23 bytes, one short of the configuration record.
    EXPECT_EQ(
        errorOf([&] { parseALACMagicCookie(std::vector<uint8_t>(stereo.begin(), stereo.begin() + 23)); }),
        "Malformed ALAC magic cookie");
    // Both values lie outside the accepted 1 to 65536. They are written big-endian over the first
    // four bytes of the cookie, where the frame length is stored.
    for (uint32_t frameLength : {0u, 0xFFFFFFFFu}) {
        auto cookie = stereo;
        for (int b = 0; b < 4; ++b)
            cookie[size_t(b)] = uint8_t(frameLength >> (24 - 8 * b));
        EXPECT_EQ(errorOf([&] { parseALACMagicCookie(cookie); }), "Malformed ALAC magic cookie")
            << frameLength;
    }
    // A CAF description of 2 channels with a cookie of 8: the codec would
    // decode 8 channels into a buffer sized for 2.
    const auto eight = cookieOf(8, 16);
    auto desc = alacFormatFromCookie(stereo);
    EXPECT_EQ(errorOf([&] { setupALACDecoder(desc, eight, false); }), "Malformed ALAC magic cookie");
    // Starts again from the description that matches the cookie, so the packet length is now the
    // one difference.
    desc = alacFormatFromCookie(eight);
    desc.mFramesPerPacket = 1024;
    EXPECT_EQ(errorOf([&] { setupALACDecoder(desc, eight, false); }), "Malformed ALAC magic cookie");
    // Restored before the flags change, so that the last refusal can only come from the depth:
    // code 3 means 24 bits and the cookie says 16.
    desc.mFramesPerPacket = 4096;
    desc.mFormatFlags = 3;
    EXPECT_EQ(errorOf([&] { setupALACDecoder(desc, eight, false); }), "Malformed ALAC magic cookie");
}
