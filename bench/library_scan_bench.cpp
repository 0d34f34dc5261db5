// A first scan of a watched folder of 10,000 small files (100 folders of 100)
// into a new content store, beside `find -printf '%s %T@\n'` over the same
// tree. The stub decoder accepts every file and reports no track, so the
// figure is the tree, the listing, the opening of each file and the store
// work. The tree is made once per run in /tmp and removed at exit.
//
// And the media rows of such a scan when each file yields one track: the
// store's statements for every file (its old rows deleted, its track
// inserted) in one transaction, beside the same statements run as one script
// by the sqlite3 program. Each side starts from its own copy of the scanned
// store with the media table emptied, and opens and closes the store itself.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/anchor.h"
#include "bench/library_stubs.h"
#include "foundation/zcl/format.h"
#include "player/metadb/library/folder_tree.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/metadb_test_env.h"

extern char** environ;

namespace {

using namespace tamberlyne_io;
using namespace tlyn_library;

constexpr int folders = 100;
constexpr int files_per_folder = 100;

using bench::accept_all_client;
using bench::stub_input_manager;

// A temporary track database and library profile, with the tree of files.
struct environment {
    metadb_test::temp_store db;
    library_test::library_env lib;
    std::string root;

    // The decoder every file meets from now on.
    template <typename manager> void use_input_manager() {
        lib.api.clear_class(input_manager::class_guid);
        lib.api.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<manager>()));
    }

    environment() {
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
    std::filesystem::create_directories(data);
    env().use_input_manager<stub_input_manager>();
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

// Text as an SQL string literal.
std::string sql_text(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

void BM_MediaInsertsBesideSqlite3(benchmark::State& state) {
    const std::string music = "file://" + env().root + "/music";
    env().use_input_manager<bench::one_track_input_manager>();
    const std::string ours = env().root + "/ours";
    const std::string anchor = env().root + "/anchor";
    // Each run scans into a new store. The store of an earlier repetition
    // already knows every file, unchanged since, so a rescan would read none
    // of them again and its media rows, emptied below, would stay empty.
    std::filesystem::remove_all(ours);
    std::filesystem::remove_all(anchor);
    std::filesystem::create_directories(ours);
    std::filesystem::create_directories(anchor);
    const std::string ours_file = content_store::file_path(ours);
    const std::string anchor_file = content_store::file_path(anchor);
    {
        CFSTree tree(service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()));
        tree.Open(music, ours);
        tree.rescan();
        TreeOpState op(tree);
        tree.ProcessQueue(op);
        op.Finish();
    }
    // The scan's tracks, and the same writes as an SQL script.
    const GUID decoder = bench::stub_decoder;
    const std::string handler = zcl::guid_to_text(decoder).c_str();
    std::vector<std::pair<int64_t, std::vector<stored_track>>> tracks;
    std::string script = "BEGIN;\n";
    std::istringstream rows(
        metadb_test::sqlite3_run(ours_file, "SELECT fileId, name FROM media ORDER BY fileId;"));
    for (std::string row; std::getline(rows, row);) {
        const std::size_t bar = row.find('|');
        const int64_t id = std::stoll(row.substr(0, bar));
        const std::string name = row.substr(bar + 1);
        tracks.push_back({id, {stored_track{handle_from_track_name(name), decoder}}});
        script += "DELETE FROM media WHERE fileId = " + std::to_string(id) + ";\n" +
                  "INSERT OR IGNORE INTO media (name, fileId, handler) VALUES(" + sql_text(name) + ", " +
                  std::to_string(id) + ", " + sql_text(handler) + ");\n";
    }
    script += "COMMIT;\n";
    if (tracks.size() != std::size_t(folders) * files_per_folder) {
        state.SkipWithError("the scan did not store one track per file");
        return;
    }
    const std::string script_file = env().root + "/inserts.sql";
    std::ofstream(script_file, std::ios::binary) << script;
    const auto empty_both = [&] {
        metadb_test::sqlite3_run(ours_file, "DELETE FROM media;");
        std::filesystem::copy_file(ours_file, anchor_file, std::filesystem::copy_options::overwrite_existing);
    };
    const auto write_ours = [&] {
        content_store store;
        store.open(ours, false);
        {
            CSQLite::transactionScope transaction(store.db());
            for (const auto& [id, file_tracks] : tracks)
                store.replace_file_tracks(id, file_tracks);
        }
        store.close();
    };
    const auto write_anchor = [&] { metadb_test::sqlite3_run(anchor_file, ".read " + script_file); };
    // Once untimed, to see that both sides write the same rows.
    empty_both();
    write_ours();
    write_anchor();
    const std::string check = "SELECT COUNT(*), SUM(length(name)), COUNT(DISTINCT handler) FROM media;";
    if (metadb_test::sqlite3_run(ours_file, check) != metadb_test::sqlite3_run(anchor_file, check)) {
        state.SkipWithError("the two sides stored different rows");
        return;
    }
    empty_both();
    bench::against_anchor(state, write_ours, write_anchor, empty_both);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tracks.size()));
}
BENCHMARK(BM_MediaInsertsBesideSqlite3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
