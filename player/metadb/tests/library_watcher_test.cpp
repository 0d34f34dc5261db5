// The folder watcher on real folders made by the test: its runs and states,
// inotify notifications, the polling fallback (also over WebDAV on a
// lighttpd started by the test), its thread, and the hand-over of tracks to
// the main thread, which the test thread plays.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <sched.h>
#include <thread>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "foundation/zcl/threads/threads.h"
#include "platform/shared/crash_info.h"
#include "player/core/config/config_store.h"
#include "player/metadb/library/content_store.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "sdk/threads/main_thread_calls.h"
#include "player/metadb/library/folder_watcher.h"
#include "player/metadb/library/library_error_log.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/service/exceptions.h"
#include "sdk/metadb/file_info.h"
#include "sdk/input/input.h"
#include "sdk/net/location_key.h"

using namespace tlyn_library;
using tamberlyne_io::abort_callback;
using tamberlyne_io::file_ptr;

namespace {

constexpr GUID test_decoder = {0x51111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x77}};

std::atomic<media_folder_watcher*> g_watcher{nullptr};

int watcher_state() {
    media_folder_watcher* watcher = g_watcher;
    return watcher ? watcher->get_state() : -1;
}

// What the watcher's thread did, seen from the calls it makes.
struct thread_record {
    std::mutex lock;
    std::map<std::string, int> opens;
    std::vector<int> states;
    std::vector<std::string> listed;
    std::string name;
    std::string kernel_name;
    int nice = -100;
    int policy = -1;

    void note_state() {
        const int state = watcher_state();
        std::lock_guard<std::mutex> guard(lock);
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    int opens_of(const std::string& name_part) {
        std::lock_guard<std::mutex> guard(lock);
        int total = 0;
        for (const auto& [path, count] : opens)
            if (path.find(name_part) != std::string::npos) total += count;
        return total;
    }
};

thread_record* g_record = nullptr;
// While set, each listed file moves the test's clock by the step.
std::atomic<std::atomic<uint64_t>*> g_listing_ms{nullptr};
std::atomic<std::atomic<uint64_t>*> g_listing_ms_step{nullptr};

class one_track_reader : public input_info_reader {
public:
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override { info.replace_meta_field("title", "t"); }
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override { return stats; }
    tamberlyne_io::t_filestats stats;
};

// ".flac" files with the FLAC signature give one track; ".slow" files one
// track after 50 ms; anything else is not accepted.
class test_input_manager : public input_manager {
public:
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID* out_guid) override {
        if (cls != input_info_reader::class_guid) throw tamberlyne_io::exception_io_unsupported_format();
        const std::string p(path);
        g_record->note_state();
        {
            std::lock_guard<std::mutex> guard(g_record->lock);
            ++g_record->opens[p];
        }
        if (p.ends_with(".slow")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (p.ends_with(".flac")) {
            std::string head(4, '\0');
            hint->read(head.data(), 4, abort);
            if (head != "fLaC") throw tamberlyne_io::exception_io_data();
        } else {
            throw tamberlyne_io::exception_io_unsupported_format();
        }
        service_ptr_t<one_track_reader> reader = new service_impl_t<one_track_reader>();
        reader->stats = {hint->get_size(abort), hint->get_timestamp(abort)};
        if (out_guid) *out_guid = test_decoder;
        return reader;
    }
};

std::set<std::string> names_of(const metadb_handle_list_t& list) {
    std::set<std::string> out;
    for (std::size_t i = 0; i < list.get_count(); ++i)
        out.insert(make_location_key(list[i]->get_location()));
    return out;
}

// The folder's side: what the watcher reported, on the main thread.
class recording_client : public library_folder_client {
public:
    bool accepts_path(const char* path) override {
        g_record->note_state();
        std::lock_guard<std::mutex> guard(g_record->lock);
        g_record->listed.emplace_back(path);
        if (g_listing_ms) *g_listing_ms.load() += *g_listing_ms_step.load();
        if (g_record->name.empty()) {
            g_record->name = zcl::current_thread_name();
            char kernel[16] = {};
            ::prctl(PR_GET_NAME, kernel);
            g_record->kernel_name = kernel;
            g_record->nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            g_record->policy = ::sched_getscheduler(0);
        }
        return true;
    }
    void on_items_added(const metadb_handle_list_t& items) override {
        added.push_back(names_of(items));
        for (const std::string& name : added.back())
            held.insert(name);
    }
    void on_items_removed(const metadb_handle_list_t& items) override {
        removed.push_back(names_of(items));
        for (const std::string& name : removed.back())
            held.erase(name);
    }
    void on_all_items_removed() override {
        ++forget_all_calls;
        held.clear();
    }
    void on_ready() override { ++ready; }
    void get_filter_text(zcl::string_base& out) override {
        g_record->note_state();
        out.set_bounded("*\n");
    }

