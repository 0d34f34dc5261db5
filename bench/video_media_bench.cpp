// The video plug-in's media I/O beside the ffmpeg programs in the same run,
// as ratios: a 10-minute AAC m4a and a 10-minute Opus WebM decoded to
// doubles through the data-provider input (× real time, beside
// `ffmpeg -f f64le` to /dev/null), and 50 short files probed (beside
// `ffprobe -show_streams`). The files are made by ffmpeg in a temporary
// folder, removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/video_worker.h"
#include "plugins/video/inet/media/avio_wrapper.h"
#include "plugins/video/inet/media/media_probe.h"
#include "plugins/video/input/ffmpeg/ffmpeg_decoder.h"
#include "sdk/service/abort_callback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMinutes = 10;

// Creates the folder once and registers its removal at exit. atexit takes a plain function
// pointer, so the handler can't capture the path and reads it from the static keep. That static is
// built before the handler is registered, so it is destroyed only after the handler has run.
const std::string& folder() {
    static const std::string path = [] {
        std::string pattern =
            std::filesystem::temp_directory_path().string() + "/tam-video-media-bench-XXXXXX";
        std::string made = ::mkdtemp(pattern.data());
        static std::string keep = made;
        std::atexit([] { std::filesystem::remove_all(keep); });
        return made;
    }();
    return path;
}

// Returns the path of a sine tone in the wanted codec, in 48 kHz stereo, or an empty string when
// ffmpeg fails. A file that already exists is used again, so a name must always go with the same
// codec and length. Callers must check for the empty result.
std::string make(const std::string& name, const std::string& codec, double seconds) {
    const std::string path = folder() + "/" + name;
    if (!std::filesystem::exists(path)) {
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
            " -ar 48000 -ac 2 -c:a " + codec + " '" + path + "'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return path;
}

// Gives seconds of wall time, which include starting the shell and the program, or -1 when the
// command fails. Callers test for that before they divide by it.
double timeCommand(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double decodeThroughProviders(const std::string& path) {
    service_ptr_t<zu::FfmpegDecoderDp> decoder(new service_impl_t<zu::FfmpegDecoderDp>());
    sa::Media media;
    media.props.Set("url", "file://" + path);
    // The input is told its media before initialize, which gets no path of its own.
    decoder->SetMedia(0, &media);
    tamberlyne_io::abort_callback_impl abort;
    // The clock starts before initialize, so its cost counts along with the decoding; creating the
    // decoder and the media object doesn't.
    const auto start = Clock::now();
    decoder->initialize(0, 0, abort);
    audio_chunk_impl chunk;
    // Each call refills the same chunk, and the loop ends when run reports that there is no more
    // audio.
    while (decoder->run(chunk, abort))
        benchmark::DoNotOptimize(chunk.get_data());
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void decodeBeside(benchmark::State& state, const std::string& name, const std::string& codec) {
    bench::startVideoWorker("video-media-bench");
    const std::string path = make(name, codec, kMinutes * 60);
    if (path.empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    // These hold the times of the last iteration. The benchmarks that come here run a single one,
    // so the counters describe that run.
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours = decodeThroughProviders(path);
        peer = timeCommand("ffmpeg -nostdin -v error -i '" + path + "' -f f64le -y /dev/null");
    }
    if (peer <= 0) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    // Both sides decode the same 600 seconds. If ours is 2 s and the peer 3 s, the counters are
    // 300, 200 and 1.5; a ratio above 1 means this decoder was faster.
    state.counters["x_realtime"] = kMinutes * 60 / ours;
    state.counters["peer_x_realtime"] = kMinutes * 60 / peer;
    state.counters["speed_ratio_to_peer"] = peer / ours;
}

void DecodeAacM4aBesideFfmpeg(benchmark::State& state) {
    decodeBeside(state, "long.m4a", "aac");
}
BENCHMARK(DecodeAacM4aBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void DecodeOpusWebmBesideFfmpeg(benchmark::State& state) {
    decodeBeside(state, "long.webm", "libopus");
}
BENCHMARK(DecodeOpusWebmBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void Probe50FilesBesideFfprobe(benchmark::State& state) {
    bench::startVideoWorker("video-media-bench");
    std::vector<std::string> files;
    for (int i = 0; i < 50; ++i) {
        // Odd numbers become AAC in .m4a and even ones FLAC in .mka, 25 of each and one second
        // long, so both containers are probed.
        files.push_back(make("p" + std::to_string(i) + (i % 2 ? ".m4a" : ".mka"), i % 2 ? "aac" : "flac", 1));
        if (files.back().empty()) {
            state.SkipWithError("ffmpeg could not make the files");
            return;
        }
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& f : files) {
            // Each file gets its own wrapper, filled in before CreateFormatContext is called on
            // it, and making the wrapper is part of the measured time.
            auto w = std::make_shared<data::provider::AvioWrapper>();
            w->url = "file://" + f;
            w->abort = util::abort::never();
            w->max_nested = 16;
            sa::Media media;
            benchmark::DoNotOptimize(sa::ProbeMedia(media, w->CreateFormatContext(), nullptr, nullptr));
        }
        ours = std::chrono::duration<double>(Clock::now() - start).count();
        // One shell loops over the files and starts an ffprobe for each, so 50 process starts are
        // in the peer's time, while the probing above stays in this process. The exit 1 makes a
        // single failure fail the whole command, and timeCommand then returns -1.
        std::string command = "for f in";
        for (const auto& f : files)
            command += " '" + f + "'";
        command += "; do ffprobe -v error -show_streams \"$f\" > /dev/null || exit 1; done";
        peer = timeCommand(command);
    }
    if (peer <= 0) {
        state.SkipWithError("ffprobe failed");
        return;
    }
    state.counters["speed_ratio_to_peer"] = peer / ours;
}
BENCHMARK(Probe50FilesBesideFfprobe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
