// The video plug-in's item paths: 10,000 opens of "zu+" paths whose cache
// files are warm in the page cache, once under their plain names and once
// under fallback names (key URLs too long for a file name), beside `cat` of
// the same cache files in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/input/fs/meta_cache.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/test_core_api.h"

namespace {

using tamberlyne_io::g_abort_dummy;

constexpr int kItems = 10000;

struct Items {
    std::vector<std::string> paths;
    std::string listFile; // the cache files' names, one a line, for cat
};

// Stores kItems items, with keys too long for a file name when longKeys.
Items make_items(bool longKeys) {
    static bool ready = [] {
        static tam_testing::test_core_api api(service_factory_base::list_head());
        std::string pattern = "/tmp/tam-item-fs-profile-XXXXXX";
        api.profile_path = ::mkdtemp(pattern.data());
        g_core_api = &api;
        return true;
    }();
    (void)ready;
    Items items;
    items.listFile = zu::cache::GetCacheDirectory(zu::cache::kMetadata, *util::abort::never()) +
                     (longKeys ? "/../long.list" : "/../plain.list");
    std::ofstream list(items.listFile);
    const std::string padding = longKeys ? "&p=" + std::string(300, 'x') : std::string();
    for (int i = 0; i < kItems; ++i) {
        const std::string path = "zu+https://h.test/watch?v=" + std::to_string(i) + padding;
        zu::ItemInfo item(path);
        std::string file = zu::fs::GetMetaCachePath(item, g_abort_dummy);
        if (longKeys) file = zu::fs::FallbackCachePath(file);
        std::ofstream(file, std::ios::binary)
            << "{\n\t\"url\": \"" << item.GetKeyUrl() << "\",\n\t\"title\": \"T" << i
            << "\",\n\t\"length\": 212.5,\n}\n";
        list << file << '\n';
        items.paths.push_back(path);
    }
    return items;
}

const Items& plain_items() {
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
            tamberlyne_io::file_ptr f;
            tamberlyne_io::filesystem::g_open(f, path.c_str(), tamberlyne_io::open_mode_read, g_abort_dummy);
            while (std::size_t n = f->read(buffer, sizeof buffer, g_abort_dummy))
                bytes += n;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void cat_all(benchmark::State& state, const Items& items) {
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

BENCHMARK(BM_OpenItemPathsWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatPlainCacheFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenItemPathsFallbackNames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatFallbackCacheFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
