// The ReplayGain meters on ten minutes of sox-made pink noise, 44,100 Hz
// stereo and 96,000 Hz 5.1: the EBU R128 meter with and without true peak
// (factor 4), the classic meter, beside libebur128 (integrated loudness, and
// with true peak) on the same samples and ffmpeg's ebur128 filter with true
// peak on the same file in the same run. Counters: samples per second per
// core (frames x channels).
#include <benchmark/benchmark.h>

#include <ebur128.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "player/playback/dsp/resampler_soxr.h"
#include "player/tools/replaygain/scanner_service.h"

namespace {

struct material {
    std::string file;
    std::vector<double> samples;
    unsigned rate = 0, channels = 0;
    uint32_t mask = 0;
};

struct environment {
    bench::temp_folder made{"tam-replaygain-bench"};
    material stereo, surround;
    bool ready = false;
    environment() { ready = make(stereo, 44100, 2, 0x3) && make(surround, 96000, 6, 0x3F); }
    bool make(material& m, unsigned rate, unsigned channels, uint32_t mask) {
        m.file = made.path + "/in" + std::to_string(rate) + ".wav";
        const std::string raw = m.file + ".f64";
        if (bench::run_program({"sox", "-R", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
                                "-b", "24", m.file, "synth", "600", "pinknoise", "vol", "0.3"},
                               {}, true) != 0)
            return false;
        if (bench::run_program({"sox", m.file, "-t", "raw", "-e", "floating-point", "-b", "64", raw}, {},
                               true) != 0)
            return false;
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        m.samples.resize(bytes.size() / 8);
        std::memcpy(m.samples.data(), bytes.data(), m.samples.size() * 8);
        m.rate = rate;
        m.channels = channels;
        m.mask = mask;
        return true;
    }
};

environment& env() {
    static environment e;
    return e;
}

const material& pick(int which) {
    return which == 0 ? env().stereo : env().surround;
}

void scan(benchmark::State& state, bool classic, bool true_peak) {
    if (!env().ready) return state.SkipWithError("sox failed");
    const material& m = pick(static_cast<int>(state.range(0)));
    rg_meter_settings settings;
    settings.classic_mode = classic;
    settings.downsample = false;
    settings.true_peak = true_peak;
    settings.true_peak_factor = 4;
    settings.make_resampler = [](unsigned, unsigned target) -> service_ptr_t<dsp> {
        return new service_impl_t<soxr_resampler_dsp>(target, 1.0f);
    };
    const std::size_t frames = m.samples.size() / m.channels;
    for (auto _ : state) {
        auto instance = rg_scan_instance_create(settings, 3);
        audio_chunk_impl chunk;
        for (std::size_t first = 0; first < frames; first += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, frames - first);
            audio_chunk_set_data(chunk, m.samples.data() + first * m.channels, n,
                                 {m.rate, m.channels, m.mask});
            instance->process_chunk(chunk);
        }
        benchmark::DoNotOptimize(instance->finalize()->get_gain());
    }
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(m.samples.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_R128(benchmark::State& s) {
    scan(s, false, false);
}
void BM_R128TruePeak(benchmark::State& s) {
    scan(s, false, true);
}
void BM_Classic(benchmark::State& s) {
    scan(s, true, false);
}

void oracle(benchmark::State& state, int mode) {
    if (!env().ready) return state.SkipWithError("sox failed");
    const material& m = pick(static_cast<int>(state.range(0)));
    const std::size_t frames = m.samples.size() / m.channels;
    for (auto _ : state) {
        ebur128_state* st = ebur128_init(m.channels, m.rate, mode);
        for (std::size_t first = 0; first < frames; first += 4096)
            ebur128_add_frames_double(st, m.samples.data() + first * m.channels,
                                      std::min<std::size_t>(4096, frames - first));
        double out = 0;
        ebur128_loudness_global(st, &out);
        benchmark::DoNotOptimize(out);
        ebur128_destroy(&st);
    }
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(m.samples.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}
void BM_Libebur128(benchmark::State& s) {
    oracle(s, EBUR128_MODE_I);
}
void BM_Libebur128TruePeak(benchmark::State& s) {
    oracle(s, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
}

// Wall time of the whole program, decoding included.
void BM_FfmpegTruePeak(benchmark::State& state) {
    if (!env().ready) return state.SkipWithError("sox failed");
    const material& m = pick(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench::run_program(
            {"ffmpeg", "-nostats", "-i", m.file, "-af", "ebur128=peak=true", "-f", "null", "-"}, {}, true);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(m.samples.size()),
                                                         benchmark::Counter::kIsIterationInvariantRate);
}

// Argument 0: 44,100 Hz stereo; 1: 96,000 Hz 5.1.
BENCHMARK(BM_R128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_R128TruePeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Classic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libebur128TruePeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegTruePeak)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
