// The apply-gain frame walk (reading, editing and writing back every frame
// of a 60-minute MP3 in place, no decoding) beside ffmpeg copying the same
// stream into a new file ("ffmpeg -i in.mp3 -c copy out.mp3"), in the same
// run, so the ratio of the two is what to read; and the same for a
// 60-minute M4A made by ffmpeg's AAC encoder, whose walk parses every access
// unit's spectral data to reach each global_gain.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "player/tools/gain/aac_scaler.h"
#include "player/tools/gain/mpeg_audio_scaler.h"
#include "player/tools/gain/scale_engine.h"
#include "plugins/ffmpeg-decoder/aac_scale_editors.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/ffmpeg-decoder/mpeg_scale_editor.h"
#include "sdk/filesystem/filesystem.h"

namespace {

struct media {
    std::string folder, mp3, m4a;
    media() {
        char name[] = "/tmp/tam_apply_gain_bench_XXXXXX";
        folder = mkdtemp(name);
        mp3 = folder + "/long.mp3";
        const std::string wav = folder + "/long.wav";
        bench::run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "3600",
                            "pinknoise", "vol", "0.2"},
                           {}, true);
        bench::run_program({"lame", "--quiet", "-b", "160", wav, mp3}, {}, true);
        m4a = folder + "/long.m4a";
        bench::run_program({"ffmpeg", "-v", "error", "-i", wav, "-c:a", "aac", "-b:a", "160k", m4a}, {},
                           true);
        std::filesystem::remove(wav);
    }
    ~media() { std::filesystem::remove_all(folder); }
};

media& shared_media() {
    static media made;
    return made;
}

// Claims MP3 and M4A paths under the ffmpeg plug-in's GUID, as that decoder
// does.
class mp3_entry : public input_entry_v2 {
public:
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char* extension) override {
        return std::string(extension) == "mp3" || std::string(extension) == "m4a";
    }
    void open_for_decoding(service_ptr_t<input_decoder>&, file_ptr, const char*, abort_callback&) override {}
    void open_for_info_read(service_ptr_t<input_info_reader>&, file_ptr, const char*,
                            abort_callback&) override {}
    void open_for_info_write(service_ptr_t<input_info_writer>&, file_ptr, const char*,
                             abort_callback&) override {}
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return ffmpeg_decoder::ffmpeg_input_entry::guid; }
    const char* get_name() override { return "MP3"; }
    GUID get_preferences_guid() override { return {}; }
    bool is_low_merit() override { return false; }
};

// Walks the file back and forth by one step, so that it stays as made.
void walkBackAndForth(benchmark::State& state, const std::string& path) {
    bench::install_core();
    lossless_gain::scale_services services;
    services.inputs.push_back(new service_impl_t<mp3_entry>());
    services.editors.push_back(new service_impl_t<ffmpeg_decoder::ffmpeg_scale_editor>());
    services.factories.push_back(lossless_gain::mpeg_audio_scaler_factory());
    services.factories.push_back(lossless_gain::aac_scaler_factory());
    int32_t steps = 1;
    for (auto _ : state) {
        file_ptr file;
        tamberlyne_io::filesystem::g_open(file, path.c_str(), tamberlyne_io::open_mode_write_existing,
                                          tamberlyne_io::g_abort_dummy);
        lossless_gain::event_logger logger;
        const auto result = lossless_gain::apply_format_specific_scale(
            services, path.c_str(), file, {steps, gain_step_layer3}, nullptr, logger);
        if (result.frames == 0 || result.failed_frames != 0) state.SkipWithError("frames failed to change");
        benchmark::DoNotOptimize(result.frames);
        steps = -steps;
    }
}

void BM_ApplyGainFrameWalk(benchmark::State& state) {
    walkBackAndForth(state, shared_media().mp3);
}
BENCHMARK(BM_ApplyGainFrameWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyGainAacWalk(benchmark::State& state) {
    walkBackAndForth(state, shared_media().m4a);
}
BENCHMARK(BM_ApplyGainAacWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void ffmpegCopy(benchmark::State& state, const std::string& in, const std::string& out) {
    for (auto _ : state)
        bench::run_program({"ffmpeg", "-y", "-v", "error", "-i", in, "-c", "copy", out}, {}, true);
}

void BM_FfmpegStreamCopy(benchmark::State& state) {
    ffmpegCopy(state, shared_media().mp3, shared_media().folder + "/copy.mp3");
}
BENCHMARK(BM_FfmpegStreamCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegStreamCopyM4a(benchmark::State& state) {
    ffmpegCopy(state, shared_media().m4a, shared_media().folder + "/copy.m4a");
}
BENCHMARK(BM_FfmpegStreamCopyM4a)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
