#include "player/core/config/sqlite.h"

#include "foundation/zcl/threads/threads.h"
#include "platform/shared/bugcheck.h"
#include "sdk/service/console.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace {

std::string composeErrorText(int code, const char* message) {
    std::string text = "SQL error: ";
    text += (message && *message) ? message : "unspecified";
    text += " (";
    text += std::to_string(code);
    text += ")";
    return text;
}

// Extended result codes keep the primary code in their low byte.
int primaryCode(int code) {
    return code & 0xFF;
}

// The local path of "file://..." or of a plain path; any other scheme has no
// business reaching SQLite.
std::string localPathOf(const char* path) {
    static constexpr char prefix[] = "file://";
    if (std::strncmp(path, prefix, sizeof(prefix) - 1) == 0) return path + sizeof(prefix) - 1;
    if (std::strstr(path, "://") != nullptr) uBugCheck("CSQLite::Open_");
    return path;
}

// Runs sql once for every perRun ids, bound in order to its parameters 1 ..
// perRun; count is a multiple of perRun. The statement is finalized however
// this ends.
void insertIdRows(CSQLite& db, const char* sql, std::size_t perRun, const int64_t* ids, std::size_t count) {
    sqlite3_stmt* statement = db.Prepare(sql);
    try {
        for (std::size_t done = 0; done < count; done += perRun) {
            for (std::size_t i = 0; i < perRun; ++i)
                sqlite3_bind_int64(statement, static_cast<int>(i + 1), ids[done + i]);
            while (db.Step(statement)) {
            }
            sqlite3_reset(statement);
        }
    } catch (...) {
        CSQLite::Finalize(statement);
        throw;
    }
    CSQLite::Finalize(statement);
}

} // namespace

sqliteError::sqliteError(int code, const char* message)
    : std::runtime_error(composeErrorText(code, message)), m_code(code) {}

sqliteError::sqliteError(int code, const char* fixedText, bool)
    : std::runtime_error(fixedText), m_code(code) {}

sqliteFileBusyError::sqliteFileBusyError(int code) : sqliteError(code, "SQLite file is busy", true) {}

sqliteCorruptedError::sqliteCorruptedError(int code) : sqliteError(code, "SQLite file is corrupted", true) {}

void sqliteThrow(int code, const char* message) {
    switch (primaryCode(code)) {
    case SQLITE_BUSY:
        throw sqliteFileBusyError(code);
    case SQLITE_CORRUPT:
        throw sqliteCorruptedError(code);
    default:
        // A read-only file (SQLITE_READONLY) lands here too: retrying as if it
        // were busy would never succeed.
        throw sqliteError(code, message);
    }
}

void CSQLite_print_fix(const char* text) {
    zcl::thread_start_detached([line = std::string(text ? text : "")] {
        try {
            console_broadcast(line.c_str());
        } catch (...) {
            // A console sink that fails must not end the process from this
            // helper thread; the line is diagnostic only.
        }
    });
}

CSQLite::CSQLite(const char* path, double busyTimeoutSeconds) {
    Open(path, openReadWriteCreate);
    if (busyTimeoutSeconds > 0) SetBusyTimeout(busyTimeoutSeconds);
}

CSQLite::~CSQLite() {
    Close();
}

namespace {

// SQLite counts every allocation under one process-wide lock unless told
// not to, which makes readers on many threads wait on each other. Each
// connection also takes twenty pages of cache at its open unless told not
// to; the profile's stores are mostly small, so they take pages as they read
// them. The settings are taken only before SQLite starts; when something
// started it already, SQLite's own stay and nothing else changes.
void configure_sqlite_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK &&
            sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK)
            sqlite3_initialize();
    });
}

} // namespace

int CSQLite::Open_(const char* path, int flags) {
    configure_sqlite_once();
    Close();
    const std::string local = localPathOf(path);
    const int rc = sqlite3_open_v2(local.c_str(), &m_db, flags, nullptr);
    if (rc == SQLITE_OK) {
        // Full syncs: a power loss must not leave a half-written file behind.
        // The stores batch their writes, so one sync per batch is the cost.
        sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    }
    return rc;
}

void CSQLite::Open(const char* path, int flags) {
    const int rc = Open_(path, flags);
    if (rc != SQLITE_OK) {
        // The message lives in the handle, so copy it before closing.
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        Close();
        sqliteThrow(rc, message.c_str());
    }
}

void CSQLite::OpenReadOnly(const char* path) {
    Open(path, openReadOnly);
}

void CSQLite::Close() noexcept {
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void CSQLite::SetBusyTimeout(double seconds) {
    if (!m_db) return;
    const long ms = std::lround(seconds * 1000.0);
    sqlite3_busy_timeout(m_db, ms > 0 ? static_cast<int>(ms) : 0);
}

void CSQLite::Exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : "";
        sqlite3_free(message);
        sqliteThrow(rc, text.c_str());
    }
}

sqlite3_stmt* CSQLite::Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        Finalize(statement);
        const char* message = m_db ? sqlite3_errmsg(m_db) : nullptr;
        std::string text = message ? message : "";
        CSQLite_print_fix("Unable to compile SQL statement:");
        CSQLite_print_fix(sql);
        if (!text.empty()) CSQLite_print_fix(text.c_str());
        sqliteThrow(rc, text.c_str());
    }
    return statement;
}

void CSQLite::Finalize(sqlite3_stmt*& statement) noexcept {
    if (statement) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

bool CSQLite::Step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqliteThrow(rc, nullptr);
}

