// The search options' dialogs as a user meets them, driven on the headless
// window layer: what they show, what typing and OK store, the error box of
// a field that does not read, and the modal check before they open.
#include "plugins/video/search/dialogs/search_dialogs.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/common/date_time_picker.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/dialogs/history_combo_box.h"
#include "plugins/video/search/kinds/channel_option.h"
#include "plugins/video/search/kinds/mixed_config.h"
#include "plugins/video/search/kinds/playlist_config.h"
#include "plugins/video/search/option_dialogs.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/search/uploaded_group.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/ui/modal_dialog.h"

namespace {

using namespace ui;

constexpr int kTemplate = 0; // a template made in memory has no number
// The property under which the limit test reads the edit box's accessible name, expecting "Limit"
// there while the dialog is open.
constexpr IID kName{0xC3A6921B, 0x4A99, 0x44F1, {0xBC, 0xA6, 0x61, 0x18, 0x70, 0x52, 0xC4, 0x31}};

// The modal state as the shell keeps it: a dialog may be open.
class FakeModalState : public modal_dialog_state {
public:
    bool can_create_new() override { return !open; }
    void poke_existing() override { ++pokes; }
    bool open = false;
    int pokes = 0;
};
// One instance serves the whole test program. Tests reach it through get_static_instance, and
// SetUp puts open and pokes back, since they would otherwise carry over from test to test.
service_factory_single_t<FakeModalState> g_modal;

// The boxes the dialogs showed, instead of the player's.
std::vector<std::string>& Boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}
// Stores the message text and returns at once, so a dialog that reports an error carries on
// without anyone answering a box. Tests then read the messages from Boxes() in the order they
// came.
int RecordBox(const std::string& text, unsigned, void*, const std::string&) {
    Boxes().push_back(text);
    return 1;
}

LRESULT plain_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Gives each test a visible owner window, a driver, and recorded message boxes. The modal state,
// the box list and the published history outlive a single test, so SetUp resets them rather than
// relying on the test before.
class SearchDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // The controls a test creates itself (a dialog registers them too).
        register_controls();
        // SetUp runs for each test, but a window class name can be registered once per process;
        // the static runs the registration the first time and keeps its result for later tests.
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = plain_window;
            wc.lpszClassName = "SearchDialogOwner";
            return RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        owner = CreateWindowEx(0, "SearchDialogOwner", "Owner", WS_POPUP | WS_VISIBLE, 200, 150, 600, 400,
                               nullptr, nullptr, nullptr, nullptr);
        drv.pump();
        SetMessageBoxRunner(RecordBox);
        Boxes().clear();
        g_modal.get_static_instance().open = false;
        g_modal.get_static_instance().pokes = 0;
        stored::published_history.reset();
    }
    // GoogleTest calls this even when an ASSERT in SetUp has failed, so owner may still be null
    // here; IsWindow covers that as well as a window already destroyed.
    void TearDown() override {
        SetMessageBoxRunner(nullptr);
        if (IsWindow(owner)) DestroyWindow(owner);
    }

    test::Driver drv;
    HWND owner = nullptr;
};

TEST_F(SearchDialogs, LimitDialogShowsItsRangeAndNameAndStoresTheTypedNumber) {
    // Each row is the typed text, the upper limit and the number expected back. The lower limit is
    // 1, so "0" becomes 1, and "51" with a limit of 50 becomes 50. Text that is no number, and
    // "-3" too, gives the upper limit, neither 1 nor the 20 the dialog was opened with.
    struct Case {
        const char* typed;
        int max;
        int stored;
    } cases[] = {{"0", 50, 1},   {"51", 50, 50},       {"abc", 50, 50},
                 {"-3", 50, 50}, {"1001", 1000, 1000}, {"7", 50, 7}};
    for (const auto& c : cases) {
        std::string caption;
        int low = 0, high = 0;
        std::optional<ui::acc::annotation> name_open;
        HWND box = nullptr;
        drv.expect_modal(kTemplate, [&](test::Driver& d) {
            caption = get_window_text(d.current());
            SendMessage(d.item(ss::kLimitSpin), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                        reinterpret_cast<LPARAM>(&high));
            // The handle is kept outside the handler because the name is looked up twice: here
            // while the dialog is open, and again after LimitDlg has returned.
            box = d.item(ss::kLimitBox);
            name_open = ui::acc::window_annotation(box, OBJID_CLIENT, 0, kName);
            // Emptied first so that the typed characters stand alone and do not join the text the
            // dialog opened with.
            SetWindowText(d.item(ss::kLimitBox), "");
            d.type(ss::kLimitBox, c.typed);
            d.click(IDOK);
        });
        const auto stored = ss::LimitDlg(owner, 20, c.max);
        // An assertion that ends the test, since the next line dereferences the optional and must
        // not do so when it is empty.
        ASSERT_TRUE(stored) << c.typed;
        EXPECT_EQ(*stored, c.stored) << c.typed;
        EXPECT_EQ(caption, "Limit");
        EXPECT_EQ(low, 1);
        EXPECT_EQ(high, c.max);
        EXPECT_EQ(name_open, ui::acc::annotation("Limit"));
        EXPECT_FALSE(IsWindow(box) && ui::acc::window_annotation(box, OBJID_CLIENT, 0, kName))
            << "the name goes with the dialog";
    }
}

