/*
 * Drives the typed configuration variables against a store that each test gets from the harness.
 * The variables are globals bound to a GUID at construction, so they exist before a test runs and
 * outlive its store; a value travels from set() through a key made from the GUID into a table for
 * its kind. The paired write and read objects share a GUID, so what the second one returns after a
 * restart has come through the store and not from the first object's memory. The later tests feed
 * hand-built legacy records through the import, which finds the variable by GUID and hands it a
 * bounded stream.
 */
#include "sdk/config/cfg_var.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/service/exceptions.h"

using namespace cfgvar_test;
using tamberlyne_io::g_abort_dummy;

namespace {

// Only the first field varies, so the keys in the SQL below can be worked out by hand: guidOf(10)
// starts with 5A00000A and guidOf(20) with 5A000014.
constexpr GUID guidOf(uint32_t n) {
    return GUID{0x5A000000u + n, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
}

// The values a first run writes ...
config_int_value g_writeInt(guidOf(1), 7);
config_bool_value g_writeBool(guidOf(2), true);
config_float_value g_writeFloat(guidOf(3), 1.5);
config_string_value g_writeString(guidOf(4), "default text");
config_blob_value g_writeBlob(guidOf(5));
// ... and what a second run, with the same GUIDs, reads back.
config_int_value g_readInt(guidOf(1), 7);
config_bool_value g_readBool(guidOf(2), true);
config_float_value g_readFloat(guidOf(3), 1.5);
config_string_value g_readString(guidOf(4), "default text");
config_blob_value g_readBlob(guidOf(5));

// Variables of the other tests, each with its own GUID.
config_string_value g_sameText(guidOf(10), "");
const uint8_t g_blobDefault[] = {9, 9};
config_blob_value g_emptiedBlob(guidOf(11), g_blobDefault, sizeof(g_blobDefault));
config_blob_value g_comparedBlob(guidOf(12));
// These three are only read, not set, so that their defaults stay in force.
config_int_value g_defaultsInt(guidOf(13), -5);
config_string_value g_defaultsString(guidOf(14), "fallback");
config_blob_value g_defaultsBlob(guidOf(15), g_blobDefault, sizeof(g_blobDefault));

// Legacy import targets.
config_int_value g_legacyInt32(guidOf(20), 0);
config_int_value g_legacyInt64(guidOf(21), 0);
// The default is not zero, so a record of unfit size that was taken as 0 would show.
config_int_value g_legacyOddSize(guidOf(22), 77);
config_bool_value g_legacyBool(guidOf(23), false);
config_float_value g_legacyFloat(guidOf(24), 0);
config_float_value g_legacyDouble(guidOf(25), 0);
config_string_value g_legacyString(guidOf(26), "");
config_blob_value g_legacyBlob(guidOf(27));

// Reads `take` bytes of its record, then optionally refuses it.
class recordingVar final : public cfg_var_legacy::cfg_var {
public:
    // take may exceed the record: 100 means "all there is", while 2 or 3 leaves part of it unread.
    recordingVar(const GUID& guid, std::size_t take, bool refuse)
        : cfg_var(guid), m_take(take), m_refuse(refuse) {}
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        // The buffer is sized for the request and then cut to what read() returned: asking for 100
        // bytes of "after" leaves 5.
        std::string bytes(m_take, '\0');
        bytes.resize(stream->read(bytes.data(), m_take, abort));
        // The stream must end with the record, whatever follows it.
        char extra;
        // The probe uses up one more byte if there is one. When the record was read whole, as with
        // "after" (5 of 5), only a read of 0 bytes sets the flag; after a partial read it is set
        // in any case.
        ends_with_record = stream->read(&extra, 1, abort) == 0 || bytes.size() < size;
        // Thrown before the record is noted, so a refusal leaves both vectors empty.
        if (m_refuse) throw tamberlyne_io::exception_io_data();
        received.push_back(bytes);
        sizes.push_back(size);
    }
    std::vector<std::string> received;
    std::vector<std::size_t> sizes;
    bool ends_with_record = false;

private:
    std::size_t m_take;
    bool m_refuse;
};

recordingVar g_partialReader(guidOf(30), 2, false);
recordingVar g_refusing(guidOf(31), 3, true);
recordingVar g_afterRefusal(guidOf(32), 100, false);
// Two variables under one GUID: the one constructed first gets the data.
recordingVar g_sharedFirst(guidOf(33), 100, false);
// Globals in one source file are constructed in the order they are defined, so swapping these two
// would turn the shared-GUID test around.
recordingVar g_sharedSecond(guidOf(33), 100, false);

// A null block and a block of no bytes both give "". The explicit length keeps zero bytes inside
// the data.
std::string bytesOf(const tlyn::memBlock::ptr& block) {
    if (block.is_empty()) return {};
    return std::string(static_cast<const char*>(block->data()), block->size());
}

// Exceptions from the import pass through, which the truncation test relies on.
void importLegacy(const std::string& stream) {
    memoryReader reader(stream);
    cfg_var_import_legacy(&reader, g_abort_dummy);
}

// The harness is new for each test, but the variables are globals and carry their state along.
// That is why each test keeps to GUIDs of its own.
class CfgVar : public ::testing::Test {
protected:
    CfgVar() { core(); }
    storeHarness harness;
};

} // namespace

