/*
 * Builds the changes to a playlist's property database as closures, and runs the SQL behind them
 * and behind loading. Each closure owns its arguments and prepares its statement only when it is
 * applied to an open connection, so it can wait in a list, be copied, and be run again after a
 * rollback. The closures rely on open_database having created both tables first. Errors leave as
 * exceptions, except in read_properties, which catches them and returns what it has so far.
 */
#include "player/playlists/store/playlist_property_db.h"

#include <sqlite3.h>

#include "foundation/zcl/format.h"

namespace playlist_loadsave {

namespace {

constexpr double busy_timeout_seconds = 10.0;

constexpr const char* create_props =
    "CREATE TABLE IF NOT EXISTS props (key TEXT UNIQUE PRIMARY KEY NOT NULL, data BLOB)";
constexpr const char* create_markers =
    "CREATE TABLE IF NOT EXISTS markers (key TEXT UNIQUE PRIMARY KEY NOT NULL, value INTEGER NOT NULL)";

// A prepared statement finalized when the scope ends.
class statement {
public:
    statement(CSQLite& db, const char* sql) : m_db(db), m_handle(db.Prepare(sql)) {}
    ~statement() { CSQLite::Finalize(m_handle); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the text during the call; callers pass temporaries such
    // as guid_text(key), which are gone before run() steps the statement.
    void bind_text(int column, const std::string& text) {
        check(sqlite3_bind_text(m_handle, column, text.c_str(), int(text.size()), SQLITE_TRANSIENT));
    }
    void bind_blob(int column, const std::vector<uint8_t>& data) {
        // A zero-length blob still binds as a blob, not as NULL.
        check(data.empty()
                  ? sqlite3_bind_zeroblob(m_handle, column, 0)
                  : sqlite3_bind_blob(m_handle, column, data.data(), int(data.size()), SQLITE_TRANSIENT));
    }
    void bind_int64(int column, int64_t value) { check(sqlite3_bind_int64(m_handle, column, value)); }
    // Steps until done, then resets for the next row.
    void run() {
        while (m_db.Step(m_handle)) {
        }
        // Without the reset SQLite refuses new bindings with SQLITE_MISUSE, and replace_properties
        // binds this same statement again for each row. When Step throws, the reset is skipped and
        // the destructor finalizes the statement.
        sqlite3_reset(m_handle);
        sqlite3_clear_bindings(m_handle);
    }
    bool next_row() { return m_db.Step(m_handle); }
    sqlite3_stmt* handle() const { return m_handle; }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) sqliteThrow(rc, sqlite3_errmsg(m_db.Handle()));
    }
    CSQLite& m_db;
    sqlite3_stmt* m_handle;
};

void create_tables(CSQLite& db) {
    db.Exec(create_props);
    db.Exec(create_markers);
}

std::string guid_text(const GUID& key) {
    return zcl::guid_to_text(key).c_str();
}

} // namespace

std::unique_ptr<CSQLite> open_database(const std::string& path, bool check) {
    // The check runs before the connection is made, so a bad file is moved while this function
    // holds no handle on it.
    if (check && !CSQLite::QuickCheck(path.c_str())) CSQLite::SetAsideAsBad(path.c_str());
    auto db = std::make_unique<CSQLite>(path.c_str(), busy_timeout_seconds);
    CSQLite::transactionScope scope(*db, "playlist property database");
    create_tables(*db);
    return db;
}

operation marker_change(std::string key, uint64_t value) {
    return [key = std::move(key), value](CSQLite& db) {
        if (value == UINT64_MAX) {
            statement s(db, "DELETE FROM markers WHERE key = ?");
            s.bind_text(1, key);
            s.run();
            return;
        }
        statement s(db, "INSERT OR REPLACE INTO markers (key, value) VALUES (?,?)");
        s.bind_text(1, key);
        // The cast keeps all 64 bits: 2^63 is stored as the lowest negative INTEGER. UINT64_MAX
        // would become -1 but does not get here, since it means deletion above.
        s.bind_int64(2, int64_t(value));
        s.run();
    };
}

operation store_property(const GUID& key, std::vector<uint8_t> data) {
    return [key, data = std::move(data)](CSQLite& db) {
        statement s(db, "INSERT OR REPLACE INTO props (key, data) VALUES (?,?)");
        s.bind_text(1, guid_text(key));
        s.bind_blob(2, data);
        s.run();
    };
}

operation remove_property(const GUID& key) {
    return [key](CSQLite& db) {
        statement s(db, "DELETE FROM props WHERE key = ?");
        s.bind_text(1, guid_text(key));
        s.run();
    };
}

operation replace_properties(playlist_property_map properties) {
    return [properties = std::move(properties)](CSQLite& db) {
        // SQLite ignores case in table names, so this drops props. The table is made anew at once,
        // the plain INSERT below meets no old row, and the markers table stays as it was.
        db.Exec("DROP TABLE PROPS");
        create_tables(db);
        statement s(db, "INSERT INTO props (key, data) VALUES (?,?)");
        for (const auto& [key, data] : properties) {
            s.bind_text(1, guid_text(key));
            s.bind_blob(2, data);
            s.run();
        }
    };
}

stored_properties read_properties(const std::string& path) {
    stored_properties out;
    try {
        std::unique_ptr<CSQLite> db = open_database(path, true);
        {
            statement s(*db, "SELECT key, data FROM props");
            while (s.next_row()) {
                const char* key = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), 0));
                const GUID id = zcl::text_to_guid(key ? key : "");
                if (id == zcl::guid_null) continue;
                // SQLite returns a null pointer for a zero-length blob as well as for NULL; both
                // become an empty property, with the length taken as 0.
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s.handle(), 1));
                const int size = sqlite3_column_bytes(s.handle(), 1);
                out.properties[id].assign(bytes, bytes + (bytes ? size : 0));
            }
        }
        // Declared after db, so it is finalized before the connection closes.
        statement s(*db, "SELECT key, value FROM markers");
        while (s.next_row()) {
            const char* key = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), 0));
            out.markers[key ? key : ""] = sqlite3_column_int64(s.handle(), 1);
        }
    } catch (const std::exception&) {
        // A damaged or unreadable database gives what could be read; the
        // playlist then starts without the rest.
    }
    return out;
}

} // namespace playlist_loadsave
