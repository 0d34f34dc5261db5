// Track database: cold start of a store with 100,000 tracks (beside a
// single-threaded reader that decodes and keeps the same records), formatting one
// column over 100,000 handles (records cached, and not; cached also beside
// hand-written code), and sorting 100,000 handles by a four-field
// pattern with one and with fifteen threads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "bench/anchor.h"
#include "bench/bench_support.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/utf8.h"
#include "platform/system/main_loop.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "sdk/metadb/metadb_handle_list_helper.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/tamsort.h"

namespace {

constexpr std::size_t track_count = 100000;

struct environment {
    std::string folder;
    std::string path;
    environment() {
        bench::install_core();
        metadb_impl::instance();
        char pattern[] = "/tmp/metadb-bench-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/metadb.sqlite";
        install(path);
        metadb_handle_list_t handles;
        std::vector<metadb_v2_rec_t> records;
        for (std::size_t i = 0; i < track_count; ++i) {
            handles.add_item(metadb_handle_create(playable_location(location(i).c_str(), 0)));
            file_info_impl info;
            info.append_meta_field("album artist", ("Artist " + std::to_string(i % 300)).c_str());
            info.append_meta_field("date", std::to_string(1960 + i % 60).c_str());
            info.append_meta_field("album", ("Album " + std::to_string(i % 5000)).c_str());
            info.append_meta_field("tracknumber", std::to_string(1 + i % 20).c_str());
            info.append_meta_field("title", ("Title " + std::to_string(i)).c_str());
            info.set_duration(200 + i % 100);
            records.push_back(
                {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
        }
        metadb2::update(handles, records);
        metadb2::current_store().flush();
    }
    ~environment() {
        metadb2::install_store(nullptr);
        std::filesystem::remove_all(folder);
    }
    static std::string location(std::size_t i) { return "file:///bench/" + std::to_string(i) + ".flac"; }
    static void install(const std::string& path) {
        metadb2::store_options options;
        options.path = path;
        options.tokens = [] { return service_ptr(); };
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
    }
    metadb_handle_list_t all_handles() const {
        metadb_handle_list_t handles;
        for (std::size_t i = 0; i < track_count; ++i)
            handles.add_item(metadb_handle_create(playable_location(location(i).c_str(), 0)));
        return handles;
    }
};

environment& env() {
    static environment instance;
    return instance;
}

struct no_records final : metadb_query_multi_parallel_callback {
    void* prepare_context() override { return nullptr; }
    void on_record(std::size_t, const metadb_v2_rec_t&, void*) override {}
    void release_context(void*) override {}
};

void BM_ColdStartLoadsAllRecords(benchmark::State& state) {
    environment& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        metadb_handle_list_t warm = e.all_handles();
        for (std::size_t i = 0; i < warm.get_count(); ++i)
            metadb_handle_impl::from(warm[i]).drop_cached_record();
        warm.remove_all();
        environment::install(e.path); // a new store: set-up and connections from scratch
        state.ResumeTiming();
        metadb_handle_list_t handles = e.all_handles();
        no_records cb;
        metadb_impl::instance().queryMultiParallel(handles, cb);
        benchmark::DoNotOptimize(handles.get_count());
    }
}
BENCHMARK(BM_ColdStartLoadsAllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cold start beside its anchor: SQLite reading the same rows and columns
// of the same metadb.sqlite in one scan, on one thread, and doing with them
// what the start does: every record's blob decoded into its fields (the
// text copied, each field's name found in it, the header's numbers read),
// with its stats, and kept by the track's name in a hash table. What both
// sides hold is compared once before timing.

// A record as the anchor keeps it.
struct anchor_record {
    double length = 0;
    float gains[4] = {};
    std::unique_ptr<char[]> text;
    std::vector<const char*> names; // meta fields, then info fields
    std::size_t meta = 0;
    int64_t stats[6] = {};
};

// Decodes a blob as the track database writes it: 24 bytes of length and
// ReplayGain, then the meta fields (a name, its values, an empty string),
// an empty string, and the info fields (name, value), an empty string.
bool anchor_decode(const void* blob, std::size_t size, anchor_record& out) {
    const auto* bytes = static_cast<const char*>(blob);
    if (size <= 24 || bytes[size - 1] != 0) return false;
    std::memcpy(&out.length, bytes, 8);
    std::memcpy(out.gains, bytes + 8, 16);
    const std::size_t text_size = size - 24;
    out.text.reset(new char[text_size]);
    std::memcpy(out.text.get(), bytes + 24, text_size);
    // Walked twice, counting and then pointing at the names, so that the
    // names take one allocation.
    const auto walk = [&](const char* p, auto&& name) {
        const char* const end = p + text_size;
        auto next = [&] {
            const char* at = p;
            p += std::strlen(p) + 1;
            return at;
        };
        std::size_t meta = 0;
        while (p < end && *p) {
            name(next());
            ++meta;
            while (p < end && *next()) {
            }
        }
        if (p < end) next();
        while (p < end && *p) {
            name(next());
            if (p < end) next();
        }
        return meta;
    };
    std::size_t count = 0;
    walk(out.text.get(), [&](const char*) { ++count; });
    out.names.reserve(count);
    out.meta = walk(out.text.get(), [&](const char* name) { out.names.push_back(name); });
    return true;
}

struct anchor_track {
    anchor_record info, browse;
    bool has_info = false, has_browse = false;
};

using anchor_table = std::unordered_map<std::string, anchor_track>;

void anchor_cold_start(const std::string& path, anchor_table& tracks) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, info, infoBrowse, size, lastModified, infoBrowseTime, created, "
                       "attribs, attribsValid FROM metadb",
                       -1, &scan, nullptr);
    tracks.reserve(track_count);
    while (sqlite3_step(scan) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(scan, 0));
        anchor_track track;
        if (const void* blob = sqlite3_column_blob(scan, 1))
            track.has_info = anchor_decode(blob, std::size_t(sqlite3_column_bytes(scan, 1)), track.info);
        if (const void* blob = sqlite3_column_blob(scan, 2))
            track.has_browse = anchor_decode(blob, std::size_t(sqlite3_column_bytes(scan, 2)), track.browse);
        for (int c = 3; c < 9; ++c)
            track.info.stats[c - 3] = sqlite3_column_int64(scan, c);
        tracks.insert_or_assign(std::string(name, std::size_t(sqlite3_column_bytes(scan, 0))),
                                std::move(track));
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
}

// What a side holds, summed over every track: tracks with info, fields,
// and the lengths in whole milliseconds.
struct held_totals {
    std::size_t tracks = 0, fields = 0;
    int64_t length_ms = 0;
    bool operator==(const held_totals&) const = default;
};

struct counted_records final : metadb_query_multi_parallel_callback {
    std::mutex lock;
    held_totals totals;
    void* prepare_context() override { return nullptr; }
    void on_record(std::size_t, const metadb_v2_rec_t& record, void*) override {
        if (!record.info) return;
        const file_info& info = record.info->info();
        std::lock_guard<std::mutex> guard(lock);
        ++totals.tracks;
        totals.fields += info.count_meta_fields() + info.count_info_fields();
        totals.length_ms += std::llround(info.get_duration() * 1000);
    }
    void release_context(void*) override {}
};

void BM_ColdStartBesideSqliteScan(benchmark::State& state) {
    environment& e = env();
    auto forget = [&] {
        metadb_handle_list_t warm = e.all_handles();
        for (std::size_t i = 0; i < warm.get_count(); ++i)
            metadb_handle_impl::from(warm[i]).drop_cached_record();
    };
    {
        forget();
        environment::install(e.path);
        counted_records ours;
        metadb_impl::instance().queryMultiParallel(e.all_handles(), ours);
        anchor_table tracks;
        anchor_cold_start(e.path, tracks);
        held_totals theirs;
        for (const auto& [name, track] : tracks) {
            if (!track.has_info) continue;
            ++theirs.tracks;
            theirs.fields += track.info.names.size();
            theirs.length_ms += std::llround(track.info.length * 1000);
        }
        if (!(ours.totals == theirs) || theirs.tracks != track_count) {
            state.SkipWithError("the two sides hold different records");
            return;
        }
    }
    forget();
    bench::against_anchor_with_cpu(
        state,
        [&] {
            environment::install(e.path); // a new store: set-up and connections from scratch
            metadb_handle_list_t handles = e.all_handles();
            no_records cb;
            metadb_impl::instance().queryMultiParallel(handles, cb);
            benchmark::DoNotOptimize(handles.get_count());
        },
        [&] {
            anchor_table tracks;
            anchor_cold_start(e.path, tracks);
            benchmark::DoNotOptimize(tracks.size());
        },
        forget);
}
BENCHMARK(BM_ColdStartBesideSqliteScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Records already in the handles (one batch read before timing): the cost of
// formatting alone.
constexpr const char* column_pattern = "[%album artist% - ]%title% [%length%]";

// Every handle, with its record read (one batch) and cached.
metadb_handle_list_t cached_handles() {
    metadb_handle_list_t handles = env().all_handles();
    no_records loaded;
    metadb_impl::instance().queryMultiParallel(handles, loaded);
    return handles;
}

void BM_FormatColumn(benchmark::State& state) {
    metadb_handle_list_t handles = cached_handles();
    auto script = titleformat_compile(column_pattern);
    zcl::stringLite out;
    for (auto _ : state) {
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            metadb_handle_impl::from(handles[i]).format_title(nullptr, out, script.get_ptr(), nullptr);
        benchmark::DoNotOptimize(out.length());
    }
}
BENCHMARK(BM_FormatColumn)->Unit(benchmark::kMillisecond);

// The same column beside hand-written code that reads the same cached records
// and puts the same text together.
void BM_FormatColumnBesideHandWritten(benchmark::State& state) {
    metadb_handle_list_t handles = cached_handles();
    auto script = titleformat_compile(column_pattern);
    zcl::stringLite out;
    std::string by_hand;
    const auto column_by_hand = [&](const metadb_handle_ptr& handle) {
        by_hand.clear();
        const metadb_v2_rec_t record = metadb_handle_impl::from(handle).cached_record();
        if (!record.info) return;
        const file_info& info = record.info->info();
        const char* artist = info.meta_value_by_name("album artist");
        if (!artist) artist = info.meta_value_by_name("artist");
        if (artist) {
            by_hand += artist;
            by_hand += " - ";
        }
        if (const char* title = info.meta_value_by_name("title")) by_hand += title;
        by_hand += ' ';
        if (const double length = info.get_duration(); length > 0)
            by_hand += zcl::format_time_span(static_cast<uint64_t>(std::llround(length))).c_str();
    };
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        metadb_handle_impl::from(handles[i]).format_title(nullptr, out, script.get_ptr(), nullptr);
        column_by_hand(handles[i]);
        if (!bench::same_text(state, by_hand, out.c_str())) return;
    }
    bench::against_anchor(
        state,
        [&] {
            for (std::size_t i = 0; i < handles.get_count(); ++i)
                metadb_handle_impl::from(handles[i]).format_title(nullptr, out, script.get_ptr(), nullptr);
            benchmark::DoNotOptimize(out.length());
        },
        [&] {
            for (std::size_t i = 0; i < handles.get_count(); ++i)
                column_by_hand(handles[i]);
            benchmark::DoNotOptimize(by_hand.size());
        });
}
BENCHMARK(BM_FormatColumnBesideHandWritten)->UseManualTime()->Unit(benchmark::kMillisecond);

// Nothing cached: every handle reads its own record from the store as it is
// formatted (one query per handle), as a first paint of a new list does.
void BM_FormatColumnUncached(benchmark::State& state) {
    metadb_handle_list_t handles = env().all_handles();
    auto script = titleformat_compile(column_pattern);
    zcl::stringLite out;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            metadb_handle_impl::from(handles[i]).drop_cached_record();
        state.ResumeTiming();
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            metadb_handle_impl::from(handles[i]).format_title(nullptr, out, script.get_ptr(), nullptr);
        benchmark::DoNotOptimize(out.length());
    }
}
BENCHMARK(BM_FormatColumnUncached)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keys are made once; the timed part is the sort over them with the given
// number of threads.
void BM_SortByPattern(benchmark::State& state) {
    metadb_handle_list_t handles = env().all_handles();
    auto script = titleformat_compile("%album artist% %date% %album% %tracknumber%");
    std::vector<std::u16string> keys(handles.get_count());
    zcl::stringLite text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        metadb_handle_impl::from(handles[i]).format_title(nullptr, text, script.get_ptr(), nullptr);
        keys[i] = zcl::wstring_from_utf8(text.c_str(), text.length());
    }
    struct sorter final : zcl::sort_callback {
        std::vector<std::u16string>& k;
        explicit sorter(std::vector<std::u16string>& keys) : k(keys) {}
        int compare(std::size_t i, std::size_t j) override {
            return zcl::compare_logical_wide(k[i].c_str(), k[j].c_str());
        }
        void swap(std::size_t i, std::size_t j) override { std::swap(k[i], k[j]); }
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::u16string> work = keys;
        sorter s(work);
        state.ResumeTiming();
        tamsort::newsort(s, work.size(), static_cast<std::size_t>(state.range(0)),
                         tamberlyne_io::g_abort_dummy);
    }
}
BENCHMARK(BM_SortByPattern)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);

// The whole track-list sort: keys in parallel, then the sort.
void BM_SortByFormatGetOrder(benchmark::State& state) {
    metadb_handle_list_t handles = env().all_handles();
    auto script = titleformat_compile("%album artist% %date% %album% %tracknumber%");
    std::vector<uint64_t> order(handles.get_count());
    for (auto _ : state)
        metadb_handle_list_helper::sort_by_format_get_order(handles, order.data(), script.get_ptr());
}
BENCHMARK(BM_SortByFormatGetOrder)->Unit(benchmark::kMillisecond);

} // namespace
