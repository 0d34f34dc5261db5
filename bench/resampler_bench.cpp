// The libsoxr resampler DSP converting ten minutes of stereo float from
// 44,100 to 48,000 Hz at each quality step, beside `sox ... rate` on the same
// file at the matching quality; and the sample-rate range DSP passing 44,100
// Hz chunks through (bytes_moved counts the sample bytes it copies: none).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "bench/bench_support.h"
#include "player/core/services/samplerate_range_dsp.h"
#include "player/playback/dsp/resampler_soxr.h"

namespace {

// Times the soxr resampler against the sox program on the same audio, and counts the bytes the
// range DSP moves when a chunk needs no change. On first use env() has sox write a float WAV and
// loads its samples, so both resampling sides start from one file. The ready flag must be tested
// first, since samples stays empty when sox fails. The range benchmark uses no environment.
struct environment {
    bench::temp_folder made{"tam-resampler-bench"};
    std::string folder = made.path;
    std::vector<float> samples; // interleaved stereo at 44,100 Hz
    bool ready = false;
    environment() {
        ready = bench::run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "float",
                                    folder + "/in.wav", "synth", "600", "sine", "440", "sine", "1250"},
                                   {}, true) == 0;
        if (!ready) return;
        std::ifstream in(folder + "/in.wav", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Walks the WAV chunks from byte 12, past the RIFF header. Each has a four-byte name and a
        // four-byte size before its content, so fewer than eight bytes left ends the search.
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            uint32_t size;
            std::memcpy(&size, bytes.data() + at + 4, 4);
            if (bytes.compare(at, 4, "data") == 0) {
                // A size beyond the end of the file is cut to the bytes present, which keeps the
                // copy inside the buffer.
                samples.resize(std::min<std::size_t>(size, bytes.size() - at - 8) / 4);
                std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 4);
                break;
            }
            // Chunks start on even offsets: after a 17-byte chunk at 12 comes a pad byte, and the
            // next starts at 12 + 8 + 17 + 1 = 38.
            at += 8 + size + (size & 1);
        }
    }
};

environment& env() {
    static environment e;
    return e;
}

// Quality steps and sox's matching switch.
const std::pair<float, const char*> steps[] = {{0.0f, "-q"}, {0.5f, "-m"}, {0.7f, "-h"}, {1.0f, "-v"}};

void BM_SoxrBesideSox(benchmark::State& state) {
    if (!env().ready) {
        state.SkipWithError("sox failed");
        return;
    }
    const auto& [quality, sox_switch] = steps[state.range(0)];
    const std::vector<float>& samples = env().samples;
    const std::size_t frames_per_chunk = 4410;
    bench::against_anchor(
        state,
        [&] {
            // A new resampler for each pass, so none starts with audio left from the one before.
            service_ptr_t<soxr_resampler_dsp> resampler = new service_impl_t<soxr_resampler_dsp>(48000, quality);
            dsp_chunk_list_impl list;
            const std::size_t total = samples.size() / 2;
            for (std::size_t first = 0; first < total; first += frames_per_chunk) {
                const std::size_t n = std::min(frames_per_chunk, total - first);
                list.remove_all();
                audio_chunk* chunk = list.insert_item(0, n * 2);
                chunk->set_sample_rate(44100);
                chunk->set_channels(2, 0x3);
                // The data size counts single samples (8,820 for a full chunk), the sample count
                // below counts frames (4,410).
                chunk->set_data_size(n * 2);
                std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first * 2),
                          samples.begin() + static_cast<std::ptrdiff_t>((first + n) * 2), chunk->get_data());
                chunk->set_sample_count(n);
                // Only the last chunk carries FLUSH, so the audio the resampler still holds comes
                // out within the pass.
                resampler->run(&list, metadb_handle_ptr(), first + n >= total ? dsp::FLUSH : 0);
            }
            benchmark::DoNotOptimize(list.get_count());
        },
        [&] {
            bench::run_program({"sox", env().folder + "/in.wav", "-r", "48000", env().folder + "/out.wav", "rate",
                                sox_switch},
                               {}, true);
        });
    state.SetLabel(sox_switch);
}
// The range indexes steps, so a new entry there needs a higher upper bound here.
BENCHMARK(BM_SoxrBesideSox)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A chunk list whose chunk the DSP must leave where it is.
void BM_RangeDspPassesThrough(benchmark::State& state) {
    service_ptr_t<samplerate_range_dsp> range = new service_impl_t<samplerate_range_dsp>();
    dsp_chunk_list_impl list;
    audio_chunk* chunk = list.insert_item(0, 4410 * 2);
    chunk->set_sample_rate(44100);
    chunk->set_channels(2, 0x3);
    chunk->set_data_size(4410 * 2);
    chunk->set_sample_count(4410);
    const audio_sample* before = chunk->get_data();
    std::size_t moved = 0;
    for (auto _ : state) {
        range->run(&list, metadb_handle_ptr(), 0);
        // A new address for the sample data means it was copied or replaced; each such pass adds
        // the whole chunk, 8,820 samples.
        if (list.get_item(0)->get_data() != before) moved += 4410 * 2 * sizeof(audio_sample);
    }
    state.counters["bytes_moved_per_chunk"] = static_cast<double>(moved) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RangeDspPassesThrough);

} // namespace
