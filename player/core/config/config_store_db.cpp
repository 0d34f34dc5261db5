// The configuration store's file: opening on first use, the schema, and the
// rebuild of a damaged or foreign file from memory plus what can still be read.
#include "player/core/config/config_store.h"

#include "platform/shared/crash_info.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// Pairs a table's name with the declared type of its value column.
struct table_def {
    const char* name;
    const char* valueType;
};
// Creation order of the value tables; "config" holds the file's version rows.
constexpr table_def valueTables[] = {
    {"configStrings", "TEXT"},
    {"configInts", "INTEGER"},
    {"configBlobs", "BLOB"},
    {"configReals", "REAL"},
};

// Names and types can't be bound as SQL parameters, so they are pasted into the text; callers pass
// literals from this file. Without IF NOT EXISTS the statement fails on a table that is already
// there, so the database has to start out empty.
void createTable(CSQLite& db, const char* name, const char* valueType) {
    const std::string sql = std::string("CREATE TABLE ") + name +
                            " ( name TEXT UNIQUE PRIMARY KEY NOT NULL, value " + valueType + ")";
    db.Exec(sql.c_str());
}

// The version the file must carry to be used as it is.
constexpr int64_t schemaVersion2 = 3;

// An error while looking counts as "not there", since the error_code overload doesn't throw.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Finalizes on every way out.
struct statement_holder {
    sqlite3_stmt* statement = nullptr;
    ~statement_holder() { CSQLite::Finalize(statement); }
};

} // namespace

// Has to run before the connection is closed: SQLite doesn't fully close a connection that still
// has unfinalized statements, and the cached pointers would belong to the old connection.
void config_store_impl::clearStatementsLocked() {
    for (auto& [sql, statement] : m_statements)
        CSQLite::Finalize(statement);
    m_statements.clear();
}

// Prepares each SQL text once per connection and hands out the same statement afterwards. The
// cache keeps ownership: callers must not finalize the result, and it is gone after
// clearStatementsLocked().
sqlite3_stmt* config_store_impl::statementLocked(const char* sql) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) return it->second;
    sqlite3_stmt* statement = m_db.Prepare(sql);
    m_statements.emplace(sql, statement);
    return statement;
}

// With no open connection this just stores the function, and the next successful open installs it.
// The function runs under m_dbLock, which isn't recursive, so it must not call back into
// operations that take that lock.
void config_store_impl::setStatementTrace(std::function<void(const char*)> trace) {
    std::lock_guard<std::mutex> lk(m_dbLock);
    m_trace = std::move(trace);
    installTraceLocked();
}

// SQLite keeps the trace hook per connection, so this is repeated after each open. An empty
// m_trace removes the hook, because calling an empty std::function would throw inside SQLite's
// callback.
void config_store_impl::installTraceLocked() {
    if (!m_db.IsOpen()) return;
    if (!m_trace) {
        sqlite3_trace_v2(m_db.Handle(), 0, nullptr, nullptr);
        return;
    }
    sqlite3_trace_v2(
        m_db.Handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) -> int {
            auto* self = static_cast<config_store_impl*>(context);
            // The expanded text has the bound values filled in and is allocated by SQLite. It is
            // null when memory or the length limit runs out; the text with its placeholders is
            // passed on instead, and freeing null is harmless.
            char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
            self->m_trace(expanded ? expanded : sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
            sqlite3_free(expanded);
            return 0;
        },
        this);
}

// Creates the tables and version rows in one transaction, so a failure halfway leaves no file that
// carries a valid version but lacks tables.
void config_store_impl::createSchema(CSQLite& db) {
    db.BeginTransaction();
    try {
        createTable(db, "config", "INTEGER");
        statement_holder insert;
        insert.statement = db.Prepare("INSERT OR REPLACE INTO config (name, value) VALUES (?, ?)");
        sqlite3_bind_text(insert.statement, 1, "version", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert.statement, 2, 1);
        db.Step(insert.statement);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert.statement);
        sqlite3_bind_text(insert.statement, 1, "version2", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert.statement, 2, schemaVersion2);
        db.Step(insert.statement);
        for (const auto& table : valueTables)
            createTable(db, table.name, table.valueType);
        db.CommitTransaction();
    } catch (...) {
        try {
            db.RollbackTransaction();
        } catch (...) {
            // The original failure is the one worth reporting.
        }
        // Rethrows the failure caught by the outer handler; one from the rollback has already been
        // swallowed.
        throw;
    }
}

void config_store_impl::ensureOpenLocked() {
    if (!m_ready) openOrCreateLocked();
}

