// radio.sqlite: opening and upgrading the file, the station list, the user's
// order, deletions and recording stations; and the recorder service.
#include "player/filesystems/radio/radio_station_store.h"

#include <sqlite3.h>

#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"
#include "player/core/startup/startup_state.h"
#include "sdk/config/config_store.h"
#include "sdk/service/core_api.h"
#include "sdk/metadb/file_info.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/playlist/radio_station_recorder.h"
#include "sdk/service/service.h"

namespace tlyn_radio {
namespace {

// The store keeps one table with a row per URL. Its public methods take the lock and call
// open_locked first, so the file is opened by whichever comes first and reopened after a failed
// attempt. Recording goes through add_station, which adds a new station or fills in a missing
// bitrate of a known one. Changes made by remove and add_station are announced by posting
// on_changed to the main thread after the lock is released.
constexpr const char* create_sql =
    "CREATE TABLE IF NOT EXISTS radio (name TEXT NOT NULL, URL TEXT PRIMARY KEY, "
    "codec TEXT, bitrate INTEGER NOT NULL DEFAULT 0, user_order INTEGER)";
// How long SQLite keeps trying while another connection holds the file locked, before a statement
// fails as busy.
constexpr double busy_timeout_seconds = 2.0;

// A prepared statement, finalized with the object.
class statement {
public:
    // The object keeps a reference to the database, which must outlive it. Declared after a lock
    // guard or transaction scope, a statement is finalized before either of them ends.
    statement(CSQLite& db, const char* sql) : m_db(db), m_handle(db.Prepare(sql)) {}
    ~statement() { CSQLite::Finalize(m_handle); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // Parameters count from 1, while the result columns of text and integer count from 0.
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go before the statement is
    // run.
    void bind(int index, const std::string& text) {
        check(sqlite3_bind_text(m_handle, index, text.c_str(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void bind_null(int index) { check(sqlite3_bind_null(m_handle, index)); }
    void bind(int index, int64_t value) { check(sqlite3_bind_int64(m_handle, index, value)); }
    bool step() { return m_db.Step(m_handle); }
    // A statement that has been stepped must be reset before new values can be bound. Resetting
    // keeps the old values, so they are cleared separately to keep one row's values out of the
    // next.
    void reset() {
        sqlite3_reset(m_handle);
        sqlite3_clear_bindings(m_handle);
    }
    // A NULL column, such as the codec of a station recorded without one, reads as empty text. The
    // value is copied because SQLite's pointer is valid only until the next step or reset.
    std::string text(int column) {
        const unsigned char* value = sqlite3_column_text(m_handle, column);
        return value ? reinterpret_cast<const char*>(value) : "";
    }
    int64_t integer(int column) { return sqlite3_column_int64(m_handle, column); }

private:
    void check(int code) {
        if (code != SQLITE_OK) sqliteThrow(code, sqlite3_errmsg(m_db.Handle()));
    }
    CSQLite& m_db;
    sqlite3_stmt* m_handle;
};

bool equals_nocase(const std::string& a, const char* b) {
    return zcl::equals_nocase_ascii_counted(a.data(), a.size(), b, std::char_traits<char>::length(b));
}

// The recorder that components may call; nothing in the program does.
class radio_station_recorder_impl : public radio_station_recorder {
public:
    void record(const char* path, const file_info& info) override {
        radio_store_add_station(path, info, false);
    }
};
service_factory_single_t<radio_station_recorder_impl, radio_station_recorder> g_recorder;

} // namespace

// The prefixes are removed in order, so "audio/x-mpeg" becomes "x-mpeg", then "mpeg", and is
// stored as "MP3". A name not in the list keeps its own spelling after the prefixes are gone:
// "audio/x-wma" gives "wma".
std::string normalize_codec(const std::string& text) {
    std::string codec = text;
    if (zcl::utf8_prefix_nocase(codec.c_str(), "audio/")) codec.erase(0, codec.find('/') + 1);
    if (zcl::utf8_prefix_nocase(codec.c_str(), "x-")) codec.erase(0, 2);
    if (equals_nocase(codec, "mpeg") || equals_nocase(codec, "mp3")) return "MP3";
    if (equals_nocase(codec, "aac")) return "AAC";
    if (equals_nocase(codec, "ogg")) return "Ogg";
    if (equals_nocase(codec, "flac")) return "FLAC";
    if (equals_nocase(codec, "opus")) return "Opus";
    return codec;
}

radio_station_store::radio_station_store(std::string path, bool unclean_exit)
    : m_path(std::move(path)), m_unclean_exit(unclean_exit) {}

void radio_station_store::open() {
    std::lock_guard<std::mutex> guard(m_lock);
    open_locked();
}

// The caller must hold m_lock. An open database returns at once, so the check after an unclean
// exit is made while opening, before SQLite uses the file. A file that fails the check is set
// aside, and Open then creates a new one.
void radio_station_store::open_locked() {
    if (m_db.IsOpen()) return;
    if (m_unclean_exit && !CSQLite::QuickCheck(m_path.c_str())) CSQLite::SetAsideAsBad(m_path.c_str());
    m_db.Open(m_path.c_str(), CSQLite::openReadWriteCreate);
    try {
        m_db.SetBusyTimeout(busy_timeout_seconds);
        m_db.Exec(create_sql);
        // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so columns that an older
        // table lacks are added here. SQLite accepts a new NOT NULL column only with a default
        // that is not NULL.
        if (!m_db.DoesTableColumnExist("radio", "bitrate"))
            m_db.AddColumn("radio", "bitrate", "INTEGER NOT NULL DEFAULT 0");
        if (!m_db.DoesTableColumnExist("radio", "user_order"))
            m_db.AddColumn("radio", "user_order", "INTEGER");
    } catch (...) {
        // Without closing, the next call would find the database open and skip the missing set-up
        // steps.
        m_db.Close();
        throw;
    }
}

std::vector<radio_station_t> radio_station_store::list() {
    std::lock_guard<std::mutex> guard(m_lock);
    open_locked();
    std::vector<radio_station_t> out;
    out.reserve(static_cast<std::size_t>(m_db.CountRows("radio")));
    // SQLite sorts NULL first, so stations that have no place in the user's order yet come before
    // the arranged ones, sorted by name.
    statement rows(m_db, "SELECT name, URL, codec, bitrate FROM radio ORDER BY user_order, name");
    while (rows.step())
        out.push_back({rows.text(0), rows.text(1), rows.text(2), static_cast<int32_t>(rows.integer(3))});
    return out;
}

// Each station's position in the vector, counted from 0, becomes its user_order. A URL that is not
// in the table changes nothing, and stored stations missing from the vector keep their old number.
void radio_station_store::save_order(const std::vector<radio_station_t>& stations) {
    std::lock_guard<std::mutex> guard(m_lock);
    open_locked();
    // One transaction covers the whole loop, which spares SQLite a separate commit for every row.
    CSQLite::transactionScope scope(m_db, "radio.sqlite");
    statement order(m_db, "UPDATE radio SET user_order = ? WHERE URL = ?");
    for (std::size_t i = 0; i < stations.size(); ++i) {
        order.bind(1, static_cast<int64_t>(i));
        order.bind(2, stations[i].URL);
        order.step();
        order.reset();
    }
}

// Names are not unique in the table, so one name may delete several stations, while a URL deletes
// at most one. The inner block ends the transaction and the lock before the change is announced,
// which happens even when nothing matched.
void radio_station_store::remove(const std::vector<std::string>& names,
                                 const std::vector<std::string>& urls) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        open_locked();
        CSQLite::transactionScope scope(m_db, "radio.sqlite");
        statement by_name(m_db, "DELETE FROM radio WHERE name = ?");
        for (const std::string& name : names) {
            by_name.bind(1, name);
            by_name.step();
            by_name.reset();
        }
        statement by_url(m_db, "DELETE FROM radio WHERE URL = ?");
        for (const std::string& url : urls) {
            by_url.bind(1, url);
            by_url.step();
            by_url.reset();
        }
    }
    if (on_changed) tlyn::postToMainThread(on_changed);
}

// With force the setting and the lookup are skipped and the row is replaced. Without it a known
// station keeps its name and codec, and at most its bitrate is filled in. The result is true when
// a row was written, and on_changed is posted in just those cases.
bool radio_station_store::add_station(const std::string& url, const file_info& info, bool force) {
    if (!force && !tlyn::configStore::get()->getConfigBool("radio.trackPlaying", true)) return false;
    const std::size_t title = info.find_meta_field("title");
    const std::string name =
        title != SIZE_MAX && info.count_meta_values(title) > 0 ? info.meta_value_at(title, 0) : "untitled";
    int64_t bitrate = 0;
    if (const std::size_t at = info.find_info_field("bitrate"); at != SIZE_MAX) {
        const std::string text = info.info_value_at(at);
        try {
            bitrate = KV::parse_decimal_checked(text.data(), text.size());
        } catch (const std::exception&) {
            bitrate = 0; // a garbled number counts as none
        }
    }
    const std::size_t codec_at = info.find_info_field("codec");
    // Kept apart from the text so that a missing codec is stored as NULL and not as empty text.
    const bool has_codec = codec_at != SIZE_MAX;
    const std::string codec = has_codec ? normalize_codec(info.info_value_at(codec_at)) : std::string();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        open_locked();
        bool stored = false;
        if (!force) {
            statement lookup(m_db, "SELECT name FROM radio WHERE url = ?");
            lookup.bind(1, url);
            stored = lookup.step();
        }
        if (stored) {
            if (bitrate <= 0) return false;
            // The condition on bitrate lets a number replace only the unknown value 0: a stored 0
            // becomes 128, while a stored 192 stays.
            statement fill(m_db, "UPDATE radio SET bitrate = ? WHERE url = ? AND bitrate = 0");
            fill.bind(1, bitrate);
            fill.bind(2, url);
            fill.step();
            // No changed row means that the bitrate was known already, so nothing is announced.
            if (sqlite3_changes(m_db.Handle()) <= 0) return false;
        } else {
            // The old row is deleted first because URL is the primary key and a second insert
            // would fail. The transaction joins both steps. The new row has no user_order, so it
            // sorts with the stations not yet arranged.
            CSQLite::transactionScope scope(m_db, "radio.sqlite");
            statement drop(m_db, "DELETE FROM radio WHERE URL = ?");
            drop.bind(1, url);
            drop.step();
            statement insert(m_db, "INSERT INTO radio (name, URL, codec, bitrate) VALUES (?, ?, ?, ?)");
            insert.bind(1, name);
            insert.bind(2, url);
            if (has_codec)
                insert.bind(3, codec);
            else
                insert.bind_null(3);
            insert.bind(4, bitrate);
            insert.step();
        }
    }
    if (on_changed) tlyn::postToMainThread(on_changed);
    return true;
}

// The store is made on first use, and the unclean-exit flag is read at that moment. The file
// itself is opened later, by the first method that needs it.
radio_station_store& radio_store() {
    static radio_station_store store(std::string(core_api::get_profile_path()) + "/radio.sqlite",
                                     tlyn_core::g_startup_state().previous_run_unclean.load());
    return store;
}

bool radio_store_add_station(const std::string& url, const file_info& info, bool force) {
    return radio_store().add_station(url, info, force);
}

} // namespace tlyn_radio
