// Garbage collection of the track database: the decision on the main thread,
// the run on the metadb serializer, and its start-up and command-line hooks.
#include "player/metadb/metadb_gc.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "foundation/zcl/threads/precise_timer.h"
#include "player/core/config/sqlite.h"
#include "player/core/startup/app_state.h"
#include "player/core/startup/startup_state.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_store.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

namespace metadb2 {

namespace {

// Ages out track database rows that no handle uses, then the index rows that depended on them. A
// start timer or the command-line token leads to garbageCollect, which decides whether a run is
// due, collects the handles in use and queues garbage_collection_task on the store. The task calls
// collect_garbage inside a write scope, then stores the run time and the running removal count
// that decides when a vacuum is requested. start_state carries a forced request from a token that
// comes before initialisation to gc_on_init.
constexpr const char* console_prefix = "metadb garbage collect";

using statement = statement_holder;

// Runs one data-changing statement and returns how many rows it touched. The bound value goes to
// parameter 1 only when bind is true, so SQL with a placeholder must pass both arguments.
uint64_t run_changes(CSQLite& db, const std::string& sql, int64_t bound = 0, bool bind = false) {
    statement s(db, sql);
    if (bind) sqlite3_bind_int64(s.s, 1, bound);
    db.Step(s.s);
    return static_cast<uint64_t>(sqlite3_changes(db.Handle()));
}

// The table name is pasted into the SQL as given, so any quoting is the caller's job.
uint64_t count_rows(CSQLite& db, const std::string& quoted_table) {
    statement s(db, "SELECT COUNT(*) FROM " + quoted_table);
    return db.Step(s.s) ? static_cast<uint64_t>(sqlite3_column_int64(s.s, 0)) : 0;
}

// Splits a stored name at its first '+': digits (none meaning 0) that fit in
// 32 bits, then the path. False for anything else.
bool split_name(const char* name, uint32_t& subsong, const char*& path) {
    // "3+a.flac" gives subsong 3 and path "a.flac", and "+a.flac" gives subsong 0. The path points
    // into name rather than being a copy, so it lives only as long as name does.
    const char* plus = std::strchr(name, '+');
    if (!plus) return false;
    uint64_t value = 0;
    for (const char* p = name; p < plus; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot wrap however long the digit run is. 4294967295 passes;
        // 4294967296 is refused at its last digit.
        if (value > std::numeric_limits<uint32_t>::max()) return false;
    }
    subsong = static_cast<uint32_t>(value);
    path = plus + 1;
    return true;
}

void report_skipped(const char* what, const char* name) {
    console_broadcast((std::string(console_prefix) + ": skipped " + what +
                       " with an invalid name: " + (name ? name : "(null)"))
                          .c_str());
}

// Rowids of the rows whose track has a handle now.
std::vector<int64_t> rows_in_use(CSQLite& db) {
    std::vector<int64_t> ids;
    ids.reserve(65536);
    statement s(db, "SELECT name, rowid FROM metadb");
    while (db.Step(s.s)) {
        // SQLite keeps this text only until the next step on the statement, and path points into
        // it, so the handle check has to happen within the same iteration.
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s.s, 0));
        uint32_t subsong = 0;
        const char* path = nullptr;
        // A name the program never writes belongs to no handle; it ages out
        // like any other unused row.
        if (!name || !split_name(name, subsong, path)) {
            report_skipped("record", name);
            continue;
        }
        if (metadb_handle_exists(path, subsong)) ids.push_back(sqlite3_column_int64(s.s, 1));
    }
    return ids;
}

int64_t largest_retention(CSQLite& db) {
    statement s(db, "SELECT MAX(retention) FROM metadb_indexes");
    // MAX over an empty table still yields one row, holding NULL, hence the type check beside the
    // step result. Zero and negative values also become 0, which makes the later cast to unsigned
    // harmless and leaves the floor in collect_garbage to decide.
    if (!db.Step(s.s) || sqlite3_column_type(s.s, 0) == SQLITE_NULL) return 0;
    const int64_t value = sqlite3_column_int64(s.s, 0);
    return value < 1 ? 0 : value;
}

