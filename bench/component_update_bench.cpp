// SHA-1 of a 64 MiB component package read in 256 KiB blocks, the way the
// update check verifies a download or a cached package, beside sha1sum and
// openssl dgst -sha1 on the same file in the same run (compare the times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

void BM_PackageSha1(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tlyn_shell::package_file_sha1(file().path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(tlyn_shell::max_component_package_size));
}

void run_program(benchmark::State& state, const std::string& command) {
    for (auto _ : state)
        if (std::system((command + " '" + file().path + "' >/dev/null").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(tlyn_shell::max_component_package_size));
}

void BM_Sha1sumProgram(benchmark::State& state) {
    run_program(state, "sha1sum");
}
void BM_OpensslDgstProgram(benchmark::State& state) {
    run_program(state, "openssl dgst -sha1");
}

BENCHMARK(BM_PackageSha1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1sumProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslDgstProgram)->Unit(benchmark::kMillisecond);

} // namespace
