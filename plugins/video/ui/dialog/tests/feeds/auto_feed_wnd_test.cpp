// The auto-updated playlists window as a user meets it, over the feed
// manager's real storages on in-memory playlists and a clock the test sets:
// grouped and ungrouped rows, the Next Run texts, the check boxes and
// "Update", renamed and emptied playlists, the interval and statistics
// dialogs, a refused store, the context menu's grey items, and the window
// coming back after an exit.
#include "plugins/video/ui/feeds/auto_feed_wnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/auto/playlist_update.h"
#include "plugins/video/feeds/auto/storage.h"
#include "plugins/video/feeds/auto/tests/support/feed_env.h"
#include "plugins/video/ui/menus/context_menu.h"
#include "plugins/video/ui/menus/menu_windows.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"

namespace {

using namespace ui;
using namespace auto_feed;
using feed_test::Clock;

// Opens the auto-update window over playlists that hold three feeds and compares what its rows
// show with what the feed storages hold. A test edits an entry with change(), acts on the window
// through the driver and reads the entry back with stored(). Commands reach the storage at once,
// but the cells follow on the window's refresh, so tests advance the driver by a second before
// reading them. Menu and dialog scripts are handed over before the command that opens them,
// because that command does not return until they close.
const std::string kPl1 = "zu+playlist://deridod.test?list=PL1";
const std::string kPl2 = "zu+playlist://deridod.test?list=PL2";
const std::string kPl3 = "zu+playlist://deridod.test?list=PL3";
const std::string kPl4 = "zu+playlist://deridod.test?list=PL4";

// 2023-11-14 22:13:20 UTC.
constexpr int64_t kNow = 1'700'000'000;

// Records each popup and answers OK. The asynchronous form goes through the same method, so both
// kinds land in the same lists, and a null message or title is kept as an empty string, since a
// std::string cannot be built from null.
class recorded_popups : public popup_message_v3 {
public:
    std::vector<std::string> texts, titles;
    void show_query_async(const query& q) override { show_query(q); }
    uint32_t show_query(const query& q) override {
        texts.push_back(q.message ? q.message : "");
        titles.push_back(q.title ? q.title : "");
        return buttonOK;
    }
};

// A modal dialog of the player runs: none may open, the running one is
// brought forward instead.
class busy_modal : public modal_dialog_state {
public:
    int pokes = 0;
    bool can_create_new() override { return false; }
    void poke_existing() override { ++pokes; }
};

// Keeps the addresses in the order they are asked for and opens no browser.
class recorded_opener : public web_address_opener {
public:
    std::vector<std::string> opened;
    void open(platform::window_handle, const char* url) override { opened.push_back(url); }
};

// Rows stand in the order One, Two, Three, grouped or not, so row 0 is kPl1 and row 1 is kPl2,
// both in Cats, and row 2 is kPl3 in Dogs.
class AutoUpdatedWindow : public feed_test::FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // In quiet mode ShowAutoFeedWnd returns null, so no test could open its window.
        video_test::core().quiet_mode = false;
        settings::auto_feed_group_view.reset();
        settings::auto_feed_countdown.reset();
        callback = std::make_unique<PlaylistUpdateCallback>();
        // A plain file stands between the two feeds, so feed index and playlist index differ: kPl2
        // is the second feed but the third item. The part after # is the name its row shows.
        cats = MakePlaylist("Cats", {kPl1 + "#One", "/a.mp4", kPl2 + "#Two"});
        dogs = MakePlaylist("Dogs", {kPl3 + "#Three"});
    }
    void TearDown() override {
        // A test may have closed the window already, hence the null check. The window goes first,
        // while the callback and the base fixture's playlists still exist.
        if (HWND w = auto_feed::AutoFeedWindow()) DestroyWindow(w);
        drv.pump();
        callback.reset();
        settings::auto_feed_group_view.reset();
        settings::auto_feed_countdown.reset();
        FeedTest::TearDown();
    }
    // Changes the stored entry of the playlist's feed.
    void change(std::size_t playlist, const std::string& url, const std::function<void(Info&)>& edit) {
        OptStorage storage = GetStorage(playlist);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(storage);
        for (Info& info : *storage->mutable_info()) {
            // An address that matches no entry changes nothing, and the storage is then written
            // back as it was read.
            if (info.url() == url) edit(info);
        }
        WriteStorage(playlist, storage);
    }
    // Reads the storage anew on each call, so it shows what was really written and not the
    // window's copy. A missing feed fails the test but still returns an empty Info, so the caller
    // can go on.
    Info stored(std::size_t playlist, const std::string& url) {
        const OptStorage storage = GetStorage(playlist);
        if (storage) {
            for (const Info& info : storage->info()) {
                if (info.url() == url) return info;
            }
        }
        ADD_FAILURE() << "no feed " << url;
        return {};
    }
    HWND open() {
        HWND w = ShowAutoFeedWnd(true);
        EXPECT_NE(w, nullptr);
        // The driver looks controls up in its current window, so this must come before drv.item().
        // The list handle is good only until this window is destroyed.
        drv.use(w);
        drv.pump();
        list = drv.item(kAutoFeedList);
        return w;
    }
    std::vector<std::string> headers() {
        HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
        std::vector<std::string> out;
        const auto count = static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char text[64] = {};
            HDITEM item;
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            // The header writes into the local buffer, which is cleared for each column, so a
            // column that returns no text shows as empty and not as its neighbour's title.
            SendMessage(header, HDM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            out.push_back(text);
        }
        return out;
    }
    // The rows' first visible texts under the group headers, as
    // "<header>: <cell 0>".
    std::vector<std::string> grouped_rows() {
        std::vector<std::string> out;
        const auto rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        const std::vector<std::vector<std::string>> cells = drv.cells(kAutoFeedList);
        for (int i = 0; i < rows; ++i) {
            LVITEM item;
            item.mask = LVIF_GROUPID;
            item.iItem = i;
            SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
            // This text stays if the group lookup fills nothing in, so a row without a group
            // appears as "(none): One" and fails the comparison visibly.
            char header[64] = "(none)";
            LVGROUP group;
            group.mask = LVGF_HEADER;
            group.pszHeader = header;
            group.cchHeader = sizeof header;
            // The group is asked for by the id read from the row, not by its position in the list.
            SendMessage(list, LVM_GETGROUPINFO, static_cast<WPARAM>(item.iGroupId),
                        reinterpret_cast<LPARAM>(&group));
            out.push_back(std::string(header) + ": " + cells[static_cast<std::size_t>(i)][0]);
        }
        return out;
    }
    // The context menu as the keyboard opens it.
    void menu(std::function<void(ui::test::Menu&)> script) {
        // The script is set first because the message below returns only after the menu has
        // closed. A position of -1 is what Windows sends when the menu key or Shift+F10 opens a
        // context menu.
        drv.expect_menu(std::move(script));
        SendMessage(drv.current(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), -1);
        drv.pump();
    }
    // Picks an item by its visible text, and an item inside a submenu is reached the same way, as
    // "URL" under "Copy" is. The text is copied into the script.
    void choose(const std::string& item) {
        menu([item](ui::test::Menu& m) { m.choose(item); });
    }

    std::unique_ptr<PlaylistUpdateCallback> callback;
    ui::test::Driver drv;
    std::size_t cats = 0, dogs = 0;
    HWND list = nullptr;
};

