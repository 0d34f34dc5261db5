// The Properties dialog's load work for large selections: the built-in
// provider's rows on one thread and on six, the field list, and the whole of
// fillPreload (field list, every registered provider, detail groups and the
// ReplayGain summary), for 10,000 and 100,000 generated tracks. Run beside
// track_property_bench for the providers' enumeration through the registry.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "player/core/config/config_store.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/properties/fields/field_model.h"
#include "player/properties/jobs/load_job.h"
#include "player/properties/provider/track_property_provider_std.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/main_thread_timer.h"

namespace {

// Runs a multiple run on threads of its own and waits for them.
class bench_pool : public tlyn::cpuThreadPool {
public:
    // The thread is detached, so the lambda holds its own reference to the entry instead of
    // relying on the caller's.
    void runSingle(const tlyn::threadEntry::ptr& entry) override {
        std::thread([entry] { entry->run(); }).detach();
    }
    // Every thread calls run() on the same entry, so the entry has to share out its work itself.
    // The call returns only after all have been joined.
    void runMulti(const tlyn::threadEntry::ptr& entry, std::size_t count, bool) override {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([entry] { entry->run(); });
        for (auto& t : threads)
            t.join();
    }
    // A request for zero threads is answered with one, so callers never size their work by zero.
    std::size_t numThreads(std::size_t n) override { return n ? n : 1; }
};
service_factory_single_t<bench_pool, tlyn::cpuThreadPool> g_pool;

// Serves as both the track list and the source of its infos. The two lists run in parallel:
// get_info(i) must describe tracks[i], so anything added to one has to be added to the other.
struct generated : track_property_provider_v3_info_source {
    explicit generated(std::size_t n) {
        bench::install_core();
        static const char* codecs[] = {"FLAC", "MP3", "Opus", "AAC"};
        // The remainders mix shared and differing values. Track 301 lasts 121 s (120 + 1), is
        // "MP3" (301 % 4 = 1) at bitrate 229 (128 + 101), by "Artist 1", in folder album25; only
        // title and path are unique.
        for (std::size_t i = 0; i < n; ++i) {
            file_info_impl info;
            info.set_duration(120.0 + static_cast<double>(i % 300));
            info.replace_info_field("codec", codecs[i % 4]);
            info.replace_info_field("bitrate", std::to_string(128 + i % 200).c_str());
            info.replace_info_field("samplerate", "44100");
            info.replace_info_field("channels", "2");
            info.replace_meta_field("ARTIST", ("Artist " + std::to_string(i % 50)).c_str());
            info.replace_meta_field("TITLE", ("Title " + std::to_string(i)).c_str());
            infos.push_back(info);
            tracks.add_item(metadb_handle_create(playable_location(
                ("file:///music/album" + std::to_string(i / 12) + "/" + std::to_string(i) + ".flac").c_str(),
                0)));
        }
    }
    const file_info& get_info(std::size_t index) override { return infos[index]; }
    std::vector<file_info_impl> infos;
    metadb_handle_list_t tracks;
};

// Counts the rows and drops their text, so hardly any of the measured time is the receiver's.
// Every group is accepted, so no rows are left out for being unwanted.
class null_rows : public track_property_callback_v2 {
public:
    void set_property(const char*, double, const char*, const char*) override { ++rows; }
    bool is_group_wanted(const char*) override { return true; }
    std::size_t rows = 0;
};

// The tracks are generated before the timed loop. The second argument is the thread count, and
// with 1 the flag passed along with it is false.
void BM_BuiltinProviderRows(benchmark::State& s) {
    generated source(static_cast<std::size_t>(s.range(0)));
    const unsigned threads = static_cast<unsigned>(s.range(1));
    tamberlyne_io::abort_callback_impl abort;
    for (auto _ : s) {
        null_rows rows;
        MultiProperties::enumerate_properties_impl(source.tracks, source, rows, abort, threads > 1, threads);
        benchmark::DoNotOptimize(rows.rows);
    }
}
BENCHMARK(BM_BuiltinProviderRows)
    ->Args({10000, 1})
    ->Args({10000, 6})
    ->Args({100000, 1})
    ->Args({100000, 6})
    ->Unit(benchmark::kMillisecond);

void BM_FieldList(benchmark::State& s) {
    generated source(static_cast<std::size_t>(s.range(0)));
    const auto settings =
        MultiProperties::fieldInfo_t::parse("Artist=ARTIST;Title=TITLE;Album=ALBUM;", "", "ARTIST");
    // These point into source.infos, which must not grow or move while they are in use. Collecting
    // them is kept out of the timing.
    std::vector<const file_info*> records;
    for (const auto& info : source.infos)
        records.push_back(&info);
    for (auto _ : s)
        benchmark::DoNotOptimize(MultiProperties::build_field_list(records, settings));
}
BENCHMARK(BM_FieldList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A dialog state over the generated tracks, with the configuration store its
// field settings are read from.
struct dialog {
    // The order matters: the store needs its folder, and it is registered before the state is
    // built and services_available is set.
    explicit dialog(std::size_t n) : source(n) {
        folder = std::make_unique<bench::temp_folder>("tam-properties-bench");
        config_store_impl::options options;
        options.folder = folder->path;
        // Whatever the store posts is dropped, as no main loop runs here to take it.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        store = std::make_unique<service_impl_single_t<config_store_impl>>(options);
        // Any store registered earlier is removed first, so this one is the only one to be found.
        api.clear_class(tlyn::configStore::class_guid);
        api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get()));
        services_available = true;
        // Only the built-in provider: the others of this program read stores
        // that a benchmark does not open.
        service_ptr_t<track_property_provider> builtin;
        service_enum_t<track_property_provider> providers;
        // The provider is recognised by the technical fields it claims: it must know "itunnorm"
        // and must not know "subsong_md5". It is held in builtin before the class is cleared; with
        // no match, no provider is registered at all.
        for (service_ptr_t<track_property_provider> p; providers.next(p);)
            if (p->is_our_tech_info("itunnorm") && !p->is_our_tech_info("subsong_md5")) builtin = p;
        api.clear_class(track_property_provider::class_guid);
        if (builtin.is_valid()) api.add<track_property_provider>(builtin);
        state = std::make_shared<MultiProperties::CPropertiesState>(source.tracks, 0);
        infos = std::make_shared<MultiProperties::infoList_t>();
        // The records are made in the order of source.tracks, so that the same index means the
        // same track in both.
        for (const auto& info : source.infos)
            infos->push_back(metadb_info_record_create(info, tamberlyne_io::t_filestats{}));
    }
    // The registration is taken back before the members go. They are destroyed in reverse order,
    // so the store dies before api, which would otherwise still list it; the folder outlives the
    // store that was given its path.
    ~dialog() { api.clear_class(tlyn::configStore::class_guid); }
    generated source;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    std::unique_ptr<bench::temp_folder> folder;
    std::unique_ptr<service_impl_single_t<config_store_impl>> store;
    MultiProperties::CPropertiesState::ptr state;
    std::shared_ptr<MultiProperties::infoList_t> infos;
};

void BM_FillPreload(benchmark::State& s) {
    // Building the dialog state stays outside the timing; a pass pays only for a fresh result and
    // the fill, since the infos are shared by pointer.
    dialog d(static_cast<std::size_t>(s.range(0)));
    tamberlyne_io::abort_callback_impl abort;
    for (auto _ : s) {
        MultiProperties::retFromPreload_t result;
        result.infos = d.infos;
        MultiProperties::fillPreload(*d.state, result, abort);
        benchmark::DoNotOptimize(result.detailGroups->rows.size());
    }
}
BENCHMARK(BM_FillPreload)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
