// metadb.sqlite: the file that keeps every track's record. All access goes
// through two kinds of scope: read scopes on pooled read-only connections
// under the shared database lock, and write scopes on a short-lived
// read-write connection inside one transaction under the exclusive lock.
// Record writes of the handles run in order on the "metadb serializer".
//
// Any thread may read; writes come from the serializer or synchronously from
// the index manager and low-memory updates.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "player/core/services/serializer.h"
#include "player/core/config/sqlite.h"
#include "sdk/metadb/metadb.h"

namespace metadb2 {

// The text that names a track in the store: subsong, '+', path ("2+P").
std::string name_key(const playable_location& location);
std::string name_key(const char* path, uint32_t subsong);
// Splits a name key at its first '+' (location_key_view): no digits before it
// give subsong 0. Throws zcl::exception_invalid_params for a key without '+'
// or a subsong that is not all digits, zcl::exception_overflow for one beyond
// 32 bits.
playable_location parse_name_key(const char* key);

struct read_connection;

// A prepared statement finalized when the scope ends.
struct statement_holder {
    sqlite3_stmt* s = nullptr;
    statement_holder(CSQLite& db, const char* sql) : s(db.Prepare(sql)) {}
    statement_holder(CSQLite& db, const std::string& sql) : statement_holder(db, sql.c_str()) {}
    ~statement_holder() { CSQLite::Finalize(s); }
    statement_holder(const statement_holder&) = delete;
    statement_holder& operator=(const statement_holder&) = delete;
};

class readScope2 {
public:
    CSQLite& db;
    // Statements kept as long as the connection; finalized with it.
    sqlite3_stmt*& statement(std::size_t slot);

private:
    friend class store;
    readScope2(CSQLite& d, read_connection& c) : db(d), m_connection(c) {}
    read_connection& m_connection;
};

class writeScope2 {
public:
    CSQLite& db;
    // Compacts the file after the transaction.
    bool vacuumRequested = false;

private:
    friend class store;
    explicit writeScope2(CSQLite& d) : db(d) {}
};

struct store_options {
    // The database file (plain path or "file://" path).
    std::string path;
    // The previous run did not end cleanly: check the file before use and set
    // it aside as ".bad" when damaged.
    bool uncleanExit = false;
    // Where the serializer's background-task tokens come from (default: the
    // async_task_manager service).
    tlyn::serializer::tokenSource tokens;
};

class store {
public:
    static constexpr std::size_t poolSize = 64;
    static constexpr std::size_t multiChunk = 1024;

    explicit store(store_options options);
    // Waits for queued writes, then closes every pooled connection.
    ~store();
    store(const store&) = delete;
    store& operator=(const store&) = delete;

    const std::string& path() const { return m_options.path; }

    // Runs fn in a read scope. A busy file is retried (fn runs again); an
    // abort passes to the caller; any other failure is fatal. May block.
    void read(const std::function<void(readScope2&)>& fn);
    // Runs fn in a write scope inside one transaction, on the calling thread.
    // A busy file is retried from the start; a read-only file writes nothing
    // and is reported on the console; any other failure is fatal. May block.
    void write(const std::function<void(writeScope2&)>& fn);
    // Queues write(fn) on the metadb serializer, after `before` (run on the
    // serializer outside the write scope); false when nothing was queued.
    bool asyncOp(std::function<void(writeScope2&)> fn, std::function<void()> before = {});
    // Queues task on the metadb serializer as it is (the task opens its own
    // scopes); false when nothing was queued.
    bool queue(std::function<void()> task);
    // Waits until every write queued before it is done. False when nothing
    // could be queued. May block.
    bool flush();

    // The record of one location (three empty parts when it has no row).
    metadb_v2_rec_t query(const playable_location& location);
    // The records of every position, in ascending order, read 1024 at a time.
    void queryInfoMulti(const metadb_handle_list_t& handles,
                        const std::function<void(std::size_t, const metadb_v2_rec_t&)>& callback);
    // The highest rowid of the metadb table; 0 when it has no row.
    int64_t maxRowid();
    // The rows whose rowid lies in [first, last], in one read scope: wanted
    // sees each row's name and answers a tag, or npos for a row it does not
    // want; out receives (tag, record) for every wanted row, in rowid order.
    // Nothing but wanted runs inside the scope (out is refilled when a busy
    // file makes the scope run again).
    void readRowRange(int64_t first, int64_t last, const std::function<std::size_t(std::string_view)>& wanted,
                      std::vector<std::pair<std::size_t, metadb_v2_rec_t>>& out);
    // Writes records[i] for every handle, with the index keys of the
    // registered indexes.
    void writeRecords(writeScope2& scope, const metadb_handle_list_t& handles,
                      const std::vector<metadb_v2_rec_t>& records);

    // Observations for tests and diagnostics.
    uint64_t readScopeCount() const { return m_readScopes.load(); }
    // Write scopes begun (each is one transaction), retries included.
    uint64_t writeScopeCount() const { return m_writeScopes.load(); }
    uint64_t connectionsClosedOnReturn() const { return m_closedOnReturn.load(); }
    bool isReadOnly() const { return m_readOnly.load(); }

private:
    using connection_ptr = std::shared_ptr<read_connection>;
    struct slot {
        connection_ptr connection;
        std::atomic<bool> claimed{false};
        std::atomic<bool> ready{false};
    };

    void setupOnce();
    void setup();
    connection_ptr take();
    void giveBack(connection_ptr connection);
    void emptyPool();
    void openWriteConnection(CSQLite& db);
    void reportReadOnly(const sqliteError& error);

    const store_options m_options;
    std::once_flag m_setup;
    // Reads hold it shared, writes exclusively: no read overlaps a write.
    std::shared_mutex m_lock;
    std::array<slot, poolSize> m_pool;
    // Where the last take and give-back happened; races only move the start
    // of a scan.
    std::atomic<std::size_t> m_takeCursor{0};
    std::atomic<std::size_t> m_giveCursor{0};
    std::atomic<uint64_t> m_readScopes{0};
    std::atomic<uint64_t> m_writeScopes{0};
    std::atomic<uint64_t> m_closedOnReturn{0};
    std::atomic<bool> m_readOnly{false};
    std::unique_ptr<tlyn::serializer> m_serializer;
};

// The program's store. Made on first use from the profile folder unless one
// was installed.
store& current_store();
// Replaces the program's store (start-up, tests); the old one is destroyed.
void install_store(std::unique_ptr<store> replacement);

// The fatal path of the store: records text as a crash-report event and ends
// the process.
[[noreturn]] void fatal(const std::string& text);

} // namespace metadb2
