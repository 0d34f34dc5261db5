// Index data of older profiles: files in "<profile>/index-data" written by
// the test, imported into a real metadb.sqlite and read back with sqlite3.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/service/core_api.h"

using metadb_test::sqlite3_run;
using metadb_test::temp_store;

namespace {

// index_text spells the same digits: the first two bytes of the array give 3333 and the other six
// 444444444444. Both lines and the table names written out in the queries below have to change
// together.
constexpr GUID index_id = {0x0A0B0C0D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
const char* const index_text = "0A0B0C0D-1111-2222-3333-444444444444";

// Records of a file of index data.
struct records {
    // A record is a head of 20 bytes (size 4, key 8, filler 8) followed by the value, so "one"
    // takes 23 bytes. The numbers are copied in the machine's own byte order.
    std::string bytes;
    records& add(uint64_t key, const std::string& value) { return raw(uint32_t(value.size()), key, value); }
    // The size is passed apart from the value so that a record can claim more bytes than it
    // brings, as raw(70000, 2, "short") does.
    records& raw(uint32_t size, uint64_t key, const std::string& value) {
        bytes.append(reinterpret_cast<const char*>(&size), 4);
        bytes.append(reinterpret_cast<const char*>(&key), 8);
        bytes.append(8, 'x');
        bytes += value;
        return *this;
    }
    // Four zero bytes stand where the next record's size would be. The import stops at a size of
    // zero, so records added after this call must not show up.
    records& end() {
        bytes.append(4, '\0');
        return *this;
    }
};

class IndexImport : public testing::Test {
protected:
    IndexImport() {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
    }
    ~IndexImport() override { std::filesystem::remove_all(folder()); }

    static std::string folder() { return std::string(core_api::get_profile_path()) + "/index-data"; }
    // The temporary stream closes at the end of the statement, so the file is complete before an
    // import opens it. Binary mode keeps bytes that equal a newline unchanged.
    static void put(const std::string& name, const std::string& bytes) {
        std::ofstream(folder() + "/" + name, std::ios::binary) << bytes;
    }
    // The flush comes first because the query reads the database file from outside the store.
    // Sorting by key makes the result independent of the order in which records were written.
    std::string rows() {
        metadb2::current_store().flush();
        return sqlite3_run(store.path,
                           "SELECT key, CAST(value AS TEXT) FROM metadb_index_0A0B0C0D_1111_2222_3333_"
                           "444444444444_data ORDER BY key");
    }
    std::string indexes() { return sqlite3_run(store.path, "SELECT name FROM metadb_indexes ORDER BY name"); }

    temp_store store;
};

class no_client : public metadb_index_client {
public:
    uint64_t hash_of_track(const file_info&, const playable_location&) override { return 0; }
};

TEST_F(IndexImport, FilesNamedByIndexesFillTheirDataTables) {
    put(index_text,
        records().add(3, "three").add(1, "one").add(2, "two").end().add(4, "after the end").bytes);
    // Neither a name that is no GUID nor the all-zero GUID may leave a row in metadb_indexes; the
    // check of indexes() below would show it.
    put("x", records().add(5, "x").bytes);
    put("00000000-0000-0000-0000-000000000000", records().add(6, "zero").bytes);
    metadb2::import_index_data(tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(rows(), "1|one\n2|two\n3|three\n");
    EXPECT_EQ(indexes(), std::string(index_text) + "\n");
    EXPECT_TRUE(std::filesystem::exists(folder() + "/" + index_text));
}

TEST_F(IndexImport, BadRecordsEndTheImportOrAreSkipped) {
    struct row {
        const char* what;
        std::string bytes;
        const char* expected;
    };
    // The first case keeps 45 of 46 bytes: 23 for "one", the second head of 20, and two of the
    // three letters of "two". For a repeated key the first value stays and the records after it
    // are still read.
    const row rows_of[] = {
        {"cut short", records().add(1, "one").add(2, "two").bytes.substr(0, 24 + 20 + 1), "1|one\n"},
        {"cut inside the head", records().add(1, "one").bytes + std::string(6, '\1'), "1|one\n"},
        {"large record beyond the end", records().add(1, "one").raw(70000, 2, "short").bytes, "1|one\n"},
        {"repeated key", records().add(1, "one").add(1, "again").add(2, "two").bytes, "1|one\n2|two\n"},
    };
    for (const row& r : rows_of) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        // Without the drop, rows imported by the previous case could satisfy this one. The import
        // has to create the table again.
        sqlite3_run(store.path,
                    "DROP TABLE IF EXISTS metadb_index_0A0B0C0D_1111_2222_3333_444444444444_data");
        put(index_text, r.bytes);
        metadb2::import_index_data(tamberlyne_io::g_abort_dummy);
        EXPECT_EQ(rows(), r.expected) << r.what;
    }
    // A large record that is all there is read whole.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    sqlite3_run(store.path, "DROP TABLE IF EXISTS metadb_index_0A0B0C0D_1111_2222_3333_444444444444_data");
    put(index_text, records().add(9, std::string(70000, 'z')).bytes);
    metadb2::import_index_data(tamberlyne_io::g_abort_dummy);
    metadb2::current_store().flush();
    EXPECT_EQ(sqlite3_run(store.path, "SELECT key, length(value) FROM "
                                      "metadb_index_0A0B0C0D_1111_2222_3333_444444444444_data"),
              "9|70000\n");
}

TEST_F(IndexImport, ANewIndexTakesItsLegacyFileOnce) {
    put(index_text, records().add(1, "one").add(2, "two").add(3, "three").bytes);
    auto& manager = metadb2::metadb_index_manager_impl::instance();
    service_ptr_t<metadb_index_client> client(new service_impl_t<no_client>());
    manager.add(client, index_id, 0);
    EXPECT_EQ(rows(), "1|one\n2|two\n3|three\n");

    // At the next start the index is known: the file is not read again.
    sqlite3_run(store.path,
                "DELETE FROM metadb_index_0A0B0C0D_1111_2222_3333_444444444444_data WHERE key = 2");
    // Key 2 was deleted as a marker: a second reading of the file would bring it back. A new store
    // on the same path then stands in for the restart, while the manager instance stays the same.
    manager.remove(index_id);
    metadb2::store_options options;
    options.path = store.path;
    options.tokens = [] { return service_ptr(); };
    metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
    manager.add(client, index_id, 0);
    EXPECT_EQ(rows(), "1|one\n3|three\n");
    manager.remove(index_id);

    // Without a file a new index is simply empty.
    constexpr GUID other = {0x0F, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    manager.add(client, other, 0);
    manager.remove(other);
}

} // namespace
