/*
 * Runs each 24-bit conversion form over the same samples, then checks the float conversion and the
 * processor feature queries that decide which forms can run. A table of forms feeds a
 * parameterized suite whose setup skips a form when the processor lacks its instructions, so the
 * test body is not entered for it. Hand-written results pin down rounding, clamping and byte
 * order; for random input the plain form is the reference.
 */
#include "foundation/zcl/audio_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// -1.0 scales to -8388608, the lowest 24-bit value, but 1.0 scales to 8388608, one above the
// highest (0x7FFFFF), so it has to clamp.
constexpr double full_scale = 8388608.0; // 2^23

using convert_fn = void (*)(const double*, std::size_t, void*, double);

struct int24_path {
    const char* name;
    convert_fn convert;
    unsigned required; // cpu_supports flags the form needs
};

// Entries that require 0 run on any processor, because cpu_supports(0) is true.
const int24_path all_paths[] = {
    {"plain", zcl::convert_to_int24_plain, 0},
    {"sse41", zcl::convert_to_int24_sse41, zcl::cpu_feature_sse41},
    {"avx", zcl::convert_to_int24_avx, zcl::cpu_feature_avx},
    {"selected", zcl::convert_to_int24, 0},
};

void PrintTo(const int24_path& path, std::ostream* os) {
    *os << path.name;
}

// Reads three bytes, lowest first, without sign extension: FE FF FF gives 0xFFFFFE, which stands
// for -2.
uint32_t triplet(const std::vector<uint8_t>& bytes, std::size_t index) {
    return bytes[3 * index] | (bytes[3 * index + 1] << 8) | (uint32_t(bytes[3 * index + 2]) << 16);
}

class Int24Path : public ::testing::TestWithParam<int24_path> {
protected:
    void SetUp() override {
        if (!zcl::cpu_supports(GetParam().required)) GTEST_SKIP() << "processor lacks " << GetParam().name;
    }
};

struct int24_case {
    double sample;
    uint32_t expected;
};

TEST_P(Int24Path, ConvertsFullScaleAndClampsAndRoundsTiesToEven) {
    // A power of two, so the products below are exact and the ties are real: 1.5 and 2.5 steps
    // both round to 2. The last case scales to 8388607.5, rounds to the even 8388608 and must then
    // still clamp.
    const double lsb = 1.0 / full_scale;
    const double inf = std::numeric_limits<double>::infinity();
    const int24_case cases[] = {
        {1.0, 0x7FFFFF},
        {-1.0, 0x800000},
        {0.5, 0x400000},
        {0.0, 0},
        {-0.0, 0},
        {2.0, 0x7FFFFF},
        {-2.0, 0x800000},
        {inf, 0x7FFFFF},
        {-inf, 0x800000},
        {0.5 * lsb, 0},
        {1.5 * lsb, 2},
        {2.5 * lsb, 2},
        {-0.5 * lsb, 0},
        {-1.5 * lsb, 0xFFFFFE},
        {-1.0 * lsb, 0xFFFFFF},
        {0.4 * lsb, 0},
        {0.6 * lsb, 1},
        {1.0 - 0.5 * lsb, 0x7FFFFF},
    };
    // Sixteen at a time and a tail, so both the wide step and the plain
    // remainder see every case.
    std::vector<double> source;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const int24_case& c : cases)
            source.push_back(c.sample);
    std::vector<uint8_t> out(source.size() * 3);
    GetParam().convert(source.data(), source.size(), out.data(), full_scale);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The source repeats the case table in order, so the remainder finds the case: sample 20
        // is case 2.
        const int24_case& c = cases[i % std::size(cases)];
        EXPECT_EQ(triplet(out, i), c.expected) << "sample " << c.sample << " at " << i;
    }
}

