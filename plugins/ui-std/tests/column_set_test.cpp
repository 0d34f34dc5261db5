// The track lists' column sets: the stored text and what damaged text
// gives, and the columns on offer with the providers'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/ui-std/column_set.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/ui/track_list_columns.h"

namespace {

using ui_std::shown_column;

// Both directions are checked at once, so the text form itself stays free to change. The sample
// mixes plain ids with a braced GUID and includes a width of 0, which has to come back as 0 and
// not be read as a missing width.
TEST(ColumnSet, AStoredSetReadsBackInItsOrderWithItsWidths) {
    const std::vector<shown_column> set = {
        {"artist", 140}, {"{A07A0249-0D0F-4EBF-9575-59BD44C14907}", 60}, {"title", 0}};
    EXPECT_EQ(ui_std::decode_columns(ui_std::encode_columns(set)), set);
    EXPECT_EQ(ui_std::decode_columns(ui_std::encode_columns(ui_std::default_columns())),
              ui_std::default_columns());
}

// A damaged text is refused whole: in the second sample the title line is intact, yet the result
// is nullopt and not a set with title alone. The line end after the last entry is what tells a
// complete text from one cut off inside a number.
TEST(ColumnSet, DamagedOrTruncatedTextIsNoSet) {
    const char* damaged[] = {
        "",                        // nothing stored
        "title\t520\nlength\t7",   // cut off in the last line
        "title\t520",              // one line without its end
        "title 520\n",             // no tab
        "\t520\n",                 // no id
        "title\t\n",               // no width
        "title\t52x\n",            // not a number
        "title\t-4\n",             // negative
        "title\t99999999999999\n", // beyond any width
        "title\t20\ntitle\t30\n",  // a column twice
        "title\t520\n\n",          // an empty line
    };
    for (const char* text : damaged)
        EXPECT_EQ(ui_std::decode_columns(text), std::nullopt) << '"' << text << '"';
}

// Index 0 and index 1 differ in each answer, so a mix-up between them shows up.
class two_columns : public track_list_columns {
public:
    uint32_t get_column_count() override { return 2; }
    GUID get_column_guid(uint32_t i) override {
        return {0x11110000u + i, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    }
    void get_name(uint32_t i, zcl::string_base& out) override { out.set_bounded(i ? "Second" : "First"); }
    void get_display_spec(uint32_t i, zcl::string_base& out) override { out.set_bounded(i ? "%b%" : "%a%"); }
    void get_sort_spec(uint32_t i, zcl::string_base& out) override { out.set_bounded(i ? "%sb%" : "%sa%"); }
    uint32_t get_flags(uint32_t) override { return 4; }
};

// Both services give the same two GUIDs, so the result holds seven built-in names plus two, not
// plus four.
TEST(ColumnSet, TheModulesColumnsComeFirstThenEveryProvidersAndAGuidOnce) {
    tam_testing::scoped_test_core_api core;
    service_impl_single_t<two_columns> first;
    service_impl_single_t<two_columns> again;
    core.add<track_list_columns>(&first);
    core.add<track_list_columns>(&again);
    const std::vector<ui_std::column_def> all = ui_std::available_columns();
    std::vector<std::string> names;
    for (const auto& c : all)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "Artist", "Album", "Date", "Genre", "Track", "Length",
                                               "First", "Second"}));
    // This is index 1: 0x11110000 + 1 gives 11110001, and the eight bytes of 4 print as
    // 0404-040404040404, without braces here.
    const ui_std::column_def* second = ui_std::find_column(all, "11110001-2222-3333-0404-040404040404");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->display, "%b%");
    EXPECT_EQ(second->sort, "%sb%");
    EXPECT_EQ(ui_std::find_column(all, "nothing"), nullptr);
}

} // namespace