    std::set<std::string> all_added() const {
        std::set<std::string> out;
        for (const auto& batch : added)
            out.insert(batch.begin(), batch.end());
        return out;
    }
    std::set<std::string> all_removed() const {
        std::set<std::string> out;
        for (const auto& batch : removed)
            out.insert(batch.begin(), batch.end());
        return out;
    }

    std::vector<std::set<std::string>> added;
    std::vector<std::set<std::string>> removed;
    // What a library would hold after the calls so far.
    std::set<std::string> held;
    int forget_all_calls = 0;
    int ready = 0;
};

// A directory watcher that can be told to report an overflow in place of
// the next batch.
class overflowing_watcher : public KV::folderWatcher {
public:
    overflowing_watcher(const std::string& path, std::atomic<bool>& overflow)
        : KV::folderWatcher(path), m_overflow(overflow) {}
    std::vector<change> readChanges() override {
        std::vector<change> real = KV::folderWatcher::readChanges();
        if (!real.empty() && m_overflow.exchange(false)) return {{KV::folderWatcher::rescan, {}, {}}};
        return real;
    }

private:
    std::atomic<bool>& m_overflow;
};

// The network file systems read their settings from a configuration store;
// the settings caches keep the first store they find, so one serves the whole
// program.
class config_environment : public ::testing::Environment {
public:
    using store_t = service_impl_single_t<config_store_impl>;
    void SetUp() override {
        config_store_impl::options options;
        options.folder = folder.path();
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        store = std::make_unique<store_t>(options);
    }
    void TearDown() override { store.reset(); }
    kvtest::tempFolder folder;
    std::unique_ptr<store_t> store;
};

config_environment* const g_config =
    static_cast<config_environment*>(::testing::AddGlobalTestEnvironment(new config_environment));

uint64_t steady_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

class LibraryWatcher : public ::testing::Test {
protected:
    LibraryWatcher() {
        g_record = &record;
        g_listing_ms = &clock_offset;
        g_listing_ms_step = &listing_ms;
        env.api.pin_main_thread();
        // Tags reach the track database on the main thread, as in the program.
        metadb2::set_main_thread_poster([](std::function<void()> work) { tlyn::postToMainThread(std::move(work)); });
        env.api.clear_class(input_manager::class_guid);
        env.api.add<input_manager>(service_ptr_t<input_manager>(new service_impl_t<test_input_manager>()));
        env.api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
        env.api.clear_class(tlyn::configStore::class_guid);
        env.api.add<tlyn::configStore>(g_config->store.get());
        library_error_log_reset_for_tests();
        music = env.profile + "/Music";
        data = env.profile + "/store";
        outside = env.profile + "/outside";
        for (const std::string& folder : {music, data, outside})
            std::filesystem::create_directories(folder);
        EXPECT_EQ(library_test::run_command("sox -n -r 8000 -c 1 '" + outside +
                                            "/tone.flac' synth 0.05 sine 440 2>/dev/null"),
                  0);
    }
    ~LibraryWatcher() override {
        stop_watcher();
        queue->run_all();
        metadb2::set_main_thread_poster(nullptr);
        g_record = nullptr;
        g_listing_ms = nullptr;
        g_listing_ms_step = nullptr;
    }

