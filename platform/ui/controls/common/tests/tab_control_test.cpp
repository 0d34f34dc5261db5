// The tab control: selection by the program, the mouse and the keys, its
// notices, its display area, and a page's accelerators for the tabs.
#include <vector>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

// Fills a tab control with four tabs and checks its selection, its notices, its geometry and the
// background of a page on it. The reaction set by TabTest records each notice code in g_notices
// and answers FALSE, which lets a selection change go ahead; some tests put their own reaction in
// its place once the dialog is open. Selecting or deleting by message must leave g_notices empty,
// while a click or key that changes the tab must add TCN_SELCHANGING and then TCN_SELCHANGE.
constexpr int kTabDialog = 205;
constexpr int kTabs = 60;
constexpr WORD kNextTab = 40067;
constexpr WORD kPreviousTab = 40068;

constexpr DialogItem kTabItems[] = {
    {kTabs, WC_TABCONTROL, "", 5, 5, 200, 100, WS_VISIBLE | WS_TABSTOP},
};
constexpr DialogTemplate kTabTemplate{
    .id = kTabDialog, .cx = 210, .cy = 110, .style = WS_POPUP, .caption = "Tabs", .items = kTabItems};

// Each direction has two keys. Ctrl+Tab and Ctrl+Shift+Tab share VK_TAB and differ only in FSHIFT.
constexpr ACCEL kTabKeys[] = {
    {FVIRTKEY | FCONTROL, VK_TAB, kNextTab},
    {FVIRTKEY | FCONTROL, VK_NEXT, kNextTab},
    {FVIRTKEY | FCONTROL | FSHIFT, VK_TAB, kPreviousTab},
    {FVIRTKEY | FCONTROL, VK_PRIOR, kPreviousTab},
};
constexpr AcceleratorTable kTabTable{234, kTabKeys};

std::vector<UINT> g_notices;

class TabTest : public DialogTest {
protected:
    TabTest() {
        register_dialog(module(), &kTabTemplate);
        g_notices.clear();
        g_react = [](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_NOTIFY) return std::nullopt;
            // Every notice structure begins with an NMHDR, so reading the code this way holds
            // whichever notice arrives.
            g_notices.push_back(reinterpret_cast<const NMHDR*>(lparam)->code);
            return FALSE;
        };
        dlg = open(kTabDialog);
        tabs = GetDlgItem(dlg, kTabs);
        for (const char* name : {"Display", "Playback", "Network", "Advanced"}) {
            TCITEM item;
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<char*>(name);
            // Index 99 lies past the end, so each tab is appended: Display is 0, Playback 1,
            // Network 2 and Advanced 3.
            SendMessage(tabs, TCM_INSERTITEM, 99, reinterpret_cast<LPARAM>(&item));
        }
    }

    // Clicks along the tab row from the left in steps of 3 pixels until the control reports the
    // wanted tab as selected. The tabs passed on the way are clicked as well, so a far index also
    // records the notices of those before it. It returns without a failure when no click reaches
    // the index; the caller has to check the selection.
    void click_tab(int index) {
        // Tabs are at least as wide as their padding; find the one under x.
        RECT rc;
        GetClientRect(tabs, &rc);
        for (int x = 3; x < rc.right; x += 3) {
            drv.mouse_move(tabs, x, 10);
            drv.mouse_down();
            drv.mouse_up();
            drv.pump();
            if (SendMessage(tabs, TCM_GETCURSEL, 0, 0) == index) return;
        }
    }

    HWND dlg = nullptr;
    HWND tabs = nullptr;
};

TEST_F(TabTest, TheProgramsSelectionSendsNoNotice) {
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    // TCM_SETCURSEL returns the tab selected before, here 0. Index 9 below does not exist, so it
    // returns -1 and sends no notice.
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 2, 0), 0);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessage(tabs, TCM_SETCURSEL, 9, 0), -1);
    EXPECT_TRUE(g_notices.empty());
    char text[16];
    TCITEM item;
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // The size counts the terminating null, so 5 leaves room for four letters of "Playback".
    item.cchTextMax = 5;
    ASSERT_TRUE(SendMessage(tabs, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item)));
    EXPECT_STREQ(text, "Play");
}

