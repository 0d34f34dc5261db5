// The statistics commands through their service interfaces, with scripted
// message boxes, a recording library search and the real store: the rating
// edit and its question, the rating submenu, reset, Paste's display, the
// main-menu commands, the columns and the Properties rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/testing/driver.h"
#include "plugins/playcount/stats_clipboard.h"
#include "plugins/playcount/stats_commands.h"
#include "plugins/playcount/stats_events.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_menu.h"
#include "plugins/playcount/stats_sync.h"
#include "plugins/playcount/tests/support/list_library.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "plugins/playcount/tests/support/scripted_boxes.h"
#include "sdk/input/input.h"
#include "sdk/testing/test_metadb_io.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::rec;

// Takes the place of the library search service. Each query text is kept in call order, so a test
// can compare exactly what a command would have searched for.
class recording_search : public library_search_ui {
public:
    void show(const char* query) override { queries.push_back(query); }
    std::vector<std::string> queries;
};

// Records the info loads asked for and keeps their notices for the test.
class loading_io : public tam_testing::test_metadb_io {
public:
    // Nothing is loaded here. The request is noted and its notice held, so the test decides when
    // the load ends and with which code. The list of loads grows with each call, while a second
    // call replaces the held notice.
    void load_info_async(const metadb_handle_list_t& handles, uint32_t mode, platform::window_handle,
                         uint32_t op_flags, completion_notify::ptr notify) override {
        loads.push_back({handles.get_count(), mode, op_flags});
        pending = notify;
    }
    struct load {
        std::size_t tracks;
        uint32_t mode;
        uint32_t flags;
    };
    std::vector<load> loads;
    completion_notify::ptr pending;
};

// Turns each property row into one string, "group|priority|name|value", so a whole set of rows
// compares as a plain list. The priority is cut to an integer: 2.0 becomes "2".
class recording_properties : public track_property_callback_v2 {
public:
    // An empty wanted name accepts every group, so a fresh object filters nothing until a test
    // sets the name.
    bool is_group_wanted(const char* group) override { return wanted.empty() || wanted == group; }
    std::string wanted;
    void set_property(const char* group, double priority, const char* name, const char* value) override {
        rows.push_back(std::string(group) + "|" + std::to_string(static_cast<int>(priority)) + "|" + name +
                       "|" + value);
    }
    std::vector<std::string> rows;
};

