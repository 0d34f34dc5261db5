// The folder watcher: from its start on a new store to an idle library
// (monitoring, every file read), over 10,000 FLAC files of one second each;
// and the latency from a file's creation to its delivery on the main thread.
// The files are copies of one tone made by sox and ffmpeg, kept in a cache
// folder between runs ($XDG_CACHE_HOME, else ~/.cache, then
// tamberlyne-bench/flac-10000). In the first scan the stub decoder opens each
// file and reports no track, so the figure is the watcher, the tree and the
// store; the latency run reports one track per file into a temporary track
// database. Their peers (a music server's database update of the same folder,
// inotifywait seeing a creation) are timed by library_watcher_peers.sh beside
// this file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/library_stubs.h"
#include "player/filesystems/local_filesystem.h"
#include "player/metadb/library/folder_watcher.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/testing/test_core_api.h"

namespace {

using namespace tamberlyne_io;
using namespace tlyn_library;

constexpr int folders = 100;
constexpr int files_per_folder = 100;

using bench::accept_all_client;
using bench::stub_input_manager;

std::string cache_folder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = xdg && *xdg ? xdg : std::string(home ? home : "/tmp") + "/.cache";
    return base + "/tamberlyne-bench/flac-10000";
}

// The cached folder, made on first use; empty when sox or ffmpeg failed.
std::string flac_folder() {
    const std::string folder = cache_folder();
    if (std::filesystem::exists(folder + "/.complete")) return folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string tone = folder + "/.tone.flac";
    const std::string make =
        "sox -n -r 44100 -c 2 -t wav - synth 1 sine 440 2>/dev/null | ffmpeg -v error -f wav -i - '" + tone +
        "'";
    if (std::system(make.c_str()) != 0) return {};
    for (int a = 0; a < folders; ++a) {
        const std::string sub = folder + "/" + std::to_string(a);
        std::filesystem::create_directories(sub);
        for (int c = 0; c < files_per_folder; ++c)
            std::filesystem::copy_file(tone, sub + "/" + std::to_string(c) + ".flac");
    }
    std::filesystem::remove(tone);
    std::filesystem::copy_file("/dev/null", folder + "/.complete");
    return folder;
}

struct environment {
    tam_testing::test_core_api core;
    std::string store;

    environment() {
        g_core_api = &core;
        core.add(local_filesystem_get());
        core.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<stub_input_manager>()));
        char pattern[] = "/tmp/tam-watcher-bench-XXXXXX";
        store = ::mkdtemp(pattern);
    }
    ~environment() { std::filesystem::remove_all(store); }
};

void BM_FirstScanToIdle(benchmark::State& state) {
    static environment env;
    const std::string music = flac_folder();
    if (music.empty()) {
        state.SkipWithError("sox or ffmpeg could not make the files");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(env.store);
        std::filesystem::create_directories(env.store);
        service_ptr_t<media_folder_watcher> watcher = make_folder_watcher(
            service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()));
        state.ResumeTiming();
        watcher->start(("file://" + music).c_str(), env.store.c_str(), 0);
        while (watcher->get_state() != watcher_monitoring)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.PauseTiming();
        watcher->stop();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folders * files_per_folder);
}
BENCHMARK(BM_FirstScanToIdle)->Unit(benchmark::kMillisecond)->Iterations(3);

using bench::one_track_input_manager;

class counting_client : public accept_all_client {
public:
    void on_items_added(const metadb_handle_list_t& items) override { added += items.get_count(); }
    std::size_t added = 0;
};

// Creation of one file to its delivery on the (benchmark's) main thread;
// the watcher waits 0.2 s after the first event of a burst by design.
void BM_CreationToDelivery(benchmark::State& state) {
    metadb_test::temp_store db;
    library_test::library_env env;
    env.api.pin_main_thread();
    env.api.clear_class(input_manager::class_guid);
    env.api.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<one_track_input_manager>()));
    metadb2::set_main_thread_poster(
        [](std::function<void()> work) { tlyn::postToMainThread(std::move(work)); });
    const std::string music = env.profile + "/Music";
    const std::string store = env.profile + "/store";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(store);
    service_ptr_t<counting_client> client = new service_impl_t<counting_client>();
    service_ptr_t<media_folder_watcher> watcher = make_folder_watcher(client);
    watcher->start(("file://" + music).c_str(), store.c_str(), 0);
    while (watcher->get_state() != watcher_monitoring) {
        env.queue().run_all();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int n = 0;
    for (auto _ : state) {
        const std::size_t before = client->added;
        library_test::write_bytes(music + "/" + std::to_string(n++) + ".flac", "fLaC");
        while (client->added == before) {
            env.queue().run_all();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    watcher->stop();
    env.queue().run_all();
    metadb2::set_main_thread_poster(nullptr);
}
BENCHMARK(BM_CreationToDelivery)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace
