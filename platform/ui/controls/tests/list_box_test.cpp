// The list box: items in order, one chosen, the item height of the font,
// the point-to-item test, and the choices the mouse and keys make.
#include <string>
#include <vector>

#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/gdi/text.h"

namespace dialog_test {
namespace {

// Drives a list box in a small dialog by messages and simulated input, then checks its answers,
// its notifications and its pixels. The fixture's constructor registers the template, opens the
// dialog, fills the box with seven texts and empties g_commands, so a test starts with no choice
// and nothing recorded. The tests name items by their place in that filling, 0 to 6. Input goes
// through drv, and what the box announces is read back from g_commands by selchanges().
constexpr int kBoxDialog = 150;
constexpr int kBox = 92;

// LBS_NOTIFY is what makes the box tell its parent of choices and double clicks. The height is a
// compromise: more than two items must fit for the point test, yet not all seven, or End would
// have nothing to scroll.
constexpr DialogItem kBoxItems[] = {
    {kBox, WC_LISTBOX, "", 7, 7, 100, 40, WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY},
};
constexpr DialogTemplate kBoxTemplate{.id = kBoxDialog,
                                      .cx = 120,
                                      .cy = 60,
                                      .style = WS_POPUP | DS_SETFONT,
                                      .caption = "Box",
                                      .font = "MS Shell Dlg",
                                      .point_size = 8,
                                      .items = kBoxItems};

class ListBoxTest : public DialogTest {
protected:
    ListBoxTest() {
        register_dialog(module(), &kBoxTemplate);
        dlg = open(kBoxDialog);
        box = GetDlgItem(dlg, kBox);
        for (const char* text : {"abc", "abd", "x (live)", "y", "zz", "zzz", "last"})
            SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        drv.pump();
        // Cleared after the pump, so that commands sent while the dialog opened don't count in a
        // test's exact comparisons.
        g_commands.clear();
    }
    // LB_GETTEXTLEN leaves out the terminating null but LB_GETTEXT writes it, so the buffer is one
    // longer and the last character is dropped again: "abc" gives 3, a buffer of 4, and 3
    // characters back. A missing index gives the negative LB_ERR.
    std::string text(int index) {
        const auto length = SendMessage(box, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length < 0) return "<none>";
        std::string out(static_cast<size_t>(length) + 1, '?');
        SendMessage(box, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(out.data()));
        out.pop_back();
        return out;
    }
    int item_height() { return static_cast<int>(SendMessage(box, LB_GETITEMHEIGHT, 0, 0)); }
    // Filters by control, not by code: an LBN_DBLCLK from the box is returned too, and the double
    // click check relies on that.
    std::vector<command> selchanges() {
        std::vector<command> out;
        for (const command& c : g_commands) {
            if (c.id == kBox) out.push_back(c);
        }
        return out;
    }

