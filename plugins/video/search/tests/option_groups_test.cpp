// The shared groups: order, safe search, language, region and topic lists,
// and how each group's ids shift the ones after it.
#include <gtest/gtest.h>

#include "plugins/video/core/text/language_tables.h"
#include "plugins/video/search/kinds/channel_config.h"
#include "plugins/video/search/kinds/playlist_config.h"
#include "plugins/video/search/option_groups.h"

namespace {

// Checks the menus, commands and descriptions that the Related, Playlist and Channel configs make
// from shared option groups. A test wraps a config around a message, builds a menu whose ids start
// at F, sends an item's id back through Command and reads the outcome from the message or from
// Describe. Command needs the same F and the same layout flag as BuildMenu, since both decide
// which item an id means. The flag selects whether long lists sit in the column itself or in a
// popup.
constexpr uint32_t F = 1000;

// The first item of items (or of a submenu below) whose text is text.
const ss::OptionItem* FindItem(const ss::OptionItems& items, const std::string& text) {
    for (const auto& item : items.items()) {
        // The text of a submenu is never matched, only the items inside it, so a popup's heading
        // cannot be returned in place of a choosable item.
        if (!item.submenu && item.text == text) return &item;
        if (item.submenu)
            if (const auto* found = FindItem(item.children, text)) return found;
    }
    return nullptr;
}

// Counts marked items at all depths. A submenu's own mark is left out, so a popup marked because
// it holds the current item does not count twice.
int Marked(const ss::OptionItems& items) {
    int count = 0;
    for (const auto& item : items.items()) {
        if (!item.submenu && item.flags == ss::kItemRadioMarked) ++count;
        if (item.submenu) count += Marked(item.children);
    }
    return count;
}

TEST(LanguageList, TwoLetterRowsWithChineseByScript) {
    size_t two_letter = 0;
    // Languages without a two-letter code have an empty alpha2 and get no row.
    for (size_t i = 0; i < util::tables::kLanguageCount; ++i)
        if (*util::tables::kLanguages[i].alpha2) ++two_letter;
    const auto& rows = ss::LanguageRows();
    // The single "zh" row is replaced by one per script, so n languages give n - 1 + 2 = n + 1
    // rows.
    EXPECT_EQ(rows.size(), two_letter + 1);
    for (const auto& row : rows)
        EXPECT_NE(row.code, "zh");
    auto hans = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.code == "zh-Hans"; });
    ASSERT_NE(hans, rows.end());
    // Both checks are needed before hans + 1 is read: the first rules out stepping past the end,
    // the second rules out that "zh-Hans" is the last row.
    ASSERT_NE(hans + 1, rows.end());
    EXPECT_EQ((hans + 1)->code, "zh-Hant");
    // A row shows the English name, the language's own name and, in brackets, the code that gets
    // stored.
    EXPECT_EQ((hans + 1)->text, "Chinese (Traditional) (中文(繁體)) [zh-Hant]");
}

TEST(LanguageGroup, ChoosingTraditionalChineseStoresItsCode) {
    ssc_deridod::Related related;
    ssc_deridod::RelatedConfig config(related);
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, true);
    const auto* column = menu.Find("Language");
    ASSERT_NE(column, nullptr);
    const auto* item = FindItem(*column, "Chinese (Traditional) (中文(繁體)) [zh-Hant]");
    ASSERT_NE(item, nullptr);
    // The command stores only the code. The long row text serves to find the item and does not
    // appear in the description below.
    EXPECT_TRUE(config.Command(nullptr, item->id, F, true));
    EXPECT_EQ(related.relevance_language(), "zh-Hant");
    std::string text;
    config.Describe(text, true);
    EXPECT_EQ(text, "Language zh-Hant");
}

TEST(RegionList, AllCountriesInTheirOrder) {
    const auto& rows = ss::RegionRows();
    // Stops the test on a wrong count, so front() and back() are not called on an empty list.
    ASSERT_EQ(rows.size(), 249u);
    EXPECT_EQ(rows.front().text, "Afghanistan [AF]");
    EXPECT_EQ(rows.back().text, "Zimbabwe [ZW]");
}

