// A first scan of a watched folder of 10,000 small files (100 folders of 100)
// into a new content store, beside `find -printf '%s %T@\n'` over the same
// tree. The stub decoder accepts every file and reports no track, so the
// figure is the tree, the listing, the opening of each file and the store
// work. The tree is made once per run in /tmp and removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/anchor.h"
#include "player/filesystems/local_filesystem.h"
#include "player/metadb/library/folder_tree.h"
#include "bench/library_stubs.h"
#include "sdk/testing/test_core_api.h"

extern char** environ;

namespace {

using namespace tamberlyne_io;
using namespace tlyn_library;

constexpr int folders = 100;
constexpr int files_per_folder = 100;

using bench::stub_input_manager;
using bench::accept_all_client;

struct environment {
    std::string root;
    tam_testing::test_core_api core;

    environment() {
        g_core_api = &core;
        core.add(local_filesystem_get());
        core.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<stub_input_manager>()));
        char pattern[] = "/tmp/tam-library-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        for (int a = 0; a < folders; ++a) {
            const std::string folder = root + "/music/" + std::to_string(a);
            std::filesystem::create_directories(folder);
            for (int c = 0; c < files_per_folder; ++c) {
                const int fd = ::open((folder + "/track" + std::to_string(c) + ".flac").c_str(),
                                      O_CREAT | O_WRONLY, 0644);
                (void)!::write(fd, "fLaC", 4);
                ::close(fd);
            }
        }
    }
    ~environment() { std::filesystem::remove_all(root); }
};

environment& env() {
    static environment e;
    return e;
}

void run_find(const std::string& root) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char find[] = "find", printf_flag[] = "-printf", format[] = "%s %T@\n";
    std::vector<char*> argv = {find, const_cast<char*>(root.c_str()), printf_flag, format, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_FirstScanBesideFind(benchmark::State& state) {
    const std::string music = env().root + "/music";
    const std::string data = env().root + "/store";
    bench::against_anchor(
        state,
        [&] {
            CFSTree tree(service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()));
            tree.Open("file://" + music, data);
            tree.rescan();
            TreeOpState op(tree);
            tree.ProcessQueue(op);
            op.Finish();
            if (!tree.queue.empty()) state.SkipWithError("files left in the queue");
        },
        [&] { run_find(music); },
        [&] {
            std::filesystem::remove_all(data);
            std::filesystem::create_directories(data);
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * folders * files_per_folder);
}
BENCHMARK(BM_FirstScanBesideFind)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