class StatsCommands : public ::testing::Test {
protected:
    // The scripted services go into the core before any command runs. Tag sync starts off because
    // the reset question changes its wording with it; a test that needs it turns it on itself.
    void SetUp() override {
        env.core->add(popup_message_v3::class_guid, boxes.get_ptr());
        env.core->add(library_manager::class_guid, library.get_ptr());
        env.add_config_store();
        env.register_index();
        playcount::set_auto_sync_tags(false);
    }
    // Makes n tracks with the names "Track 0" to "Track n-1", each storing the same record r. The
    // names differ, so the tracks count as distinct ones for the rating question.
    metadb_handle_list_t many(std::size_t n, const t_playback_stats& r) {
        metadb_handle_list_t out;
        for (std::size_t i = 0; i < n; ++i) {
            metadb_handle_ptr h = env.track(("Track " + std::to_string(i)).c_str());
            env.put(h, r);
            out.add_item(h);
        }
        return out;
    }
    // Reads the stored record anew on each call, so a check sees what an edit really left in the
    // store.
    uint32_t rating(const metadb_handle_ptr& h) { return playcount::stats_for_handle(*h).rating; }
    // Label and flags of every child of the rating submenu.
    std::vector<std::pair<std::string, uint32_t>> rating_menu(const metadb_handle_list_t& tracks,
                                                              const GUID& caller = GUID{}) {
        // The submenu is built again on each call and so reflects the ratings stored at that
        // moment. Child positions are what the tests index by: 0 is "<not set>", 1 to 5 are the
        // stars, 6 is "-" and 7 is "+".
        std::unique_ptr<contextmenu_item_node_root> root = rating_item.instantiate_item(0, tracks, caller);
        std::vector<std::pair<std::string, uint32_t>> out;
        for (std::size_t i = 0; i < root->child_count(); ++i) {
            zcl::stringLite label;
            uint32_t flags = 0;
            root->child(i)->query_display(label, flags, tracks, caller);
            out.emplace_back(label.c_str(), flags);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the menu objects and the fixture's references to
    // the scripted services go before env, and the driver goes last. Keep that order when adding
    // members.
    ui::test::Driver driver;
    playcount_test::statistics_env env;
    // Held by its concrete type, since the tests read the recorded boxes and answer them after the
    // core has been given only the interface.
    service_ptr_t<playcount_test::scripted_boxes> boxes =
        new service_impl_t<playcount_test::scripted_boxes>();
    service_ptr_t<playcount_test::list_library> library = new service_impl_t<playcount_test::list_library>();
    service_impl_single_t<playcount::contextmenu_playcount_1> item_1;
    service_impl_single_t<playcount::contextmenu_playcount_rating> rating_item;
    service_impl_single_t<playcount::playcount_mainmenu> menu;
};

TEST_F(StatsCommands, RatingEditAsksAboveAHundredDistinctTracks) {
    // 101 is the smallest number of distinct tracks that brings up the question; the end of this
    // test shows that 100 does not.
    metadb_handle_list_t tracks = many(101, rec(0, 0, 0, 0, rating_none));
    // With a last argument of 0 the given rating is set as it is. Four stars would be 191, so a
    // change made too early or after No would show as something other than rating_none.
    playcount::editRating(tracks, playcount::rating_of_stars(4), 0);
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].message, "You will edit 101 tracks. Continue?");
    EXPECT_EQ(boxes->boxes[0].title, "Warning");
    EXPECT_EQ(boxes->boxes[0].buttons, popup_message_v3::buttonYes | popup_message_v3::buttonNo);
    EXPECT_EQ(rating(tracks[0]), rating_none) << "nothing before the answer";
    // The edit waits for this call: editRating has already returned, and the answer is delivered
    // to the box afterwards. No must drop the edit.
    boxes->answer_last(popup_message_v3::buttonNo);
    EXPECT_EQ(rating(tracks[0]), rating_none);

    // A nonzero last argument steps the present rating instead of setting one. An unset track goes
    // up to 149, the three star value, and not to one star.
    playcount::editRating(tracks, 0, +1);
    boxes->answer_last(popup_message_v3::buttonYes);
    EXPECT_EQ(rating(tracks[0]), 149u) << "unset raised to three stars";
    EXPECT_EQ(rating(tracks[100]), 149u);

    // 100 distinct tracks, one of them twice: changed at once.
    boxes->boxes.clear();
    metadb_handle_list_t hundred;
    for (std::size_t i = 0; i < 100; ++i)
        hundred.add_item(tracks[i]);
    // The list now has 101 entries but 100 distinct tracks. A limit that counted entries would ask
    // here.
    hundred.add_item(tracks[0]);
    playcount::editRating(hundred, playcount::rating_of_stars(1), 0);
    EXPECT_TRUE(boxes->boxes.empty());
    EXPECT_EQ(rating(tracks[99]), 63u);
    // The last track is not in the second list, so it keeps the 149 from the step before while the
    // others go to 63, one star.
    EXPECT_EQ(rating(tracks[100]), 149u);
}

