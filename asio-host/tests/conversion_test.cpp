// Conversion of the buffer switch into each writable sample type, checked
// row by row, through the host into a driver's buffers, and against sox.
#include "asio-host/sample_format.h"
#include "asio-host/tests/support/host_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

using namespace asiotest;

namespace {

// Calls convertSamples directly on fixed values and edge cases, then runs a host process on a fake
// driver and compares the bytes left in its buffers. Each table row serves a pair of types that
// differ in byte order, with the little-endian bytes derived by reversing each sample. The tests
// through the host open the driver, start output, queue samples and start, and wait for the
// scripted switch before they read the buffers.
struct formatCase {
    int32_t msbType;
    int32_t lsbType;
    // Big-endian bytes of 0.5, -1.0 and 1.0, one sample after the other.
    byteVector big;
};

// The little-endian row holds each sample's bytes reversed.
byteVector reversedSamples(const byteVector& big, std::size_t width) {
    byteVector out;
    // Walks the samples forwards but copies each through reverse iterators. With 6 bytes and width
    // 2, the first pass takes rbegin + 4 up to rbegin + 6, which are bytes 1 and 0.
    for (std::size_t at = 0; at < big.size(); at += width)
        out.insert(out.end(), big.rbegin() + long(big.size() - at - width),
                   big.rbegin() + long(big.size() - at));
    return out;
}

class SampleConversion : public ::testing::TestWithParam<formatCase> {};

TEST_P(SampleConversion, WritesHalfMinusOneAndOne) {
    const auto& c = GetParam();
    const double values[] = {0.5, -1.0, 1.0};
    // The row holds three samples, so a third of its length is the container width.
    const std::size_t width = c.big.size() / 3;
    for (int32_t type : {c.msbType, c.lsbType}) {
        const asiohost::sampleFormat* format = asiohost::findSampleFormat(type);
        ASSERT_NE(format, nullptr) << type;
        // The filler makes a byte that was never written show up in the comparison.
        byteVector out(c.big.size(), 0xEE);
        asiohost::convertSamples(*format, values, 3, 1.0f, out.data());
        EXPECT_EQ(out, type == c.msbType ? c.big : reversedSamples(c.big, width)) << "type " << type;
    }
}

// Integer rows show the uneven range: -1.0 reaches the lowest value, while 1.0 is clamped to one
// below full scale, 7F FF for 16 bits. Rows 8 to 11 have fewer significant bits than their 32-bit
// container, so -1.0 starts with sign bytes: FF FF 80 00 for 16 bits. Float rows hold 1.0 exactly.
INSTANTIATE_TEST_SUITE_P(
    Rows, SampleConversion,
    ::testing::Values(formatCase{0, 16, {0x40, 0x00, 0x80, 0x00, 0x7F, 0xFF}},
                      formatCase{1, 17, {0x40, 0x00, 0x00, 0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF}},
                      formatCase{2, 18, {0x40, 0, 0, 0, 0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}},
                      formatCase{3, 19, {0x3F, 0, 0, 0, 0xBF, 0x80, 0, 0, 0x3F, 0x80, 0, 0}},
                      formatCase{4, 20, {0x3F, 0xE0, 0, 0, 0,    0,    0, 0, 0xBF, 0xF0, 0, 0,
                                         0,    0,    0, 0, 0x3F, 0xF0, 0, 0, 0,    0,    0, 0}},
                      formatCase{8, 24, {0, 0, 0x40, 0, 0xFF, 0xFF, 0x80, 0, 0, 0, 0x7F, 0xFF}},
                      formatCase{9, 25, {0, 0x01, 0, 0, 0xFF, 0xFE, 0, 0, 0, 0x01, 0xFF, 0xFF}},
                      formatCase{10, 26, {0, 0x04, 0, 0, 0xFF, 0xF8, 0, 0, 0, 0x07, 0xFF, 0xFF}},
                      formatCase{11, 27, {0, 0x40, 0, 0, 0xFF, 0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF}}));

TEST(SampleFormats, OnlyTheEighteenRowsAreWritable) {
    int rows = 0;
    // Starts below zero so that negative codes, such as the -1 that marks a failed channel query,
    // are covered too. The nine pairs of the table make up the 18.
    for (int32_t type = -2; type < 1200; ++type)
        rows += asiohost::findSampleFormat(type) != nullptr;
    EXPECT_EQ(rows, 18);
    for (int32_t dsd : {32, 33, 34, 40})
        EXPECT_EQ(asiohost::findSampleFormat(dsd), nullptr);
}

TEST(SampleFormats, GainScalesAndFloatsAreNotClamped) {
    // With gain 0.5 these become 0.5, 0.75 and -1.5. Times 32768 the first two are 16384 and
    // 24576; the third lies out of range and is clamped to -32768.
    const double values[] = {1.0, 1.5, -3.0};
    int16_t ints[3];
    asiohost::convertSamples(*asiohost::findSampleFormat(16), values, 3, 0.5f, ints);
    EXPECT_EQ(ints[0], 16384);
    EXPECT_EQ(ints[1], 24576);
    EXPECT_EQ(ints[2], -32768);
    float floats[3];
    asiohost::convertSamples(*asiohost::findSampleFormat(19), values, 3, 1.0f, floats);
    EXPECT_EQ(floats[1], 1.5f);
    EXPECT_EQ(floats[2], -3.0f);
    double doubles[3];
    asiohost::convertSamples(*asiohost::findSampleFormat(20), values, 3, 0.5f, doubles);
    // 1.5 times 0.5 has an exact binary form, so equality needs no tolerance.
    EXPECT_EQ(doubles[1], 0.75);
}

TEST(SampleFormats, NotANumberIsWrittenAsSilence) {
    const double values[] = {std::nan("")};
    // The output starts at 7, so a 0 afterwards proves that the value was written and not skipped.
    int32_t out = 7;
    asiohost::convertSamples(*asiohost::findSampleFormat(18), values, 1, 1.0f, &out);
    EXPECT_EQ(out, 0);
}

// A ramp through the host into the fake driver's buffers, beside what sox
// makes of the same ramp without dither.
class SoxAgreement : public ::testing::TestWithParam<std::pair<int32_t, int>> {};

TEST_P(SoxAgreement, RampMatches) {
    // The shell returns non-zero when sox is not on the path; the test is then skipped, not
    // failed.
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const auto [type, bits] = GetParam();
    constexpr std::size_t frames = 256;
    std::vector<double> ramp(frames);
    // The offset of 0.37 keeps the values off the integer grid and away from ties. At 16 bits the
    // first one is -32768 + 94.72, so the rounding itself is compared.
    for (std::size_t i = 0; i < frames; ++i)
        ramp[i] = -1.0 + 2.0 * (double(i) + 0.37) / frames;

    fakeSetup fake;
    fake.addDriver(fakeA, "Fake");
    // One switch of 256 frames carries the whole ramp, so no silence mixes into the buffer.
    fake.script("bufferSize 256\nswitches 1\ntypes " + std::to_string(type));
    {
        hostProcess host(fake.environment());
        ASSERT_EQ(host.call(4, clsidBytes(fakeA)).ok, 1u);
        ASSERT_EQ(host.call(7, u32s({48000, frames, 0})).ok, 1u);
        ASSERT_EQ(host.call(10, f64s(ramp)).ok, 1u);
        ASSERT_EQ(host.call(11).ok, 1u);
        fake.waitForSwitches(1);
    }
    const byteVector hosted = fake.buffers();

    const std::string in = fake.dir() + "/ramp.f64", out = fake.dir() + "/ramp.pcm";
    // The temporary stream closes at the end of this statement, so the file is complete before sox
    // reads it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(ramp.data()), frames * 8);
    const std::string command = "sox -D -t raw -e floating-point -b 64 -r 48000 -c 1 " + in +
                                " -t raw -e signed-integer -b " + std::to_string(bits) + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream made(out, std::ios::binary);
    const byteVector expected(std::istreambuf_iterator<char>(made), {});
    EXPECT_EQ(hosted, expected);
}

// Each pair is a little-endian integer type and its sample width for sox.
INSTANTIATE_TEST_SUITE_P(Bits, SoxAgreement,
                         ::testing::Values(std::pair{16, 16}, std::pair{17, 24}, std::pair{18, 32}));

// The whole path: gain, the switch and the conversion into the driver's buffer.
TEST(HostConversion, DriverBufferGetsScaledInt24BigEndian) {
    fakeSetup fake;
    fake.addDriver(fakeA, "Fake");
    fake.script("bufferSize 4\nswitches 1\ntypes 1");
    hostProcess host(fake.environment());
    // Set before a driver is open; opening one must keep the gain, or the bytes below would be
    // twice as large.
    ASSERT_EQ(host.call(6, f32(0.5f)).ok, 1u) << "gain needs no driver";
    ASSERT_EQ(host.call(4, clsidBytes(fakeA)).ok, 1u);
    ASSERT_EQ(host.call(7, u32s({44100, 8, 0})).ok, 1u);
    // Four samples fill the 4-frame buffer exactly. Halved, they are 0.5, -0.5, 0.25 and 0.125,
    // which as 24-bit values are 400000, C00000, 200000 and 100000 in hex.
    ASSERT_EQ(host.call(10, f64s({1.0, -1.0, 0.5, 0.25})).ok, 1u);
    ASSERT_EQ(host.call(11).ok, 1u);
    fake.waitForSwitches(1);
    EXPECT_EQ(fake.buffers(),
              (byteVector{0x40, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0x00}));
}

} // namespace
