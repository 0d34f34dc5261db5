// Searching 100,000 tracks through a search index: a query narrowed by the
// indexed fields (goal: under 50 ms), a simple search of two words and a
// query no indexed field narrows, on one worker and on all; each beside the
// same text searched by the sqlite3 program in an FTS5 table and with LIKE
// over a plain table of the same rows. Also a plain scan through the
// matcher on one thread, and sorting 100,000 matches by %title%.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/anchor.h"
#include "bench/bench_support.h"
#include "foundation/kv/thread_pool.h"
#include "player/core/services/cpu_thread_pool.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/titleformat/search/query_parser.h"
#include "player/titleformat/search/search_index_manager.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/incoming_sort_pattern.h"
#include "sdk/threads/main_thread_timer.h"

namespace {

// Compares searches through the in-memory index with the sqlite3 program over the same generated
// rows, and also times a scan without the index and a sorted search. The environment is built
// once, by the first benchmark to call env(), before its timing starts: it creates handles and
// metadata records, writes matching SQL rows, fills the database and builds the index. The index
// benchmarks then set the worker cap, make their filter once and repeat only the search. Handles
// and records share one order, so position i means the same track in both.
constexpr std::size_t track_count = 100000;

// The process's CPU pool with a cap on the workers a search may ask for.
class capped_pool : public tlyn::cpu_thread_pool_impl {
public:
    // Gives the smaller of the cap and the pool's own answer, but at least 1: with a cap of 8 and
    // an answer of 4 it returns 4, and with an answer of 0 it returns 1.
    std::size_t numThreads(std::size_t n) override {
        return std::max<std::size_t>(1, std::min(cap, cpu_thread_pool_impl::numThreads(n)));
    }
    std::size_t cap = 1;
};

service_factory_single_t<capped_pool, tlyn::cpuThreadPool> g_pool;
service_factory_single_t<tam_testing::incoming_sort_pattern, playlist_incoming_item_filter> g_incoming;

// Serves records by position while an index is built. It keeps a reference to the vector, which
// must outlive it, and the order must be that of the handle list.
class records_data final : public metadb_io_callback_v2_data {
public:
    explicit records_data(const std::vector<metadb_v2_rec_t>& records) : m_records(records) {}
    metadb_v2_rec_t get(std::size_t index) override { return m_records[index]; }

private:
    const std::vector<metadb_v2_rec_t>& m_records;
};

// Multiples of 50 give 2,000 Beatles tracks out of 100,000; the rest spread over numbered artists.
// None of these generators may return an apostrophe, because the values go into the SQL text
// between single quotes, unescaped.
std::string artist_of(std::size_t i) {
    return i % 50 == 0 ? "The Beatles" : "Artist " + std::to_string(i % 500);
}
// Every 97th track is a love song, 1,031 in all.
std::string title_of(std::size_t i) {
    return i % 97 == 0 ? "Love song " + std::to_string(i) : "Title number " + std::to_string(i);
}
// Ratings run from 0 to 5. Beatles tracks have even numbers, so theirs are 0, 2 or 4, and a rating
// above 3 leaves 666 of the 2,000.
std::string rating_of(std::size_t i) {
    return std::to_string(i % 6);
}
// Each multiple of 700 is also one of 50, so all 143 tracks of the album Help are by The Beatles,
// and the two-word search has tracks where both words occur.
std::string album_of(std::size_t i) {
    return i % 700 == 0 ? "Help" : "Album " + std::to_string(i % 9000);
}

struct environment {
    metadb_handle_list_t handles;
    std::vector<metadb_v2_rec_t> records;
    search_index::ptr index;
    std::string folder;
    std::string database;

