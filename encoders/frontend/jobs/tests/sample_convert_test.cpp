// Widening and narrowing of samples, reading any sample format as floats, and
// the bit reader and writer.
#include "encoders/frontend/jobs/bit_stream.h"
#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/stream_format.h"

#include "encoders/sources/tests/support/test_files.h"
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// Frames from memory, at most `step` frames per call.
class MemorySource : public ISource {
public:
    // The default step is the largest size_t, which means no limit per call. A small step forces
    // short reads before the data has ended.
    MemorySource(AudioStreamBasicDescription format, Bytes data, size_t step = ~size_t(0))
        : m_format(format), m_data(std::move(data)), m_step(step) {}
    // Integer division drops a trailing partial frame, so readSamples never copies beyond the last
    // whole one.
    uint64_t length() const override { return m_data.size() / m_format.mBytesPerFrame; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        ++calls;
        // At the end the remaining length is 0, so the call copies nothing and returns 0, which is
        // how readers see the end.
        size_t n = std::min({count, m_step, size_t(length() - m_position)});
        std::memcpy(buffer, m_data.data() + m_position * m_format.mBytesPerFrame,
                    n * m_format.mBytesPerFrame);
        m_position += n;
        return n;
    }
    int calls = 0;

private:
    AudioStreamBasicDescription m_format;
    Bytes m_data;
    size_t m_step;
    uint64_t m_position = 0;
};

