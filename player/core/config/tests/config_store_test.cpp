/*
 * Tests the settings store on a real SQLite file in a temporary folder. A setter changes the cache
 * at once, marks the name as pending and queues a notice for its listeners; a later pass, run by
 * the write thread or by a flush, writes the pending names in one transaction. The fixture watches
 * both ends: a queue stands in for the main thread and runs notices only when drained, and a trace
 * logs each SQL statement. Files that are damaged or of another version are set aside and
 * replaced, while a locked file is left alone and tried again.
 */
#include "player/core/config/config_store.h"

#include "platform/shared/crash_info.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/sqlite_test_support.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using cfgvar_test::mainQueue;

// Statements the store's connection ran, collected across threads.
class statementLog {
public:
    // Runs on whichever thread executes the statement, so a test may look at the log while the
    // write thread adds to it.
    void add(const char* sql) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_statements.emplace_back(sql);
    }
    // Returns copies, so the caller can go through them without holding the lock.
    std::vector<std::string> matching(const std::string& prefix) {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<std::string> out;
        // rfind with position 0 tries the match at the start only and does not search the rest of
        // the statement.
        for (const auto& s : m_statements)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    int count(const std::string& prefix) { return static_cast<int>(matching(prefix).size()); }
    void clear() {
        std::lock_guard<std::mutex> lk(m_lock);
        m_statements.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_statements;
};

using store_t = service_impl_single_t<config_store_impl>;

class ConfigStoreTest : public ::testing::Test {
protected:
    // The store's callbacks hold a pointer to this fixture. The tests keep their stores in locals,
    // which end before the queue and the log do.
    std::unique_ptr<store_t> makeStore(double writeDelay = 60.0) {
        config_store_impl::options opts;
        opts.folder = folder.path();
        opts.poster = [this](std::function<void()> fn) { queue.post(std::move(fn)); };
        // Long by default, so that only the tests about timing see the
        // write thread's own passes; the others flush.
        opts.writeDelaySeconds = writeDelay;
        auto store = std::make_unique<store_t>(opts);
        // Set before the first get or set, which is what opens the file, so the log also holds the
        // statements that create the schema. Tests that count statements clear it first.
        store->setStatementTrace([this](const char* sql) { log.add(sql); });
        return store;
    }
    std::string file() const { return folder / "config.sqlite"; }
    // The damaged copies set aside beside the file, in name order.
    std::vector<std::string> badCopies() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("config.sqlite.", 0) == 0 && name.size() > 4 &&
                name.substr(name.size() - 4) == ".bad")
                out.push_back(entry.path().string());
        }
        // A directory is listed in no fixed order.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The one damaged copy; empty when there is none (or more than one).
    std::string badCopy() const {
        const std::vector<std::string> copies = badCopies();
        return copies.size() == 1 ? copies.front() : std::string();
    }
    std::string query(const std::string& sql) { return sqltest::sqlite3Query(file(), sql); }

    // Polls until pred holds; false after five seconds.
    static bool waitFor(const std::function<bool()>& pred) {
        // The condition is tried before the clock is looked at, so it is checked at least once.
        // The steady clock is not moved by changes of the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    sqltest::tempFolder folder;
    mainQueue queue;
    statementLog log;
};

// Keeps the thread of the last call, so a test can tell where notices run. The counter needs no
// lock because notices run inside drain(), on the test's own thread.
struct countingListener : tlyn::configStoreListener {
    std::function<void()> onChanged;
    int calls = 0;
    std::thread::id thread;
    void changed() override {
        ++calls;
        thread = std::this_thread::get_id();
        if (onChanged) onChanged();
    }
};

TEST_F(ConfigStoreTest, FreshProfileCreatesVersionedSchema) {
    auto store = makeStore();
    // The read has to come first: it is what creates the file that the queries below open.
    EXPECT_EQ(store->getConfigInt("core.x", 5), 5);
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"),
              "config\nconfigBlobs\nconfigInts\nconfigReals\nconfigStrings");
    // Two version rows are kept. A different version2 is what makes a file foreign in the next
    // test.
    EXPECT_EQ(query("SELECT name, value FROM config ORDER BY name;"), "version|1\nversion2|3");
    EXPECT_EQ(query("SELECT type FROM pragma_table_info('configReals') WHERE name = 'value';"), "REAL");
}

