// Garbage collection of the track database in a real metadb.sqlite: a clock
// the test sets, a real configuration store in the profile, playlists held as
// plain lists, the start-up timer and main-thread queue run by hand, and
// sqlite3 planting and reading rows from outside.
#include "player/metadb/metadb_gc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "player/core/config/config_store.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/list_playlist_manager.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/initquit.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/test_core_api.h"

using metadb_test::sqlite3_run;
using metadb_test::temp_store;

namespace {

// 2022 in Windows file time.
constexpr uint64_t t0 = 133000000000000000ULL;
// One day in the same unit as t0, so sums such as t0 + 7 * day can be given to the test clock
// directly.
constexpr uint64_t day = metadb2::gc_day;

// Timers are only recorded; the test fires them while the program still
// holds the handle.
class recorded_timers : public main_thread_timer_service {
public:
    // Holds one timer at a time: a further call replaces the delay, the callback and the flag. The
    // returned handle stands for the timer, and the program cancels by letting go of it.
    service_ptr add_timer(double seconds, const completion_notify::ptr& callback) override {
        this->seconds = seconds;
        this->callback = callback;
        // A new flag for each timer, so the late end of an earlier handle clears its own flag and
        // not that of the timer now recorded.
        alive = std::make_shared<bool>(true);
        return new service_impl_t<handle_object>(alive);
    }
    // Runs the callback on the calling thread. It returns false without calling anything when no
    // timer was added or its handle is gone.
    bool fire() {
        if (!live()) return false;
        callback->on_completion(0);
        return true;
    }
    bool live() const { return alive && *alive; }
    double seconds = 0;
    completion_notify::ptr callback;

private:
    class handle_object : public service_base {
    public:
        explicit handle_object(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
        // Runs when the last reference to the handle goes, which is how live() learns of a
        // cancelled timer. The flag is shared, so it stays valid whichever side ends first.
        ~handle_object() { *m_alive = false; }

    private:
        std::shared_ptr<bool> m_alive;
    };
    std::shared_ptr<bool> alive;
};

using store_t = service_impl_single_t<config_store_impl>;

class GarbageCollection : public ::testing::Test {
protected:
    GarbageCollection() {
        api.profile_path = store.folder;
        services_available = true;
        config_store_impl::options options;
        options.folder = store.folder;
        // Drops what it is handed, so work the configuration store posts is not run in these
        // tests.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = std::make_unique<store_t>(options);
        // Cleared before the add, so that a lookup finds this fixture's store and not one
        // registered earlier. The other replaced services follow the same pattern.
        api.clear_class(tlyn::configStore::class_guid);
        api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(config.get()));
        api.add<console_sink>(service_ptr_t<console_sink>(console.get_ptr()));
        api.clear_class(playlist_manager::class_guid);
        api.add<playlist_manager>(service_ptr_t<playlist_manager>(playlists.get_ptr()));
        // Cleared without a replacement: these tests run with no library manager registered.
        api.clear_class(library_manager::class_guid);
        api.clear_class(main_thread_timer_service::class_guid);
        api.add<main_thread_timer_service>(service_ptr_t<main_thread_timer_service>(timers.get_ptr()));
        api.clear_class(main_thread_queue::class_guid);
        api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(queue.get_ptr()));
        // The clock reads now through this fixture, so a test moves time by assigning to now. The
        // destructor has to take the clock out again before the fixture ends.
        metadb2::set_hint_clock([this] { return now.load(); });
        // The collector's state outlives a fixture, so whatever an earlier test left is reset
        // before this one starts and again when it ends.
        metadb2::gc_reset_for_tests();
        // The store's tables exist before sqlite3 plants rows.
        metadb2::current_store().write([](metadb2::writeScope2&) {});
    }
    // The flush comes first, so that a queued run finishes while the clock, the console and the
    // configuration it uses still exist.
    ~GarbageCollection() override {
        metadb2::current_store().flush();
        metadb2::gc_reset_for_tests();
        // Replaces the lambda that holds a pointer to this fixture, which would dangle after the
        // destructor.
        metadb2::set_hint_clock({});
        // The registry lets go of the configuration store before it ends.
        api.clear();
        config.reset();
    }