// Ends in one of three ways: the existing file is used as it is, an unusable one is rebuilt, or a
// missing one is created. m_ready is set only on success, so after an exception the next
// ensureOpenLocked() tries again.
void config_store_impl::openOrCreateLocked() {
    clearStatementsLocked();
    m_db.Close();
    const std::string path = configPathLocked();

    // Opens without the create flag, so that a missing file fails here instead of appearing as an
    // empty one that would then pass for a damaged file.
    if (m_db.Open_(path.c_str(), CSQLite::openReadWrite) == SQLITE_OK) {
        bool usable = false;
        try {
            if (m_db.DoesTableExist("config")) {
                statement_holder query;
                query.statement = m_db.Prepare("SELECT value FROM config WHERE name = 'version2'");
                // The version must match exactly: 3 is accepted, while 2, 4 or a missing row sends
                // the file to the rebuild. Without a row Step is false and the column isn't read.
                usable =
                    m_db.Step(query.statement) && sqlite3_column_int64(query.statement, 0) == schemaVersion2;
            }
        } catch (const sqliteFileBusyError&) {
            // Another process holds the file: it is not damaged, and rebuilding
            // it now would lose everything the lock keeps from being read.
            m_db.Close();
            // This handler must stay ahead of the general one, which would mark the file unusable
            // and lead to the rebuild.
            throw;
        } catch (const std::exception&) {
            usable = false;
        }
        if (usable) {
            installTraceLocked();
            m_ready = true;
            return;
        }
    }

    m_db.Close();
    // A file that exists but failed the checks above may still hold readable settings, so it is
    // rebuilt rather than replaced by an empty one.
    if (fileExists(path)) {
        recoverCorruptedLocked();
        return;
    }
    m_db.Open(path.c_str(), CSQLite::openReadWriteCreate);
    try {
        createSchema(m_db);
    } catch (...) {
        m_db.Close();
        throw;
    }
    installTraceLocked();
    m_ready = true;
}

namespace {

// path + ".YYYYMMDD-HHMMSS.bad" in local time, with "-2", "-3", ... before
// ".bad" when a copy of the same second is already there.
std::string setAsideName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    const std::string base = path + "." + stamp;
    std::string name = base + ".bad";
    // The journal name is checked too, so that a set-aside file never lands beside a journal left
    // by another copy.
    for (int n = 2; fileExists(name) || fileExists(name + "-journal"); ++n)
        name = base + "-" + std::to_string(n) + ".bad";
    return name;
}

} // namespace

// Swapping empties the list under its own small lock, so a caller doesn't wait for database work.
std::vector<std::string> config_store_impl::takeSetAsideCopies() {
    std::lock_guard<std::mutex> guard(m_setAsideLock);
    std::vector<std::string> out;
    out.swap(m_setAside);
    return out;
}

