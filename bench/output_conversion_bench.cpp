// Samples per second of the output side's conversions on a 10-minute stereo
// signal made by sox: 16-bit noise-shaped dither (beside sox's own shaped
// dither of the same file), 24-in-32 packing and float output; and the soft
// fader's mixing of two and four streams whose fades are running.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "anchor.h"
#include "foundation/zcl/audio_convert.h"
#include "player/playback/output/audio_postprocessor.h"
#include "player/playback/output/soft_fader_stream.h"
#include "sdk/filesystem/file.h"

// Times sample conversion and stream mixing on data that is ready before the timed loops start.
// The conversion benchmarks share one signal, which sox synthesises on first use and which is then
// held as interleaved doubles until exit. Each of their iterations covers the whole signal, either
// chunk by chunk through the postprocessor or in one call for float. If the signal cannot be made
// its samples stay empty, and have_signal turns that into a skipped benchmark. The mixing
// benchmark uses no file and feeds its streams from a constant level.
extern char** environ;

namespace {

constexpr uint32_t rate = 44100;
// 100 ms at 44100 Hz; in the interleaved signal one chunk spans 8820 doubles.
constexpr std::size_t chunk_frames = 4410;

// Blocks until the program, found through PATH, has ended. True only for a normal exit with status
// 0: a failed spawn or death by a signal gives false. The arguments are taken by value because
// argv points into these strings, which must outlive the spawn.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder of the signal; removed at exit.
struct signal_file {
    std::string folder;
    std::string wav;
    std::vector<double> samples; // interleaved stereo
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~signal_file() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const signal_file& signal() {
    static const auto made = [] {
        auto s = std::make_unique<signal_file>();
        char pattern[] = "/tmp/tam_output_bench_XXXXXX";
        if (!mkdtemp(pattern)) return s;
        // Set before sox runs, so the destructor also removes the folder when sox fails.
        s->folder = pattern;
        s->wav = s->folder + "/in.wav";
        if (!run({"sox", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "32", "-e", "floating-point",
                  s->wav, "synth", "600", "pinknoise", "vol", "-10dB"})) {
            return s;
        }
        std::ifstream in(s->wav, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Walk the chunks to "data"; the samples are 32-bit floats.
        for (std::size_t pos = 12; pos + 8 <= data.size();) {
            uint32_t size = 0;
            std::memcpy(&size, data.data() + pos + 4, 4);
            if (data.compare(pos, 4, "data") == 0) {
                // The chunk's stated size is capped by the bytes really present, and a trailing
                // partial sample is dropped. A full signal is 600 * 44100 * 2 * 4 = 211,680,000
                // bytes, giving 52,920,000 samples.
                const std::size_t count = std::min<std::size_t>(size, data.size() - pos - 8) / 4;
                s->samples.resize(count);
                for (std::size_t i = 0; i < count; ++i) {
                    float f;
                    std::memcpy(&f, data.data() + pos + 8 + 4 * i, 4);
                    s->samples[i] = f;
                }
                break;
            }
            // RIFF chunks are padded to an even length: a 17-byte chunk moves the position by 8 +
            // 17 + 1 = 26.
            pos += 8 + size + (size & 1);
        }
        return s;
    }();
    return *made;
}

// Converts the whole signal chunk by chunk, as an output would.
void convert_all(tlyn::audio_postprocessor_impl& pp, uint32_t valid, uint32_t container, bool dither) {
    const auto& in = signal().samples;
    audio_chunk_impl chunk;
    tamberlyne_io::mem_block_container_impl out;
    for (std::size_t at = 0; at < in.size(); at += chunk_frames * 2) {
        // Two doubles make a frame, so the remainder is halved; the last chunk may be shorter.
        const std::size_t frames = std::min(chunk_frames, (in.size() - at) / 2);
        audio_chunk_set_data(chunk, in.data() + at, frames, {rate, 2, 3});
        pp.run(chunk, out, valid, container, dither, 1.0);
        benchmark::DoNotOptimize(out.get_ptr());
    }
}

// The first caller makes the signal here, ahead of its timed loop. On false the state is already
// marked as skipped and the caller must return.
bool have_signal(benchmark::State& state) {
    if (signal().samples.empty()) {
        state.SkipWithError("sox could not make the signal");
        return false;
    }
    return true;
}

void bm_dither16_shaped(benchmark::State& state) {
    if (!have_signal(state)) return;
    service_impl_single_t<tlyn::audio_postprocessor_impl> pp(1u);
    const std::string out = signal().folder + "/sox.wav";
    bench::against_anchor(
        state, [&] { convert_all(pp, 16, 16, true); },
        [&] {
            // sox's side starts a process, reads the float file and writes a WAV, while ours
            // converts samples already in memory.
            run({"sox", signal().wav, "-b", "16", out, "dither", "-s"});
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(signal().samples.size()));
}

void bm_pack24_in32(benchmark::State& state) {
    if (!have_signal(state)) return;
    service_impl_single_t<tlyn::audio_postprocessor_impl> pp(1u);
    for (auto _ : state)
        convert_all(pp, 24, 32, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(signal().samples.size()));
}

void bm_float_output(benchmark::State& state) {
    if (!have_signal(state)) return;
    const auto& in = signal().samples;
    // Allocated once outside the loop, so the iterations time the conversion and not the
    // allocation.
    std::vector<float> out(in.size());
    for (auto _ : state) {
        zcl::convert_to_float32(in.data(), out.data(), in.size(), 1.0);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the writes to the buffer as seen, so it cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Mixes blocks of 25 ms from n streams, each with a fade and a volume ramp
// running, the way the device worker does.
void bm_mix_fading_streams(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // Multiplied before dividing: 1,102,500 / 1000 gives 1102 frames, the half frame cut off.
    constexpr std::size_t block_frames = rate * 25 / 1000;
    auto config = std::make_shared<tlyn::softfader_config>();
    std::vector<std::unique_ptr<tlyn::faderStream>> streams;
    audio_chunk_impl source;
    std::vector<double> level(rate * 2, 0.25);
    audio_chunk_set_data(source, level.data(), rate, {rate, 2, 3});
    for (std::size_t i = 0; i < n; ++i) {
        streams.push_back(std::make_unique<tlyn::faderStream>(config, audio_chunk_format{rate, 2, 3}));
        streams.back()->prebuffering = false;
    }
    std::vector<double> block(block_frames * 2);
    std::size_t frames = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            tlyn::faderStream& s = *streams[i];
            // Held over the refill, the fade changes and the render of this stream, then released
            // before the next stream's lock is taken.
            std::lock_guard<std::mutex> hold(s.lock);
            // One source chunk is a second long: 40 blocks use 44,080 of its 44,100 frames, so the
            // next block finds 20 left and queues another.
            if (s.queued() < block_frames) s.queue(source);
            // Restarted whenever it has ended, so no block is rendered without a fade. Odd streams
            // get the end values of even ones swapped.
            if (!s.fade.running()) s.fade.set(i % 2 ? 1.0 : 0.0, i % 2 ? 0.0 : 1.0, rate);
            if (!s.volume.running()) s.volume.set(1.0, 0.5, rate / 2);
            // The block is not cleared between iterations, so the first stream's render must
            // replace its contents. Later streams render into their own scratch and are added, so
            // four streams cost three adding passes.
            if (i == 0) {
                s.render(block.data(), block_frames, tlyn::output_clock_system());
            } else {
                s.scratch.resize(block.size());
                s.render(s.scratch.data(), block_frames, tlyn::output_clock_system());
                for (std::size_t k = 0; k < block.size(); ++k)
                    block[k] += s.scratch[k];
            }
        }
        benchmark::DoNotOptimize(block.data());
        frames += block_frames;
    }
    // Counts frames of the mixed block, whatever the number of streams; the conversion benchmarks
    // count single samples, two per frame.
    state.SetItemsProcessed(int64_t(frames));
}

} // namespace

// Manual time reports what is set for each iteration, not the loop's whole span, which also holds
// sox's run.
BENCHMARK(bm_dither16_shaped)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_pack24_in32)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_float_output)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_mix_fading_streams)->Arg(2)->Arg(4);
