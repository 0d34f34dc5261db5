// Walking a tree of 100,000 files (100 folders of 10 subfolders of 100 empty
// files) with playlist_loader::g_process_path, beside `find` over the same
// tree. The receiver takes every path but wants none indexed, so the walk
// itself is what is measured. The tree is made once per run in /tmp and
// removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/filesystems/local_filesystem.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/testing/test_core_api.h"

// Two rows cover the same tree of empty files: one starts `find` as a child process, the other
// walks in-process through the player's loader. The tree belongs to a static environment, built by
// whichever row asks for it first and outside that row's timed loop. Both rows report files per
// second by wall-clock time, and the loader's row also checks that it was offered the full number
// of files.
extern char** environ;

namespace {

using namespace tamberlyne_io;

constexpr int top_folders = 100;
constexpr int subfolders = 10;
constexpr int files_per_folder = 100;

struct environment {
    std::string root;
    tam_testing::test_core_api core;

    environment() {
        g_core_api = &core;
        // Registers the local file system with the core that the loader works through, so this has
        // to come before any walk.
        core.add(local_filesystem_get());
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/tam-walk-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        for (int a = 0; a < top_folders; ++a) {
            for (int b = 0; b < subfolders; ++b) {
                const std::string folder = root + "/" + std::to_string(a) + "/" + std::to_string(b);
                std::filesystem::create_directories(folder);
                // Each descriptor is closed as soon as its file exists; holding 100000 of them
                // open would run into the usual per-process limit.
                for (int c = 0; c < files_per_folder; ++c)
                    ::close(::open((folder + "/track" + std::to_string(c) + ".flac").c_str(),
                                   O_CREAT | O_WRONLY, 0644));
            }
        }
    }
    ~environment() { std::filesystem::remove_all(root); }
};

// A function-local static, so the tree is not made until a row that needs it runs, and its
// destructor removes it at normal exit.
environment& env() {
    static environment e;
    return e;
}

// Counts the paths it is offered and wants none of them indexed.
class counting_receiver : public playlist_loader_callback {
public:
    std::size_t offered = 0;
    void on_progress(const char*) override {}
    void on_entry(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override {}
    bool want_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override {
        return false;
    }
    void on_entry_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, const file_info&,
                       bool) override {}
    void handle_create(metadb_handle_ptr&, const playable_location&) override {}
    // Counting happens at the question itself, and the refusal tells the loader that the path is
    // not wanted.
    bool is_path_wanted(const char*, t_entry_type) override {
        ++offered;
        return false;
    }
    bool want_browse_info() override { return false; }
    void on_browse_info(const metadb_handle_ptr&, const file_info&, t_filetimestamp) override {}
};

void BM_Find(benchmark::State& state) {
    const std::string root = env().root;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 goes to /dev/null, so the cost of showing 100000 paths on a terminal stays
        // out of the figure.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char find[] = "find", type[] = "-type", f[] = "f";
        // The spawn call takes pointers to non-const characters and a list ended by a null
        // pointer, hence the local arrays and the cast.
        std::vector<char*> argv = {find, const_cast<char*>(root.c_str()), type, f, nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0)
            state.SkipWithError("no find");
        posix_spawn_file_actions_destroy(&actions);
        // Waiting inside the loop makes the iteration last as long as the child does, and reaps it
        // before the next one starts.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * top_folders * subfolders * files_per_folder);
}
// Real time is needed because the work is done in a child process, whose processor time is not
// charged to this one.
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessPath(benchmark::State& state) {
    const std::string url = "file://" + env().root;
    for (auto _ : state) {
        // A fresh receiver per walk starts the count at zero, so the check below applies to this
        // walk alone.
        service_impl_single_t<counting_receiver> receiver;
        playlist_loader::g_process_path(url.c_str(), receiver, g_abort_dummy,
                                        playlist_loader_callback::entry_user_requested);
        // A walk that missed part of the tree would look fast; this turns it into an error unless
        // exactly 100 * 10 * 100 = 100000 paths were offered.
        if (receiver.offered != std::size_t(top_folders) * subfolders * files_per_folder)
            state.SkipWithError("files missing");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * top_folders * subfolders * files_per_folder);
}
BENCHMARK(BM_ProcessPath)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
