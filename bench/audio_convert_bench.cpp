// Samples per second of each sample conversion form on one million samples,
// beside a plain scalar loop written the obvious way.
#include "foundation/zcl/audio_convert.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Each integer form goes through bm_int24 as a function pointer, so all of them meet the same
// input, scale and output size. samples() makes the input once, on first use, and both benchmark
// bodies share it. Output buffers are allocated before the timed loop, and the rate is counted in
// samples, not bytes.
constexpr std::size_t sample_count = 1 << 20;
constexpr double full_scale = 8388608.0;

const std::vector<double>& samples() {
    static const std::vector<double> data = [] {
        std::vector<double> v(sample_count);
        std::mt19937 random(42);
        // About one value in eleven (0.2 / 2.2) lies beyond full scale, so the clamp has real work
        // to do.
        std::uniform_real_distribution<double> spread(-1.1, 1.1);
        for (double& s : v)
            s = spread(random);
        return v;
    }();
    return data;
}

void scalar_int24(const double* source, std::size_t count, void* destination, double scale) {
    auto* out = static_cast<uint8_t*>(destination);
    for (std::size_t i = 0; i < count; ++i) {
        // fmax returns its other operand for a NaN, so a NaN sample becomes -8388608. A sample of
        // 1.0 scales to 8388608, is held to 8388607 and is stored low byte first as FF FF 7F.
        double v = std::fmin(std::fmax(scale * source[i], -8388608.0), 8388607.0);
        const long n = std::lrint(v);
        *out++ = uint8_t(n);
        *out++ = uint8_t(n >> 8);
        *out++ = uint8_t(n >> 16);
    }
}

using convert_fn = void (*)(const double*, std::size_t, void*, double);

void bm_int24(benchmark::State& state, convert_fn convert, unsigned required) {
    // Running instructions the processor lacks would end the whole program, so the check comes
    // before the first call.
    if (!zcl::cpu_supports(required)) {
        state.SkipWithError("processor lacks this form");
        return;
    }
    const auto& in = samples();
    std::vector<uint8_t> out(3 * in.size());
    for (auto _ : state) {
        convert(in.data(), in.size(), out.data(), full_scale);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void bm_float32(benchmark::State& state) {
    const auto& in = samples();
    std::vector<float> out(in.size());
    for (auto _ : state) {
        zcl::convert_to_float32(in.data(), out.data(), in.size(), 0.5);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

} // namespace

BENCHMARK_CAPTURE(bm_int24, scalar_loop, scalar_int24, 0u);
BENCHMARK_CAPTURE(bm_int24, plain, zcl::convert_to_int24_plain, 0u);
BENCHMARK_CAPTURE(bm_int24, sse41, zcl::convert_to_int24_sse41, unsigned(zcl::cpu_feature_sse41));
BENCHMARK_CAPTURE(bm_int24, avx, zcl::convert_to_int24_avx, unsigned(zcl::cpu_feature_avx));
BENCHMARK_CAPTURE(bm_int24, selected, zcl::convert_to_int24, 0u);
BENCHMARK(bm_float32);