// The first three fields print as numbers; the last eight bytes follow in array order, with a dash
// after the second.
TEST(CfgVarKey, IsUpperCaseGuidWithoutBraces) {
    const GUID guid = {0x1C0802F7, 0xCF24, 0x49EF, {0xB9, 0x14, 0x8B, 0x98, 0x66, 0xF1, 0x97, 0x79}};
    EXPECT_EQ(cfg_var_store_key(guid), "cfg_var.1C0802F7-CF24-49EF-B914-8B9866F19779");
}

// Needs no store, since the list is filled by the constructors. Every variable is visited, and a
// chosen one met twice would raise the count above 3.
TEST(CfgVarList, EveryVariableIsLinkedOnce) {
    int found = 0;
    for (cfg_var_legacy::cfg_var* v = g_cfg_var_list; v; v = v->get_next()) {
        if (v == &g_writeInt || v == &g_readBlob || v == &g_sharedSecond) ++found;
    }
    EXPECT_EQ(found, 3);
}

TEST_F(CfgVar, EveryKindSurvivesARestartOfTheStore) {
    // The length is given because the first byte is zero and would end a C string.
    const std::string blob("\x00\x01\xff\x7f", 4);
    // Too large for 32 bits, so a narrowing anywhere on the way would change it.
    g_writeInt.set(-123456789012345);
    g_writeBool.set(false);
    g_writeFloat.set(0.1);
    g_writeString.set("gr\xc3\xbc\xc3\x9f");
    g_writeBlob.set(blob.data(), blob.size());
    harness.restart();

    EXPECT_EQ(g_readInt.get(), -123456789012345);
    EXPECT_FALSE(g_readBool.get());
    EXPECT_DOUBLE_EQ(g_readFloat.get(), 0.1);
    EXPECT_EQ(g_readString.get(), "gr\xc3\xbc\xc3\x9f");
    EXPECT_EQ(bytesOf(g_readBlob.get()), blob);

    // Each kind in its own table, under the documented key.
    const std::string key = "cfg_var.5A000001-1111-2222-3344-5566778899AA";
    EXPECT_EQ(harness.query("SELECT value FROM configInts WHERE name='" + key + "';"), "-123456789012345");
    // A bool has no table of its own: false is the integer 0 among the ints.
    EXPECT_EQ(harness.query("SELECT value FROM configInts WHERE name='cfg_var.5A000002-1111-2222-3344-"
                            "5566778899AA';"),
              "0");
    EXPECT_EQ(harness.query("SELECT hex(value) FROM configBlobs WHERE name='cfg_var.5A000005-1111-2222-3344-"
                            "5566778899AA';"),
              "0001FF7F");
}

TEST_F(CfgVar, UnstoredValuesReadTheirDefaults) {
    EXPECT_EQ(g_defaultsInt.get(), -5);
    EXPECT_EQ(g_defaultsString.get(), "fallback");
    EXPECT_EQ(bytesOf(g_defaultsBlob.get()), std::string("\x09\x09"));
}

TEST_F(CfgVar, SettingTheSameTextAgainWritesNothing) {
    countingScope scope(harness);
    g_sameText.set("once");
    g_sameText.set("once");
    EXPECT_EQ(scope.counts.setString.load(), 1);
    g_sameText.set("twice");
    EXPECT_EQ(scope.counts.setString.load(), 2);
    EXPECT_EQ(harness.store().getConfigStringText("cfg_var.5A00000A-1111-2222-3344-5566778899AA"), "twice");
}

TEST_F(CfgVar, EmptyBlobDeletesTheKey) {
    countingScope scope(harness);
    g_emptiedBlob.set("abc", 3);
    // Counting rows tells a deleted key from a row that holds an empty value.
    const std::string count = "SELECT count(*) FROM configBlobs WHERE name='cfg_var.5A00000B-1111-2222-3344-"
                              "5566778899AA';";
    EXPECT_EQ(harness.query(count), "1");
    g_emptiedBlob.set(nullptr, 0);
    EXPECT_EQ(scope.counts.deleteBlob.load(), 1);
    EXPECT_EQ(harness.query(count), "0");
    // This variable's default is two bytes of 9, so "" shows that the emptied value is returned
    // and not the default.
    EXPECT_EQ(bytesOf(g_emptiedBlob.get()), "");
}

TEST_F(CfgVar, BlobSetIfChangedComparesBytes) {
    countingScope scope(harness);
    g_comparedBlob.set_if_changed("xyz", 3);
    // The same bytes in a different object and through the other overload: contents decide, not
    // the address.
    g_comparedBlob.set_if_changed(tlyn::makeMemBlock("xyz", 3));
    EXPECT_EQ(scope.counts.setBlob.load(), 1);
    g_comparedBlob.set_if_changed("xyw", 3);
    EXPECT_EQ(scope.counts.setBlob.load(), 2);
    EXPECT_EQ(bytesOf(g_comparedBlob.get()), "xyw");
}