TEST_F(ConfigStoreTest, ForeignVersionIsSetAsideAndItsValuesKept) {
    // The same tables as in a current file, but with version2 at 2 instead of 3, and one value of
    // each kind to carry over.
    query("CREATE TABLE config (name TEXT PRIMARY KEY, value INTEGER);"
          "INSERT INTO config VALUES ('version2', 2);"
          "CREATE TABLE configInts (name TEXT PRIMARY KEY, value INTEGER);"
          "INSERT INTO configInts VALUES ('a', 7);"
          "CREATE TABLE configStrings (name TEXT PRIMARY KEY, value TEXT);"
          "INSERT INTO configStrings VALUES ('s', 'text');"
          "CREATE TABLE configReals (name TEXT PRIMARY KEY, value REAL);"
          "INSERT INTO configReals VALUES ('r', 2.5);"
          "CREATE TABLE configBlobs (name TEXT PRIMARY KEY, value BLOB);"
          "INSERT INTO configBlobs VALUES ('b', x'0102');");
    auto store = makeStore();
    EXPECT_EQ(store->getConfigInt("a", 0), 7);
    EXPECT_STREQ(store->getConfigString("s", nullptr)->c_str(), "text");
    EXPECT_DOUBLE_EQ(store->getConfigFloat("r", 0), 2.5);
    EXPECT_EQ(store->getConfigBlob("b", nullptr)->size(), 2u);

    ASSERT_FALSE(badCopy().empty());
    // The copy still says 2 while the live file says 3: the old file was moved aside as it was,
    // not upgraded in place.
    EXPECT_EQ(sqltest::sqlite3Query(badCopy(), "SELECT value FROM config WHERE name='version2';"), "2");
    EXPECT_EQ(query("SELECT value FROM config WHERE name='version2';"), "3");
    EXPECT_EQ(query("SELECT name, value FROM configInts;"), "a|7");
    EXPECT_EQ(query("SELECT hex(value) FROM configBlobs WHERE name='b';"), "0102");
    // The working file of the rebuild must not stay behind.
    EXPECT_FALSE(std::filesystem::exists(file() + ".recover"));
}

TEST_F(ConfigStoreTest, GarbageFileIsReplacedByAWorkingOne) {
    // These bytes lack the header of an SQLite database, so there is nothing to carry over and the
    // store starts empty.
    sqltest::writeFile(file(), std::string(8192, '\x5a'));
    auto store = makeStore();
    store->setConfigInt("x", 3);
    store->flushPendingWrites();
    EXPECT_EQ(sqltest::readFile(badCopy()), std::string(8192, '\x5a'));
    EXPECT_EQ(query("SELECT value FROM configInts WHERE name='x';"), "3");
}

TEST_F(ConfigStoreTest, EveryDamagedFileKeepsACopyOfItsOwn) {
    std::vector<std::string> reported;
    // A different fill for each round, so a copy overwritten by a later one would be noticed.
    for (char fill : {'\x5a', '\x5b', '\x5c'}) {
        sqltest::writeFile(file(), std::string(8192, fill));
        // Each round's store ends with the loop body, so the next damaged file is not written
        // under an open connection.
        auto store = makeStore();
        store->setConfigInt("x", 3);
        store->flushPendingWrites();
        const std::vector<std::string> taken = store->takeSetAsideCopies();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_TRUE(store->takeSetAsideCopies().empty()) << "each copy is reported once";
        reported.push_back(taken.front());
        EXPECT_EQ(sqltest::readFile(taken.front()), std::string(8192, fill));
    }
    EXPECT_EQ(badCopies().size(), 3u);
    for (const std::string& path : reported) {
        const std::string name = std::filesystem::path(path).filename().string();
        // "config.sqlite." + date and time + ".bad".
        const std::string prefix = "config.sqlite.", suffix = ".bad";
        // The stamp has 15 characters: eight digits, a dash at index 8 and six digits. The length
        // is a lower bound, so more text may stand between stamp and suffix.
        ASSERT_GE(name.size(), prefix.size() + 15 + suffix.size()) << name;
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
        const std::string stamp = name.substr(prefix.size(), 15);
        for (std::size_t i = 0; i < stamp.size(); ++i)
            EXPECT_TRUE(i == 8 ? stamp[i] == '-' : std::isdigit(static_cast<unsigned char>(stamp[i])))
                << name;
    }
}

