/*
 * Pins down what saved profiles and the dialogs rely on: the store key of each setting, the
 * defaults, the skipping of redundant writes and the order and length of a history. The settings
 * are globals shared by the tests, so a test that changes one puts the default back at its end.
 * The key test needs no store and runs without the fixture; the others read and write through the
 * fixture's harness.
 */
#include "player/tools/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "player/core/tests/support/cfgvar_test_support.h"

using namespace cfgvar_test;
using namespace tag_tools;

namespace {

// Members are constructed before the constructor's body runs, so the harness already exists when
// core() is called.
class TagToolSettings : public ::testing::Test {
protected:
    TagToolSettings() { core(); }
    storeHarness harness;
};

// The expected keys are written out as text, not derived from the GUIDs, so a change to a GUID or
// to the key format fails here. The format is "cfg_var." followed by the GUID in upper case
// without braces.
TEST(TagToolSettingsKeys, EverySettingHasItsGuid) {
    const std::pair<cfg_var_legacy::cfg_var*, const char*> keys[] = {
        {&cfg_rg_tab_skip_existing, "cfg_var.DACD33D4-4EC7-408D-98B7-DBE83A339A27"},
        {&cfg_sanitizer_fields_to_keep, "cfg_var.32DC60E6-95D4-43A0-B102-9C7A5C6E6D83"},
        {&cfg_sanitizer_keep_front_only, "cfg_var.CB40CDAE-495F-444B-A261-190C6913D5EC"},
        {&cfg_sanitizer_move_front, "cfg_var.C3D01F6D-8F71-403F-B57E-C2FCA33D744B"},
        {&cfg_sanitizer_cover_names, "cfg_var.932AF94D-1509-49A6-B837-0B3D7BC41846"},
        {&cfg_sanitizer_keep_replaygain, "cfg_var.ACFF8FCF-60E7-45C5-B666-EEB438FDE6C0"},
        {&cfg_sanitizer_shorten_dates, "cfg_var.6FBD7C9D-3CB7-4E6D-AAE9-0DBE19CEA3D3"},
        {&cfg_sanitizer_drop_single_disc, "cfg_var.495ED2B7-6664-4F0E-A118-6FEB96964535"},
        {&cfg_history_other_fields_pattern, "cfg_var.4EDC1EE3-C857-4C57-B98E-665892FA89D8"},
        {&cfg_history_autofill_pattern, "cfg_var.F402A43D-B1F6-451A-8E42-03E4607030E8"},
        {&cfg_history_autofill_source, "cfg_var.4733EFDF-EA5B-4681-9ED7-CFE9D5297CF6"},
        {&cfg_placement_other_fields, "cfg_var.437F2621-8764-45CB-86C9-FDCA2D6CCEC7"},
        {&cfg_placement_autofill_preview, "cfg_var.CEE7EC8C-285C-44BC-93F4-78382AFE40D1"},
        {&cfg_placement_autofill_values, "cfg_var.C48D91D6-9112-479F-90CD-E818A4321724"},
    };
    for (const auto& [var, key] : keys)
        EXPECT_EQ(cfg_var_store_key(var->get_guid()), key);
}

TEST_F(TagToolSettings, FreshProfileReadsTheDefaults) {
    EXPECT_TRUE(cfg_rg_tab_skip_existing.get());
    EXPECT_EQ(cfg_sanitizer_fields_to_keep.get(),
              "title,artist,album,album artist,tracknumber,discnumber,totaltracks,totaldiscs,genre,date");
    EXPECT_FALSE(cfg_sanitizer_keep_front_only.get());
    EXPECT_FALSE(cfg_sanitizer_move_front.get());
    EXPECT_EQ(cfg_sanitizer_cover_names.get(), "folder.jpg");
    EXPECT_TRUE(cfg_sanitizer_keep_replaygain.get());
    EXPECT_TRUE(cfg_sanitizer_shorten_dates.get());
    EXPECT_FALSE(cfg_sanitizer_drop_single_disc.get());
    EXPECT_EQ(cfg_history_other_fields_pattern.get(), "%tracknumber%. %title%");
    EXPECT_EQ(cfg_history_autofill_pattern.get(), "%title%");
    EXPECT_EQ(cfg_history_autofill_source.get(), "%filename%");
    // Null, not an empty blob, is how a placement that was never stored reads.
    EXPECT_EQ(cfg_placement_autofill_values.get(), nullptr);
}

TEST_F(TagToolSettings, WritingTheSameBooleanLeavesTheStoreAlone) {
    countingScope scope(harness);
    // True is already the default, so this write must not reach the store; the change to false
    // below must reach it exactly once.
    cfg_rg_tab_skip_existing.set(true);
    EXPECT_EQ(scope.counts.setInt.load(), 0);
    cfg_rg_tab_skip_existing.set(false);
    EXPECT_EQ(scope.counts.setInt.load(), 1);
    EXPECT_FALSE(cfg_rg_tab_skip_existing.get());
    // Restores the default for other tests, after the counts have been checked.
    cfg_rg_tab_skip_existing.set(true);
}

// Twelve additions to the default entry leave numbers 11 down to 2, as "%title%", 0 and 1 fall off
// the end. Adding 5 again moves it to the front, giving 5, 11, 10, 9, 8, 7, 6, 4, 3, 2, which is
// still ten entries.
TEST_F(TagToolSettings, HistoryKeepsTenEntriesMostRecentFirst) {
    auto history = autofill_history(cfg_history_autofill_pattern);
    EXPECT_EQ(history.entries(), (std::vector<std::string>{"%title%"}));
    for (int i = 0; i < 12; ++i)
        history.add("%artist% " + std::to_string(i));
    history.add("%artist% 5");
    const std::vector<std::string> list = history.entries();
    // An assertion that stops the test, because the lines below index into the list.
    ASSERT_EQ(list.size(), kHistoryLimit);
    EXPECT_EQ(list[0], "%artist% 5");
    EXPECT_EQ(list[1], "%artist% 11");
    EXPECT_EQ(std::count(list.begin(), list.end(), "%artist% 5"), 1);
    EXPECT_EQ(std::find(list.begin(), list.end(), "%title%"), list.end());
    cfg_history_autofill_pattern.set("%title%");
}

} // namespace
