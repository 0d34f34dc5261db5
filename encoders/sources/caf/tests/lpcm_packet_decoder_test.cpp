/*
 * Runs LPCMPacketDecoder over small packets written out by hand and compares the exact bytes, the
 * frame count and the output format. A description is packed into a cookie, handed to
 * setMagicCookie(), and then decode() is called, which is the order the decoder needs. The
 * remaining tests cover partial frames, refused descriptions and decoding without an accepted
 * cookie.
 */
#include "encoders/sources/caf/lpcm_packet_decoder.h"

#include "encoders/sources/stream_format.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// The cookie is the structure's plain memory image, the form that setMagicCookie() copies back.
std::vector<uint8_t> cookieOf(const AudioStreamBasicDescription& format) {
    std::vector<uint8_t> cookie(sizeof(format));
    std::memcpy(cookie.data(), &format, sizeof(format));
    return cookie;
}

// A containerBits of 0 means the container is as wide as the sample. Byte order is not a
// parameter, so big-endian cases add that flag afterwards.
AudioStreamBasicDescription pcm(uint32_t channels, uint32_t bits, uint32_t flags,
                                uint32_t containerBits = 0) {
    return makeLPCMDescriptionEx(44100, channels, bits, containerBits ? containerBits : bits, flags,
                                 kAudioFormatFlagIsAlignedHigh);
}

// Reads the bytes as host-order 32-bit words. Up to 3 leftover bytes are dropped by the division.
std::vector<uint32_t> words(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

} // namespace

TEST(LPCMPacketDecoder, WidensEveryLayoutIntoItsOutputFormat) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription input;
        std::vector<uint8_t> packet;
        std::vector<uint8_t> expected;
        uint32_t outFlags;
        uint32_t outBits;
        uint32_t outFrameBytes;
    };
    const uint32_t S = kAudioFormatFlagIsSignedInteger, F = kAudioFormatFlagIsFloat,
                   BE = kAudioFormatFlagIsBigEndian, P = kAudioFormatFlagIsPacked,
                   H = kAudioFormatFlagIsAlignedHigh;
    double one = 1.0;
    std::vector<uint8_t> oneBE(8), oneLE(8);
    // The copy has the host's byte order, so the LE name holds on a little-endian machine. The
    // reversed copy then serves as big-endian input.
    std::memcpy(oneLE.data(), &one, 8);
    for (int i = 0; i < 8; ++i)
        oneBE[i] = oneLE[7 - i];
    // The output flags follow from how full the container is: 16, 20 or 24 bits in 32 are marked
    // aligned high, while 32 in 32 and 64 in 64 are packed. Unsigned input comes out signed, with
    // 0xFF becoming 0x7F000000.
    const Case cases[] = {
        {"16-bit LE stereo",
         pcm(2, 16, S),
         {0x34, 0x12, 0xFF, 0xFF},
         {0, 0, 0x34, 0x12, 0, 0, 0xFF, 0xFF},
         S | H,
         16,
         8},
        {"24-bit BE mono",
         [&] {
             auto f = pcm(1, 24, S);
             f.mFormatFlags |= BE;
             return f;
         }(),
         {0x01, 0x02, 0x03},
         {0, 0x03, 0x02, 0x01},
         S | H,
         24,
         4},
        {"32-bit int copied", pcm(1, 32, S), {1, 2, 3, 4}, {1, 2, 3, 4}, S | P, 32, 4},
        {"64-bit BE float",
         [&] {
             auto f = pcm(1, 64, F);
             f.mFormatFlags |= BE;
             return f;
         }(),
         oneBE, oneLE, F | P, 64, 8},
        {"unsigned 8-bit",
         pcm(1, 8, 0),
         {0x80, 0x00, 0xFF},
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x7F},
         S | H,
         8,
         4},
        {"20 bits high in 3 bytes, BE",
         [&] {
             auto f = pcm(1, 20, S, 24);
             f.mFormatFlags |= BE;
             return f;
         }(),
         {0xAB, 0xCD, 0xE0},
         {0, 0xE0, 0xCD, 0xAB},
         S | H,
         20,
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case keeps formats from carrying over between layouts.
        LPCMPacketDecoder decoder;
        decoder.setMagicCookie(cookieOf(c.input));
        std::vector<uint8_t> out;
        size_t frames = decoder.decode(c.packet.data(), c.packet.size(), &out);
        EXPECT_EQ(frames, c.packet.size() / c.input.mBytesPerFrame);
        EXPECT_EQ(out, c.expected);
        const auto& f = decoder.getSampleFormat();
        EXPECT_EQ(f.mFormatFlags, c.outFlags);
        EXPECT_EQ(f.mBitsPerChannel, c.outBits);
        EXPECT_EQ(f.mBytesPerFrame, c.outFrameBytes);
        EXPECT_EQ(f.mChannelsPerFrame, c.input.mChannelsPerFrame);
        EXPECT_EQ(f.mSampleRate, 44100);
    }
}

TEST(LPCMPacketDecoder, DropsTheTrailingPartialFrame) {
    LPCMPacketDecoder decoder;
    decoder.setMagicCookie(cookieOf(pcm(2, 16, kAudioFormatFlagIsSignedInteger)));
    // 10 bytes at 4 per stereo frame give 2 frames. The fifth sample has no partner and must not
    // appear in the output.
    std::vector<uint8_t> packet{1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    std::vector<uint8_t> out;
    EXPECT_EQ(decoder.decode(packet.data(), packet.size(), &out), 2u);
    EXPECT_EQ(words(out), (std::vector<uint32_t>{0x10000, 0x20000, 0x30000, 0x40000}));
}

TEST(LPCMPacketDecoder, RefusesDescriptionsThatWouldDivideByZeroOrOverrun) {
    // Starts from a valid 16-bit stereo description and changes one field, so that field alone
    // explains the refusal.
    auto broken = [](auto change) {
        auto f = pcm(2, 16, kAudioFormatFlagIsSignedInteger);
        change(f);
        return f;
    };
    const AudioStreamBasicDescription refused[] = {
        broken([](auto& f) { f.mChannelsPerFrame = 0; }), broken([](auto& f) { f.mBytesPerFrame = 0; }),
        broken([](auto& f) { f.mBitsPerChannel = 0; }),   broken([](auto& f) { f.mBitsPerChannel = 65; }),
        broken([](auto& f) { f.mBytesPerFrame = 3; }), // not a whole sample per channel
        broken([](auto& f) { f.mBitsPerChannel = 24; }), // wider than its 2-byte container
    };
    for (const auto& f : refused) {
        LPCMPacketDecoder decoder;
        EXPECT_EQ(errorOf([&] { decoder.setMagicCookie(cookieOf(f)); }), "invalid LPCM description");
    }
    LPCMPacketDecoder decoder;
    EXPECT_EQ(errorOf([&] { decoder.setMagicCookie({1, 2, 3}); }), "invalid LPCM description");
    std::vector<uint8_t> out;
    // The refused cookie left the decoder without a format, so decoding is refused as well.
    EXPECT_EQ(errorOf([&] { decoder.decode("ab", 2, &out); }), "invalid LPCM description");
    // Integer samples wider than a 32-bit container cannot be widened.
    decoder.setMagicCookie(cookieOf(pcm(1, 64, kAudioFormatFlagIsSignedInteger)));
    EXPECT_EQ(errorOf([&] { decoder.decode("abcdefgh", 8, &out); }), "util::unpack(): BUG");
}
