// Criteria from the repositories at work: Apply of "Video Quality.Best",
// "Audio Quality.Opus 128kbps" and "view.dash.video" on 10, 100 and 1,000
// candidates, each made from the ffprobe JSON of files that ffmpeg makes
// once, beside jq running a like filter-and-sort over the same JSON in the
// same run (the counter "vs_jq" is our time over jq's); and the decoder
// order with its repository lookup.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Files {
    std::string folder;
    std::vector<cr::MediaPtr> media; // one per file
    std::vector<std::string> probe;  // ffprobe JSON per file
    // The only instance is a static, so this runs at program exit. The error_code overload keeps a
    // failed removal from throwing out of the destructor, and the test skips a folder that was
    // never made.
    ~Files() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
};

// Runs a shell command and returns its standard output, read in blocks until the pipe closes.
// pclose then waits for the command, so the call lasts as long as the command does; JqSeconds
// depends on that. If the pipe cannot be opened, the result is empty.
std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The first call makes the folder, starts the repositories and then makes and probes the files;
// later calls find the folder name set and return at once. Callers that look up criteria need this
// call to come first. The lists media and probe are filled in step, so one index names the same
// file in both.
Files& TheFiles() {
    static Files files;
    if (files.folder.empty()) {
        Files& made = files;
        char pattern[] = "/tmp/tam_criteria_bench_XXXXXX";
        made.folder = ::mkdtemp(pattern);

        // The code that cycles through the files uses i % 3, so the number of entries here must
        // stay three. The first has video and AAC audio, the second only video, the third only
        // Opus audio.
        const std::vector<std::pair<std::string, std::vector<std::string>>> specs = {
            {"a.mp4",
             {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=50:duration=1", "-f", "lavfi", "-i",
              "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"}},
            {"b.webm",
             {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=1", "-c:v", "libvpx-vp9", "-deadline",
              "realtime", "-cpu-used", "8", "-an"}},
            {"c.webm", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libopus", "-b:a", "128k", "-vn"}},
        };
        criteria_test::StartRepositories();
        for (const auto& [name, args] : specs) {
            const std::string path = made.folder + "/" + name;
            criteria_test::MakeMediaFile(path, args);
            made.media.push_back(criteria_test::ProbeMedia(path));
            made.probe.push_back(Run("ffprobe -v error -show_streams -show_format -of json " + path));
        }
    }
    return files;
}

// n candidates cycling through the files, each with a bitrate of its own.
cr::MediaList Candidates(std::size_t n) {
    cr::MediaList out;
    for (std::size_t i = 0; i < n; ++i) {
        // A new Media for each candidate, because the next line writes to its streams. Candidate 0
        // gets the bitrate 64000, candidate 2 gets 65994.
        auto copy = std::make_shared<sa::Media>(*TheFiles().media[i % 3]);
        for (auto& stream : copy->streams) stream.Set("bitrate", std::to_string(64000 + 997 * i));
        out.push_back(copy);
    }
    return out;
}

// Seconds jq takes for the filter over n candidates' JSON.
double JqSeconds(std::size_t n, const std::string& filter) {
    const std::string input = TheFiles().folder + "/input" + std::to_string(n) + ".json";
    // The input for each n is written once and reused by the other benchmarks. Writing it comes
    // before the clock starts, and the inner scope closes the stream so that jq finds a complete
    // array.
    if (!std::filesystem::exists(input)) {
        std::ofstream out(input);
        out << "[";
        for (std::size_t i = 0; i < n; ++i) out << (i ? "," : "") << TheFiles().probe[i % 3];
        out << "]";
    }
    const auto start = Clock::now();
    // The filter stands in single quotes for the shell, so it must not contain one itself. The
    // time covers starting the shell and jq and parsing the file, as well as the filter.
    Run("jq -c '" + filter + "' " + input + " > /dev/null");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Candidates comes before GetCriteria because building them starts the repositories. The loop
// times Apply with its own clock, and the ratio compares the mean of those times with a single jq
// run: a mean of 2 ms against 20 ms gives 0.1.
void ApplyNamed(benchmark::State& state, const char* name, const char* jq_filter) {
    const std::size_t n = std::size_t(state.range(0));
    const auto candidates = Candidates(n);
    const auto criteria = cr::repo::MgrImpl::GetCriteria(name);
    double ours = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        // Every run gets a fresh copy of the list, so Apply starts from the same candidates in the
        // same order. The copy is left out of vs_jq but is part of the benchmark's own time.
        auto list = candidates;
        const auto start = Clock::now();
        criteria->Apply(list);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        benchmark::DoNotOptimize(list.data());
    }
    const double jq = JqSeconds(n, jq_filter);
    state.counters["vs_jq"] = jq > 0 ? (ours / double(runs)) / jq : 0;
}

// The jq filter sorts by the negated greatest height, so 1080 comes before 720. Of 10 candidates,
// the 3 made from the audio-only file are dropped and 7 remain.
void BM_VideoQualityBest(benchmark::State& state) {
    ApplyNamed(state, "Video Quality.Best",
               "[.[] | select(any(.streams[]; .codec_type == \"video\"))] | "
               "sort_by(-([.streams[] | select(.codec_type == \"video\") | .height] | max))");
}
// Here the jq key is 0 for a candidate with an Opus stream and 1 otherwise, so Opus files come
// ahead of AAC ones; the file without audio is dropped.
void BM_AudioQualityOpus128(benchmark::State& state) {
    ApplyNamed(state, "Audio Quality.Opus 128kbps",
               "[.[] | select(any(.streams[]; .codec_type == \"audio\"))] | "
               "sort_by(if any(.streams[]; .codec_name == \"opus\") then 0 else 1 end)");
}
// In jq a missing tag reads as null, which is not equal to "1", so such a candidate is filtered
// out without an error.
void BM_ViewDashVideo(benchmark::State& state) {
    ApplyNamed(state, "view.dash.video",
               "[.[] | select(.format.tags.dash == \"1\") | select(any(.streams[]; .codec_type == \"video\"))]");
}

void BM_OrderAudioDecoders(benchmark::State& state) {
    const auto& media = *TheFiles().media[0];
    for (auto _ : state) benchmark::DoNotOptimize(provider::OrderAudioDecoders(media, "tam_deridod | tam_deridod > ffmpeg > tamberlyne"));
}

BENCHMARK(BM_VideoQualityBest)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_AudioQualityOpus128)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_ViewDashVideo)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_OrderAudioDecoders);

} // namespace
