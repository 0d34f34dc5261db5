// The spectrum transform for sizes 512 to 8192, windowed and compressed,
// beside FFTW's single-precision real transform with a plan made once; and
// the cost of recording one second of stereo audio in the visualisation
// history (allocations counts the heap allocations per second recorded: none
// once the history's ring has grown).
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "player/playback/visualisation/spectrum_fft.h"
#include "player/playback/visualisation/visualisation_state.h"
#include "player/playback/visualisation/visualisation_stream_impl.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

std::vector<double> two_tones(std::size_t n) {
    std::vector<double> samples(n);
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0) +
                     0.25 * std::sin(2 * std::numbers::pi * 7000 * i / 44100.0);
    return samples;
}

void spectrum(benchmark::State& state, bool windowed) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> samples = two_tones(n);
    audio_chunk_impl in, out;
    audio_chunk_set_data(in, samples.data(), n, {44100, 1, 0x4});
    tlyn::spectrum_fft_plan plan;
    plan.run(out, in, windowed);
    for (auto _ : state) {
        plan.run(out, in, windowed);
        benchmark::DoNotOptimize(out.get_data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_SpectrumWindowed(benchmark::State& state) {
    spectrum(state, true);
}
void BM_SpectrumCompressed(benchmark::State& state) {
    spectrum(state, false);
}

void BM_FftwRealTransform(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> samples = two_tones(n);
    std::vector<float> input(samples.begin(), samples.end());
    std::vector<float> work(n);
    std::vector<fftwf_complex> output(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, work.data(), output.data(), FFTW_MEASURE);
    for (auto _ : state) {
        // The same load and magnitudes as the program's transform.
        std::copy(input.begin(), input.end(), work.begin());
        fftwf_execute(plan);
        float sum = 0;
        for (int k = 0; k < n / 2; ++k)
            sum += std::hypot(output[k][0], output[k][1]);
        benchmark::DoNotOptimize(sum);
    }
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_SpectrumWindowed)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK(BM_SpectrumCompressed)->RangeMultiplier(2)->Range(512, 8192);
BENCHMARK(BM_FftwRealTransform)->RangeMultiplier(2)->Range(512, 8192);

// One second of 44.1 kHz stereo in 10 ms chunks, each followed by a timing
// report that prunes the history behind it.
void BM_RecordOneSecondOfStereo(benchmark::State& state) {
    visualisation_stream::ptr stream;
    tlyn::visualisation_manager_instance().create_stream(stream, 0);
    const std::vector<double> samples = two_tones(441 * 2);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, samples.data(), 441, {44100, 2, 0x3});
    double position = 0;
    auto one_second = [&] {
        for (int i = 0; i < 100; ++i) {
            tlyn::visualisation_on_chunk(chunk, position);
            tlyn::visualisation_on_timing(position, 0.0);
            position += 0.01;
        }
    };
    one_second(); // the ring grows to its steady size
    const uint64_t before = g_allocations.load();
    for (auto _ : state)
        one_second();
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                                                       static_cast<double>(state.iterations()));
    tlyn::visualisation_reset();
}
BENCHMARK(BM_RecordOneSecondOfStereo);

} // namespace

// Counts the heap allocations of the recording benchmark.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