// Switches the grouping off and on again in one window, so the columns go from four to five and
// back and the groups have to be rebuilt.
TEST_F(AutoUpdatedWindow, GroupedRowsStandUnderTheirPlaylistsAndUngroupedTheDestinationComesFirst) {
    HWND w = open();
    EXPECT_EQ(drv.title(), "Auto-updated Playlists");
    EXPECT_EQ(headers(), (std::vector<std::string>{"Playlist", "Next Run", "Last Run", "Interval"}));
    EXPECT_TRUE(SendMessage(list, LVM_ISGROUPVIEWENABLED, 0, 0));
    // One group for each playlist, not for each feed: three rows, two groups.
    EXPECT_EQ(SendMessage(list, LVM_GETGROUPCOUNT, 0, 0), 2);
    EXPECT_EQ(grouped_rows(), (std::vector<std::string>{"Cats: One", "Cats: Two", "Dogs: Three"}));
    // The destination is the group's header here, so the row itself starts with the feed's name.
    EXPECT_EQ(drv.cells(kAutoFeedList)[0], (std::vector<std::string>{"One", "", "", "1h"}))
        << "never scheduled, never run";
    drv.snapshot(w, "AutoUpdatedWindow.Grouped");
    drv.lint_layout();

    choose("Group by destination");
    EXPECT_FALSE(settings::auto_feed_group_view.get());
    EXPECT_EQ(headers(),
              (std::vector<std::string>{"Destination", "Playlist", "Next Run", "Last Run", "Interval"}));
    EXPECT_FALSE(SendMessage(list, LVM_ISGROUPVIEWENABLED, 0, 0));
    EXPECT_EQ(drv.rows(kAutoFeedList),
              (std::vector<std::string>{"Cats | One |  |  | 1h", "Cats | Two |  |  | 1h",
                                        "Dogs | Three |  |  | 1h"}));
    drv.snapshot(w, "AutoUpdatedWindow.Ungrouped");
    drv.lint_layout();

    choose("Group by destination");
    EXPECT_EQ(headers().size(), 4u);
    EXPECT_EQ(grouped_rows().back(), "Dogs: Three");
}

