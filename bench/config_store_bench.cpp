// The configuration store: 100,000 integer settings, then a flush to
// config.sqlite, beside plain SQLite inserting the same rows in one
// transaction with synchronous = FULL.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "platform/shared/crash_info.h"
#include "player/core/config/config_store.h"

namespace {

// Times the configuration store against plain SQLite on the same names and values. The benchmark
// makes a temporary folder, then hands against_anchor three lambdas: the store's run, the SQLite
// run, and a cleanup that removes what both wrote. The lambdas share that folder and one list of
// names, both made beforehand so that neither run includes building them.
constexpr int setting_count = 100000;

// Built on the first call and kept until the program ends, so the reference stays valid. The names
// run from "bench.setting.0" to "bench.setting.99999".
const std::vector<std::string>& names() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> n;
        for (int i = 0; i < setting_count; ++i)
            n.push_back("bench.setting." + std::to_string(i));
        return n;
    }();
    return all;
}

struct folder {
    std::string path;
    folder() {
        char pattern[] = "/tmp/config-bench-XXXXXX";
        path = ::mkdtemp(pattern);
        // As in the program, the crash log is a file of its own.
        uPrintCrashInfo_SetLogPath((path + "/crash.log").c_str());
    }
    // The log path is reset before the folder goes, so the crash log is no longer directed into a
    // removed folder.
    ~folder() {
        uPrintCrashInfo_SetLogPath(nullptr);
        std::filesystem::remove_all(path);
    }
};

void BM_ConfigStoreIntegersThenFlush(benchmark::State& state) {
    folder work;
    const std::vector<std::string>& all = names();
    bench::against_anchor(
        state,
        [&] {
            config_store_impl::options options;
            options.folder = work.path + "/ours";
            std::filesystem::create_directories(options.folder);
            // Whatever the store posts is dropped unrun, so the explicit flush below does not
            // compete with posted work.
            options.poster = [](std::function<void()>) {};
            options.writeDelaySeconds = 60;
            service_impl_single_t<config_store_impl> store(options);
            for (int i = 0; i < setting_count; ++i)
                store.setConfigInt(all[static_cast<std::size_t>(i)].c_str(), i);
            store.flushPendingWrites();
            store.shutdown();
        },
        [&] {
            sqlite3* db = nullptr;
            sqlite3_open((work.path + "/anchor.sqlite").c_str(), &db);
            sqlite3_exec(db,
                         "PRAGMA synchronous = FULL;"
                         "CREATE TABLE IF NOT EXISTS configInts (name TEXT PRIMARY KEY, value INTEGER);",
                         nullptr, nullptr, nullptr);
            // One transaction around all the rows means one commit to sync, not 100,000.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO configInts (name, value) VALUES (?, ?)", -1,
                               &insert, nullptr);
            for (int i = 0; i < setting_count; ++i) {
                // SQLITE_TRANSIENT makes SQLite take its own copy of the name; -1 makes it read up
                // to the terminating zero.
                sqlite3_bind_text(insert, 1, all[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 2, i);
                sqlite3_step(insert);
                // A stepped statement must be reset before new values can be bound to it.
                sqlite3_reset(insert);
            }
            // The statement has to be finalized first: sqlite3_close refuses to close a connection
            // that still has one.
            sqlite3_finalize(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        },
        [&] {
            std::filesystem::remove_all(work.path + "/ours");
            std::filesystem::remove(work.path + "/anchor.sqlite");
            std::filesystem::create_directories(work.path + "/ours");
        });
}
BENCHMARK(BM_ConfigStoreIntegersThenFlush)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
