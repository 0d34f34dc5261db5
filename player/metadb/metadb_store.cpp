/*
 * Keeps track info in an SQLite file with one row per location, the info and the browse info as
 * blobs beside the file stats. Reads share a lock and borrow read-only connections from a small
 * pool; a write takes the lock alone, empties the pool and works in one transaction on a
 * connection of its own. The bodies passed to read and write start over after a busy error, so
 * they must set their results afresh and bear being repeated. The schema is prepared once, by
 * whichever read or write comes first. Queued work goes through a serializer, which the destructor
 * stops before it clears the pool.
 */
#include "player/metadb/metadb_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/net/location_key.h"

namespace metadb2 {

// The statements are finalized in the destructor body, which runs before the member db is
// destroyed: SQLite wants them gone before the connection closes. They are cached per connection,
// so each query needs slots of its own: 0 is query, 1 to 3 are queryInfoMulti, 4 is readRowRange.
struct read_connection {
    CSQLite db;
    std::array<sqlite3_stmt*, 6> statements{};
    ~read_connection() {
        for (auto& s : statements)
            CSQLite::Finalize(s);
    }
};

// Hands out the slot itself, null until a caller prepares its statement into it. A slot out of
// range throws.
sqlite3_stmt*& readScope2::statement(std::size_t slot) {
    return m_connection.statements.at(slot);
}

namespace {

// record_from_row reads these columns by position. The other two record queries repeat the eight
// in the same order and put their own extra column at 8, so a change has to be made in all three
// and in record_from_row.
constexpr const char* selectRecordSql =
    "SELECT info, infoBrowse, size, lastModified, infoBrowseTime, created, "
    "attribs, attribsValid FROM metadb WHERE name = ?";

// The page cache of a pooled read connection: 64 pages, where SQLite's own
// is 2 MiB. Each read scope is a transaction of its own, and a write between
// two of them empties the cache, so pages are seldom found again; those that
// are (the upper levels of the trees a look-up descends) fit in a few, and
// the system's file cache holds the rest once for every connection. A scan
// of the whole table on several connections then fills no cache of its own
// with pages it reads once.
constexpr const char* readCacheSql = "PRAGMA cache_size = 64";

void sleep_1ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// SQLite puts the primary code in the low byte and details above it: the extended code 1032 is 4 *
// 256 + 8, and masking leaves 8, SQLITE_READONLY.
bool is_read_only_error(const sqliteError& e) {
    return (e.code() & 0xFF) == SQLITE_READONLY;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may change or go away before the
// step. writeRecords relies on the same in bind_blob, as it reuses one buffer for every blob.
void bind_text(CSQLite& db, sqlite3_stmt* s, int index, const std::string& text) {
    if (sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        sqliteThrow(sqlite3_errcode(db.Handle()), sqlite3_errmsg(db.Handle()));
}

void bind_blob(sqlite3_stmt* s, int index, const std::vector<uint8_t>& bytes) {
    sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// NULL stands for an unknown value; record_part then leaves the default in the stats.
void bind_int_or_null(sqlite3_stmt* s, int index, int64_t value, bool null) {
    if (null)
        sqlite3_bind_null(s, index);
    else
        sqlite3_bind_int64(s, index, value);
}

// Without the reset SQLite would refuse the next bind on this statement. If Step throws, the reset
// is skipped and is left to whoever owns the statement.
void step_once(CSQLite& db, sqlite3_stmt* s) {
    db.Step(s);
    sqlite3_reset(s);
}

// One part of a record from a row: the blob in column blob_column, the stats
// from the given columns (negative: none).
metadb_info_container::ptr record_part(sqlite3_stmt* s, int blob_column, int size_column, int time_column,
                                       int created_column, int attribs_column, int valid_column) {
    // Set by any stats column that holds a value, so that a row without a usable blob still yields
    // a record with its stats.
    bool present = false;
    const int blob_size = sqlite3_column_bytes(s, blob_column);
    const void* blob = sqlite3_column_blob(s, blob_column);
    tamberlyne_io::t_filestats2 stats;
    auto not_null = [&](int column) { return column >= 0 && sqlite3_column_type(s, column) != SQLITE_NULL; };
    if (not_null(size_column)) {
        // Values were stored through a cast to int64_t; casting back restores the full unsigned
        // range.
        stats.m_size = static_cast<uint64_t>(sqlite3_column_int64(s, size_column));
        present = true;
    }
    if (not_null(time_column)) {
        stats.m_timestamp = static_cast<uint64_t>(sqlite3_column_int64(s, time_column));
        present = true;
    }
    if (not_null(created_column)) {
        stats.m_timestamp_created = static_cast<uint64_t>(sqlite3_column_int64(s, created_column));
        present = true;
    }
    // The attribute bits mean something only together with the mask of valid ones, so one without
    // the other is ignored.
    if (not_null(attribs_column) && not_null(valid_column)) {
        stats.m_attribs = static_cast<uint32_t>(sqlite3_column_int64(s, attribs_column));
        stats.m_attribs_valid = static_cast<uint32_t>(sqlite3_column_int64(s, valid_column));
        present = true;
    }
    file_info_readonly::measured walked;
    // measure walks the blob and rejects one it cannot follow. Such a blob is treated as absent: a
    // row with a size gives a record without info, a row with nothing else gives none.
    const bool loaded = blob && blob_size > 0 &&
                        file_info_readonly::measure(blob, static_cast<std::size_t>(blob_size), walked);
    // Most rows have no browse part at all: nothing is made for it then.
    if (!present && !loaded) return {};
    return metadb_info_container::ptr(
        metadb_info_record_stored::make(loaded ? blob : nullptr, walked, stats).get_ptr());
}

// Columns 0 to 7 as selected by selectRecordSql.
metadb_v2_rec_t record_from_row(sqlite3_stmt* s) {
    metadb_v2_rec_t rec;
    // The main info sits in column 0 with its stats in 2, 3, 5, 6 and 7; the browse info in column
    // 1 has only a time stamp, in 4.
    rec.info = record_part(s, 0, 2, 3, 5, 6, 7);
    rec.infoBrowse = record_part(s, 1, -1, 4, -1, -1, -1);
    return rec;
}

// The config row of the key read as an integer; nullopt when it has none.
std::optional<int64_t> config_value(CSQLite& db, const char* key) {
    statement_holder s(db, "SELECT value FROM config WHERE key = ?");
    bind_text(db, s.s, 1, key);
    if (!db.Step(s.s)) return std::nullopt;
    // The column is TEXT, so a stored 1 comes back as "1" and SQLite converts it; text that is not
    // a number reads as 0.
    return sqlite3_column_int64(s.s, 0);
}

// An absent key counts as not set. A stored 5 is set here but not one for config_is_one.
bool config_is_set(CSQLite& db, const char* key) {
    return config_value(db, key).value_or(0) != 0;
}

bool config_is_one(CSQLite& db, const char* key) {
    return config_value(db, key) == 1;
}

void set_config_one(CSQLite& db, const char* key) {
    // The replacing depends on the UNIQUE key column; without it a second row would appear.
    statement_holder s(db, "INSERT OR REPLACE INTO config VALUES (?, ?)");
    bind_text(db, s.s, 1, key);
    sqlite3_bind_int64(s.s, 2, 1);
    db.Step(s.s);
}

std::unique_ptr<store>& store_slot() {
    static std::unique_ptr<store> instance;
    return instance;
}
// Both users of the slot lock before they touch it, so this mutex is constructed first and is
// destroyed after the store at program end.
std::mutex& store_slot_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace

std::string name_key(const char* path, uint32_t subsong) {
    return make_location_key(path, subsong);
}

std::string name_key(const playable_location& location) {
    return make_location_key(location);
}

playable_location parse_name_key(const char* key) {
    return location_key_view(key).to_location();
}

void fatal(const std::string& text) {
    // Logged first, so the text is on record before uBugCheck is entered.
    uPrintCrashInfo_OnEvent(text.c_str(), static_cast<std::ptrdiff_t>(text.size()));
    uBugCheck(text.c_str());
}

store::store(store_options options) : m_options(std::move(options)) {
    // Reads m_options, as the parameter has been moved from by now.
    m_serializer = std::make_unique<tlyn::serializer>("metadb serializer", m_options.tokens);
}

store::~store() {
    // Once the services have stopped (the program's last destructors), the
    // shut-down has already waited for every queued write, and a flush could
    // take no token from the background-task service, which is gone.
    if (m_options.tokens || services_available) m_serializer->flush();
    // The serializer goes before the pool, because its tasks run write, which uses the pool. The
    // slots are then cleared without the lock, so no other thread may still be using the store.
    m_serializer.reset();
    for (auto& s : m_pool) {
        s.connection.reset();
        s.ready = false;
        s.claimed = false;
    }
}

void store::reportReadOnly(const sqliteError& error) {
    m_readOnly = true;
    std::string line = "metadb.sqlite is read-only; track info is kept in memory only: ";
    line += error.what();
    CSQLite_print_fix(line.c_str());
}

void store::setupOnce() {
    // If setup throws, call_once stays undone and the next caller tries again; that is how a busy
    // file gets through the retry loops of read and write. Other callers wait until a running
    // setup has ended.
    std::call_once(m_setup, [this] { setup(); });
}

void store::setup() {
    // Done before the open below, which then creates a new file in place of the one set aside. A
    // setup repeated after a busy error checks again.
    if (m_options.uncleanExit && !CSQLite::QuickCheck(m_options.path.c_str()))
        CSQLite::SetAsideAsBad(m_options.path.c_str());

    CSQLite db;
    db.Open(m_options.path.c_str(), CSQLite::openReadWriteCreate);
    try {
        // Stands before the transaction because SQLite does not change the journal mode inside
        // one.
        db.Exec("PRAGMA journal_mode = DELETE");
        // One transaction for the whole schema: a failure halfway leaves the file as it was, not
        // with some of the columns.
        db.BeginTransaction();
        try {
            db.Exec("CREATE TABLE IF NOT EXISTS config (key TEXT UNIQUE NOT NULL, value TEXT NOT NULL)");
            db.Exec("CREATE INDEX IF NOT EXISTS idx_config ON config(key)");
            // Rewriting a row that already holds its value would still write
            // the file, so a start that only reads would change it.
            if (!config_is_one(db, "version")) set_config_one(db, "version");
            static const char* const base_columns[][2] = {
                {"name", "TEXT UNIQUE PRIMARY KEY NOT NULL"},
                {"info", "BLOB"},
                {"infoBrowse", "BLOB"},
                {"size", "INTEGER"},
                {"lastModified", "INTEGER"},
                {"infoBrowseTime", "INTEGER"},
                {"lastseen", "INTEGER"},
            };
            // Used twice: in the CREATE for a new file and in AddColumn for a table made without
            // them. A new column belongs here; in base_columns alone it would not reach an
            // existing file, where CREATE TABLE IF NOT EXISTS does nothing.
            static const char* const later_columns[][2] = {
                {"created", "INTEGER"},
                {"attribs", "INTEGER"},
                {"attribsValid", "INTEGER"},
            };
            std::string create = "CREATE TABLE IF NOT EXISTS metadb ( ";
            bool first = true;
            auto add = [&](const char* const(&column)[2]) {
                if (!first) create += ", ";
                first = false;
                create += column[0];
                create += ' ';
                create += column[1];
            };
            for (const auto& c : base_columns)
                add(c);
            for (const auto& c : later_columns)
                add(c);
            create += " )";
            db.Exec(create.c_str());
            for (const auto& c : later_columns)
                db.AddColumn("metadb", c[0], c[1]);
            for (const char* obsolete : {"playCount", "dateAdded", "lastPlayed", "firstPlayed", "rating"}) {
                // Dropping a column that is not there is an error in SQLite and would undo the
                // whole setup, hence the test.
                if (db.DoesTableColumnExist("metadb", obsolete)) {
                    const std::string drop = std::string("ALTER TABLE metadb DROP COLUMN ") + obsolete;
                    db.Exec(drop.c_str());
                }
            }
            db.Exec(
                "CREATE TABLE IF NOT EXISTS metadb_indexes ( name TEXT UNIQUE PRIMARY KEY NOT NULL, synced "
                "INTEGER NOT NULL DEFAULT 0, retention INTEGER NOT NULL DEFAULT 0)");
            db.Exec("UPDATE metadb_indexes SET retention = 0 WHERE retention < 0");
            // Runs once per file: the marker is set in the same transaction as the reset of
            // synced, so neither can be saved without the other.
            if (!config_is_set(db, "uniNormFix")) {
                db.Exec("UPDATE metadb_indexes SET synced = 0");
                set_config_one(db, "uniNormFix");
            }
            db.CommitTransaction();
        } catch (...) {
            db.RollbackTransaction();
            throw;
        }
    } catch (const sqliteFileBusyError&) {
        throw;
    } catch (const sqliteError& e) {
        // A file that cannot be written still serves reads; writes report
        // themselves in the write scope.
        if (!is_read_only_error(e)) throw;
        reportReadOnly(e);
    }
}

// Takes a pooled connection, trying every slot once from the last successful one, or opens a new
// one. With four slots and a start of 2 the order is 2, 3, 0, 1. The caller holds m_lock, so
// emptyPool cannot run meanwhile.
store::connection_ptr store::take() {
    setupOnce();
    // The cursor is only a hint: a stale value costs a few more probes, while ownership of a slot
    // is settled by the atomic exchange.
    const std::size_t start = m_takeCursor.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < poolSize; ++k) {
        const std::size_t i = (start + k) % poolSize;
        // A full slot has ready and claimed both set. Winning ready gives the right to empty it;
        // claimed must stay set until the pointer is moved out, or giveBack could store into the
        // slot at the same moment.
        if (m_pool[i].ready.exchange(false)) {
            connection_ptr c = std::move(m_pool[i].connection);
            m_pool[i].claimed = false;
            m_takeCursor.store(i, std::memory_order_relaxed);
            return c;
        }
    }
    for (;;) {
        auto c = std::make_shared<read_connection>();
        try {
            // A pooled connection serves one read scope at a time, so every
            // call into it need not take a lock of its own.
            c->db.Open(m_options.path.c_str(), CSQLite::openReadOnlyOneThread);
            c->db.Exec(readCacheSql);
            return c;
        } catch (const sqliteFileBusyError&) {
            // The shared lock is still held during this wait, so writers of this store wait too
            // until the open succeeds or fails.
            sleep_1ms();
        }
    }
}

void store::giveBack(connection_ptr connection) {
    const std::size_t start = m_giveCursor.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < poolSize; ++k) {
        const std::size_t i = (start + k) % poolSize;
        // Claims an empty slot first and sets ready last, after the pointer is in place, so take
        // cannot pick up a half-filled slot.
        if (!m_pool[i].claimed.exchange(true)) {
            m_pool[i].connection = std::move(connection);
            m_pool[i].ready = true;
            m_giveCursor.store(i, std::memory_order_relaxed);
            return;
        }
    }
    // Every slot is taken: this connection is closed.
    m_closedOnReturn.fetch_add(1);
}

// Called by write with the lock held alone, so no reader has a connection out and the pool holds
// all that are open. Their prepared statements and temporary tables go too, so the first reads
// after a write prepare them again.
void store::emptyPool() {
    for (auto& s : m_pool) {
        if (s.ready.exchange(false)) {
            s.connection.reset();
            s.claimed = false;
        }
    }
}

// fn runs under the shared lock and may run several times, so it must not call read or write of
// the same store and must not append to results of an earlier try. Busy errors are retried without
// limit, an abort goes to the caller, and other standard exceptions are fatal.
void store::read(const std::function<void(readScope2&)>& fn) {
    for (;;) {
        std::shared_lock lock(m_lock);
        connection_ptr connection;
        try {
            connection = take();
            m_readScopes.fetch_add(1);
            readScope2 scope(connection->db, *connection);
            fn(scope);
            giveBack(std::move(connection));
            return;
        } catch (const sqliteFileBusyError&) {
            // Closed while the lock is still held, so a writer that gets in during the pause does
            // not meet a connection outside the pool.
            connection.reset();
            lock.unlock();
            sleep_1ms();
        } catch (const tamberlyne_io::exception_aborted&) {
            // An abort leaves the connection usable, so it goes back to the pool instead of being
            // closed.
            if (connection) giveBack(std::move(connection));
            throw;
        } catch (const std::exception& e) {
            fatal(std::string("SQLite read error: ") + e.what());
        }
    }
}

void store::openWriteConnection(CSQLite& db) {
    db.Open(m_options.path.c_str(), CSQLite::openReadWriteCreate);
}

// Runs fn in a transaction with all readers shut out. A busy error, even one from the commit,
// rolls back and runs fn again from the start, so its effects outside the database have to bear
// repeating.
void store::write(const std::function<void(writeScope2&)>& fn) {
    for (;;) {
        std::unique_lock lock(m_lock);
        try {
            emptyPool();
            setupOnce();
            CSQLite db;
            openWriteConnection(db);
            writeScope2 scope(db);
            ++m_writeScopes;
            db.BeginTransaction();
            try {
                fn(scope);
                db.CommitTransaction();
            } catch (...) {
                db.RollbackTransaction();
                throw;
            }
            // VACUUM cannot run inside a transaction, so the request is kept in the scope until
            // after the commit.
            if (scope.vacuumRequested) {
                try {
                    db.Exec("VACUUM");
                    CSQLite_print_fix("metadb VACUUM successful");
                } catch (const std::exception& e) {
                    CSQLite_print_fix((std::string("metadb VACUUM error: ") + e.what()).c_str());
                }
            }
            return;
        } catch (const sqliteFileBusyError&) {
            // Unwinding has closed the connection by now; dropping the lock lets readers in during
            // the pause.
            lock.unlock();
            sleep_1ms();
        } catch (const sqliteError& e) {
            // Retrying could never succeed and the records are still held by
            // their handles, so the program goes on without this write.
            if (!is_read_only_error(e)) fatal(std::string("metadb write failure: ") + e.what());
            reportReadOnly(e);
            return;
        } catch (const std::exception& e) {
            fatal(std::string("metadb write failure: ") + e.what());
        } catch (...) {
            fatal("metadb write failure");
        }
    }
}

bool store::asyncOp(std::function<void(writeScope2&)> fn, std::function<void()> before) {
    return m_serializer->addTask([this, fn = std::move(fn), before = std::move(before)] {
        // Runs once, outside the lock and the transaction, even if write has to repeat fn.
        if (before) before();
        write(fn);
    });
}

bool store::queue(std::function<void()> task) {
    return m_serializer->addTask(std::move(task));
}

bool store::flush() {
    return m_serializer->flush();
}

metadb_v2_rec_t store::query(const playable_location& location) {
    metadb_v2_rec_t rec;
    const std::string key = name_key(location);
    read([&](readScope2& scope) {
        sqlite3_stmt*& s = scope.statement(0);
        if (!s) s = scope.db.Prepare(selectRecordSql);
        // An earlier use that ended in an exception may have left the statement stepped, and
        // SQLite does not accept a bind then.
        sqlite3_reset(s);
        bind_text(scope.db, s, 1, key);
        // A location without a row gives a record with both parts empty. The row is read before
        // the reset below, which ends its column values and SQLite's read transaction.
        rec = scope.db.Step(s) ? record_from_row(s) : metadb_v2_rec_t{};
        sqlite3_reset(s);
    });
    return rec;
}

// Looks the handles up in chunks by joining a temporary table of their keys with metadb. The
// callback gets each index once, in order, with an empty record for a track that has no row.
void store::queryInfoMulti(const metadb_handle_list_t& handles,
                           const std::function<void(std::size_t, const metadb_v2_rec_t&)>& callback) {
    const std::size_t total = handles.get_count();
    for (std::size_t base = 0; base < total; base += multiChunk) {
        const std::size_t n = std::min(multiChunk, total - base);
        std::vector<metadb_v2_rec_t> records(n);
        std::vector<std::string> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = name_key(handles[base + i]->get_location());
        read([&](readScope2& scope) {
            CSQLite& db = scope.db;
            // The temporary table and its statements live as long as the
            // connection: made on its first batch, reused by every later one.
            sqlite3_stmt*& eight = scope.statement(1);
            sqlite3_stmt*& one = scope.statement(2);
            sqlite3_stmt*& select = scope.statement(3);
            // select is prepared last, so when it is set the other two are as well. The temporary
            // schema can be written even on a read-only connection.
            if (!select) {
                db.Exec("CREATE TABLE IF NOT EXISTS temp.queryInfoMulti (tempName TEXT NOT NULL, tempIndex "
                        "INTEGER NOT "
                        "NULL)");
                eight = db.Prepare("INSERT INTO temp.queryInfoMulti (tempName, tempIndex) VALUES (?, ?), "
                                   "(?, ?), (?, ?), (?, ?), (?, ?), (?, ?), (?, ?), (?, ?)");
                one = db.Prepare("INSERT INTO temp.queryInfoMulti (tempName, tempIndex) VALUES(?, ?)");
                select = db.Prepare("SELECT info, infoBrowse, size, lastModified, infoBrowseTime, created, "
                                    "attribs, attribsValid, tempIndex FROM temp.queryInfoMulti LEFT JOIN "
                                    "metadb ON tempName = name");
            }
            // Needed although the guard also deletes: its delete only logs a failure, and old rows
            // would be joined again.
            db.Exec("DELETE FROM temp.queryInfoMulti");
            struct cleanup {
                CSQLite& db;
                sqlite3_stmt* statements[3];
                ~cleanup() {
                    // Left ready for the next batch, even after a failed step.
                    for (sqlite3_stmt* s : statements)
                        sqlite3_reset(s);
                    // A destructor must not let an exception out, least of all while another one
                    // is unwinding the batch.
                    try {
                        db.Exec("DELETE FROM temp.queryInfoMulti");
                    } catch (const std::exception& e) {
                        CSQLite_print_fix(e.what());
                    }
                }
            } guard{db, {eight, one, select}};
            // Wipes what a try that ended in a busy error may have filled in.
            for (auto& r : records)
                r = {};
            std::size_t i = 0;
            // Twenty keys make two rounds of eight and four single inserts. The subtraction cannot
            // wrap, since i never passes n. Parameters count from 1, so k = 0 binds 1 and 2, and k
            // = 7 binds 15 and 16.
            for (; n - i >= 8; i += 8) {
                for (int k = 0; k < 8; ++k) {
                    bind_text(db, eight, 2 * k + 1, keys[i + k]);
                    sqlite3_bind_int64(eight, 2 * k + 2, static_cast<int64_t>(i + k));
                }
                step_once(db, eight);
            }
            for (; i < n; ++i) {
                bind_text(db, one, 1, keys[i]);
                sqlite3_bind_int64(one, 2, static_cast<int64_t>(i));
                step_once(db, one);
            }
            while (db.Step(select)) {
                // The join promises no row order, so the stored index tells where a record
                // belongs. A location listed twice has two rows and fills both places.
                const int64_t index = sqlite3_column_int64(select, 8);
                if (index >= 0 && static_cast<std::size_t>(index) < n)
                    records[static_cast<std::size_t>(index)] = record_from_row(select);
            }
        });
        // Called after read has released the lock, so the callback may use the store itself.
        for (std::size_t i = 0; i < n; ++i)
            callback(base + i, records[i]);
    }
}

int64_t store::maxRowid() {
    int64_t top = 0;
    read([&](readScope2& scope) {
        statement_holder s(scope.db, "SELECT max(rowid) FROM metadb");
        // For an empty table max gives one row holding NULL, which reads as 0.
        top = scope.db.Step(s.s) ? sqlite3_column_int64(s.s, 0) : 0;
    });
    return top;
}

// Both ends of the range are included, so after 1 to 100 the next range starts at 101. wanted
// returns a tag to keep a row under, or npos to skip it; it runs inside the read, may see a name
// again after a busy error, and gets a view that is good only during the call.
void store::readRowRange(int64_t first, int64_t last, const std::function<std::size_t(std::string_view)>& wanted,
                         std::vector<std::pair<std::size_t, metadb_v2_rec_t>>& out) {
    read([&](readScope2& scope) {
        out.clear();
        sqlite3_stmt*& s = scope.statement(4);
        if (!s)
            s = scope.db.Prepare("SELECT info, infoBrowse, size, lastModified, infoBrowseTime, created, attribs, "
                                 "attribsValid, name FROM metadb WHERE rowid BETWEEN ? AND ?");
        struct reset_guard {
            sqlite3_stmt* s;
            ~reset_guard() { sqlite3_reset(s); }
        } guard{s};
        sqlite3_bind_int64(s, 1, first);
        sqlite3_bind_int64(s, 2, last);
        while (scope.db.Step(s)) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 8));
            const int length = sqlite3_column_bytes(s, 8);
            if (!name) continue;
            // Asked before the record is built, so the blobs of unwanted rows are not walked.
            const std::size_t tag = wanted(std::string_view(name, static_cast<std::size_t>(length)));
            if (tag != std::string_view::npos) out.emplace_back(tag, record_from_row(s));
        }
    });
}