    // -99 is the default for a key that is not set, which tells it apart from a stored 0.
    int64_t setting(const char* key) { return config->getConfigInt(key, -99); }
    void set(const char* key, int64_t value) { config->setConfigInt(key, value); }

    // Decides at the time given and waits for a run it queued.
    void decide(uint64_t at, bool forced = false) {
        now = at;
        metadb2::garbageCollect(forced);
        metadb2::current_store().flush();
    }
    // Reads and empties the console, so a second call answers for newer lines alone. A test that
    // also wants trimmed_line() must ask for that first.
    bool triggered() {
        bool seen = false;
        for (const std::string& line : console->copy())
            seen = seen || line == "metadb garbage collect triggered";
        clear_console();
        return seen;
    }
    void clear_console() {
        std::lock_guard<std::mutex> guard(console->lock);
        console->lines.clear();
    }
    // sqlite3 must print nothing: an error message, or a statement that returns rows, fails the
    // test.
    void plant(const std::string& sql) { EXPECT_EQ(sqlite3_run(store.path, sql), ""); }
    std::string names() { return sqlite3_run(store.path, "SELECT name FROM metadb ORDER BY name"); }
    // The console line a run ends with.
    std::string trimmed_line() {
        std::string found;
        // Goes on after a match, so with several runs on the console the latest line is returned,
        // and "" when no run has ended.
        for (const std::string& line : console->copy())
            if (line.rfind("metadb garbage collect: trimmed", 0) == 0) found = line;
        return found;
    }
    // Looks up to 1000 times with 10 ms between, so it gives up after about ten seconds. Meant for
    // lines that may come after the run itself has returned.
    bool wait_for_line(const std::string& wanted) {
        for (int i = 0; i < 1000; ++i) {
            for (const std::string& line : console->copy())
                if (line == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Declared first and so destroyed last, after the playlists and the track handles they hold.
    temp_store store;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    std::unique_ptr<store_t> config;
    service_ptr_t<library_test::console_capture> console =
        new service_impl_t<library_test::console_capture>();
    service_ptr_t<metadb_test::list_playlist_manager> playlists =
        new service_impl_t<metadb_test::list_playlist_manager>();
    service_ptr_t<recorded_timers> timers = new service_impl_t<recorded_timers>();
    service_ptr_t<library_test::held_queue> queue = new service_impl_t<library_test::held_queue>();
    // Atomic so that the clock can be read on another thread while a test moves it.
    std::atomic<uint64_t> now{t0};
};

// With no last run stored, the first decision records the time and collects nothing. A run is then
// due exactly seven days later: one tick before is too early.
TEST_F(GarbageCollection, ANewProfileOnlyStartsTheClock) {
    decide(t0);
    EXPECT_FALSE(triggered());
    EXPECT_EQ(setting(metadb2::gc_last_run_key), static_cast<int64_t>(t0));
    decide(t0 + 7 * day - 1);
    EXPECT_FALSE(triggered());
    decide(t0 + 7 * day);
    // Checked before triggered(), which empties the console.
    EXPECT_NE(trimmed_line(), "");
    EXPECT_TRUE(triggered());
    EXPECT_EQ(setting(metadb2::gc_last_run_key), static_cast<int64_t>(t0 + 7 * day));
}

TEST_F(GarbageCollection, IntervalSuppressionAndMarker) {
    struct scheduled_case {
        int64_t interval; // -99: not set
        int64_t suppress;
        // Time since the last run, which is put back to t0 for each case.
        uint64_t after;
        bool runs;
    };
    // Interval 0 is due at once. An interval that is missing or negative acts as seven days, so 6
    // days is too early and 7 is enough. Suppression wins even when 30 days have passed against an
    // interval of 7.
    const scheduled_case cases[] = {
        {0, 0, 0, true},        {-99, 0, 6 * day, false}, {-99, 0, 7 * day, true}, {-5, 0, 6 * day, false},
        {-5, 0, 7 * day, true}, {1, 0, day, true},        {7, 1, 30 * day, false},
    };
    for (const scheduled_case& c : cases) {
        // The key is deleted for this case, because storing -99 would test a negative interval
        // instead of a missing one.
        if (c.interval == -99)
            config->deleteConfigInt(metadb2::gc_interval_key);
        else
            set(metadb2::gc_interval_key, c.interval);
        set(metadb2::gc_suppress_key, c.suppress);
        set(metadb2::gc_last_run_key, static_cast<int64_t>(t0));
        // A run moves the stored time of the last run, so without setting it to t0 above, one case
        // would shift the start of the next.
        decide(t0 + c.after);
        EXPECT_EQ(triggered(), c.runs) << c.interval << " " << c.suppress << " " << c.after / day;
    }

    // The marker stops scheduled and forced runs alike.
    std::ofstream(store.folder + "/" + metadb2::gc_marker_file) << "";
    // Nothing holds this track, so a forced run would delete its row. That it is still there at
    // the end shows that no run took place.
    plant("INSERT INTO metadb (name) VALUES ('0+file:///gone.flac')");
    set(metadb2::gc_suppress_key, 0);
    set(metadb2::gc_interval_key, 0);
    // Interval 0 and no suppression make a scheduled run due, which leaves the marker file as what
    // stops it.
    decide(t0 + 100 * day);
    decide(t0 + 100 * day, true);
    EXPECT_FALSE(triggered());
    EXPECT_EQ(names(), "0+file:///gone.flac\n");
}

TEST_F(GarbageCollection, StartUpTimerAndCommandLine) {
    auto handler = metadb2::gc_on_token;
    // The token must match in full and in case: a longer switch or an upper-case one is left to
    // other handlers.
    EXPECT_EQ(handler("/garbage-collect-now"), commandline_handler::not_handled);
    EXPECT_EQ(handler("/GARBAGE-COLLECT"), commandline_handler::not_handled);

    // Quiet: nothing starts; the switch is only remembered.
    api.quiet_mode = true;
    metadb2::gc_on_init();
    EXPECT_FALSE(metadb2::gc_initialised());
    EXPECT_FALSE(metadb2::gc_timer_armed());
    EXPECT_EQ(handler("/garbage-collect"), commandline_handler::handled);
    EXPECT_TRUE(metadb2::gc_forced_run_pending());
    // Start-up has not happened, so the switch sets the pending flag and posts nothing to the main
    // thread.
    EXPECT_EQ(queue->size(), 0u);

    // The switch before start-up shortens the first wait to 5 s and forces
    // the run.
    api.quiet_mode = false;
    // The row has no last-seen time, so a scheduled run would stamp and keep it. Its removal below
    // shows that the timer's run was a forced one.
    plant("INSERT INTO metadb (name) VALUES ('0+file:///unheld.flac')");
    metadb2::gc_on_init();
    EXPECT_TRUE(metadb2::gc_initialised());
    // Start-up uses up the pending switch, so it does not force a later run as well.
    EXPECT_FALSE(metadb2::gc_forced_run_pending());
    EXPECT_EQ(timers->seconds, 5.0);
    // Succeeds only while the program still holds the timer handle, so this also checks that
    // start-up kept it.
    ASSERT_TRUE(timers->fire());
    metadb2::current_store().flush();
    EXPECT_FALSE(timers->live());
    EXPECT_TRUE(triggered());
    EXPECT_EQ(names(), "");

    // After start-up the switch posts a forced run, which cancels the timer.
    metadb2::gc_reset_for_tests();
    metadb2::gc_on_init();
    // Without a pending switch the first wait is 60 seconds.
    EXPECT_EQ(timers->seconds, 60.0);
    EXPECT_TRUE(timers->live());
    plant("INSERT INTO metadb (name) VALUES ('0+file:///later.flac')");
    EXPECT_EQ(handler("/garbage-collect"), commandline_handler::handled);
    // The handler queues the run instead of doing it on the spot. The test then works the queue by
    // hand and flushes the store before it looks at the rows.
    EXPECT_EQ(queue->size(), 1u);
    queue->run_all();
    metadb2::current_store().flush();
    // The forced run lets go of the start-up timer, so no timed run follows it.
    EXPECT_FALSE(timers->live());
    EXPECT_EQ(names(), "");
    metadb2::gc_on_quit();
}

TEST_F(GarbageCollection, ForcedRunKeepsOnlyWhatIsInUse) {
    // Five rows, of which two are in use. The other three fail in different ways: another subsong
    // of a listed path, a row with no last-seen time, and one seen a single tick ago, which shows
    // that a forced run does not wait for the retention.
    plant("INSERT INTO metadb (name, lastseen) VALUES ('0+file:///held.flac', NULL), "
          "('2+file:///listed.flac', 5), ('0+file:///listed.flac', 5), ('0+file:///new.flac', NULL), "
          "('0+file:///recent.flac', " +
          std::to_string(t0 - 1) + ")");
    // The variable has to live past the run, because the handle's existence is what marks the
    // track as in use.
    metadb_handle_ptr held = metadb_handle_create(playable_location("file:///held.flac", 0));
    playlists->playlists.push_back({metadb_handle_create(playable_location("file:///listed.flac", 2))});
    set(metadb2::gc_removed_key, 0);
    decide(t0, true);
    EXPECT_EQ(names(), "0+file:///held.flac\n2+file:///listed.flac\n");
    // DISTINCT gives a single line only if both kept rows were stamped with t0, replacing the
    // missing time of one and the 5 of the other.
    EXPECT_EQ(sqlite3_run(store.path, "SELECT DISTINCT lastseen FROM metadb"), std::to_string(t0) + "\n");
    EXPECT_TRUE(std::regex_match(
        trimmed_line(), std::regex(R"(metadb garbage collect: trimmed 3 records out of 5 in \d+\.\d{6})")))
        << trimmed_line();
    // The counter was set to 0 above, so 3 is what this run removed.
    EXPECT_EQ(setting(metadb2::gc_removed_key), 3);
    EXPECT_EQ(setting(metadb2::gc_last_run_key), static_cast<int64_t>(t0));
}

TEST_F(GarbageCollection, ScheduledRunsKeepRowsForTheRetention) {
    const std::string never_seen = "0+file:///never-seen.flac";
    plant("INSERT INTO metadb (name) VALUES ('" + never_seen + "'), ('0+file:///was-held.flac')");
    {
        // The handle lives for this block only: the first run sees the track in use, the later
        // ones do not.
        metadb_handle_ptr held = metadb_handle_create(playable_location("file:///was-held.flac", 0));
        metadb2::garbage_collection_task(false);
    }
    // Both rows now carry t0, one because it is held and the other because a row without a time
    // starts its retention at the first run that meets it.
    EXPECT_EQ(sqlite3_run(store.path, "SELECT lastseen FROM metadb ORDER BY name"),
              std::to_string(t0) + "\n" + std::to_string(t0) + "\n");

    // The retention is 84 days. One tick short of it both rows stay, and one tick past it both go.
    now = t0 + 84 * day - 1;
    metadb2::garbage_collection_task(false);
    EXPECT_EQ(names(), never_seen + "\n0+file:///was-held.flac\n");
    now = t0 + 84 * day + 1;
    metadb2::garbage_collection_task(false);
    EXPECT_EQ(names(), "");
}

// An index registered again with a negative retention keeps its records for
// that many days, across a restart.
TEST_F(GarbageCollection, IndexRetentionBeyondTheFloorKeepsRecords) {
    constexpr GUID id = {0x5A5A5A5A, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    auto& manager = metadb2::metadb_index_manager_impl::instance();
    service_ptr_t<metadb_index_client> client(new service_impl_t<metadb_test::title_length_client>());
    manager.add(client, id, 10 * day);
    // The 100 days are negated and cast to unsigned, where they wrap to a huge number. The index
    // has to store them as 100 days, replacing the 10 given before.
    manager.add(client, id, static_cast<uint64_t>(-static_cast<int64_t>(100 * day)));
    // Taking the client away leaves the index's row and its retention in the database, so the rest
    // of the test runs without a client.
    manager.remove(id);
    EXPECT_EQ(sqlite3_run(store.path, "SELECT retention FROM metadb_indexes"),
              std::to_string(100 * day) + "\n");
    // A restart reads the file again.
    {
        metadb2::store_options options;
        options.path = store.path;
        options.tokens = [] { return service_ptr(); };
        // Puts a new store on the same file in place of the current one, so the retention can come
        // only from the database.
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
    }
    metadb2::current_store().write([](metadb2::writeScope2&) {});
    EXPECT_EQ(sqlite3_run(store.path, "SELECT retention FROM metadb_indexes"),
              std::to_string(100 * day) + "\n");

    const std::string table = metadb2::index_table_name(id);
    const std::string data = metadb2::index_data_table_name(id);
    // Plants two tracks, each with a row in the index table and one in its data table. At the run
    // below the first was seen 90 days ago and the second 290.
    plant("INSERT INTO metadb (name, lastseen) VALUES ('0+file:///rated.flac', " + std::to_string(t0) +
          "), ('0+file:///old.flac', " + std::to_string(t0 - 200 * day) + "); INSERT INTO " + table +
          " VALUES (7, '0+file:///rated.flac'), (8, '0+file:///old.flac'); INSERT INTO " + data +
          " VALUES (7, x'01'), (8, x'02');");
    // 90 days is past the usual 84 but within the index's 100, so the rated track stays on account
    // of the index.
    now = t0 + 90 * day;
    metadb2::garbage_collection_task(false);
    EXPECT_EQ(names(), "0+file:///rated.flac\n");
    EXPECT_EQ(sqlite3_run(store.path, "SELECT key, filename FROM " + table), "7|0+file:///rated.flac\n");
    EXPECT_EQ(sqlite3_run(store.path, "SELECT key FROM " + data), "7\n");
    // Rows of the three tables are counted together: two in each make 6, and the old track loses
    // one in each, which makes 3.
    EXPECT_TRUE(std::regex_search(trimmed_line(), std::regex("trimmed 3 records out of 6 ")))
        << trimmed_line();
}

TEST_F(GarbageCollection, VacuumOnceEnoughRowsHaveGone) {
    struct vacuum_case {
        // Rows removed by earlier runs since the last vacuum, as kept in the configuration.
        int64_t previous;
        int removed;
        int kept;
        bool vacuum;
    };
    // Both the total removed and the rows left decide. 600 + 500 = 1100 removed vacuums with 2000
    // rows left but not with 2400. With 10 left, a total of 1000 is not enough and 1001 is.
    const vacuum_case cases[] = {
        {600, 500, 2000, true},
        {600, 500, 2400, false},
        {0, 1000, 10, false},
        {1, 1000, 10, true},
    };
    for (const vacuum_case& c : cases) {
        // Lines of the case before would otherwise satisfy the checks for this one.
        clear_console();
        // Numbers the rows from 1 to removed + kept. The first ones get last-seen time 1, far past
        // any retention, and the others t0. For the first case rows 1 to 500 are old and 501 to
        // 2500 are fresh.
        plant(
            "DELETE FROM metadb; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
            std::to_string(c.removed + c.kept) +
            ") INSERT INTO metadb (name, lastseen) SELECT '0+file:///t' || x, " + "CASE WHEN x <= " +
            std::to_string(c.removed) + " THEN 1 ELSE " + std::to_string(t0) + " END FROM n");
        set(metadb2::gc_removed_key, c.previous);
        metadb2::garbage_collection_task(false);
        EXPECT_EQ(sqlite3_run(store.path, "SELECT COUNT(*) FROM metadb"), std::to_string(c.kept) + "\n");
        EXPECT_TRUE(std::regex_search(trimmed_line(),
                                      std::regex("trimmed " + std::to_string(c.removed) + " records out of " +
                                                 std::to_string(c.removed + c.kept) + " ")))
            << trimmed_line();
        // A vacuum starts the counter again at 0. Otherwise the run adds to it: 600 + 500 leaves
        // 1100 in the second case.
        EXPECT_EQ(setting(metadb2::gc_removed_key), c.vacuum ? 0 : c.previous + c.removed) << c.kept;
        // Polled, because the line may be written after the task has returned.
        if (c.vacuum) EXPECT_TRUE(wait_for_line("metadb VACUUM successful")) << c.kept;
    }
}

TEST_F(GarbageCollection, PlantedNamesAreSkippedWithALine) {
    // A record name is a subsong number, a plus and a path. 4294967296 is one more than 32 bits
    // can hold and is refused, while 4294967295 is the largest that fits and is accepted.
    plant("INSERT INTO metadb (name, lastseen) VALUES ('x+/p', 1), ('4294967296+/p', 1), ('noplus', 1), "
          "('4294967295+/p', " +
          std::to_string(t0) +
          "); "
          "INSERT INTO metadb_indexes (name) VALUES ('x; DROP TABLE metadb; --'), ('not a guid'), "
          "('01234567-89AB-CDEF-0123-456789ABCDEX');");
    metadb2::garbage_collection_task(false);
    std::vector<std::string> skipped;
    for (const std::string& line : console->copy())
        if (line.find("skipped") != std::string::npos) skipped.push_back(line);
    // Sorted so that the comparison does not depend on the order in which the names were met.
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           "metadb garbage collect: skipped index with an invalid name: "
                           "01234567-89AB-CDEF-0123-456789ABCDEX",
                           "metadb garbage collect: skipped index with an invalid name: not a guid",
                           "metadb garbage collect: skipped index with an invalid name: "
                           "x; DROP TABLE metadb; --",
                           "metadb garbage collect: skipped record with an invalid name: 4294967296+/p",
                           "metadb garbage collect: skipped record with an invalid name: noplus",
                           "metadb garbage collect: skipped record with an invalid name: x+/p",
                       }));
    // The bad rows age out like any unused row; the table is intact.
    EXPECT_EQ(names(), "4294967295+/p\n");
    EXPECT_NE(trimmed_line(), "");
    // The three planted index names are reported but stay in their table.
    EXPECT_EQ(sqlite3_run(store.path, "SELECT COUNT(*) FROM metadb_indexes"), "3\n");
}

// Accepts the 36-character form with hyphens, in upper or lower case. Braces, missing hyphens,
// underscores, a quote as the last character and an empty text are each refused.
TEST(GarbageCollectionNames, IndexNamesAreGuidTextsOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"01234567-89AB-CDEF-0123-456789ABCDEF", true},
        {"01234567-89ab-cdef-0123-456789abcdef", true},
        {"{01234567-89AB-CDEF-0123-456789ABCDEF}", false},
        {"0123456789ABCDEF0123456789ABCDEF", false},
        {"01234567-89AB-CDEF-0123-456789ABCDE\"", false},
        {"01234567_89AB_CDEF_0123_456789ABCDEF", false},
        {"", false},
    };
    // The text is added to the failure message, since the loop would not show which case failed.
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(metadb2::is_index_name(text), valid) << text;
}

} // namespace
