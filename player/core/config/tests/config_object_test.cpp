/*
 * Tests the configuration objects: blobs named by GUID, created by global factories and reached
 * through static helpers that look the object up. A write goes into the store's blob table under
 * the object's key and is then told to each registered watcher, on the main thread only; the
 * legacy import fills the same objects without telling anyone. The factories and the two watchers
 * live as long as the program, while the fixture supplies a new store and empties the watchers'
 * lists for each test.
 */
#include "sdk/config/config_object.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/service/exceptions.h"

using namespace cfgvar_test;
using tamberlyne_io::g_abort_dummy;

namespace {

// A different base from the one the variable tests use, so the two sets share no GUID.
constexpr GUID guidOf(uint32_t n) {
    return GUID{0x7C000000u + n, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
}

config_object_bool_factory g_switchOn(guidOf(1), true);
config_object_bool_factory g_switchOff(guidOf(2), false);
config_object_factory g_bytes(guidOf(3), "dflt", 4);
config_object_factory g_noDefault(guidOf(4));

// Records what it is told.
class recordingNotify : public config_object_notify {
public:
    // Keeps only the GUID, which is enough to check who changed and in which order.
    void on_changed(const config_object::ptr& object) override { seen.push_back(object->get_guid()); }
    std::vector<GUID> seen;
};
service_factory_single_t<recordingNotify> g_notifyA;
service_factory_single_t<recordingNotify> g_notifyB;

class ConfigObject : public ::testing::Test {
protected:
    ConfigObject() {
        core();
        // The factory holds a single instance for the whole program, so what earlier tests
        // recorded must go first.
        g_notifyA.get_static_instance().seen.clear();
        g_notifyB.get_static_instance().seen.clear();
    }
    std::string key(uint32_t n) { return config_object_store_key(guidOf(n)); }
    std::string text(uint32_t n) {
        // Starts with text of its own, so a getter that left the string untouched would return
        // "stale" and not pass for an empty value.
        zcl::stringLite out("stale");
        config_object::g_get_data_string(guidOf(n), out);
        return std::string(out.c_str(), out.length());
    }

    storeHarness harness;
};

} // namespace

TEST(ConfigObjectKey, IsUpperCaseGuidInBraces) {
    const GUID guid = {0x1C0802F7, 0xCF24, 0x49EF, {0xB9, 0x14, 0x8B, 0x98, 0x66, 0xF1, 0x97, 0x79}};
    EXPECT_EQ(config_object_store_key(guid), "config_object.{1C0802F7-CF24-49EF-B914-8B9866F19779}");
}

TEST_F(ConfigObject, DefaultsApplyUntilSomethingIsStored) {
    // The argument is the opposite of the object's default in both calls, so the result shows that
    // the object's own default wins.
    EXPECT_TRUE(config_object::g_get_data_bool(guidOf(1), false));
    EXPECT_FALSE(config_object::g_get_data_bool(guidOf(2), true));
    EXPECT_EQ(text(3), "dflt");
    EXPECT_EQ(text(4), "");
}

TEST_F(ConfigObject, BooleanOfAnyOtherLengthReadsAsTheDefault) {
    // Just a stored length of one byte counts as a bool, and then any non-zero byte is true. Two
    // zero bytes with a default of true thus give true.
    struct {
        std::string stored;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"", true, true},
        {"", false, false},
        {std::string("\x01\x01", 2), false, false},
        {std::string("\x00\x00", 2), true, true},
        {std::string(1, '\x02'), false, true},
        {std::string(1, '\x00'), true, false},
    };
    for (const auto& c : cases) {
        // Written straight to the store under the object's key, to get lengths that are not one
        // byte.
        harness.store().setConfigBlob(key(1).c_str(), c.stored.data(), c.stored.size());
        // The object was made with a default of true, yet an empty blob with the argument false
        // gives false: once something is stored, the caller's default applies.
        EXPECT_EQ(config_object::g_get_data_bool(guidOf(1), c.defaultValue), c.expected)
            << c.stored.size() << " bytes";
    }
    // No object at all: the default as well, without an exception.
    EXPECT_TRUE(config_object::g_get_data_bool(guidOf(99), true));
}

// A missing object is an exception here, while the bool getter above quietly returns the caller's
// default.
TEST_F(ConfigObject, MissingObjectThrowsForTextAndWrites) {
    zcl::stringLite out;
    EXPECT_THROW(config_object::g_get_data_string(guidOf(99), out), exception_service_not_found);
    EXPECT_THROW(config_object::g_set_data_string(guidOf(99), "x"), exception_service_not_found);
    EXPECT_THROW(config_object::g_set_data_bool(guidOf(99), true), exception_service_not_found);
}

TEST_F(ConfigObject, EmptyTextIsStoredAsAnEmptyBlob) {
    config_object::g_set_data_string(guidOf(3), "");
    EXPECT_EQ(text(3), ""); // not the default
    // The row exists with length 0, which keeps "dflt" from coming back. A blob variable differs:
    // there an empty value deletes the key.
    EXPECT_EQ(harness.query("SELECT length(value) FROM configBlobs WHERE name='" + key(3) + "';"), "0");
}

TEST_F(ConfigObject, EveryWriteNotifiesEveryWatcherOnce) {
    config_object::g_set_data_bool(guidOf(2), true);
    config_object::g_set_data_string(guidOf(3), "abc");
    // One entry for each write, in the order of the writes, and the same for both watchers.
    const std::vector<GUID> expected = {guidOf(2), guidOf(3)};
    EXPECT_EQ(g_notifyA.get_static_instance().seen, expected);
    EXPECT_EQ(g_notifyB.get_static_instance().seen, expected);
    EXPECT_TRUE(config_object::g_get_data_bool(guidOf(2), false));
    EXPECT_EQ(text(3), "abc");
}

TEST_F(ConfigObject, LegacyDataArrivesWithoutNotice) {
    // The import serves objects as well as variables, matching the record by GUID.
    memoryReader reader(legacyRecord(guidOf(3), "from the old file"));
    cfg_var_import_legacy(&reader, g_abort_dummy);
    EXPECT_EQ(text(3), "from the old file");
    EXPECT_TRUE(g_notifyA.get_static_instance().seen.empty());
}

TEST_F(ConfigObject, LongValuesAreReadWholeAndSurviveARestart) {
    config_object::ptr object;
    ASSERT_TRUE(config_object::g_find(object, guidOf(4)));
    // Lengths just below, at and at twice 1024, and one that is no multiple of it, so that reading
    // in pieces would show a lost or doubled end.
    for (std::size_t size : {1023u, 1024u, 2048u, 5000u}) {
        std::string value(size, '\0');
        // Since 7 is odd, i * 7 runs through all 256 byte values, zero included, before it
        // repeats.
        for (std::size_t i = 0; i < size; ++i)
            value[i] = static_cast<char>(i * 7);
        memoryReader reader(value);
        object->set_data(&reader, g_abort_dummy, false);
        memoryWriter writer;
        object->get_data(&writer, g_abort_dummy);
        EXPECT_EQ(writer.data, value) << size;
    }
    // The object pointer stays valid across the restart; the size checked below is that of the
    // last value written in the loop.
    harness.restart();
    memoryWriter writer;
    object->get_data(&writer, g_abort_dummy);
    EXPECT_EQ(writer.data.size(), 5000u);
}

TEST_F(ConfigObject, WritingOffTheMainThreadIsFatal) {
    // This style runs the test program anew for the child instead of going on from a bare fork,
    // which matters as the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { config_object::g_set_data_bool(guidOf(1), false); }).join(),
                 "core_api::ensure_main_thread");
}
