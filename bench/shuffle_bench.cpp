// Track shuffle over 100,000 tracks: the first shuffle of a playlist, and the
// step after one track was added, which should cost far less than the first
// because only the added track is placed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "player/metadb/metadb_handle_impl.h"
#include "player/playlists/order/shuffle_orders.h"

namespace {

constexpr std::size_t track_count = 100000;

std::vector<metadb_handle_ptr> tracks(std::size_t n, const char* stem) {
    std::vector<metadb_handle_ptr> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        out.push_back(
            metadb_handle_create(playable_location(("/bench/" + std::string(stem) + std::to_string(k) + ".flac").c_str(), 0)));
    return out;
}

// Refresh jobs run on the calling thread, so the time is the job's.
void inline_jobs(shuffle_table& table) {
    table.set_job_runner([](std::function<void()> job) { job(); });
}

void BM_FirstShuffle(benchmark::State& state) {
    const std::vector<metadb_handle_ptr> items = tracks(track_count, "t");
    shuffle_table table;
    inline_jobs(table);
    table.seed(1);
    for (auto _ : state) {
        table.reset(1);
        playlist_cursor cursor;
        benchmark::DoNotOptimize(table.get_next(0, shuffle_mode::tracks, items, SIZE_MAX, cursor, 1, false));
    }
}
BENCHMARK(BM_FirstShuffle)->Unit(benchmark::kMillisecond);

void BM_StepAfterOneAdded(benchmark::State& state) {
    std::vector<metadb_handle_ptr> items = tracks(track_count, "t");
    const std::vector<metadb_handle_ptr> extra = tracks(1000, "x");
    shuffle_table table;
    inline_jobs(table);
    table.seed(1);
    table.reset(1);
    playlist_cursor cursor;
    table.get_next(0, shuffle_mode::tracks, items, SIZE_MAX, cursor, 1, false);
    std::size_t next = 0;
    for (auto _ : state) {
        items.push_back(extra[next++ % extra.size()]);
        benchmark::DoNotOptimize(table.get_next(0, shuffle_mode::tracks, items, SIZE_MAX, cursor, 1, false));
    }
}
BENCHMARK(BM_StepAfterOneAdded)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
