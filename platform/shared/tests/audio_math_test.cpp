/*
 * Runs the integer conversions and the block scaling of audio_math on a few exact values and
 * compares the results without a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/shared/audio_math.h"

namespace {

// The sample is multiplied by the scale before it is converted: 0.5 at scale 0.5 is 0.25, which
// gives 0.25 * 32768 = 8192 in 16 bits.
struct int_case {
    double sample;
    double scale;
    int16_t as16;
    int32_t as32;
};

TEST(AudioMath, IntegerConversionRoundsAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int_case cases[] = {
        {0.0, 1.0, 0, 0},
        {-1.0, 1.0, -32768, INT32_MIN},
        {1.0, 1.0, 32767, INT32_MAX},   // +1.0 is one step past the top
        {2.5, 1.0, 32767, INT32_MAX},   // clipped
        {-7.0, 1.0, -32768, INT32_MIN}, // clipped
        {0.5, 0.5, 8192, 536870912},    // the scale applies
        {1.5 / 32768, 1.0, 2, 98304},   // ties round to even
        {-0.6 / 32768, 1.0, -1, -39322},
        {nan, 1.0, 0, 0},
    };
    for (const auto& c : cases) {
        // No row expects 99, so a conversion that writes nothing fails even where the result is 0.
        int16_t a = 99;
        int32_t b = 99;
        audio_math::convert_to_int16(&c.sample, 1, &a, c.scale);
        audio_math::convert_to_int32(&c.sample, 1, &b, c.scale);
        EXPECT_EQ(a, c.as16) << c.sample;
        EXPECT_EQ(b, c.as32) << c.sample;
    }
}

TEST(AudioMath, ScaleWorksInPlace) {
    std::vector<double> block{1.0, -0.5, 0.25};
    audio_math::scale(block.data(), block.size(), block.data(), 0.5);
    EXPECT_EQ(block, (std::vector<double>{0.5, -0.25, 0.125}));
}

} // namespace
