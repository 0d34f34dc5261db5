// FFT convolution, the Kaiser design and the lowpass stage.
#include "encoders/filters/fft_convolver.h"
#include "encoders/filters/lowpass_filter.h"
#include "encoders/frontend/tests/support/error_of.h"

#include "support/buffer_source.h"
#include "support/tones.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

// Feeds input in pieces of inStep and asks for outStep at a time, then ends
// the input and drains.
std::vector<float> convolve(StreamingConvolver& convolver, const std::vector<float>& input, size_t inStep,
                            size_t outStep) {
    std::vector<float> out, block(outStep);
    auto take = [&](const float* in, size_t count) {
        // n goes in as the room in block and comes back as the number of values delivered, so it
        // is set anew for each call.
        size_t n = outStep;
        convolver.process(in, block.data(), 1, 1, count, &n);
        out.insert(out.end(), block.begin(), block.begin() + long(n));
        return n;
    };
    // The output of each step may be smaller than its input; what is left over stays in the
    // convolver until the loop below. The last piece is cut to the values that remain.
    for (size_t i = 0; i < input.size(); i += inStep)
        take(input.data() + i, std::min(inStep, input.size() - i));
    // A null input with a count of 0 marks the end. One such call delivers at most outStep values,
    // so it is repeated until nothing comes.
    while (take(nullptr, 0) > 0) {
    }
    return out;
}

} // namespace

TEST(KaiserLpf, DesignOfTheLowpassStage) {
    const auto taps = KaiserLpf::design(16000, 16551.25, 22050, 120);
    EXPECT_EQ(taps.size(), 626u);
    // Kaiser's formula for attenuations above 50 dB: 0.1102 × (120 - 8.7) = 12.26526.
    EXPECT_NEAR(KaiserLpf::beta(120), 12.26526, 1e-5);
    // Linear phase (symmetric) with unit gain at DC.
    for (size_t i = 0; i < taps.size() / 2; ++i)
        ASSERT_DOUBLE_EQ(taps[i], taps[taps.size() - 1 - i]);
    EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 1.0, 1e-4);
    StreamingConvolver convolver(taps, taps.size() / 2);
    EXPECT_EQ(convolver.fftSize(), 4096u);
    // A block and the filter's tail must fit into one transform: 4096 - 626 + 1 = 3471.
    EXPECT_EQ(convolver.blockLength(), 3471u);
    EXPECT_NEAR(KaiserLpf::besselI0(1.0), 1.2660658777520082, 1e-15);
}

TEST(KaiserLpf, InvalidFrequenciesAndEmptyFiltersAreRefused) {
    const char* invalid = "KaiserLpf::design: invalid frequency spec";
    struct Case {
        double pass, stop, nyquist;
    };
    // In order: no transition band, a stop frequency above Nyquist, a pass frequency of zero, a
    // negative one, a Nyquist frequency of zero, and pass and stop the wrong way round.
    for (const Case& c : {Case{1000, 1000, 22050}, Case{1000, 23000, 22050}, Case{0, 1000, 22050},
                          Case{-5, 1000, 22050}, Case{1000, 2000, 0}, Case{2000, 1000, 22050}})
        EXPECT_EQ(errorOf([&] { KaiserLpf::design(c.pass, c.stop, c.nyquist, 120); }), invalid)
            << c.pass << " " << c.stop << " " << c.nyquist;
    EXPECT_EQ(errorOf([] { StreamingConvolver({}, 0); }), "StreamingConvolver: empty filter");
}