TEST_F(ConfigStoreTest, FileLockedAtFirstUseIsNotSetAside) {
    {
        // A sound file with a value in it has to exist first, so that there is something to lose
        // if the lock were taken for damage.
        auto store = makeStore();
        store->setConfigInt("kept", 1);
        store->flushPendingWrites();
    }
    sqltest::exclusiveLock lock(file());
    ASSERT_TRUE(lock.locked());
    auto store = makeStore();
    // The constructor gets by with a locked file; the first read is what needs it, and the error
    // goes to the caller.
    EXPECT_THROW(store->getConfigInt("kept", 0), sqliteFileBusyError);
    lock.release();
    EXPECT_TRUE(badCopies().empty());
    // The same store object succeeds now, so a failed first open is not remembered.
    EXPECT_EQ(store->getConfigInt("kept", 0), 1);
}

TEST_F(ConfigStoreTest, WithoutAProfileTheSettingsStayInMemoryAndNoFileAppears) {
    // Test programs run many at once in one working folder; none may see
    // another's settings there.
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    // Working inside the empty folder makes any file created by a relative path show up in the
    // check below.
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    {
        config_store_impl::options opts;
        opts.poster = [this](std::function<void()> fn) { queue.post(std::move(fn)); };
        store_t store(opts);
        store.setConfigInt("i", 7);
        store.setConfigString("s", "kept");
        EXPECT_EQ(store.getConfigInt("i", 0), 7);
        EXPECT_STREQ(store.getConfigString("s", nullptr)->c_str(), "kept");
    } // the destructor writes what is pending
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    // Must be undone before the folder is removed. The checks since the change of folder are
    // EXPECTs, so a failed one still gets here.
    ASSERT_EQ(::chdir(here), 0);
}

TEST_F(ConfigStoreTest, ValuesSurviveReopening) {
    const uint8_t bytes[] = {0, 1, 2, 255};
    {
        auto store = makeStore();
        store->setConfigInt("i", -9);
        store->setConfigFloat("f", 0.125);
        store->setConfigString("s", "gr\xc3\xbc\xc3\x9f");
        store->setConfigBlob("b", bytes, sizeof(bytes));
        // A null pointer with length 0 is a value, not a deletion.
        store->setConfigBlob("empty", nullptr, 0);
    } // the destructor writes what is pending
    auto store = makeStore();
    EXPECT_EQ(store->getConfigInt("i", 0), -9);
    EXPECT_DOUBLE_EQ(store->getConfigFloat("f", 0), 0.125);
    EXPECT_STREQ(store->getConfigString("s", nullptr)->c_str(), "gr\xc3\xbc\xc3\x9f");
    auto block = store->getConfigBlob("b", nullptr);
    ASSERT_TRUE(block.is_valid());
    ASSERT_EQ(block->size(), sizeof(bytes));
    EXPECT_EQ(std::memcmp(block->data(), bytes, sizeof(bytes)), 0);
    auto empty = store->getConfigBlob("empty", nullptr);
    // An empty blob comes back as a valid block of size 0; a missing one would give the null
    // default.
    ASSERT_TRUE(empty.is_valid());
    EXPECT_EQ(empty->size(), 0u);
}

// Enough names for several blocks of entries and of name text, a name too
// long to share a block, and the empty name.
std::vector<std::string> manyNames() {
    std::vector<std::string> names;
    // 7919 and 6000 share no factor, so the remainders hit each number below 6000 once, in a
    // scattered order: 0, 1919, 3838, 5757, 1676 and so on.
    for (int i = 0; i < 6000; ++i)
        names.push_back("many.names." + std::to_string(i * 7919 % 6000));
    names.push_back("long." + std::string(40000, 'n'));
    names.push_back("");
    return names;
}