    void start(uint32_t flags, const std::string& root = {}) {
        folder_watcher_hooks hooks;
        hooks.clock = [this] { return (frozen ? 1000000 : steady_ms()) + clock_offset.load(); };
        hooks.run_pause_started = [this] { ++pauses; };
        hooks.make_dir_watcher = [this](const std::string& path) -> std::unique_ptr<KV::folderWatcher> {
            if (refuse_watch) throw KV::exception_folder_watcher_unavailable();
            return std::make_unique<overflowing_watcher>(path, overflow);
        };
        watcher = make_folder_watcher(client, std::move(hooks));
        g_watcher = watcher.get_ptr();
        watcher->start((root.empty() ? url("") : root).c_str(), data.c_str(), flags);
    }
    void stop_watcher() {
        if (watcher.is_valid()) watcher->stop();
        g_watcher = nullptr;
        watcher.release();
    }
    std::string url(const std::string& relative) const {
        return relative.empty() ? "file://" + music : "file://" + music + "/" + relative;
    }
    std::string track(const std::string& relative) const { return "0+" + url(relative); }
    // A FLAC file written in one go (create and write within microseconds).
    void put(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(music + "/" + relative).parent_path());
        std::filesystem::copy_file(outside + "/tone.flac", music + "/" + relative,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Runs the main-thread queue until done() holds; false after 30 s (a
    // bound for failure, not a speed goal).
    template <typename F> bool pump_until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            queue->run_all();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        queue->run_all();
        return done();
    }
    // pump_until, moving a frozen clock on by half a second each time: the
    // thread's pauses end whenever it is in one.
    template <typename F> bool pump_moving_clock(F done) {
        return pump_until([&] {
            clock_offset += 500;
            return done();
        });
    }
    // Waits for done() without running the main thread's queue.
    template <typename F> bool wait_until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }
    bool has_added(const std::string& relative) {
        return pump_until([&] { return client->all_added().count(track(relative)) != 0; });
    }
    bool reaches(int state) {
        return pump_until([&] { return watcher->get_state() == state; });
    }
    // Monitoring with the folder's tracks delivered and nothing queued.
    bool settled() {
        return pump_until([&] { return watcher->get_state() == watcher_monitoring && queue->size() == 0; });
    }
    std::string sql(const std::string& statement) {
        return metadb_test::sqlite3_run(data + "/content.sqlite", statement);
    }
    std::string console_text() {
        std::string out;
        for (const std::string& line : console->copy())
            out += line + "\n";
        return out;
    }
    int console_lines_with(const std::string& text) {
        const std::vector<std::string> lines = console->copy();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    metadb_test::temp_store db;
    library_test::library_env env;
    thread_record record;
    library_test::held_queue* queue = &env.queue();
    service_ptr_t<library_test::console_capture> console = new service_impl_t<library_test::console_capture>();
    service_ptr_t<recording_client> client = new service_impl_t<recording_client>();
    service_ptr_t<media_folder_watcher> watcher;
    std::string music, data, outside;
    std::atomic<uint64_t> clock_offset{0};
    // Pauses after a run that have taken their start from the clock: a clock
    // moved on before that would only move the pause's start.
    std::atomic<int> pauses{0};
    bool pauses_reach(int count) {
        return pump_until([&] { return pauses.load() >= count; });
    }
    std::atomic<bool> overflow{false};
    std::atomic<bool> refuse_watch{false};
    // A frozen clock moves only when the test moves it.
    std::atomic<bool> frozen{false};
    std::atomic<uint64_t> listing_ms{0};
};

// ---- Runs and states ---------------------------------------------------------------

TEST_F(LibraryWatcher, RunGoesThroughRescanAndReadingToMonitoringOnItsOwnThread) {
    put("a.flac");
    put("sub/b.flac");
    start(0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(client->all_added(), (std::set<std::string>{track("a.flac"), track("sub/b.flac")}));
    EXPECT_GE(client->ready, 1);
    EXPECT_EQ(record.states, (std::vector<int>{watcher_initializing, watcher_indexing_files, watcher_reading_tags}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "2\n");
    EXPECT_TRUE(pump_until([&] { return sql("SELECT value FROM config WHERE key = 'clean';") == "1\n"; }));

    EXPECT_EQ(record.name, "Tlyn Folder Watcher");
    EXPECT_EQ(record.kernel_name, zcl::cut_utf8("Tlyn Folder Watcher", 15));
    EXPECT_EQ(record.nice, std::min(19, ::getpriority(PRIO_PROCESS, 0) + 19));
    EXPECT_EQ(record.policy, SCHED_OTHER);
}

TEST_F(LibraryWatcher, WithoutMonitoringARunMakesOnePassOrOnlyAnnounces) {
    // A first single pass stores a.flac and leaves the store clean.
    put("a.flac");
    start(folder_flag_no_monitoring);
    ASSERT_TRUE(reaches(watcher_idle));
    stop_watcher();
    queue->run_all();
    ASSERT_EQ(client->all_added(), std::set<std::string>{track("a.flac")});

    struct {
        uint32_t flags;
        std::set<std::string> announced;
        bool lists_folder;
    } cases[] = {
        {folder_flag_no_monitoring | folder_flag_no_rescan_at_start, {track("a.flac")}, false},
        {folder_flag_no_monitoring, {track("a.flac"), track("b.flac")}, true},
    };
    put("b.flac");
    for (const auto& c : cases) {
        client->added.clear();
        client->ready = 0;
        record.listed.clear();
        start(c.flags);
        ASSERT_TRUE(pump_until([&] { return watcher->get_state() == watcher_idle && client->ready == 1; }));
        stop_watcher();
        queue->run_all();
        EXPECT_EQ(client->all_added(), c.announced) << c.flags;
        EXPECT_EQ(!record.listed.empty(), c.lists_folder) << c.flags;
        EXPECT_EQ(record.opens_of("a.flac"), 1) << "a stored file is read again";
    }
}

TEST_F(LibraryWatcher, FailedRunsReportOnceAndRetryAfterTenSeconds) {
    // Only the test moves the clock: real time spent on a loaded machine
    // between two steps must not count towards the ten seconds.
    frozen = true;
    // The store cannot be made where a file stands in for its folder.
    std::filesystem::remove_all(data);
    library_test::write_bytes(data, "not a folder");
    put("a.flac");
    start(0);
    ASSERT_TRUE(reaches(watcher_error));
    ASSERT_TRUE(pauses_reach(1));
    clock_offset += 10001;
    ASSERT_TRUE(pump_until([&] { return console_lines_with("failed") >= 1; }));
    // A second failed run with the same message prints nothing new.
    ASSERT_TRUE(pauses_reach(2)) << "no second run after ten seconds";
    queue->run_all();
    EXPECT_EQ(watcher->get_state(), watcher_error);
    EXPECT_EQ(console_lines_with("failed"), 1);

    std::filesystem::remove(data);
    std::filesystem::create_directories(data);
    clock_offset += 9000;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(watcher->get_state(), watcher_error) << "retried before ten seconds";
    clock_offset += 1001;
    ASSERT_TRUE(settled());
    EXPECT_EQ(client->all_added(), std::set<std::string>{track("a.flac")});
}

TEST_F(LibraryWatcher, AFolderThatIsNotThereFailsEachRunUntilItAppears) {
    struct stand_in {
        const char* name;
        bool file; // a file where the folder should be; else nothing
    };
    frozen = true;
    int index = 0;
    for (const stand_in c : {stand_in{"nothing", false}, stand_in{"a file", true}}) {
        SCOPED_TRACE(c.name);
        // Each case has a folder and a store of its own.
        music = env.profile + "/Music-" + std::to_string(index);
        data = env.profile + "/store-" + std::to_string(index++);
        std::filesystem::create_directories(data);
        if (c.file) library_test::write_bytes(music, "not a folder");
        const int failures_before = console_lines_with("failed");
        const int pauses_before = pauses;
        start(0);
        ASSERT_TRUE(reaches(watcher_error));
        ASSERT_TRUE(pump_until([&] { return console_lines_with("failed") == failures_before + 1; })) << console_text();
        EXPECT_EQ(console_lines_with("Music-" + std::to_string(index - 1) + " failed: file not found"), 1)
            << console_text();
        ASSERT_TRUE(pauses_reach(pauses_before + 1));
        clock_offset += 10001;
        ASSERT_TRUE(pauses_reach(pauses_before + 2)) << "no second run after ten seconds";
        queue->run_all();
        EXPECT_EQ(watcher->get_state(), watcher_error);
        EXPECT_EQ(console_lines_with("failed"), failures_before + 1) << "the same failure is told once";
        std::vector<library_error_entry> entries;
        uint32_t counter = 0;
        library_error_log_load(entries, counter);
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const library_error_entry& entry) {
            return entry.path == url("") && entry.reason == "file not found";
        })) << "the failure is in the library error log";

        std::filesystem::remove_all(music);
        put("a.flac");
        clock_offset += 10001;
        ASSERT_TRUE(settled());
        EXPECT_EQ(client->all_added().count(track("a.flac")), 1u);
        stop_watcher();
        queue->run_all();
    }
}

TEST_F(LibraryWatcher, DamagedStoreIsRebuiltAtOnceAndABusyOneKept) {
    put("a.flac");
    // A valid store to damage: its first page after the header overwritten,
    // or a file that is no database at all.
    start(0);
    ASSERT_TRUE(settled());
    stop_watcher();
    const std::string store = data + "/content.sqlite";
    const std::string good = library_test::read_bytes(store);
    ASSERT_GT(good.size(), 4096u);
    std::string trashed_schema = good;
    std::fill(trashed_schema.begin() + 100, trashed_schema.begin() + 4096, '\xA5');
    for (const std::string& damaged : {trashed_schema, std::string(4096, 'x')}) {
        library_test::write_bytes(store, damaged);
        client->added.clear();
        start(0);
        // No clock advance: the repeat after recovery does not wait.
        ASSERT_TRUE(pump_until([&] { return client->all_added().count(track("a.flac")) != 0; })) << console_text();
        ASSERT_TRUE(settled());
        EXPECT_TRUE(std::filesystem::exists(store + ".bad"));
        EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "1\n");
        stop_watcher();
        std::filesystem::remove(store + ".bad");
    }