// Adds the surrounding quotes without escaping any inside, so it must be given only names that
// contain none.
std::string quoted(const std::string& identifier) {
    return "\"" + identifier + "\"";
}

// The profile's marker file (a local path).
bool marker_exists() {
    std::string path = core_api::get_profile_path();
    if (path.rfind("file://", 0) == 0) path.erase(0, 7);
    if (!path.empty() && path.back() != '/') path += '/';
    path += gc_marker_file;
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as no marker instead of
    // throwing, and the collection goes ahead.
    return std::filesystem::exists(path, ec);
}

// Every item of the library and of every playlist, duplicates included.
metadb_handle_list_t handles_in_use() {
    metadb_handle_list_t out;
    service_ptr_t<library_manager> library;
    if (std_api_try_get(library)) library->get_all_items(out);
    service_ptr_t<playlist_manager> playlists;
    if (std_api_try_get(playlists)) {
        struct collector final : playlist_enum_callback {
            metadb_handle_list_t& list;
            explicit collector(metadb_handle_list_t& l) : list(l) {}
            bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
                list.add_item(handle);
                return true;
            }
        } add(out);
        const std::size_t count = playlists->get_playlist_count();
        for (std::size_t p = 0; p < count; ++p)
            playlists->playlist_enum_items(p, add, zcl::bit_array_true());
    }
    return out;
}

// Start-up state; main thread.
struct start_state {
    bool initialised = false;
    bool pending_forced = false;
    // The first run's timer; releasing it cancels the run.
    service_ptr timer;
};

start_state& state() {
    static start_state s;
    return s;
}

class gc_initquit : public initquit {
public:
    void on_init() override { gc_on_init(); }
    void on_quit() override { gc_on_quit(); }
};
service_factory_single_t<gc_initquit, initquit> g_gc_initquit;

// Reacts to tokens only; file arguments are ignored.
class gc_commandline_handler : public commandline_handler {
public:
    result on_token(const char* token) override { return gc_on_token(token); }
    void add_file_argument(const char*) override {}
    void end_of_file_arguments() override {}
    bool takes_folders() override { return false; }
};
service_factory_single_t<gc_commandline_handler, commandline_handler> g_gc_commandline_handler;

} // namespace

// Accepts 32 hex digits of either case grouped 8-4-4-4-12 with four dashes, 36 characters in all,
// without braces. An empty name fails on its length.
bool is_index_name(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            // The cast is needed because isxdigit is undefined for negative values, which a plain
            // char can hold for bytes above 127.
            return false;
        }
    }
    return true;
}

