// Reading a 1 GiB local file to its end through the read-ahead reader and
// through the memory mirror, beside `cat` of the same file to /dev/null.
// The file is made once per run in /tmp (pseudo-random bytes, so nothing is
// sparse) and removed at exit; the first pass warms the page cache for all.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "player/filesystems/local_filesystem.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/filesystem/fileReadAhead.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/test_core_api.h"

// Declared outside the unnamed namespace so that it names the C library's variable and not a new
// one.
extern char** environ;

namespace {

using namespace tamberlyne_io;

constexpr std::size_t file_size = std::size_t(1) << 30;
constexpr std::size_t read_size = 0x10000; // what a decoder asks for at once

// The background tasks of the read-ahead workers; the bench waits for none.
class task_counter : public async_task_manager {
public:
    // Nothing in this program sets this abort, so the workers are never told to stop by it.
    abort_callback& get_shutdown_abort() override { return m_never; }
    service_ptr acquire() override { return new service_impl_t<token>(); }

private:
    class token : public service_base {};
    abort_callback_impl m_never;
};

// Must stay where it is built, because g_core_api and the registered task manager point at its
// members. tasks is declared before core, so it is destroyed after the core that refers to it.
struct environment {
    std::string path;
    service_impl_single_t<task_counter> tasks;
    tam_testing::test_core_api core;

    environment() {
        g_core_api = &core;
        core.add(local_filesystem_get());
        core.add(service_ptr_t<async_task_manager>(&tasks));
        // mkstemp writes the chosen name over the X's, so this has to be a writable array, and
        // path is copied from it only afterwards.
        char pattern[] = "/tmp/tam-read-bench-XXXXXX";
        const int fd = ::mkstemp(pattern);
        path = pattern;
        // 262,144 words of 4 bytes make 1 MiB, so 1,024 writes fill the file exactly.
        std::vector<uint32_t> block(1 << 18);
        uint32_t x = 12345;
        for (std::size_t written = 0; written < file_size; written += block.size() * 4) {
            // Each word is computed from the one before, and x carries on from block to block, so
            // the blocks are not copies of one another.
            for (uint32_t& v : block)
                v = x = x * 1664525u + 1013904223u;
            // A short write ends the program: the benchmarks below compare what they read with
            // file_size and report their speed from it.
            if (::write(fd, block.data(), block.size() * 4) != static_cast<ssize_t>(block.size() * 4))
                std::abort();
        }
        ::close(fd);
    }
    ~environment() { ::unlink(path.c_str()); }
    std::string url() const { return "file://" + path; }
};

environment& env() {
    static environment e;
    return e;
}

// Takes a read that returns less than was asked for as the end of the file. 1 GiB is a multiple of
// the buffer size, so a full pass is 16,384 whole reads and a last one that returns 0.
std::size_t drain(const file_ptr& f) {
    std::vector<uint8_t> buffer(read_size);
    std::size_t total = 0;
    for (;;) {
        const std::size_t n = f->read(buffer.data(), buffer.size(), g_abort_dummy);
        total += n;
        if (n < buffer.size()) return total;
    }
}

void BM_Cat(benchmark::State& state) {
    // Fetching the path here creates the file, if this is its first use, before the timed loop
    // begins.
    const std::string path = env().path;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char cat[] = "cat";
        // The list must end in a null pointer. posix_spawnp takes pointers to non-const
        // characters, hence the local array and the cast.
        std::vector<char*> argv = {cat, const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0)
            state.SkipWithError("no cat");
        posix_spawn_file_actions_destroy(&actions);
        // Waiting for the child makes the pass last until cat has read the whole file, and leaves
        // no zombie behind.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_size));
}
// Wall time, since the copying is done by another process whose CPU time is not charged to this
// thread.
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline for the two below: the same file and the same 64 KiB reads, with nothing in
// between.
void BM_PlainFile(benchmark::State& state) {
    for (auto _ : state) {
        file_ptr f = filesystem::g_open_read(env().url().c_str(), g_abort_dummy);
        benchmark::DoNotOptimize(drain(f));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_size));
}
BENCHMARK(BM_PlainFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the read-ahead size in KiB.
void BM_ReadAhead(benchmark::State& state) {
    for (auto _ : state) {
        file_ptr f = filesystem::g_open_read(env().url().c_str(), g_abort_dummy);
        // 256 becomes 262,144 bytes, four of drain's reads, and 4096 becomes 4 MiB, sixty-four of
        // them. Opening both files is part of each pass.
        file_ptr ahead = fileReadAhead::create(f, std::size_t(state.range(0)) * 1024, g_abort_dummy);
        if (drain(ahead) != file_size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_size));
}
BENCHMARK(BM_ReadAhead)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemoryMirror(benchmark::State& state) {
    for (auto _ : state) {
        file_ptr f = filesystem::g_open_read(env().url().c_str(), g_abort_dummy);
        file_ptr mirror = file_memMirrorAsync::open(f, nullptr, g_abort_dummy);
        if (drain(mirror) != file_size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_size));
}
BENCHMARK(BM_MemoryMirror)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