    // sqlite3 holds the store past the store's busy wait.
    const std::string ready = env.profile + "/held";
    const std::string release = env.profile + "/release";
    // Made before the fork: the child of a process with threads may only
    // exec (a lock another thread held, malloc's say, stays held in it).
    const std::string script = "printf 'BEGIN EXCLUSIVE;\\n.shell touch %s\\n.shell while [ ! -e %s ]; do sleep "
                               "0.05; done\\nCOMMIT;\\n' '" +
                               ready + "' '" + release + "' | sqlite3 '" + data + "/content.sqlite'";
    const pid_t holder = fork();
    if (holder == 0) {
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(ready); }));
    const int pauses_before = pauses;
    start(0);
    const bool failed = reaches(watcher_error) && pauses_reach(pauses_before + 1);
    library_test::write_bytes(release, "");
    int status = 0;
    waitpid(holder, &status, 0);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(std::filesystem::exists(data + "/content.sqlite.bad"));
    clock_offset += 10001;
    ASSERT_TRUE(settled());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "1\n");
}

TEST_F(LibraryWatcher, ARebuiltStoreDropsTheTracksOfFilesDeletedMeanwhile) {
    put("a.flac");
    put("b.flac");
    start(0);
    ASSERT_TRUE(settled());
    ASSERT_EQ(client->held, (std::set<std::string>{track("a.flac"), track("b.flac")}));
    stop_watcher();
    queue->run_all();

    library_test::write_bytes(data + "/content.sqlite", std::string(4096, 'x'));
    std::filesystem::remove(music + "/b.flac");
    client->added.clear();
    start(0);
    ASSERT_TRUE(pump_until([&] { return client->all_added().count(track("a.flac")) != 0; }))
        << console_text();
    ASSERT_TRUE(settled());
    EXPECT_EQ(client->forget_all_calls, 1);
    EXPECT_EQ(client->held, std::set<std::string>{track("a.flac")});
}