TEST_F(StatsCommands, RatingSubmenuChecksTheCommonValueOnly) {
    metadb_handle_ptr three = env.track("Three");
    metadb_handle_ptr four = env.track("Four");
    metadb_handle_ptr unset = env.track("Unset");
    env.put(three, rec(0, 0, 0, 0, 149));
    env.put(four, rec(0, 0, 0, 0, 191));
    // Builds a handle list from the tracks named in the call. The same track may be given twice
    // and then takes two entries.
    auto list = [](std::initializer_list<metadb_handle_ptr> l) {
        metadb_handle_list_t out;
        for (const auto& h : l)
            out.add_item(h);
        return out;
    };
    // A chosen rating carries both flags together, so the checks compare with the combined value.
    const uint32_t radio = contextmenu_display_flags::checked | contextmenu_display_flags::radio;
    // The two tracks hold 149 and 191. With no value in common no entry is marked, not even "<not
    // set>", so all eight flags are 0.
    std::vector<std::pair<std::string, uint32_t>> items = rating_menu(list({three, four}));
    ASSERT_EQ(items.size(), 8u);
    const std::vector<std::string> labels = {"<not set>", "1", "2", "3", "4", "5", "-", "+"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(items[i].first, labels[i]);
        EXPECT_EQ(items[i].second, 0u) << labels[i];
    }
    // Both entries hold 149, so the common value is three stars and position 3 is marked.
    EXPECT_EQ(rating_menu(list({three, three}))[3].second, radio);
    EXPECT_EQ(rating_menu(list({unset}))[0].second, radio);

    // A thousand entries: the records are not read, so "not set" shows
    // checked although every track has three stars.
    metadb_handle_list_t thousand;
    for (int i = 0; i < 1000; ++i)
        thousand.add_item(three);
    items = rating_menu(thousand);
    EXPECT_EQ(items[0].second, radio);
    EXPECT_EQ(items[3].second, 0u);

    // Choosing the checked value does nothing; another value sets it.
    std::unique_ptr<contextmenu_item_node_root> root = rating_item.instantiate_item(0, list({three}), GUID{});
    // The track already has 149, so the record must come out unchanged; in particular, choosing
    // the marked entry must not clear the rating.
    root->child(3)->execute(list({three}), GUID{});
    EXPECT_EQ(rating(three), 149u);
    root->child(5)->execute(list({three}), GUID{});
    EXPECT_EQ(rating(three), 234u);
    // The "+" entry at the top of the scale: 234 is five stars, and a step up must neither pass it
    // nor wrap round to unset.
    root->child(7)->execute(list({three}), GUID{});
    EXPECT_EQ(rating(three), 234u) << "five stars stay five";
    // By GUID, as a keyboard shortcut runs it: lower.
    rating_item.execute_by_guid(0, root->child(6)->node_guid(), list({unset}), GUID{});
    // The steps from unset go to either side of the middle: "-" gives 106, two stars, where "+"
    // gave 149, three stars, in the edit test.
    EXPECT_EQ(rating(unset), 106u) << "unset lowered to two stars";

    // Empty selection: hidden; the shortcut list gets it enabled, unread.
    zcl::stringLite label;
    uint32_t flags = 0;
    // A false result from query_display is what hides the submenu. The caller GUID alone makes the
    // difference between this call and the next, as both have no tracks.
    EXPECT_FALSE(rating_item.instantiate_item(0, {}, GUID{})->query_display(label, flags, {}, GUID{}));
    EXPECT_TRUE(rating_item.instantiate_item(0, {}, playcount::caller_keyboard_shortcut_list)
                    ->query_display(label, flags, {}, playcount::caller_keyboard_shortcut_list));
    EXPECT_EQ(flags, 0u);
}

