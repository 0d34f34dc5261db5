// External album art for 1,000 tracks of 100 albums (one folder each, with a
// front.jpg) on tmpfs: the candidate paths of the default front pattern per
// album, and the manager's open of each album's tracks, beside
// find <tree> -iname 'front.*' over the same tree in the same run. The
// manager's run reports its time as a ratio to find's (vs_find).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/bench_support.h"
#include "player/properties/album_art/album_art_manager_impl.h"
#include "player/properties/album_art/search_paths.h"
#include "player/properties/tests/support/field_track.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace {

// Builds one tree of small files on first use and times three jobs over it: running find, making
// the candidate paths, and opening the front covers through the manager. The tree object is shared
// by the benchmarks and also carries find's last time to the manager's benchmark, which divides by
// it. That makes the order of registration matter.
constexpr const char* frontPattern = "front.*\r\ncover.*\r\n%filename%.*\r\n%album%.*\r\nfolder.*";

// Gives a pattern for the front cover and refuses other types. Embedded pictures and fallbacks are
// off, so the manager's time is that of the search for external files.
class front_config : public art_search_config {
public:
    bool pattern_for_type(zcl::string_base& out, const GUID& type) override {
        if (!(type == album_art_ids::cover_front)) return false;
        out.set_bounded(frontPattern);
        return true;
    }
    bool use_embedded() override { return false; }
    bool use_fallbacks() override { return false; }
};

// Holds the files on disk, the track handles grouped by album, and the services the search runs
// with. It makes 100 folders of 10 tracks and one picture each, so find walks 1,100 files.
struct tree {
    std::string root;
    std::unique_ptr<bench::temp_folder> folder;
    std::vector<zcl::list_t<metadb_handle_ptr>> albums;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    service_ptr_t<sdk_test::recording_console> console = new service_impl_t<sdk_test::recording_console>();
    double findSeconds = 0;

    tree() {
        // tmpfs where the machine has one.
        const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, "%s/tam-album-art-bench-XXXXXX", base.c_str());
        root = ::mkdtemp(pattern);
        // Replaces the registered console sinks with the recording one, so console messages go to
        // that object during the runs.
        api.clear_class(console_sink::class_guid);
        api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
        services_available = true;
        for (int a = 0; a < 100; ++a) {
            const std::string album = root + "/Album " + std::to_string(a);
            std::filesystem::create_directories(album);
            // The number makes the pictures' contents differ from album to album.
            std::ofstream(album + "/front.jpg") << "picture " << a;
            zcl::list_t<metadb_handle_ptr> tracks;
            for (int t = 0; t < 10; ++t) {
                const std::string name = std::to_string(t) + ".flac";
                std::ofstream(album + "/" + name) << "audio";
                // The handles carry the fields that the pattern's %album% and %filename% refer to:
                // track 3 of album 7 has "Album 7" and "3".
                tracks.add_item(new service_impl_t<imaging_test::field_track>(
                    "file://" + album + "/" + name,
                    std::map<std::string, std::string>{{"album", "Album " + std::to_string(a)},
                                                       {"filename", std::to_string(t)}}));
            }
            albums.push_back(std::move(tracks));
        }
    }
    ~tree() {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// The tree is built on the first call, before the caller's timed loop, and removed when the
// program ends.
tree& music() {
    static tree t;
    return t;
}

// The measured time includes starting the find process and waiting for it. Each iteration
// overwrites findSeconds, so the last one is what remains for the ratio.
void BM_FindFrontFiles(benchmark::State& state) {
    tree& t = music();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (bench::run_program({"find", t.root, "-iname", "front.*"}) != 0) state.SkipWithError("find failed");
        t.findSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t.findSeconds);
    }
}

void BM_MakeSearchPaths(benchmark::State& state) {
    tree& t = music();
    for (auto _ : state)
        for (const auto& tracks : t.albums)
            benchmark::DoNotOptimize(album_art::MakeSearchPaths_V2(tracks, frontPattern, tamberlyne_io::g_abort_dummy));
}

void BM_ManagerOpen(benchmark::State& state) {
    tree& t = music();
    service_impl_t<front_config> config;
    zcl::list_t<GUID> types;
    types.add_item(album_art_ids::cover_front);
    double seconds = 0;
    // One iteration opens the art of each album once, with its ten tracks passed together, which
    // matches the single walk of the tree that find makes.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& tracks : t.albums) {
            auto result = album_art::open_art(tracks, types, &config, tamberlyne_io::g_abort_dummy);
            // A search that finds nothing could look fast, so a missing cover turns the result
            // into an error.
            if (!result->has(album_art_ids::cover_front)) state.SkipWithError("no front cover found");
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    // Left out when find has not run, for example when a filter selects this benchmark alone. Both
    // times come from the last iteration of their benchmark: 6 ms against 3 ms gives 2.
    if (t.findSeconds > 0) state.counters["vs_find"] = seconds / t.findSeconds;
}

// find runs first, so the manager's run can report its ratio.
BENCHMARK(BM_FindFrontFiles)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeSearchPaths)->Unit(benchmark::kMillisecond);
// Manual time makes the benchmark report the seconds passed to SetIterationTime, the same measure
// that goes into the ratio.
BENCHMARK(BM_ManagerOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