TEST_F(CfgVar, LegacyImportFeedsEachKindAndSkipsUnknownRecords) {
    const GUID unknown = guidOf(999);
    std::string stream;
    // The four bytes are 0xFFFFFFFE. Without sign extension to 64 bits they would read as
    // 4294967294 instead of -2.
    stream += legacyRecord(guidOf(20), le(static_cast<uint32_t>(-2), 4));
    stream += legacyRecord(unknown, "seven!!"); // 7 bytes nobody reads
    // Bit 40 lies in the upper half, so reading just four of the eight bytes would give 0.
    stream += legacyRecord(guidOf(21), le(1ull << 40, 8));
    stream += legacyRecord(guidOf(22), "abc"); // no integer has 3 bytes
    stream += legacyRecord(guidOf(23), std::string(1, '\x05'));
    float f = 2.5f;
    uint32_t fbits;
    // memcpy takes over the bit pattern of the float unchanged, as le() works on integers.
    std::memcpy(&fbits, &f, 4);
    stream += legacyRecord(guidOf(24), le(fbits, 4));
    double d = -0.75;
    uint64_t dbits;
    std::memcpy(&dbits, &d, 8);
    stream += legacyRecord(guidOf(25), le(dbits, 8));
    stream += legacyRecord(guidOf(26), "old text");
    stream += legacyRecord(guidOf(27), std::string("\x00\x02", 2));
    stream += std::string(10, '\x01'); // a GUID cut short ends the import quietly

    memoryReader reader(stream);
    cfg_var_import_legacy(&reader, g_abort_dummy);
    // Unknown and unfit records must be skipped by their full length, and the ten stray bytes at
    // the end are consumed too.
    EXPECT_EQ(reader.position(), stream.size());

    EXPECT_EQ(g_legacyInt32.get(), -2);
    EXPECT_EQ(g_legacyInt64.get(), int64_t(1) << 40);
    EXPECT_EQ(g_legacyOddSize.get(), 77);
    EXPECT_TRUE(g_legacyBool.get());
    EXPECT_DOUBLE_EQ(g_legacyFloat.get(), 2.5);
    EXPECT_DOUBLE_EQ(g_legacyDouble.get(), -0.75);
    EXPECT_EQ(g_legacyString.get(), "old text");
    EXPECT_EQ(bytesOf(g_legacyBlob.get()), std::string("\x00\x02", 2));
    // The import wrote through to the store.
    EXPECT_EQ(harness.store().getConfigInt("cfg_var.5A000014-1111-2222-3344-5566778899AA", 0), -2);
}

// Each variable here leaves the stream inside its record. If the import went on from there, the
// next GUID would be read from leftover data and "after" would not reach its variable.
TEST_F(CfgVar, LegacyImportSkipsWhatAVariableLeftUnreadOrRefused) {
    std::string stream;
    stream += legacyRecord(guidOf(30), "ABCDEFG"); // reads 2 of 7
    stream += legacyRecord(guidOf(31), "123456");  // reads 3, then refuses
    stream += legacyRecord(guidOf(32), "after");
    importLegacy(stream);

    // Nothing clears these vectors, so no other test may import GUIDs 30 to 32.
    ASSERT_EQ(g_partialReader.received.size(), 1u);
    EXPECT_EQ(g_partialReader.received[0], "AB");
    // The variable is told the full length of the record, not how much it went on to read.
    EXPECT_EQ(g_partialReader.sizes[0], 7u);
    EXPECT_TRUE(g_refusing.received.empty());
    ASSERT_EQ(g_afterRefusal.received.size(), 1u);
    EXPECT_EQ(g_afterRefusal.received[0], "after");
    EXPECT_TRUE(g_afterRefusal.ends_with_record);
}

TEST_F(CfgVar, LegacyImportGivesASharedGuidToTheFirstConstructed) {
    importLegacy(legacyRecord(guidOf(33), "shared"));
    EXPECT_EQ(g_sharedFirst.received, std::vector<std::string>{"shared"});
    EXPECT_TRUE(g_sharedSecond.received.empty());
}

TEST_F(CfgVar, LegacyStreamCutInsideARecordIsATruncation) {
    const std::string whole = legacyRecord(guidOf(999), "0123456789");
    // Inside the size, and inside the data of a record nobody reads.
    EXPECT_THROW(importLegacy(whole.substr(0, 18)), tamberlyne_io::exception_io_data_truncation);
    // A GUID takes 16 bytes, so the cut at 18 falls two bytes into the size, and 25 is still short
    // of the end of the ten data bytes. A cut inside the GUID itself is no error, as the import
    // test above shows.
    EXPECT_THROW(importLegacy(whole.substr(0, 25)), tamberlyne_io::exception_io_data_truncation);
    EXPECT_NO_THROW(importLegacy(""));
}
