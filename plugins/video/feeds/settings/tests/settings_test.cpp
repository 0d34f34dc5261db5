#include <gtest/gtest.h>

#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/feeds/messages/tests/support/hex_bytes.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;

namespace {

class PageSettings : public ::testing::Test {
protected:
    void SetUp() override { core(); }
    void TearDown() override {
        for (cfgex::base* v : std::initializer_list<cfgex::base*>{
                 &page_settings::lyrics_criteria, &page_settings::subtitle_list_timeout,
                 &page_settings::subtitle_download_timeout, &page_settings::external_lyrics_search,
                 &page_settings::external_search_pattern, &page_settings::album_maker_placement,
                 &page_settings::album_maker_last_item, &page_settings::main_preferences_page,
                 &page_settings::video_preferences_page, &page_settings::search_menu_selection})
            v->reset();
    }
};

} // namespace

TEST_F(PageSettings, FreshValues) {
    EXPECT_EQ(page_settings::lyrics_criteria.get(), "Original language");
    EXPECT_EQ(page_settings::subtitle_list_timeout.get(), 5000u);
    EXPECT_EQ(page_settings::subtitle_download_timeout.get(), 5000u);
    EXPECT_FALSE(page_settings::external_lyrics_search.get());
    EXPECT_EQ(std::string(page_settings::kExternalSearchPatternDefault).size(), 69u);
    EXPECT_EQ(page_settings::external_search_pattern.get(),
              "[INTITLE:\"$if(%title%,%artist%,)\"] [INTITLE:\"$if(%artist%,%title%,)\"]");
    EXPECT_FALSE(page_settings::album_maker_placement.recorded());
    EXPECT_EQ(page_settings::album_maker_last_item.get(), "");
    EXPECT_EQ(page_settings::main_preferences_page.get(), 0u);
    EXPECT_EQ(page_settings::video_preferences_page.get(), 0u);
    EXPECT_EQ(page_settings::SearchMenuRow(13), 0);
    for (cfgex::base* v : std::initializer_list<cfgex::base*>{
             &page_settings::lyrics_criteria, &page_settings::subtitle_list_timeout,
             &page_settings::external_lyrics_search, &page_settings::main_preferences_page})
        EXPECT_EQ(Hex(payload_of(*v)), "00") << v->name();
    EXPECT_FALSE(page_settings::lyrics_criteria.is_keyed());
    EXPECT_EQ(page_settings::subtitle_list_timeout.name(), "6D1B05B2-2A7D-4ADA-A39B-D376F36566F8");
}

TEST_F(PageSettings, StoredFormsOfEachKind) {
    page_settings::subtitle_list_timeout.set(7000);
    EXPECT_EQ(Hex(payload_of(page_settings::subtitle_list_timeout)), "01 58 1B 00 00");
    page_settings::album_maker_last_item.set("zu+x");
    EXPECT_EQ(Hex(payload_of(page_settings::album_maker_last_item)), "01 04 00 00 00 7A 75 2B 78");
    page_settings::external_lyrics_search.set(true);
    EXPECT_EQ(Hex(payload_of(page_settings::external_lyrics_search)), "01 01");
    page_settings::search_menu_selection.set(-1);
    EXPECT_EQ(Hex(payload_of(page_settings::search_menu_selection)), "FF FF FF FF");
    EXPECT_EQ(page_settings::SearchMenuRow(3), -1);
}

TEST_F(PageSettings, StoredValuesAreLimitedWhenRead) {
    struct Case {
        cfgex::int_t<unsigned>* setting;
        uint32_t stored;
        unsigned read;
    };
    const Case cases[] = {
        {&page_settings::subtitle_list_timeout, 500, 1000},
        {&page_settings::subtitle_list_timeout, 70000, 60000},
        {&page_settings::subtitle_download_timeout, 1500, 1500},
        {&page_settings::main_preferences_page, 9, 5},
        {&page_settings::video_preferences_page, 3, 1},
    };
    for (const Case& c : cases) {
        load_payload(*c.setting, "\x01" + le32(c.stored));
        EXPECT_EQ(c.setting->get(), c.read) << c.setting->name() << " " << c.stored;
    }
    EXPECT_EQ(page_settings::maintenance_page_index, 5u);
    load_payload(page_settings::main_preferences_page, "\x01" + le32(9));
    EXPECT_EQ(page_settings::main_preferences_page.get(), page_settings::maintenance_page_index);
    load_payload(page_settings::external_lyrics_search, std::string("\x01\x02", 2));
    EXPECT_TRUE(page_settings::external_lyrics_search.get());
}

TEST_F(PageSettings, SearchMenuSelectionPastTheRowsIsRowZero) {
    load_payload(page_settings::search_menu_selection, le32(4));
    EXPECT_EQ(page_settings::search_menu_selection.get(), 4);
    EXPECT_EQ(page_settings::SearchMenuRow(5), 4);
    EXPECT_EQ(page_settings::SearchMenuRow(4), 0);
    EXPECT_EQ(page_settings::search_menu_selection.get(), 0);
}

TEST_F(PageSettings, WindowPlacementKeepsItsFortyFourByteLayout) {
    std::string stored;
    const uint32_t fields[11] = {44, 2, 1, uint32_t(-1), uint32_t(-1), 0xFFFFFF00u, 7, 10, 20, 810, 620};
    for (uint32_t f : fields) stored += le32(f);
    load_payload(page_settings::album_maker_placement, stored);
    const auto placement = page_settings::album_maker_placement.get();
    EXPECT_TRUE(page_settings::album_maker_placement.recorded());
    EXPECT_EQ(placement.show_command, 1u);
    EXPECT_EQ(placement.min_x, -1);
    EXPECT_EQ(placement.max_x, -256);
    EXPECT_EQ(placement.right, 810);
    EXPECT_EQ(payload_of(page_settings::album_maker_placement), stored);
    // A short record leaves nothing recorded.
    load_payload(page_settings::album_maker_placement, stored.substr(0, 40));
    EXPECT_FALSE(page_settings::album_maker_placement.recorded());
    EXPECT_EQ(payload_of(page_settings::album_maker_placement), std::string(44, '\0'));
}

TEST(ReleaseListColumns, TheTenDefaultRows) {
    struct Row {
        int32_t id, title, alignment;
        bool shown;
        int32_t units;
    };
    const Row expected[] = {{0, 481, 0, true, 85},  {1, 489, 0, false, 80}, {2, 490, 1, false, 25},
                            {3, 482, 0, true, 35},  {4, 483, 1, true, 25},  {5, 484, 0, true, 35},
                            {6, 491, 0, false, 30}, {7, 492, 0, false, 30}, {8, 493, 0, false, 30},
                            {9, 485, 2, true, 20}};
    ASSERT_EQ(page_settings::release_list_columns.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        const auto& c = page_settings::release_list_columns[i];
        EXPECT_EQ(c.id, expected[i].id);
        EXPECT_EQ(c.title, expected[i].title);
        EXPECT_EQ(c.alignment, expected[i].alignment);
        EXPECT_EQ(c.shown, expected[i].shown);
        EXPECT_EQ(c.width, -expected[i].units);
        EXPECT_EQ(c.order, -1);
    }
}
