// The kinds' editors: their columns, commands and descriptions.
#include <gtest/gtest.h>

#include "plugins/video/search/kinds/channel_config.h"
#include "plugins/video/search/kinds/mixed_config.h"
#include "plugins/video/search/kinds/playlist_config.h"
#include "plugins/video/search/kinds/video_config.h"
#include "plugins/video/search/kinds/web_config.h"
#include "plugins/video/search/kinds/ytdl_config.h"
#include "plugins/video/search/tests/scripted_dialogs.h"

namespace {

// Exercises each kind's editor directly, without the search around it. An editor is bound to a
// fresh message and given ids counted from this base; the tests then compare the message, the
// rebuilt menu and the description. The editor writes straight into the message, so an empty
// serialization shows that no field is left present, not merely that values are back at their
// defaults. Where an editor's rows depend on its settings or on inline_lists, ids are taken from a
// built menu instead of being written out.
constexpr uint32_t F = 2000;

// Looks at the column's own rows and passes over an item that opens a submenu, even if its text
// matches. A missing text is recorded as a failure and answered with a static blank item, so the
// returned reference stays valid and the test can go on.
const ss::OptionItem& Item(const ss::OptionMenu& menu, const std::string& column, const std::string& text) {
    const auto* found = menu.Find(column);
    EXPECT_NE(found, nullptr) << column;
    for (const auto& item : found->items())
        if (!item.submenu && item.text == text) return item;
    static const ss::OptionItem none;
    ADD_FAILURE() << column << " has no " << text;
    return none;
}

// Plain by default, so expected texts carry no <a> marks unless a test asks for them.
template <typename Config> std::string Describe(Config& config, bool plain = true) {
    std::string text;
    config.Describe(text, plain);
    return text;
}

TEST(MixedKind, FreshDescriptionAndMenu) {
    ssc_deridod::Mixed mixed;
    ssc_deridod::MixedConfig config(mixed);
    EXPECT_EQ(Describe(config, false), "Order by <a>relevance</a>");
    ss::OptionMenu menu;
    // The menu uses offsets 0 to 26, the last being the limit row, so F + 27 is the next free id
    // and must be refused below.
    EXPECT_EQ(config.BuildMenu(menu, F, false), F + 27);
    std::vector<std::string> titles;
    for (const auto& c : menu.columns())
        titles.push_back(c.title());
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Uploaded", "Type", "Duration", "Features", "Order by", "Limit"}));
    EXPECT_EQ(Item(menu, "Limit", "50").id, F + 26);
    EXPECT_FALSE(config.Command(nullptr, F + 27, F, false));
    // Describing, building the menu and a refused command have stored nothing.
    EXPECT_EQ(mixed.SerializeAsString(), "");
}

// HD can be set while the type is playlist: the field is kept and its row stays checked, but the
// row is disabled and the description leaves HD out.
TEST(MixedKind, PlaylistTypeWithHdShowsHdMarkedButDisabled) {
    ssc_deridod::Mixed mixed;
    ssc_deridod::MixedConfig config(mixed);
    ASSERT_TRUE(config.Command(nullptr, F + 9, F, false));  // type playlist
    ASSERT_TRUE(config.Command(nullptr, F + 17, F, false)); // HD
    EXPECT_EQ(mixed.type(), ssc_deridod::TYPE_PLAYLIST);
    EXPECT_TRUE(mixed.hd());
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, false);
    EXPECT_EQ(Item(menu, "Features", "HD").flags, ss::kItemChecked | ss::kItemDisabled);
    // Masked, so that only the disabled bit is compared and any other mark on the row is ignored.
    EXPECT_EQ(Item(menu, "Duration", "any").flags & ss::kItemDisabled, ss::kItemDisabled);
    EXPECT_EQ(Describe(config), "Type playlist, Order by relevance");
}

// Live rules out channel, playlist and show while no type is chosen, but movie stays available and
// "any" stays marked.
TEST(MixedKind, LiveWithAnyTypeDisablesTheCollectionTypes) {
    ssc_deridod::Mixed mixed;
    mixed.set_live(true);
    ssc_deridod::MixedConfig config(mixed);
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, false);
    for (const char* text : {"channel", "playlist", "show"})
        EXPECT_EQ(Item(menu, "Type", text).flags, ss::kItemDisabled);
    EXPECT_EQ(Item(menu, "Type", "movie").flags, ss::kItemNormal);
    EXPECT_EQ(Item(menu, "Type", "any").flags, ss::kItemRadioMarked);
    EXPECT_EQ(Describe(config), "Live, Order by relevance");
}

