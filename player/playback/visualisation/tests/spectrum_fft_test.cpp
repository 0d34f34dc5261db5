// The spectrum transform: small cases worked by hand, the magnitudes of a
// two-tone signal beside FFTW's single-precision transform, reuse of the plan
// and window, power-of-two excerpts, and refused input.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/playback/visualisation/spectrum_fft.h"

namespace {

audio_chunk_impl make_chunk(const std::vector<double>& samples, uint32_t channels, uint32_t rate = 44100,
                            uint32_t mask = 0) {
    audio_chunk_impl chunk;
    if (mask == 0) mask = channels == 1 ? 0x4 : (1u << channels) - 1;
    audio_chunk_set_data(chunk, samples.data(), samples.size() / channels, {rate, channels, mask});
    return chunk;
}

std::vector<double> values(const audio_chunk& chunk) {
    const audio_sample* data = chunk.get_data();
    return std::vector<double>(data, data + chunk.get_sample_count() * chunk.get_channels());
}

struct small_case {
    const char* name;
    std::vector<double> samples; // interleaved
    uint32_t channels;
    bool windowed;
    std::vector<double> expected;
};

TEST(SpectrumFft, SmallCasesWorkedByHand) {
    std::vector<double> ones(64, 1.0);
    std::vector<double> silence(256, 0.0);
    const small_case cases[] = {
        // N = 2: both window weights are equal, so the scale cancels them.
        {"two samples windowed", {0.25, -0.5, 0.5, 0.75}, 2, true, {0.75, 0.25}},
        // N = 2: the only bin is also the floor it is measured from.
        {"two samples compressed", {0.25, -0.5, 0.5, 0.75}, 2, false, {0.0, 0.0}},
    };
    for (const small_case& c : cases) {
        SCOPED_TRACE(c.name);
        tlyn::spectrum_fft_plan plan;
        audio_chunk_impl out;
        plan.run(out, make_chunk(c.samples, c.channels), c.windowed);
        ASSERT_EQ(out.get_sample_count(), 1u);
        ASSERT_EQ(out.get_channels(), c.channels);
        const std::vector<double> got = values(out);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-6) << i;
    }

    tlyn::spectrum_fft_plan plan;
    audio_chunk_impl out;
    // The scale 2 / sum(w) undoes the window's gain at bin 0.
    plan.run(out, make_chunk(ones, 1), true);
    EXPECT_NEAR(out.get_data()[0], 2.0, 1e-5);
    EXPECT_EQ(out.get_sample_count(), 32u);

    plan.run(out, make_chunk(silence, 2), false);
    ASSERT_EQ(out.get_sample_count(), 64u); // 128 frames of two channels
    for (double v : values(out))
        EXPECT_EQ(v, 0.0);
}

TEST(SpectrumFft, OutputKeepsRateChannelsAndMask) {
    tlyn::spectrum_fft_plan plan;
    audio_chunk_impl out;
    plan.run(out, make_chunk(std::vector<double>(3 * 16, 0.1), 3, 48000, 0x104), true);
    EXPECT_EQ(out.get_sample_rate(), 48000u);
    EXPECT_EQ(out.get_channels(), 3u);
    EXPECT_EQ(out.get_channel_config(), 0x104u);
    EXPECT_EQ(out.get_sample_count(), 8u);
}

// The same window, built apart in double precision, applied to float samples,
// and FFTW's real transform of them.
std::vector<double> fftw_windowed_magnitudes(const std::vector<float>& samples) {
    const int n = static_cast<int>(samples.size());
    std::vector<float> input(n);
    double sum = 0;
    std::vector<float> window(n);
    for (int k = 0; k < n; ++k) {
        const double x = (k - (n - 1) / 2.0) * (20.0 / 3.0) / (n - 1);
        window[k] = static_cast<float>(std::exp(-x * x / 2));
        sum += window[k];
        input[k] = samples[k] * window[k];
    }
    std::vector<fftwf_complex> output(n / 2 + 1);
    fftwf_plan p = fftwf_plan_dft_r2c_1d(n, input.data(), output.data(), FFTW_ESTIMATE);
    fftwf_execute(p);
    fftwf_destroy_plan(p);
    std::vector<double> magnitudes(n / 2);
    for (int k = 0; k < n / 2; ++k)
        magnitudes[k] =
            std::hypot(static_cast<double>(output[k][0]), static_cast<double>(output[k][1])) * 2 / sum;
    return magnitudes;
}

