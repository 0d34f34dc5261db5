// The video search's location and channel options and the drop-down
// history behind the channel-id box.
#include <gtest/gtest.h>

#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/kinds/channel_option.h"
#include "plugins/video/search/kinds/location_option.h"
#include "plugins/video/search/kinds/video_config.h"
#include "plugins/video/search/tests/scripted_dialogs.h"

namespace {

using ssc_deridod::location_error;

// Checks how typed centers, radii and channel ids are read, how earlier entries are remembered,
// and how a menu command puts the result into a Video message. The menu tests build a menu, look
// an item up by its text and send its id to Command, with the same first id and layout flag that
// BuildMenu got. ScriptedDialogs answers in place of real dialogs and has to be alive while
// Command runs. The location and channel histories are shared by the whole program, so the tests
// that use them empty them first.
std::string CenterError(const std::string& text) {
    try {
        ssc_deridod::ParseCenter(text);
    } catch (const location_error& error) {
        // A center failure must say so: center() tells which of the two texts was refused, and the
        // radius test expects false from the same exception type.
        EXPECT_TRUE(error.center());
        return error.what();
    }
    // Returned when nothing was thrown, so a bad text that gets through shows up as a mismatch
    // instead of passing unnoticed.
    return "accepted";
}

TEST(LocationCenter, NormalisedOrRejected) {
    // Blanks go and parentheses are added, but the digits stay as typed: "37" does not become
    // "37.0".
    EXPECT_EQ(ssc_deridod::ParseCenter(" ( 37.42307 , -122.08427 ) "), "(37.42307,-122.08427)");
    EXPECT_EQ(ssc_deridod::ParseCenter("37,-122"), "(37,-122)");
    // The range ends themselves are valid, at both signs.
    EXPECT_EQ(ssc_deridod::ParseCenter("90,180"), "(90,180)");
    EXPECT_EQ(ssc_deridod::ParseCenter("-90,-180"), "(-90,-180)");
    const std::string general =
        "The parameter value should be a string that specifies latitude/longitude coordinates e.g. "
        "(37.42307,-122.08427).";
    // A well-formed number outside its range is quoted in the message, while a text of the wrong
    // form gets the general one. "+1,2" would be in range as a number, so it is the plus sign that
    // is refused, as is the exponent in "1e2".
    struct Case {
        const char* text;
        std::string message;
    } cases[] = {
        {"91,0", "Invalid latitude value 91. Valid range is [-90, 90]."},
        {"0,-180.5", "Invalid longitude value -180.5. Valid range is [-180, 180]."},
        {"+1,2", general},
        {"1e2,3", general},
        {"", general},
        {"1;2", general},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CenterError(c.text), c.message) << c.text;
    // Megabyte texts: a number too large for any range, and blanks.
    EXPECT_EQ(CenterError(std::string(1 << 20, '1') + ",2").rfind("Invalid latitude value 111", 0), 0u);
    // rfind with position 0 matches only at the start, so this compares just the beginning of the
    // message. A number of 1048576 digits is far beyond what a double can hold, yet it must be
    // reported as out of range and not as malformed.
    EXPECT_EQ(CenterError("0," + std::string(1 << 20, '9')).rfind("Invalid longitude value 999", 0), 0u);
    EXPECT_EQ(CenterError(std::string(1 << 20, ' ')), general);
    // Length alone is no reason to refuse a text: a megabyte of leading blanks is skipped and
    // "1,2" is read.
    EXPECT_EQ(CenterError(std::string(1 << 20, ' ') + "1,2"), "accepted");
}

TEST(LocationRadius, NumberAndUnitAsTyped) {
    // The blank between number and unit goes, but the unit keeps its case, so "5 KM" does not turn
    // into "5km".
    EXPECT_EQ(ssc_deridod::ParseRadius("5 KM"), "5KM");
    EXPECT_EQ(ssc_deridod::ParseRadius("0m"), "0m");
    EXPECT_EQ(ssc_deridod::ParseRadius(" 0.75mi "), "0.75mi");
    // In order: no unit, a sign, an unknown unit, no number, a letter after the unit, and no digit
    // after the point.
    for (const char* bad : {"5", "-5km", "5 yd", "km", "5kmm", "5.km"}) {
        try {
            ssc_deridod::ParseRadius(bad);
            // Reached only when ParseRadius returns normally. Without it an accepted bad text
            // would pass the test.
            ADD_FAILURE() << bad;
        } catch (const location_error& error) {
            EXPECT_FALSE(error.center()) << bad;
        }
    }
}

// Fills an entry directly, without the parsers, so that tests can also store texts the parsers
// refuse, such as "(91,2)".
ssc_deridod::NamedLocation Named(const std::string& center, const std::string& radius,
                                 const std::string& title) {
    ssc_deridod::NamedLocation entry;
    entry.mutable_location()->set_coordinates(center);
    entry.mutable_location()->set_radius(radius);
    entry.set_title(title);
    return entry;
}

TEST(LocationHistory, RenamesKnownAndDropsTheOldest) {
    ssc_deridod::LocationHistory history;
    // New entries go to the front, so after ten of them "(9,0)" is at index 0 and "(0,0)" at index
    // 9.
    for (int i = 0; i < 10; ++i)
        ssc_deridod::AddLocation(history, Named("(" + std::to_string(i) + ",0)", "1km", ""));
    ASSERT_EQ(history.items_size(), 10);
    EXPECT_EQ(history.items(0).location().coordinates(), "(9,0)");
    // "(5,0)" with the same radius is already at index 9 - 5 = 4. It gets the title there: the
    // count stays 10 and the entry does not move to the front.
    ssc_deridod::AddLocation(history, Named("(5,0)", "1km", "five"));
    EXPECT_EQ(history.items_size(), 10);
    EXPECT_EQ(history.items(4).title(), "five");
    // The eleventh distinct place goes in front and pushes out the last one, which leaves "(1,0)"
    // at the end.
    ssc_deridod::AddLocation(history, Named("(10,0)", "1km", ""));
    EXPECT_EQ(history.items_size(), 10);
    EXPECT_EQ(history.items(0).location().coordinates(), "(10,0)");
    EXPECT_EQ(history.items(9).location().coordinates(), "(1,0)") << "(0,0) was the oldest";
}

TEST(LocationOption, DialogResultIsStoredDescribedAndRemembered) {
    stored::location_history.reset();
    search_test::ScriptedDialogs dialogs;
    // Plays a person who fills in the dialog and confirms. AcceptLocation parses the texts into
    // item, and returning true makes the command store it.
    dialogs.location = [](ssc_deridod::NamedLocation& item) {
        ssc_deridod::AcceptLocation(" ( 37.42307 , -122.08427 ) ", "5km", "", item);
        return true;
    };
    ssc_deridod::Video video;
    ssc_deridod::VideoConfig config(video);
    ss::OptionMenu menu;
    config.BuildMenu(menu, 100, true);
    // Ids are handed out while the menu is built, so the wanted one is found by the item's text
    // and not written down here.
    uint32_t enter = 0;
    for (const auto& item : menu.Find("Location")->items())
        if (item.text == "Enter the coordinates") enter = item.id;
    ASSERT_TRUE(config.Command(nullptr, enter, 100, true));
    EXPECT_EQ(video.location().coordinates(), "(37.42307,-122.08427)");
    std::string text;
    // With true the text is plain, without link marks. Center and radius are joined by "+", and
    // the order part appears although no order was set.
    config.Describe(text, true);
    EXPECT_EQ(text, "Order by relevance, Location (37.42307,-122.08427)+5km");
    EXPECT_EQ(stored::location_history.get().items_size(), 1);
    stored::location_history.reset();
}

TEST(LocationHistory, CleanUpDropsOnlyWhatDoesNotRead) {
    ssc_deridod::LocationHistory history;
    *history.add_items() = Named("(1,2)", "5km", "a");
    *history.add_items() = Named("(91,2)", "5km", "bad center");
    *history.add_items() = Named(" ( 3 , 4 ) ", "1 MI", "kept as stored");
    *history.add_items() = Named("(1,2)", "5", "bad radius");
    // The result tells whether anything was removed. The latitude 91 and the radius without a unit
    // go, and the second call below finds nothing left to drop.
    EXPECT_TRUE(ssc_deridod::DropUnreadableLocations(history));
    ASSERT_EQ(history.items_size(), 2);
    EXPECT_EQ(history.items(0).title(), "a");
    // Reading an entry is only a test of it: one that parses keeps its blanks and is not rewritten
    // to "(3,4)".
    EXPECT_EQ(history.items(1).location().coordinates(), " ( 3 , 4 ) ");
    EXPECT_FALSE(ssc_deridod::DropUnreadableLocations(history));
}

TEST(ChannelId, Parsing) {
    // A text is either a bare id or has the id after "/channel/", up to the next slash. A dot
    // cannot be part of a bare id, and "x/channel/" fails because nothing follows the marker.
    struct Case {
        const char* text;
        std::optional<std::string> id;
    } cases[] = {
        {"UCxyz-_09", "UCxyz-_09"},
        {"https://h/channel/UCab/videos", "UCab"},
        {"https://h/user/x", std::nullopt},
        {"a.b", std::nullopt},
        {"", std::nullopt},
        {"x/channel/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ssc_deridod::ParseChannelId(c.text), c.id) << c.text;
}

TEST(ChannelOption, HistoryEntriesStoreTheirIdAndResetWipes) {
    // A reference to the shared list, so the last check sees what the Reset command did to it.
    auto& history = ssc_deridod::ChannelHistory();
    history.wipe();
    // The list keeps the text as it was typed. The id is taken out of the URL only when the entry
    // is chosen.
    history.add_item("https://h/channel/UCab/videos");
    history.add_item("UCzz");
    search_test::ScriptedDialogs dialogs;
    ssc_deridod::Video video;
    ssc_deridod::VideoConfig config(video);
    ss::OptionMenu menu;
    config.BuildMenu(menu, 100, true);
    const auto& column = *menu.Find("Channel");
    // Gives 0 when no item has the text. It refers to the column inside menu, so menu has to
    // outlive it.
    auto id_of = [&column](const std::string& text) {
        for (const auto& item : column.items())
            if (item.text == text) return item.id;
        return 0u;
    };
    ASSERT_TRUE(config.Command(nullptr, id_of("https://h/channel/UCab/videos"), 100, true));
    EXPECT_EQ(video.channel_id(), "UCab");
    dialogs.channel_answer = "UCnew";
    // A set field can shift the ids, so they are looked up in a freshly built menu after each
    // change.
    ss::OptionMenu again;
    config.BuildMenu(again, 100, true);
    uint32_t add = 0, reset = 0;
    for (const auto& item : again.Find("Channel")->items()) {
        if (item.text == "Add channel") add = item.id;
        if (item.text == "Reset") reset = item.id;
        // The message holds "UCab" and the entry holds a URL, so the mark depends on comparing the
        // parsed id, not the text.
        if (item.text == "https://h/channel/UCab/videos") EXPECT_EQ(item.flags, ss::kItemRadioMarked);
    }
    ASSERT_TRUE(config.Command(nullptr, add, 100, true));
    // The dialog is offered the stored id, not the URL it came from.
    EXPECT_EQ(dialogs.last_channel, "UCab");
    EXPECT_EQ(video.channel_id(), "UCnew");
    ss::OptionMenu third;
    config.BuildMenu(third, 100, true);
    for (const auto& item : third.Find("Channel")->items())
        if (item.text == "Reset") reset = item.id;
    // Reset in this column also empties the remembered channels.
    ASSERT_TRUE(config.Command(nullptr, reset, 100, true));
    EXPECT_TRUE(history.items().empty());
}

// Settings live as long as the module, as the program's own do: the lists
// of the module's settings keep them. Each case starts from an empty one.
cfg_dropdown_history g_capped({0x1d6a2b11, 0x3c4e, 0x4f10, {0x8a, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x77}}, 10);
// The last argument is the capacity. The first GUID number differs among the three settings, so
// none shares its identity with another.
cfg_dropdown_history g_menu({0x1d6a2b13, 0x3c4e, 0x4f10, {0x8a, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x77}}, 10);
cfg_dropdown_history g_huge({0x1d6a2b12, 0x3c4e, 0x4f10, {0x8a, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x77}}, 10);

TEST(DropdownHistory, NewestFirstOnceEachAndCapped) {
    cfg_dropdown_history& history = g_capped;
    history.wipe();
    // The result tells whether the item was in the list before. After "a" and "b" the list is b,
    // a, and adding "a" again moves it to the front instead of storing it twice.
    EXPECT_FALSE(history.add_item("a"));
    EXPECT_FALSE(history.add_item("b"));
    EXPECT_TRUE(history.add_item("a"));
    EXPECT_EQ(history.items(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(history.add_item(""));
    // Stored entries are separated by line breaks, so one inside an item would split it in two
    // when read back. It is replaced by "|".
    history.add_item("line\nbreak");
    EXPECT_EQ(history.items().front(), "line|break");
    history.wipe();
    // Eleven items for ten places: "0" falls out, leaving "10" down to "1".
    for (int i = 0; i < 11; ++i)
        history.add_item(std::to_string(i));
    const auto items = history.items();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.front(), "10");
    EXPECT_EQ(items.back(), "1");
    EXPECT_TRUE(history.remove_item("5"));
    EXPECT_FALSE(history.remove_item("5"));
    EXPECT_EQ(history.items().size(), 9u);
}

TEST(DropdownHistory, ContextMenuWipesOrRemovesTheBoxsText) {
    cfg_dropdown_history& history = g_menu;
    history.wipe();
    using Menu = std::vector<std::pair<int, std::string>>;
    // The menu depends only on the text in the box and needs no history object: "b" gets the
    // remove item although the list is empty here.
    EXPECT_EQ(cfg_dropdown_history::context_menu(""), (Menu{{1, "Wipe history"}}));
    EXPECT_EQ(cfg_dropdown_history::context_menu("b"),
              (Menu{{1, "Wipe history"}, {2, "Remove this history item"}}));
    history.add_item("a");
    history.add_item("b");
    EXPECT_TRUE(history.context_command(2, "b"));
    EXPECT_EQ(history.items(), (std::vector<std::string>{"a"}));
    // Removing a text that is no longer listed reports false.
    EXPECT_FALSE(history.context_command(2, "b"));
    // Wiping ignores the box's text, which need not be in the list.
    EXPECT_TRUE(history.context_command(1, "typed"));
    EXPECT_TRUE(history.items().empty());
}

TEST(DropdownHistory, HugeStoredBlobStaysUsable) {
    cfg_dropdown_history& history = g_huge;
    history.wipe();
    std::string blob;
    for (int i = 0; i < 100000; ++i)
        blob += "entry" + std::to_string(i) + "\n";
    // Writes the setting directly, past add_item, so the capacity is not applied and reading still
    // returns all 100000 entries.
    history.setting().set(blob);
    EXPECT_EQ(history.items().size(), 100000u);
    // Adding saves the list again, cut to ten: the new item and nine of the stored ones.
    history.add_item("new");
    EXPECT_EQ(history.items().size(), 10u) << "the next save trims to the capacity";
    EXPECT_EQ(history.items().front(), "new");
}

} // namespace