TEST(MixedKind, FeatureTogglesAndAnyClearPresence) {
    ssc_deridod::Mixed mixed;
    ssc_deridod::MixedConfig config(mixed);
    // Offsets 16 to 20 are the five feature toggles. The first pass sets them all; the second must
    // remove the fields instead of storing false, or the serialization checked at the end would
    // not be empty.
    for (uint32_t k = 16; k <= 20; ++k)
        ASSERT_TRUE(config.Command(nullptr, F + k, F, false));
    EXPECT_TRUE(mixed.live() && mixed.hd() && mixed.subtitles() && mixed.creative_commons() &&
                mixed.three_d());
    EXPECT_EQ(Describe(config), "Live, HD, Subtitles, Creative Commons, 3D, Order by relevance");
    for (uint32_t k = 16; k <= 20; ++k)
        ASSERT_TRUE(config.Command(nullptr, F + k, F, false));
    ASSERT_TRUE(config.Command(nullptr, F + 2, F, false)); // today
    ASSERT_TRUE(config.Command(nullptr, F + 0, F, false)); // any
    EXPECT_EQ(mixed.SerializeAsString(), "") << "every choice undone leaves no field";
}

TEST(ChannelKind, DescriptionsAndColumns) {
    ssc_deridod::Channel channel;
    ssc_deridod::ChannelConfig config(channel);
    // A fresh channel search describes itself with no text at all; the order is mentioned once it
    // is set.
    EXPECT_EQ(Describe(config), "");
    channel.set_order(ssc_deridod::CHANNEL_ORDER_VIDEO_COUNT);
    EXPECT_EQ(Describe(config), "Order by video count");
    channel.clear_order();
    channel.set_channel_type(ssc_deridod::CHANNEL_TYPE_SHOW);
    EXPECT_EQ(Describe(config), "show");

    ss::OptionMenu menu;
    const uint32_t next = config.BuildMenu(menu, F, false);
    std::vector<std::pair<std::string, bool>> columns;
    for (const auto& c : menu.columns())
        columns.push_back({c.title(), c.stacked()});
    // The flag tells whether a column sits under the one before it, so "Region" shares a table
    // column with "Language" and "Topic" with "Type".
    const std::vector<std::pair<std::string, bool>> expected{
        {"Uploaded", false}, {"Order by", false}, {"Language", false},    {"Region", true},
        {"Type", false},     {"Topic", true},     {"Safe search", false}, {"Limit", false}};
    EXPECT_EQ(columns, expected);
    // The limit row is the last one, so its id is one below the next free id.
    EXPECT_EQ(Item(menu, "Limit", "50").id, next - 1);
    EXPECT_FALSE(config.Command(nullptr, next, F, false));
    // "Type" keeps one filler row above "Topic".
    const auto& type = *menu.Find("Type");
    EXPECT_EQ(type.items().back().flags, ss::kItemDisabled);
    // Id 0 lies outside the ids counted from F, so the filler cannot be taken for a command.
    EXPECT_EQ(type.items().back().id, 0u);
}

// Offsets 0 and 1 choose the source, 2 and 3 the order, and 4 opens the limit dialog. With S2 the
// stored order stays marked but is disabled and left out of the description.
TEST(YtdlKind, SourcesOrderAndProperties) {
    ssc_ytdl::Search search;
    ssc_ytdl::YoutubeDlConfig config(search);
    EXPECT_EQ(Describe(config), "Source Deridod, Order by relevance");
    EXPECT_EQ(config.ExtraProperties(), (std::map<std::string, std::string>{{"ytdl_source", "Deridod"}}));
    ASSERT_TRUE(config.Command(nullptr, F + 1, F, false));
    ASSERT_TRUE(config.Command(nullptr, F + 3, F, false));
    EXPECT_EQ(search.source(), ssc_ytdl::SOURCE_S2);
    EXPECT_EQ(Describe(config), "Source S2");
    EXPECT_EQ(config.ExtraProperties().at("ytdl_source"), "S2");
    ss::OptionMenu menu;
    EXPECT_EQ(config.BuildMenu(menu, F, false), F + 5);
    EXPECT_EQ(Item(menu, "Order by", "date").flags, ss::kItemRadioMarked | ss::kItemDisabled);
    EXPECT_EQ(Item(menu, "Source", "S2").flags, ss::kItemRadioMarked);
    EXPECT_FALSE(config.Command(nullptr, F + 5, F, false));
    ASSERT_TRUE(config.Command(nullptr, F + 0, F, false));
    ASSERT_TRUE(config.Command(nullptr, F + 2, F, false));
    // Picking the first source and the first order clears both fields, so the message is as empty
    // as a fresh one.
    EXPECT_EQ(search.SerializeAsString(), "");
}