// Copies the values in host byte order, the same order in which the readers under test see samples
// in memory.
template <typename T> Bytes bytesOf(std::initializer_list<T> values) {
    Bytes out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Each sample sits in the high bits of a 32-bit container. The largest 24-bit value is therefore
// 0x7FFFFF00, with a zero low byte, and full scale is 2^31 whatever validBits is.
AudioStreamBasicDescription intFormat(uint32_t validBits) {
    return makeLPCMDescriptionEx(44100, 1, validBits, 32, kAudioFormatFlagIsSignedInteger,
                                 kAudioFormatFlagIsAlignedHigh);
}

AudioStreamBasicDescription floatFormat(uint32_t bits) {
    return makeLPCMDescriptionEx(44100, 1, bits, bits, kAudioFormatFlagIsFloat);
}

// Each input is read once as float and once as double, because the results can differ. INT32_MAX /
// 2^31 is just below 1 as a double but rounds to 1.0f, as a float has only 24 significant bits.
// 1e-40 is below the smallest normal float and is expected as exactly 0, while the double keeps
// it. Half floats 0x3C00 and 0xC000 stand for 1 and -2.
TEST(ReadSamplesAsFloat, IntegerAndFloatInputs) {
    struct Case {
        const char* name;
        AudioStreamBasicDescription format;
        Bytes data;
        float asFloat;
        double asDouble;
    } cases[] = {
        {"int32 min", intFormat(32), bytesOf<int32_t>({INT32_MIN}), -1.0f, -1.0},
        {"int32 2^30", intFormat(32), bytesOf<int32_t>({1 << 30}), 0.5f, 0.5},
        {"int32 max", intFormat(32), bytesOf<int32_t>({INT32_MAX}), 1.0f, 0.9999999995343387},
        {"int24 max", intFormat(24), bytesOf<int32_t>({0x7FFFFF00}), 8388607.0f / 8388608.0f,
         8388607.0 / 8388608.0},
        {"f64 tiny", floatFormat(64), bytesOf<double>({1e-40}), 0.0f, 1e-40},
        {"f64 half", floatFormat(64), bytesOf<double>({0.5}), 0.5f, 0.5},
        {"f32", floatFormat(32), bytesOf<float>({-0.25f}), -0.25f, -0.25},
        {"f16 one", floatFormat(16), bytesOf<uint16_t>({0x3C00}), 1.0f, 1.0},
        {"f16 -2", floatFormat(16), bytesOf<uint16_t>({0xC000}), -2.0f, -2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> scratch;
        // 99 is not an expected result in the table, so an output that was never written fails the
        // comparison.
        float f = 99;
        MemorySource floatSource(c.format, c.data);
        EXPECT_EQ(readSamplesAsFloat(&floatSource, &scratch, &f, 4), 1u);
        EXPECT_EQ(f, c.asFloat);
        double d = 99;
        // A fresh source is needed, since the float read has already consumed the only frame of
        // the first.
        MemorySource doubleSource(c.format, c.data);
        EXPECT_EQ(readSamplesAsFloat(&doubleSource, &scratch, &d, 4), 1u);
        EXPECT_EQ(d, c.asDouble);
    }
}

TEST(ReadSamplesAsFloat, TwentyFourBitSamplesWidenedByUnpack) {
    // Little-endian 0x7FFFFF and 0x800000, the largest and smallest 24-bit values. Unpacking puts
    // a zero byte below each, giving 00 FF FF 7F and 00 00 00 80, the layout that intFormat(24)
    // describes.
    Bytes packed = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    Bytes widened(8);
    size_t bytes = packed.size();
    util::unpack(packed.data(), widened.data(), &bytes, 3, 4);
    MemorySource source(intFormat(24), widened);
    std::vector<uint8_t> scratch;
    float out[2];
    ASSERT_EQ(readSamplesAsFloat(&source, &scratch, out, 2), 2u);
    EXPECT_EQ(out[0], 8388607.0f / 8388608.0f);
    EXPECT_EQ(out[1], -1.0f);
}

TEST(ReadSamplesAsFloat, OddFloatWidthIsABugAndReadsNothing) {
    AudioStreamBasicDescription format = floatFormat(32);
    // Three bytes per frame fits no float width. Both the float and the double overload must
    // refuse it before reading, which the unchanged position at the end shows.
    format.mBytesPerFrame = 3;
    MemorySource source(format, Bytes(6));
    std::vector<uint8_t> scratch;
    float out[2];
    EXPECT_EQ(errorOf([&] { readSamplesAsFloat(&source, &scratch, out, 2); }), "readSamplesAsFloat(): BUG");
    double dout[2];
    EXPECT_EQ(errorOf([&] { readSamplesAsFloat(&source, &scratch, dout, 2); }), "readSamplesAsFloat(): BUG");
    EXPECT_EQ(source.getPosition(), 0u);
}

TEST(ReadSamplesAsFloat, ShortReadsConvertOnlyWhatCame) {
    // The step of 2 cuts the request for 3 frames short although a third exists. The last output
    // keeps its 7, so nothing beyond the returned count is converted.
    MemorySource source(intFormat(16), bytesOf<int32_t>({1 << 30, 1 << 29, 1 << 28}), 2);
    std::vector<uint8_t> scratch;
    float out[3] = {7, 7, 7};
    EXPECT_EQ(readSamplesAsFloat(&source, &scratch, out, 3), 2u);
    EXPECT_EQ(out[1], 0.25f);
    EXPECT_EQ(out[2], 7.0f);
}

TEST(ReadSamplesFully, AsksAgainUntilFilledOrEnded) {
    // Five frames in steps of 2: the first call needs two reads to collect 4, the second gets the
    // single remaining frame and stops at the end, and the third returns 0. Each call fills out
    // from its beginning, so frame 5 lands in out[0].
    MemorySource source(intFormat(32), bytesOf<int32_t>({1, 2, 3, 4, 5}), 2);
    int32_t out[8] = {};
    EXPECT_EQ(readSamplesFully(&source, out, 4), 4u);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(readSamplesFully(&source, out, 4), 1u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(readSamplesFully(&source, out, 4), 0u);
}

TEST(HalfFloatTable, ExactValuesOfEveryClassOfCode) {
    const float* table = halfFloatTable();
    EXPECT_EQ(table[0x0000], 0.0f);
    // Negative zero compares equal to 0.0f, so only the sign bit tells the two zeros apart.
    EXPECT_TRUE(std::signbit(table[0x8000]));
    EXPECT_EQ(table[0x0001], std::ldexp(1.0f, -24));    // smallest subnormal
    EXPECT_EQ(table[0x03FF], std::ldexp(1023.0f, -24)); // largest subnormal
    EXPECT_EQ(table[0x7BFF], 65504.0f);
    EXPECT_TRUE(std::isinf(table[0x7C00]));
    EXPECT_TRUE(std::isnan(table[0x7E00]));
    // Exponent field 13 and fraction 341 give 2^-2 * (1 + 341 / 1024) = 0.333251953125, the half
    // float nearest to one third.
    EXPECT_EQ(table[0x3555], 0.333251953125f);
}

TEST(HalfFloatTable, ThreadsShareOneTable) {
    const float* seen[4];
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after all joins, so the test
    // itself needs no lock. Equal pointers show that one table serves all callers.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = halfFloatTable(); });
    for (auto& t : threads)
        t.join();
    for (const float* table : seen)
        EXPECT_EQ(table, halfFloatTable());
}

// The buffer holds 0x12345678 in little-endian order, so the high bytes are the last ones: two
// bytes keep 34 12. Packing works in place, and bytes goes in as the input size and comes back as
// the output size. Equal widths leave the data as it is.
TEST(Pack, NarrowsToTheHighBytes) {
    struct Case {
        unsigned to;
        Bytes expected;
    } cases[] = {{2, {0x34, 0x12}}, {3, {0x56, 0x34, 0x12}}, {1, {0x12}}, {4, {0x78, 0x56, 0x34, 0x12}}};
    for (const auto& c : cases) {
        Bytes buffer = {0x78, 0x56, 0x34, 0x12};
        size_t bytes = 4;
        util::pack(buffer.data(), &bytes, 4, c.to);
        ASSERT_EQ(bytes, c.expected.size()) << c.to;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + bytes), c.expected);
    }
}

TEST(Unpack, WidensIntoTheHighBytes) {
    Bytes six = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    // Filled with 0xEE so that the zero padding bytes must really be written by unpack.
    Bytes out(8, 0xEE);
    size_t bytes = 6;
    util::unpack(six.data(), out.data(), &bytes, 3, 4);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(out, (Bytes{0x00, 0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06}));
    // 7 / 3 leaves two whole samples, so the output size is again 8.
    bytes = 7; // the seventh byte is ignored
    util::unpack(six.data(), out.data(), &bytes, 3, 4);
    EXPECT_EQ(bytes, 8u);

    Bytes wide(8);
    bytes = 2;
    // The temporary vector lives until the end of the full expression, so its pointer stays valid
    // during the call.
    util::unpack(Bytes{0x80, 0xFF}.data(), wide.data(), &bytes, 1, 4);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(wide, (Bytes{0, 0, 0, 0x80, 0, 0, 0, 0xFF}));
    bytes = 4;
    util::unpack(Bytes{0x34, 0x12, 0xCD, 0xAB}.data(), wide.data(), &bytes, 2, 4);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(wide, (Bytes{0, 0, 0x34, 0x12, 0, 0, 0xCD, 0xAB}));
}

TEST(PackUnpack, OtherWidthPairsAreBugs) {
    Bytes buffer(24);
    Bytes out(48);
    // The init-captures from = from and to = to are there because C++17 lambdas can't capture
    // structured bindings directly.
    for (auto [from, to] : {std::pair{4u, 8u}, {2u, 4u}, {3u, 2u}, {8u, 4u}}) {
        size_t bytes = 8;
        EXPECT_EQ(errorOf([&, from = from, to = to] { util::pack(buffer.data(), &bytes, from, to); }),
                  "util::pack(): BUG");
    }
    for (auto [from, to] : {std::pair{4u, 2u}, {2u, 3u}, {1u, 2u}, {4u, 8u}}) {
        // Set anew for each pair, since the size is passed by pointer and could be changed by a
        // call.
        size_t bytes = 8;
        EXPECT_EQ(
            errorOf([&, from = from, to = to] { util::unpack(buffer.data(), out.data(), &bytes, from, to); }),
            "util::unpack(): BUG");
    }
}

TEST(PackUnpack, RoundTripRestoresPackedSamples) {
    Bytes packed(3 * 1000);
    // Since 37 is odd, the pattern runs through all 256 byte values before repeating, so a dropped
    // or swapped byte shows up.
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = static_cast<uint8_t>(i * 37 + 11);
    Bytes wide(4 * 1000);
    size_t bytes = packed.size();
    util::unpack(packed.data(), wide.data(), &bytes, 3, 4);
    // bytes carries over between the calls: 3000 becomes 4000 after unpacking and 3000 again after
    // packing.
    util::pack(wide.data(), &bytes, 4, 3);
    EXPECT_EQ(Bytes(wide.begin(), wide.begin() + bytes), packed);
}

TEST(BitStream, ReadsMostSignificantBitFirst) {
    // The bits are twelve ones, then 0, 00 and 1, so the four reads use up both bytes exactly.
    const uint8_t bytes[] = {0xFF, 0xF1};
    BitStream bs(bytes, 2);
    EXPECT_EQ(bs.getBits(12), 0xFFFu);
    EXPECT_EQ(bs.getBits(1), 0u);
    EXPECT_EQ(bs.getBits(2), 0u);
    EXPECT_EQ(bs.getBits(1), 1u);
    EXPECT_EQ(bs.bitsLeft(), 0u);
}

TEST(BitStream, WideReadsAcrossBytes) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    BitStream bs(bytes, 5);
    bs.advance(4);
    // Starting at bit 4, 32 bits touch five bytes, more than a single 32-bit load would cover.
    // Peeking leaves the cursor in place, as does reading 0 bits, so the next 20 bits begin at the
    // same spot and end at bit 24, byte 3.
    EXPECT_EQ(bs.peekBits(32), 0x23456789u);
    EXPECT_EQ(bs.getBits(0), 0u);
    EXPECT_EQ(bs.getBits(20), 0x23456u);
    EXPECT_EQ(bs.bytePos, 3u);
    EXPECT_EQ(bs.bitPos, 0u);
}