TEST_F(SearchDialogs, LimitCancelStoresNothingAndAnOpenDialogIsPoked) {
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_MIXED);
    ss::SiteSearch search(message);
    // The base from which the search counts its command ids. F + 8 + 26 is 134 here, and the first
    // call below shows that this command opens the limit dialog.
    constexpr uint32_t F = 100;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        d.type(ss::kLimitBox, "9");
        d.click(IDCANCEL);
    });
    EXPECT_TRUE(search.Command(owner, F + 8 + 26, F, false));
    EXPECT_EQ(message.mixed().limit(), 50);
    // The getter answers 50 for a field that was never set, so the value alone proves little;
    // has_limit shows that the typed 9 was not written.
    EXPECT_FALSE(message.mixed().has_limit());

    // No handler is queued for this second call, as no dialog is expected: the command has to stop
    // at can_create_new, poke the open dialog once and still report itself handled.
    g_modal.get_static_instance().open = true;
    EXPECT_TRUE(search.Command(owner, F + 8 + 26, F, false)) << "handled, though nothing opens";
    EXPECT_EQ(g_modal.get_static_instance().pokes, 1);
    EXPECT_FALSE(message.mixed().has_limit());
}

// Three attempts in one dialog. "P1W" does not read as a period, "PT1H" to "PT1H" fails because
// start must be less than end, and "P1WT" with an empty end is accepted. That gives two error
// boxes, and the dialog is counted as still open after each.
TEST_F(SearchDialogs, PeriodDialogReportsTheFieldAndStaysOpen) {
    ssc_deridod::NamedPublished item;
    item.mutable_published()->set_relative(true);
    int oks = 0;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        EXPECT_EQ(get_window_text(d.current()), "Set time period");
        d.type(ss::kPeriodStart, "P1W");
        d.click(IDOK);
        oks += IsWindow(d.current()) ? 1 : 0;
        SetWindowText(d.item(ss::kPeriodStart), "PT1H");
        d.type(ss::kPeriodEnd, "PT1H");
        d.click(IDOK);
        oks += IsWindow(d.current()) ? 1 : 0;
        SetWindowText(d.item(ss::kPeriodStart), "P1WT");
        SetWindowText(d.item(ss::kPeriodEnd), "");
        d.click(IDOK);
    });
    ASSERT_TRUE(ss::PeriodDlg(owner, item));
    EXPECT_EQ(oks, 2) << "the dialog stayed open after each error";
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0], "Error parsing 'Start' field\n\ninvalid time interval format");
    EXPECT_EQ(Boxes()[1], "Error parsing 'End' field\n\nstart period must be less than end period");
    // One week is 7 * 86400 = 604800 seconds. The empty end is stored as 0, which PeriodText shows
    // as an open end, hence the infinity sign in the range.
    EXPECT_EQ(item.published().start(), 604800);
    EXPECT_EQ(item.published().end(), 0);
    EXPECT_EQ(ss::PeriodText(item.published()), "[P1WT, ∞)");
}