TEST_F(AutoUpdatedWindow, NextRunShowsRunningDotsCountdownOrTheTime) {
    auto with_next = [](int64_t next) {
        Info info;
        info.set_next_run(next);
        return info;
    };
    // Running and overdue feeds show as many dots as the clock's seconds modulo 4: none at kNow,
    // one at kNow + 1, three at kNow + 3. A countdown of 3725 seconds is 1h 2m 5s and shows as
    // "1h2m", without the seconds. Without the countdown a time on the same day has no date, while
    // one 86400 seconds later gets it.
    const struct {
        // 0 means no run is planned and -1 that one is in progress; other values are Unix seconds.
        int64_t next;
        int64_t now;
        bool countdown;
        const char* shown;
    } cases[] = {
        {0, kNow, false, ""},
        {0, kNow, true, ""},
        {-1, kNow, false, "running"}, // kNow is a multiple of 4
        {-1, kNow + 3, true, "running..."},
        {kNow + 3725, kNow, true, "1h2m"},
        {kNow, kNow + 1, true, "."}, // due, not yet started
        {kNow - 100, kNow + 2, true, ".."},
        {kNow + 60, kNow, false, "22:14:20"}, // today: the time alone
        {kNow + 86400, kNow, false, "11/15/23 22:13:20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.next) + " at " + std::to_string(c.now));
        EXPECT_EQ(NextRunText(with_next(c.next), c.now, c.countdown), c.shown);
    }
    // The second argument is the present, so seen from the day before, the same moment needs its
    // date.
    EXPECT_EQ(FormatDateTime(kNow, kNow - 86400), "11/14/23 22:13:20");
    // The year of this time is far too large for the int that struct tm keeps it in.
    EXPECT_EQ(FormatDateTime(INT64_MAX, kNow), "") << "a time localtime cannot convert";

    // In the window: the countdown moves with the refresh, and Last Run 0
    // stays empty.
    change(cats, kPl1, [](Info& i) {
        i.set_enabled(true);
        i.set_next_run(kNow + 3725);
    });
    change(cats, kPl2, [](Info& i) { i.set_last_run(kNow - 60); });
    open();
    // 22:13:20 plus 3725 seconds is 23:15:25, still the same day, so no date is shown.
    EXPECT_EQ(drv.cells(kAutoFeedList)[0][1], "23:15:25");
    EXPECT_EQ(drv.cells(kAutoFeedList)[0][2], "");
    EXPECT_EQ(drv.cells(kAutoFeedList)[1][2], "22:12:20");
    choose("Countdown");
    EXPECT_TRUE(settings::auto_feed_countdown.get());
    EXPECT_EQ(drv.cells(kAutoFeedList)[0][1], "1h2m");
    // Clock() is the time the feeds go by, and drv.advance() only fires the window's timers
    // without moving it. With the clock 59 seconds before the run, the refreshed cell reads
    // exactly "59s".
    Clock() = kNow + 3725 - 59;
    drv.advance(1000);
    EXPECT_EQ(drv.cells(kAutoFeedList)[0][1], "59s");
}

TEST_F(AutoUpdatedWindow, UncheckingClearsTheNextRunAndCheckingMakesItDueInFiveSeconds) {
    change(cats, kPl1, [](Info& i) {
        i.set_enabled(true);
        i.set_next_run(kNow + 3600);
    });
    open();
    EXPECT_TRUE(drv.list(kAutoFeedList).checked(0));
    EXPECT_FALSE(drv.list(kAutoFeedList).checked(1));
    drv.list(kAutoFeedList).check(0, false);
    // The storage has changed already, before any refresh.
    EXPECT_FALSE(stored(cats, kPl1).enabled());
    EXPECT_EQ(stored(cats, kPl1).next_run(), 0);
    // The cell and the box are now drawn from the storage again, so this also shows that the
    // refresh does not undo the click.
    drv.advance(1000);
    EXPECT_EQ(drv.cells(kAutoFeedList)[0][1], "");
    EXPECT_FALSE(drv.list(kAutoFeedList).checked(0));

    drv.list(kAutoFeedList).check(0, true);
    EXPECT_TRUE(stored(cats, kPl1).enabled());
    // The run is planned from the current clock, not from the time that was cleared: kNow + 5 is
    // 22:13:25.
    EXPECT_EQ(stored(cats, kPl1).next_run(), kNow + 5);
    drv.advance(1000);
    EXPECT_EQ(drv.cells(kAutoFeedList)[0][1], "22:13:25");
    EXPECT_EQ(stored(cats, kPl2).next_run(), 0) << "the other feed of the playlist is left as it was";
}

TEST_F(AutoUpdatedWindow, UpdateStartsADisabledFeedAndLeavesARunningOneAlone) {
    change(dogs, kPl3, [](Info& i) {
        i.set_enabled(true);
        // Marks the feed as running. "Update" must keep the -1, since a new time here would lose
        // the mark of the run in progress.
        i.set_next_run(-1);
    });
    open();
    drv.list(kAutoFeedList).select(0);
    choose("Update");
    // The run is due at the current clock value, although the feed stays disabled.
    EXPECT_EQ(stored(cats, kPl1).next_run(), kNow);
    EXPECT_FALSE(stored(cats, kPl1).enabled()) << "once, not switched on";
    drv.list(kAutoFeedList).select(2);
    choose("Update");
    EXPECT_EQ(stored(dogs, kPl3).next_run(), -1);
    drv.advance(1000);
    // The clock still stands at kNow, a multiple of 4, so no dots follow the word.
    EXPECT_EQ(drv.cells(kAutoFeedList)[2][1], "running");
}

TEST_F(AutoUpdatedWindow, ARenamedPlaylistRenamesItsGroupAndItsLastFeedGoneTakesRowsAndGroup) {
    open();
    // The name is changed directly in the playlist store, and the window shows it after its next
    // refresh.
    playlists->lists[cats].name = "Kittens";
    drv.advance(1000);
    EXPECT_EQ(grouped_rows(), (std::vector<std::string>{"Kittens: One", "Kittens: Two", "Dogs: Three"}));
    // This was the only feed in Dogs, so its group must go with the row.
    playlists->RemovePath(dogs, kPl3 + "#Three");
    drv.advance(1000);
    EXPECT_EQ(grouped_rows(), (std::vector<std::string>{"Kittens: One", "Kittens: Two"}));
    EXPECT_EQ(SendMessage(list, LVM_GETGROUPCOUNT, 0, 0), 1);
    // The rows of Cats stay in place and the new one is added after them, though it was never in
    // the list when the window opened.
    playlists->Add(cats, {kPl4 + "#Four"});
    drv.advance(1000);
    EXPECT_EQ(grouped_rows().back(), "Kittens: Four") << "a new feed joins the end of its group";
}

TEST_F(AutoUpdatedWindow, TheIntervalDialogAcceptsOnlyDurationTexts) {
    HWND w = open();
    drv.list(kAutoFeedList).select(1);
    // The script must be in place before "Set update interval" is chosen, because the dialog runs
    // inside that command.
    drv.expect_modal(kIntervalDialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.title(), "Set update interval");
        EXPECT_EQ(d.text(kIntervalEdit), "1h");
        EXPECT_TRUE(d.enabled(IDOK));
        d.snapshot(d.current(), "AutoUpdatedWindow.IntervalDialog");
        d.lint_layout();
        // A space inside the text, a fraction and an empty text each disable OK, so none of them
        // can be stored.
        for (const char* refused : {"30 m", "1.5h", ""}) {
            SetDlgItemText(d.current(), kIntervalEdit, refused);
            EXPECT_FALSE(d.enabled(IDOK)) << refused;
        }
        // A bare number counts as seconds, and units can be combined with some left out. The last
        // text, "7d30m", is still in the field when OK is clicked, so it is the one stored.
        for (const char* accepted : {"3600", "7d30m"}) {
            SetDlgItemText(d.current(), kIntervalEdit, accepted);
            EXPECT_TRUE(d.enabled(IDOK)) << accepted;
        }
        d.click(IDOK);
    });
    choose("Set update interval");
    drv.use(w);
    // Seven days and thirty minutes are 606600 seconds. Only the selected row's feed gets them;
    // its neighbour in the same playlist keeps its hour.
    EXPECT_EQ(stored(cats, kPl2).interval(), 7 * 86400 + 30 * 60);
    EXPECT_EQ(stored(cats, kPl1).interval(), 3600);
    drv.advance(1000);
    EXPECT_EQ(drv.cells(kAutoFeedList)[1][3], "7d30m");

    // The feed goes while the dialog is open.
    video_test::LogRecorder log;
    // The feed disappears and the window refreshes while the dialog is still open. OK must then
    // look the feed up again, find nothing, log that and write nothing.
    drv.expect_modal(kIntervalDialog, [this](ui::test::Driver& d) {
        playlists->RemovePath(cats, kPl2 + "#Two");
        d.advance(1000);
        SetDlgItemText(d.current(), kIntervalEdit, "2h");
        d.click(IDOK);
    });
    choose("Set update interval");
    EXPECT_EQ(log.count("could not find feed to apply new update interval"), 1);
    EXPECT_EQ(stored(cats, kPl1).interval(), 3600) << "nothing stored";
}

