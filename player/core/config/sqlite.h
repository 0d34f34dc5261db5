// CSQLite: the one thin class through which the program opens and drives its
// SQLite databases (settings, track database, library stores). It owns one
// connection, counts nested transactions so that only the outermost pair
// reaches SQLite, and turns SQLite result codes into three exception types.
//
// Threads: a connection is opened in serialized mode, but the object itself is
// used by one thread at a time; its owner's lock sees to that. The transaction
// depth alone is changed atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// Any SQLite failure without a kind of its own. Text: "SQL error: " + SQLite's
// message (or "unspecified") + " (" + result code + ")".
class sqliteError : public std::runtime_error {
public:
    sqliteError(int code, const char* message);
    // The SQLite result code that caused the failure.
    int code() const noexcept { return m_code; }

protected:
    sqliteError(int code, const char* fixedText, bool);

private:
    int m_code;
};

// Result code 5: another connection holds a lock for longer than the busy
// time-out allowed. Callers may retry later.
class sqliteFileBusyError : public sqliteError {
public:
    explicit sqliteFileBusyError(int code);
};

// Result code 11: the file is damaged; owners rebuild it or set it aside.
class sqliteCorruptedError : public sqliteError {
public:
    explicit sqliteCorruptedError(int code);
};

// Throws the exception kind that belongs to a non-zero SQLite result code.
// message may be null.
[[noreturn]] void sqliteThrow(int code, const char* message);

// Prints one console line from a background thread, so that a caller holding
// a database lock never waits for the console's sinks. Any thread.
void CSQLite_print_fix(const char* text);

class CSQLite {
public:
    // SQLite's own open flags, as the program combines them.
    static constexpr int openReadWriteCreate = 0x10006; // read-write, create, full mutex
    static constexpr int openReadOnly = 0x10001;        // read-only, full mutex
    static constexpr int openReadWrite = 0x10002;       // read-write, full mutex, never create
    // Read-only without the connection's own mutex: only for a connection
    // that one thread at a time uses, with its statements.
    static constexpr int openReadOnlyOneThread = 0x08001;

    // A closed object; Open/Open_ make the connection.
    CSQLite() = default;
    // Opens (creating when missing) and sets the busy time-out when above 0.
    // Throws the mapped sqliteError kind with SQLite's text.
    CSQLite(const char* path, double busyTimeoutSeconds);
    ~CSQLite();
    CSQLite(const CSQLite&) = delete;
    CSQLite& operator=(const CSQLite&) = delete;

    // Closes any open connection, then opens path (a plain path or "file://"
    // followed by one; any other scheme is a fatal check) and returns SQLite's
    // result code without throwing. Writes are made durable (synchronous =
    // FULL) on every connection.
    int Open_(const char* path, int flags);
    // As Open_, but a failure closes the connection and throws.
    void Open(const char* path, int flags);
    void OpenReadOnly(const char* path);
    // Safe when closed.
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_db != nullptr; }
    sqlite3* Handle() const noexcept { return m_db; }

    // Milliseconds SQLite waits for another connection's lock before a
    // statement fails busy; 0 or less fails at once.
    void SetBusyTimeout(double seconds);

    // Runs one or more statements; throws the mapped kind.
    void Exec(const char* sql);
    // Compiles a statement. A failure prints the SQL and SQLite's message to
    // the console, then throws. The caller owns the result (Finalize).
    sqlite3_stmt* Prepare(const char* sql);
    // Finalizes the statement and nulls the handle; safe on null.
    static void Finalize(sqlite3_stmt*& statement) noexcept;
    // True when a row is ready, false when the statement is done; throws the
    // mapped kind (without text) otherwise.
    bool Step(sqlite3_stmt* statement);

    // Rows of the table; 0 when the count cannot be parsed.
    uint64_t CountRows(const char* table);
    bool DoesTableExist(const char* name);
    // Exact, case-sensitive comparison of column names.
    bool DoesTableColumnExist(const char* table, const char* column);
    void AddColumn(const char* table, const char* column, const char* type);
    // The text as an SQL string literal: single quotes, inner quotes doubled.
    static std::string QuoteString(const char* text);

    // Nested transactions: only the outermost begin runs BEGIN IMMEDIATE and
    // only the matching commit runs COMMIT. A rollback at any level rolls the
    // whole transaction back and zeroes the depth.
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    // Ends a scope: commits unless an exception is propagating, and rolls
    // back when it is or when the commit fails (printing the label and the
    // failure). Never throws.
    void EndTransactionScope(const char* label, bool exceptionPropagating) noexcept;
    int TransactionDepth() const noexcept { return m_depth.load(); }

    // Begins on construction, EndTransactionScope on destruction.
    class transactionScope {
    public:
        explicit transactionScope(CSQLite& db, const char* label = nullptr);
        ~transactionScope();
        transactionScope(const transactionScope&) = delete;
        transactionScope& operator=(const transactionScope&) = delete;

    private:
        CSQLite& m_db;
        const char* m_label;
        int m_uncaught;
    };

    // Whether the file passes SQLite's quick check. A missing file passes; a
    // file SQLite reports as corrupt, or whose check lists problems, fails.
    static bool QuickCheck(const char* path);
    // Moves the file to path + ".bad", replacing an older one; errors ignored.
    static void SetAsideAsBad(const char* path) noexcept;

    // Fills temp.gc_present_items with the ids, sixteen rows per statement
    // while at least sixteen are left.
    void InsertGcPresentItems(const int64_t* ids, std::size_t count);

private:
    void CommitOutermost();
    void RollbackAll();

    sqlite3* m_db = nullptr;
    std::atomic<int32_t> m_depth{0};
};
