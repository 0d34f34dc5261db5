// Garbage collection of the track database: a forced run over 1,000,000 rows
// of which 100,000 tracks are held, beside the same DELETE and VACUUM run by
// the sqlite3 program; and the marking of present rows with sixteen rows per
// INSERT beside one row per INSERT.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "player/core/config/sqlite.h"
#include "player/metadb/metadb_gc.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_store.h"

namespace {

constexpr std::size_t row_count = 1000000;
constexpr std::size_t held_count = 100000;

std::string location(std::size_t i) {
    return "file:///bench/" + std::to_string(i) + ".flac";
}

// A store file with the rows, made once; every run works on a copy.
struct environment {
    std::string folder;
    std::string seed;
    std::string work;
    metadb_handle_list_t held;
    environment() {
        bench::install_core();
        char pattern[] = "/tmp/metadb-gc-bench-XXXXXX";
        folder = mkdtemp(pattern);
        seed = folder + "/seed.sqlite";
        work = folder + "/metadb.sqlite";
        install(seed);
        metadb2::current_store().write([](metadb2::writeScope2&) {});
        metadb2::install_store(nullptr);
        bench::run_program(
            {"sqlite3", seed,
             "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                 std::to_string(row_count - 1) +
                 ") INSERT INTO metadb (name, lastseen) SELECT '0+file:///bench/' || x || '.flac', 1 "
                 "FROM n"});
        // Every tenth track is held.
        for (std::size_t i = 0; i < row_count; i += row_count / held_count)
            held.add_item(metadb_handle_create(playable_location(location(i).c_str(), 0)));
    }
    ~environment() {
        metadb2::install_store(nullptr);
        std::filesystem::remove_all(folder);
    }
    static void install(const std::string& path) {
        metadb2::store_options options;
        options.path = path;
        options.tokens = [] { return service_ptr(); };
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
    }
    void fresh_copy() {
        metadb2::install_store(nullptr);
        std::filesystem::copy_file(seed, work, std::filesystem::copy_options::overwrite_existing);
    }
};

environment& env() {
    static environment instance;
    return instance;
}

void BM_ForcedCollection(benchmark::State& state) {
    environment& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        e.fresh_copy();
        environment::install(e.work);
        state.ResumeTiming();
        metadb2::gc_outcome outcome;
        metadb2::current_store().write(
            [&](metadb2::writeScope2& scope) { outcome = metadb2::collect_garbage(scope, true, 2, 0); });
        benchmark::DoNotOptimize(outcome.removed);
    }
}
BENCHMARK(BM_ForcedCollection)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same deletion and compaction by the sqlite3 program, which knows the
// held rows by their rowids.
void BM_Sqlite3DeleteAndVacuum(benchmark::State& state) {
    environment& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        e.fresh_copy();
        state.ResumeTiming();
        bench::run_program({"sqlite3", e.work,
                            "DELETE FROM metadb WHERE (rowid - 1) % " +
                                std::to_string(row_count / held_count) + " != 0; VACUUM;"});
    }
}
BENCHMARK(BM_Sqlite3DeleteAndVacuum)->Unit(benchmark::kMillisecond)->Iterations(3);

// Present-row marking alone, on an in-memory connection.
void mark_present(benchmark::State& state, bool batched) {
    std::vector<int64_t> ids(held_count);
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<int64_t>(i * 10 + 1);
    for (auto _ : state) {
        CSQLite db;
        db.Open(":memory:", CSQLite::openReadWriteCreate);
        db.Exec("CREATE TABLE temp.gc_present_items (rowid INTEGER PRIMARY KEY)");
        db.BeginTransaction();
        if (batched) {
            db.InsertGcPresentItems(ids.data(), ids.size());
        } else {
            for (int64_t id : ids)
                db.InsertGcPresentItems(&id, 1);
        }
        db.CommitTransaction();
    }
}
void BM_PresentItemsSixteenPerInsert(benchmark::State& state) {
    mark_present(state, true);
}
void BM_PresentItemsOnePerInsert(benchmark::State& state) {
    mark_present(state, false);
}
BENCHMARK(BM_PresentItemsSixteenPerInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentItemsOnePerInsert)->Unit(benchmark::kMillisecond);

} // namespace
