// The extractor program's run as a ratio: a stand-in program printing a
// 5,000-entry playlist (about 2 MB of JSON) is run and its output read into
// values, beside `jq .` reading the same stand-in's output in the same run.
// The stand-in, a python3 script, and its JSON live in a temporary folder,
// removed at exit.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/video_events.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/ytdl/program/extractor.h"
#include "plugins/video/ytdl/program/runner.h"
#include "sdk/testing/test_core_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// The folder is made on the first call and the same path comes back on later ones; mkdtemp fills
// in the X's of the pattern in place.
const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/tam-ytdl-run-bench-XXXXXX";
        std::string made = ::mkdtemp(pattern.data());
        // The exit handler must be a lambda without captures, so it reaches the path through this
        // static. It cannot use the outer one: that is finished after the handler is registered,
        // so it is destroyed before the handler runs, while this one outlives it.
        static std::string keep = made;
        std::atexit([] { std::filesystem::remove_all(keep); });
        return made;
    }();
    return path;
}

// The core is static because g_core_api keeps pointing at it after the call. Its profile is the
// temporary folder itself, so whatever is written there goes when the folder is removed.
void startCore() {
    static bool started = [] {
        static tam_testing::test_core_api api;
        api.profile_path = folder();
        g_core_api = &api;
        return true;
    }();
    (void)started;
}

// The stand-in program: prints the playlist file.
std::string makeStub() {
    const std::string json = folder() + "/playlist.json";
    util::json::Array entries;
    // Entry 8, for example, has the address number 100008, duration 220.5, view count 8000 and
    // uploader "Channel é 1". The 5000 here must match the count the benchmark checks.
    for (int i = 0; i < 5000; ++i)
        entries.push_back(util::json::Object{{"_type", "url"},
                                             {"url", "https://v.test/watch?v=" + std::to_string(100000 + i)},
                                             {"title", "Entry number " + std::to_string(i) + " of the playlist"},
                                             {"duration", 212.5 + i},
                                             {"view_count", 1000 * i},
                                             {"uploader", "Channel \u00e9 " + std::to_string(i % 7)}});
    std::ofstream(json) << util::json::write(util::json::Object{{"_type", "playlist"},
                                                                {"title", "Bench"},
                                                                {"entries", std::move(entries)}});
    const std::string stub = folder() + "/ytdl-stub";
    // The script ignores its arguments, so the extractor's run with switches and the bare run
    // piped into jq print the same bytes. Here too the stream closes at once, since Linux refuses
    // to execute a file still open for writing.
    std::ofstream(stub) << "#!/usr/bin/env python3\nimport shutil, sys\nwith open('" << json
                        << "', 'rb') as f:\n    shutil.copyfileobj(f, sys.stdout.buffer)\n";
    ::chmod(stub.c_str(), 0755);
    return stub;
}

// Runs the real extractor but keeps no more than the number of entries, through the two hooks it
// overrides.
class CountingExtractor : public task::extractor::YoutubeDlExtractor {
public:
    using YoutubeDlExtractor::YoutubeDlExtractor;
    std::vector<std::string> GetArguments() override {
        // The base class's switches stay in front; "bench" comes after the end-of-switches mark,
        // as a plain argument.
        auto arguments = YoutubeDlExtractor::GetArguments();
        arguments.insert(arguments.end(), {"--flat-playlist", "-J", task::extractor::kEndOfSwitches, "bench"});
        return arguments;
    }
    void ParseOutput(const util::json::Object& output) override {
        // Output without an "entries" array leaves the count at 0, which the caller's check then
        // reports as an error.
        const auto entries = output.find("entries");
        if (entries != output.end() && entries->second.is_array()) count = entries->second.get_array().size();
    }
    std::size_t count = 0;
};

void RunPlaylistBesideJq(benchmark::State& state) {
    startCore();
    const std::string stub = makeStub();
    ytdl::TheYoutubeDl().SetPath(stub);
    auto context = std::make_shared<ctx::MutableImplMT>();
    task::Scheduler scheduler(context, util::abort::never(), std::make_shared<bench::QuietEvents>(), 1);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        // A new extractor per pass starts with a count of 0, so an earlier pass cannot satisfy the
        // check below. It is built before the clock starts.
        CountingExtractor extractor({}, util::Url(), scheduler.GetCallback(), *context);
        const auto start = Clock::now();
        extractor.Execute();
        ours = std::chrono::duration<double>(Clock::now() - start).count();
        if (extractor.count != 5000) {
            state.SkipWithError("the playlist was not read");
            return;
        }
        const auto peerStart = Clock::now();
        const std::string command = "'" + stub + "' | jq . > /dev/null";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("jq failed");
            return;
        }
        peer = std::chrono::duration<double>(Clock::now() - peerStart).count();
    }
    state.counters["speed_ratio_to_peer"] = peer / ours;
}
// Real time is used because much of the work is done in child processes, which this thread's CPU
// time leaves out. The reported time covers both runs; the comparison is in the counter.
BENCHMARK(RunPlaylistBesideJq)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
