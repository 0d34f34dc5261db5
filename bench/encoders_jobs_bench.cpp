// Frames per second of the encoders' chain stages on 24-bit 96 kHz stereo:
// sample-rate conversion through libsoxr, dithered requantization, gain,
// the limiter, the lowpass, the compressor, the matrix mixer with a
// phase-shifted input and the peak scan. The whole programs are timed beside sox by
// encoders_jobs.sh.
#include "encoders/filters/compressor.h"
#include "encoders/filters/lowpass_filter.h"
#include "encoders/filters/matrix_mixer.h"
#include "encoders/filters/quantizer.h"
#include "encoders/filters/scaler_limiter.h"
#include "encoders/filters/soxr_resampler.h"
#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/sources/stream_format.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Each chain-stage benchmark pulls ten seconds of synthetic stereo through one encoder stage, or a
// gain and limiter pair, until the stage returns zero frames. The stage reads from a ToneSource,
// which plays a precomputed second of sound in a loop and cannot be rewound, so both are built
// anew for each iteration. The peak scan drives its own loop, because a sink is pushed to rather
// than pulled from. Rates are stated in source frames, 960000 per iteration, whatever number of
// frames a stage puts out.
constexpr size_t kFrames = 96000 * 10;
constexpr size_t kBlock = 4096;

// A loud two-tone signal of 24-bit stereo in 32-bit words, kFrames long.
class ToneSource : public ISource {
public:
    ToneSource()
        : m_format(makeLPCMDescriptionEx(96000, 2, 24, 32, kAudioFormatFlagIsSignedInteger,
                                         kAudioFormatFlagIsAlignedHigh)) {
        // One second is enough for a seamless loop: both tones have whole-number frequencies, so
        // they end the second at the phase where they began.
        m_period.resize(96000 * 2);
        for (size_t i = 0; i < 96000; ++i) {
            double v = 0.7 * std::sin(2 * M_PI * 440 * double(i) / 96000) +
                       0.4 * std::sin(2 * M_PI * 1000 * double(i) / 96000);
            // The two tones can add up to about 1.1, hence the clamp. The top value, 0.999,
            // becomes 8380218, and the shift by 8 puts the 24 bits at the high end of the word, as
            // the aligned-high format declares.
            int32_t word = int32_t(std::lrint(std::clamp(v, -1.0, 0.999) * 8388607)) << 8;
            m_period[2 * i] = m_period[2 * i + 1] = word;
        }
    }
    uint64_t length() const override { return kFrames; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        // Counts are in frames, not bytes. The position never passes kFrames, so the subtraction
        // cannot wrap; at the end it gives 0, which stops the callers' loops.
        size_t n = std::min<size_t>(count, kFrames - m_position);
        auto* out = static_cast<int32_t*>(buffer);
        for (size_t i = 0; i < n; ++i) {
            size_t at = (m_position + i) % 96000;
            out[2 * i] = m_period[2 * at];
            out[2 * i + 1] = m_period[2 * at + 1];
        }
        m_position += n;
        return n;
    }

private:
    AudioStreamBasicDescription m_format;
    std::vector<int32_t> m_period;
    uint64_t m_position = 0;
};

template <typename MakeStage> void runStage(benchmark::State& state, MakeStage make) {
    // Sixteen bytes a frame leave room for two channels of 64-bit samples, so a stage may put out
    // wider samples than the 8-byte frames it reads.
    std::vector<uint8_t> buffer(kBlock * 16);
    for (auto _ : state) {
        // The source is spent after one pass. Reusing it would make the next iteration read
        // nothing, so building the pair is part of the timed work.
        std::shared_ptr<ISource> stage = make(std::make_shared<ToneSource>());
        size_t total = 0;
        while (size_t n = stage->readSamples(buffer.data(), kBlock))
            total += n;
        benchmark::DoNotOptimize(total);
    }
    // Input frames are counted, which keeps the rows comparable: the 48 kHz conversion returns
    // about half as many frames as it consumes.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}

void Soxr96kTo48k(benchmark::State& state) {
    runStage(state, [](auto source) { return std::make_shared<SoxrResampler>(source, 48000); });
}
BENCHMARK(Soxr96kTo48k)->Unit(benchmark::kMillisecond);

void QuantizeTo16WithDither(benchmark::State& state) {
    runStage(state, [](auto source) { return std::make_shared<Quantizer>(source, 16, false, false); });
}
BENCHMARK(QuantizeTo16WithDither)->Unit(benchmark::kMillisecond);

void GainThenLimiter(benchmark::State& state) {
    // The tones already reach full scale, so the gain ahead of the limiter gives it peaks to hold
    // down.
    runStage(state,
             [](auto source) { return std::make_shared<Limiter>(std::make_shared<Scaler>(source, 2.0)); });
}
BENCHMARK(GainThenLimiter)->Unit(benchmark::kMillisecond);

void Lowpass16k(benchmark::State& state) {
    runStage(state, [](auto source) { return std::make_shared<SoxLowpassFilter>(source, 16000); });
}
BENCHMARK(Lowpass16k)->Unit(benchmark::kMillisecond);

void CompressorWithLookAhead(benchmark::State& state) {
    runStage(state,
             [](auto source) { return std::make_shared<Compressor>(source, -20, 4, 6, 10, 100, nullptr); });
}
BENCHMARK(CompressorWithLookAhead)->Unit(benchmark::kMillisecond);

void MatrixWithPhaseShift(benchmark::State& state) {
    using C = std::complex<float>;
    // The imaginary entry 0.7i asks for a quarter-turn phase shift at 0.7 of the level; the
    // remaining entries are plain 1 and 0.
    const Matrix matrix{{C(1, 0), C(0, 0.7f)}, {C(0, 0), C(1, 0)}};
    runStage(state, [&](auto source) { return std::make_shared<MatrixMixer>(source, matrix, true); });
}
BENCHMARK(MatrixWithPhaseShift)->Unit(benchmark::kMillisecond);

void PeakScan(benchmark::State& state) {
    std::vector<int32_t> buffer(kBlock * 2);
    for (auto _ : state) {
        ToneSource source;
        PeakSink sink(source.getSampleFormat());
        // A frame here is two 32-bit words, hence n * 8 bytes beside n frames, and a buffer of
        // kBlock * 2 words.
        while (size_t n = source.readSamples(buffer.data(), kBlock))
            sink.writeSamples(buffer.data(), n * 8, n);
        benchmark::DoNotOptimize(sink.peak());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kFrames));
}
BENCHMARK(PeakScan)->Unit(benchmark::kMillisecond);

} // namespace
