/*
 * Gives the track database tests a core API object, a store in a throwaway folder and an outside
 * look at its file. Building a temp_store first sets up the core, which lasts for the whole
 * process and takes its answers from one shared test_state, and then installs the store as the
 * current one until the destructor takes it away. The profile folder is likewise shared and
 * removed at exit, while each temp_store has its own. sqlite3_run() works from a separate process,
 * so writes still queued in the store must be flushed before it can see them.
 */
#include "player/metadb/tests/support/metadb_test_env.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/main_loop.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/service_registry.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "sdk/service/exceptions.h"

namespace metadb_test {

namespace {

const std::string& profile_folder() {
    // Never destroyed: the clean-up at exit still needs the name.
    static const std::string* folder = [] {
        char pattern[] = "/tmp/metadb-test-profile-XXXXXX";
        auto made = new std::string(mkdtemp(pattern));
        // The handler calls profile_folder() again at exit; the static is set by then, so it gets
        // the existing name and no second folder is made.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(profile_folder(), ec);
        });
        return made;
    }();
    return *folder;
}

class test_state final : public core_program_state {
public:
    core_window_handle main_window() const override { return {}; }
    bool shutting_down() const override { return m_shutting_down.load(); }
    // A profile of its own, so that services reaching the profile (the
    // configuration store among them) never write into the working folder.
    const char* profile_path() const override { return profile_folder().c_str(); }
    bool initializing() const override { return false; }
    bool portable_mode() const override { return false; }
    bool quiet_mode() const override { return false; }
    std::atomic<bool> m_shutting_down{false};
};

test_state& state() {
    // Built on first use, so set_shutting_down() works before ensure_core() has run.
    static test_state s;
    return s;
}

} // namespace

void ensure_core() {
    static bool done = [] {
        // index and api are static because g_core_api goes on pointing at api after this lambda
        // has returned.
        static service_class_index index;
        index.build(service_factory_base::list_head(), 1);
        static core_api_impl api(index, main_thread_record::program(), state());
        g_core_api = &api;
        return true;
    }();
    (void)done;
}

// The value stays for later tests in the same process, so a test that sets it to true has to set
// it back.
void set_shutting_down(bool value) {
    state().m_shutting_down = value;
}

temp_store::temp_store(bool unclean_exit, const std::string& existing_file) {
    ensure_core();
    char pattern[] = "/tmp/metadb-test-XXXXXX";
    folder = mkdtemp(pattern);
    path = folder + "/metadb.sqlite";
    // The copy has to be in place before the store is installed on that path. The source file is
    // left unchanged, and copy_file throws if it is missing.
    if (!existing_file.empty()) std::filesystem::copy_file(existing_file, path);
    metadb2::store_options options;
    options.path = path;
    options.uncleanExit = unclean_exit;
    options.tokens = [] { return service_ptr(); };
    metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
}

temp_store::~temp_store() {
    // The store goes before the folder, so that it is not left working on deleted files.
    metadb2::install_store(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

std::string sqlite3_run(const std::string& path, const std::string& sql) {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe failed>";
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // A store another thread is writing is waited for, not reported busy.
        execlp("sqlite3", "sqlite3", "-cmd", ".timeout 10000", path.c_str(), sql.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when sqlite3 could not be started. It ends the child at once, which would
        // otherwise go on running the tests; the caller then gets an empty string.
        _exit(127);
    }
    // The parent must give up its writing end, or read() below would never report the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading: output larger than the pipe holds would block the child, and
    // waiting first would then never end.
    waitpid(child, &status, 0);
    return out;
}

std::string unique_path(const char* stem) {
    static std::atomic<int> counter{0};
    return std::string("file:///music/") + stem + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".flac";
}

uint64_t title_length_client::hash_of_track(const file_info& info, const playable_location&) {
    // The track must have a title, as strlen needs a string. Titles of equal length share a key:
    // "one" and "two" both give 3.
    return std::strlen(info.meta_value_by_name("title"));
}

metadb_v2_rec_t titled(const char* title) {
    file_info_impl info;
    info.append_meta_field("title", title);
    return {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr};
}

std::map<uint32_t, std::string> read_subsong_titles(const std::string& native_path) {
    std::ifstream in(native_path);
    if (!in) throw tamberlyne_io::exception_io_not_found();
    std::map<uint32_t, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        uint32_t subsong;
        std::string title;
        // An empty line fails here too. If a subsong number occurs twice, the later line wins.
        if (!(fields >> subsong >> title))
            throw tamberlyne_io::exception_io_data("Unsupported format or corrupted file");
        out[subsong] = title;
    }
    return out;
}

} // namespace metadb_test