TEST_F(ConfigStoreTest, ThousandsOfNamesEachKeepTheirOwnValue) {
    const std::vector<std::string> names = manyNames();
    {
        auto store = makeStore();
        for (std::size_t i = 0; i < names.size(); ++i)
            store->setConfigInt(names[i].c_str(), static_cast<int64_t>(i));
        // The second round sets what is already there, so the count below must stay at 6002.
        for (std::size_t i = 0; i < names.size(); ++i)
            store->setConfigInt(names[i].c_str(), static_cast<int64_t>(i));
        EXPECT_EQ(store->pendingWriteCount(), names.size()) << "a name set again has one entry";
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(store->getConfigInt(names[i].c_str(), -1), static_cast<int64_t>(i)) << i;
        // The remainders end at 5999, so this name was not set and must not be mistaken for a
        // neighbour.
        EXPECT_EQ(store->getConfigInt("many.names.6000", -1), -1);
        EXPECT_TRUE(store->rewriterPass());
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM configInts;"), std::to_string(names.size()));
    // A new store starts with an empty cache, so these values come from the file.
    auto store = makeStore();
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(store->getConfigInt(names[i].c_str(), -1), static_cast<int64_t>(i)) << i;
}

TEST_F(ConfigStoreTest, DamageFoundLaterIsRebuiltFromEveryCachedName) {
    const std::vector<std::string> names = manyNames();
    auto store = makeStore();
    for (std::size_t i = 0; i < names.size(); ++i)
        store->setConfigInt(names[i].c_str(), static_cast<int64_t>(i));
    store->flushPendingWrites();
    // With nothing pending, the rebuild can draw on the cached values alone and not on writes
    // still waiting.
    ASSERT_EQ(store->pendingWriteCount(), 0u);

    // Every page but the first becomes garbage; the first page's change
    // counter moves on, so that the connection drops the pages it holds.
    std::string bytes = sqltest::readFile(file());
    ASSERT_GT(bytes.size(), 8192u);
    // SQLite keeps the page size at offsets 16 and 17, high byte first: 0x10 0x00 is 4096.
    const std::size_t pageSize =
        (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    // A page of 65536 bytes is recorded as 1 and would stop the test here, before the loop below
    // destroys the header.
    ASSERT_GE(pageSize, 512u);
    for (std::size_t i = pageSize; i < bytes.size(); ++i)
        bytes[i] = '\x5a';
    // The change counter is a four-byte number at offset 24, high byte first, so 27 is its lowest
    // byte.
    bytes[27] = static_cast<char>(bytes[27] + 1);
    sqltest::writeFile(file(), bytes);

    // The name has to be one that is not cached: a cached one would be answered from memory and
    // the damage would stay unseen.
    EXPECT_EQ(store->getConfigInt("never.set", -1), -1);
    ASSERT_EQ(store->takeSetAsideCopies().size(), 1u);
    // The values run from 0 to 6001, so the sum is 18009001. Together with the count it reveals a
    // lost or swapped-out value without 6002 queries.
    int64_t sum = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        sum += static_cast<int64_t>(i);
    EXPECT_EQ(query("SELECT COUNT(*), SUM(value) FROM configInts;"),
              std::to_string(names.size()) + "|" + std::to_string(sum));
    // The empty name comes last in the list, so its value is 6001.
    EXPECT_EQ(query("SELECT value FROM configInts WHERE name = '';"), std::to_string(names.size() - 1));
}

TEST_F(ConfigStoreTest, PassWritesNamesInTheOrderOfTheirBytes) {
    const std::vector<std::vector<std::string>> cases = {
        // Past the prefix all share, differing only beyond eight more bytes.
        {"ui.columns.aaaaaaaaZ", "ui.columns.aaaaaaaaB", "ui.columns.aaaaaaaa", "ui.c", "ui.columns.b"},
        // A name that is the shared prefix itself, and names in it.
        {"x.y.z", "x.y", "x.y.", "x.y.a.b", "x.y.A"},
        // Bytes above 0x7f order after ASCII, as the file's index does.
        {"k.\xc3\xa9t\xc3\xa9", "k.zz", "k.\x7f", "k.a", "k.\xc3\xa9"},
        // Nothing shared.
        {"b", "a", "ab", "ba", "c.long.name.of.many.bytes"},
        {"only"},
    };
    for (const auto& names : cases) {
        auto store = makeStore();
        // Opens the file and creates the schema now, so that the log cleared next holds only what
        // the flush runs.
        store->getConfigInt("warm", 0);
        log.clear();
        for (const std::string& name : names)
            store->setConfigInt(name.c_str(), 1);
        store->flushPendingWrites();
        std::vector<std::string> written;
        // The trace shows statements with their values filled in, so the name is what stands
        // between this head and the closing "', 1)".
        const std::string head = "INSERT OR REPLACE INTO configInts (name, value) VALUES ('";
        for (const std::string& sql : log.matching(head))
            written.push_back(sql.substr(head.size(), sql.rfind("', 1)") - head.size()));
        std::vector<std::string> expected = names;
        // std::string compares its characters as unsigned bytes, so 0xc3 sorts after 0x7f even
        // where char is signed.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);
        // The connection must be closed before the file is removed, so that the next case starts
        // from an empty file.
        store.reset();
        std::filesystem::remove(file());
    }
}

TEST_F(ConfigStoreTest, IntAndStringOfOneNameAreIndependent) {
    auto store = makeStore();
    store->setConfigInt("n", 4);
    store->setConfigString("n", "four");
    // Deletes in the integer table only; the string of the same name must come through untouched.
    store->deleteConfigInt("n");
    store->flushPendingWrites();
    EXPECT_EQ(store->getConfigInt("n", -1), -1);
    EXPECT_STREQ(store->getConfigString("n", nullptr)->c_str(), "four");
    EXPECT_EQ(query("SELECT COUNT(*) FROM configInts;"), "0");
    EXPECT_EQ(query("SELECT value FROM configStrings WHERE name='n';"), "four");
}

TEST_F(ConfigStoreTest, SameIntAgainWritesAndNotifiesNothing) {
    auto store = makeStore();
    countingListener listener;
    store->addChangeListener("v", &listener);
    store->setConfigInt("v", 1);
    store->flushPendingWrites();
    queue.drain();
    ASSERT_EQ(listener.calls, 1);
    log.clear();

    store->setConfigInt("v", 1);
    store->setConfigString("t", "x");
    store->flushPendingWrites();
    // "x" was written by the flush above and the log cleared since, so any INSERT found below
    // would come from this repeat.
    log.clear();
    store->setConfigString("t", "x");
    EXPECT_EQ(store->pendingWriteCount(), 0u);
    store->flushPendingWrites();
    queue.drain();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(log.count("INSERT"), 0);

    // Reals are never compared: the same value is a change.
    store->setConfigFloat("v", 1.0);
    // Both calls count as changes, but they fall before one flush and one drain and so become a
    // single row and a single notice.
    store->setConfigFloat("v", 1.0);
    store->flushPendingWrites();
    queue.drain();
    // The listener was called for an integer before and is now called for a real: it watches the
    // name, whatever the kind.
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(log.count("INSERT OR REPLACE INTO configReals"), 1);
    // Declared after the store, the listener is destroyed before it, so it has to be taken off the
    // list first.
    store->removeChangeListener("v", &listener);
}

TEST_F(ConfigStoreTest, ListsNamesOneLevelBelowPrefix) {
    auto store = makeStore();
    // "corex.a" starts with the same letters but lacks the dot after "core", and "coreZx.y" is
    // what an underscore read as a wildcard would match.
    for (const char* name : {"core.a", "core.b", "core.a.b", "corex.a", "core_x.y", "coreZx.y"})
        store->setConfigInt(name, 1);
    // The name now exists in two tables but must be listed once.
    store->setConfigString("core.b", "also a string");
    struct row {
        const char* prefix;
        bool allLevels;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {"core", false, {"core.a", "core.b"}},
        {"core", true, {"core.a", "core.a.b", "core.b"}},
        {"core_x", false, {"core_x.y"}}, // "_" is not a wildcard
        {"nothing", false, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.prefix);
        auto list = store->listNamesByPrefix(r.prefix, r.allLevels);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list->count(); ++i)
            names.emplace_back(list->item_t<tlyn::string>(i)->c_str());
        // Sorted here, so the test does not depend on the order of the list.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, r.names);
    }
}

TEST_F(ConfigStoreTest, NoCacheFlagReadsTheFileEveryTime) {
    auto store = makeStore();
    store->setConfigInt("once", 8);
    store->flushPendingWrites();
    // The value was flushed above, since this store can learn of it only from the file.
    auto other = makeStore(); // a second store on the same file, with a cold cache
    log.clear();
    EXPECT_EQ(other->getConfigInt("once", 0, tlyn::configStoreFlagNoCache), 8);
    EXPECT_EQ(other->getConfigInt("once", 0, tlyn::configStoreFlagNoCache), 8);
    EXPECT_EQ(log.count("SELECT value FROM configInts"), 2);
    // The ordinary read still goes to the file, for a total of 3, so the uncached reads left
    // nothing in the cache. The call after it is answered from memory.
    EXPECT_EQ(other->getConfigInt("once", 0), 8);
    EXPECT_EQ(other->getConfigInt("once", 0), 8);
    EXPECT_EQ(log.count("SELECT value FROM configInts"), 3);
}

TEST_F(ConfigStoreTest, CommandLineSwitchesEditSettings) {
    auto store = makeStore();
    struct row {
        const char* token;
        bool consumed;
        const char* name;
        std::optional<int64_t> integer;
    };
    // integer is what must be stored afterwards; nullopt means nothing is, so the default of 99
    // comes back. Leading digits count ("12ab" is 12), a lone minus is 0, and the switch name is
    // case-sensitive.
    const row rows[] = {
        {"/set-config-int:x=12ab", true, "x", 12},         {"/set-config-int:y=-7", true, "y", -7},
        {"/set-config-int:z", true, "z", std::nullopt},    {"/set-config-int:w=-", true, "w", 0},
        {"/Set-config-int:u=1", false, "u", std::nullopt}, {"/other", false, "other", std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.token);
        EXPECT_EQ(store->handleCommandLine(r.token), r.consumed);
        if (r.integer)
            EXPECT_EQ(store->getConfigInt(r.name, 99), *r.integer);
        else
            EXPECT_EQ(store->getConfigInt(r.name, 99), 99);
    }
    // Only the first "=" separates name and value; the second belongs to the text.
    EXPECT_TRUE(store->handleCommandLine("/set-config-string:a=b=c"));
    EXPECT_STREQ(store->getConfigString("a", nullptr)->c_str(), "b=c");
    EXPECT_TRUE(store->handleCommandLine("/set-config-float:f=0.5"));
    EXPECT_DOUBLE_EQ(store->getConfigFloat("f", 0), 0.5);
    EXPECT_TRUE(store->handleCommandLine("/delete-config-string:a"));
    EXPECT_FALSE(store->getConfigString("a", nullptr).is_valid());
}

TEST_F(ConfigStoreTest, SetConfigFloatReadsNumbersAsUsersTypeThem) {
    auto store = makeStore();
    // A comma serves as decimal point, and a leading space or plus is accepted. Text that is no
    // finite number is still stored, as 0, which the default of 99 tells from nothing stored.
    const struct {
        const char* token;
        double value;
    } rows[] = {
        {"/set-config-float:f=1,5", 1.5},    {"/set-config-float:f= 1.5", 1.5},
        {"/set-config-float:f=+2.25", 2.25}, {"/set-config-float:f=-0,125", -0.125},
        {"/set-config-float:f=3e2", 300.0},  {"/set-config-float:f=inf", 0.0},
        {"/set-config-float:f=x", 0.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.token);
        EXPECT_TRUE(store->handleCommandLine(r.token));
        EXPECT_EQ(store->getConfigFloat("f", 99), r.value);
    }
    // A value no double holds is refused, and the old value stays.
    EXPECT_TRUE(store->handleCommandLine("/set-config-float:f=1e999"));
    // The switch is consumed all the same. The 0.0 is the value left by the last row of the table.
    EXPECT_EQ(store->getConfigFloat("f", 99), 0.0);
}

TEST_F(ConfigStoreTest, BurstOfChangesMakesOneWriteOfTheLastValue) {
    auto store = makeStore(0.3);
    for (int i = 1; i <= 10; ++i)
        store->setConfigInt("burst", i);
    // The ten sets take far less than the 0.3 seconds of delay, so the write thread finds just the
    // last value.
    ASSERT_TRUE(waitFor([&] { return log.count("COMMIT") == 1; }));
    // Ends the write thread, so no further pass can add to the log while it is examined.
    store->shutdown();
    const auto inserts = log.matching("INSERT OR REPLACE INTO configInts");
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_NE(inserts[0].find("'burst', 10)"), std::string::npos) << inserts[0];
    EXPECT_EQ(query("SELECT value FROM configInts WHERE name='burst';"), "10");
}

TEST_F(ConfigStoreTest, SetThenDeleteWritesOnlyTheDelete) {
    auto store = makeStore();
    store->getConfigInt("warm", 0);
    log.clear();
    store->setConfigString("gone", "soon");
    store->deleteConfigString("gone");
    store->flushPendingWrites();
    EXPECT_EQ(log.count("INSERT"), 0);
    // What is pending for a name is its latest state, so the insert is gone. The delete is still
    // written although the file has no such row.
    EXPECT_EQ(log.count("DELETE FROM configStrings"), 1);
    EXPECT_EQ(log.count("BEGIN IMMEDIATE"), 1);
}

TEST_F(ConfigStoreTest, TransactionScopeHoldsWritesBackUntilItEnds) {
    auto store = makeStore();
    store->getConfigInt("warm", 0);
    log.clear();
    // While this is held, setters go on working but the flush in the other thread has to wait.
    service_ptr scope = store->acquireTransactionScope();
    store->setConfigInt("one", 1);
    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        store->flushPendingWrites();
        flushed = true;
    });
    // Gives the flusher time to reach its wait; without it the check below could pass merely
    // because that thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    store->setConfigInt("two", 2);
    EXPECT_FALSE(flushed.load());
    EXPECT_EQ(log.count("INSERT"), 0);
    // Must come before the join: the flusher waits for the scope, and joining first would wait for
    // ever.
    scope.release();
    flusher.join();
    // "two" was set after the flush was asked for, yet both names go out in the same transaction.
    EXPECT_EQ(log.count("INSERT"), 2);
    EXPECT_EQ(log.count("BEGIN IMMEDIATE"), 1);
    EXPECT_EQ(log.count("COMMIT"), 1);
}