// The registry as the shell keeps it, noting what enters and leaves.
class recording_registry : public modal_dialog_registry {
public:
    // The handle is kept with each word, so the test can tell that the same dialog enters and
    // leaves.
    std::vector<std::pair<std::string, HWND>> log;
    void enter(HWND dialog) override { log.emplace_back("enter", dialog); }
    void leave(HWND dialog) override { log.emplace_back("leave", dialog); }
};

TEST_F(AutoUpdatedWindow, TheIntervalDialogsSecondInitialisationEndsItsFirstRegistration) {
    service_impl_single_t<recording_registry> registry;
    // The registry is a local object, so it has to be taken out of the core again before this test
    // returns.
    video_test::core().add<modal_dialog_registry>(service_ptr_t<modal_dialog_registry>(&registry));
    open();
    drv.list(kAutoFeedList).select(0);
    // Filled in by the script and used after the dialog is gone, when only the value of the handle
    // still matters.
    HWND dialog = nullptr;
    drv.expect_modal(kIntervalDialog, [&](ui::test::Driver& d) {
        dialog = d.current();
        using entry = std::pair<std::string, HWND>;
        EXPECT_EQ(registry.log, (std::vector<entry>{{"enter", dialog}}));
        // Initialises the dialog a second time with its own stored user data as the parameter. The
        // handler has to leave the registry before it enters again; otherwise the log would hold
        // two entries in a row and one would never be closed.
        SendMessage(dialog, WM_INITDIALOG, 0, GetWindowLongPtr(dialog, DWLP_USER));
        EXPECT_EQ(registry.log, (std::vector<entry>{{"enter", dialog}, {"leave", dialog}, {"enter", dialog}}));
        EXPECT_EQ(d.text(kIntervalEdit), "1h") << "initialised again";
        d.click(IDCANCEL);
    });
    choose("Set update interval");
    video_test::core().clear_class(modal_dialog_registry::class_guid);
    ASSERT_NE(dialog, nullptr);
    using entry = std::pair<std::string, HWND>;
    EXPECT_EQ(registry.log,
              (std::vector<entry>{{"enter", dialog}, {"leave", dialog}, {"enter", dialog}, {"leave", dialog}}))
        << "the second registration ends with the dialog";
}

