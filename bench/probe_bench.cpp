// The analysis task's medium job probing 50 files that ffmpeg makes (audio
// only, audio with video, and HLS sets served by nginx on loopback), beside
// `ffprobe -v error -show_streams -analyzeduration 5000000` of the same files
// in the same run; the counter is the ratio of their times (above 1: the job
// is faster). The files live in a temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/loopback_nginx.h"
#include "bench/video_events.h"
#include "bench/video_worker.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/medium_job.h"
#include "plugins/video/tasks/scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::QuietEvents;

// Runs ffmpeg through the shell and is true only when it exits with 0. The output path is put in
// single quotes here; args goes in as written, so an argument that needs quoting brings its own.
bool makeFile(const std::string& args, const std::string& path) {
    return std::system(("ffmpeg -nostdin -v error -y " + args + " '" + path + "'").c_str()) == 0;
}

// Both sides handle the same list in the same order, one file at a time. The benchmark's own time
// covers our jobs and ffprobe together, so only the ratio counter compares them.
void ProbeMediumJobsBesideFfprobe(benchmark::State& state) {
    bench::startVideoWorker("video-probe-bench");
    std::vector<std::string> local;
    // The first file that fails clears this, which ends both loops; the result is looked at once
    // the server object exists.
    bool made = true;
    bench::LoopbackNginx nginx([&](const std::string& root) {
        // Odd numbers become sound-only .m4a files and even ones .mp4 files with a picture, twenty
        // of each.
        for (int i = 0; i < 40 && made; ++i) {
            const std::string path = root + "/f" + std::to_string(i) + (i % 2 ? ".m4a" : ".mp4");
            made =
                i % 2 ? makeFile("-f lavfi -i sine=f=440:d=2 -c:a aac", path)
                      : makeFile("-f lavfi -i testsrc=d=2:s=160x120 -f lavfi -i sine=d=2 -c:v mpeg4 -c:a aac",
                                 path);
            local.push_back(path);
        }
        for (int i = 0; i < 10 && made; ++i) {
            const std::string name = "h" + std::to_string(i);
            // Four seconds of sound cut at one second give several segments per playlist, and a
            // list size of 0 keeps all of them listed.
            made = makeFile("-f lavfi -i sine=f=440:d=4 -c:a aac -f hls -hls_time 1 -hls_list_size 0 "
                            "-hls_segment_filename '" +
                                root + "/" + name + "_%d.ts'",
                            root + "/" + name + ".m3u8");
        }
        // The server may read as another user, who needs the folder open to enter and the files
        // open to read.
        std::filesystem::permissions(root, std::filesystem::perms(0755));
        for (const auto& entry : std::filesystem::directory_iterator(root))
            std::filesystem::permissions(entry.path(), std::filesystem::perms(0644));
    });
    if (!made) {
        state.SkipWithError("ffmpeg could not make the files");
        return;
    }
    std::vector<std::pair<std::string, bool>> media; // url, hls
    for (const auto& path : local)
        media.emplace_back("file://" + path, false);
    for (int i = 0; i < 10; ++i)
        media.emplace_back(nginx.url("/h" + std::to_string(i) + ".m3u8"), true);

    auto context = std::make_shared<ctx::MutableImplMT>();
    context->Set("is_local_file", "true"); // the 5-second window for all of them
    task::Scheduler scheduler(context, util::abort::never(), std::make_shared<QuietEvents>(), 1);
    double ours = 0, peer = 0;
    std::size_t streams = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& [url, hls] : media) {
            auto medium = std::make_shared<sa::Media>();
            medium->props.Set("url", url);
            if (hls) medium->props.Set("hls", "true");
            streams += task::MediumJob(scheduler.GetCallback(), medium).Probe()->streams.size();
        }
        // Assigned, not added up: the ratio belongs to the last pass, which Iterations(1) makes
        // the only one.
        ours = std::chrono::duration<double>(Clock::now() - start).count();
        std::string command = "for f in";
        for (const auto& [url, hls] : media)
            command += " '" + (hls ? url : url.substr(7)) + "'";
        // One shell loops over the files, and the first failing ffprobe makes it exit with 1,
        // which is reported below instead of a ratio.
        command +=
            "; do ffprobe -v error -show_streams -analyzeduration 5000000 \"$f\" > /dev/null || exit 1; done";
        const auto peer_start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffprobe failed");
            return;
        }
        peer = std::chrono::duration<double>(Clock::now() - peer_start).count();
    }
    benchmark::DoNotOptimize(streams);
    state.counters["files"] = double(media.size());
    state.counters["speed_ratio_to_peer"] = peer / ours;
}
BENCHMARK(ProbeMediumJobsBesideFfprobe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