TEST_F(TabTest, DeletingKeepsTheSelectionOnItsTab) {
    SendMessage(tabs, TCM_SETCURSEL, 2, 0);
    // Four tabs have the indexes 0 to 3, so 4 is refused.
    EXPECT_FALSE(SendMessage(tabs, TCM_DELETEITEM, 4, 0));
    ASSERT_TRUE(SendMessage(tabs, TCM_DELETEITEM, 0, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    // Network was selected at index 2; with Display gone it stands at 1, and the selection moves
    // with it.
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
    ASSERT_TRUE(SendMessage(tabs, TCM_DELETEITEM, 1, 0));
    // Deleting the selected tab itself selects no neighbour.
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), -1);
    ASSERT_TRUE(SendMessage(tabs, TCM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(TabTest, TheUsersChoiceIsAnnouncedOnce) {
    // The first clicks land on tab 0, which is selected already, and must add nothing to the list
    // checked below.
    click_tab(1);
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(g_notices, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    g_notices.clear();
    // There is no SetFocus here: the key relies on the clicks having brought the focus to the
    // tabs.
    drv.key("Right");
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(g_notices, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST_F(TabTest, AChangeHandlerSettingTheSelectionCausesNoFurtherNotice) {
    g_react = [this](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg != WM_NOTIFY) return std::nullopt;
        g_notices.push_back(reinterpret_cast<const NMHDR*>(lparam)->code);
        // Runs while the control is still announcing the move from 0 to 1. If this message sent
        // notices as well, the handler would be entered again and the list below would grow beyond
        // two entries.
        if (g_notices.back() == TCN_SELCHANGE) SendMessage(tabs, TCM_SETCURSEL, 3, 0);
        return FALSE;
    };
    SetFocus(tabs);
    drv.key("Right");
    EXPECT_EQ(g_notices, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 3);
}

TEST_F(TabTest, AdjustRectGivesTheDisplayAreaBelowTheTabRowAndBack) {
    RECT window;
    GetWindowRect(tabs, &window);
    RECT area = window;
    // FALSE turns a window rectangle into its display area and TRUE does the reverse, so the two
    // calls together must give back the rectangle exactly.
    SendMessage(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    // The other three sides only need some border, but the top must also clear the row of tabs.
    EXPECT_GT(area.top, window.top + 15);
    EXPECT_GT(area.left, window.left);
    EXPECT_LT(area.right, window.right);
    EXPECT_LT(area.bottom, window.bottom);
    SendMessage(tabs, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(area, window);
}

TEST_F(TabTest, ItemRectsLieSideBySideInTheTabRowAndAClickInOneSelectsIt) {
    RECT area{};
    // TCM_GETITEMRECT answers in client coordinates, so the area it is compared with starts from
    // the client rectangle, not the window's.
    GetClientRect(tabs, &area);
    SendMessage(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    RECT previous{};
    for (int i = 0; i < 4; ++i) {
        RECT r{};
        ASSERT_TRUE(SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
        EXPECT_LT(r.left, r.right);
        EXPECT_LE(r.bottom, area.top) << "above the display area";
        // Neighbouring tabs may share one pixel of border.
        if (i > 0) EXPECT_GE(r.left, previous.right - 1) << i;
        previous = r;
    }
    RECT third{};
    SendMessage(tabs, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
    // Aims at the middle of the reported rectangle, which ties the geometry the control reports to
    // the one it uses for clicks.
    drv.mouse_move(tabs, (third.left + third.right) / 2, (third.top + third.bottom) / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(2, SendMessage(tabs, TCM_GETCURSEL, 0, 0));
    RECT none{};
    EXPECT_FALSE(SendMessage(tabs, TCM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&none)));
    // Tab 0 exists, but there is no rectangle to write to, so the call must fail.
    EXPECT_FALSE(SendMessage(tabs, TCM_GETITEMRECT, 0, 0));
}

TEST_F(TabTest, ThePagesAcceleratorsWalkTheTabsAroundTheEnds) {
    HACCEL keys = nullptr;
    register_accelerators(module(), &kTabTable);
    keys = LoadAccelerators(module(), 234);
    ASSERT_TRUE(keys);
    // The page's filter: its accelerators first.
    drv.set_pretranslate([&](MSG& m) { return TranslateAccelerator(dlg, keys, &m) != FALSE; });
    g_react = [this](HWND, UINT msg, WPARAM wparam, LPARAM) -> std::optional<INT_PTR> {
        // TranslateAccelerator turns the key into a WM_COMMAND whose low word is the command from
        // kTabKeys.
        if (msg != WM_COMMAND) return std::nullopt;
        const auto count = static_cast<int>(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0));
        const auto at = static_cast<int>(SendMessage(tabs, TCM_GETCURSEL, 0, 0));
        // The remainder wraps past the last tab: from 3 of 4, (3 + 1) % 4 is 0.
        if (LOWORD(wparam) == kNextTab) SendMessage(tabs, TCM_SETCURSEL, (at + 1) % count, 0);
        // Adding count - 1 instead of subtracting 1 keeps the left side from going negative: from
        // 0 of 4, (0 + 3) % 4 is 3.
        if (LOWORD(wparam) == kPreviousTab) SendMessage(tabs, TCM_SETCURSEL, (at + count - 1) % count, 0);
        return TRUE;
    };
    SendMessage(tabs, TCM_SETCURSEL, 3, 0);
    SetFocus(tabs);
    drv.key("Ctrl+Tab");
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 0);
    drv.key("Ctrl+Shift+Tab");
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 3);
    drv.key("Ctrl+PageUp");
    EXPECT_EQ(SendMessage(tabs, TCM_GETCURSEL, 0, 0), 2);
    // The filter refers to the local keys, so it must be taken out before the test returns.
    drv.set_pretranslate(nullptr);
}

constexpr int kPage = 209;
constexpr int kPageLabel = 61;
constexpr DialogItem kPageItems[] = {
    {kPageLabel, "Static", "Label", 5, 5, 100, 10, WS_VISIBLE | SS_LEFT},
};
// A child dialog laid over the tab control: y 25 puts it below the row of tabs, which starts at 5.
constexpr DialogTemplate kPageTemplate{.id = kPage,
                                       .x = 10,
                                       .y = 25,
                                       .cx = 150,
                                       .cy = 60,
                                       .style = WS_CHILD | WS_VISIBLE | DS_CONTROL,
                                       .ex_style = WS_EX_CONTROLPARENT,
                                       .caption = "",
                                       .items = kPageItems};

TEST_F(TabTest, APageWithTheTabTextureStandsOnTheTabBodyStaticsIncluded) {
    register_dialog(module(), &kPageTemplate);
    HWND page = CreateDialogParam(module(), kPage, dlg, recording_dialog, 0);
    ASSERT_TRUE(page);
    // Samples two background pixels in dialog coordinates: one near the page's lower right corner,
    // and one at the label's upper right, beyond the end of its short text. It pumps first so that
    // waiting paints are done.
    auto colours = [&] {
        drv.pump();
        RECT d;
        GetWindowRect(dlg, &d);
        RECT p;
        GetWindowRect(page, &p);
        RECT l;
        GetWindowRect(GetDlgItem(page, kPageLabel), &l);
        return std::pair{pixel(dlg, p.right - d.left - 5, p.bottom - d.top - 5),
                         pixel(dlg, l.right - d.left - 3, l.top - d.top + 1)};
    };
    EXPECT_EQ(colours(), std::pair(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE)));
    // The result is an HRESULT, so 0 is success. The test asks for no repaint itself; the next
    // sample must show the new background after pumping alone.
    EXPECT_EQ(EnableThemeDialogTexture(page, ETDT_ENABLETAB), 0);
    EXPECT_EQ(colours(), std::pair(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOW)));
    // The tab control is not a dialog, so the call must report an error for it.
    EXPECT_NE(EnableThemeDialogTexture(tabs, ETDT_ENABLETAB), 0);
}

} // namespace
} // namespace dialog_test