TEST_F(AutoUpdatedWindow, AStoreTheManagerRefusesIsShownWithItsMessage) {
    service_impl_single_t<recorded_popups> popups;
    video_test::core().add<popup_message_v3>(service_ptr_t<popup_message_v3>(&popups));
    open();
    // A feed comes after the rows were filled: the window's copy of the
    // playlist's feeds is one short.
    playlists->Add(cats, {kPl4 + "#Four"});
    // No refresh runs between the added feed and this click, as it would bring the window's copy
    // up to date. The copy holds two feeds while the playlist now has three, so the manager
    // refuses the store and the popup appears.
    drv.list(kAutoFeedList).check(0, true);
    video_test::core().clear_class(popup_message_v3::class_guid);
    EXPECT_EQ(popups.texts,
              std::vector<std::string>{
                  "Something has changed since this window was opened. Re-open it and try again."});
    EXPECT_EQ(popups.titles, std::vector<std::string>{GetComponentName()});
    // The refusal leaves the storage untouched, even though the box was clicked.
    EXPECT_FALSE(stored(cats, kPl1).enabled());
}

TEST_F(AutoUpdatedWindow, StatisticsAreGreyWithoutLinesAndShowTheLinesOldestFirst) {
    change(cats, kPl2, [](Info& i) {
        // The lines are added with the older one first, and the dialog must keep that order.
        Line* old = i.mutable_stats()->add_line();
        old->set_time(kNow - 2 * 86400);
        old->set_text("fetched 2 items from PL2");
        Line* recent = i.mutable_stats()->add_line();
        recent->set_time(kNow - 30);
        recent->set_text("fetched 1 item from PL2");
    });
    HWND w = open();
    // Collects the texts of the greyed items in menu order, so a single comparison covers which
    // items are grey and which are not.
    auto grey = [](const ui::test::Menu& m) {
        std::vector<std::string> out;
        for (const ui::test::menu_item_state& item : m.items()) {
            if (item.grayed) out.push_back(item.text);
        }
        return out;
    };
    std::vector<std::string> greyed;
    // Both start with the opposite of the expected value, so an item missing from the menu fails
    // the test too.
    bool grouped_checked = false, countdown_checked = true;
    menu([&](ui::test::Menu& m) {
        greyed = grey(m);
        for (const ui::test::menu_item_state& item : m.items()) {
            if (item.text == "Group by destination") grouped_checked = item.checked;
            if (item.text == "Countdown") countdown_checked = item.checked;
        }
        m.dismiss();
    });
    // No row is selected yet, so the commands that need a feed are grey while the two view
    // switches still work.
    EXPECT_EQ(greyed, (std::vector<std::string>{"Update", "Set update interval", "Statistics"}));
    EXPECT_TRUE(grouped_checked);
    EXPECT_FALSE(countdown_checked);
    // This feed has no statistics lines, so selecting it enables the other commands but not
    // "Statistics".
    drv.list(kAutoFeedList).select(0);
    menu([&](ui::test::Menu& m) {
        greyed = grey(m);
        m.dismiss();
    });
    EXPECT_EQ(greyed, std::vector<std::string>{"Statistics"});

    drv.list(kAutoFeedList).select(1);
    std::string text;
    // Different on purpose: if EM_GETSEL wrote nothing, the comparison below would fail.
    ui::DWORD start = 1, end = 2;
    drv.expect_modal(kStatsDialog, [&](ui::test::Driver& d) {
        EXPECT_EQ(d.title(), "Statistics");
        text = d.text(kStatsEdit);
        SendMessage(d.item(kStatsEdit), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                    reinterpret_cast<LPARAM>(&end));
        d.snapshot(d.current(), "AutoUpdatedWindow.StatisticsDialog");
        d.lint_layout();
        d.key("Escape");
    });
    choose("Statistics");
    // The line from two days ago carries its date, while the one from 30 seconds ago shows the
    // time alone. Each line ends with a carriage return and a line feed, the break an edit control
    // needs.
    EXPECT_EQ(text, "11/12/23 22:13:20, fetched 2 items from PL2\r\n22:12:50, fetched 1 item from PL2\r\n");
    EXPECT_EQ(start, end) << "nothing selected";
    // Escape closed the statistics dialog only, and the list window is still there.
    EXPECT_TRUE(IsWindow(w));
}