// Builds a complete replacement beside the damaged file and swaps it in by renaming. Until the
// first rename the old file stays in place, so a failure while copying loses nothing. The caller
// holds m_dbLock and must not hold the cache lock, which is taken here.
void config_store_impl::recoverCorruptedLocked() {
    m_ready = false;
    clearStatementsLocked();
    m_db.Close();

    const std::string path = configPathLocked();
    const std::string recoverPath = path + ".recover";
    uPrintCrashInfo_OnEvent("configStore: rebuilding config.sqlite", -1);

    std::error_code ec;
    // A file left by an interrupted rebuild would already contain the tables, and createSchema
    // would fail on it.
    std::filesystem::remove(recoverPath, ec);

    {
        CSQLite fresh;
        fresh.Open(recoverPath.c_str(), CSQLite::openReadWriteCreate);
        createSchema(fresh);
        // One transaction for the whole copy spares a disk sync per row.
        fresh.BeginTransaction();
        try {
            statement_holder strings, ints, blocks, reals;
            strings.statement =
                fresh.Prepare("INSERT OR REPLACE INTO configStrings (name, value) VALUES (?, ?)");
            ints.statement = fresh.Prepare("INSERT OR REPLACE INTO configInts (name, value) VALUES (?, ?)");
            blocks.statement =
                fresh.Prepare("INSERT OR REPLACE INTO configBlobs (name, value) VALUES (?, ?)");
            reals.statement = fresh.Prepare("INSERT OR REPLACE INTO configReals (name, value) VALUES (?, ?)");

            auto run = [&fresh](sqlite3_stmt* statement) {
                fresh.Step(statement);
                sqlite3_reset(statement);
            };

            // Held through both the memory pass and the copy from the old file, so that the two
            // see the same cache state.
            std::shared_lock<std::shared_mutex> cacheLock(m_cacheLock);
            // What memory holds is newest: write it first, then fill in from
            // the old file only the names memory knows nothing about.
            m_caches.forEach([&](const name_entry& entry) {
                // A known absence is not written here, and the copy below skips it as well because
                // its flag is set. A deleted string has hasString true and no text, so its old row
                // isn't brought back.
                if (entry.text.is_empty()) return;
                sqlite3_bind_text(strings.statement, 1, entry.name.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(strings.statement, 2, entry.text->c_str(), -1, SQLITE_TRANSIENT);
                run(strings.statement);
            });
            m_caches.forEach([&](const name_entry& entry) {
                if (!entry.integer) return;
                sqlite3_bind_text(ints.statement, 1, entry.name.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(ints.statement, 2, *entry.integer);
                run(ints.statement);
            });
            m_caches.forEach([&](const name_entry& entry) {
                if (entry.block.is_empty()) return;
                sqlite3_bind_text(blocks.statement, 1, entry.name.data(), -1, SQLITE_TRANSIENT);
                // An empty block may have a null data pointer, which SQLite would bind as NULL;
                // the "" makes it a zero-length blob.
                sqlite3_bind_blob64(blocks.statement, 2, entry.block->size() ? entry.block->data() : "",
                                    entry.block->size(), SQLITE_TRANSIENT);
                run(blocks.statement);
            });
            m_caches.forEach([&](const name_entry& entry) {
                if (!entry.real) return;
                sqlite3_bind_text(reals.statement, 1, entry.name.data(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_double(reals.statement, 2, *entry.real);
                run(reals.statement);
            });

            CSQLite old;
            bool oldOpen = true;
            try {
                old.OpenReadOnly(path.c_str());
            } catch (const std::exception&) {
                oldOpen = false;
            }
            struct copy_def {
                const char* select;
                sqlite3_stmt* insert;
                // Selects the flag for this table's type. A name cached only as an integer still
                // gets its string row copied from the old file.
                bool name_entry::*cached;
            };
            const copy_def copies[] = {
                {"SELECT name, value FROM configStrings", strings.statement, &name_entry::hasString},
                {"SELECT name, value FROM configInts", ints.statement, &name_entry::hasInt},
                {"SELECT name, value FROM configBlobs", blocks.statement, &name_entry::hasBlock},
                {"SELECT name, value FROM configReals", reals.statement, &name_entry::hasReal},
            };
            for (const auto& copy : copies) {
                if (!oldOpen) break;
                try {
                    statement_holder select;
                    select.statement = old.Prepare(copy.select);
                    while (old.Step(select.statement)) {
                        const auto* name =
                            reinterpret_cast<const char*>(sqlite3_column_text(select.statement, 0));
                        // A foreign or damaged table can yield a NULL name, which the new table
                        // would refuse.
                        if (!name) continue;
                        if (const name_entry* entry = m_caches.find(name); entry && entry->*copy.cached)
                            continue;
                        sqlite3_bind_text(copy.insert, 1, name, -1, SQLITE_TRANSIENT);
                        // Passes the value on with the type it was stored as, without converting
                        // it.
                        sqlite3_bind_value(copy.insert, 2, sqlite3_column_value(select.statement, 1));
                        run(copy.insert);
                    }
                } catch (const std::exception&) {
                    // A damaged table ends its own copy; the others may still
                    // be readable.
                }
            }
            old.Close();
            // Released before the commit, so that its disk work doesn't hold up setters.
            cacheLock.unlock();
        } catch (...) {
            try {
                // The statements were finalized when the try block unwound, so none is still
                // active during the rollback.
                fresh.RollbackTransaction();
            } catch (...) {
            }
            throw;
        }
        fresh.CommitTransaction();
    }

    // Keep the damaged file, with its journal if one was left, for inspection;
    // a journal left beside the new file would be played back into it. Each
    // damaged file gets a name of its own, so that a later damage never
    // replaces the copy of an earlier one.
    const std::string aside = setAsideName(path);
    std::filesystem::rename(path, aside, ec);
    // A rename that failed because the file has vanished is no obstacle, as nothing is left in the
    // way of the new one.
    if (ec && fileExists(path)) throw sqliteError(SQLITE_IOERR, ("cannot set aside " + path).c_str());
    if (!ec) {
        // Reported once, with what it means for the settings, by whoever
        // takes the list (start-up does).
        std::lock_guard<std::mutex> guard(m_setAsideLock);
        m_setAside.push_back(aside);
    }
    // Failure is ignored, since often there is no journal; the next rename overwrites ec.
    std::filesystem::rename(path + "-journal", aside + "-journal", ec);
    std::filesystem::rename(recoverPath, path, ec);
    if (ec) throw sqliteError(SQLITE_IOERR, ("cannot replace " + path).c_str());

    // No version check is needed here, because createSchema has just written the expected one.
    m_db.Open(path.c_str(), CSQLite::openReadWriteCreate);
    installTraceLocked();
    m_ready = true;
}