TEST_F(SearchDialogs, ErrorsStoreNothingAndCancelKeepsThePeriod) {
    ssc_deridod::Playlist playlist;
    ssc_deridod::PlaylistConfig config(playlist);
    ss::OptionMenu menu;
    constexpr uint32_t F = 500;
    // The menu is built just to learn the id of "Set time period": it is looked up by its text, so
    // the test does not depend on the position of the item within the group.
    config.BuildMenu(menu, F, true);
    uint32_t set_period = 0;
    for (const auto& item : menu.Find("Uploaded")->items())
        if (item.text == "Set time period") set_period = item.id;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        d.type(ss::kPeriodStart, "P1W");
        d.click(IDOK);
        d.click(IDCANCEL);
    });
    EXPECT_TRUE(config.Command(owner, set_period, F, true));
    // The playlist must not even hold an empty published message: neither the refused OK nor the
    // Cancel after it may create one.
    EXPECT_FALSE(playlist.has_published());
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(SearchDialogs, DateDialogStoresUtcMidnightsAndWantsStartBeforeEnd) {
    ssc_deridod::NamedPublished item;
    // 1700000000 is 2023-11-14 22:13:20 in UTC. The late hour makes the check on the shown day
    // meaningful, because a clock two hours ahead of UTC would already show the 15th.
    item.mutable_published()->set_start(1700000000);
    item.mutable_published()->set_end(1710000000);
    std::optional<std::array<int, 3>> shown_start;
    std::string end_text;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        EXPECT_EQ(get_window_text(d.current()), "Set date range");
        shown_start = d.date(ss::kPeriodStart);
        end_text = get_window_text(d.item(ss::kPeriodEnd));
        d.set_date(ss::kPeriodStart, 2024, 1, 1);
        // The same day in both fields makes start equal to end, which is refused; the error names
        // the End field. Clearing End then removes the upper bound, so the second OK goes through.
        d.set_date(ss::kPeriodEnd, 2024, 1, 1);
        d.click(IDOK);
        d.clear_date(ss::kPeriodEnd);
        EXPECT_FALSE(d.date(ss::kPeriodEnd));
        d.click(IDOK);
    });
    ASSERT_TRUE(ss::DateDlg(owner, item));
    EXPECT_EQ(shown_start, (std::array<int, 3>{2023, 11, 14})) << "the UTC day of the stored start";
    // The window text of the end picker is its label, even though an end date was stored; the date
    // itself is read through the driver's date call.
    EXPECT_EQ(end_text, "End");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "Error parsing 'End' field\n\nstart date must be less than end date");
    // 1704067200 is 2024-01-01 00:00:00 in UTC, the start of the chosen day. The cleared end is
    // stored as 0.
    EXPECT_EQ(item.published().start(), 1704067200);
    EXPECT_EQ(item.published().end(), 0);
}

TEST_F(SearchDialogs, DatePickerKeyboard) {
    // The picker alone: Space on the check box, Up and Down in a field.
    HWND picker =
        CreateWindowEx(0, DATETIMEPICK_CLASS, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHOWNONE, 10, 10,
                       150, 20, owner, reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
    ASSERT_NE(picker, nullptr);
    SYSTEMTIME day;
    day.wYear = 2024;
    day.wMonth = 2;
    day.wDay = 29;
    EXPECT_TRUE(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day)));
    // February has no 30th even in a leap year, so the message is refused and the picker keeps the
    // 29th, from which the key presses below start.
    day.wDay = 30;
    EXPECT_FALSE(SendMessage(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day)));
    // With no structure to fill in, reading the date reports GDT_ERROR.
    EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
    SendMessage(picker, WM_LBUTTONDOWN, 0, 0);
    // The keys walk the fields in the order day, month, year, and a value wraps within its own
    // field without carrying into the next. Changing the day first matters: day 1 exists in every
    // month and year, whereas the 29th of February would not survive the step to 2025.
    SendMessage(picker, WM_KEYDOWN, VK_UP, 0); // day 29 -> 1 (February of a leap year)
    SendMessage(picker, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessage(picker, WM_KEYDOWN, VK_DOWN, 0); // month 2 -> 1
    SendMessage(picker, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessage(picker, WM_KEYDOWN, VK_UP, 0); // 2025
    ASSERT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day)), GDT_VALID);
    EXPECT_EQ(day.wYear, 2025);
    EXPECT_EQ(day.wMonth, 1);
    EXPECT_EQ(day.wDay, 1);
    SendMessage(picker, WM_KEYDOWN, VK_SPACE, 0);
    // Space clears the check box, and the picker then reports no date. DTS_SHOWNONE in the
    // creation style is what gives it that state.
    EXPECT_EQ(SendMessage(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day)), GDT_NONE);
    DestroyWindow(picker);
}