    environment() {
        // The core and the metadb are brought up before the first handle is created below.
        bench::install_core();
        services_available = true;
        metadb_impl::instance();
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/search-bench-XXXXXX";
        folder = mkdtemp(pattern);
        database = folder + "/tracks.sqlite";
        std::ofstream sql(folder + "/fill.sql");
        sql << "CREATE TABLE plain(artist, title, album, genre, rating);\n"
               "CREATE VIRTUAL TABLE fts USING fts5(artist, title, album, genre, rating);\nBEGIN;\n";
        for (std::size_t i = 0; i < track_count; ++i) {
            const std::string path =
                "file:///music/search-bench/" + std::to_string(i % 500) + "/" + std::to_string(i) + ".flac";
            handles.add_item(metadb_handle_create(playable_location(path.c_str(), 0)));
            file_info_impl info;
            info.append_meta_field("artist", artist_of(i).c_str());
            info.append_meta_field("title", title_of(i).c_str());
            info.append_meta_field("album", album_of(i).c_str());
            info.append_meta_field("genre", i % 3 == 0 ? "Jazz" : "Rock");
            info.append_meta_field("rating", rating_of(i).c_str());
            records.push_back(
                {metadb_info_record_create(info, tamberlyne_io::t_filestats{}), nullptr, nullptr});
            // The handle gets the same record that the vector keeps, so the index and the plain
            // scan work on equal metadata.
            metadb_handle_impl::from(handles[i]).store_record(records.back());
            const std::string row = "('" + artist_of(i) + "','" + title_of(i) + "','" + album_of(i) + "','" +
                                    (i % 3 == 0 ? "Jazz" : "Rock") + "','" + rating_of(i) + "')";
            // Both tables get the same row. The inserts lie between one BEGIN and COMMIT;
            // otherwise each of the 200,000 would be a transaction of its own.
            sql << "INSERT INTO plain VALUES" << row << ";\nINSERT INTO fts VALUES" << row << ";\n";
        }
        sql << "COMMIT;\n";
        // Closed before sqlite3 runs, so the end of the script is on disk and not still in the
        // stream's buffer.
        sql.close();
        bench::run_program({"sqlite3", database, ".read " + folder + "/fill.sql"});
        records_data data(records);
        index = search_tools::make_list_index(handles, &data, false);
    }
    ~environment() {
        index.release();
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

environment& env() {
    static environment e;
    return e;
}

// The cap stays set until the next call, so a benchmark that depends on the worker count must call
// this before it searches.
void set_workers(benchmark::State& state) {
    static_cast<capped_pool&>(g_pool.get_static_instance()).cap = static_cast<std::size_t>(state.range(0));
}

// The filter is made outside the timed part, so the index side measures the search alone. The
// sqlite3 side starts a process, opens the database and parses its query in every pass.
void index_beside_sqlite(benchmark::State& state, const char* query, const std::string& sqlite_query) {
    environment& e = env();
    set_workers(state);
    const search_filter::ptr filter = search_tools::make_filter(query, {}, 3);
    bench::against_anchor(
        state,
        [&] { benchmark::DoNotOptimize(e.index->search(filter, nullptr, 0, tamberlyne_io::g_abort_dummy)); },
        [&] {
            bench::run_program({"sqlite3", e.database, sqlite_query});
        });
}

void BM_IndexedQueryBesideFts5(benchmark::State& state) {
    index_beside_sqlite(state, "artist HAS beatles AND %rating% GREATER 3",
                        "SELECT count(*) FROM fts WHERE fts MATCH 'artist:beatles' AND rating > 3");
}
// LIKE with a leading wildcard cannot use an ordinary index, so sqlite3 reads every row; it
// ignores case for ASCII letters, which lets beatles find The Beatles.
void BM_IndexedQueryBesideLike(benchmark::State& state) {
    index_beside_sqlite(state, "artist HAS beatles AND %rating% GREATER 3",
                        "SELECT count(*) FROM plain WHERE artist LIKE '%beatles%' AND rating > 3");
}
// FTS5 joins two bare words with AND and looks for each in any column.
void BM_TwoWordsBesideFts5(benchmark::State& state) {
    index_beside_sqlite(state, "beatles help", "SELECT count(*) FROM fts WHERE fts MATCH 'beatles help'");
}
// The columns are joined with spaces so that no match arises from the end of one running into the
// start of the next; each word may still come from a different column.
void BM_TwoWordsBesideLike(benchmark::State& state) {
    index_beside_sqlite(
        state, "beatles help",
        "SELECT count(*) FROM plain WHERE (artist || ' ' || title || ' ' || album || ' ' || genre)"
        " LIKE '%beatles%' AND (artist || ' ' || title || ' ' || album || ' ' || genre)"
        " LIKE '%help%'");
}
void BM_UnindexedFieldBesideFts5(benchmark::State& state) {
    index_beside_sqlite(state, "title HAS love", "SELECT count(*) FROM fts WHERE fts MATCH 'title:love'");
}
void BM_UnindexedFieldBesideLike(benchmark::State& state) {
    index_beside_sqlite(state, "title HAS love", "SELECT count(*) FROM plain WHERE title LIKE '%love%'");
}

// 1 worker, and every worker of the pool.
void workers(benchmark::internal::Benchmark* b) {
    // Each Arg becomes state.range(0), which set_workers reads as the cap. On a machine where the
    // pool has one worker, both runs measure the same thing.
    b->Arg(1)->Arg(static_cast<int64_t>(KV::cpuPoolThreadsFor(std::thread::hardware_concurrency())));
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_IndexedQueryBesideFts5)->Apply(workers);
BENCHMARK(BM_IndexedQueryBesideLike)->Apply(workers);
BENCHMARK(BM_TwoWordsBesideFts5)->Apply(workers);
BENCHMARK(BM_TwoWordsBesideLike)->Apply(workers);
BENCHMARK(BM_UnindexedFieldBesideFts5)->Apply(workers);
BENCHMARK(BM_UnindexedFieldBesideLike)->Apply(workers);

// The same indexed query tested track by track through the matcher, on one
// thread, without an index.
void BM_PlainScanOneThread(benchmark::State& state) {
    environment& e = env();
    const query_matcher_ptr compiled =
        search_tools::parse("artist HAS beatles AND %rating% GREATER 3", search_tools::parse_top_level);
    // One scratch object serves every track, which works here because the scan stays on a single
    // thread.
    query_scratch scratch;
    for (auto _ : state) {
        std::size_t hits = 0;
        for (std::size_t i = 0; i < track_count; ++i)
            hits +=
                search_tools::test_track(*compiled, *metadb_handle_full(e.handles[i]), e.records[i], scratch);
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainScanOneThread)->Unit(benchmark::kMillisecond);

void BM_SortAllByTitle(benchmark::State& state) {
    environment& e = env();
    set_workers(state);
    // ALL keeps every track, so the sort covers the full 100,000. The order is requested twice: by
    // SORT BY in the query and by flag_sort in the search call, where the other benchmarks pass 0.
    const search_filter::ptr filter = search_tools::make_filter("ALL SORT BY %title%", {}, 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            e.index->search(filter, nullptr, search_filter_v4::flag_sort, tamberlyne_io::g_abort_dummy));
}
BENCHMARK(BM_SortAllByTitle)
    ->Arg(1)
    ->Arg(static_cast<int64_t>(KV::cpuPoolThreadsFor(std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond);

} // namespace