TEST_F(ConfigStoreTest, BusyFileKeepsNamesPendingUntilALaterPass) {
    auto store = makeStore();
    store->setConfigInt("first", 1);
    // Creates the file and its schema first, so that the lock below hits only the later write.
    store->flushPendingWrites();

    sqltest::exclusiveLock lock(file());
    ASSERT_TRUE(lock.locked());
    store->setConfigInt("later", 2);
    // A pass that finds the file locked reports false instead of throwing, and the name stays
    // queued.
    EXPECT_FALSE(store->rewriterPass());
    EXPECT_EQ(store->pendingWriteCount(), 1u);
    EXPECT_EQ(store->getConfigInt("later", 0), 2) << "the cache keeps the value";

    lock.release();
    EXPECT_TRUE(store->rewriterPass());
    EXPECT_EQ(store->pendingWriteCount(), 0u);
    EXPECT_EQ(query("SELECT value FROM configInts WHERE name='later';"), "2");
}

TEST_F(ConfigStoreTest, WriteThreadRetriesAfterBusyPass) {
    auto store = makeStore(0.05);
    store->setConfigInt("first", 1);
    store->flushPendingWrites();
    {
        sqltest::exclusiveLock lock(file());
        ASSERT_TRUE(lock.locked());
        // Cleared under the lock, so the BEGIN waited for belongs to the pass that is bound to
        // fail, and the later COMMIT to a retry.
        log.clear();
        store->setConfigInt("retry", 5);
        // The thread's pass begins and fails busy while the lock is held.
        ASSERT_TRUE(waitFor([&] { return log.count("BEGIN IMMEDIATE") >= 1; }));
    }
    // Nothing asks for another pass here: no setter and no flush is called after the lock goes, so
    // the write thread must come back by itself.
    ASSERT_TRUE(waitFor([&] { return store->pendingWriteCount() == 0 && log.count("COMMIT") >= 1; }));
    store->shutdown(); // the pass that committed has ended
    EXPECT_EQ(query("SELECT value FROM configInts WHERE name='retry';"), "5");
}