// ---- Notifications ------------------------------------------------------------------

TEST_F(LibraryWatcher, FileCreatedAndWrittenInOneBurstIsOneDelivery) {
    start(0);
    ASSERT_TRUE(settled());
    client->added.clear();
    put("new.flac");
    ASSERT_TRUE(has_added("new.flac"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(client->added.size(), 1u);
    EXPECT_EQ(record.opens_of("new.flac"), 1);
    EXPECT_EQ(sql("SELECT name FROM media;"), track("new.flac") + "\n");
}

TEST_F(LibraryWatcher, EachFileReadIsNamedInTheCrashLog) {
    const std::string crash_log = env.profile + "/crash.log";
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(crash_log.c_str()));
    put("a.flac");
    start(0);
    const bool done = settled();
    stop_watcher();
    uPrintCrashInfo_SetLogPath(nullptr);
    ASSERT_TRUE(done);
    EXPECT_NE(library_test::read_bytes(crash_log).find("Media library index: " + url("a.flac") + "\n"),
              std::string::npos);
}

TEST_F(LibraryWatcher, RenameRemovesTheOldTrackAndAddsTheNew) {
    put("old.flac");
    start(0);
    ASSERT_TRUE(settled());
    client->added.clear();
    std::filesystem::rename(music + "/old.flac", music + "/new.flac");
    ASSERT_TRUE(has_added("new.flac"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(client->all_removed(), std::set<std::string>{track("old.flac")});
    EXPECT_EQ(client->all_added(), std::set<std::string>{track("new.flac")});
    EXPECT_EQ(client->removed.size(), 1u);
    EXPECT_EQ(sql("SELECT name FROM media;"), track("new.flac") + "\n");
}

// Within one burst the names in between are gone when the events are
// handled: the file moved into "new" is already under "renamed".
TEST_F(LibraryWatcher, FileMovedIntoAFolderThatIsThenRenamedEndsAtItsLastPath) {
    put("a.flac");
    start(0);
    ASSERT_TRUE(settled());
    // A folder made during the watch, and watched by now.
    put("new/b.flac");
    ASSERT_TRUE(has_added("new/b.flac"));
    ASSERT_TRUE(settled());
    client->added.clear();
    std::filesystem::rename(music + "/a.flac", music + "/new/a.flac");
    std::filesystem::rename(music + "/new", music + "/renamed");
    ASSERT_TRUE(has_added("renamed/a.flac"));
    ASSERT_TRUE(has_added("renamed/b.flac"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(client->all_removed(), (std::set<std::string>{track("a.flac"), track("new/b.flac")}));
    EXPECT_EQ(sql("SELECT name FROM media ORDER BY name;"),
              track("renamed/a.flac") + "\n" + track("renamed/b.flac") + "\n");
}

TEST_F(LibraryWatcher, RemovalOfAPathThatExistsAgainIsIgnored) {
    put("a.flac");
    start(0);
    ASSERT_TRUE(settled());
    std::filesystem::remove(music + "/a.flac");
    put("a.flac");
    // The file is read again (its time changed), and nothing left the
    // library on the way.
    ASSERT_TRUE(pump_until([&] { return record.opens_of("a.flac") == 2; }));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(client->removed.empty());
    EXPECT_EQ(sql("SELECT name FROM media;"), track("a.flac") + "\n");

    // A plain removal does go out.
    std::filesystem::remove(music + "/a.flac");
    ASSERT_TRUE(pump_until([&] { return client->all_removed().count(track("a.flac")) != 0; }));
}

TEST_F(LibraryWatcher, OverflowDropsTheBurstAndRescansOnce) {
    put("a.flac");
    start(0);
    ASSERT_TRUE(settled());
    record.listed.clear();
    overflow = true;
    put("b.flac");
    ASSERT_TRUE(has_added("b.flac"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(overflow);
    // The rescan listed the folder again: the old file is seen once more.
    EXPECT_EQ(std::count(record.listed.begin(), record.listed.end(), "a.flac"), 1);
    EXPECT_TRUE(pump_until([&] { return sql("SELECT value FROM config WHERE key = 'clean';") == "1\n"; }));
}

TEST_F(LibraryWatcher, NewSubFolderIsWatchedAndItsFilesIndexed) {
    start(0);
    ASSERT_TRUE(settled());
    // A folder made with its files in place, moved in from outside.
    std::filesystem::create_directories(outside + "/album/cd1");
    std::filesystem::copy_file(outside + "/tone.flac", outside + "/album/cd1/1.flac");
    std::filesystem::rename(outside + "/album", music + "/album");
    ASSERT_TRUE(has_added("album/cd1/1.flac"));
    // And a folder made in place, then a file written into it later.
    std::filesystem::create_directories(music + "/fresh");
    ASSERT_TRUE(settled());
    put("fresh/2.flac");
    ASSERT_TRUE(has_added("fresh/2.flac"));
    put("album/cd1/3.flac");
    ASSERT_TRUE(has_added("album/cd1/3.flac"));
}

TEST_F(LibraryWatcher, StoppingDropsQueuedDeliveriesAndTheNextRunBringsThem) {
    put("a.flac");
    start(0);
    ASSERT_TRUE(wait_until([&] { return watcher->get_state() == watcher_monitoring; }));
    ASSERT_GT(queue->size(), 0u);
    watcher->stop();
    queue->run_all();
    EXPECT_TRUE(client->added.empty());
    EXPECT_EQ(client->ready, 0);

    watcher->restart(folder_flag_no_rescan_at_start);
    ASSERT_TRUE(has_added("a.flac"));
    EXPECT_EQ(client->ready, 1);
    EXPECT_EQ(record.opens_of("a.flac"), 1);

    // A watcher released with deliveries queued reports nothing either. The
    // restarted run announces its tracks before it sets up the watch, and
    // without a rescan at start a file written in between is never seen:
    // the file is written once the run monitors.
    ASSERT_TRUE(wait_until([&] { return watcher->get_state() == watcher_monitoring; }));
    put("b.flac");
    ASSERT_TRUE(wait_until([&] {
        return record.opens_of("b.flac") == 1 && watcher->get_state() == watcher_monitoring && queue->size() > 0;
    }));
    client->added.clear();
    stop_watcher();
    queue->run_all();
    EXPECT_TRUE(client->added.empty());
}

TEST_F(LibraryWatcher, StopReturnsDuringALongScan) {
    for (int i = 0; i < 300; ++i)
        library_test::write_bytes(music + "/" + std::to_string(i) + ".slow", "x");
    start(0);
    ASSERT_TRUE(pump_until([&] { return record.opens_of(".slow") >= 5; }));
    watcher->stop();
    EXPECT_LT(record.opens_of(".slow"), 300);
    EXPECT_EQ(watcher->get_state(), watcher_idle);
}

// ---- Polling ----------------------------------------------------------------------

TEST_F(LibraryWatcher, RefusedWatchFallsBackToSpacedRescans) {
    refuse_watch = true;
    frozen = true;
    put("a.flac");
    // A rescan that takes 4 s (the clock moves while the folder is listed)
    // spaces the next one 80 s apart; a quick one 60 s.
    struct {
        uint64_t listing_ms;
        uint64_t spacing_ms;
    } cases[] = {{0, 60000}, {4000, 80000}};
    for (const auto& c : cases) {
        client->added.clear();
        std::filesystem::remove(music + "/b.flac");
        listing_ms = c.listing_ms;
        start(0);
        ASSERT_TRUE(has_added("a.flac"));
        ASSERT_TRUE(reaches(watcher_idle));
        listing_ms = 0;
        client->added.clear();
        put("b.flac");
        clock_offset += c.spacing_ms - 1;
        // Whenever the loop looks, less than the spacing has passed since the
        // end of the last rescan.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        queue->run_all();
        EXPECT_EQ(client->all_added().count(track("b.flac")), 0u) << c.spacing_ms;
        EXPECT_EQ(watcher->get_state(), watcher_idle);
        ASSERT_TRUE(pump_moving_clock([&] { return client->all_added().count(track("b.flac")) != 0; }))
            << c.spacing_ms;
        ASSERT_TRUE(reaches(watcher_idle));
        stop_watcher();
    }
    // One console line and one error-log entry per refused watch (the log
    // keeps each path and reason once per run).
    EXPECT_EQ(console_lines_with("cannot be set up"), 2);
    const std::string log = library_test::read_bytes(env.profile + "/library-error-log.txt");
    EXPECT_NE(log.find(url("")), std::string::npos) << log;
}

TEST_F(LibraryWatcher, WebdavFolderIsPolledAndIdleBetweenRescans) {
    kvtest::tempFolder folder;
    const std::string root = folder.path() + "/root";
    // Sub-folders are listed ahead by the remote listing workers.
    for (const char* sub : {"/music/x", "/music/y/z"}) {
        std::filesystem::create_directories(root + sub);
        std::filesystem::copy_file(outside + "/tone.flac", root + sub + "/in.flac");
    }
    std::filesystem::copy_file(outside + "/tone.flac", root + "/music/a.flac");
    ::chmod(folder.path().c_str(), 0755);
    ASSERT_EQ(library_test::run_command("chmod -R a+rX '" + root + "'"), 0);
    kvtest::lighttpdServer server(folder.path(), root);
    const std::string base = "webdav-http://127.0.0.1:" + std::to_string(server.port()) + "/music";
    frozen = true;
    start(0, base);
    ASSERT_TRUE(pump_until([&] { return client->all_added().size() == 3; }));
    EXPECT_EQ(client->all_added(), (std::set<std::string>{"0+" + base + "/a.flac", "0+" + base + "/x/in.flac",
                                                          "0+" + base + "/y/z/in.flac"}));
    ASSERT_TRUE(reaches(watcher_idle));
    EXPECT_EQ(console_lines_with("cannot be set up"), 1);

    std::filesystem::copy_file(outside + "/tone.flac", root + "/music/b.flac");
    ::chmod((root + "/music/b.flac").c_str(), 0644);
    clock_offset += 59000;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    queue->run_all();
    EXPECT_EQ(client->all_added().count("0+" + base + "/b.flac"), 0u);
    EXPECT_EQ(watcher->get_state(), watcher_idle);
    ASSERT_TRUE(pump_moving_clock([&] { return client->all_added().count("0+" + base + "/b.flac") != 0; }));
    ASSERT_TRUE(reaches(watcher_idle));
}

// ---- Bad input ----------------------------------------------------------------------

TEST_F(LibraryWatcher, LinkLoopAndOddNamesNeitherRecurseNorStopTheWatch) {
    start(0);
    ASSERT_TRUE(settled());
    std::filesystem::create_directory_symlink("..", music + "/loop");
    std::filesystem::create_directories(music + "/deeper");
    std::filesystem::create_directory_symlink("..", music + "/deeper/up");
    put("after-loop.flac");
    ASSERT_TRUE(has_added("after-loop.flac"));
    put("\xff\xfe.flac");
    put("after-odd.flac");
    ASSERT_TRUE(has_added("after-odd.flac"));
    ASSERT_TRUE(settled());
    // Anchored at the Music folder: the temporary folder's random name may
    // hold "up/" itself.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media WHERE name LIKE '%/Music/loop/%' OR name LIKE '%/Music/deeper/up/%';"),
              "0\n");
    EXPECT_EQ(watcher->get_state(), watcher_monitoring);
}

TEST_F(LibraryWatcher, RemovedFolderEndsTheWatchAndItsTracksLeave) {
    put("a.flac");
    put("sub/b.flac");
    start(0);
    ASSERT_TRUE(settled());
    std::filesystem::remove_all(music);
    ASSERT_TRUE(pump_until([&] {
        return client->all_removed() == std::set<std::string>{track("a.flac"), track("sub/b.flac")} &&
               watcher->get_state() == watcher_error;
    })) << console_text() << watcher->get_state() << ::testing::PrintToString(client->all_removed());
    EXPECT_EQ(console_lines_with("stopped watching"), 1);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM media;"), "0\n");

    // The folder back: the next run finds it again.
    put("a.flac");
    ASSERT_TRUE(pauses_reach(1));
    clock_offset += 10001;
    ASSERT_TRUE(has_added("a.flac"));
}

} // namespace
