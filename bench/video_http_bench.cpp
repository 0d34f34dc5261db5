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

#include "plugins/video/inet/manager.h"
#include "sdk/testing/test_core_api.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

unsigned freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

class LoopbackNginx {
public:
    LoopbackNginx() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
        char pattern[] = "/tmp/tam-video-http-bench-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        std::filesystem::permissions(m_folder, std::filesystem::perms(0755));
        std::filesystem::create_directories(m_folder + "/root");
        std::filesystem::create_directories(m_folder + "/logs");
        std::filesystem::resize_file((std::ofstream(m_folder + "/root/big.bin"), m_folder + "/root/big.bin"),
                                     uint64_t(256) << 20);
        for (int i = 0; i < 100; ++i) std::ofstream(m_folder + "/root/s" + std::to_string(i) + ".txt") << "small " << i;
        m_port = freePort();
        std::ofstream(m_folder + "/nginx.conf")
            << (::geteuid() == 0 ? "user nobody nogroup;\n" : "") << "pid " << m_folder
            << "/nginx.pid;\nerror_log " << m_folder
            << "/logs/error.log;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " << m_folder
            << "/body;\n proxy_temp_path " << m_folder << "/proxy;\n fastcgi_temp_path " << m_folder
            << "/fastcgi;\n uwsgi_temp_path " << m_folder << "/uwsgi;\n scgi_temp_path " << m_folder
            << "/scgi;\n keepalive_requests 100000;\n sendfile on;\n server {\n  listen 127.0.0.1:" << m_port
            << ";\n  root " << m_folder << "/root;\n }\n}\n";
        const std::string config = m_folder + "/nginx.conf";
        const char* arguments[] = {"nginx", "-p", m_folder.c_str(), "-c", config.c_str(), "-g", "daemon off;", nullptr};
        ::posix_spawnp(&m_pid, "nginx", nullptr, nullptr, const_cast<char**>(arguments), environ);
        for (int i = 0; i < 200 && !accepts(m_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~LoopbackNginx() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        std::filesystem::remove_all(m_folder);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    std::string m_folder;
    unsigned m_port = 0;
    pid_t m_pid = -1;
};

LoopbackNginx& server() {
    static LoopbackNginx nginx;
    return nginx;
}

void startWorker() {
    static bool started = [] {
        static tam_testing::test_core_api api;
        char pattern[] = "/tmp/tam-video-http-bench-profile-XXXXXX";
        api.profile_path = ::mkdtemp(pattern);
        g_core_api = &api;
        inet::StartManager();
        std::atexit(inet::StopManager);
        return true;
    }();
    (void)started;
}

// Counts the bytes, notes when the headers came and when the result did.
struct Transfer : inet::IGetData, inet::ResultHandler, inet::InfoHandler {
    Clock::time_point submitted, started;
    std::atomic<uint64_t> bytes{0};
    std::atomic<int>* pending = nullptr;
    std::mutex* lock = nullptr;
    std::condition_variable* done = nullptr;
    int32_t kind = -1;
    uint64_t Write(const void*, uint64_t size, bool&) override {
        bytes += size;
        return size;
    }
    bool Finish() override { return true; }
    void OnInfo(const inet::Response&) override { started = Clock::now(); }
    void OnResult(const inet::Result& result) override {
        kind = result.kind;
        std::lock_guard l(*lock);
        if (--*pending == 0) done->notify_all();
    }
};

// Submits every URL at once and waits for all results; false when one failed.
bool runAll(const std::vector<std::string>& urls, std::vector<std::shared_ptr<Transfer>>& transfers) {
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
        t->submitted = Clock::now();
        inet::TheManager().Submit(request, 0);
        transfers.push_back(std::move(t));
    }
    std::unique_lock l(lock);
    done.wait(l, [&] { return pending.load() == 0; });
    return std::all_of(transfers.begin(), transfers.end(), [](const auto& t) { return t->kind == 0; });
}

std::vector<std::string> smallUrls() {
    std::vector<std::string> urls;
    for (int i = 0; i < 100; ++i) urls.push_back(server().url("/s" + std::to_string(i) + ".txt"));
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
            latencySum += ms;
            latencyMax = std::max(latencyMax, ms);
            ++count;
        }
    }
    state.counters["start_ms_mean"] = count ? latencySum / double(count) : 0;
    state.counters["start_ms_max"] = latencyMax;
}
BENCHMARK(Worker100SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

void CurlParallel100SmallGets(benchmark::State& state) {
    std::string command = "curl -s --noproxy '*' --parallel --parallel-max 100";
    for (const auto& url : smallUrls()) command += " -o /dev/null " + url;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    }
}
BENCHMARK(CurlParallel100SmallGets)->Unit(benchmark::kMillisecond)->UseRealTime();

void WorkerDownload256MiB(benchmark::State& state) {
    startWorker();
    std::vector<std::shared_ptr<Transfer>> transfers;
    for (auto _ : state) {
        if (!runAll({server().url("/big.bin")}, transfers) || transfers[0]->bytes != (uint64_t(256) << 20))
            state.SkipWithError("download failed");
    }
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