TEST_F(ConfigStoreTest, ListenersRunOnMainThreadOncePerBurstAfterCacheUpdate) {
    auto store = makeStore();
    countingListener listener;
    int64_t seen = 0;
    // Reads the store from inside the notice, which shows that the cache is already up to date and
    // that calling back is allowed.
    listener.onChanged = [&] { seen = store->getConfigInt("vol", 0); };
    store->addChangeListener("vol", &listener);

    std::thread worker([&] {
        for (int i = 1; i <= 5; ++i)
            store->setConfigInt("vol", i);
    });
    worker.join();
    EXPECT_EQ(queue.posted(), 1) << "one notification loop for the burst";
    // Nothing has run up to here; the notice waits in the queue until this thread drains it.
    EXPECT_EQ(queue.drain(), 1);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.thread, std::this_thread::get_id());
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(store->pendingWriteCount(), 1u) << "notification does not wait for the write";

    store->removeChangeListener("vol", &listener);
    store->setConfigInt("vol", 6);
    // announceChange queues nothing either when nobody listens. The count below is a running
    // total, so it still includes the burst.
    store->announceChange("vol");
    EXPECT_EQ(queue.posted(), 1) << "no listener: nothing queued";
}

TEST_F(ConfigStoreTest, AnnounceChangeNotifiesWithoutStoring) {
    auto store = makeStore();
    countingListener a, b;
    store->addChangeListener("k", &a);
    store->addChangeListener("k", &b);
    store->announceChange("k");
    queue.drain();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    // Both listeners were called although no value was set, and the name has not become a pending
    // write.
    EXPECT_EQ(store->pendingWriteCount(), 0u);
    store->removeChangeListener("k", &a);
    store->removeChangeListener("k", &b);
}