TEST(YtdlKind, LimitDialogGoesUpToAThousand) {
    search_test::ScriptedDialogs dialogs;
    ssc_ytdl::Search search;
    ssc_ytdl::YoutubeDlConfig config(search);
    dialogs.limit_answer = 1000;
    EXPECT_TRUE(config.Command(nullptr, F + 4, F, false));
    // The editor passes its own upper bound to the dialog, and an answer equal to that bound is
    // accepted.
    EXPECT_EQ(dialogs.last_max, 1000);
    EXPECT_EQ(Describe(config), "Source Deridod, Order by relevance, Limit 1000");
}

TEST(VideoKind, FreshAndCategories) {
    ssc_deridod::Video video;
    ssc_deridod::VideoConfig config(video);
    EXPECT_EQ(Describe(config), "Order by relevance");
    ss::OptionMenu menu;
    const uint32_t next = config.BuildMenu(menu, F, false);
    EXPECT_EQ(Item(menu, "Limit", "50").flags, ss::kItemNormal);
    EXPECT_FALSE(config.Command(nullptr, next, F, false));
    const auto& syndicated = Item(menu, "Other", "syndicated");
    EXPECT_EQ(syndicated.id, next - 1);

    // A known category is described by its name. An unknown id such as 99 falls back to its number
    // and gets a marked row of its own just below the first, so the stored choice stays visible.
    video.set_category_id(30);
    EXPECT_EQ(Describe(config), "Order by relevance, Movies");
    video.set_category_id(99);
    EXPECT_EQ(Describe(config), "Order by relevance, Category #99");
    ss::OptionMenu with_category;
    config.BuildMenu(with_category, F, false);
    EXPECT_EQ(with_category.Find("Category")->items()[1].text, "#99");
    EXPECT_EQ(with_category.Find("Category")->items()[1].flags, ss::kItemRadioMarked);
}

TEST(VideoKind, EmbeddableTwiceLeavesFieldAbsent) {
    ssc_deridod::Video video;
    ssc_deridod::VideoConfig config(video);
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, true);
    // The id is read from a menu built with the same inline_lists value that Command is given,
    // since both have to count the rows alike.
    const uint32_t embeddable = Item(menu, "Other", "embeddable").id;
    ASSERT_TRUE(config.Command(nullptr, embeddable, F, true));
    EXPECT_TRUE(video.embeddable());
    EXPECT_EQ(Describe(config), "Order by relevance, embeddable");
    ASSERT_TRUE(config.Command(nullptr, embeddable, F, true));
    // Switching off clears the field, so the message does not differ from one that was never
    // touched.
    EXPECT_FALSE(video.has_embeddable());
    EXPECT_EQ(video.SerializeAsString(), "");
}

TEST(VideoKind, EveryRadioStoresWhatItShows) {
    // Walk every radio item of the table columns: choosing it must mark it.
    for (bool inline_lists : {false, true}) {
        ss::OptionMenu menu;
        {
            ssc_deridod::Video video;
            ssc_deridod::VideoConfig config(video);
            config.BuildMenu(menu, F, inline_lists);
        }
        for (const char* column : {"Duration", "Order by", "Broadcast", "Definition", "Dimension",
                                   "Subtitles", "Type", "License", "Safe search"}) {
            for (const auto& item : menu.Find(column)->items()) {
                if (item.id == 0) continue; // spacer rows
                // Each row gets a fresh message, so an earlier choice cannot disable or mark
                // anything.
                ssc_deridod::Video video;
                ssc_deridod::VideoConfig config(video);
                ASSERT_TRUE(config.Command(nullptr, item.id, F, inline_lists)) << column << " " << item.text;
                ss::OptionMenu after;
                config.BuildMenu(after, F, inline_lists);
                // Compares the whole flag value: the chosen row must be marked and must not be
                // disabled by its own choice.
                EXPECT_EQ(Item(after, column, item.text).flags, ss::kItemRadioMarked)
                    << column << " " << item.text;
            }
        }
    }
}

TEST(VideoKind, ColumnsStackIntoFiveTableColumns) {
    ssc_deridod::Video video;
    ssc_deridod::VideoConfig config(video);
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, false);
    std::vector<std::vector<std::string>> table;
    for (const auto& c : menu.columns()) {
        // A column that is not stacked opens a new table column, and a stacked one joins the last.
        // The first column must therefore not be stacked, or back() would be called on an empty
        // table.
        if (!c.stacked()) table.emplace_back();
        table.back().push_back(c.title());
    }
    const std::vector<std::vector<std::string>> expected{
        {"Uploaded", "Definition", "Subtitles", "Dimension"},
        {"Duration", "Language", "Region", "Location"},
        {"Order by", "Type", "License", "Safe search", "Other"},
        {"Broadcast", "Category", "Topic", "Channel"},
        {"Limit"}};
    EXPECT_EQ(table, expected);
}