TEST(RegionGroup, UnknownStoredCodeIsTheMarkedCurrentItem) {
    // The current value has to take the same place in both layouts.
    for (bool inline_lists : {true, false}) {
        ssc_deridod::Related related;
        related.set_region_code("XX");
        ssc_deridod::RelatedConfig config(related);
        ss::OptionMenu menu;
        config.BuildMenu(menu, F, inline_lists);
        const auto* column = menu.Find("Region");
        ASSERT_NE(column, nullptr);
        // Item 0 is "any" and item 1 shows the current value. "XX" is in no list row, so this item
        // is the only place where the mark can go.
        EXPECT_EQ(column->items()[1].text, "XX");
        EXPECT_EQ(column->items()[1].flags, ss::kItemRadioMarked);
        EXPECT_EQ(Marked(*column), 1) << "no list row is marked";
        std::string text;
        config.Describe(text, true);
        EXPECT_EQ(text, "Region XX");
    }
}

TEST(LongLists, SitInOneColumnOrOneSubmenu) {
    ssc_deridod::Related related;
    ssc_deridod::RelatedConfig config(related);
    ss::OptionMenu inline_menu;
    config.BuildMenu(inline_menu, F, true);
    // "any", a separator and the 249 rows in the column itself.
    EXPECT_EQ(inline_menu.Find("Region")->items().size(), 251u);
    // The layout is an argument of BuildMenu, so the same config can build both menus one after
    // the other.
    ss::OptionMenu popup_menu;
    config.BuildMenu(popup_menu, F, false);
    const auto& items = popup_menu.Find("Region")->items();
    ASSERT_EQ(items.size(), 3u); // "any", "...", filler
    EXPECT_TRUE(items[1].submenu);
    EXPECT_EQ(items[1].text, "...");
    // The popup holds the same 249 rows that were in the column before.
    EXPECT_EQ(items[1].children.items().size(), 249u);
}

TEST(TopicGroup, Descriptions) {
    // A listed topic is described by its name alone. One that is not listed is shown as "Topic #"
    // and its id, so a stored value never disappears from the text.
    struct Case {
        const char* id;
        const char* text;
    } cases[] = {{"/m/04rlf", "Music"}, {"/m/07bs0", "Tennis"}, {"/m/zzz", "Topic #/m/zzz"}};
    for (const auto& c : cases) {
        ssc_deridod::Playlist playlist;
        playlist.set_topic_id(c.id);
        ssc_deridod::PlaylistConfig config(playlist);
        std::string text;
        config.Describe(text, true);
        // The prefix is there because a playlist describes its order even when none was set.
        EXPECT_EQ(text, std::string("Order by relevance, ") + c.text);
    }
    ssc_deridod::Playlist playlist;
    playlist.set_topic_id("/m/zzz");
    ssc_deridod::PlaylistConfig config(playlist);
    std::string linked;
    config.Describe(linked, false);
    // Only the values become links. The words "Order by" and "Topic #" stay outside the marks.
    EXPECT_EQ(linked, "Order by <a>relevance</a>, Topic #<a>/m/zzz</a>");
}

TEST(TopicGroup, HeaderOfTheSubmenuIsNotHandled) {
    ssc_deridod::Playlist playlist;
    ssc_deridod::PlaylistConfig config(playlist);
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, false);
    // FindItem skips submenus, so a result here means that "Sports" is an ordinary item with an id
    // of its own in this layout, placed as a heading by its flag.
    const auto* sports = FindItem(*menu.Find("Topic"), "Sports");
    ASSERT_NE(sports, nullptr);
    EXPECT_EQ(sports->flags, ss::kItemBarBreak);
    // The whole message is compared as bytes, so a change to any field would show and not just one
    // to the topic.
    const std::string before = playlist.SerializeAsString();
    EXPECT_FALSE(config.Command(nullptr, sports->id, F, false));
    EXPECT_EQ(playlist.SerializeAsString(), before);
    // The row after the header is the group's own topic.
    EXPECT_TRUE(config.Command(nullptr, sports->id + 1, F, false));
    EXPECT_EQ(playlist.topic_id(), "/m/06ntj");
    // Inline, the groups are sub-popups without ids.
    ss::OptionMenu inline_menu;
    config.BuildMenu(inline_menu, F, true);
    const auto& column = *inline_menu.Find("Topic");
    // Searched by hand because FindItem passes over submenu headings, and in this layout "Sports"
    // is one.
    const auto found = std::find_if(column.items().begin(), column.items().end(),
                                    [](const auto& item) { return item.submenu && item.text == "Sports"; });
    ASSERT_NE(found, column.items().end());
    // The mark follows from the command above: the stored topic "/m/06ntj" lies in this group, so
    // the closed popup shows where the current choice is.
    EXPECT_EQ(found->flags, ss::kItemRadioMarked);
    EXPECT_EQ(found->id, 0u);
}