uint64_t CSQLite::CountRows(const char* table) {
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    sqlite3_stmt* statement = Prepare(sql.c_str());
    uint64_t count = 0;
    try {
        if (Step(statement)) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            bool valid = text && *text;
            for (const char* p = text; valid && *p; ++p) {
                const unsigned digit = static_cast<unsigned>(*p - '0');
                if (digit > 9 || count > (UINT64_MAX - digit) / 10) {
                    valid = false;
                    break;
                }
                count = count * 10 + digit;
            }
            if (!valid) count = 0;
        }
    } catch (...) {
        Finalize(statement);
        throw;
    }
    Finalize(statement);
    return count;
}

bool CSQLite::DoesTableExist(const char* name) {
    sqlite3_stmt* statement = Prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?;");
    bool exists = false;
    try {
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_TRANSIENT);
        if (Step(statement)) exists = sqlite3_column_int64(statement, 0) > 0;
    } catch (...) {
        Finalize(statement);
        throw;
    }
    Finalize(statement);
    return exists;
}

bool CSQLite::DoesTableColumnExist(const char* table, const char* column) {
    const std::string sql = std::string("PRAGMA table_info(") + table + ")";
    sqlite3_stmt* statement = Prepare(sql.c_str());
    bool found = false;
    try {
        int nameColumn = -1;
        for (int i = 0, n = sqlite3_column_count(statement); i < n; ++i) {
            const char* label = sqlite3_column_name(statement, i);
            if (label && std::strcmp(label, "name") == 0) {
                nameColumn = i;
                break;
            }
        }
        if (nameColumn < 0) uBugCheck("CSQLite::DoesTableColumnExist");
        while (!found && Step(statement)) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, nameColumn));
            found = name && std::strcmp(name, column) == 0;
        }
    } catch (...) {
        Finalize(statement);
        throw;
    }
    Finalize(statement);
    return found;
}

void CSQLite::AddColumn(const char* table, const char* column, const char* type) {
    if (DoesTableColumnExist(table, column)) return;
    const std::string sql = std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + type;
    Exec(sql.c_str());
}

std::string CSQLite::QuoteString(const char* text) {
    std::string out = "'";
    for (const char* p = text; *p; ++p) {
        if (*p == '\'') out += '\'';
        out += *p;
    }
    out += '\'';
    return out;
}

void CSQLite::BeginTransaction() {
    // A failed BEGIN leaves the level counted; the caller's rollback zeroes it.
    if (m_depth.fetch_add(1) == 0) Exec("BEGIN IMMEDIATE TRANSACTION;");
}

void CSQLite::CommitTransaction() {
    if (m_depth.fetch_sub(1) == 1) CommitOutermost();
}

void CSQLite::CommitOutermost() {
    try {
        Exec("COMMIT TRANSACTION;");
    } catch (...) {
        // The transaction is still open in SQLite, so it stays counted.
        m_depth.fetch_add(1);
        throw;
    }
}

void CSQLite::RollbackTransaction() {
    if (m_depth.exchange(0) >= 1) Exec("ROLLBACK TRANSACTION;");
}

void CSQLite::EndTransactionScope(const char* label, bool exceptionPropagating) noexcept {
    if (!exceptionPropagating) {
        try {
            CommitTransaction();
            return;
        } catch (const std::exception& e) {
            std::string line;
            if (label && *label) {
                line += label;
                line += ": ";
            }
            line += "Commit failed: ";
            line += e.what();
            CSQLite_print_fix(line.c_str());
        } catch (...) {
            CSQLite_print_fix("Commit failed");
        }
    }
    try {
        RollbackTransaction();
    } catch (...) {
        // Nothing more can be done: the depth is zero, and SQLite rolls back
        // an unfinished transaction when the connection closes.
    }
}

CSQLite::transactionScope::transactionScope(CSQLite& db, const char* label)
    : m_db(db), m_label(label), m_uncaught(std::uncaught_exceptions()) {
    m_db.BeginTransaction();
}

CSQLite::transactionScope::~transactionScope() {
    m_db.EndTransactionScope(m_label, std::uncaught_exceptions() > m_uncaught);
}

bool CSQLite::QuickCheck(const char* path) {
    try {
        std::error_code ec;
        const std::string local = localPathOf(path);
        const bool exists = std::filesystem::exists(local, ec);
        if (ec || !exists) return true;

        CSQLite db;
        const int rc = db.Open_(path, openReadWriteCreate);
        if (rc == SQLITE_CORRUPT) return false;
        if (rc != SQLITE_OK) return true; // not provably damaged

        sqlite3_stmt* statement = nullptr;
        std::string last;
        try {
            statement = db.Prepare("PRAGMA quick_check");
            while (db.Step(statement)) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                last = text ? text : "";
            }
        } catch (...) {
            Finalize(statement);
            return false;
        }
        Finalize(statement);
        return last == "ok";
    } catch (...) {
        return false;
    }
}

void CSQLite::SetAsideAsBad(const char* path) noexcept {
    try {
        const std::string local = localPathOf(path);
        std::error_code ec;
        // The ".bad" file lies in the same folder, so a rename always stays on
        // one file system and replaces an older one.
        std::filesystem::rename(local, local + ".bad", ec);
    } catch (...) {
    }
}

void CSQLite::InsertGcPresentItems(const int64_t* ids, std::size_t count) {
    constexpr std::size_t batch = 16;
    const std::size_t batched = count - count % batch;
    if (batched != 0)
        insertIdRows(*this,
                     "INSERT OR IGNORE INTO temp.gc_present_items VALUES (?), (?), (?), (?), "
                     "(?), (?), (?), (?), (?), (?), (?), (?), (?), (?), (?), (?);",
                     batch, ids, batched);
    if (batched == count) return;
    insertIdRows(*this, "INSERT OR IGNORE INTO temp.gc_present_items VALUES (?)", 1, ids + batched,
                 count - batched);
}