// Writes within the caller's transaction. A part that is null leaves its columns untouched. A new
// track with both parts is inserted by i1, after which u2 finds the row and i2 is not needed.
// Updating first, instead of replacing the row, keeps the columns this call does not write.
void store::writeRecords(writeScope2& scope, const metadb_handle_list_t& handles,
                         const std::vector<metadb_v2_rec_t>& records) {
    CSQLite& db = scope.db;
    index_snapshot snapshot = index_client_snapshot();
    // The numbered parameters follow the order of the INSERT below, where name comes first, so one
    // bind lambda serves both statements.
    statement_holder u1(db,
                        "UPDATE metadb SET info = ?2, size = ?3, lastModified = ?4, created = ?5, attribs = "
                        "?6, attribsValid = ?7 WHERE name = ?1");
    statement_holder i1(db,
                        "INSERT INTO metadb (name, info, size, lastModified, created, attribs, attribsValid) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    statement_holder u2(db, "UPDATE metadb SET infoBrowse = ?2, infoBrowseTime = ?3 WHERE name = ?1");
    statement_holder i2(db, "INSERT INTO metadb (name, infoBrowse, infoBrowseTime) VALUES (?, ?, ?)");
    std::vector<uint8_t> blob;
    for (std::size_t i = 0; i < handles.get_count(); ++i) {
        const metadb_handle_ptr& handle = handles[i];
        // With fewer records than handles, the handles beyond the last record are left alone.
        if (i >= records.size()) break;
        const metadb_v2_rec_t& rec = records[i];
        const std::string key = name_key(handle->get_location());
        if (rec.info) {
            const tamberlyne_io::t_filestats2 stats = metadb_info_container_stats2(*rec.info);
            blob.clear();
            metadb_info_blob_write(rec.info->info(), blob);
            auto bind = [&](sqlite3_stmt* s) {
                bind_text(db, s, 1, key);
                bind_blob(s, 2, blob);
                bind_int_or_null(s, 3, static_cast<int64_t>(stats.m_size),
                                 stats.m_size == tamberlyne_io::filesize_invalid);
                bind_int_or_null(s, 4, static_cast<int64_t>(stats.m_timestamp), stats.m_timestamp == 0);
                bind_int_or_null(s, 5, static_cast<int64_t>(stats.m_timestamp_created),
                                 stats.m_timestamp_created == 0);
                sqlite3_bind_int64(s, 6, stats.m_attribs);
                sqlite3_bind_int64(s, 7, stats.m_attribs_valid);
            };
            bind(u1.s);
            step_once(db, u1.s);
            // SQLite counts the rows an UPDATE matched, even if their values stay the same, so 0
            // means there is no such row. It has to be asked before another statement changes rows
            // on this connection.
            if (sqlite3_changes(db.Handle()) == 0) {
                bind(i1.s);
                step_once(db, i1.s);
            }
            update_index_keys(scope, snapshot, handle, rec.info->info());
        }
        if (rec.infoBrowse) {
            const tamberlyne_io::t_filetimestamp time = rec.infoBrowse->stats().m_timestamp;
            blob.clear();
            metadb_info_blob_write(rec.infoBrowse->info(), blob);
            auto bind = [&](sqlite3_stmt* s) {
                bind_text(db, s, 1, key);
                bind_blob(s, 2, blob);
                bind_int_or_null(s, 3, static_cast<int64_t>(time), time == 0);
            };
            bind(u2.s);
            step_once(db, u2.s);
            if (sqlite3_changes(db.Handle()) == 0) {
                bind(i2.s);
                step_once(db, i2.s);
            }
        }
    }
    // Part of the same transaction, so the index state and the records are saved or rolled back
    // together.
    mark_unregistered_indexes_unsynced(scope);
}

// Creates the store on first use; the file is not opened before the first read or write. The
// reference holds only until install_store replaces the store.
store& current_store() {
    std::lock_guard<std::mutex> guard(store_slot_lock());
    auto& slot = store_slot();
    if (!slot) {
        store_options options;
        std::string profile = core_api::get_profile_path();
        // A profile path of "p" or "p/" gives "p/metadb.sqlite"; an empty one gives the bare file
        // name.
        if (!profile.empty() && profile.back() != '/') profile += '/';
        options.path = profile + "metadb.sqlite";
        slot = std::make_unique<store>(std::move(options));
    }
    return *slot;
}

void install_store(std::unique_ptr<store> replacement) {
    // Declared outside the inner block so that the old store is destroyed after the slot lock is
    // released. Its destructor may flush queued tasks, and one that calls current_store would
    // otherwise wait for this lock for good.
    std::unique_ptr<store> old;
    {
        std::lock_guard<std::mutex> guard(store_slot_lock());
        old = std::move(store_slot());
        store_slot() = std::move(replacement);
    }
}

} // namespace metadb2
