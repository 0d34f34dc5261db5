// The cookie list as a user meets it: its columns and their widths, the
// Expires texts, the sort order and header marks, its keys and context
// menu, and in-place editing of the selected rows through the engine.
#include "plugins/video/inet/ui/cookie_list_ctrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace ui;
using inet::Cookie;
using inet::CookieListCtrl;

// The tests reach the list through this id, and dialog_proc counts only the notices that carry it
// as idFrom.
constexpr int kList = 12101;
// A second control that can take the focus: clicking it makes an open cell editor lose the focus,
// which the tests use to apply an edit.
constexpr int kOther = 12199;
constexpr DialogItem kItems[] = {
    {kList, WC_LISTVIEW, "", 7, 7, 584, 165,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 0},
    {kOther, "Button", "Other", 7, 179, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
};
constexpr DialogTemplate kDialog{.id = 12190,
                                 .cx = 600,
                                 .cy = 200,
                                 .style = WS_POPUP | WS_CAPTION | WS_THICKFRAME,
                                 .caption = "Cookie list",
                                 .items = kItems};

// The address of the static serves as a module handle that is not null and that no other object in
// the process shares. Nothing is read through it. It has to be the same value for register_dialog
// and for drv.window, or the template would not be found.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// Global because dialog_proc is a plain function with no fixture to reach. SetUp clears it, and a
// test clears it again right before the step whose notices it counts.
int g_changes = 0;

INT_PTR dialog_proc(HWND, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == inet::CLN_CHANGED &&
        reinterpret_cast<const NMHDR*>(lparam)->idFrom == kList)
        ++g_changes;
    // FALSE tells the dialog manager that the message was not handled, so its default handling
    // still runs, for the counted notices too.
    return FALSE;
}

// Sets only the three texts and leaves path, expiry and flags at the defaults of Cookie. The sort
// and flag tests lean on those defaults: subdomains and secure start as true, and the path sorts
// before "/b".
Cookie cookie(std::string domain, std::string name, std::string value = "v") {
    Cookie c;
    c.domain = std::move(domain);
    c.name = std::move(name);
    c.value = std::move(value);
    return c;
}

// Each test gets a new dialog with a real list view, and ctrl attached to that list. Input goes in
// through drv as keys, clicks and menu picks. Results are read back from the window by messages,
// from ctrl by CookieAt and size, and from g_changes. As ctrl is declared after drv, it is
// destroyed before it.
class CookieList : public ::testing::Test {
protected:
    // The time zone is fixed first, because the Expires column shows local time and the expected
    // texts are written for UTC. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        video_test::core();
        register_controls();
        // The fixture is built anew for each test, while the template stays registered for the
        // whole process. The static makes the registration run once and keeps its result for the
        // later tests.
        static const bool registered = register_dialog(module(), &kDialog) != FALSE;
        ASSERT_TRUE(registered);
        g_changes = 0;
        dialog = drv.window({.dialog = kDialog.id, .module = module(), .proc = dialog_proc});
        ASSERT_NE(dialog, nullptr);
        list = GetDlgItem(dialog, kList);
        ASSERT_TRUE(ctrl.Attach(list));
        drv.pump();
    }
    // The IsWindow check covers a SetUp that stopped before the dialog existed, when the handle is
    // still null. The pump delivers what the destruction left in the queue while ctrl and drv are
    // still alive.
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
        drv.pump();
    }

    int width(int column) { return static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, column, 0)); }
    // Returns the sort mark alone: HDF_SORTDOWN, HDF_SORTUP, or 0 for a column without one. The
    // other format bits, such as the alignment, are masked off so that they can't disturb the
    // comparison.
    int header_format(int column) {
        HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
        HDITEM item;
        item.mask = HDI_FORMAT;
        SendMessage(header, HDM_GETITEM, column, reinterpret_cast<LPARAM>(&item));
        return item.fmt & (HDF_SORTDOWN | HDF_SORTUP);
    }
    // Selection and focus are set apart, so the focus may lie on a row outside the selection:
    // select({0, 1}, 3) selects two rows and focuses a third, and select({}, 0) leaves a focused
    // row with nothing selected.
    void select(std::vector<int> rows, int focus) {
        LVITEM none;
        none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        // Row -1 addresses all rows at once. The mask names both bits while the state stays empty,
        // so whatever an earlier step had selected or focused is cleared.
        SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
        for (int row : rows) {
            LVITEM on;
            on.stateMask = on.state = LVIS_SELECTED;
            SendMessage(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&on));
        }
        LVITEM focused;
        focused.stateMask = focused.state = LVIS_FOCUSED;
        SendMessage(list, LVM_SETITEMSTATE, focus, reinterpret_cast<LPARAM>(&focused));
        // Keys go to the focused window, so without this the next drv.key would not reach the
        // list.
        SetFocus(list);
        drv.pump();
    }
    // The cell editor is a child of the list and exists only during an edit. Null therefore means
    // that no cell is being edited, which is how the tests tell an open edit from a closed one.
    HWND editor() { return GetDlgItem(list, inet::kCellEditor); }
    // Gives the texts from top to bottom as displayed, so comparing the vector checks the row
    // order as well as the contents.
    std::vector<std::string> column_texts(int column) {
        std::vector<std::string> out;
        for (const auto& row : drv.cells(kList))
            out.push_back(row[static_cast<size_t>(column)]);
        return out;
    }
    // The proportional columns' widths against the free width.
    void expect_proportions() {
        // Columns 1, 4, 6 and 7 keep a fixed width, and the other four split the rest by 0.25,
        // 0.15, 0.15 and 0.45, which add up to 1. Each share is cut to whole pixels: with 1003
        // free pixels they are 250, 150, 150 and 451, so two pixels stay unused. The control has
        // to cut in the same way to match.
        RECT client{};
        GetClientRect(list, &client);
        int fixed = 0;
        for (int i : {1, 4, 6, 7})
            fixed += width(i);
        const int free = client.right - fixed;
        EXPECT_EQ(width(3), static_cast<int>(free * 0.25));
        EXPECT_EQ(width(0), static_cast<int>(free * 0.15));
        EXPECT_EQ(width(2), static_cast<int>(free * 0.15));
        EXPECT_EQ(width(5), static_cast<int>(free * 0.45));
    }

    test::Driver drv;
    HWND dialog = nullptr;
    HWND list = nullptr;
    CookieListCtrl ctrl;
};

