// metadb.sqlite seen from outside with the sqlite3 program: schema, keys,
// rows written by updates, batch reads, the read pool, damaged and read-only
// files.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/metadb_test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <thread>

using metadb_test::sqlite3_run;
using metadb_test::temp_store;

namespace {

// The defaults 1000 and 5000 are what a first write stores, so a test that must recognise a
// rewrite passes other numbers, as the key test does with 2000 and 6000.
metadb_info_container::ptr record_with_title(const char* title, uint64_t size = 1000, uint64_t time = 5000) {
    file_info_impl info;
    info.append_meta_field("title", title);
    tamberlyne_io::t_filestats2 stats;
    stats.m_size = size;
    stats.m_timestamp = time;
    return metadb_info_record_create(info, stats);
}

// update() may return with the row still queued, so flush() follows before a test looks at the
// file from another process or copies it. The store must already be installed.
void update_one(const metadb_handle_ptr& handle, const metadb_v2_rec_t& rec) {
    metadb_handle_list_t list;
    list.add_item(handle);
    metadb2::update(list, {rec});
    metadb2::current_store().flush();
}

TEST(MetadbStore, FreshFileHasTheTablesAndMarkers) {
    temp_store store;
    // A read scope with an empty body is enough to have the file set up; no track has been written
    // when sqlite3 looks at the tables.
    metadb2::current_store().read([](metadb2::readScope2&) {});
    EXPECT_EQ(sqlite3_run(store.path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              "config\nmetadb\nmetadb_indexes\n");
    // The sqlite3 program prints one row per line with | between the columns, which is why each
    // expected text ends in a newline. A NULL column prints as nothing.
    EXPECT_EQ(sqlite3_run(store.path, "SELECT key, value FROM config ORDER BY key"),
              "uniNormFix|1\nversion|1\n");
}

// A file that cannot be opened gives an empty string here, not an error.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A start that only reads tracks (a restored autoplaylist fills itself from
// the stored records) must leave the file as the last run left it.
TEST(MetadbStore, SetUpOfAnUpToDateFileWritesNothing) {
    const playable_location location("file:///music/kept.flac", 0);
    temp_store first;
    update_one(metadb_handle_create(location), {record_with_title("kept"), nullptr, nullptr});
    // The copy lies in the first store's folder and goes away with it. It is taken after
    // update_one() has flushed, so it stands for the file a finished run leaves behind.
    const std::string previous_run = first.path + ".copy";
    std::filesystem::copy_file(first.path, previous_run);

    // This store replaces the first as the current one while the first object still lives.
    // Destruction runs in reverse order, so the first folder, with the copy in it, is removed
    // last.
    temp_store second(false, previous_run);
    // Taken before the first query, so the comparison below covers whatever that query makes the
    // store do to the file.
    const std::string before = file_bytes(second.path);
    const metadb_v2_rec_t rec = metadb2::current_store().query(location);
    // A null record must end the test here, because the next line follows the pointer.
    ASSERT_TRUE(rec.info);
    EXPECT_STREQ(rec.info->info().meta_value_by_name("title"), "kept");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two whole database files.
    EXPECT_TRUE(file_bytes(second.path) == before) << "the set-up rewrote metadb.sqlite";
}

TEST(MetadbStore, OldFileLosesObsoleteColumnsAndGainsNewOnes) {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/metadb-old-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string old = folder + "/old.sqlite";
    // The file does not exist yet; sqlite3 creates it. It has no config table, hence no uniNormFix
    // row, and it carries a playCount column and a negative retention for the set-up to deal with.
    sqlite3_run(
        old, "CREATE TABLE metadb (name TEXT UNIQUE PRIMARY KEY NOT NULL, info BLOB, infoBrowse BLOB, size "
             "INTEGER, lastModified INTEGER, infoBrowseTime INTEGER, lastseen INTEGER, playCount INTEGER);"
             "CREATE TABLE metadb_indexes (name TEXT UNIQUE PRIMARY KEY NOT NULL, synced INTEGER NOT NULL "
             "DEFAULT 0, retention INTEGER NOT NULL DEFAULT 0);"
             "INSERT INTO metadb_indexes VALUES ('X', 1, -5);");
    temp_store store(false, old);
    metadb2::current_store().read([](metadb2::readScope2&) {});
    // playCount is gone, the other old columns keep their order, and created, attribs and
    // attribsValid are added at the end.
    EXPECT_EQ(
        sqlite3_run(store.path, "SELECT group_concat(name, ',') FROM pragma_table_info('metadb')"),
        "name,info,infoBrowse,size,lastModified,infoBrowseTime,lastseen,created,attribs,attribsValid\n");
    // Without the migration marker every index is rebuilt; negative retention is cleared.
    EXPECT_EQ(sqlite3_run(store.path, "SELECT synced, retention FROM metadb_indexes"), "0|0\n");
    // temp_store worked on a copy and removes only its own folder, so the folder of the hand-made
    // file is removed here.
    std::filesystem::remove_all(folder);
}

TEST(MetadbStore, MigratedFileKeepsSyncedFlags) {
    char pattern[] = "/tmp/metadb-old-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string old = folder + "/old.sqlite";
    // The uniNormFix row is what matters here. With it, X keeps synced at 1, where the file
    // without it went from 1 to 0. The retention of 7 is not negative and stays as well.
    sqlite3_run(old,
                "CREATE TABLE config (key TEXT UNIQUE NOT NULL, value TEXT NOT NULL);"
                "INSERT INTO config VALUES ('uniNormFix', 1);"
                "CREATE TABLE metadb_indexes (name TEXT UNIQUE PRIMARY KEY NOT NULL, synced INTEGER NOT NULL "
                "DEFAULT 0, retention INTEGER NOT NULL DEFAULT 0);"
                "INSERT INTO metadb_indexes VALUES ('X', 1, 7);");
    temp_store store(false, old);
    metadb2::current_store().read([](metadb2::readScope2&) {});
    EXPECT_EQ(sqlite3_run(store.path, "SELECT synced, retention FROM metadb_indexes"), "1|7\n");
    // A file without the version row gets it.
    EXPECT_EQ(sqlite3_run(store.path, "SELECT value FROM config WHERE key = 'version'"), "1\n");
    std::filesystem::remove_all(folder);
}

TEST(MetadbStore, KeysAreSubsongPlusPathAndRewritesKeepOneRow) {
    temp_store store;
    const std::string path = "file:///music/a+b.flac";
    metadb_handle_ptr handle = metadb_handle_create(playable_location(path.c_str(), 2));
    update_one(handle, {record_with_title("one"), nullptr, nullptr});
    update_one(handle, {record_with_title("two", 2000, 6000), nullptr, nullptr});
    // One row is printed although two updates ran, and it holds the numbers of the second. created
    // prints as nothing, while attribs and attribsValid are 0 here; a browse-only write leaves
    // them NULL instead.
    EXPECT_EQ(sqlite3_run(store.path,
                          "SELECT name, size, lastModified, created, attribs, attribsValid FROM metadb"),
              "2+" + path + "|2000|6000||0|0\n");
    EXPECT_EQ(metadb2::parse_name_key(("2+" + path).c_str()).get_path(), path);

    handle->get_location(); // the row reads back through a fresh load
    // With the record still in memory, get_record() could answer "two" without the row being read
    // at all.
    metadb_handle_impl::from(handle).drop_cached_record();
    const file_info& info = metadb_handle_impl::from(handle).get_record().info->info();
    EXPECT_STREQ(info.meta_value_by_name("title"), "two");
}

TEST(MetadbStore, BrowseOnlyWriteLeavesInfoColumnsNull) {
    temp_store store;
    metadb_handle_ptr handle =
        metadb_handle_create(playable_location(metadb_test::unique_path("b").c_str(), 0));
    file_info_impl info;
    info.append_meta_field("title", "browsed");
    tamberlyne_io::t_filestats2 stats;
    stats.m_timestamp = 777;
    // Only infoBrowse is filled; the null first field means there is no full record to write.
    update_one(handle, {nullptr, metadb_info_record_create(info, stats), nullptr});
    // The time of a browse record goes to infoBrowseTime, here 777, and not to lastModified. The
    // IS NULL terms print 1 because an empty column in the output could not be told from an empty
    // text.
    EXPECT_EQ(sqlite3_run(store.path,
                          "SELECT info IS NULL, size IS NULL, lastModified IS NULL, created IS NULL, "
                          "attribs IS NULL, attribsValid IS NULL, lastseen IS NULL, infoBrowseTime FROM "
                          "metadb"),
              "1|1|1|1|1|1|1|777\n");
}

TEST(MetadbStore, UnparsableBlobReadsAsEmptyInfo) {
    temp_store store;
    // The metadb table has to exist before sqlite3 can insert into it, so the store is made to set
    // up the file first.
    metadb2::current_store().read([](metadb2::readScope2&) {});
    const std::string path = metadb_test::unique_path("bad");
    // The row is written past the store, under the key of subsong 0. Its two bytes are no readable
    // record, and the query must answer with null pointers and not with an exception.
    sqlite3_run(store.path, "INSERT INTO metadb (name, info) VALUES ('0+" + path + "', x'0102')");
    const metadb_v2_rec_t rec = metadb2::query(playable_location(path.c_str(), 0));
    EXPECT_FALSE(rec.info.is_valid());
    EXPECT_FALSE(rec.infoBrowse.is_valid());
}

TEST(MetadbStore, QueryInfoMultiReadsInChunksOf1024InOrder) {
    temp_store store;
    metadb_handle_list_t handles;
    std::vector<metadb_v2_rec_t> records;
    for (int i = 0; i < 1024; ++i) {
        handles.add_item(metadb_handle_create(playable_location(metadb_test::unique_path("m").c_str(), 0)));
        records.push_back({record_with_title(std::to_string(i).c_str()), nullptr, nullptr});
    }
    metadb2::update(handles, records);
    metadb2::current_store().flush();
    metadb_handle_ptr again = handles[5]; // the same handle twice
    // This makes 1025 handles, one more than a chunk holds, and the last one repeats index 5.
    handles.add_item(again);

    const uint64_t before = metadb2::current_store().readScopeCount();
    std::vector<std::size_t> seen;
    std::vector<std::string> titles;
    // The two vectors grow without a lock, which relies on the callback being called for one track
    // at a time.
    metadb2::queryInfoMulti(handles, [&](std::size_t i, const metadb_v2_rec_t& rec) {
        seen.push_back(i);
        titles.push_back(rec.info ? rec.info->info().meta_value_by_name("title") : "<none>");
    });
    // 1025 handles take two read scopes, one for the first 1024 and one for the remaining handle.
    EXPECT_EQ(metadb2::current_store().readScopeCount() - before, 2u);
    ASSERT_EQ(seen.size(), 1025u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_EQ(titles[0], "0");
    EXPECT_EQ(titles[1023], "1023");
    // The repeated handle is answered again at its own index, so results can be matched to the
    // list by position alone.
    EXPECT_EQ(titles[1024], "5");
}

TEST(MetadbStore, SixtyFifthReaderConnectionIsClosedOnReturn) {
    temp_store store;
    auto& db = metadb2::current_store();
    db.read([](metadb2::readScope2&) {});
    const uint64_t closed = db.connectionsClosedOnReturn();
    // Each reader waits inside its read scope until all 65 have arrived, so 65 connections are in
    // use at once. When they come back 64 are kept and one is closed. If the store made the last
    // reader wait for a free connection, the barrier would never open.
    std::barrier sync(65);
    std::vector<std::thread> readers;
    for (int i = 0; i < 65; ++i)
        readers.emplace_back([&] { db.read([&](metadb2::readScope2&) { sync.arrive_and_wait(); }); });
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(db.connectionsClosedOnReturn() - closed, 1u);
}

TEST(MetadbStore, DamagedFileAfterUncleanExitIsSetAside) {
    char pattern[] = "/tmp/metadb-bad-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string damaged = folder + "/damaged.sqlite";
    {
        // The file starts with the 16 bytes of a real SQLite header, so it looks like a database,
        // and goes on with a byte pattern that is none. The zero byte is put separately because <<
        // stops at the end of the literal.
        std::ofstream out(damaged, std::ios::binary);
        out << "SQLite format 3";
        out.put('\0');
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>(i * 7));
    }
    // The first argument reports an unclean exit of the last run, the condition under which the
    // damaged file is expected to be set aside.
    temp_store store(true, damaged);
    metadb2::current_store().read([](metadb2::readScope2&) {});
    // The damaged file is kept beside the store under the added ending .bad, and a new database
    // with its version row takes the old name.
    EXPECT_TRUE(std::filesystem::exists(store.path + ".bad"));
    EXPECT_EQ(sqlite3_run(store.path, "SELECT value FROM config WHERE key = 'version'"), "1\n");
    std::filesystem::remove_all(folder);
}

TEST(MetadbStore, QueuedWriteAfterDropStillWritesTheRecord) {
    temp_store store;
    metadb_handle_ptr handle =
        metadb_handle_create(playable_location(metadb_test::unique_path("d").c_str(), 0));
    metadb_handle_list_t list;
    list.add_item(handle);
    // Hold the database so the queued write waits until the cache is dropped.
    std::promise<void> dropped;
    std::thread holder(
        [&] { metadb2::current_store().read([&](metadb2::readScope2&) { dropped.get_future().wait(); }); });
    // Waits until the holder has entered its read scope; queueing earlier could let the write run
    // before the record is dropped. It relies on the count of a new store starting at 0.
    while (metadb2::current_store().readScopeCount() == 0)
        std::this_thread::yield();
    metadb2::update(list, {{record_with_title("kept"), nullptr, nullptr}});
    // The handle no longer holds the record when the write gets its turn, so the queued write must
    // still be able to reach it by other means.
    metadb_handle_impl::from(handle).drop_cached_record();
    dropped.set_value();
    holder.join();
    metadb2::current_store().flush();
    EXPECT_EQ(sqlite3_run(store.path, "SELECT count(*) FROM metadb WHERE info IS NOT NULL"), "1\n");
}

// Runs in a child process that gives up root, so that the file really is
// read-only for it.
TEST(MetadbStoreDeathTest, ReadOnlyFileKeepsRecordsInMemory) {
    // In this style the child starts the program anew and runs this test from the top to reach the
    // statement, so the lines above run in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_store store;
    metadb2::current_store().read([](metadb2::readScope2&) {});
    chmod(store.path.c_str(), 0444);
    // The folder is closed as well, because SQLite creates its journal files beside the database.
    chmod(store.folder.c_str(), 0555);
    // The exit code tells the outcomes apart: 3 when root could not be given up, 2 when the store
    // was not read-only or lost the title, 0 when both held. Root has to go because permission
    // bits do not stop it. The store is uninstalled by hand, since _exit runs no destructors.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
            metadb2::store_options options;
            options.path = store.path;
            options.tokens = [] { return service_ptr(); };
            metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
            metadb_handle_ptr handle = metadb_handle_create(playable_location("file:///ro/x.flac", 0));
            update_one(handle, {record_with_title("memory"), nullptr, nullptr});
            const bool ok =
                metadb2::current_store().isReadOnly() &&
                std::string(metadb_handle_impl::from(handle).get_record().info->info().meta_value_by_name(
                    "title")) == "memory";
            metadb2::install_store(nullptr);
            _exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    // Without write permission on the folder an ordinary user could not delete the files in it,
    // and the clean-up of temp_store would leave them behind.
    chmod(store.folder.c_str(), 0755);
    EXPECT_EQ(sqlite3_run(store.path, "SELECT count(*) FROM metadb"), "0\n");
}

} // namespace
