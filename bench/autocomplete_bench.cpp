// Library auto-complete over 100,000 tracks held in memory: the time until
// the first value of the default artist group is offered through the
// background path (a worker gathers, the result fills the enumerator), and
// the time to gather all its values. Also the stored patterns' compiled-script
// lookup, asked by 8 threads at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "player/core/config/config_store.h"
#include "player/metadb/library/library_autocomplete.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/file_info.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/titleformat/titleformat_config.h"

namespace {

// One environment, built on the first call of env(), serves the three benchmarks: it puts a
// configuration store and a test core in place, then fills a track list whose tags repeat in fixed
// cycles. The two auto-complete benchmarks gather from that list, one on the calling thread and
// one through a worker and an enumerator. The pattern lookup calls env() for its set-up alone and
// does not touch the tracks.
constexpr std::size_t track_count = 100000;

struct environment {
    // Declared before store, so its path is ready when the constructor needs it, and the folder is
    // removed only after the store is destroyed.
    bench::temp_folder folder{"autocomplete-bench"};
    std::unique_ptr<service_impl_single_t<config_store_impl>> store;
    tam_testing::test_core_api api{service_factory_base::list_head()};
    metadb_handle_list_t tracks;
    std::vector<std::string> artist_group{"ARTIST", "ALBUM ARTIST", "COMPOSER", "PERFORMER"};

    environment() {
        config_store_impl::options options;
        options.folder = folder.path;
        // Work handed to this poster is dropped, not run.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60;
        store = std::make_unique<service_impl_single_t<config_store_impl>>(options);
        api.clear_class(tlyn::configStore::class_guid);
        api.add<tlyn::configStore>(store.get());
        g_core_api = &api;
        services_available = true;
        for (std::size_t i = 0; i < track_count; ++i) {
            const std::string path = "file:///music/autocomplete-bench/" + std::to_string(i) + ".flac";
            metadb_handle_ptr track = metadb_handle_create(playable_location(path.c_str(), 0));
            file_info_impl info;
            // The cycles give 5,000 artists, 200 bands (every fourth i, modulo 800) and 30
            // composers (every tenth i, modulo 300). No track carries PERFORMER, though the group
            // asks for it.
            info.append_meta_field("artist", ("Artist " + std::to_string(i % 5000)).c_str());
            if (i % 4 == 0)
                info.append_meta_field("album artist", ("Band " + std::to_string(i % 800)).c_str());
            if (i % 10 == 0)
                info.append_meta_field("composer", ("Composer " + std::to_string(i % 300)).c_str());
            info.append_meta_field("genre", i % 3 == 0 ? "Jazz" : "Rock");
            info.append_meta_field("title", ("Title " + std::to_string(i)).c_str());
            metadb_handle_impl::from(track).store_record(
                {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
            tracks.add_item(track);
        }
    }
};

environment& env() {
    static environment e;
    return e;
}

void BM_AutocompleteAllValuesOfTheArtistGroup(benchmark::State& state) {
    environment& e = env();
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<std::string> values =
            tlyn_library::gather_autocomplete_values(e.tracks, e.artist_group);
        count = values.size();
        benchmark::DoNotOptimize(values.data());
    }
    state.counters["values"] = static_cast<double>(count);
}
BENCHMARK(BM_AutocompleteAllValuesOfTheArtistGroup)->Unit(benchmark::kMillisecond);

// From the request to the first value a reader gets: the caller answers at
// once with an empty enumerator, a worker gathers and fills it.
void BM_AutocompleteFirstValueThroughTheBackgroundPath(benchmark::State& state) {
    environment& e = env();
    for (auto _ : state) {
        service_ptr_t<tlyn_library::value_enumerator_impl> target = tlyn_library::make_value_enumerator();
        // The lambda holds target by reference, so the worker must be joined before the iteration
        // ends.
        std::thread worker(
            [&] { target->fill(tlyn_library::gather_autocomplete_values(e.tracks, e.artist_group)); });
        std::string first;
        // The loop has no other way out, so the group must give at least one value. An attempt
        // that comes too early is followed by a reset and another try.
        while (target->next(1, &first, nullptr) != value_enumerator_result::ok) {
            target->reset();
            std::this_thread::yield();
        }
        benchmark::DoNotOptimize(first.data());
        // The clock stops at the first value, so the wait for the rest of the worker's run is not
        // counted.
        state.PauseTiming();
        worker.join();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AutocompleteFirstValueThroughTheBackgroundPath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoredPatternCompiledScriptLookup(benchmark::State& state) {
    // All eight threads may arrive here together; the static inside env() lets one build the
    // environment while the others wait, before timing starts.
    env();
    service_ptr_t<titleformat_object> script;
    for (auto _ : state) {
        titleformat_config_get_compiled(titleformat_patterns::playlist, script);
        benchmark::DoNotOptimize(script.get_ptr());
    }
}
BENCHMARK(BM_StoredPatternCompiledScriptLookup)->Threads(8)->UseRealTime();

} // namespace