TEST_F(CookieList, EightHeadersAndTheTextColumnsShareTheFreeWidth) {
    HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) {
        char text[64] = {};
        HDITEM item;
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessage(header, HDM_GETITEM, i, reinterpret_cast<LPARAM>(&item));
        texts.push_back(text);
    }
    // The positions in this list are the column numbers used by the other tests: 0 is Domain, 3
    // Name, 4 Expires, 5 Value and 6 Secure.
    EXPECT_EQ(texts, (std::vector<std::string>{"Domain", "Subdomains", "Path", "Name", "Expires", "Value",
                                               "Secure", "HttpOnly"}));
    // With HDS_NOSIZING the user can't drag the dividers, so the computed widths are the only
    // ones.
    EXPECT_NE(GetWindowLongPtr(header, GWL_STYLE) & HDS_NOSIZING, 0);
    ctrl.SetCookies({cookie("h.test", "a")});
    expect_proportions();
    SetWindowPos(dialog, nullptr, 0, 0, 1300, 500, SWP_NOMOVE | SWP_NOZORDER);
    // The dialog is enlarged first, so that the wider list has room in it. The shares must then
    // follow the list's new client width without any call on ctrl.
    SetWindowPos(list, nullptr, 0, 0, 1111, 300, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    expect_proportions();
    drv.snapshot(dialog);
}