TEST_F(SearchDialogs, LocationDialogNormalisesAndReportsTheFirstBadField) {
    ssc_deridod::NamedLocation item;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        EXPECT_EQ(get_window_text(d.current()), "Enter the coordinates");
        // Both fields are wrong at first, the latitude by being above 90 and the radius by lacking
        // a unit, yet one OK yields one box, for Center. Once the center reads, the second OK
        // reports the radius.
        d.type(ss::kLocationCenter, "91,0");
        d.type(ss::kLocationRadius, "5");
        d.click(IDOK);
        SetWindowText(d.item(ss::kLocationCenter), " ( 37.42307 , -122.08427 ) ");
        d.click(IDOK);
        SetWindowText(d.item(ss::kLocationRadius), "5 KM");
        d.click(IDOK);
    });
    ASSERT_TRUE(ss::LocationDlg(owner, item));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0],
              "Error parsing 'Center' field\n\nInvalid latitude value 91. Valid range is [-90, 90].");
    // Just the start of this message is compared, which leaves the wording of the radius error
    // open.
    EXPECT_EQ(Boxes()[1].rfind("Error parsing 'Radius' field\n\n", 0), 0u);
    // Blanks are taken out of both values before they are stored: the padded center loses those
    // around the brackets and the comma, and "5 KM" becomes "5KM".
    EXPECT_EQ(item.location().coordinates(), "(37.42307,-122.08427)");
    EXPECT_EQ(item.location().radius(), "5KM");
}

TEST_F(SearchDialogs, ChannelIdDialogKeepsWhatWasTypedAndShowsItAgain) {
    auto& history = ssc_deridod::ChannelHistory();
    // The history is shared state that lasts beyond one dialog, so the test empties it before it
    // starts and again when it is done.
    history.wipe();
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        d.type(ss::kChannelBox, "https://h/user/x");
        d.click(IDOK);
        SetWindowText(d.item(ss::kChannelBox), "");
        d.type(ss::kChannelBox, "https://h/channel/UCab/videos");
        d.click(IDOK);
    });
    EXPECT_EQ(ss::ChannelIdDlg(owner, ""), "UCab");
    EXPECT_EQ(Boxes().size(), 1u) << "the user URL was refused";
    // The dialog returns the bare id "UCab", but the history keeps the whole URL as typed. The
    // refused user URL left no entry.
    EXPECT_EQ(history.items(), (std::vector<std::string>{"https://h/channel/UCab/videos"}));
    std::string shown;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        shown = get_window_text(d.item(ss::kChannelBox));
        d.click(IDCANCEL);
    });
    EXPECT_FALSE(ss::ChannelIdDlg(owner, "UCab"));
    // Opened with just the id, the dialog finds the history entry that belongs to it and shows
    // that URL instead of "UCab".
    EXPECT_EQ(shown, "https://h/channel/UCab/videos");
    history.wipe();
}

TEST_F(SearchDialogs, ChannelBoxContextMenuRemovesTheShownItemAndWipesKeepingTheText) {
    auto& history = ssc_deridod::ChannelHistory();
    history.wipe();
    history.add_item("UCone");
    history.add_item("UCtwo");
    std::vector<std::string> rows_after_remove, rows_after_wipe;
    std::string text_after_wipe;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        HWND box = d.item(ss::kChannelBox);
        EXPECT_EQ(d.rows(ss::kChannelBox), (std::vector<std::string>{"UCtwo", "UCone"}));
        // The text picks the entry to remove: "Remove this history item" acts on what the box
        // shows, so "UCtwo" goes and "UCone" stays.
        SetWindowText(box, "UCtwo");
        d.expect_menu([](test::Menu& menu) { menu.choose("Remove this history item"); });
        // A position of -1, -1 is how Windows marks a context menu opened from the keyboard. The
        // menu choice is queued beforehand because SendMessage does not return until the message
        // has been handled.
        SendMessage(box, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box), MAKELPARAM(-1, -1));
        rows_after_remove = d.rows(ss::kChannelBox);
        d.expect_menu([](test::Menu& menu) { menu.choose("Wipe history"); });
        SendMessage(box, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box), MAKELPARAM(-1, -1));
        rows_after_wipe = d.rows(ss::kChannelBox);
        text_after_wipe = get_window_text(box);
        d.click(IDCANCEL);
    });
    EXPECT_FALSE(ss::ChannelIdDlg(owner, ""));
    EXPECT_EQ(rows_after_remove, (std::vector<std::string>{"UCone"}));
    EXPECT_TRUE(rows_after_wipe.empty());
    // The text survives both the removal of its own entry and the wipe of the list.
    EXPECT_EQ(text_after_wipe, "UCtwo");
    // Changes made through the menu take effect at once; closing the dialog with Cancel does not
    // bring the entries back.
    EXPECT_TRUE(history.items().empty());
}

