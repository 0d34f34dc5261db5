// The video plug-in's HTTP worker on loopback: 100 small GETs submitted at
// once (the start latency of each, from Submit to its headers, and the total
// time) beside `curl --parallel` for the same 100 URLs, and one 256 MiB
// download beside `curl -o /dev/null`. nginx serves them from a temporary
// folder and stops with the program.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_nginx.h"
#include "bench/video_worker.h"
#include "plugins/video/inet/http/manager.h"
#include "sdk/testing/test_core_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// Starts the server on the first call and shares it between the benchmarks. The callback gets the
// root folder and fills it with the files to serve.
bench::LoopbackNginx& server() {
    // The stream creates the file, which resize_file needs to exist, and the comma operator then
    // yields the path. Growing the file to 256 * 2^20 = 268435456 bytes avoids writing them; the
    // added bytes read as zeros.
    static bench::LoopbackNginx nginx([](const std::string& root) {
        std::filesystem::resize_file((std::ofstream(root + "/big.bin"), root + "/big.bin"), uint64_t(256)
                                                                                                << 20);
        for (int i = 0; i < 100; ++i)
            std::ofstream(root + "/s" + std::to_string(i) + ".txt") << "small " << i;
    });
    return nginx;
}

void startWorker() {
    bench::startVideoWorker("video-http-bench");
}

// Counts the bytes, notes when the headers came and when the result did.
struct Transfer : inet::IGetData, inet::ResultHandler, inet::InfoHandler {
    Clock::time_point submitted, started;
    std::atomic<uint64_t> bytes{0};
    std::atomic<int>* pending = nullptr;
    std::mutex* lock = nullptr;
    std::condition_variable* done = nullptr;
    // Stays -1 until a result arrives; runAll takes 0 as success.
    int32_t kind = -1;
    uint64_t Write(const void*, uint64_t size, bool&) override {
        bytes += size;
        // Reports the whole block as taken; the data itself is dropped after counting.
        return size;
    }
    bool Finish() override { return true; }
    void OnInfo(const inet::Response&) override { started = Clock::now(); }
    void OnResult(const inet::Result& result) override {
        kind = result.kind;
        // The count falls while the lock is held, so the waiter can't see zero and leave runAll,
        // ending the life of the lock and the condition variable, before notify_all has been
        // called.
        std::lock_guard l(*lock);
        if (--*pending == 0) done->notify_all();
    }
};

// Submits every URL at once and waits for all results; false when one failed.
bool runAll(const std::vector<std::string>& urls, std::vector<std::shared_ptr<Transfer>>& transfers) {
    // Set to the full number before the first Submit. Counting up during the loop could reach zero
    // early if the first request finished before the second was submitted.
    std::atomic<int> pending{int(urls.size())};
    std::mutex lock;
    std::condition_variable done;
    transfers.clear();
    for (const auto& url : urls) {
        auto t = std::make_shared<Transfer>();
        t->pending = &pending;
        t->lock = &lock;
        t->done = &done;
        inet::Request request;
        request.url = url;
        request.get_data = t;
        request.result = t;
        request.info = t;
        // Taken right before Submit, so building the request isn't part of the latency.
        t->submitted = Clock::now();
        inet::TheManager().Submit(request, 0);
        transfers.push_back(std::move(t));
    }
    std::unique_lock l(lock);
    // The predicate is checked before sleeping, so results that all came in during the loop aren't
    // missed. With an empty URL list it returns at once, and runAll gives true.
    done.wait(l, [&] { return pending.load() == 0; });
    return std::all_of(transfers.begin(), transfers.end(), [](const auto& t) { return t->kind == 0; });
}

std::vector<std::string> smallUrls() {
    std::vector<std::string> urls;
    for (int i = 0; i < 100; ++i)
        urls.push_back(server().url("/s" + std::to_string(i) + ".txt"));
    return urls;
}

void Worker100SmallGets(benchmark::State& state) {
    startWorker();
    const auto urls = smallUrls();
    std::vector<std::shared_ptr<Transfer>> transfers;
    double latencySum = 0, latencyMax = 0;
    int64_t count = 0;
    for (auto _ : state) {
        if (!runAll(urls, transfers)) state.SkipWithError("a transfer failed");
        for (const auto& t : transfers) {
            const double ms = std::chrono::duration<double, std::milli>(t->started - t->submitted).count();
            // Sum and maximum run over all iterations: 3 iterations of 100 requests give a mean
            // over 300 latencies.
            latencySum += ms;
            latencyMax = std::max(latencyMax, ms);
            ++count;
        }
    }
    // The test keeps the mean at 0 instead of dividing by zero when no transfer was counted.
    state.counters["start_ms_mean"] = count ? latencySum / double(count) : 0;
    state.counters["start_ms_max"] = latencyMax;
}
BENCHMARK(Worker100SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

void CurlParallel100SmallGets(benchmark::State& state) {
    // The limit is raised to 100 because curl runs at most 50 transfers at once by default.
    std::string command = "curl -s --noproxy '*' --parallel --parallel-max 100";
    // curl pairs each -o with one URL, so the option is repeated for each of the 100.
    for (const auto& url : smallUrls())
        command += " -o /dev/null " + url;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
}
BENCHMARK(CurlParallel100SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

void WorkerDownload256MiB(benchmark::State& state) {
    startWorker();
    std::vector<std::shared_ptr<Transfer>> transfers;
    for (auto _ : state) {
        // runAll makes new Transfer objects, so the byte count starts from zero in each iteration.
        // Comparing it with the full size also catches a download that ended early with a good
        // result.
        if (!runAll({server().url("/big.bin")}, transfers) || transfers[0]->bytes != (uint64_t(256) << 20))
            state.SkipWithError("download failed");
    }
    // 256 MiB is 2^28 bytes, so the shift multiplies the iteration count by the size of one
    // download.
    state.SetBytesProcessed(int64_t(state.iterations()) << 28);
}
BENCHMARK(WorkerDownload256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void CurlDownload256MiB(benchmark::State& state) {
    const std::string command = "curl -s --noproxy '*' -o /dev/null " + server().url("/big.bin");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) << 28);
}
BENCHMARK(CurlDownload256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