TEST_F(CookieList, ExpiresShowsTheLocalTimeOrAQuestionMark) {
    // Zero stands for a session cookie and is shown as a plain "0", not as a date in 1970.
    EXPECT_EQ(inet::ExpiresText(0), "0");
    EXPECT_EQ(inet::ExpiresText(1700000000), "11/14/23 22:13:20");
    // This many seconds reach a year of about 292 billion, which the int year of a struct tm can't
    // hold. The conversion fails and the question mark takes the place of the date.
    EXPECT_EQ(inet::ExpiresText(std::numeric_limits<int64_t>::max()), "?");
    Cookie far = cookie("h.test", "far");
    far.expires = std::numeric_limits<int64_t>::max();
    ctrl.SetCookies({far});
    select({0}, 0);
    // Ctrl+5 edits column 4. An expiry that can't be turned into a date has nothing to put in a
    // date picker, so no editor opens.
    drv.key("Ctrl+5");
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(CookieList, RowsSortByTheColumnThenByTheOthersInOrder) {
    struct Case {
        const char* what;
        Cookie a, b;
        int column;
        // Only the sign counts, since the compare may return any negative or positive number.
        int expected; // sign
    };
    Cookie secure_off = cookie("h.test", "n");
    secure_off.secure = false;
    Cookie sub_off = cookie("h.test", "n");
    sub_off.subdomains = false;
    Cookie path_b = cookie("h.test", "n");
    path_b.path = "/b";
    Cookie early = cookie("h.test", "n");
    early.expires = -5;
    // When the sort column ties, the columns are compared from Domain on. "a" comes before "AB"
    // because case is ignored and the shorter text is a prefix of the other; by character code 'A'
    // (65) would come before 'a' (97). An expiry of -5 must sort first, where an unsigned compare
    // would put it last.
    const Case cases[] = {
        {"equal names: by Domain", cookie("a.test", "n"), cookie("b.test", "n"), 3, -1},
        {"then Subdomains", sub_off, cookie("h.test", "n"), 3, -1},
        {"then Path", cookie("h.test", "n"), path_b, 3, -1},
        {"a before AB", cookie("h.test", "a"), cookie("h.test", "AB"), 3, -1},
        {"ab equals AB in the column", cookie("h.test", "ab", "1"), cookie("h.test", "AB", "1"), 3, 0},
        {"false before true", secure_off, cookie("h.test", "n"), 6, -1},
        {"signed expiry", early, cookie("h.test", "n"), 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int ascending = CookieListCtrl::CompareCookies(c.a, c.b, c.column, false);
        if (c.expected == 0) {
            // Only the name's case differs: equal in the text compare, so the
            // order rests on no other column either.
            EXPECT_EQ(ascending, 0);
        } else {
            EXPECT_EQ(ascending < 0, c.expected < 0);
            // Descending is the exact negation of the whole compare, so the tie-breaking columns
            // are reversed along with the sort column.
            EXPECT_EQ(CookieListCtrl::CompareCookies(c.a, c.b, c.column, true), -ascending);
        }
    }
    // The names arrive as x, z, y, so the first sort has to move rows to give x, y, z.
    ctrl.SetCookies({cookie("c.test", "x"), cookie("a.test", "z"), cookie("b.test", "y")});
    ctrl.SetSort(3, false);
    EXPECT_EQ(column_texts(3), (std::vector<std::string>{"x", "y", "z"}));
    // An ascending sort carries HDF_SORTDOWN and a descending one HDF_SORTUP. Setting a new sort
    // column also clears the mark of the previous one.
    EXPECT_EQ(header_format(3), HDF_SORTDOWN);
    for (int i : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_EQ(header_format(i), 0) << i;
    ctrl.SetSort(0, true);
    EXPECT_EQ(column_texts(0), (std::vector<std::string>{"c.test", "b.test", "a.test"}));
    EXPECT_EQ(header_format(0), HDF_SORTUP);
    EXPECT_EQ(header_format(3), 0);
}

TEST_F(CookieList, KeysReachTheListsCommands) {
    ACCEL keys[16];
    // The buffer has more room than the ten expected entries, so a table that has grown shows up
    // in n instead of being cut to the right count.
    const int n = CopyAcceleratorTable(ctrl.accelerators(), keys, 16);
    std::map<std::pair<int, int>, int> commands;
    // Looking up a missing pair in the map yields 0, which equals none of the expected commands,
    // so a lost binding fails its own line below.
    for (int i = 0; i < n; ++i)
        commands[{keys[i].fVirt, keys[i].key}] = keys[i].cmd;
    EXPECT_EQ(n, 10);
    EXPECT_EQ((commands[{FVIRTKEY, VK_DELETE}]), 12164);
    EXPECT_EQ((commands[{FVIRTKEY | FCONTROL, 'A'}]), 12165);
    // Ctrl+1 to Ctrl+8 belong to columns 0 to 7: Ctrl+4, for example, is command 12154 and edits
    // the Name column. Together with Delete and Ctrl+A that makes the ten entries.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ((commands[{FVIRTKEY | FCONTROL, '1' + i}]), 12151 + i);

    ctrl.SetCookies(
        {cookie("a.test", "a"), cookie("b.test", "b"), cookie("c.test", "c"), cookie("d.test", "d")});
    std::vector<int> widths;
    for (int i = 0; i < 8; ++i)
        widths.push_back(width(i));
    SetFocus(list);
    // Ctrl with the numeric plus key makes a standard list view fit all columns to their contents.
    // Here that would undo the proportional widths, so the list must swallow the key.
    drv.key_down(VK_CONTROL);
    drv.key_down(VK_ADD);
    drv.key_up(VK_ADD);
    drv.key_up(VK_CONTROL);
    drv.pump();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(width(i), widths[static_cast<size_t>(i)]) << i;

    // A focused row that isn't selected is no target for Delete: nothing is removed and no notice
    // is sent.
    select({}, 0);
    g_changes = 0;
    drv.key("Delete");
    EXPECT_EQ(g_changes, 0);
    EXPECT_EQ(ctrl.size(), 4);
    select({0, 2, 3}, 0);
    drv.key("Delete");
    // Removal sends a notice for each row, three here, unlike an edit or AddCookies, which send
    // one for the whole call.
    EXPECT_EQ(g_changes, 3);
    EXPECT_EQ(drv.rows(kList).size(), 1u);
    EXPECT_EQ(ctrl.CookieAt(0).domain, "b.test");
    drv.key("Ctrl+A");
    EXPECT_EQ(drv.list(kList).selected(), (std::vector<int>{0}));
}

TEST_F(CookieList, TheContextMenuEditsAndRemoves) {
    ctrl.SetCookies({cookie("a.test", "a"), cookie("b.test", "b")});
    select({1}, 1);
    std::vector<test::menu_item_state> items;
    // The handler is set before the menu opens, because the menu runs until something is chosen.
    // The items are copied out inside it, while the menu still exists.
    drv.expect_menu([&](test::Menu& menu) {
        items = menu.items();
        menu.choose("Remove");
    });
    drv.context_menu(kList);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Modify");
    EXPECT_TRUE(items[0].submenu);
    EXPECT_EQ(items[1].text, "Remove");
    EXPECT_EQ(ctrl.size(), 1);
    drv.expect_menu([](test::Menu& menu) { menu.choose("Value"); });
    // The removed row held both the selection and the focus, so the remaining row has to be
    // selected again before the menu can edit it.
    select({0}, 0);
    drv.context_menu(kList);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(get_window_text(editor()), "v");
    drv.key("Escape");
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(CookieList, ANewValueGoesToEverySelectedRowWithOneNotice) {
    ctrl.SetCookies(
        {cookie("a.test", "a"), cookie("b.test", "b"), cookie("c.test", "c"), cookie("d.test", "d")});
    select({0, 1, 2}, 1);
    g_changes = 0;
    drv.key("Ctrl+6");
    ASSERT_NE(editor(), nullptr);
    // The editor starts with the value of the focused row, row 1 here.
    EXPECT_EQ(get_window_text(editor()), "v");
    // The old text is emptied first, so that the typed characters don't join it.
    SetWindowText(editor(), "");
    drv.type(inet::kCellEditor, "new");
    drv.key("Enter");
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(column_texts(5), (std::vector<std::string>{"new", "new", "new", "v"}));

    // The focused row outside the selection: only the selected rows change,
    // and only for a value unlike the focused row's.
    select({0, 1}, 3);
    g_changes = 0;
    drv.key("Ctrl+6");
    ASSERT_NE(editor(), nullptr);
    // The entered text is compared with the focused row's "v" only. It is unchanged, so rows 0 and
    // 1 keep "new" although their own value differs from it.
    drv.key("Enter"); // the focused row's own value
    EXPECT_EQ(g_changes, 0);
    EXPECT_EQ(column_texts(5), (std::vector<std::string>{"new", "new", "new", "v"}));
    // The selection and focus outlast the previous edit, so the key works on the same rows. Row 3
    // supplies the text to edit but isn't selected, and keeps its "v".
    drv.key("Ctrl+6");
    SetWindowText(editor(), "w");
    drv.key("Enter");
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(column_texts(5), (std::vector<std::string>{"w", "w", "new", "v"}));
}

TEST_F(CookieList, TabAndEscapeDiscardAndAClickElsewhereApplies) {
    ctrl.SetCookies({cookie("a.test", "a")});
    // Both keys must leave the name at "a", which also gives the second pass the same start as the
    // first.
    for (const char* key : {"Tab", "Escape"}) {
        SCOPED_TRACE(key);
        select({0}, 0);
        drv.key("Ctrl+4");
        ASSERT_NE(editor(), nullptr);
        SetWindowText(editor(), "changed");
        drv.key(key);
        EXPECT_EQ(editor(), nullptr);
        EXPECT_EQ(ctrl.CookieAt(0).name, "a");
    }
    select({0}, 0);
    g_changes = 0;
    drv.key("Ctrl+4");
    SetWindowText(editor(), "changed");
    // The click takes the focus from the editor, and that loss applies the text. Tab, which would
    // also leave the field, has to be treated as a discard before this can happen.
    drv.click(kOther);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(ctrl.CookieAt(0).name, "changed");
    EXPECT_EQ(g_changes, 1);
}

TEST_F(CookieList, AClearedExpiryMakesASessionCookieAndYesNoListsSwitchFlags) {
    Cookie dated = cookie("a.test", "a");
    dated.expires = 1700000000;
    ctrl.SetCookies({dated});
    EXPECT_EQ(column_texts(4), (std::vector<std::string>{"11/14/23 22:13:20"}));
    select({0}, 0);
    drv.key("Ctrl+5");
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(drv.date(inet::kCellEditor), (std::array<int, 3>{2023, 11, 14}));
    // An emptied picker is stored as expiry 0. As with text, it is the click on the other control
    // that applies it.
    drv.clear_date(inet::kCellEditor);
    drv.click(kOther);
    EXPECT_EQ(column_texts(4), (std::vector<std::string>{"0"}));
    EXPECT_EQ(ctrl.CookieAt(0).expires, 0);

    // A date set again keeps the expiry's time of day: the picker edits days.
    ctrl.SetCookies({dated});
    select({0}, 0);
    drv.key("Ctrl+5");
    drv.set_date(inet::kCellEditor, 2030, 1, 2);
    drv.click(kOther);
    // 1700000000 is 80000 seconds past midnight UTC, which is 22:13:20. Only the day part was
    // replaced, so that time returns with the new date.
    EXPECT_EQ(column_texts(4), (std::vector<std::string>{"01/02/30 22:13:20"}));

    select({0}, 0);
    drv.key("Ctrl+7");
    ASSERT_NE(editor(), nullptr);
    // Flag columns are edited through a list of "yes" and "no" that starts at the current value;
    // secure is true here by default.
    EXPECT_EQ(get_window_text(editor()), "yes");
    drv.select(inet::kCellEditor, "no");
    drv.key("Enter");
    EXPECT_FALSE(ctrl.CookieAt(0).secure);
    EXPECT_EQ(column_texts(6), (std::vector<std::string>{"no"}));
}

TEST_F(CookieList, ADomainTheEngineRefusesLeavesTheRowAsItWas) {
    ctrl.SetCookies({cookie("a.test", "a")});
    // A copy of the whole record, so that the last check also catches a change in a field other
    // than the domain.
    const Cookie before = ctrl.CookieAt(0);
    select({0}, 0);
    g_changes = 0;
    drv.key("Ctrl+1");
    ASSERT_NE(editor(), nullptr);
    SetWindowText(editor(), "");
    drv.key("Enter");
    EXPECT_EQ(g_changes, 0);
    EXPECT_TRUE(inet::CookiesEqual(ctrl.CookieAt(0), before));
}

TEST_F(CookieList, AddingKeepsEqualRecordsAndSendsOneNotice) {
    ctrl.SetCookies({cookie("a.test", "a")});
    g_changes = 0;
    // Adding nothing changes nothing, so no notice goes out.
    ctrl.AddCookies({});
    EXPECT_EQ(g_changes, 0);
    ctrl.AddCookies({cookie("a.test", "a"), cookie("b.test", "b")});
    EXPECT_EQ(g_changes, 1);
    // One row plus two added makes three: the second a.test record equals the first and is still
    // kept as a row of its own.
    EXPECT_EQ(ctrl.size(), 3);
    EXPECT_EQ(drv.rows(kList).size(), 3u);
    // With three cookies the valid rows are 0 to 2. A row past the end stops the program instead
    // of returning something. EXPECT_DEATH runs the call in a child process, so this test goes on.
    EXPECT_DEATH(ctrl.CookieAt(3), "cookie row 3");
}

} // namespace