TEST(SpectrumFft, TwoTonesMatchFftwWithTheSameWindow) {
    for (const std::size_t n : {64u, 1024u, 4096u}) {
        SCOPED_TRACE(n);
        std::vector<float> tone(n);
        std::vector<double> interleaved(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / 44100;
            tone[i] = static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 1000 * t) +
                                         0.3 * std::sin(2 * std::numbers::pi * 5512.5 * t + 0.4));
            interleaved[2 * i] = tone[i];
            interleaved[2 * i + 1] = -tone[i]; // the same magnitudes on the second channel
        }
        tlyn::spectrum_fft_plan plan;
        audio_chunk_impl out;
        plan.run(out, make_chunk(interleaved, 2), true);
        const std::vector<double> expected = fftw_windowed_magnitudes(tone);
        double peak = 0;
        for (double v : expected)
            peak = std::max(peak, v);
        // Bins far below the peak hold only rounding noise; they are held to
        // the same bound taken from a thousandth of the peak.
        for (std::size_t k = 0; k < n / 2; ++k)
            for (std::size_t c = 0; c < 2; ++c) {
                const double got = out.get_data()[k * 2 + c];
                EXPECT_NEAR(got, expected[k], 1e-4 * std::max(expected[k], peak * 1e-3))
                    << "bin " << k << " channel " << c;
            }
    }
}

TEST(SpectrumFft, PlanAndWindowAreBuiltOncePerSize) {
    tlyn::spectrum_fft_plan plan;
    audio_chunk_impl out;
    const audio_chunk_impl big = make_chunk(std::vector<double>(1024, 0.5), 1);
    const audio_chunk_impl small = make_chunk(std::vector<double>(512, 0.5), 1);
    plan.run(out, big, true);
    EXPECT_EQ(plan.plan_builds(), 1u);
    EXPECT_EQ(plan.window_builds(), 1u);
    plan.run(out, small, true);
    EXPECT_EQ(plan.plan_builds(), 2u);
    EXPECT_EQ(plan.window_builds(), 2u);
    plan.run(out, small, true);
    plan.run(out, small, false);
    EXPECT_EQ(plan.plan_builds(), 2u);
    EXPECT_EQ(plan.window_builds(), 2u);
    // The compressed form needs no window.
    plan.run(out, big, false);
    EXPECT_EQ(plan.plan_builds(), 3u);
    EXPECT_EQ(plan.window_builds(), 2u);
}

TEST(SpectrumFft, RefusesSizesItCannotTransform) {
    tlyn::spectrum_fft_plan plan;
    audio_chunk_impl out;
    for (const std::size_t n : {0u, 1u, 3u, 6u, 1000u}) {
        SCOPED_TRACE(n);
        audio_chunk_impl in;
        in.set_format({44100, 1, 0x4});
        in.set_data_size(n);
        in.set_sample_count(n);
        EXPECT_THROW(plan.run(out, in, true), zcl::exception_invalid_params);
    }
    // A chunk that claims more samples than its buffer holds.
    audio_chunk_impl short_buffer;
    short_buffer.set_format({44100, 2, 0x3});
    short_buffer.set_data_size(100);
    short_buffer.set_sample_count(64);
    EXPECT_THROW(plan.run(out, short_buffer, false), zcl::exception_invalid_params);
    // Above the transform's 32-bit size, before any sample is read.
    audio_chunk_impl huge;
    huge.set_format({44100, 1, 0x4});
    huge.set_sample_count(std::size_t{1} << 33);
    EXPECT_THROW(plan.run(out, huge, false), zcl::exception_overflow);
}

struct excerpt_case {
    std::size_t count;
    uint32_t rate;
    double centre;
    std::size_t size;  // expected sample count
    std::size_t first; // first sample taken (samples are numbered from 1)
    std::size_t taken; // then silence
};

TEST(SpectrumFft, PowerOfTwoExcerpts) {
    const excerpt_case cases[] = {
        {8, 1000, 0.004, 8, 0, 8},     // already a power of two: all of it
        {5, 1000, 0.0025, 4, 1, 4},    // centred: llround(0.0025 - 0.002) x 1000 = 1 (0.5 rounds up)
        {100, 1000, 0.09, 64, 36, 64}, // would start at 58: held to 100 - 64
        {100, 1000, 0.01, 64, 0, 64},  // would start before 0
        {1, 1000, 0.0, 2, 0, 1},       // shorter than 2: padded
        {2, 1000, 0.0, 2, 0, 2},
    };
    for (const excerpt_case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<double> samples(c.count);
        for (std::size_t i = 0; i < c.count; ++i)
            samples[i] = static_cast<double>(i + 1);
        audio_chunk_impl out;
        tlyn::audio_chunk_power_of_two_excerpt(out, make_chunk(samples, 1, c.rate), c.centre);
        ASSERT_EQ(out.get_sample_count(), c.size);
        EXPECT_EQ(out.get_sample_rate(), c.rate);
        EXPECT_EQ(out.get_channel_config(), 0x4u);
        for (std::size_t i = 0; i < c.size; ++i)
            EXPECT_EQ(out.get_data()[i], i < c.taken ? static_cast<double>(c.first + i + 1) : 0.0) << i;
    }
}

} // namespace