TEST_P(Int24Path, MatchesPlainFormForEveryCountUpTo100) {
    // The fixed seed makes a failure repeatable. Samples reach 1.3, which is 1.17 of full scale
    // after the 0.9 factor below, so clamping is exercised too.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> spread(-1.3, 1.3);
    std::vector<double> source(100);
    for (double& s : source)
        s = spread(random);
    // Exact ties and a NaN must come out alike in every form too.
    source[3] = 0.5 / full_scale;
    source[17] = 2.5 / full_scale;
    source[40] = std::numeric_limits<double>::quiet_NaN();

    constexpr uint8_t guard = 0xA5;
    // Going through each count covers the different remainders a wide step can leave, including
    // none.
    for (std::size_t count = 0; count <= source.size(); ++count) {
        std::vector<uint8_t> expected(3 * count + 8, guard), actual(3 * count + 8, guard);
        zcl::convert_to_int24_plain(source.data(), count, expected.data(), full_scale * 0.9);
        GetParam().convert(source.data(), count, actual.data(), full_scale * 0.9);
        // The guard bytes past 3 * count show that nothing beyond the output is written.
        ASSERT_EQ(actual, expected) << "count " << count;
    }
}

// The form's name becomes part of the test name, so table names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllForms, Int24Path, ::testing::ValuesIn(all_paths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Int24Plain, CountZeroWritesNothing) {
    // 1.0 would convert to FF FF 7F, so a stray write changes the sevens.
    const double sample = 1.0;
    uint8_t out[3] = {7, 7, 7};
    zcl::convert_to_int24_plain(&sample, 0, out, full_scale);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 7);
}

TEST(Float32Convert, MultipliesByScaleBeforeNarrowing) {
    // Half of 1e-40 is below the smallest normal float, so that result must stay subnormal rather
    // than become zero.
    const double source[] = {0.1, -1.0, 1e-40, 3.0};
    float out[4];
    zcl::convert_to_float32(source, out, 4, 0.5);
    EXPECT_EQ(out[0], float(0.5 * 0.1));
    EXPECT_EQ(out[1], -0.5f);
    EXPECT_EQ(out[2], float(0.5e-40));
    EXPECT_EQ(out[3], 1.5f);
}

TEST(CpuSupports, UntestedBitsAreAlwaysTrue) {
    EXPECT_TRUE(zcl::cpu_supports(0x3));
    EXPECT_TRUE(zcl::cpu_supports(0xF));
    EXPECT_TRUE(zcl::cpu_supports(0));
}

TEST(CpuSupports, AgreesWithTheCompilersOwnDetection) {
    __builtin_cpu_init();
    // The builtin returns some nonzero int, not necessarily 1, so it is made a bool before
    // comparing.
    EXPECT_EQ(zcl::cpu_supports(zcl::cpu_feature_sse3), bool(__builtin_cpu_supports("sse3")));
    EXPECT_EQ(zcl::cpu_supports(zcl::cpu_feature_ssse3), bool(__builtin_cpu_supports("ssse3")));
    EXPECT_EQ(zcl::cpu_supports(zcl::cpu_feature_sse41), bool(__builtin_cpu_supports("sse4.1")));
    EXPECT_EQ(zcl::cpu_supports(zcl::cpu_feature_sse42), bool(__builtin_cpu_supports("sse4.2")));
    EXPECT_EQ(zcl::cpu_supports(zcl::cpu_feature_avx), bool(__builtin_cpu_supports("avx")));
    EXPECT_EQ(zcl::g_cpu_avx, zcl::cpu_supports(zcl::cpu_feature_avx));
    EXPECT_EQ(zcl::g_cpu_sse41, zcl::cpu_supports(zcl::cpu_feature_sse41));
}

TEST(CpuSupports, CombinedFlagsNeedEveryFeature) {
    const bool both = zcl::cpu_supports(zcl::cpu_feature_sse41) && zcl::cpu_supports(zcl::cpu_feature_avx);
    // The expectation is built from two single queries, so it holds on any processor; the extra
    // bit 0x1 must not change the answer.
    EXPECT_EQ(zcl::cpu_supports(zcl::cpu_feature_sse41 | zcl::cpu_feature_avx | 0x1), both);
}

} // namespace
