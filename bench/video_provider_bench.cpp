// The video plug-in's HTTP provider on loopback, each beside a peer program
// in the same run and reported as a ratio to it: a 1 GiB file read through
// one provider (time to the first bytes, MB/s) beside `curl -o /dev/null`,
// and the same file through the multipart provider with four connections
// beside `aria2c -x4`. nginx serves a sparse file from a temporary folder;
// the provider's buffer lives in the temporary folder too and is removed
// with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/loopback_nginx.h"
#include "bench/video_worker.h"
#include "plugins/video/inet/providers/curl_provider.h"
#include "plugins/video/inet/http/manager.h"
#include "sdk/testing/test_core_api.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kSize = uint64_t(1) << 30;

bench::LoopbackNginx& server() {
    static bench::LoopbackNginx nginx([](const std::string& root) {
        std::filesystem::resize_file((std::ofstream(root + "/big.bin"), root + "/big.bin"), kSize);
    });
    return nginx;
}

void startWorker() {
    bench::startVideoWorker("video-provider-bench");
}

// Seconds to read the whole file through a provider opened with options,
// and the seconds to its first bytes.
std::pair<double, double> readThrough(const std::vector<std::pair<std::string, std::string>>& options) {
    auto bag = std::make_shared<ctx::MutableImplMT>();
    bag->Set("use_provider_cache", "0");
    for (const auto& [k, v] : options)
        bag->Set(k, v);
    const auto start = Clock::now();
    auto provider = data::provider::TheFactory().Open(server().url("/big.bin"), nullptr, bag);
    auto reader = provider->CreateReader(0, *util::abort::never(), nullptr);
    std::vector<char> buf(1 << 20);
    double first = -1;
    uint64_t total = 0;
    for (;;) {
        const int32_t got = reader->Read(buf.data(), int32_t(buf.size()), *util::abort::never());
        if (got <= 0) break;
        if (first < 0) first = std::chrono::duration<double>(Clock::now() - start).count();
        total += uint64_t(got);
    }
    if (total != kSize) return {-1, -1};
    return {std::chrono::duration<double>(Clock::now() - start).count(), first};
}

double timeCommand(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double ours, double first, double peer) {
    if (ours < 0 || peer < 0) {
        state.SkipWithError("a read failed");
        return;
    }
    state.counters["first_byte_ms"] = first * 1000;
    state.counters["MBps"] = kSize / 1e6 / ours;
    state.counters["peer_MBps"] = kSize / 1e6 / peer;
    state.counters["speed_ratio_to_peer"] = peer / ours;
}

void ProviderRead1GiBBesideCurl(benchmark::State& state) {
    startWorker();
    for (auto _ : state) {
        const auto [ours, first] = readThrough({});
        const double peer = timeCommand("curl -s --noproxy '*' -o /dev/null " + server().url("/big.bin"));
        report(state, ours, first, peer);
    }
}
BENCHMARK(ProviderRead1GiBBesideCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void MultipartRead1GiBBesideAria2(benchmark::State& state) {
    startWorker();
    const std::string out =
        std::filesystem::temp_directory_path().string() + "/tam-video-provider-bench-aria2";
    for (auto _ : state) {
        const auto [ours, first] = readThrough({{"connections_count", "4"}});
        const double peer =
            timeCommand("aria2c -q -x4 -s4 --allow-overwrite=true --file-allocation=none -d " + out +
                        " -o big.bin " + server().url("/big.bin"));
        std::filesystem::remove_all(out);
        report(state, ours, first, peer);
    }
}
BENCHMARK(MultipartRead1GiBBesideAria2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
