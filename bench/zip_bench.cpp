// ZIP archives: listing an archive of 100,000 entries through the archive
// object, and reading a deflated entry of 500 MB through the archive reader
// beside `unzip -p` of the same entry to /dev/null. The archives are made
// once per run in /tmp (by Python's zipfile and by zip) and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "bench/bench_support.h"
#include "player/filesystems/local_filesystem.h"
#include "player/filesystems/temp_filesystems.h"
#include "sdk/filesystem/archive/zip_archive.h"
#include "sdk/filesystem/archive/zip_reader.h"
#include "sdk/testing/test_core_api.h"


namespace {

using namespace tamberlyne_io;

// Must equal the range in the Python script below; the listing is checked against it.
constexpr std::size_t list_entries = 100000;
constexpr std::size_t big_entry = 500u * 1000 * 1000;


// The folder's path is initialised from the member above it, so their order matters.
struct environment {
    bench::temp_folder made{"tam-zip-bench"};
    std::string folder = made.path;
    bool ready = false;
    tam_testing::test_core_api core;

    // The core and its two filesystems are set up first, then the archives are made. A failure is
    // kept in the ready flag for the benchmarks to report.
    environment() {
        g_core_api = &core;
        core.add(local_filesystem_get());
        core.add(tempfile_filesystem_get());
        // Entry 130 becomes folder130/entry000130.txt with 130 % 64 = 2 bytes; every 64th entry is
        // empty. zipfile stores entries uncompressed by default.
        const std::string many = R"(
import zipfile
with zipfile.ZipFile('many.zip', 'w') as z:
    for i in range(100000):
        z.writestr('folder%03d/entry%06d.txt' % (i % 500, i), b'x' * (i % 64))
)";
        // Text of random words: Deflate shrinks it about as much as it does
        // a typical document, so the decoder works at a realistic pace.
        {
            static const char* words[] = {"alpha ", "beta ",  "gamma ", "delta ", "river ", "stone ",
                                          "drum ",  "lake ",  "north ", "south ", "quiet ", "seven "};
            std::ofstream out(folder + "/big.txt", std::ios::binary);
            std::string block;
            // A fixed seed gives the same text in each run.
            uint32_t x = 99;
            // 500,000,000 bytes make 476 blocks of 1 MiB and a last one of 877,824 bytes.
            for (std::size_t written = 0; written < big_entry; written += block.size()) {
                block.clear();
                while (block.size() < std::min<std::size_t>(1 << 20, big_entry - written)) {
                    x = x * 1103515245u + 12345u;
                    // The upper bits pick the word, as the low bits of such a generator repeat
                    // after a short period. The 12 is the number of words in the table.
                    block += words[(x >> 16) % 12];
                }
                // The last word may run past the block's end; cutting it keeps the total at
                // exactly the size the read benchmark expects.
                block.resize(std::min<std::size_t>(1 << 20, big_entry - written));
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        // The text file's stream was closed by the scope above, so zip reads all of it. zip is not
        // run if Python failed.
        ready = bench::run_program({"python3", "-c", many}, folder) == 0 &&
                bench::run_program({"zip", "-q", "-6", "big.zip", "big.txt"}, folder) == 0;
        std::filesystem::remove(folder + "/big.txt");
    }
};

// Built by the first benchmark that asks, then shared by both.
environment& env() {
    static environment e;
    return e;
}

void BM_ListArchive(benchmark::State& state) {
    // An error set before the loop makes it run no passes.
    if (!env().ready) state.SkipWithError("archives could not be made");
    service_impl_single_t<zip_archive> zip;
    const std::string path = "file://" + env().folder + "/many.zip";
    for (auto _ : state) {
        std::size_t count = 0;
        zip.archive_list(
            path.c_str(), file_ptr(),
            [&](const char*, const t_filestats&, const file_ptr&) {
                ++count;
                return true;
            },
            false, g_abort_dummy);
        // A listing that stops early counts as an error, not as a fast result.
        if (count != list_entries) state.SkipWithError("wrong entry count");
    }
    // Counted in entries, so the rate reads as entries per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list_entries));
}
BENCHMARK(BM_ListArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compares whole reads: opening the archive is part of each timed pass on both sides.
void BM_ReadDeflatedEntry(benchmark::State& state) {
    if (!env().ready) state.SkipWithError("archives could not be made");
    const std::string folder = env().folder;
    const std::string path = "file://" + folder + "/big.zip";
    bench::against_anchor(
        state,
        [&] {
            zip_reader reader(filesystem::g_open_read(path.c_str(), g_abort_dummy), g_abort_dummy);
            reader.open_entry();
            std::size_t total = 0;
            // The decoded bytes are only counted, so no storing or writing adds to the time.
            reader.extract([&](const void*, std::size_t n) { total += n; });
            if (total != big_entry) state.SkipWithError("short entry");
        },
        [&] {
            if (bench::run_program({"unzip", "-p", "big.zip", "big.txt"}, folder) != 0) state.SkipWithError("no unzip");
        });
    // These are uncompressed bytes, so the throughput is that of the decoder's output.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_entry));
}
BENCHMARK(BM_ReadDeflatedEntry)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