// The context menu's "Copy" submenu acts on the playlist item of the
// selected row's own feed: each row copies its own item, even where the
// playlist holds other items first; with no row selected it is grey.
TEST_F(AutoUpdatedWindow, TheCopySubmenuCopiesTheFieldsOfTheSelectedRowsFeedItem) {
    zu::menus::ContextMenuEnvironment& env = zu::menus::TheContextMenuEnvironment();
    // The environment is shared by the whole process, and the function put into it below refers to
    // a local vector, so the copy is written back at the end.
    const zu::menus::ContextMenuEnvironment saved = env;
    std::vector<std::string> clipboard;
    env.set_clipboard = [&](const std::string& text) {
        clipboard.push_back(text);
        return true;
    };
    open();
    std::vector<std::string> copy_items;
    menu([&](ui::test::Menu& m) {
        for (const ui::detail::menu_item_view& item : ui::detail::menu_items(m.handle())) {
            if (item.text != "Copy" || !item.submenu) continue;
            for (const ui::detail::menu_item_view& copy : ui::detail::menu_items(item.submenu))
                copy_items.push_back(copy.text + ((copy.state & ui::MFS_GRAYED) ? " (grey)" : ""));
        }
        m.dismiss();
    });
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(copy_items.empty());
    EXPECT_EQ(copy_items.front(), "URL (grey)");
    for (const std::string& item : copy_items)
        EXPECT_NE(item.find("(grey)"), std::string::npos) << item << ": no row is selected";

    // Row and playlist positions differ: row 1 is the third item of Cats, and taking the row
    // number as an item index would copy the plain file instead. Row 2 belongs to Dogs, where its
    // feed is the first item.
    const struct {
        int row;
        const char* url;
    } cases[] = {
        {1, "list=PL2"}, // the second feed item of its playlist, after a plain file
        {0, "list=PL1"},
        {2, "list=PL3"}, // another playlist's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        clipboard.clear();
        drv.list(kAutoFeedList).select(c.row);
        choose("URL");
        ASSERT_EQ(clipboard.size(), 1u);
        EXPECT_NE(clipboard[0].find(c.url), std::string::npos) << clipboard[0];
        // Several copied items would be separated by line breaks, so their absence shows that just
        // one was taken.
        EXPECT_EQ(clipboard[0].find('\n'), std::string::npos) << "one item: " << clipboard[0];
    }
    EXPECT_TRUE(IsWindow(drv.current())) << "a copy command is no window command";
    env = saved;
}