TEST(StreamingConvolver, OneUnitTapPassesTheSignal) {
    StreamingConvolver convolver({1.0}, 0);
    EXPECT_EQ(convolver.fftSize(), 64u);
    std::vector<float> input(1000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = float(std::sin(double(i) * 0.1));
    // Taking 50 values for every 77 fed in builds up a backlog, so this also covers the draining
    // after the end.
    const auto out = convolve(convolver, input, 77, 50);
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(out[i], input[i], 1e-5) << i;
}

TEST(StreamingConvolver, OutputIsTimeAlignedAndAsLongAsTheInput) {
    const std::vector<double> taps{0.25, 0.5, 0.25};
    for (size_t step : {1, 3, 1000}) {
        // The second argument is the filter's centre, here 3 / 2 = 1. Dropping that delay keeps
        // the impulse at index 4 with its neighbours at 3 and 5, and the output at 10 values where
        // a full convolution would have 12.
        StreamingConvolver convolver(taps, taps.size() / 2);
        std::vector<float> impulse(10, 0.0f);
        impulse[4] = 1.0f;
        const auto out = convolve(convolver, impulse, 10, step);
        ASSERT_EQ(out.size(), 10u) << step;
        EXPECT_NEAR(out[3], 0.25f, 1e-6);
        EXPECT_NEAR(out[4], 0.5f, 1e-6);
        EXPECT_NEAR(out[5], 0.25f, 1e-6);
        EXPECT_NEAR(out[0] + out[9], 0.0f, 1e-6);
    }
}

TEST(StreamingConvolver, AnOutputLimitKeepsTheRestForLaterCalls) {
    StreamingConvolver convolver({1.0}, 0);
    std::vector<float> input(500, 1.0f), block(100);
    size_t n = 100;
    convolver.process(input.data(), block.data(), 1, 1, input.size(), &n);
    EXPECT_EQ(n, 100u);
    size_t total = n;
    do {
        // process() overwrites n with the delivered count, so the room has to be set again before
        // each call.
        n = 100;
        total += convolver.process(nullptr, block.data(), 1, 1, 0, &n);
    } while (n > 0);
    EXPECT_EQ(total, 500u);
}

TEST(SoxLowpassFilter, CutOffLimitsAtTheRate) {
    auto source = [] { return std::make_shared<BufferSource>(floatFormat(1), std::vector<float>(10)); };
    // With the 551.25 Hz transition band of the design tested above, a cut-off of 21498 ends at
    // 22049.25, just below the Nyquist frequency of 22050, while 21499 would end at 22050.25.
    EXPECT_NO_THROW(SoxLowpassFilter(source(), 21498));
    EXPECT_EQ(errorOf([&] { SoxLowpassFilter(source(), 21499); }), "SoxLowpassFilter: invalid target rate");
    EXPECT_EQ(errorOf([&] { SoxLowpassFilter(source(), 0); }), "SoxLowpassFilter: invalid target rate");
    SoxLowpassFilter filter(source(), 16000);
    EXPECT_EQ(filter.taps(), 626u);
}

TEST(SoxLowpassFilter, KeepsTheFrameCountAndDeliversFloat) {
    // 16-bit integers in high-aligned containers, shorter than one FFT block
    // and longer than several, read one frame at a time or in big pieces.
    for (size_t frames : {10, 100000}) {
        // The value 0x10000000 is 2^28, and 2^28 / 2^31 = 0.125, the constant level expected in
        // the output.
        std::vector<int32_t> samples(frames * 2, 0x10000000);
        auto source = std::make_shared<BufferSource>(intFormat(2, 16), samples, 777);
        SoxLowpassFilter filter(source, 10000);
        EXPECT_EQ(filter.getSampleFormat().mBitsPerChannel, 32u);
        EXPECT_TRUE(filter.getSampleFormat().mFormatFlags & kAudioFormatFlagIsFloat);
        const auto out = drain<float>(filter, frames == 10 ? 1 : 5000);
        ASSERT_EQ(out.size(), frames * 2);
        EXPECT_EQ(filter.getPosition(), frames);
        // out holds two values per frame, so index frames lies in the middle of the signal, far
        // from the filter's edges.
        if (frames > 1000) EXPECT_NEAR(out[frames], 0.125f, 1e-4); // DC passes
    }
}

TEST(SoxLowpassFilter, PassbandUnchangedAndStopbandRemoved) {
    const double rate = 44100;
    const auto low = soxSynth(rate, 1, "sine 1000");
    const auto high = soxSynth(rate, 1, "sine 21000");
    // Also protects the fits below, which read up to index 40000, from a synthesis that came out
    // short or empty.
    ASSERT_EQ(low.size(), 44100u);
    ASSERT_EQ(high.size(), 44100u);
    auto run = [&](const std::vector<float>& x) {
        SoxLowpassFilter filter(std::make_shared<BufferSource>(floatFormat(1), x), 16000);
        return drain<float>(filter, 4096);
    };
    const auto lowOut = run(low);
    ASSERT_EQ(lowOut.size(), low.size());
    // The first 4000 values and those from 40000 on are left out, because there the filter still
    // overlaps the silence around the signal.
    const SineFit in = fitSine(low, 1000, rate, 4000, 40000), out = fitSine(lowOut, 1000, rate, 4000, 40000);
    EXPECT_NEAR(20 * std::log10(out.amplitude / in.amplitude), 0.0, 0.01);
    // Turns the phase difference into samples: at 1000 Hz one sample is 2π × 1000 / 44100, about
    // 0.1425 rad.
    const double shiftSamples = (out.phase - in.phase) / (2 * std::numbers::pi * 1000 / rate);
    EXPECT_LE(std::fabs(shiftSamples), 0.5);

    const auto highOut = run(high);
    ASSERT_EQ(highOut.size(), high.size());
    const double attenuation = 20 * std::log10(rms(highOut, 4000, 40000) / rms(high, 4000, 40000));
    // 21000 Hz lies well above the stop frequency of 16551.25 Hz. The filter is designed for 120
    // dB, so the limit leaves 10 dB of room.
    EXPECT_LE(attenuation, -110.0);
}
