// The update check's work on a 64 MiB component package: its SHA-1 read in
// 256 KiB blocks, the way a download or a cached package is verified, beside
// sha1sum and openssl dgst -sha1 on the same file; and its download over
// HTTPS on loopback from the web-service stand-in (fetched, written and
// checked as the update check does), beside curl -o of the same address
// from the same server. Each pair runs in the same run; the download
// reports its time over curl's as "vs_curl".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/web_service_stub.h"
#include "player/shell/components/updates/component_updates.h"

namespace {

struct package_file {
    std::string path;
    package_file() {
        char pattern[] = "/tmp/package-bench-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        path = pattern;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::vector<char> block(1 << 20);
        uint32_t x = 12345;
        for (std::size_t done = 0; done < tlyn_shell::max_component_package_size; done += block.size()) {
            for (char& b : block)
                b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~package_file() { ::unlink(path.c_str()); }
};

package_file& file() {
    static package_file made;
    return made;
}

void count_package_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(tlyn_shell::max_component_package_size));
}

void BM_PackageSha1(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tlyn_shell::package_file_sha1(file().path));
    count_package_bytes(state);
}

void run_program(benchmark::State& state, const std::string& command) {
    for (auto _ : state)
        if (std::system((command + " '" + file().path + "' >/dev/null").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    count_package_bytes(state);
}

void BM_Sha1sumProgram(benchmark::State& state) {
    run_program(state, "sha1sum");
}
void BM_OpensslDgstProgram(benchmark::State& state) {
    run_program(state, "openssl dgst -sha1");
}

// The stand-in serving the package, with the program's core and a settings
// store of its own; made at the first download.
struct package_server {
    cfgvar_test::storeHarness harness;
    core_test::web_service_stub stub;
    std::string address;
    std::string sha1;
    std::string target;
    package_server() {
        cfgvar_test::core();
        services_available = true;
        std::filesystem::copy_file(file().path, stub.served_file("/p/tam_bench.zip"));
        address = "https://" + stub.host() + "/p/tam_bench.zip";
        sha1 = tlyn_shell::package_file_sha1(file().path);
        target = stub.folder + "/downloaded.zip";
    }
};

package_server& server() {
    static package_server made;
    return made;
}

double g_curl_seconds = 0; // per download, of the last curl run

void BM_CurlDownload(benchmark::State& state) {
    package_server& s = server();
    const char* authority = std::getenv("SSL_CERT_FILE");
    const std::string command = std::string("curl -sS --fail --cacert '") + (authority ? authority : "") +
                                "' -o '" + s.target + "' '" + s.address + "'";
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    g_curl_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                     static_cast<double>(state.iterations());
    count_package_bytes(state);
}

void BM_PackageDownload(benchmark::State& state) {
    package_server& s = server();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        try {
            tlyn_shell::download_component_package(s.target, s.sha1, s.address, tamberlyne_io::g_abort_dummy);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                        static_cast<double>(state.iterations());
    if (g_curl_seconds > 0) state.counters["vs_curl"] = ours / g_curl_seconds;
    count_package_bytes(state);
}

BENCHMARK(BM_PackageSha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1sumProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslDgstProgram)->Unit(benchmark::kMillisecond);
// curl first: the download's ratio is taken against its time.
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackageDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