TEST_F(AutoUpdatedWindow, WhileAModalDialogRunsTheDialogsBringItForwardInsteadOfOpening) {
    // Without a line "Statistics" would be grey and could not be chosen.
    change(cats, kPl1, [](Info& i) { i.mutable_stats()->add_line()->set_text("fetched 1 item from PL1"); });
    service_impl_single_t<busy_modal> modal;
    video_test::core().add<modal_dialog_state>(service_ptr_t<modal_dialog_state>(&modal));
    open();
    drv.list(kAutoFeedList).select(0);
    choose("Set update interval"); // an unscripted dialog would fail the test
    choose("Statistics");
    video_test::core().clear_class(modal_dialog_state::class_guid);
    // One poke for each of the two commands, and no dialog for either.
    EXPECT_EQ(modal.pokes, 2);
}

TEST_F(AutoUpdatedWindow, HelpOpensThePageAtTheSectionOfEachWindow) {
    change(cats, kPl1, [](Info& i) { i.mutable_stats()->add_line()->set_text("fetched 1 item from PL1"); });
    service_impl_single_t<recorded_opener> opener;
    // Openers registered earlier are removed first, so the recorder is the only one left to be
    // found.
    video_test::core().clear_class(web_address_opener::class_guid);
    video_test::core().add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
    open();
    drv.list(kAutoFeedList).select(0);
    drv.key("F1");
    drv.expect_modal(kIntervalDialog, [](ui::test::Driver& d) {
        d.key("F1");
        d.click(IDCANCEL);
    });
    choose("Set update interval");
    drv.expect_modal(kStatsDialog, [](ui::test::Driver& d) {
        // This is the command the question mark button in a title bar sends, and it has to lead to
        // the same help as F1.
        SendMessage(d.current(), WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
        d.key("Escape");
    });
    choose("Statistics");
    video_test::core().clear_class(web_address_opener::class_guid);
    const std::string page = "https://www.deridod.invalid/help/auto_updated_playlists/";
    // The list window opens the page itself; each dialog adds the anchor of its own section. The
    // order is that of the key presses above.
    EXPECT_EQ(opener.opened,
              (std::vector<std::string>{page, page + "#Update_interval", page + "#Statistics"}));
}

TEST_F(AutoUpdatedWindow, LeftOpenAtExitItReturnsUnactivatedAndClosedByTheUserItDoesNot) {
    // A window class can be registered only once under its name, so the static keeps the result.
    // The lambda captures nothing, which lets it serve as a plain window procedure.
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(h, m, wp, lp); };
        wc.lpszClassName = "AutoFeedOther";
        return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    HWND other = CreateWindowEx(0, "AutoFeedOther", "Other", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
    // Another window has to be active first, or the later check could not tell whether the
    // returning window took the activation.
    SetActiveWindow(other);
    drv.pump();
    HWND w = ShowAutoFeedWnd(true);
    ASSERT_NE(w, nullptr);
    drv.pump();
    EXPECT_EQ(ShowAutoFeedWnd(true), w) << "one window";
    EXPECT_TRUE(AutoFeedWndOpenSetting());
    // The player exits: the window goes, the flag stays.
    DestroyWindow(w);
    drv.pump();
    EXPECT_EQ(auto_feed::AutoFeedWindow(), nullptr);
    EXPECT_TRUE(AutoFeedWndOpenSetting());
    SetActiveWindow(other);
    drv.pump();

    service_impl_single_t<AutoFeedWndInit> start;
    // Stands for the next start: the flag is still set, so the window is opened again.
    start.on_init();
    drv.pump();
    HWND back = auto_feed::AutoFeedWindow();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(IsWindowVisible(back));
    EXPECT_EQ(GetActiveWindow(), other) << "not activated";

    // Closes the window as its user would, which clears the flag; the second on_init() must then
    // open nothing.
    PostMessage(back, WM_CLOSE, 0, 0);
    drv.pump();
    EXPECT_EQ(auto_feed::AutoFeedWindow(), nullptr);
    EXPECT_FALSE(AutoFeedWndOpenSetting());
    start.on_init();
    drv.pump();
    EXPECT_EQ(auto_feed::AutoFeedWindow(), nullptr);
    DestroyWindow(other);
}

TEST_F(AutoUpdatedWindow, TheViewMenusEntryOpensAndClosesItAndQuietModeOpensNothing) {
    // The menu keeps its tool windows in an array indexed by the enum, so the entry is found by
    // its number and not by its text.
    const zu::menus::ToolWindowEntry& tool =
        zu::menus::TheMenuWindows().tools[static_cast<int>(zu::menus::ToolWindow::auto_playlists)];
    // Calling an empty function would throw, so the entry is checked before its first use.
    ASSERT_TRUE(tool.toggle);
    tool.toggle();
    drv.pump();
    EXPECT_TRUE(tool.is_open());
    EXPECT_NE(auto_feed::AutoFeedWindow(), nullptr);
    tool.toggle();
    drv.pump();
    EXPECT_FALSE(tool.is_open());
    // Closing through the menu counts as the user's own choice, so the window will not come back
    // at the next start.
    EXPECT_FALSE(AutoFeedWndOpenSetting());
    video_test::core().quiet_mode = true;
    EXPECT_EQ(ShowAutoFeedWnd(true), nullptr);
    // Quiet mode belongs to the shared core, so it is switched off again for whatever runs next.
    video_test::core().quiet_mode = false;
}

} // namespace
