// The HTTP client on loopback: a 1 GiB download through KV::fileHttp and
// through the player's HTTP file system, each beside curl in the same
// repetitions (ratio = ours / curl), 1,000 keep-alive requests on one
// connection, and 1,000 stats of the file system on one pooled connection.
// nginx serves them from a temporary folder and stops with the program; it
// and the file are made before the first timed repetition.
#include "bench/anchor.h"
#include "bench/bench_support.h"
#include "bench/loopback_nginx.h"
#include "foundation/kv/net/file_http.h"
#include "player/core/config/config_store.h"
#include "player/filesystems/net/http_filesystem.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/test_core_api.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const KV::userAgentPart programPart("tamberlyne/2.25.10", 0);

bench::LoopbackNginx& server() {
    static bench::LoopbackNginx nginx([](const std::string& root) {
        std::filesystem::resize_file((std::ofstream(root + "/big.bin"), root + "/big.bin"), uint64_t(1) << 30);
        std::ofstream(root + "/small.txt") << "small";
    });
    return nginx;
}

// Reads a whole download of 1 GiB; false when it came short.
template <class Read> bool read_gibibyte(Read read) {
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t total = 0;
    for (std::size_t got; (got = read(buffer.data(), buffer.size())) > 0;)
        total += got;
    return total == uint64_t(1) << 30;
}

void curl_download(benchmark::State& state, const std::string& url) {
    if (bench::run_program({"curl", "-s", "--noproxy", "*", "-o", "/dev/null", url}) != 0)
        state.SkipWithError("curl failed");
}

void FileHttpDownload1GiBBesideCurl(benchmark::State& state) {
    const std::string url = server().url("/big.bin");
    bench::against_anchor(
        state,
        [&] {
            KV::fileHttp file;
            file.openAtOffset(url, 0);
            if (!read_gibibyte([&](uint8_t* to, std::size_t n) { return file.read(to, n); }))
                state.SkipWithError("the download came short");
        },
        [&] { curl_download(state, url); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 30);
}
BENCHMARK(FileHttpDownload1GiBBesideCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The file system reads its settings from the configuration store: a core
// with a store on a temporary folder, made once.
tamberlyne_io::http_filesystem& httpFilesystem() {
    static service_impl_single_t<tamberlyne_io::http_filesystem>* fs = [] {
        // Made before the store, so removed after it.
        static bench::temp_folder folder("tam-http-bench-config");
        config_store_impl::options options;
        options.folder = folder.path;
        options.poster = [](std::function<void()>) {};
        static service_impl_single_t<config_store_impl> store(options);
        static tam_testing::test_core_api core;
        core.pin_main_thread();
        core.add<tlyn::configStore>(&store);
        g_core_api = &core;
        return new service_impl_single_t<tamberlyne_io::http_filesystem>();
    }();
    return *fs;
}

void FilesystemDownload1GiBBesideCurl(benchmark::State& state) {
    const std::string url = server().url("/big.bin");
    tamberlyne_io::http_filesystem& fs = httpFilesystem();
    bench::against_anchor(
        state,
        [&] {
            tamberlyne_io::file_ptr file;
            fs.open(file, url.c_str(), tamberlyne_io::open_mode_read, tamberlyne_io::g_abort_dummy);
            if (!read_gibibyte(
                    [&](uint8_t* to, std::size_t n) { return file->read(to, n, tamberlyne_io::g_abort_dummy); }))
                state.SkipWithError("the download came short");
        },
        [&] { curl_download(state, url); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 30);
}
BENCHMARK(FilesystemDownload1GiBBesideCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void FilesystemStats1000OnAPooledConnection(benchmark::State& state) {
    const std::string url = server().url("/small.txt");
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(httpFilesystem().get_stats2(url.c_str(), tamberlyne_io::stats2_all,
                                                                 tamberlyne_io::g_abort_dummy));
}
BENCHMARK(FilesystemStats1000OnAPooledConnection)->Unit(benchmark::kMillisecond);

void KeepAlive1000Requests(benchmark::State& state) {
    const std::string url = server().url("/small.txt");
    for (auto _ : state) {
        KV::httpRequest request;
        request.keepAlive = true;
        for (int i = 0; i < 1000; ++i) {
            request.run(url);
            benchmark::DoNotOptimize(KV::readAllText(request, 100, false));
        }
    }
}
BENCHMARK(KeepAlive1000Requests)->Unit(benchmark::kMillisecond);

} // namespace
