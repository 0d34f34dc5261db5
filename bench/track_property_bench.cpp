// Property rows of 10,000 tracks from three providers and the Other group:
// on the main thread, and in the parallel mode from another thread while the
// bench thread runs the main thread's queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "bench/bench_support.h"
#include "platform/system/main_loop.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/tests/support/sdk_test_services.h"
#include "sdk/metadb/track_property.h"

namespace {

// Times enumerateTrackProperties_ over one shared list of handles, with the providers, the
// main-thread queue and the thread pool registered through static factories. Both benchmarks call
// env() before their loops, so the one-time filling of the store and the list stays out of the
// figures. Each pass goes through enumerate, and what differs is the thread that calls it. When
// that is a worker, the bench thread has to keep draining g_main_queue until the worker reports
// that it is done.
constexpr std::size_t track_count = 10000;

// Counts the tracks with each codec; thread-safe.
class codec_provider : public track_property_provider_v4 {
public:
    void enumerate_properties(const metadb_handle_list_t&, track_property_callback&) override {}
    // Claims just the codec field; length_provider claims none, so sample rate, channels and bit
    // depth belong to neither.
    bool is_our_tech_info(const char* name) override { return std::strcmp(name, "codec") == 0; }
    void enumerate_properties_v2(const metadb_handle_list_t&, track_property_callback_v2&) override {}
    void enumerate_properties_v3(const metadb_handle_list_t&, track_property_provider_v3_info_source&,
                                 track_property_callback_v2&) override {}
    void enumerate_properties_v4(const metadb_handle_list_t& tracks, track_property_provider_v3_info_source& source,
                                 track_property_callback_v2& callback, tamberlyne_io::abort_callback&) override {
        // Value 0 is taken to be the codec, which environment writes ahead of the other fields.
        // Tracks whose index divides by 3 are MP3, 3,334 of the 10,000, which leaves 6,666 for the
        // row.
        std::size_t flac = 0;
        for (std::size_t i = 0; i < tracks.get_count(); ++i)
            if (std::strcmp(source.get_info(i).info_value_at(0), "FLAC") == 0) ++flac;
        callback.set_property("Codecs", 0.0, "FLAC", std::to_string(flac).c_str());
    }
};

// Sums the lengths; main thread only.
class length_provider : public track_property_provider_v3 {
public:
    void enumerate_properties(const metadb_handle_list_t&, track_property_callback&) override {}
    bool is_our_tech_info(const char*) override { return false; }
    void enumerate_properties_v2(const metadb_handle_list_t&, track_property_callback_v2&) override {}
    void enumerate_properties_v3(const metadb_handle_list_t& tracks, track_property_provider_v3_info_source& source,
                                 track_property_callback_v2& callback) override {
        // Durations run from 100 to 399 and repeat every 300 tracks: 33 full rounds of 74,850 and
        // a last 100 tracks worth 14,950 give 2,485,000.
        double total = 0;
        for (std::size_t i = 0; i < tracks.get_count(); ++i) total += source.get_info(i).get_duration();
        callback.set_property("General", 0.0, "Length", std::to_string(total).c_str());
    }
};

service_factory_single_t<codec_provider, track_property_provider> g_codec;
service_factory_single_t<length_provider, track_property_provider> g_length;
service_factory_single_t<sdk_test::held_queue> g_main_queue;

class bench_pool : public tlyn::cpuThreadPool {
public:
    // The lambda holds its own copy of entry for as long as the detached thread runs. Nothing here
    // joins that thread, so completion has to be signalled by the entry's own work.
    void runSingle(const tlyn::threadEntry::ptr& entry) override { std::thread([entry] { entry->run(); }).detach(); }
    // One entry runs on count threads at once, so its run() must bear concurrent calls.
    void runMulti(const tlyn::threadEntry::ptr& entry, std::size_t count, bool) override {
        for (std::size_t i = 0; i < count; ++i) runSingle(entry);
    }
    std::size_t numThreads(std::size_t n) override { return n ? n : 1; }
};
service_factory_single_t<bench_pool, tlyn::cpuThreadPool> g_pool;


struct environment {
    std::string folder;
    metadb_handle_list_t tracks;
    environment() {
        bench::install_core();
        services_available = true;
        metadb_impl::instance();
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/property-bench-XXXXXX";
        folder = mkdtemp(pattern);
        metadb2::store_options options;
        options.path = folder + "/metadb.sqlite";
        options.tokens = [] { return service_ptr(); };
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
        for (std::size_t i = 0; i < track_count; ++i) {
            metadb_handle_ptr h =
                metadb_handle_create(playable_location(("file:///bench/" + std::to_string(i) + ".flac").c_str(), 0));
            file_info_impl info;
            // The periods 3, 4 and 5 make a combination return after 60 tracks: track 0 is MP3,
            // 48000 and 24 bit, track 1 is FLAC, 44100 and 16 bit.
            info.replace_info_field("codec", i % 3 ? "FLAC" : "MP3");
            info.replace_info_field("samplerate", i % 4 ? "44100" : "48000");
            info.replace_info_field("channels", "2");
            info.replace_info_field("bitspersample", i % 5 ? "16" : "24");
            info.set_duration(100 + static_cast<double>(i % 300));
            metadb_handle_impl::from(h).store_record(
                {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
            tracks.add_item(h);
        }
    }
    ~environment() {
        // The store goes first, since its database file lies in the folder removed below.
        metadb2::install_store(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

environment& env() {
    static environment instance;
    return instance;
}

void enumerate(const metadb_handle_list_t& tracks) {
    // Made anew for each pass; a shared callback would carry groups over from one iteration to the
    // next.
    track_property_callback_impl callback;
    tamberlyne_io::abort_callback_impl abort;
    enumerateTrackProperties_(
        callback, [&] { return tracks; }, [] { return static_cast<track_property_provider_v5_info_source*>(nullptr); },
        [&]() -> tamberlyne_io::abort_callback& { return abort; });
    benchmark::DoNotOptimize(callback.groups.size());
}

void BM_PropertiesOnTheMainThread(benchmark::State& state) {
    const metadb_handle_list_t& tracks = env().tracks;
    for (auto _ : state) enumerate(tracks);
}
BENCHMARK(BM_PropertiesOnTheMainThread)->Unit(benchmark::kMillisecond);

void BM_PropertiesInParallel(benchmark::State& state) {
    const metadb_handle_list_t& tracks = env().tracks;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // The worker refers to done by reference, so the join must come before the iteration ends
        // and done goes away.
        std::thread worker([&] {
            enumerate(tracks);
            done = true;
        });
        while (!done) {
            // Calls queued for the main thread run here; joining straight away could leave the
            // worker waiting for them.
            g_main_queue.get_static_instance().run_all();
            std::this_thread::yield();
        }
        worker.join();
    }
}
BENCHMARK(BM_PropertiesInParallel)->Unit(benchmark::kMillisecond);

} // namespace
