// The HTTP client on loopback: a 1 GiB download through KV::fileHttp and
// through the player's HTTP file system beside curl, 1,000 keep-alive
// requests on one connection, and 1,000 stats of the file system on one
// pooled connection. nginx serves them from a temporary folder and stops with
// the program.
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

namespace {

const KV::userAgentPart programPart("tamberlyne/2.25.10", 0);

bench::LoopbackNginx& server() {
    static bench::LoopbackNginx nginx([](const std::string& root) {
        std::filesystem::resize_file((std::ofstream(root + "/big.bin"), root + "/big.bin"), uint64_t(1) << 30);
        std::ofstream(root + "/small.txt") << "small";
    });
    return nginx;
}

void FileHttpDownload1GiB(benchmark::State& state) {
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t total = 0;
    for (auto _ : state) {
        KV::fileHttp file;
        file.openAtOffset(server().url("/big.bin"), 0);
        for (std::size_t got; (got = file.read(buffer.data(), buffer.size())) > 0;)
            total += got;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(FileHttpDownload1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void CurlDownload1GiB(benchmark::State& state) {
    const std::string command = "curl -s --noproxy '*' -o /dev/null " + server().url("/big.bin");
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 30);
}
BENCHMARK(CurlDownload1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file system reads its settings from the configuration store: a core
// with a store on a temporary folder, made once.
tamberlyne_io::http_filesystem& httpFilesystem() {
    static service_impl_single_t<tamberlyne_io::http_filesystem>* fs = [] {
        char pattern[] = "/tmp/tam-http-bench-config-XXXXXX";
        config_store_impl::options options;
        options.folder = ::mkdtemp(pattern);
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

void FilesystemDownload1GiB(benchmark::State& state) {
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t total = 0;
    for (auto _ : state) {
        tamberlyne_io::file_ptr file;
        httpFilesystem().open(file, server().url("/big.bin").c_str(), tamberlyne_io::open_mode_read,
                              tamberlyne_io::g_abort_dummy);
        for (std::size_t got;
             (got = file->read(buffer.data(), buffer.size(), tamberlyne_io::g_abort_dummy)) > 0;)
            total += got;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(FilesystemDownload1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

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
