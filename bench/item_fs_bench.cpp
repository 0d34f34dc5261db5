// The video plug-in's item paths: 10,000 opens of "zu+" paths whose cache
// files are warm in the page cache, once under their plain names and once
// under fallback names (key URLs too long for a file name), beside `cat` of
// the same cache files in the same run. And the items' 15 %zu_*% fields of
// 10,000 tracks through the player's title formatting, beside hand-written
// code that reads the same records in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/anchor.h"
#include "foundation/zcl/stringLite.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "plugins/video/album/item/item_fields.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/input/item_storage.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/input/fs/meta_cache.h"
#include "plugins/video/input/large_fields_config.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/test_core_api.h"

namespace {

using tamberlyne_io::g_abort_dummy;

// Both the cache files and the field tracks are made in this number, and the reported rates
// multiply iterations by it, so one pass of a timed loop has to handle exactly this many items.
constexpr int kItems = 10000;

// This program's services, with a profile folder of its own. Once.
void install_core() {
    // The initialiser of a function-local static runs once, so make_items and FieldTracks can both
    // call this and share one profile folder. The api object is static as well, which keeps the
    // pointer in g_core_api valid after the lambda returns. mkdtemp overwrites the X characters in
    // place, hence a writable string.
    static bool ready = [] {
        static tam_testing::test_core_api api(service_factory_base::list_head());
        std::string pattern = "/tmp/tam-item-fs-profile-XXXXXX";
        api.profile_path = ::mkdtemp(pattern.data());
        g_core_api = &api;
        return true;
    }();
    (void)ready;
}

struct Items {
    std::vector<std::string> paths;
    std::string listFile; // the cache files' names, one a line, for cat
};

// Stores kItems items, with keys too long for a file name when longKeys.
Items make_items(bool longKeys) {
    install_core();
    Items items;
    // The list goes one level above the metadata folder, apart from the cache files it names. The
    // two sets use different list names, so building the second doesn't overwrite the first.
    items.listFile = zu::cache::GetCacheDirectory(zu::cache::kMetadata, *util::abort::never()) +
                     (longKeys ? "/../long.list" : "/../plain.list");
    std::ofstream list(items.listFile);
    // The padding adds 303 characters to the URL, past the 255 bytes that common file systems
    // allow in one file name.
    const std::string padding = longKeys ? "&p=" + std::string(300, 'x') : std::string();
    for (int i = 0; i < kItems; ++i) {
        const std::string path = "zu+https://h.test/watch?v=" + std::to_string(i) + padding;
        zu::ItemInfo item(path);
        std::string file = zu::fs::GetMetaCachePath(item, g_abort_dummy);
        // The fallback name is derived from the plain cache path, so the plain path has to be
        // computed first.
        if (longKeys) file = zu::fs::FallbackCachePath(file);
        // The stream is a temporary: it is closed, and its text flushed, at the end of this
        // statement, before the path goes into the list.
        std::ofstream(file, std::ios::binary)
            << "{\n\t\"url\": \"" << item.GetKeyUrl() << "\",\n\t\"title\": \"T" << i
            << "\",\n\t\"length\": 212.5,\n}\n";
        list << file << '\n';
        items.paths.push_back(path);
    }
    return items;
}

const Items& plain_items() {
    // Built on the first call, which comes before the timed loop starts. When the library calls
    // the benchmark again to settle its iteration count, the same files are used.
    static const Items items = make_items(false);
    return items;
}

const Items& long_items() {
    static const Items items = make_items(true);
    return items;
}

void open_all(benchmark::State& state, const Items& items) {
    char buffer[4096];
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string& path : items.paths) {
            // Declared inside the loop, so each file is released before the next one is opened.
            tamberlyne_io::file_ptr f;
            tamberlyne_io::filesystem::g_open(f, path.c_str(), tamberlyne_io::open_mode_read, g_abort_dummy);
            // Reading stops at a read of zero bytes, so a file with content costs at least two
            // reads: one or more with data and the one that finds the end.
            while (std::size_t n = f->read(buffer, sizeof buffer, g_abort_dummy))
                bytes += n;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void cat_all(benchmark::State& state, const Items& items) {
    // xargs splits the list at white space and starts as many cat processes as the argument limit
    // calls for. Starting the shell, xargs and cat is part of the measured time.
    const std::string command = "xargs cat < '" + items.listFile + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_OpenItemPathsWarm(benchmark::State& state) {
    open_all(state, plain_items());
}
void BM_CatPlainCacheFiles(benchmark::State& state) {
    cat_all(state, plain_items());
}
void BM_OpenItemPathsFallbackNames(benchmark::State& state) {
    open_all(state, long_items());
}
void BM_CatFallbackCacheFiles(benchmark::State& state) {
    cat_all(state, long_items());
}

// ---- The %zu_*% fields ----

// Every property an item stores, filled for 10,000 "zu+https" tracks whose
// records sit in the track database and in the handles.
struct FieldTracks {
    std::string folder;
    metadb_handle_list_t handles;
    std::string script; // the 15 fields, "|" between them

    FieldTracks() {
        // The core's static objects are complete before this constructor ends, so at exit they are
        // destroyed after the FieldTracks object.
        install_core();
        metadb_impl::instance();
        std::string pattern = "/tmp/tam-item-fields-XXXXXX";
        folder = ::mkdtemp(pattern.data());
        metadb2::store_options options;
        options.path = folder + "/metadb.sqlite";
        options.tokens = [] { return service_ptr(); };
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
        // Declared before storage, which is given its address, so it is destroyed after it.
        service_impl_single_t<zu::LargeFieldsConfigImpl> unlimited;
        service_impl_single_t<zu::props::StorageImpl> storage(&unlimited);
        std::vector<metadb_v2_rec_t> records;
        for (int i = 0; i < kItems; ++i) {
            const std::string n = std::to_string(i);
            using P = sa::Property;
            // The remainders make values repeat at different rates. For i = 57: channel 7, date
            // 2021-04-17, 3109 views, 57 likes, 5 dislikes, playlist 17. Months stay within 01 to
            // 09 and days within 10 to 19, so each date is real. Items 0 and 5200 have neither
            // likes nor dislikes, which puts the no-votes case of the computed fields into the
            // comparison.
            const zu::props::PropertySet properties = {
                {P::title, "Item title number " + n},
                {P::description, "A description of item " + n + " that runs over a few words, as they do"},
                {P::channel_title, "Channel " + std::to_string(i % 50)},
                {P::channel_url, "https://h.test/channel/c" + std::to_string(i % 50)},
                {P::upload_date, "2021-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)},
                {P::view_count, std::to_string(1000 + i * 37)},
                {P::like_count, std::to_string(i % 400)},
                {P::dislike_count, std::to_string(i % 13)},
                {P::thumbnail_url, "https://i.h.test/vi/" + n + "/default.jpg"},
                {P::playlist_title, "Playlist " + std::to_string(i % 20)},
                {P::playlist_url, "https://h.test/playlist?list=p" + std::to_string(i % 20)},
                {P::item_count, std::to_string(i % 100)}};
            file_info_impl info;
            info.append_meta_field("title", ("Item title number " + n).c_str());
            storage.Write(properties, info);
            handles.add_item(metadb_handle_create(
                playable_location(("zu+https://h.test/watch?v=" + n).c_str(), 0)));
            // The record is made after Write has put the properties into info. Handles and records
            // grow in the same pass, so equal positions belong to the same track.
            records.push_back({metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
        }
        metadb2::update(handles, records);
        for (uint32_t f = 0; f < zu::props::kItemFieldCount; ++f)
            script += std::string(f ? "|%" : "%") + zu::props::ItemFieldAt(f).name + "%";
    }
    // The handles are dropped first, then the store is uninstalled, and only then is the folder
    // holding its database file deleted.
    ~FieldTracks() {
        handles.remove_all();
        metadb2::install_store(nullptr);
        std::filesystem::remove_all(folder);
    }
};

FieldTracks& field_tracks() {
    static FieldTracks tracks;
    return tracks;
}

// The same text put together by hand from the track's cached record: the
// stored fields read by name, the two computed ones from the counts.
void fields_by_hand(const metadb_handle_ptr& track, std::string& out) {
    out.clear();
    const metadb_v2_rec_t record = metadb_handle_impl::from(track).cached_record();
    // This points into the record held by the local above, so it must not be used beyond this
    // function.
    const file_info* info = record.info.is_valid() ? &record.info->info() : nullptr;
    // A track without info and a field that isn't found both give an empty optional.
    const auto stored = [&](const char* name) -> std::optional<std::string> {
        if (!info) return std::nullopt;
        const std::size_t at = info->find_info_field((std::string(zu::props::kTechFieldPrefix) + name).c_str());
        if (at == SIZE_MAX) return std::nullopt;
        return std::string(info->info_value_at(at));
    };
    const zu::ItemInfo item = zu::ItemInfo::FromTrack(track, false);
    const auto likes = stored("like_count"), dislikes = stored("dislike_count");
    for (uint32_t f = 0; f < zu::props::kItemFieldCount; ++f) {
        const std::string name = zu::props::ItemFieldAt(f).name;
        std::optional<std::string> value;
        // Three names are worked out here. The others lose their first three characters, "zu_",
        // before the lookup, so "zu_like_count" would be read as "like_count".
        if (name == "zu_url")
            value = item.valid() ? std::optional<std::string>(item.GetCanonicalUrl()) : std::nullopt;
        else if (name == "zu_rating")
            value = zu::props::RatingText(likes, dislikes);
        else if (name == "zu_like_ratio")
            value = zu::props::LikeRatioText(likes, dislikes);
        else
            value = stored(name.c_str() + 3);
        // Separator and field order must match those of the compiled script, because the two texts
        // are compared whole.
        if (f) out += '|';
        out += value ? *value : "?";
    }
}

void BM_FormatItemFieldsBesideHandWritten(benchmark::State& state) {
    FieldTracks& tracks = field_tracks();
    auto script = titleformat_compile(tracks.script.c_str());
    zcl::stringLite out;
    std::string by_hand;
    const std::size_t n = tracks.handles.get_count();
    // Every track is compared before timing, and the first mismatch ends the benchmark. This pass
    // also leaves both output strings already grown for the timed passes, which reuse them.
    for (std::size_t i = 0; i < n; ++i) {
        metadb_handle_impl::from(tracks.handles[i]).format_title(nullptr, out, script.get_ptr(), nullptr);
        fields_by_hand(tracks.handles[i], by_hand);
        if (!bench::same_text(state, by_hand, out.c_str())) return;
    }
    bench::against_anchor(
        state,
        [&] {
            for (std::size_t i = 0; i < n; ++i)
                metadb_handle_impl::from(tracks.handles[i]).format_title(nullptr, out, script.get_ptr(), nullptr);
            benchmark::DoNotOptimize(out.length());
        },
        [&] {
            for (std::size_t i = 0; i < n; ++i)
                fields_by_hand(tracks.handles[i], by_hand);
            benchmark::DoNotOptimize(by_hand.size());
        });
    state.SetItemsProcessed(state.iterations() * kItems);
}

// Wall-clock time is used for the path benchmarks because cat works in child processes, whose
// processor time isn't counted as this program's.
BENCHMARK(BM_OpenItemPathsWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatPlainCacheFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenItemPathsFallbackNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatFallbackCacheFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
// With manual time the library takes the duration reported for each iteration instead of timing
// the loop itself, so the hand-written side can run in the same iteration.
BENCHMARK(BM_FormatItemFieldsBesideHandWritten)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