// A box taken over with commit on Enter, in a window of its own.
LRESULT commit_parent(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Counts commit notifications through a pointer to the test's counter kept in the window's
    // user data. The pointer is null until the test sets it, and messages sent during window
    // creation arrive before that, hence the check.
    if (msg == WM_COMMAND && HIWORD(wparam) == ss::kHistoryCommit) {
        auto* commits = reinterpret_cast<int*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (commits) ++*commits;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(SearchDialogs, HistoryBoxCommitsOnEnterAndDeletesTheSelectedEntry) {
    static const bool registered = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = commit_parent;
        wc.lpszClassName = "HistoryBoxParent";
        return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    cfg_dropdown_history history(
        {0x1d6a2b14, 0x3c4e, 0x4f10, {0x8a, 0x11, 0x20, 0x33, 0x44, 0x55, 0x66, 0x77}}, 10);
    history.add_item("old");
    HWND parent = CreateWindowEx(0, "HistoryBoxParent", "Box", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
                                 owner, nullptr, nullptr, nullptr);
    int commits = 0;
    SetWindowLongPtr(parent, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&commits));
    HWND combo =
        CreateWindowEx(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 10, 10, 200, 100,
                       parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(31)), nullptr, nullptr);
    {
        // The inner scope ends the life of this object before DestroyWindow takes away the combo
        // box it has subclassed.
        ss::HistoryComboBox box(history, true);
        box.SubclassWindow(combo);
        // No modal dialog is running in this test, so the driver has to be told which window its
        // keys and control ids refer to.
        drv.use(parent);
        EXPECT_EQ(drv.rows(31), (std::vector<std::string>{"old"}));
        drv.key("Enter"); // nothing typed: consumed, nothing committed
        drv.type(31, "new");
        drv.key("Enter");
        drv.pump();
        // Enter was pressed twice, but with an empty box it must not commit, so the count is 1.
        // The new entry goes in front of "old".
        EXPECT_EQ(commits, 1);
        EXPECT_EQ(history.items(), (std::vector<std::string>{"new", "old"}));
        EXPECT_EQ(drv.rows(31), (std::vector<std::string>{"new", "old"}));
        // Delete with the list open removes the entry the box shows.
        SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
        // Index 1 is "old", as the rows are now "new", "old".
        SendMessage(combo, CB_SETCURSEL, 1, 0);
        drv.key("Delete");
        EXPECT_EQ(history.items(), (std::vector<std::string>{"new"}));
        SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
    }
    DestroyWindow(parent);
}

TEST_F(SearchDialogs, TextDialogTrimsAndWantsText) {
    // Starts as true, the value the final check rejects, so the test also fails if the handler
    // never runs.
    bool ok_enabled_when_empty = true;
    drv.expect_modal(kTemplate, [&](test::Driver& d) {
        EXPECT_EQ(get_window_text(d.item(ss::kTextLabel)), "Pattern");
        SetWindowText(d.item(ss::kTextEdit), "");
        // The change notification is sent by hand so that the dialog looks at the emptied text
        // again and updates OK before its style is read below.
        SendMessage(d.current(), WM_COMMAND, MAKEWPARAM(ss::kTextEdit, EN_CHANGE),
                    reinterpret_cast<LPARAM>(d.item(ss::kTextEdit)));
        ok_enabled_when_empty = (GetWindowLongPtr(d.item(IDOK), GWL_STYLE) & WS_DISABLED) == 0;
        d.type(ss::kTextEdit, "  abc  ");
        SendMessage(d.current(), WM_COMMAND, MAKEWPARAM(ss::kTextEdit, EN_CHANGE),
                    reinterpret_cast<LPARAM>(d.item(ss::kTextEdit)));
        d.click(IDOK);
    });
    EXPECT_EQ(ss::StrDlg(owner, "Add playlist", "Pattern", "old"), "abc");
    EXPECT_FALSE(ok_enabled_when_empty);
}

} // namespace
