// The query language: parse time of typical queries, and the per-track cost
// of one compiled query over 100,000 in-memory tracks on one thread (the
// work that evaluating a library spreads over threads).
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/titleformat/search/query_parser.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const char* const typical_queries[] = {
    "miles davis",
    "beatles",
    "\"kind of blue\"",
    "artist HAS beatles",
    "genre HAS jazz AND date GREATER 1965",
    "artist IS beat*",
    "date IS 199?",
    "%rating% GREATER 3",
    "%length_seconds% GREATER 3:00",
    "genre HAS rock AND %rating% GREATER 3 SORT DESCENDING BY %rating%",
    "%added% DURING LAST 2 WEEKS",
    "%last_played% BEFORE 2020",
    "%added% SINCE 2020-06",
    "NOT genre HAS classical",
    "(artist HAS x) OR (artist HAS y) OR (album HAS z)",
    "genre MISSING",
    "path HAS live",
    "\"album artist\" IS \"various artists\" ORDER BY %album% - %tracknumber%",
    "* HAS remaster",
    "ALL SORT BY %path%",
};

// Sorting has to be allowed because three of the queries above end in a SORT BY or ORDER BY
// clause.
const unsigned parse_flags = search_tools::parse_top_level | search_tools::parse_sort_allowed;

void BM_ParseTypicalQueries(benchmark::State& state) {
    const search_tools::query_settings settings;
    for (auto _ : state)
        for (const char* q : typical_queries)
            benchmark::DoNotOptimize(search_tools::parse(q, parse_flags, settings));
    // An item is one query, so each pass counts 20.
    state.SetItemsProcessed(state.iterations() * std::size(typical_queries));
}
BENCHMARK(BM_ParseTypicalQueries);

struct track {
    metadb_handle_v4_ptr handle;
    metadb_v2_rec_t record;
};

// Built on the first call and then shared by the four benchmarks below. run_over_tracks asks for
// it before its timed loop, so building it is not measured.
const std::vector<track>& tracks() {
    static const std::vector<track> all = [] {
        std::vector<track> out;
        out.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            const std::string n = std::to_string(i);
            file_info_impl info;
            // Every fiftieth track is by The Beatles, 2,000 in all. The temporary string in the
            // other branch lives until the call ends, so its c_str() is valid for as long as
            // append_meta_field runs.
            info.append_meta_field("artist", i % 50 == 0 ? "The Beatles"
                                                         : ("Artist " + std::to_string(i % 500)).c_str());
            info.append_meta_field("album", ("Album " + std::to_string(i % 9000)).c_str());
            info.append_meta_field("title", ("Title number " + n).c_str());
            info.append_meta_field("genre", i % 3 == 0 ? "Jazz" : "Rock");
            // The years run from 1970 to 1999.
            info.append_meta_field("date", ("19" + std::to_string(70 + i % 30)).c_str());
            // Every fourth track has no rating and the others have 0 to 5, so a query meets absent
            // values too. A rating above 3 falls on the tracks where i % 12 is 5, 10 or 11, a
            // quarter of them.
            if (i % 4) info.append_meta_field("rating", std::to_string(i % 6).c_str());
            info.set_duration(100 + i % 300);
            const std::string path = "file:///music/bench/a" + std::to_string(i % 500) + "/" + n + ".flac";
            // Handle and record are made together, since test_track takes both for the same track.
            // The record's other two members stay null.
            out.push_back(
                {metadb_handle_full(metadb_handle_create(playable_location(path.c_str(), 0))),
                 {metadb_info_record_create(info, tamberlyne_io::t_filestats{}), nullptr, nullptr}});
        }
        return out;
    }();
    return all;
}

// The query is compiled once, outside the loop, so only matching is timed. One scratch object
// serves all tracks and passes on this single thread. An item is one track, which makes the item
// rate tracks per second.
void run_over_tracks(benchmark::State& state, const char* query) {
    const std::vector<track>& all = tracks();
    const query_matcher_ptr compiled = search_tools::parse(query, parse_flags);
    query_scratch scratch;
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const track& t : all)
            hits += search_tools::test_track(*compiled, *t.handle, t.record, scratch);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}

// No generated tag or path contains "help", so a search that needs both words finds nothing,
// though "beatles" alone is there in 2,000 tracks.
void BM_SimpleSearch(benchmark::State& state) {
    run_over_tracks(state, "beatles help");
}
void BM_HasField(benchmark::State& state) {
    run_over_tracks(state, "artist HAS beatles");
}
// Of the 9,000 album names 1,111 start with "Album 1": number 1, 10 to 19, 100 to 199 and 1000 to
// 1999.
void BM_IsWildcard(benchmark::State& state) {
    run_over_tracks(state, "album IS album 1*");
}
void BM_NumericScript(benchmark::State& state) {
    run_over_tracks(state, "%rating% GREATER 3");
}
BENCHMARK(BM_SimpleSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HasField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsWildcard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericScript)->Unit(benchmark::kMillisecond);

} // namespace