TEST_F(StatsCommands, ResetAsksFirstNamingTheTagRewriteWhenSyncIsOn) {
    metadb_handle_ptr a = env.track("A");
    // The fourth value is the added time. It is the one this test expects to survive the reset, so
    // it differs from the other times.
    env.put(a, rec(4, 10, 20, 30, 63));
    metadb_handle_list_t one;
    one.add_item(a);

    item_1.execute_by_guid(0, GUID{}, one, GUID{});
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].buttons, popup_message_v3::buttonOK | popup_message_v3::buttonCancel);
    EXPECT_EQ(boxes->boxes[0].icon, popup_icon::warning);
    EXPECT_EQ(boxes->boxes[0].title, "Playback Statistics");
    // With sync off the question must not speak of tags, since a reset would then leave the files
    // alone.
    EXPECT_EQ(boxes->boxes[0].message.find("tags"), std::string::npos);
    boxes->answer_last(popup_message_v3::buttonCancel);
    EXPECT_EQ(playcount::stats_for_handle(*a).count, 4u);

    playcount::set_auto_sync_tags(true);
    item_1.execute_by_guid(0, GUID{}, one, GUID{});
    // The earlier box is still in the list, so the newest one is read from the back.
    EXPECT_NE(boxes->boxes.back().message.find("file tags"), std::string::npos);
    // Sync is turned off while the second box is still open. The answer is Cancel, so only the
    // wording of the question depended on it, and the count stays 4.
    playcount::set_auto_sync_tags(false);
    boxes->answer_last(popup_message_v3::buttonCancel);
    EXPECT_EQ(playcount::stats_for_handle(*a).count, 4u);

    item_1.execute_by_guid(0, GUID{}, one, GUID{});
    boxes->answer_last(popup_message_v3::buttonOK);
    // OK clears the count and the rating but keeps the added time: 4 becomes 0, 63 becomes
    // rating_none, and 30 stays 30.
    const t_playback_stats after = playcount::stats_for_handle(*a);
    EXPECT_EQ(after.count, 0u);
    EXPECT_EQ(after.rating, rating_none);
    EXPECT_EQ(after.added, 30u);
}

TEST_F(StatsCommands, PasteIsGreyedWithoutTheFormat) {
    auto paste_flags = [&] {
        // A new node is made for each call, so the flags answer for the clipboard as it is now and
        // not as it was at an earlier call.
        std::unique_ptr<contextmenu_item_node_root> node = item_1.instantiate_item(2, {}, GUID{});
        zcl::stringLite label;
        uint32_t flags = 0;
        node->query_display(label, flags, {}, GUID{});
        return flags;
    };
    // Puts plain text alone on the clipboard, the letter x and its terminator in UTF-16. Having
    // some content is not enough for Paste; it must be the statistics format.
    ASSERT_TRUE(ui::replace_clipboard_contents({{ui::CF_UNICODETEXT, "", {'x', 0, 0, 0}}}));
    EXPECT_EQ(paste_flags(), 6u);
    // Copying an empty selection still puts the statistics format on the clipboard, and its
    // presence alone enables Paste.
    playcount::copyStatsToClipboard({});
    EXPECT_EQ(paste_flags(), 0u);
}

TEST_F(StatsCommands, MainMenuCommands) {
    zcl::stringLite name;
    uint32_t flags = 0;
    // Without a library search the two Show commands are not shown.
    EXPECT_FALSE(menu.command_display(0, name, flags));
    EXPECT_FALSE(menu.command_display(1, name, flags));
    // The same menu object hid the commands a moment ago. It looks the search service up when
    // asked, so registering one now is enough to show them.
    service_ptr_t<recording_search> search = new service_impl_t<recording_search>();
    env.core->add(library_search_ui::class_guid, search.get_ptr());
    EXPECT_TRUE(menu.command_display(0, name, flags));
    EXPECT_EQ(flags, 0u);
    // A library that is turned off greys the command but does not hide it: command_display still
    // returns true.
    library->enabled = false;
    EXPECT_TRUE(menu.command_display(1, name, flags));
    EXPECT_EQ(flags, mainmenu_display_flags::disabled);
    // The library is still off here, and both queries arrive all the same. Greying affects the
    // display only; executing a command does not test it again.
    menu.execute_command(0, {});
    menu.execute_command(1, {});
    EXPECT_EQ(search->queries,
              (std::vector<std::string>{"%last_played% DURING LAST 1 WEEK SORT DESCENDING BY %last_played%",
                                        "%added% DURING LAST 1 WEEK SORT DESCENDING BY %added%"}));

    // Monitor playing tracks: a toggle whose check follows the setting.
    EXPECT_TRUE(menu.command_display(2, name, flags));
    EXPECT_STREQ(name.c_str(), "Monitor playing tracks");
    // The starting value is read, not assumed. Two toggles bring the setting back to it, so the
    // test leaves the setting as it found it.
    const bool before = playcount::monitor_playing();
    EXPECT_EQ(flags, before ? mainmenu_display_flags::checked : 0u);
    menu.execute_command(2, {});
    EXPECT_EQ(playcount::monitor_playing(), !before);
    menu.command_display(2, name, flags);
    EXPECT_EQ(flags, !before ? mainmenu_display_flags::checked : 0u);
    menu.execute_command(2, {});
    EXPECT_EQ(playcount::monitor_playing(), before);

    EXPECT_EQ(zcl::guid_to_text(menu.parent_group()),
              zcl::stringLite("A2260154-F88C-4FE3-8872-AABA85A63C1E"));
    EXPECT_EQ(menu.sort_priority(), 0x80000000u);
}

