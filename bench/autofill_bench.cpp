// The auto-fill engine on 100,000 file names through
// "%tracknumber% - %artist% - %title%", on one worker and on every hardware
// thread.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "player/tools/autofill/autofill_engine.h"

namespace {

// Times the filling of a whole table of tags from file paths, with the number of threads as the
// one difference between the two benchmarks. names() builds the paths once, and fill() lends them
// to each engine it makes. The numbers cycle, so path 99999 is track 20 by Some Artist 99.
const std::vector<std::string>& names() {
    static const std::vector<std::string> made = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 100000; ++i)
            out.push_back("/music/Some Artist " + std::to_string(i % 300) + "/Album/" +
                          std::to_string(i % 20 + 1) + " - Some Artist " + std::to_string(i % 300) +
                          " - Song_Title_" + std::to_string(i) + ".flac");
        return out;
    }();
    return made;
}

void fill(benchmark::State& state, unsigned threads) {
    const auto& paths = names();
    for (auto _ : state) {
        // A new engine for each iteration means no rows are carried over from the last one. The
        // callback finds the path by row index alone and ignores its other two arguments.
        autofill::CAutoFillCommon engine(
            paths.size(), {{"tracknumber", "Track Number"}, {"artist", "Artist"}, {"title", "Title"}},
            [&](std::size_t i, autofill::AutoFillSource, const std::vector<std::string>&) {
                return paths[i];
            },
            nullptr);
        engine.setPatternAndSource("%tracknumber% - %artist% - %title%");
        engine.fetchAllData(threads);
        benchmark::DoNotOptimize(engine.getRow(paths.size() - 1));
    }
}

void BM_AutoFillOneWorker(benchmark::State& state) {
    fill(state, 1);
}
void BM_AutoFillAllWorkers(benchmark::State& state) {
    fill(state, std::thread::hardware_concurrency());
}

BENCHMARK(BM_AutoFillOneWorker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoFillAllWorkers)->Unit(benchmark::kMillisecond);

} // namespace
