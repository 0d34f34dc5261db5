// Gain and the limiter's half-wave shaping.
#include "encoders/filters/scaler_limiter.h"

#include "support/buffer_source.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// One channel: quiet wave, a loud half-wave of the given peak, quiet again.
std::vector<float> halfWaves(float loudPeak, size_t halfLength = 50) {
    std::vector<float> x;
    for (float peak : {0.5f, -0.5f, loudPeak, -0.5f, 0.5f})
        for (size_t i = 0; i < halfLength; ++i)
            x.push_back(peak * float(std::sin(M_PI * double(i) / double(halfLength))));
    return x;
}

float peakOf(const std::vector<float>& x) {
    float p = 0;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

} // namespace

TEST(Scaler, MultipliesInTheWidthOfItsInput) {
    auto ints = std::make_shared<BufferSource>(intFormat(1, 16), std::vector<uint32_t>{0x40000000});
    Scaler half(ints, std::pow(10.0, -6 * 0.05));
    EXPECT_NEAR(half.factor(), 0.501187, 1e-6);
    EXPECT_EQ(half.getSampleFormat().mBitsPerChannel, 32u);
    EXPECT_FLOAT_EQ(drain<float>(half)[0], float(0.5 * half.factor()));

    auto wide = std::make_shared<BufferSource>(floatFormat(1, 64), std::vector<double>{0.1});
    Scaler twice(wide, 2.0);
    EXPECT_EQ(twice.getSampleFormat().mBitsPerChannel, 64u);
    EXPECT_EQ(drain<double>(twice)[0], 0.2);
    auto int32 = std::make_shared<BufferSource>(intFormat(1, 32), std::vector<uint32_t>{1});
    EXPECT_EQ(Scaler(int32, 1.0).getSampleFormat().mBitsPerChannel, 64u);
}

TEST(Limiter, ShapesOnlyTheLoudHalfWaves) {
    struct Case {
        float peak;
        float expectedPeak;
    };
    const Case cases[] = {
        {0.9f, 0.9f},                    // below the threshold: untouched
        {1.2f, LimiterCore::kThreshold}, // quadratic curve
        {2.5f, LimiterCore::kThreshold}, // cubic curve
        {4.0f, LimiterCore::kThreshold}, // clamped to 3t first
    };
    for (const auto& c : cases) {
        std::vector<float> in = halfWaves(c.peak);
        // Reads of 7 frames split the half-waves across blocks.
        auto upstream = std::make_shared<BufferSource>(floatFormat(1), in, 7);
        Limiter limiter(upstream);
        std::vector<float> out = drain<float>(limiter, 7);
        ASSERT_EQ(out.size(), in.size()) << c.peak;
        EXPECT_FLOAT_EQ(peakOf(out), c.expectedPeak) << c.peak;
        for (size_t i = 0; i < in.size(); ++i) {
            bool loud = i >= 100 && i < 150;
            if (!loud || c.peak <= LimiterCore::kThreshold) {
                ASSERT_EQ(out[i], in[i]) << c.peak << " at " << i; // bit-identical
            } else {
                ASSERT_LE(std::fabs(out[i]), LimiterCore::kThreshold) << i;
                ASSERT_GE(out[i] * in[i], 0.0f) << i; // keeps the sign and the zero crossings
            }
        }
    }
}

TEST(Limiter, CurvesMeetTheThresholdAtThePeak) {
    // A loud half-wave at the very start of the stream, split over two
    // channels with different peaks.
    std::vector<float> in;
    for (int i = 0; i < 5; ++i) {
        float shape[] = {1.0f, 2.0f, 3.0f, 2.0f, 1.0f};
        in.push_back(shape[i] * 0.4f); // peak 1.2: quadratic
        in.push_back(shape[i] * 0.8f); // peak 2.4: cubic
    }
    in.insert(in.end(), {-0.1f, -0.1f});
    auto upstream = std::make_shared<BufferSource>(floatFormat(2), in);
    Limiter limiter(upstream);
    auto out = drain<float>(limiter);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[4], LimiterCore::kThreshold);
    EXPECT_EQ(out[5], LimiterCore::kThreshold);
    EXPECT_LT(out[0], in[0]); // reshaped from the first sample on
    EXPECT_LT(out[1], in[1]);
    EXPECT_EQ(out[10], -0.1f);
}
