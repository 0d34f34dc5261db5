// Playlist store: loading and saving a 100,000-line item file on one and on
// four threads, and one batch of 1,000 marker changes in one transaction
// beside the same statements run by the sqlite3 program.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/anchor.h"
#include "player/core/tests/support/sqlite_test_support.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playlists/store/kblite.h"
#include "player/playlists/store/playlist_property_db.h"
#include "sdk/service/abort_callback.h"

namespace {

// Builds one list of 100,000 entries and its saved file in a scratch folder, then times loading
// that file, saving the list and writing a batch of markers to a database. Saving writes the same
// list to the path the load benchmark reads, so the order in which they run does not change what
// is loaded. The marker databases live in the same folder and go with it at exit.
constexpr std::size_t line_count = 100000;
constexpr std::size_t marker_count = 1000;

struct environment {
    std::string folder;
    std::string items_file;
    metadb_handle_list_t items;
    environment() {
        char pattern[] = "/tmp/playlist-store-bench-XXXXXX";
        folder = mkdtemp(pattern);
        items_file = folder + "/playlist.kblite";
        // Each path holds k, so all entries differ. For example k = 301 gives "Artist
        // 1/Album/301.flac" with index 1.
        for (std::size_t k = 0; k < line_count; ++k)
            items.add_item(metadb_handle_create(playable_location(
                ("file:///music/Artist " + std::to_string(k % 300) + "/Album/" + std::to_string(k) + ".flac")
                    .c_str(),
                uint32_t(k % 3))));
        kblite::save(items_file.c_str(), items, tamberlyne_io::g_abort_dummy);
    }
    ~environment() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

environment& env() {
    static environment e;
    return e;
}

void BM_KbliteLoad(benchmark::State& state) {
    const std::size_t workers = std::size_t(state.range(0));
    for (auto _ : state) {
        kblite::load_report report;
        metadb_handle_list_t loaded =
            kblite::load(env().items_file.c_str(), tamberlyne_io::g_abort_dummy, &report, workers);
        benchmark::DoNotOptimize(loaded.get_count());
        // Shows the thread count the loader reported, which need not equal the one asked for.
        state.counters["workers"] = double(report.workers);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * line_count));
}
BENCHMARK(BM_KbliteLoad)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_KbliteSave(benchmark::State& state) {
    for (auto _ : state)
        kblite::save(env().items_file.c_str(), env().items, tamberlyne_io::g_abort_dummy);
    state.SetItemsProcessed(int64_t(state.iterations() * line_count));
}
BENCHMARK(BM_KbliteSave)->Unit(benchmark::kMillisecond);

void BM_MarkerBatch(benchmark::State& state) {
    const std::string ours = env().folder + "/ours-props.sqlite";
    const std::string theirs = env().folder + "/theirs-props.sqlite";
    // Opened through our own code, and the handle dropped at once, so that the database is set up
    // before the sqlite3 program runs the inserts on it.
    playlist_loadsave::open_database(theirs, false);
    std::string sql = "BEGIN IMMEDIATE TRANSACTION;";
    // The same keys and values as our side writes: k = 7 gives ('m7',7).
    for (std::size_t k = 0; k < marker_count; ++k)
        sql += "INSERT OR REPLACE INTO markers (key, value) VALUES ('m" + std::to_string(k) + "'," +
               std::to_string(k) + ");";
    sql += "COMMIT;";
    bench::against_anchor(
        state,
        [&] {
            // Opening the database is part of our timed work, as the sqlite3 program also opens
            // its file on each run.
            std::unique_ptr<CSQLite> db = playlist_loadsave::open_database(ours, false);
            // One transaction around the batch means one commit, not one for each of the 1,000
            // changes.
            db->BeginTransaction();
            for (std::size_t k = 0; k < marker_count; ++k)
                playlist_loadsave::marker_change("m" + std::to_string(k), k)(*db);
            db->CommitTransaction();
        },
        [&] { sqltest::sqlite3Query(theirs, sql); });
}
BENCHMARK(BM_MarkerBatch)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