    HWND dlg = nullptr;
    HWND box = nullptr;
};

TEST_F(ListBoxTest, ItemsKeepTheirOrderAndTextsAndOnlyAnItemThatIsThereIsChosen) {
    EXPECT_EQ(SendMessage(box, LB_GETCOUNT, 0, 0), 7);
    EXPECT_EQ(text(2), "x (live)");
    EXPECT_EQ(text(7), "<none>");
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessage(box, LB_SETCURSEL, 3, 0), 3);
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 3);
    // The program's choice is not announced.
    EXPECT_TRUE(selchanges().empty());
    // An index past the end is not just refused: it also takes away the choice of item 3 made
    // above.
    EXPECT_EQ(SendMessage(box, LB_SETCURSEL, 9, 0), LB_ERR);
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), LB_ERR);
    SendMessage(box, LB_SETCURSEL, 1, 0);
    // An index of -1 clears the choice and answers LB_ERR even though it worked, so only the
    // LB_GETCURSEL after it can tell.
    EXPECT_EQ(SendMessage(box, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), LB_ERR);
    SendMessage(box, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(box, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ListBoxTest, TheItemHeightIsTheFontsAndAPointNamesTheItemBelowIt) {
    HDC dc = GetDC(box);
    // A fresh DC holds the system's default font; without this the metrics would not be those of
    // the box's font.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(box, WM_GETFONT, 0, 0)));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(box, dc);
    const int h = item_height();
    EXPECT_EQ(h, tm.tmHeight + 2);
    RECT client;
    GetClientRect(box, &client);
    // The lowest case lies at 2 * h + 1 and has to be within the client area to count as inside.
    ASSERT_GT(client.bottom, 2 * h);
    struct {
        int x, y;
        int item;
        int outside;
    } cases[] = {
        {5, 0, 0, 0}, {5, h - 1, 0, 0}, {5, h, 1, 0}, {5, 2 * h + 1, 2, 0}, {client.right + 3, 1, 0, 1},
        {5, -4, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const LRESULT hit = SendMessage(box, LB_ITEMFROMPOINT, 0, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(LOWORD(hit), c.item);
        EXPECT_EQ(HIWORD(hit), c.outside);
    }
    // Below the last item: the last one, outside.
    SendMessage(box, LB_RESETCONTENT, 0, 0);
    SendMessage(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("only"));
    // This point is within the client area, which is over two items high, so the flag here means
    // that no item lies under it.
    const LRESULT below = SendMessage(box, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, h + 2));
    EXPECT_EQ(LOWORD(below), 0);
    EXPECT_EQ(HIWORD(below), 1);
}

TEST_F(ListBoxTest, ClicksAndArrowsChooseAndAnnounceOnlyAChange) {
    const int h = item_height();
    // The middle of item 1: one whole item down and half of the next.
    drv.mouse_move(box, 10, h + h / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(selchanges(), (std::vector<command>{{kBox, LBN_SELCHANGE}}));
    drv.advance(1000); // no double click
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // The second click falls on the item already chosen, so the count stays at one.
    EXPECT_EQ(selchanges().size(), 1u);
    drv.key("Down");
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 2);
    drv.key("End");
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 6);
    drv.key("Down");
    EXPECT_EQ(SendMessage(box, LB_GETCURSEL, 0, 0), 6);
    // The click, the first Down and End make three; Down on the last item changes nothing and adds
    // none.
    EXPECT_EQ(selchanges().size(), 3u);
    // The chosen item is scrolled into view.
    EXPECT_GT(SendMessage(box, LB_GETTOPINDEX, 0, 0), 0);
    // Home also prepares the double click: with the list back at its top and item 0 chosen, a
    // press at the same point is again a change to item 1.
    drv.key("Home");
    EXPECT_EQ(SendMessage(box, LB_GETTOPINDEX, 0, 0), 0);
    // A double click is announced after the choice.
    g_commands.clear();
    drv.advance(1000);
    drv.mouse_move(box, 10, h + h / 2);
    for (int i = 0; i < 2; ++i) {
        drv.mouse_down();
        drv.mouse_up();
    }
    drv.pump();
    // The first press makes the choice; the second adds only the double click, not another
    // LBN_SELCHANGE.
    EXPECT_EQ(selchanges(), (std::vector<command>{{kBox, LBN_SELCHANGE}, {kBox, LBN_DBLCLK}}));
}

TEST_F(ListBoxTest, TheChosenItemIsDrawnHighlighted) {
    SendMessage(box, LB_SETCURSEL, 1, 0);
    drv.pump();
    RECT br, dr;
    GetWindowRect(box, &br);
    GetWindowRect(dlg, &dr);
    const int h = item_height();
    // pixel() is given places counted from the dialog's corner, hence the subtraction. The box has
    // no border style, so item 1 starts h below its top.
    EXPECT_EQ(pixel(dlg, br.left - dr.left + 1, br.top - dr.top + h + 1), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(pixel(dlg, br.left - dr.left + 1, br.top - dr.top + 1), GetSysColor(COLOR_WINDOW));
    drv.snapshot(dlg);
    drv.lint_layout();
}

} // namespace
} // namespace dialog_test
