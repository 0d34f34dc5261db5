// What the Properties tabs share: command descriptions, the colour scheme
// read from the configuration, column widths, and the Details copy text.
#include "player/properties/tabs/tab_commands.h"

#include "sdk/ui/user_interface.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace MultiProperties {
namespace {

TEST(CommandDescription, EveryMenuIdHasATextAndNineAndThirtySixHaveNone) {
    // The range also covers 27 to 34, ids that tabCommand_t does not name but that have texts all
    // the same.
    for (unsigned id = 1; id <= 35; ++id) {
        if (id == 9) continue;
        ASSERT_NE(nullptr, commandDescription(id)) << id;
        EXPECT_STRNE("", commandDescription(id)) << id;
    }
    for (unsigned id : {0u, 9u, 36u, 40067u})
        EXPECT_EQ(nullptr, commandDescription(id)) << id;
    EXPECT_NE(nullptr, std::strstr(commandDescription(20), "totaldiscs=1"));
    // The Details tab's copy command has its own id but shows the text of the ordinary copy
    // command.
    EXPECT_STREQ(commandDescription(10), commandDescription(16));
}

// Answers the colours it was given, and nothing else.
class answering_config : public ui_config_manager {
public:
    // Only Data1 is compared, so the keys used in one row must differ in that word.
    std::map<uint32_t, uint32_t> answers; // by the GUID's first word
    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    bool query_color(const GUID& what, uint32_t& out) override {
        const auto it = answers.find(what.Data1);
        if (it == answers.end()) return false;
        out = it->second;
        return true;
    }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
};

TEST(TabColorScheme, DarkOnlyWhenTheModeAnswersZero) {
    struct row {
        std::map<uint32_t, uint32_t> answers;
        tabColorScheme_t scheme;
    };
    // The first row shows the mask: 0xFF123456 loses its top byte. The second sets the light-mode
    // option, which dark mode ignores. The third is light, so 5 turns the option on and the colour
    // 7 is dropped. In the last, a mode without an answer stays light: the 0 has to be answered.
    const row rows[] = {
        {{{0x9050BCA9, 0}, {0xAB614919, 0xFF123456}}, {true, false, 0x123456}},
        {{{0x9050BCA9, 0}, {0x42A283C1, 1}}, {true, false, 0}}, // no colour: 0
        {{{0x9050BCA9, 0xFFFFFF}, {0x42A283C1, 5}, {0xAB614919, 7}}, {false, true, 0}},
        {{{0x9050BCA9, 0xFFFFFF}}, {false, false, 0}},
        {{}, {false, false, 0}}, // nothing answered
    };
    for (const row& r : rows) {
        service_impl_single_t<answering_config> config;
        config.answers = r.answers;
        EXPECT_EQ(r.scheme, read_tab_color_scheme(config));
    }
}

TEST(ColumnWidth, StoredIn384thsOfAnInchRoundingHalfAwayFromZero) {
    // 400 x 96 / 384 = 100, and at 144 dpi the same stored width gives 150, so a column keeps its
    // physical size when the resolution changes.
    EXPECT_EQ(100, column_width_pixels(400, 96));
    EXPECT_EQ(150, column_width_pixels(400, 144));
    EXPECT_EQ(400, column_width_stored(100, 96));
    // Rounding still survives the way back: 267 x 144 / 384 = 100.125, which is 100 pixels again.
    EXPECT_EQ(267, column_width_stored(100, 144)); // 266.67
    EXPECT_EQ(2, mul_div(3, 1, 2));                // 1.5 rounds up
    EXPECT_EQ(-2, mul_div(-3, 1, 2));              // and -1.5 down
    // A zero denominator answers -1 instead of dividing.
    EXPECT_EQ(-1, mul_div(1, 1, 0));
}

TEST(DetailsCopy, NameValueLinesJoinedByCrLfWithMultiLineValuesWhole) {
    detailGroups_t table;
    table.groups = {"Location", "General"};
    // The first member of a row is its group id. Ids count from 1 into the names, 0 means no
    // group, and 5 lies past the two names.
    table.rows = {
        {1, "File name", "a.flac"}, {2, "Comment", "one\r\ntwo"}, {0, "Loose", ""}, {5, "Far", "x"}};
    // The line break inside the comment is copied as it is, so two rows give three lines of text.
    EXPECT_EQ("File name : a.flac\r\nComment : one\r\ntwo", details_copy_text(&table, {0, 1}));
    // An empty value still gets its separator, and no line break follows the last row.
    EXPECT_EQ("Loose : ", details_copy_text(&table, {2}));
    EXPECT_EQ("", details_copy_text(&table, {}));
    EXPECT_EQ("", details_copy_text(nullptr, {0}));
    EXPECT_EQ("Far : x", details_copy_text(&table, {3, 9})); // a row past the table gives nothing
    EXPECT_EQ("", details_group_name(table, 0));
    EXPECT_EQ("General", details_group_name(table, 2));
    // Id 2 is the last of the two names, so 3 is the first id past them.
    EXPECT_EQ("", details_group_name(table, 3));
}

} // namespace
} // namespace MultiProperties