TEST_F(StatsCommands, ColumnsAnswerTheirTexts) {
    service_impl_single_t<playcount::playcount_columns> columns;
    ASSERT_EQ(columns.get_column_count(), 5u);
    // Each row holds the GUID, the name, the display text, the sort text and the flags. Rating is
    // the odd one out: it shows stars but sorts by the plain %rating% value, and its flags differ
    // from the others.
    const std::vector<std::vector<std::string>> expected = {
        {"A07A0249-0D0F-4EBF-9575-59BD44C14907", "Play count", "%play_count%", "%play_count%", "4"},
        {"3BAEAC90-3F85-4DC0-AE77-9C2158C2330A", "First played", "%first_played%", "%first_played%", "4"},
        {"9F99DA29-85AA-42A7-9072-7AE828B976EA", "Last played", "%last_played%", "%last_played%", "4"},
        {"BAF96414-7279-4471-8ADD-FD6CAFECC9CB", "Date Added", "%added%", "%added%", "4"},
        {"BCA594F2-7566-4D29-B465-2A8A94F87E51", "Rating", "%rating_stars_fixed%", "%rating%", "0"},
    };
    for (uint32_t i = 0; i < 5; ++i) {
        zcl::stringLite name, display, sort;
        columns.get_name(i, name);
        columns.get_display_spec(i, display);
        columns.get_sort_spec(i, sort);
        EXPECT_EQ(
            (std::vector<std::string>{zcl::guid_to_text(columns.get_column_guid(i)).c_str(), name.c_str(),
                                      display.c_str(), sort.c_str(), std::to_string(columns.get_flags(i))}),
            expected[i]);
    }
}

