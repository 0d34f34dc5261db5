// The real-time factor of the playback engine's pipeline on a 10-minute
// stereo file made by sox: decoded on the decoder front's thread, run through
// the output stage's DSP chain into the null output, the way the engine's
// loop drives them; beside ffmpeg decoding the same file into its null
// output in the same run ("ratio", ours over ffmpeg's). The WAV goes through
// the PCM input, the FLAC through the ffmpeg decoder plug-in. The null output
// runs on a clock that leaps ahead, so that it always takes more: the figure
// is the pipeline's, not the device's pace.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "bench/anchor.h"
#include "bench_support.h"
#include "bench/playback_inputs.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/playback/engine/input_helper_ex.h"
#include "player/playback/engine/output_stage.h"
#include "player/playback/engine/tests/support/null_output_env.h"
#include "player/playback/engine/tests/support/recording_output.h"
#include "player/playback/input/input_manager_impl.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/tests/support/input_stack.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"

namespace {

constexpr double track_seconds = 600;

// Each reading is an hour after the last: the null output never fills.
class leaping_clock final : public tlyn::output_clock {
public:
    uint64_t now_ms() override { return m_now.fetch_add(3600 * 1000) + 3600 * 1000; }
    bool wait_until(std::condition_variable&, std::unique_lock<std::mutex>&, uint64_t,
                    const std::function<bool()>& done) override {
        return done();
    }

private:
    std::atomic<uint64_t> m_now{1000};
};

// A profile with the PCM input, the ffmpeg decoder (for FLAC), the file lock
// manager and the null output as the configured output, and the 10-minute
// file in it as WAV and as FLAC.
struct environment {
    playback_test::scope env;
    playback_test::input_stack stack;
    service_impl_single_t<tlyn::input_manager_impl>& inputs = stack.manager;
    service_impl_single_t<output_manager_impl> outputs;
    leaping_clock clock;
    std::string path;
    std::string flac;
    bool made = false;

    environment() {
        auto& core = playback_test::core();
        core.add<input_manager>(service_ptr_t<input_manager>(&inputs));
        bench::add_playback_inputs();
        ::setenv("XDG_CACHE_HOME", (env.folder + "/cache").c_str(), 1);
        ffmpeg_decoder::decodersSet({{"*.FLAC", "FLAC", "", "", ffmpeg_decoder::decoderDesc_t::enabled}});
        core.add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
        engine_test::install_null_output(env, outputs, clock);
        path = env.folder + "/x.wav";
        made = bench::run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                                   std::to_string(track_seconds), "pinknoise", "vol", "0.5"},
                                  {}, true) == 0;
        flac = env.folder + "/x.flac";
        made = made && bench::run_program({"sox", path, flac}, {}, true) == 0;
    }
    // The registry lets go of the managers before they end.
    ~environment() { playback_test::core().reset(); }
};

environment& shared() {
    static environment e;
    return e;
}

// One pass of the file through the pipeline; the samples the output took.
std::size_t play_through(environment& e, const std::string& file) {
    engine_test::recording_callback callback;
    tamberlyne_io::abort_callback_impl abort;
    tlyn::input_helper_ex front;
    tlyn::output_stage stage(callback, e.clock);
    stage.open_for_run(abort);
    auto open = std::make_shared<tlyn::input_helper_ex::open_t>();
    open->location = playable_location(file.c_str(), 0);
    open->params.flags = input_flag_playback;
    open->params.onOpened = [](const service_ptr_t<input_decoder>&, const char*, abort_callback&) {};
    front.open2(open, abort);
    audio_chunk_impl chunk;
    std::list<input_live_info_t> infos;
    double correction = 0;
    while (front.run(chunk, abort, infos, correction)) {
        stage.push_chunk_taking(chunk, abort);
        while (!stage.write(abort)) {
        }
        infos.clear();
    }
    stage.end_of_track(abort);
    stage.end_of_stream(abort);
    stage.write(abort);
    front.close();
    stage.shutdown(false);
    return callback.data_samples;
}

void pipeline_beside_ffmpeg(benchmark::State& state, bool flac) {
    environment& e = shared();
    if (!e.made) {
        state.SkipWithError("sox could not make the files");
        return;
    }
    const std::string& file = flac ? e.flac : e.path;
    bool whole = true, ffmpeg_ran = true;
    bench::against_anchor(
        state,
        [&] { whole = whole && play_through(e, file) == static_cast<std::size_t>(track_seconds * 44100); },
        [&] {
            ffmpeg_ran = ffmpeg_ran && bench::run_program({"ffmpeg", "-v", "error", "-nostdin", "-i", file,
                                                           "-f", "null", "-"},
                                                          {}, true) == 0;
        });
    if (!whole) state.SkipWithError("the output did not take the whole track");
    if (!ffmpeg_ran) state.SkipWithError("ffmpeg failed");
}

void BM_EnginePipelineWavBesideFfmpeg(benchmark::State& state) {
    pipeline_beside_ffmpeg(state, false);
}
BENCHMARK(BM_EnginePipelineWavBesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EnginePipelineFlacBesideFfmpeg(benchmark::State& state) {
    pipeline_beside_ffmpeg(state, true);
}
BENCHMARK(BM_EnginePipelineFlacBesideFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