TEST(BitStream, ReadsAndSkipsPastTheEndAreRefused) {
    const uint8_t bytes[] = {0xAB};
    BitStream bs(bytes, 1);
    // Leaves 3 of the 8 bits, so reading or skipping 4 must throw. A refused call consumes
    // nothing: the last three bits of 0xAB, 011, can still be read afterwards.
    bs.advance(5);
    EXPECT_THROW(bs.getBits(4), BitStreamOverrun);
    EXPECT_THROW(bs.advance(4), BitStreamOverrun);
    EXPECT_EQ(bs.position(), 5u); // the cursor stays
    EXPECT_EQ(bs.getBits(3), 0x3u);
    EXPECT_THROW(bs.peekBits(1), BitStreamOverrun);
    BitStream empty;
    EXPECT_THROW(empty.getBits(1), BitStreamOverrun);
}

TEST(BitStream, WritesAndOverwrites) {
    BitStream bs;
    // 101 followed by ten ones fills 13 bits: 10111111 11111000. The unused low bits of the last
    // byte are zero, and the cursor stands at byte 1, bit 5.
    bs.putBits(5, 3);
    bs.putBits(0x3FF, 10);
    EXPECT_EQ(bs.data, (Bytes{0xBF, 0xF8}));
    EXPECT_EQ(bs.bitPos, 5u);
    EXPECT_EQ(bs.bytePos, 1u);
    // Back to bit 3 to replace four bits in place.
    bs.bytePos = 0;
    bs.bitPos = 3;
    // Writing zeros over ones shows that old bits are replaced and not merely combined: 101 1111 1
    // becomes 101 0000 1, 0xA1. The bits on both sides and the second byte are kept, and data does
    // not grow.
    bs.putBits(0, 4);
    EXPECT_EQ(bs.data, (Bytes{0xA1, 0xF8}));
    BitStream wide;
    wide.putBits(0xDEADBEEF, 32);
    EXPECT_EQ(wide.data, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

} // namespace