gc_outcome collect_garbage(writeScope2& scope, bool forced, uint64_t now, uint64_t previous_removed) {
    CSQLite& db = scope.db;
    gc_outcome out;
    // A forced run leaves the cutoff at now, so retention plays no part in it.
    uint64_t cutoff = now;
    if (!forced) {
        const uint64_t retention = std::max(gc_retention_floor, static_cast<uint64_t>(largest_retention(db)));
        // The clamp avoids unsigned wrap-around: with now smaller than the retention, the
        // difference would be a huge cutoff that matches nearly every row.
        cutoff = now > retention ? now - retention : 0;
    }

    const std::vector<int64_t> present = rows_in_use(db);
    // The temporary table belongs to the connection and can outlive a run, so it may already exist
    // here. It is emptied before use as well, so rowids left behind by an interrupted run cannot
    // mark unrelated rows as seen.
    db.Exec("CREATE TABLE IF NOT EXISTS temp.gc_present_items (rowid INTEGER PRIMARY KEY)");
    db.Exec("DELETE FROM temp.gc_present_items");
    db.InsertGcPresentItems(present.data(), present.size());
    // Must come before either delete. In a forced run the cutoff equals now, and rows stamped here
    // survive only because the delete tests for strictly less than.
    run_changes(db,
                "UPDATE metadb SET lastseen = ? WHERE rowid IN (SELECT rowid FROM temp.gc_present_items);",
                static_cast<int64_t>(now), true);
    db.Exec("DELETE FROM temp.gc_present_items;");
    uint64_t deleted = 0;
    if (forced) {
        // A forced run keeps only what is in use now, rows never seen before
        // included.
        deleted = run_changes(db, "DELETE FROM metadb WHERE lastseen IS NULL OR lastseen < ?",
                              static_cast<int64_t>(cutoff), true);
    } else {
        // Rows met for the first time start their retention now.
        run_changes(db, "UPDATE metadb SET lastseen = ? WHERE lastseen IS NULL", static_cast<int64_t>(now),
                    true);
        // In SQL, NULL < x is not true, so rows without a lastseen would never age out had the
        // update above not stamped them. With a cutoff of 5000, a row last seen at 4999 goes and
        // one at 5000 stays.
        deleted =
            run_changes(db, "DELETE FROM metadb WHERE lastseen < ?", static_cast<int64_t>(cutoff), true);
    }
    out.removed = deleted;
    // Counted after the delete, so removed and kept add up to the size before the run; the index
    // tables below extend both sums in the same way.
    out.kept = count_rows(db, "metadb");

    std::vector<std::string> names;
    {
        statement s(db, "SELECT name FROM metadb_indexes");
        while (db.Step(s.s)) {
            const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s.s, 0));
            // Names are copied out because the loop below runs other statements. A NULL name
            // becomes an empty string, which is_index_name rejects, so it is reported and skipped.
            names.push_back(name ? name : "");
        }
    }
    for (const std::string& name : names) {
        // Table names are made from the GUID's own digits, never from the
        // stored text, so a planted row cannot change the statements.
        if (!is_index_name(name)) {
            report_skipped("index", name.c_str());
            continue;
        }
        const GUID id = zcl::text_to_guid(name.c_str());
        const std::string table = index_table_name(id);
        const std::string data = index_data_table_name(id);
        // A registered index may lack either table, and a statement naming a missing table would
        // fail, so each is checked before use.
        const bool has_table = db.DoesTableExist(table.c_str());
        const bool has_data = db.DoesTableExist(data.c_str());
        // Index rows are swept by comparison with the metadb names, so the scan is skipped when
        // this run deleted no track row.
        if (deleted != 0 && has_table) {
            const uint64_t gone = run_changes(db, "DELETE FROM " + quoted(table) +
                                                      " WHERE filename NOT IN (SELECT name FROM metadb);");
            out.removed += gone;
            // Runs after the index rows are gone, because the subquery must see only the keys
            // still referenced. A data row shared with a surviving index row stays.
            if (gone != 0 && has_data)
                out.removed +=
                    run_changes(db, "DELETE FROM " + quoted(data) + " WHERE key NOT IN (SELECT key FROM " +
                                        quoted(table) + ");");
        }
        if (has_table) out.kept += count_rows(db, quoted(table));
        if (has_data) out.kept += count_rows(db, quoted(data));
    }

    const uint64_t total = previous_removed + out.removed;
    // Removals add up across runs until both limits are passed. With 3000 rows kept, a total of
    // 1500 is not enough and 1501 is; with 100 kept, it still takes 1001.
    if (total > 1000 && total > out.kept / 2) {
        scope.vacuumRequested = true;
        out.vacuumed = true;
    }
    return out;
}

namespace {
// A start that was asked only to collect ends once the collection is done,
// with status 1 when it failed.
void end_one_shot_start(bool failed) {
    // The exchange takes the request and clears it in one step, so only one caller can act on it.
    // A negative value means that no exit was asked for.
    const int status = tlyn_core::g_startup_state().exit_after_garbage_collection.exchange(-1);
    if (status < 0) return;
    tlyn::postToMainThread([code = failed ? 1 : status] { tlyn_core::request_exit(code); });
}
} // namespace

