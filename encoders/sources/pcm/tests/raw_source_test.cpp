// Header-less PCM from files and a pipe, in the formats the switches give.
#include "encoders/sources/pcm/raw_source.h"

#include "encoders/sources/input_stream.h"
#include "encoders/sources/stream_format.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The description the switches build: S, U or F, with B for big-endian.
AudioStreamBasicDescription rawFormat(uint32_t bits, uint32_t flags, uint32_t channels = 2) {
    return makeLPCMDescription(44100, channels, bits, flags);
}

constexpr uint32_t kSigned = kAudioFormatFlagIsSignedInteger;
constexpr uint32_t kBig = kAudioFormatFlagIsBigEndian;

// Each open writes a new numbered file, so a test can hold several sources at once without one
// overwriting another's data.
class RawFiles : public ::testing::Test {
protected:
    std::unique_ptr<RawSource> open(const Bytes& data, const AudioStreamBasicDescription& format) {
        std::string path = m_scratch.file("in" + std::to_string(m_count++) + ".raw");
        writeBytes(path, data);
        return std::make_unique<RawSource>(std::make_shared<SeekableInputStream>(path), format);
    }
    ScratchFolder m_scratch;
    int m_count = 0;
};

// 4000 bytes in frames of 2 channels by 2 bytes are 1000 frames. Delivered frames are 8 bytes, as
// each 16-bit sample sits in a 32-bit container.
TEST_F(RawFiles, DefaultFormatLengthAndDeliveredFormat) {
    auto source = open(Bytes(4000, 1), rawFormat(16, kSigned));
    EXPECT_EQ(source->length(), 1000u);
    const auto& f = source->getSampleFormat();
    EXPECT_EQ(f.mSampleRate, 44100);
    EXPECT_EQ(f.mBitsPerChannel, 16u);
    EXPECT_EQ(f.mBytesPerFrame, 8u);
    EXPECT_EQ(f.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh);
    EXPECT_EQ(source->getChannels(), nullptr);
}

// Ten bytes hold two 4-byte frames and two spare bytes. The fourth sample is bytes 7 and 8,
// little-endian 0x0807, moved to the top of its container. The first read also consumes the spare
// bytes, so the second finds nothing.
TEST_F(RawFiles, TrailingPartialFrameIsNeverDelivered) {
    auto source = open({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, rawFormat(16, kSigned));
    EXPECT_EQ(source->length(), 2u);
    uint32_t out[8];
    EXPECT_EQ(source->readSamples(out, 4), 2u);
    EXPECT_EQ(out[3], 0x08070000u);
    EXPECT_EQ(source->readSamples(out, 4), 0u);
}

// Unsigned input is centred on half its range, so 0x80 in U8 and 0x8000 in U16L come out as 0, and
// the lowest value becomes the most negative. The U20L case stores 20 bits in 3 bytes, and its
// midpoint 0x800000 gives 0 as well.
TEST_F(RawFiles, SampleFormsAreDeliveredSignedAndHigh) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        Bytes in;
        std::vector<uint32_t> out;
    } cases[] = {
        {"U8", rawFormat(8, 0, 1), {0x00, 0x80, 0xFF}, {0x80000000u, 0u, 0x7F000000u}},
        {"S8", rawFormat(8, kSigned, 1), {0x80, 0x7F}, {0x80000000u, 0x7F000000u}},
        {"S24B", rawFormat(24, kSigned | kBig, 1), {0x01, 0x02, 0x03}, {0x01020300u}},
        {"S24L", rawFormat(24, kSigned, 1), {0x01, 0x02, 0x03}, {0x03020100u}},
        {"S16B", rawFormat(16, kSigned | kBig, 1), {0x12, 0x34}, {0x12340000u}},
        {"U16L", rawFormat(16, 0, 1), {0x00, 0x80, 0xFF, 0xFF}, {0u, 0x7FFF0000u}},
        {"S32B", rawFormat(32, kSigned | kBig, 1), {0x01, 0x02, 0x03, 0x04}, {0x01020304u}},
        {"U20L", rawFormat(20, 0, 1), {0x00, 0x00, 0x80}, {0u}},
    };
    for (const auto& c : cases) {
        auto source = open(c.in, c.format);
        // Two slots more than expected let the read ask for more frames than the file holds, so
        // the returned count has to come from the data.
        std::vector<uint32_t> out(c.out.size() + 2, 0xEEEEEEEE);
        EXPECT_EQ(source->readSamples(out.data(), out.size()), c.out.size()) << c.name;
        out.resize(c.out.size());
        EXPECT_EQ(out, c.out) << c.name;
    }
}

TEST_F(RawFiles, FloatIsCopiedAndBigEndianFloatSwapped) {
    // The value -1e-300 is too small for a 32-bit float, so a detour through one would show in the
    // byte comparison.
    double values[2] = {0.5, -1e-300};
    Bytes data(16);
    std::memcpy(data.data(), values, 16);
    auto source = open(data, rawFormat(64, kAudioFormatFlagIsFloat, 1));
    EXPECT_EQ(source->getSampleFormat().mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
    double out[2];
    ASSERT_EQ(source->readSamples(out, 2), 2u);
    EXPECT_EQ(std::memcmp(out, values, 16), 0);

    // 0x3F000000 is 0.5 as a 32-bit float; read unswapped, the same bytes would be a tiny number.
    auto big = open({0x3F, 0x00, 0x00, 0x00}, rawFormat(32, kAudioFormatFlagIsFloat | kBig, 1));
    float f = 0;
    ASSERT_EQ(big->readSamples(&f, 1), 1u);
    EXPECT_EQ(f, 0.5f);
}

TEST_F(RawFiles, SeekPositionsByFrames) {
    Bytes data(40);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    auto source = open(data, rawFormat(16, kSigned));
    // Frame 7 starts at byte 7 * 4 = 28. Bytes 28 and 29 hold 0x1C and 0x1D, which gives 0x1D1C in
    // the upper half, and two frames read from there move the position to 9.
    source->seekTo(7);
    EXPECT_EQ(source->getPosition(), 7u);
    uint32_t out[4];
    ASSERT_EQ(source->readSamples(out, 2), 2u);
    EXPECT_EQ(out[0], 0x1D1C0000u);
    EXPECT_EQ(source->getPosition(), 9u);
}

// A pipe has no size to derive a length from. Its 1001 bytes give 250 whole frames, and the last
// byte is dropped.
TEST(RawPipe, LengthIsUnknownAndReadingRunsToTheEnd) {
    FedPipe pipe(std::vector<uint8_t>(1001, 0x11));
    RawSource source(pipe.stream(), rawFormat(16, kSigned));
    EXPECT_EQ(source.length(), kUnknownLength);
    EXPECT_EQ(countFrames(&source, 64), 250u);
}

} // namespace