TEST(PlaylistAndRelated, FreshDescriptionsAndRegionShift) {
    ssc_deridod::Playlist playlist;
    ssc_deridod::PlaylistConfig playlist_config(playlist);
    EXPECT_EQ(Describe(playlist_config), "Order by relevance");
    ssc_deridod::Related related;
    ssc_deridod::RelatedConfig related_config(related);
    EXPECT_EQ(Describe(related_config), "");
    // Takes the message by value, so the editor works on a copy and the caller's message stays
    // unchanged.
    auto region_start = [](ssc_deridod::Related r) {
        ssc_deridod::RelatedConfig c(r);
        ss::OptionMenu menu;
        c.BuildMenu(menu, F, true);
        return menu.Find("Region")->items().front().id;
    };
    ssc_deridod::Related with_language;
    with_language.set_relevance_language("fr");
    // With inline lists the chosen language adds one row to the column before "Region", which
    // moves every later id up by one. Comparing the two starts keeps the test independent of how
    // long the language list is.
    EXPECT_EQ(region_start(with_language), region_start(related) + 1);
}

TEST(WebKind, DurationOrderTypeAndUntouchedFields) {
    ssc_deridod::Web web;
    // These three fields have no row in the menu. They are set first so that the end of the test
    // can show that no command disturbs them.
    web.set_offset(40);     // field 9, carried for the site
    web.set_spare_19(true); // field 19
    web.mutable_filter()->set_spare_9(true);
    ssc_deridod::WebConfig config(web);
    ss::OptionMenu menu;
    EXPECT_EQ(config.BuildMenu(menu, F, false), F + 32);
    EXPECT_TRUE(menu.Find("Playlist URL")->stacked());
    EXPECT_EQ(Item(menu, "Duration", "4-20 m").id, F + 17);
    ASSERT_TRUE(config.Command(nullptr, F + 17, F, false));
    EXPECT_EQ(web.filter().duration(), ssc_deridod::WEB_DURATION_4_TO_20_MINUTES);
    // Pins the number behind the name, because the number is what gets serialized.
    EXPECT_EQ(static_cast<int>(web.filter().duration()), 3);
    EXPECT_EQ(Describe(config), "Duration 4-20 m, Order by relevance");
    // Order and type are tied together. Choosing date sets the type to video; going back to any
    // type returns the order to relevance, which is stored explicitly instead of being cleared.
    ASSERT_TRUE(config.Command(nullptr, F + 30, F, false)); // date
    EXPECT_EQ(web.filter().type(), ssc_deridod::TYPE_VIDEO);
    ASSERT_TRUE(config.Command(nullptr, F + 6, F, false)); // type any
    EXPECT_EQ(web.order(), ssc_deridod::WEB_ORDER_RELEVANCE);
    EXPECT_TRUE(web.has_order());
    // Runs every offset from 0 to 31 on the same message, so the checks below hold after all the
    // commands and not just after one.
    for (uint32_t k = 0; k < 32; ++k)
        ASSERT_TRUE(config.Command(nullptr, F + k, F, false)) << k;
    EXPECT_FALSE(config.Command(nullptr, F + 32, F, false));
    EXPECT_EQ(web.offset(), 40);
    EXPECT_TRUE(web.spare_19());
    EXPECT_TRUE(web.filter().spare_9());
}

// A show type disables HD and drops it from the description but does not erase it, so the setting
// is still there if the type changes again.
TEST(WebKind, ShowTypeHidesButKeepsHd) {
    ssc_deridod::Web web;
    web.mutable_filter()->set_type(ssc_deridod::TYPE_SHOW);
    web.mutable_filter()->set_hd(true);
    ssc_deridod::WebConfig config(web);
    EXPECT_EQ(Describe(config), "Type show, Order by relevance");
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, false);
    EXPECT_EQ(Item(menu, "Features", "HD").flags & ss::kItemDisabled, ss::kItemDisabled);
    EXPECT_TRUE(web.filter().hd());
}

// Describing alone creates the filter block. A sub-message that is present is serialized even with
// no fields of its own, so the result is not empty.
TEST(WebKind, DescribedMessageIsNeverEmpty) {
    ssc_deridod::Web web;
    ssc_deridod::WebConfig config(web);
    Describe(config);
    EXPECT_TRUE(web.has_filter());
    EXPECT_FALSE(web.SerializeAsString().empty());
}

} // namespace
