// The HTTP client on loopback: a 1 GiB download through KV::fileHttp and
// through the player's HTTP file system beside curl, 1,000 keep-alive
// requests on one connection, and 1,000 stats of the file system on one
// pooled connection. nginx serves them from a temporary folder and stops with
// the program.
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

extern char** environ;

namespace {

const KV::userAgentPart programPart("tamberlyne/2.25.10", 0);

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

class loopbackNginx {
public:
    loopbackNginx() {
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        ::setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
        char pattern[] = "/tmp/tam-http-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        std::filesystem::permissions(folder_, std::filesystem::perms(0755));
        std::filesystem::create_directories(folder_ + "/root");
        std::filesystem::create_directories(folder_ + "/logs");
        std::filesystem::resize_file((std::ofstream(folder_ + "/root/big.bin"), folder_ + "/root/big.bin"),
                                     uint64_t(1) << 30);
        std::ofstream(folder_ + "/root/small.txt") << "small";
        port_ = freePort();
        std::ofstream(folder_ + "/nginx.conf")
            << (::geteuid() == 0 ? "user nobody nogroup;\n" : "") << "pid " << folder_
            << "/nginx.pid;\nerror_log " << folder_
            << "/logs/error.log;\nevents {}\nhttp {\n access_log off;\n client_body_temp_path " << folder_
            << "/body;\n proxy_temp_path " << folder_ << "/proxy;\n fastcgi_temp_path " << folder_
            << "/fastcgi;\n uwsgi_temp_path " << folder_ << "/uwsgi;\n scgi_temp_path " << folder_
            << "/scgi;\n keepalive_requests 100000;\n sendfile on;\n server {\n  listen 127.0.0.1:" << port_
            << ";\n  root " << folder_ << "/root;\n }\n}\n";
        const std::string config = folder_ + "/nginx.conf";
        const char* arguments[] = {"nginx",        "-p", folder_.c_str(), "-c",
                                   config.c_str(), "-g", "daemon off;",   nullptr};
        ::posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char**>(arguments), environ);
        for (int i = 0; i < 200; ++i) {
            try {
                KV::httpRequest probe;
                probe.run(url("/small.txt"));
                return;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~loopbackNginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(folder_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::string folder_;
    unsigned port_ = 0;
    pid_t pid_ = -1;
};

loopbackNginx& server() {
    static loopbackNginx nginx;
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