void garbage_collection_task(bool forced) {
    try {
        zcl::precise_timer stopwatch;
        stopwatch.start();
        const uint64_t now = hint_clock_now();
        auto config = tlyn::configStore::get();
        // Rows removed by earlier runs since the last vacuum request; a negative stored value
        // counts as none.
        const int64_t stored = config->getConfigInt(gc_removed_key, 0);
        const uint64_t previous = stored < 0 ? 0 : static_cast<uint64_t>(stored);
        gc_outcome outcome;
        current_store().write(
            [&](writeScope2& scope) { outcome = collect_garbage(scope, forced, now, previous); });
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.6f", stopwatch.query());
        // Removing 30 rows and keeping 70 is reported as 30 records out of 100, index and data
        // rows included.
        console_broadcast((std::string(console_prefix) + ": trimmed " + std::to_string(outcome.removed) +
                           " records out of " + std::to_string(outcome.removed + outcome.kept) + " in " +
                           seconds)
                              .c_str());
        service_ptr transaction = config->acquireTransactionScope();
        // Reached only after the write has returned without throwing. When it throws, the old time
        // stays, so a later start finds the run still due.
        config->setConfigInt(gc_last_run_key, static_cast<int64_t>(hint_clock_now()));
        config->setConfigInt(gc_removed_key,
                             outcome.vacuumed ? 0 : static_cast<int64_t>(previous + outcome.removed));
    } catch (const std::exception& e) {
        console_broadcast((std::string(console_prefix) + " failure: " + e.what()).c_str());
        end_one_shot_start(true);
        return;
    }
    end_one_shot_start(false);
}

void garbageCollect(bool forced) {
    auto config = tlyn::configStore::get();
    // A forced run passes over the interval and the suppress setting, but the marker file below
    // stops it too.
    if (!forced) {
        const uint64_t now = hint_clock_now();
        const uint64_t last = static_cast<uint64_t>(config->getConfigInt(gc_last_run_key, 0));
        if (last == 0) {
            // A new profile starts the clock instead of collecting.
            config->setConfigInt(gc_last_run_key, static_cast<int64_t>(now));
            return;
        }
        int64_t days = config->getConfigInt(gc_interval_key, 7);
        if (days < 0) days = 7;
        // With 7 days, a run 6 days after the last one returns here and one after exactly 7 days
        // goes on. An interval of 0 never returns here, so each start may collect.
        if (now - last < static_cast<uint64_t>(days) * gc_day) return;
        if (config->getConfigInt(gc_suppress_key, 0) != 0) return;
    }
    if (marker_exists()) {
        end_one_shot_start(false);
        return;
    }
    console_broadcast((std::string(console_prefix) + " triggered").c_str());
    // The handles stay held until the run ends: their tracks count as in use.
    metadb_handle_list_t held = handles_in_use();
    // Moving the list into the closure ties the handles' lifetime to the queued task; left as a
    // local, they would be released as soon as this function returns.
    current_store().queue([held = std::move(held), forced] { garbage_collection_task(forced); });
}

void gc_on_init() {
    // In quiet mode no timer is set and initialised stays false, so a later token only sets
    // pending_forced.
    if (core_api::is_quiet_mode()) return;
    start_state& s = state();
    s.initialised = true;
    const bool forced = s.pending_forced;
    s.pending_forced = false;
    // A request made on the command line waits 5 seconds, an ordinary start 60.
    s.timer = tlyn::registerTimer(forced ? 5.0 : 60.0, [forced] {
        // The timer repeats; one run is all it is for.
        state().timer.release();
        garbageCollect(forced);
    });
}

void gc_on_quit() {
    state().timer.release();
}

commandline_handler::result gc_on_token(const char* token) {
    if (std::strcmp(token, "/garbage-collect") != 0) return commandline_handler::not_handled;
    if (!state().initialised) {
        state().pending_forced = true;
    } else {
        // The first run may still be waiting on its timer; releasing that cancels it, so the
        // forced run takes its place instead of being followed by a second one.
        tlyn::postToMainThread([] {
            state().timer.release();
            garbageCollect(true);
        });
    }
    return commandline_handler::handled;
}

bool gc_initialised() {
    return state().initialised;
}
bool gc_forced_run_pending() {
    return state().pending_forced;
}
// True from gc_on_init until the timer fires, a forced token replaces it or the program quits.
bool gc_timer_armed() {
    return state().timer.is_valid();
}
void gc_reset_for_tests() {
    state().timer.release();
    state() = start_state{};
}

} // namespace metadb2
