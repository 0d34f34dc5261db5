#include "player/core/config/sqlite.h"

#include "player/core/tests/support/sqlite_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Records the statements a connection runs.
struct statementTrace {
    std::vector<std::string> statements;

    void attach(CSQLite& db) {
        sqlite3_trace_v2(
            db.Handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* context, void* statement, void*) -> int {
                static_cast<statementTrace*>(context)->statements.emplace_back(
                    sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
                return 0;
            },
            this);
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& s : statements)
            n += s.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

class SqliteTest : public ::testing::Test {
protected:
    sqltest::tempFolder folder;
    std::string path = folder / "test.sqlite";
};

TEST_F(SqliteTest, OpensLocalPathGivenWithFileScheme) {
    {
        CSQLite db(("file://" + path).c_str(), 0);
        db.Exec("CREATE TABLE t (x INTEGER)");
    }
    EXPECT_EQ(sqltest::sqlite3Query(path, ".tables"), "t");
}

TEST_F(SqliteTest, OtherSchemeIsAFatalCheck) {
    EXPECT_DEATH(
        {
            CSQLite db;
            db.Open_("http://example.invalid/x.sqlite", CSQLite::openReadWriteCreate);
        },
        "CSQLite::Open_");
}

TEST_F(SqliteTest, WritesAreFullySynchronous) {
    CSQLite db(path.c_str(), 0);
    sqlite3_stmt* statement = db.Prepare("PRAGMA synchronous");
    ASSERT_TRUE(db.Step(statement));
    EXPECT_EQ(sqlite3_column_int(statement, 0), 2); // FULL
    CSQLite::Finalize(statement);
    EXPECT_EQ(statement, nullptr);
}

TEST_F(SqliteTest, NestedScopesRunOneBeginAndOneCommit) {
    CSQLite db(path.c_str(), 0);
    db.Exec("CREATE TABLE t (x INTEGER)");
    statementTrace trace;
    trace.attach(db);
    {
        CSQLite::transactionScope outer(db);
        {
            CSQLite::transactionScope middle(db);
            {
                CSQLite::transactionScope inner(db);
                db.Exec("INSERT INTO t VALUES (1)");
                EXPECT_EQ(db.TransactionDepth(), 3);
            }
        }
        EXPECT_EQ(db.TransactionDepth(), 1);
        EXPECT_EQ(trace.count("COMMIT"), 0);
    }
    EXPECT_EQ(trace.count("BEGIN IMMEDIATE"), 1);
    EXPECT_EQ(trace.count("COMMIT"), 1);
    EXPECT_EQ(db.TransactionDepth(), 0);
    EXPECT_EQ(sqltest::sqlite3Query(path, "SELECT COUNT(*) FROM t;"), "1");
}

TEST_F(SqliteTest, InnerRollbackUndoesEverythingAndOuterCommitsRunNothing) {
    CSQLite db(path.c_str(), 0);
    db.Exec("CREATE TABLE t (x INTEGER)");
    statementTrace trace;
    trace.attach(db);
    db.BeginTransaction();
    db.BeginTransaction();
    db.BeginTransaction();
    db.Exec("INSERT INTO t VALUES (1)");
    db.RollbackTransaction();
    EXPECT_EQ(db.TransactionDepth(), 0);
    db.CommitTransaction();
    db.CommitTransaction();
    EXPECT_EQ(trace.count("ROLLBACK"), 1);
    EXPECT_EQ(trace.count("COMMIT"), 0);
    EXPECT_EQ(db.CountRows("t"), 0u);
}

TEST_F(SqliteTest, ScopeLeftByExceptionRollsBack) {
    CSQLite db(path.c_str(), 0);
    db.Exec("CREATE TABLE t (x INTEGER)");
    try {
        CSQLite::transactionScope scope(db);
        db.Exec("INSERT INTO t VALUES (1)");
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(db.TransactionDepth(), 0);
    EXPECT_EQ(db.CountRows("t"), 0u);
}

TEST(SqliteErrors, ResultCodesMapToKinds) {
    struct row {
        int code;
        const char* message;
        bool busy, corrupted;
        const char* text;
    };
    const row rows[] = {
        {SQLITE_BUSY, "locked", true, false, "SQLite file is busy"},
        {SQLITE_CORRUPT, "bad", false, true, "SQLite file is corrupted"},
        // A read-only file is not busy: retrying would never succeed.
        {SQLITE_READONLY, "attempt to write a readonly database", false, false,
         "SQL error: attempt to write a readonly database (8)"},
        {SQLITE_ERROR, "no such table: x", false, false, "SQL error: no such table: x (1)"},
        {SQLITE_ERROR, nullptr, false, false, "SQL error: unspecified (1)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        try {
            sqliteThrow(r.code, r.message);
            ADD_FAILURE() << "nothing thrown";
        } catch (const sqliteError& e) {
            EXPECT_EQ(dynamic_cast<const sqliteFileBusyError*>(&e) != nullptr, r.busy);
            EXPECT_EQ(dynamic_cast<const sqliteCorruptedError*>(&e) != nullptr, r.corrupted);
            EXPECT_STREQ(e.what(), r.text);
            EXPECT_EQ(e.code(), r.code);
        }
    }
}

TEST_F(SqliteTest, LockHeldByAnotherProcessIsBusy) {
    {
        CSQLite db(path.c_str(), 0);
        db.Exec("CREATE TABLE t (x INTEGER)");
    }
    sqltest::exclusiveLock lock(path);
    ASSERT_TRUE(lock.locked());
    CSQLite db(path.c_str(), 0);
    EXPECT_THROW(db.Exec("INSERT INTO t VALUES (1)"), sqliteFileBusyError);
}

TEST_F(SqliteTest, WriteToReadOnlyConnectionIsNotBusy) {
    {
        CSQLite db(path.c_str(), 0);
        db.Exec("CREATE TABLE t (x INTEGER)");
    }
    CSQLite db;
    db.OpenReadOnly(path.c_str());
    try {
        db.Exec("INSERT INTO t VALUES (1)");
        ADD_FAILURE() << "write succeeded";
    } catch (const sqliteFileBusyError&) {
        ADD_FAILURE() << "reported as busy";
    } catch (const sqliteError& e) {
        EXPECT_EQ(e.code() & 0xFF, SQLITE_READONLY);
    }
}

TEST_F(SqliteTest, OpenFailureCarriesSqliteText) {
    CSQLite db;
    try {
        db.Open((folder / "missing/x.sqlite").c_str(), CSQLite::openReadWriteCreate);
        ADD_FAILURE() << "opened";
    } catch (const sqliteError& e) {
        EXPECT_NE(std::string(e.what()).find("unable to open database file"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.IsOpen());
}

TEST_F(SqliteTest, PrepareFailureThrows) {
    CSQLite db(path.c_str(), 0);
    EXPECT_THROW(db.Prepare("SELECT FROM WHERE"), sqliteError);
}

TEST_F(SqliteTest, QuickCheckTellsHealthyFromGarbage) {
    EXPECT_TRUE(CSQLite::QuickCheck(path.c_str())) << "a missing file passes";
    {
        CSQLite db(path.c_str(), 0);
        db.Exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);");
    }
    EXPECT_TRUE(CSQLite::QuickCheck(path.c_str()));

    const std::string garbage = folder / "garbage.sqlite";
    sqltest::writeFile(garbage, std::string(4096, 'x'));
    EXPECT_FALSE(CSQLite::QuickCheck(garbage.c_str()));
}

TEST_F(SqliteTest, SetAsideAsBadReplacesOlderBadFile) {
    sqltest::writeFile(path, "new");
    sqltest::writeFile(path + ".bad", "old");
    CSQLite::SetAsideAsBad(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(sqltest::readFile(path + ".bad"), "new");
}

TEST_F(SqliteTest, ColumnNamesCompareExactly) {
    CSQLite db(path.c_str(), 0);
    db.Exec("CREATE TABLE t (Name TEXT)");
    EXPECT_TRUE(db.DoesTableExist("t"));
    EXPECT_FALSE(db.DoesTableExist("u"));
    EXPECT_TRUE(db.DoesTableColumnExist("t", "Name"));
    EXPECT_FALSE(db.DoesTableColumnExist("t", "name"));
    db.AddColumn("t", "extra", "INTEGER");
    db.AddColumn("t", "extra", "INTEGER"); // already there: nothing happens
    EXPECT_TRUE(db.DoesTableColumnExist("t", "extra"));
}

TEST(SqliteQuote, DoublesInnerQuotes) {
    EXPECT_EQ(CSQLite::QuoteString("it's"), "'it''s'");
    EXPECT_EQ(CSQLite::QuoteString(""), "''");
}

TEST_F(SqliteTest, GcPresentItemsGoInBlocksOfSixteen) {
    struct row {
        int ids, blockInserts, singleInserts;
    };
    for (const row r : {row{0, 0, 0}, row{15, 0, 15}, row{35, 2, 3}, row{32, 2, 0}}) {
        SCOPED_TRACE(r.ids);
        CSQLite db(":memory:", 0);
        db.Exec("CREATE TEMP TABLE gc_present_items (id INTEGER PRIMARY KEY)");
        std::vector<int64_t> ids;
        for (int i = 0; i < r.ids; ++i)
            ids.push_back(1000 + i);
        statementTrace trace;
        trace.attach(db);
        db.InsertGcPresentItems(ids.data(), ids.size());
        int blocks = 0, singles = 0;
        for (const auto& s : trace.statements) {
            if (s.find("(?), (?)") != std::string::npos)
                ++blocks;
            else if (s.rfind("INSERT OR IGNORE", 0) == 0)
                ++singles;
        }
        EXPECT_EQ(blocks, r.blockInserts);
        EXPECT_EQ(singles, r.singleInserts);
        EXPECT_EQ(db.CountRows("temp.gc_present_items"), static_cast<uint64_t>(r.ids));
    }
}

} // namespace
