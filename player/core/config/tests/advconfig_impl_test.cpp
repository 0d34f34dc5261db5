/*
 * Checks the checkbox, radio, text and number entries of the advanced settings against the
 * settings store of a fixture. The factories stand at namespace scope, so they exist before the
 * first test runs, and the tests reach them by GUID through advconfig_find_by_guid. A value is
 * written through the entry and read from the store, or the other way round, to show that both see
 * the same data. Records in the old format enter through importLegacy.
 */
#include "sdk/config/advconfig_impl.h"

#include <gtest/gtest.h>

#include <string>

#include "player/core/tests/support/cfgvar_test_support.h"

using namespace cfgvar_test;
using tamberlyne_io::g_abort_dummy;

namespace {

// Only the first field varies: guidOf(1) begins with 0x6B000001 and guidOf(100), the common
// parent, with 0x6B000064.
constexpr GUID guidOf(uint32_t n) {
    return GUID{0x6B000000u + n, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
}
constexpr GUID parentGuid = guidOf(100);

advconfig_checkbox_factory g_checkbox("Check me", "test.advconfig.check", guidOf(1), parentGuid, 2.0, true,
                                      0x04);
advconfig_radio_factory g_radio("Radio", "test.advconfig.radio", guidOf(2), parentGuid, 3.0, false);
advconfig_string_factory g_text("Some text", "test.advconfig.text", guidOf(3), parentGuid, 1.0,
                                "the default");
advconfig_integer_factory g_number("A number", "test.advconfig.number", guidOf(4), parentGuid, 4.0, 250);

class AdvconfigEntry : public ::testing::Test {
protected:
    // harness is a member, so it is already built when this body calls core().
    AdvconfigEntry() { core(); }
    tlyn::configStore& store() { return harness.store(); }

    template <typename T> service_ptr_t<T> entry(uint32_t n) {
        service_ptr_t<T> out;
        // EXPECT_TRUE records a failed lookup and carries on, so out may come back empty. An entry
        // that lacks the interface T fails just as an unknown GUID does.
        EXPECT_TRUE(advconfig_find_by_guid(guidOf(n), out));
        return out;
    }

    storeHarness harness;
};

std::string text(advconfig_string_item& item) {
    zcl::stringLite out;
    item.get_state(out);
    return out.c_str();
}

void importLegacy(const std::string& stream) {
    memoryReader reader(stream);
    cfg_var_import_legacy(&reader, g_abort_dummy);
}

} // namespace

TEST_F(AdvconfigEntry, EntriesAreFoundByGuidThroughTheRegistry) {
    auto checkbox = entry<advconfig_checkbox_item_v2>(1);
    ASSERT_TRUE(checkbox.is_valid());
    zcl::stringLite label;
    checkbox->get_name(label);
    EXPECT_STREQ(label.c_str(), "Check me");
    EXPECT_EQ(checkbox->get_parent(), parentGuid);
    EXPECT_EQ(checkbox->get_sort_priority(), 2.0);
    EXPECT_EQ(checkbox->get_preferences_flags(), 0x04u);
    EXPECT_FALSE(checkbox->is_radio());
    EXPECT_TRUE(entry<advconfig_checkbox_item>(2)->is_radio());

    // A text entry is no checkbox; an unknown GUID is nothing.
    service_ptr_t<advconfig_checkbox_item> wrong;
    EXPECT_FALSE(advconfig_find_by_guid(guidOf(3), wrong));
    EXPECT_FALSE(advconfig_find_by_guid(guidOf(99), wrong));
    EXPECT_TRUE(wrong.is_empty());

    service_ptr_t<advconfig_item> plain = entry<advconfig_item>(3);
    EXPECT_FALSE(advconfig_is_branch(plain));
    // An empty pointer is a permitted argument and counts as no branch.
    EXPECT_FALSE(advconfig_is_branch(service_ptr_t<advconfig_item>()));
}

TEST_F(AdvconfigEntry, CheckboxReadsTheStoreEveryTime) {
    auto checkbox = entry<advconfig_checkbox_item_v2>(1);
    EXPECT_TRUE(checkbox->get_state());
    checkbox->set_state(false);
    // The fallback of -1 tells a stored 0 from a missing value.
    EXPECT_EQ(store().getConfigInt("test.advconfig.check", -1), 0);
    // Another writer stored 2: any non-zero number is on.
    store().setConfigInt("test.advconfig.check", 2);
    EXPECT_TRUE(checkbox->get_state());
    store().setConfigInt("test.advconfig.check", 0);
    checkbox->reset();
    // Reading the fallback shows that reset removes the stored 0 instead of writing a 1 over it;
    // the entry then answers with its default.
    EXPECT_EQ(store().getConfigInt("test.advconfig.check", -1), -1);
    EXPECT_TRUE(checkbox->get_state());
    EXPECT_TRUE(checkbox->get_default_state());
}

TEST_F(AdvconfigEntry, CheckboxLegacyDataOfNoBytesChangesNothing) {
    auto checkbox = entry<advconfig_checkbox_item>(1);
    checkbox->set_state(false);
    // The state is false while the default is true, so an empty record that reset the entry would
    // be noticed.
    importLegacy(legacyRecord(guidOf(1), ""));
    EXPECT_FALSE(checkbox->get_state());
    importLegacy(legacyRecord(guidOf(1), "\x07"));
    EXPECT_TRUE(checkbox->get_state());
}

TEST_F(AdvconfigEntry, TextEntryStoresAndResets) {
    auto item = entry<advconfig_string_item_v2>(3);
    EXPECT_EQ(text(*item), "the default");
    item->set_state("new value");
    EXPECT_EQ(store().getConfigStringText("test.advconfig.text", "?"), "new value");
    // A counted text ends at an embedded NUL.
    item->set_state("ab\0cd", 5);
    EXPECT_EQ(text(*item), "ab");
    item->set_state("abcdef", 3);
    EXPECT_EQ(text(*item), "abc");
    item->reset();
    EXPECT_EQ(text(*item), "the default");
    zcl::stringLite def;
    item->get_default_state(def);
    EXPECT_STREQ(def.c_str(), "the default");

    importLegacy(legacyRecord(guidOf(3), "imported"));
    EXPECT_EQ(text(*item), "imported");
}

TEST_F(AdvconfigEntry, NumberEntryKeepsAnIntegerAndIgnoresOtherText) {
    auto item = entry<advconfig_string_item_v2>(4);
    EXPECT_EQ(text(*item), "250");
    EXPECT_EQ(item->get_flags() & advconfig_string_item::flag_is_numeric,
              advconfig_string_item::flag_is_numeric);
    // -17 differs from the default of 250, so the loop below can tell a kept value from a fall
    // back to the default.
    item->set_state("-17");
    EXPECT_EQ(store().getConfigInt("test.advconfig.number", 0), -17);
    // No text, no digits, a letter after the digits, and twenty digits, which exceed 64 bits: none
    // of them replaces the stored number.
    for (const char* bad : {"", "abc", "12x", "99999999999999999999"}) {
        item->set_state(bad);
        EXPECT_EQ(text(*item), "-17") << bad;
    }
    zcl::stringLite corrected;
    item->validate(" 42 ", corrected);
    EXPECT_STREQ(corrected.c_str(), "42");
    // Text that is no number is corrected to the current value, not to the default. That value is
    // still -17, so validating 42 above stored nothing.
    item->validate("junk", corrected);
    EXPECT_STREQ(corrected.c_str(), "-17");

    importLegacy(legacyRecord(guidOf(4), le(1000, 4)));
    EXPECT_EQ(text(*item), "1000");
}