TEST(GroupIds, SettingAFieldShiftsEveryLaterGroupByOne) {
    // Each group's field set in turn: every later column's first id moves
    // up by one, the earlier ones stay.
    auto first_ids = [](const ssc_deridod::Channel& channel) {
        // The config works on a message it may change, so it gets a copy and the caller's channel
        // stays as it was.
        ssc_deridod::Channel copy = channel;
        ssc_deridod::ChannelConfig config(copy);
        ss::OptionMenu menu;
        config.BuildMenu(menu, F, false);
        std::map<std::string, uint32_t> ids;
        for (const auto& column : menu.columns())
            ids[column.title()] = column.items().front().id;
        return ids;
    };
    ssc_deridod::Channel fresh;
    const auto base = first_ids(fresh);
    // later names the columns after the field's own one. That column is not in it: its extra item
    // comes after its first item, so its first id stays.
    struct Case {
        const char* field;
        std::function<void(ssc_deridod::Channel&)> set;
        std::vector<std::string> later;
    } cases[] = {
        {"language",
         [](auto& c) { c.set_relevance_language("de"); },
         {"Region", "Type", "Topic", "Safe search", "Limit"}},
        {"region", [](auto& c) { c.set_region_code("DE"); }, {"Type", "Topic", "Safe search", "Limit"}},
        {"topic", [](auto& c) { c.set_topic_id("/m/04rlf"); }, {"Safe search", "Limit"}},
    };
    for (const auto& c : cases) {
        ssc_deridod::Channel channel;
        c.set(channel);
        const auto ids = first_ids(channel);
        // Going through all columns of the unset channel also checks those that must not move.
        // at() throws if a column is gone, which fails the test.
        for (const auto& [title, id] : base) {
            const bool later = std::find(c.later.begin(), c.later.end(), title) != c.later.end();
            EXPECT_EQ(ids.at(title), id + (later ? 1 : 0)) << c.field << " " << title;
        }
    }
}

TEST(SafeSearchGroup, ModerateClearsPresence) {
    ssc_deridod::Playlist playlist;
    // Starts from a stored value, so that the missing field below can only come from the command.
    playlist.set_safe_search(ssc_deridod::SAFE_SEARCH_STRICT);
    ssc_deridod::PlaylistConfig config(playlist);
    ss::OptionMenu menu;
    config.BuildMenu(menu, F, true);
    const auto* moderate = FindItem(*menu.Find("Safe search"), "moderate");
    ASSERT_NE(moderate, nullptr);
    EXPECT_TRUE(config.Command(nullptr, moderate->id, F, true));
    // "moderate" is expressed by leaving the field out, so choosing it clears the field and does
    // not store a value.
    EXPECT_FALSE(playlist.has_safe_search());
    ssc_deridod::Related related;
    // The same must hold from the other stored value and with another message type.
    related.set_safe_search(ssc_deridod::SAFE_SEARCH_NONE);
    ssc_deridod::RelatedConfig related_config(related);
    ss::OptionMenu related_menu;
    related_config.BuildMenu(related_menu, F, true);
    EXPECT_TRUE(related_config.Command(nullptr, FindItem(*related_menu.Find("Safe search"), "moderate")->id,
                                       F, true));
    EXPECT_FALSE(related.has_safe_search());
}

} // namespace