TEST_F(ConfigStoreTest, CrashLogGetsTheLengthOfAStringNotItsText) {
    const std::string logPath = folder / "crash.log";
    // The log path belongs to the whole process, so it is kept here and put back before the file
    // is read.
    const std::string previous = uPrintCrashInfo_GetLogPath();
    ASSERT_TRUE(uPrintCrashInfo_SetLogPath(logPath.c_str()));
    {
        auto store = makeStore();
        store->setConfigString("net.password", "hunter2secret");
    }
    uPrintCrashInfo_SetLogPath(previous.c_str());
    const std::string text = sqltest::readFile(logPath);
    // The text set above is 13 bytes long. Name and length may go into the log; the second check
    // makes sure the text does not.
    EXPECT_NE(text.find("setConfigString(net.password,13 bytes)"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2secret"), std::string::npos);
}

TEST_F(ConfigStoreTest, CommittedWriteSurvivesKillOfTheProcess) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child builds its own store and must not return from this block, or it would run the
    // remaining tests as a second test program.
    if (child == 0) {
        close(ready[0]);
        {
            config_store_impl::options opts;
            opts.folder = folder.path();
            // No listener is registered in the child, so notices can be dropped.
            opts.poster = [](std::function<void()>) {};
            opts.writeDelaySeconds = 0.05;
            auto* store = new store_t(opts);    // never destroyed: the process is killed
            store->getConfigInt("survivor", 0); // creates the file before anyone else looks
            store->setConfigInt("survivor", 77);
            store->setConfigString("words", "kept");
            // Wait for the write thread's own commit.
            while (store->pendingWriteCount() != 0 ||
                   sqltest::sqlite3Query(folder / "config.sqlite",
                                         "SELECT COUNT(*) FROM configStrings WHERE name='words';") != "1")
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One byte tells the parent that the rows are committed. Until then it waits in read().
        const char byte = 1;
        (void)!write(ready[1], &byte, 1);
        // Staying here keeps destructors and exit code from running, so nothing but the earlier
        // commit can have saved the values.
        for (;;)
            pause();
    }
    // With its own copy of the write end closed, the parent gets 0 bytes from read() if the child
    // dies early, instead of waiting for ever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the process is gone, and its file locks with it, before the file is opened
    // again.
    waitpid(child, &status, 0);
    // Confirms that the child ended by a signal and did not exit by itself.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto store = makeStore();
    EXPECT_EQ(store->getConfigInt("survivor", 0), 77);
    EXPECT_STREQ(store->getConfigString("words", nullptr)->c_str(), "kept");
    EXPECT_TRUE(badCopies().empty());
}

} // namespace