TEST_F(StatsCommands, PropertiesRows) {
    const uint64_t t1 = 133000000000000000ull;
    // File times count steps of 100 nanoseconds, so 864000000000 is 24 hours and t2 lies exactly
    // one day after t1.
    const uint64_t t2 = t1 + 864000000000ull;
    metadb_handle_ptr a = env.track("A");
    metadb_handle_ptr b = env.track("B");
    metadb_handle_ptr never = env.track("Never");
    // The two records are chosen so that each row must combine them: the plays add up, 1 + 2 = 3,
    // the last play is the later t2, the first play is the earlier t1, and the added dates form a
    // range.
    env.put(a, rec(1, t1, t1, t1, 191));
    env.put(b, rec(2, t2, t2, t2, 191));
    metadb_handle_list_t both;
    both.add_item(a);
    both.add_item(b);
    service_impl_single_t<playcount::playcount_properties> properties;
    recording_properties rows;
    properties.enumerate_properties(both, rows);
    // The expected dates come from the same formatter that the rows are compared with, so the test
    // does not depend on the time zone or the date layout.
    const std::string f1 = zcl::filetime_to_text(t1).c_str();
    const std::string f2 = zcl::filetime_to_text(t2).c_str();
    // The order is that in which the provider sends the rows, not that of the priorities: last
    // played has 2 and comes before first played with 1. Both tracks have 191, so the rating shows
    // four full stars and an empty one.
    EXPECT_EQ(rows.rows, (std::vector<std::string>{
                             "Playback Statistics|0|Played|3 times",
                             "Playback Statistics|2|Last played on|" + f2,
                             "Playback Statistics|1|First played on|" + f1,
                             "Playback Statistics|3|Date Added|" + f1 + " - " + f2,
                             "Playback Statistics|4|Rating|\u2605\u2605\u2605\u2605\u2606",
                         }));

    // One track tells two wordings apart from the above: "1 time" in the singular, and a single
    // added date instead of a range whose ends are equal.
    recording_properties single;
    metadb_handle_list_t one;
    one.add_item(a);
    properties.enumerate_properties(one, single);
    EXPECT_EQ(single.rows.front(), "Playback Statistics|0|Played|1 time");
    EXPECT_EQ(single.rows[3], "Playback Statistics|3|Date Added|" + f1);

    // Asked for another group only, the provider adds nothing.
    recording_properties other;
    other.wanted = "Details";
    properties.enumerate_properties_v2(both, other);
    EXPECT_TRUE(other.rows.empty());
    recording_properties own;
    own.wanted = "Playback Statistics";
    properties.enumerate_properties_v2(both, own);
    // Asking for the provider's own group gives the very rows of the unfiltered call, so the
    // filter neither drops nor reorders them.
    EXPECT_EQ(own.rows, rows.rows);

    recording_properties none;
    metadb_handle_list_t unplayed;
    // No record was ever stored for this track. Such a selection gets no rows, not rows with zero
    // plays or empty stars.
    unplayed.add_item(never);
    properties.enumerate_properties(unplayed, none);
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(StatsCommands, TagCommandsAskOrLoadFirst) {
    service_impl_single_t<playcount::contextmenu_playcount_2> item_2;
    // The play_count tag of 12 is the value the import has to bring over. Nothing is put in the
    // store for this track, so its count starts at 0.
    metadb_handle_ptr tagged =
        env.track("file:///music/tagged.flac",
                  {{"artist", {"Someone"}}, {"title", {"Tagged"}}, {"play_count", {"12"}}});
    metadb_handle_list_t one;
    one.add_item(tagged);

    // Write to file tags asks, without an icon; Cancel writes nothing.
    item_2.execute_by_guid(0, GUID{}, one, GUID{});
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].icon, popup_icon::none);
    EXPECT_EQ(boxes->boxes[0].buttons, popup_message_v3::buttonOK | popup_message_v3::buttonCancel);
    boxes->answer_last(popup_message_v3::buttonCancel);

    // Import from tags loads the info first and imports on success only.
    service_ptr_t<loading_io> io = new service_impl_t<loading_io>();
    env.core->add(metadb_io::class_guid, io.get_ptr());
    // The command only starts the load. The import hangs on the notice that loading_io holds back,
    // which is why the count is looked at after each completion below.
    item_2.execute_by_guid(1, GUID{}, one, GUID{});
    ASSERT_EQ(io->loads.size(), 1u);
    EXPECT_EQ(io->loads[0].tracks, 1u);
    EXPECT_EQ(io->loads[0].mode, 2u);
    EXPECT_EQ(io->loads[0].flags, 4u);
    // A nonzero code stands for a failed load, and the count must stay 0 although the track's tags
    // could be read.
    io->pending->on_completion(1);
    EXPECT_EQ(playcount::stats_for_handle(*tagged).count, 0u);
    // The same held notice is completed again, this time with 0 for success, and now the 12 from
    // the tag arrives in the store.
    io->pending->on_completion(0);
    EXPECT_EQ(playcount::stats_for_handle(*tagged).count, 12u);
}

} // namespace
