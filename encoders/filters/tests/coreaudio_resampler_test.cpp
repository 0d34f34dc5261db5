// The back end's rate converter as a chain stage.
#include "encoders/filters/coreaudio_resampler.h"

#include "support/buffer_source.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
// Root mean square of the values in the half-open range from..to. The range must not be empty,
// because the sum is divided by its size.
double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}
} // namespace

TEST(CoreAudioResampler, LengthsOfKnownUnknownAndEmptyInputs) {
    auto big = std::make_shared<BufferSource>(intFormat(1, 16), std::vector<uint32_t>(1000000));
    // 1000000 × 48000 / 44100 is 1088435.37, expected here as whole frames.
    EXPECT_EQ(CoreAudioResampler(big, 48000, 0, fourcc("bats")).length(), 1088435u);

    auto pipe = std::make_shared<BufferSource>(intFormat(1, 16), std::vector<uint32_t>(10));
    pipe->setUnknownLength();
    EXPECT_EQ(CoreAudioResampler(pipe, 48000, 0, fourcc("bats")).length(), kUnknownLength);

    auto empty = std::make_shared<BufferSource>(intFormat(2, 16), std::vector<uint32_t>{});
    empty->setLabels({1, 2});
    CoreAudioResampler stage(empty, 48000, 0, fourcc("bats"));
    std::vector<float> buffer(8192);
    // An input without frames must give the end at once, while the labels still come through.
    EXPECT_EQ(stage.readSamples(buffer.data(), 4096), 0u);
    EXPECT_EQ(*stage.getChannels(), (ChannelLayout{1, 2}));
}

TEST(CoreAudioResampler, ASineKeepsItsLevelAtEveryComplexity) {
    std::vector<float> sine(44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(i) / 44100.0));
    for (uint32_t complexity : {fourcc("line"), fourcc("norm"), fourcc("bats")}) {
        SCOPED_TRACE(complexity);
        auto upstream = std::make_shared<BufferSource>(floatFormat(1), sine);
        CoreAudioResampler stage(upstream, 48000, 64, complexity);
        auto out = drain<float>(stage, 777);
        // One second of input must stay one second, give or take two frames.
        EXPECT_NEAR(double(out.size()), 48000.0, 2.0);
        EXPECT_EQ(stage.getPosition(), out.size());
        // Both ranges run from 0.1 s to 0.9 s at their own rate (4800 / 48000 and 4410 / 44100),
        // so the converter's edges at the start and end do not disturb the comparison.
        double level = 20 * std::log10(rms(out, 4800, 43200) / rms(sine, 4410, 39690));
        EXPECT_NEAR(level, 0.0, 0.1);
    }
}
