// The settings the core registers for components: the configuration objects
// found by GUID and the media-controls entry of the advanced settings, against
// a real store on a temporary config.sqlite.
#include <gtest/gtest.h>

#include <string>

#include "foundation/zcl/format.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/config_object.h"
#include "sdk/service/exceptions.h"

using namespace cfgvar_test;

namespace {

// A configuration object and the raw bytes it must return while nothing is stored for it. The
// one-byte zero is written as std::string(1, '\0') because a string built from the plain literal
// would end at the zero and be empty.
struct object_case {
    GUID guid;
    std::string default_value;
};

// The tests below pick entries by position: 0 and 2 hold one-byte flags and 4 holds a text, so the
// order must not change.
const object_case g_objects[] = {
    {{0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}}, std::string(1, '\0')},
    {{0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}}, std::string(1, '\0')},
    {{0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}}, std::string(1, '\0')},
    {{0x2DF7194D, 0x86FC, 0x4312, {0x98, 0xDA, 0xE8, 0x20, 0xDA, 0x3E, 0x71, 0x0D}}, std::string(1, '\0')},
    {{0xFFDFDA96, 0x699C, 0x4617, {0xA9, 0x77, 0x22, 0xDC, 0x2F, 0x03, 0x9B, 0x00}}, ""},
    {{0x915D3B21, 0x81CB, 0x4B96, {0x97, 0x62, 0x1C, 0x90, 0xFB, 0xF3, 0x71, 0xDF}}, ""},
};

constexpr GUID guid_use_uvc = {0x1ED63E6A, 0x9DA3, 0x4573, {0x85, 0xAA, 0x26, 0xE5, 0x86, 0xFA, 0xD9, 0xA9}};

class CoreRegistrations : public ::testing::Test {
protected:
    // The harness is a member, so it is already built when core() is called.
    CoreRegistrations() { core(); }

    static std::string value_of(const GUID& guid) {
        config_object::ptr object;
        // A marker that matches neither kind of default, so a missing object cannot pass for one
        // with an empty value.
        if (!config_object::g_find(object, guid)) return "<none>";
        memoryWriter bytes;
        object->get_data(&bytes, tamberlyne_io::g_abort_dummy);
        return bytes.data;
    }

    storeHarness harness;
};

TEST_F(CoreRegistrations, SixConfigurationObjectsAnswerTheirDefaults) {
    for (const object_case& c : g_objects) {
        const std::string name = zcl::guid_to_text(c.guid).c_str();
        config_object::ptr object;
        ASSERT_TRUE(config_object::g_find(object, c.guid)) << name;
        EXPECT_EQ(object->get_guid(), c.guid) << name;
        EXPECT_EQ(value_of(c.guid), c.default_value) << name;
    }
}

TEST_F(CoreRegistrations, ConfigurationObjectValuesLandInTheStoreUnderTheirKeys) {
    const GUID follows_cursor = g_objects[0].guid;
    const GUID last_folder = g_objects[4].guid;
    config_object::g_set_data_bool(follows_cursor, true);
    config_object::g_set_data_string(last_folder, "/home/a/Music");

    EXPECT_TRUE(config_object::g_get_data_bool(follows_cursor, false));
    EXPECT_EQ(value_of(last_folder), "/home/a/Music");
    // The rows show that values are stored as bare bytes: true is 01, and the 13 characters of the
    // path are 13 hex pairs with no length or ending zero. Objects that were not set have no row.
    EXPECT_EQ(harness.query("SELECT name, hex(value) FROM configBlobs ORDER BY name;"),
              "config_object.{5497FAA9-690C-4FB4-8BC0-678CEBCBBDC4}|01\n"
              "config_object.{FFDFDA96-699C-4617-A977-22DC2F039B00}|2F686F6D652F612F4D75736963");

    // The value outlives the store: a new start reads it back from the file.
    harness.restart();
    EXPECT_TRUE(config_object::g_get_data_bool(follows_cursor, false));
    EXPECT_EQ(value_of(last_folder), "/home/a/Music");
}

TEST_F(CoreRegistrations, LegacyRecordOfAConfigurationObjectBecomesItsValue) {
    const GUID stop_after_current = g_objects[2].guid;
    memoryReader legacy(legacyRecord(stop_after_current, std::string(1, '\x01')));
    cfg_var_import_legacy(&legacy, tamberlyne_io::g_abort_dummy);
    // Both the fallback and the object's default are false, so true here comes from the imported
    // record.
    EXPECT_TRUE(config_object::g_get_data_bool(stop_after_current, false));
}

TEST_F(CoreRegistrations, MediaControlsEntryDefaultsOnAndAsksForRestart) {
    service_ptr_t<advconfig_checkbox_item_v2> entry;
    ASSERT_TRUE(advconfig_find_by_guid(guid_use_uvc, entry));
    EXPECT_TRUE(entry->get_state());
    EXPECT_TRUE(entry->get_default_state());
    EXPECT_FALSE(entry->is_radio());
    // Compared whole: one additional flag bit would fail the test too.
    EXPECT_EQ(entry->get_preferences_flags(), 0x02u);

    entry->set_state(false);
    // The fallback 1 differs from the expected 0, so the check proves that a value was really
    // stored.
    EXPECT_EQ(harness.store().getConfigInt("core.useUVC", 1), 0);
    EXPECT_FALSE(entry->get_state());
    entry->reset();
    EXPECT_TRUE(entry->get_state());
}

} // namespace
