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
//
// And the first scan of a new library of 1,500 tagged FLAC files in 30
// folders, through the standard component's reader (stream info and tags
// read in the process, the files read side by side), beside python3 with
// mutagen reading the same tags and stream info of every file. Each scan has
// a tree of new paths (hard links to the same files), so the track database
// has no info for them yet and every file is read. The scan is timed until
// the track database has written the records it made.
//
// Ours reads on several threads and the peers are other processes: every case
// reports each side's CPU time (all of our threads; the peer's process)
// beside the wall time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/anchor.h"
#include "bench/library_stubs.h"
#include "foundation/zcl/format.h"
#include "player/metadb/library/folder_tree.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "plugins/input-std/codec_file_input.h"
#include "plugins/input-std/tag_processors.h"
#include "sdk/input/input_entry_open.h"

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
    bench::against_anchor_with_cpu(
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
    bench::against_anchor_with_cpu(state, write_ours, write_anchor, empty_both);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tracks.size()));
}
BENCHMARK(BM_MediaInsertsBesideSqlite3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Every info read goes to one input.
template <typename entry_type> class one_input_manager : public input_manager {
public:
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID* out_guid) override {
        service_ptr out;
        input_entry_open_interface(out, *m_entry, cls, hint, path, nullptr, abort);
        if (out_guid) *out_guid = m_entry->get_guid();
        return out;
    }

private:
    service_ptr_t<input_entry_v3> m_entry = static_cast<input_entry_v3*>(new service_impl_t<entry_type>());
};

constexpr int flac_folders = 30;
constexpr int flac_per_folder = 50;

// One tagged FLAC file of 3 s, linked under new names for every scan.
struct flac_library {
    std::string root;
    std::string source;
    int made = 0;

    flac_library() {
        char pattern[] = "/tmp/tam-flac-scan-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        source = root + "/source.flac";
        const std::string command =
            "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3 -ac 2 -c:a flac"
            " -metadata title='A Title' -metadata artist='Someone' -metadata album='An Album'"
            " -metadata album_artist='Various' -metadata date=2004 -metadata genre=Rock"
            " -metadata track=3/12 -metadata disc=1 -metadata REPLAYGAIN_TRACK_GAIN='-3.20 dB'"
            " -metadata REPLAYGAIN_TRACK_PEAK=0.812345 -metadata comment='A comment' '" +
            source + "'";
        if (std::system(command.c_str()) != 0) source.clear();
        // Python's own start beside a scan is part of what it costs.
        std::ofstream(root + "/peer.py") << R"(import os, sys
import mutagen.flac
n = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in sorted(names):
        if not name.endswith('.flac'):
            continue
        f = mutagen.flac.FLAC(os.path.join(folder, name))
        i = f.info
        fields = (i.sample_rate, i.channels, i.bits_per_sample, i.total_samples, i.length, i.bitrate)
        tags = {k: v for k, v in f.tags.items()} if f.tags else {}
        n += len(tags) + len(fields)
)";
    }
    ~flac_library() { std::filesystem::remove_all(root); }

    // A tree of new names: folders x files.
    std::string make_tree(int folders_made, int files) {
        const std::string tree = root + "/music" + std::to_string(made++);
        for (int a = 0; a < folders_made; ++a) {
            const std::string folder = tree + "/Album " + std::to_string(a);
            std::filesystem::create_directories(folder);
            for (int c = 0; c < files; ++c)
                std::filesystem::create_hard_link(source, folder + "/" + std::to_string(c + 1) + " Track.flac");
        }
        return tree;
    }
};

flac_library& flacs() {
    static flac_library library;
    return library;
}

void run_program(const std::vector<std::string>& words) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// A first scan of tree into a new store; false when a file was left unread.
bool first_scan(const std::string& tree, const std::string& data, std::size_t expected_tracks) {
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    CFSTree scan(service_ptr_t<library_folder_client>(new service_impl_t<accept_all_client>()));
    scan.Open("file://" + tree, data);
    scan.rescan();
    TreeOpState op(scan);
    scan.ProcessQueue(op);
    op.Finish();
    // The track database's writes of the new records belong to the scan: they
    // end before it is timed as done, not on the store's thread during the
    // peer's turn.
    metadb2::current_store().flush();
    return scan.queue.empty() && scan.added.size() == expected_tracks;
}

template <typename entry_type> void use_reader() {
    env().lib.api.clear_class(input_manager::class_guid);
    env().lib.api.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<one_input_manager<entry_type>>()));
    for (const GUID& cls : {tag_processor_id3v2::class_guid, tag_processor_trailing::class_guid})
        env().lib.api.clear_class(cls);
    env().lib.api.add<tag_processor_id3v2>(
        service_ptr_t<tag_processor_id3v2>(new service_impl_t<input_std::tag_processor_id3v2_impl>()));
    env().lib.api.add<tag_processor_trailing>(
        service_ptr_t<tag_processor_trailing>(new service_impl_t<input_std::tag_processor_trailing_impl>()));
}

void BM_TaggedFlacFirstScanBesideMutagen(benchmark::State& state) {
    if (flacs().source.empty()) {
        state.SkipWithError("ffmpeg could not make the FLAC file");
        return;
    }
    const std::size_t files = std::size_t(flac_folders) * flac_per_folder;
    use_reader<input_std::codec_file_input>();
    const std::string data = flacs().root + "/store";
    std::string tree = flacs().make_tree(flac_folders, flac_per_folder);
    bool complete = true;
    bench::against_anchor_with_cpu(
        state, [&] { complete = first_scan(tree, data, files) && complete; },
        [&] {
            run_program({"/usr/bin/python3", flacs().root + "/peer.py", tree});
        },
        [&] {
            std::filesystem::remove_all(tree);
            tree = flacs().make_tree(flac_folders, flac_per_folder);
        });
    std::filesystem::remove_all(tree);
    if (!complete) state.SkipWithError("a scan did not read every file");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(files));
}
BENCHMARK(BM_TaggedFlacFirstScanBesideMutagen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
