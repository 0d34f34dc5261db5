// The index manager: its row and tables in the file, keys of stored tracks,
// shared records and the memory-only record lookup.
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/metadb_test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using metadb_test::sqlite3_run;
using metadb_test::temp_store;
using metadb_test::title_length_client;
using metadb_test::titled;
using metadb_test::unique_path;

namespace {

// All eight digits of the first field differ, so swapped bytes or fields would show in the table
// names.
constexpr GUID index_id = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST(MetadbIndexManager, TableNamesComeOnlyFromTheGuidDigits) {
    EXPECT_EQ(metadb2::index_table_name(index_id), "metadb_index_01234567_89AB_CDEF_0123_456789ABCDEF");
    EXPECT_EQ(metadb2::index_data_table_name(index_id),
              "metadb_index_01234567_89AB_CDEF_0123_456789ABCDEF_data");
}

TEST(MetadbIndexManager, AddCreatesRowAndTablesAndTracksShareRecords) {
    temp_store store;
    auto& manager = metadb2::metadb_index_manager_impl::instance();
    metadb_handle_ptr a = metadb_handle_create(playable_location(unique_path("ia").c_str(), 0));
    metadb_handle_ptr b = metadb_handle_create(playable_location(unique_path("ib").c_str(), 0));
    metadb_handle_list_t list;
    list.add_item(a);
    list.add_item(b);
    // The tracks are stored before the index is registered, so add() has to compute keys for
    // tracks that already exist. Both titles have four letters and are expected under key 4.
    metadb2::update(list, {titled("same"), titled("four")});
    metadb2::current_store().flush();

    // The vector starts with three bytes to show that get_record empties it for an index that is
    // not registered, instead of leaving old content in place.
    std::vector<uint8_t> out{1, 2, 3};
    manager.get_record(index_id, 4, out);
    EXPECT_TRUE(out.empty());

    service_ptr_t<metadb_index_client> client(new service_impl_t<title_length_client>());
    // The retention travels as an unsigned number, but -5 is stored as its size, 5. The row also
    // reads synced = 1 once add() has returned.
    manager.add(client, index_id, static_cast<uint64_t>(-5));
    EXPECT_EQ(sqlite3_run(store.path, "SELECT name, synced, retention FROM metadb_indexes"),
              "01234567-89AB-CDEF-0123-456789ABCDEF|1|5\n");
    EXPECT_EQ(sqlite3_run(store.path,
                          "SELECT name FROM sqlite_master WHERE name GLOB 'metadb_index_*' ORDER BY name"),
              "metadb_index_01234567_89AB_CDEF_0123_456789ABCDEF\n"
              "metadb_index_01234567_89AB_CDEF_0123_456789ABCDEF_data\n"
              "metadb_index_01234567_89AB_CDEF_0123_456789ABCDEF_key\n");

    const uint8_t bytes[] = {9, 8, 7};
    // The record belongs to the key and not to a track, so one write serves both tracks whose
    // titles have four letters.
    manager.set_record(index_id, 4, bytes, sizeof bytes);
    manager.get_record(index_id, 4, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(manager.handles_by_hash(index_id, 4).get_count(), 2u);

    // A track written now gets its key too.
    metadb_handle_ptr c = metadb_handle_create(playable_location(unique_path("ic").c_str(), 0));
    metadb_handle_list_t more;
    more.add_item(c);
    metadb2::update(more, {titled("abcd")});
    EXPECT_EQ(manager.handles_by_hash(index_id, 4).get_count(), 3u);
    // Key 4 is asked for twice, and 9 and 10 have no tracks. The result is still 3, so a repeated
    // hash does not list its tracks again.
    EXPECT_EQ(manager.handles_by_hashes(index_id, {4, 4, 9, 10}).get_count(), 3u);
    // The index is still registered here: the answer depends on the data present, not on whether a
    // client is attached.
    EXPECT_TRUE(manager.have_orphaned_data(index_id));

    manager.remove(index_id);
    // The track is written while no client is registered for the index, so no key can be computed
    // for it. After the flush the row reads synced = 0, where add() had left 1.
    metadb2::update(more, {titled("abcd")});
    metadb2::current_store().flush();
    EXPECT_EQ(sqlite3_run(store.path, "SELECT synced FROM metadb_indexes"), "0\n");
    manager.erase_orphaned_data(index_id);
    EXPECT_FALSE(manager.have_orphaned_data(index_id));
}

TEST(MetadbIndexManager, CommitToAnIndexWithoutTablesFailsAndKeepsNothing) {
    temp_store store;
    auto& manager = metadb2::metadb_index_manager_impl::instance();
    constexpr GUID other = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    metadb2::metadb_index_manager_impl::pending_map pending;
    // The map leads from index to key to record bytes. This index was never added, so there are no
    // tables that could take the record.
    pending[other][1] = {1};
    // The statement runs in a child process, which must end with this message on its error output.
    // The store and manager of the test process are not changed by it.
    EXPECT_DEATH(manager.commit_pending(pending), "metadb write failure");
}

TEST(MetadbIndexManager, RegisteringAgainWritesOnlyWhatChanged) {
    temp_store store;
    auto& manager = metadb2::metadb_index_manager_impl::instance();
    // Each byte of the array prints as two digits, so eight fives become 0505-050505050505 in the
    // name column.
    constexpr GUID id = {0x22222222, 0x3333, 0x4444, {5, 5, 5, 5, 5, 5, 5, 5}};
    service_ptr_t<metadb_index_client> client(new service_impl_t<title_length_client>());
    manager.add(client, id, 1000);
    const std::string row = sqlite3_run(store.path, "SELECT name, synced, retention FROM metadb_indexes");
    EXPECT_EQ(row, "22222222-3333-4444-0505-050505050505|1|1000\n");

    // Registered, synced, same retention: nothing is written at all.
    const uint64_t writes = metadb2::current_store().writeScopeCount();
    manager.add(client, id, 1000);
    EXPECT_EQ(metadb2::current_store().writeScopeCount(), writes);

    // Another retention: one write, of the retention only.
    manager.add(client, id, 2000);
    // The count is still relative to the first reading: the unchanged registration added 0 and
    // this one adds 1.
    EXPECT_EQ(metadb2::current_store().writeScopeCount(), writes + 1);
    EXPECT_EQ(sqlite3_run(store.path, "SELECT name, synced, retention FROM metadb_indexes"),
              "22222222-3333-4444-0505-050505050505|1|2000\n");

    // A negative retention is kept as its size, and asking for it again
    // changes nothing.
    manager.add(client, id, static_cast<uint64_t>(int64_t{-3000}));
    EXPECT_EQ(sqlite3_run(store.path, "SELECT retention FROM metadb_indexes"), "3000\n");
    const uint64_t after = metadb2::current_store().writeScopeCount();
    // The comparison has to use the converted value: comparing -3000 with the stored 3000 would
    // cause a write at each start.
    manager.add(client, id, static_cast<uint64_t>(int64_t{-3000}));
    EXPECT_EQ(metadb2::current_store().writeScopeCount(), after);
    // The size of INT64_MIN is 2^63, one more than a signed 64-bit column can hold, so INT64_MAX
    // is stored. Plain negation would overflow.
    manager.add(client, id, static_cast<uint64_t>(INT64_MIN));
    EXPECT_EQ(sqlite3_run(store.path, "SELECT retention FROM metadb_indexes"),
              std::to_string(INT64_MAX) + "\n");

    // Only the data table left over still counts as orphaned data.
    manager.remove(id);
    // SQLite drops a table's own indexes with it, so the "_key" index goes too and only the data
    // table remains. The empty string means that the command printed nothing.
    EXPECT_EQ(sqlite3_run(store.path, "DROP TABLE " + metadb2::index_table_name(id)), "");
    EXPECT_TRUE(manager.have_orphaned_data(id));
    EXPECT_EQ(sqlite3_run(store.path, "DROP TABLE " + metadb2::index_data_table_name(id)), "");
    // Neither drop touches the row in metadb_indexes, so it is the two tables that decide the
    // answer.
    EXPECT_FALSE(manager.have_orphaned_data(id));
}

} // namespace
