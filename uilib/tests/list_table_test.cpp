// The list control as a table: header and columns, cells, interactive
// cells, the selection model and its drawing, tooltips over cut-off cells,
// and the mouse and keyboard rules, through a test table whose data is a
// vector, on the headless window layer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/driver.h"
#include "uilib/draw.h"
#include "uilib/list/CListControlWithSelection.h"
#include "uilib/tests/list_test_support.h"
#include "uilib/tests/test_table.h"

namespace {

using namespace ui;
using ui::test::button;

using namespace uilib_test_table;

// Fixture for the tests that share one list under one popup. Each test calls make() first.
// TearDown destroys the popup, and the list window with it, before the members go, so the list
// object outlives its window and the driver outlives both.
class ListTable : public ::testing::Test {
protected:
    // The rows are set before the window exists, so the list is created with its data in place. A
    // width of 60 is fixed, while the negative widths make fill columns. The tests expect a -2
    // column never to get narrower than its title or its widest cell, and a -1 column never
    // narrower than its title. With columnsToo false the list starts without a header and a test
    // adds its own columns.
    void make(size_t n = 20, int width = 400, int height = 300, size_t groupSize = 0, bool columnsToo = true) {
        list.rows = make_rows(n, groupSize);
        top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 100, 100, 600, 500, nullptr, nullptr, nullptr,
                             nullptr);
        hwnd = list.Create(top, RECT{0, 0, width, height}, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL);
        ASSERT_TRUE(hwnd);
        if (columnsToo) {
            list.list_header_add_column("Title", -2);
            list.list_header_add_column("Artist", -1);
            list.list_header_add_column("Length", 60);
        }
        // The keyboard tests need the focus here, and the pump lets pending window messages run
        // before a test reads geometry or pixels.
        SetFocus(hwnd);
        drv.pump();
    }
    // Centre of a cell in client coordinates. The default is the Length column because column 0
    // may hold a check box and column 1 a link, which would take the click or turn the cell hot.
    // It therefore needs a list that has a column 2.
    POINT at_row(size_t item, size_t column = 2) {
        const RECT r = list.GetSubItemRect(item, column);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void move(POINT p) { drv.mouse_move(hwnd, p.x, p.y); }
    void click(POINT p, button b = button::left) {
        move(p);
        drv.mouse_down(b);
        drv.mouse_up(b);
        drv.pump();
        drv.advance(600); // never a double click with the next
    }
    // Holds the modifier keys from before the press until after click() has pumped, so the list
    // handles the whole click while they are down.
    void click_row(size_t item, std::initializer_list<UINT> keys = {}, button b = button::left) {
        for (UINT k : keys)
            drv.key_down(k);
        click(at_row(item), b);
        for (UINT k : keys)
            drv.key_up(k);
        drv.pump();
    }
    // Sends one key with the modifiers around it. Unlike click_row, it pumps only once, after all
    // the keys are up again.
    void press(UINT vk, std::initializer_list<UINT> mods = {}) {
        for (UINT k : mods)
            drv.key_down(k);
        drv.key_down(vk);
        drv.key_up(vk);
        for (UINT k : mods)
            drv.key_up(k);
        drv.pump();
    }
    // Takes client coordinates of the list. Callers that start from a window rectangle, such as
    // that of the header or the filler, convert it with ScreenToClient first.
    COLORREF pixel(int x, int y) {
        return shown_pixel(drv, top, hwnd, x, y);
    }
    // Some tests call this themselves between cases, and one destroys the popup in its body. The
    // null and IsWindow checks make it harmless before make() and after such a destroy.
    void TearDown() override {
        if (top && IsWindow(top)) DestroyWindow(top);
    }

    ui::test::Driver drv;
    test_table list;
    HWND top = nullptr;
    HWND hwnd = nullptr;
};

// --- columns ---------------------------------------------------------------------

TEST_F(ListTable, WithoutAHeaderOneColumnIsAsWideAsTheClient) {
    make(5, 300, 200, 0, false);
    RECT client;
    GetClientRect(hwnd, &client);
    // No column was added, yet the count is 1: without a header the whole row acts as a single
    // column, and its width follows the client area.
    EXPECT_EQ(1u, list.GetColumnCount());
    EXPECT_EQ(client.right, list.GetColumnWidth(0));
    EXPECT_EQ(client.right, list.GetContentWidth());
    EXPECT_EQ(nullptr, list.GetHeaderCtrl());
    EXPECT_FALSE(list.WantScrollBar(false));
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(hwnd, SB_HORZ, &si);
    EXPECT_EQ(0u, si.nPage) << "no horizontal bar";
}

TEST_F(ListTable, FillColumnsNeverGetNarrowerThanTheirMinimum) {
    make(20, 400, 300);
    // The columns share the items area rather than the window's 400 pixels, so the expected sum is
    // taken from that rectangle.
    const RECT area = list.GetItemsArea();
    const int a = area.right - area.left;
    // The widths fill the items area exactly while it is wide enough.
    EXPECT_EQ(60, list.GetColumnWidth(2));
    EXPECT_EQ(a, list.GetColumnWidth(0) + list.GetColumnWidth(1) + 60);
    const int widest = list.GetOptimalColumnWidth(0);
    EXPECT_GE(list.GetColumnWidth(0), widest);

    // Too narrow: the free width is 0 and each fill column gets its minimum.
    SetWindowPos(hwnd, nullptr, 0, 0, 120, 300, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    // With 60 of the 120 pixels taken by Length, the two fill columns can't both fit. Title is
    // held at the wider of its widest cell and its own title, Artist at its title alone, and
    // Length keeps its 60.
    EXPECT_EQ(std::max(widest, list.text_measure_window("Title", true)), list.GetColumnWidth(0));
    EXPECT_EQ(list.text_measure_window("Artist", true), list.GetColumnWidth(1));
    EXPECT_EQ(60, list.GetColumnWidth(2));
}

TEST_F(ListTable, ResizingWithOnlyFillColumnsThatAlreadyFitChangesNothing) {
    make(5, 300, 200, 0, false);
    list.list_header_add_column("A", -1);
    list.list_header_add_column("B", -1);
    drv.pump();
    const int a = list.GetColumnWidth(0), b = list.GetColumnWidth(1);
    const RECT area = list.GetItemsArea();
    ASSERT_EQ(area.right - area.left, a + b);
    HDITEM item;
    item.mask = HDI_WIDTH;
    // The header's width of column 0 is changed behind the list's back; a
    // layout that did anything would write it again.
    item.cxy = a + 7;
    SendMessage(list.GetHeaderCtrl(), HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    // The records get the same +7 and -7, so the two widths still add up to the area exactly and
    // there is nothing to lay out. With only one of them changed, the sum would be off by 7 and
    // the columns would have to be set again.
    list.columns[0].width = a + 7;
    list.columns[1].width = b - 7;
    list.OnSizeChanged();
    EXPECT_EQ(a + 7, list.GetColumnWidth(0));
    EXPECT_EQ(b - 7, list.GetColumnWidth(1));
}

// The limit holds on three separate paths: adding a column, resizing one, and sizing one to its
// content.
TEST_F(ListTable, WidthsAreCappedAt10000) {
    make(5);
    list.list_header_add_column("Wide", 20000);
    // The new column has index 3, because make() already added 0 to 2.
    EXPECT_EQ(10000, list.GetColumnWidth(3));
    list.ResizeColumn(2, 12345);
    EXPECT_EQ(10000, list.GetColumnWidth(2));
    // 3000 letters pass the limit as soon as each is wider than three and a third pixels, so the
    // result doesn't hang on the exact font.
    list.rows[0].length = std::string(3000, 'W');
    list.SizeColumnsToContent(zcl::bit_array_one(2));
    EXPECT_EQ(10000, list.GetColumnWidth(2));
}

TEST_F(ListTable, CtrlNumericPlusSizesEveryColumnADividerDoubleClickOnlyItsOwn) {
    make(20);
    // Widths of 5 put the right edges at 5, 10 and 15, so x = 10 in the header is the divider that
    // belongs to column 1. They are also far below the optimal widths, so a column that was sized
    // by mistake would show.
    list.ResizeColumn(0, 5);
    list.ResizeColumn(1, 5);
    list.ResizeColumn(2, 5);
    // A double click on the divider of column 1 (its right edge).
    const HWND header = list.GetHeaderCtrl();
    drv.mouse_move(header, 10, 5);
    drv.mouse_down();
    drv.mouse_up();
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    drv.advance(600);
    EXPECT_EQ(list.GetOptimalColumnWidth(1), list.GetColumnWidth(1));
    EXPECT_EQ(5, list.GetColumnWidth(0));
    EXPECT_EQ(5, list.GetColumnWidth(2));
    // Ctrl with the numeric plus key sizes all three columns, including the two that the double
    // click left at 5.
    press(VK_ADD, {VK_CONTROL});
    for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(list.GetOptimalColumnWidth(c), list.GetColumnWidth(c)) << c;
}

TEST_F(ListTable, DeletingColumnsZeroAndTwoKeepsTheMiddleOne) {
    make(5);
    // The mask has one bit for each column as numbered before the call. Deleting 0 and 2 leaves
    // the old column 1, which then becomes column 0.
    zcl::bit_array_bytes mask(3);
    mask.set(0, true);
    mask.set(2, true);
    list.DeleteColumns(mask);
    ASSERT_EQ(1u, list.GetColumnCount());
    std::string title;
    list.GetColumnText(0, title);
    EXPECT_EQ("Artist", title);
    // The list's records and the header control each keep their own set of columns. Both are
    // asked, since a deletion that reached only one of them would leave the header and the cells
    // out of step.
    EXPECT_EQ(1, SendMessage(list.GetHeaderCtrl(), HDM_GETITEMCOUNT, 0, 0));
    char buffer[32] = {};
    HDITEM item;
    item.mask = HDI_TEXT;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessage(list.GetHeaderCtrl(), HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ("Artist", buffer);
    // A column beyond the records.
    list.GetColumnText(5, title);
    // The string still held "Artist" from the call above, so an empty result shows that an index
    // past the end clears the output instead of leaving it alone.
    EXPECT_EQ("", title);
    EXPECT_EQ(0, list.GetColumnWidth(5));
}

TEST_F(ListTable, AfterTheFixedColumnGoesTheFillColumnFillsTheArea) {
    make(5, 300, 200, 0, false);
    list.list_header_add_column("Fixed", 100);
    list.list_header_add_column("Fill", -1);
    drv.pump();
    const RECT area = list.GetItemsArea();
    const int a = area.right - area.left;
    // The fill column takes what the fixed one leaves, a - 100. Once that column is gone, the fill
    // column is index 0 and has to grow to the full a without any change in the window's size.
    ASSERT_EQ(a - 100, list.GetColumnWidth(1));
    list.DeleteColumns(zcl::bit_array_one(0));
    drv.pump();
    ASSERT_EQ(1u, list.GetColumnCount());
    EXPECT_EQ(a, list.GetColumnWidth(0));
    HDITEM item;
    item.mask = HDI_WIDTH;
    // The width is read back from the header control too, because the new layout must reach it as
    // well as the list's own record.
    SendMessage(list.GetHeaderCtrl(), HDM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(a, item.cxy);
}

TEST_F(ListTable, DialogUnitsAreThoseOfTheParentDialog) {
    make(1, 300, 200, 0, false);
    list.AddColumnDLU("X", 30);
    RECT r{0, 0, 30, 0};
    // The popup is a Static window and not a dialog, so the expectation follows what MapDialogRect
    // reports for it: the mapped width when it succeeds, 0 when it fails.
    const BOOL mapped = MapDialogRect(top, &r);
    EXPECT_EQ(mapped ? r.right : 0, list.GetColumnWidth(0));
}

TEST_F(ListTable, ACellOfAColumnNotInTheOrderIsAnError) {
    make(3);
    EXPECT_THROW(list.GetSubItemRectAbs(0, 7), zcl::exception_invalid_params);
}

// --- header and cells -----------------------------------------------------------------

TEST_F(ListTable, EndDragReordersThroughTheOrderArrayAndTheRecordsKeepTheirOrder) {
    // The test plays the header's part and sends the end-of-drag notification by hand. An iOrder
    // of 2 asks for the last place: taking 0 out of {0, 1, 2} and putting it back at position 2
    // gives {1, 2, 0}.
    make(5);
    NMHEADER nm;
    nm.hdr.hwndFrom = list.GetHeaderCtrl();
    nm.hdr.code = HDN_ENDDRAG;
    nm.iItem = 0;
    HDITEM where;
    where.mask = HDI_ORDER;
    where.iOrder = 2;
    nm.pitem = &where;
    // A result of 1 tells the header control not to reorder its items by itself. The list applies
    // the new order instead.
    EXPECT_EQ(1, SendMessage(hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm)));
    EXPECT_EQ((std::vector<size_t>{1, 2, 0}), list.GetColumnOrderArray());
    std::string title;
    list.GetColumnText(0, title);
    EXPECT_EQ("Title", title);
    // Cells follow the display order.
    const RECT artist = list.GetSubItemRectAbs(0, 1), length = list.GetSubItemRectAbs(0, 2),
               t = list.GetSubItemRectAbs(0, 0);
    EXPECT_EQ(0, artist.left);
    EXPECT_EQ(artist.right, length.left);
    EXPECT_EQ(length.right, t.left);
    // The leftmost cell now belongs to column 1. The hit test answers with the record's index and
    // not with the position on screen.
    EXPECT_EQ(1u, list.SubItemFromPointAbs(POINT{1, 1}));
}

class span_table : public test_table {
public:
    // Item 1's first cell covers columns 0 and 1. Item 2's second cell asks for five columns where
    // only two are left, itself and the last, which tests the cut.
    size_t GetSubItemSpan(size_t item, size_t column) const override {
        if (item == 1 && column == 0) return 2;
        if (item == 2 && column == 1) return 5;
        return 1;
    }
};

TEST(ListTableSpans, ASpanCoversColumnsAndIsCutAtTheLast) {
    ui::test::Driver drv;
    span_table list;
    list.rows = make_rows(3);
    HWND top = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(list.Create(top, RECT{0, 0, 400, 200}, nullptr, WS_CHILD | WS_VISIBLE));
    list.list_header_add_column("A", 50);
    list.list_header_add_column("B", 60);
    list.list_header_add_column("C", 70);
    // Columns A and B together: 50 + 60 = 110.
    EXPECT_EQ(110, list.GetSubItemRectAbs(1, 0).right - list.GetSubItemRectAbs(1, 0).left);
    // x = 80 lies between 50 and 110, in column B, but on this row that place is covered by the
    // cell of column 0, so the hit test has to name column 0.
    EXPECT_EQ(0u, list.SubItemFromPointAbs(POINT{80, list.GetItemRectAbs(1).top + 1}));
    const RECT cut = list.GetSubItemRectAbs(2, 1);
    // The cell begins where B begins, at 50, and ends with C at 50 + 60 + 70 = 180. The three
    // further columns it asks for add nothing.
    EXPECT_EQ(50, cut.left);
    EXPECT_EQ(180, cut.right) << "cut at the last column";
    DestroyWindow(top);
}

TEST_F(ListTable, TheHeaderFollowsHorizontalScrolling) {
    make(5, 200, 200, 0, false);
    list.list_header_add_column("Title", 300);
    list.list_header_add_column("Artist", 300);
    drv.pump();
    list.ScrollTo(POINT{100, 0});
    drv.pump();
    RECT hr, cr;
    GetWindowRect(list.GetHeaderCtrl(), &hr);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    GetClientRect(hwnd, &cr);
    // Scrolling by 100 moves the header window's left edge 100 pixels out of view while its right
    // edge stays at the client's edge. The header is thus 100 pixels wider than the client and
    // shows no gap on the right.
    EXPECT_EQ(origin.x - 100, hr.left);
    EXPECT_EQ(origin.x + cr.right, hr.right);
}

TEST_F(ListTable, TheFillerLineStandsUnderTheHeaderAndTheItemsBelowIt) {
    make(5);
    ASSERT_TRUE(list.GetHeaderFiller());
    RECT hr, fr;
    GetWindowRect(list.GetHeaderCtrl(), &hr);
    GetWindowRect(list.GetHeaderFiller(), &fr);
    EXPECT_EQ(hr.bottom, fr.top);
    EXPECT_EQ(1, fr.bottom - fr.top);
    // The items area starts below the header's height plus the one pixel of the filler, so the
    // first row doesn't cover the line.
    EXPECT_EQ(hr.bottom - hr.top + 1, list.GetItemsArea().top);
    // The line's colour: a tenth of the way from the window to its text.
    const COLORREF expected = blend_colors(list.GetSysColorHook(COLOR_WINDOW), list.GetSysColorHook(COLOR_WINDOWTEXT), 10);
    const POINT p{fr.left + 5, fr.top};
    POINT c = p;
    ScreenToClient(hwnd, &c);
    EXPECT_EQ(expected, pixel(c.x, c.y));
}

TEST_F(ListTable, DarkHeadersDrawLightGreyTextOnNearBlack) {
    make(5);
    // wParam 1 switches the list to dark and 0 back to light.
    SendMessage(hwnd, dark_mode_message_id(), 1, 0);
    drv.pump();
    RECT hr;
    GetWindowRect(list.GetHeaderCtrl(), &hr);
    POINT tl{hr.left, hr.top};
    ScreenToClient(hwnd, &tl);
    bool text = false, background = false;
    // Scans the start of the first header item without its top and bottom pixel rows. Each colour
    // has to turn up exactly at least once. Smoothed edges of letters have mixed colours, so the
    // whole strip is searched instead of one point.
    for (int y = tl.y + 1; y < tl.y + (hr.bottom - hr.top) - 1; ++y) {
        for (int x = tl.x + 2; x < tl.x + 40; ++x) {
            const COLORREF c = pixel(x, y);
            background |= c == RGB(25, 25, 25);
            text |= c == RGB(222, 222, 222);
        }
    }
    EXPECT_TRUE(background);
    EXPECT_TRUE(text);
    // The colours are asked for after the switch, so the expected line is the blend that belongs
    // to the mode now in force.
    const COLORREF line = blend_colors(list.GetSysColorHook(COLOR_WINDOW), list.GetSysColorHook(COLOR_WINDOWTEXT), 10);
    RECT fr;
    GetWindowRect(list.GetHeaderFiller(), &fr);
    POINT f{fr.left + 5, fr.top};
    ScreenToClient(hwnd, &f);
    EXPECT_EQ(line, pixel(f.x, f.y));
}

TEST_F(ListTable, TheHeaderRightOfTheLastColumnTakesTheListsColours) {
    make(5, 400, 300, 0, false);
    list.list_header_add_column("Title", 100);
    list.list_header_add_column("Artist", 100);
    drv.pump();
    RECT hr;
    GetWindowRect(list.GetHeaderCtrl(), &hr);
    POINT tl{hr.left, hr.top};
    ScreenToClient(hwnd, &tl);
    const int y = tl.y + (hr.bottom - hr.top) / 2;
    // The two columns end at 200, so x = 300 is in the part of the header that no item covers.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), pixel(300, y)) << "light";
    SendMessage(hwnd, dark_mode_message_id(), 1, 0);
    drv.pump();
    EXPECT_EQ(RGB(25, 25, 25), pixel(300, y)) << "dark";
    EXPECT_EQ(RGB(25, 25, 25), pixel(hr.right - hr.left - 3, y)) << "dark, at the right edge";
    // Going back to light must restore the first colour, which shows that the dark setting isn't
    // left behind in the header.
    SendMessage(hwnd, dark_mode_message_id(), 0, 0);
    drv.pump();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), pixel(300, y)) << "light again";
}

TEST_F(ListTable, TheHeaderTakesTheListsNewFont) {
    make(20, 120, 300); // too narrow: the fill columns stand at their minimums
    HWND hdr = list.GetHeaderCtrl();
    ASSERT_TRUE(hdr);
    EXPECT_EQ(list.GetFont(), reinterpret_cast<HFONT>(SendMessage(hdr, WM_GETFONT, 0, 0)));
    RECT before;
    GetWindowRect(hdr, &before);
    const int titleBefore = list.GetColumnWidth(0), artistBefore = list.GetColumnWidth(1);
    LOGFONT lf;
    // A negative height asks for a character height of 26 pixels, large enough that the header
    // must grow by more than 8 pixels.
    lf.lfHeight = -26;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = CreateFontIndirect(&lf);
    ASSERT_TRUE(big);
    SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    drv.pump();
    EXPECT_EQ(big, reinterpret_cast<HFONT>(SendMessage(hdr, WM_GETFONT, 0, 0)));
    RECT after;
    GetWindowRect(hdr, &after);
    EXPECT_GT(after.bottom - after.top, before.bottom - before.top + 8) << "the header grows with its font";
    // The rows start under the taller header and its filler line.
    EXPECT_EQ(after.bottom - after.top + 1, list.GetItemsArea().top);
    // The fill columns' minimums are measured again in the new font.
    EXPECT_GT(list.GetColumnWidth(0), titleBefore);
    // The same minimums as in the narrow-window test, asked for again after the font change. A
    // width kept from the old font would be too small.
    EXPECT_EQ(std::max(list.GetOptimalColumnWidth(0), list.text_measure_window("Title", true)), list.GetColumnWidth(0));
    EXPECT_GT(list.GetColumnWidth(1), artistBefore);
    EXPECT_EQ(list.text_measure_window("Artist", true), list.GetColumnWidth(1));
    // The window goes before the font because the list and its header use the font until then:
    // WM_SETFONT hands over no ownership, so deleting the font stays with the test. TearDown then
    // finds no window left.
    DestroyWindow(top);
    DeleteObject(big);
}

// --- interactive cells -------------------------------------------------------------------

TEST_F(ListTable, HoveringTheLinkMakesItHotWithTheHandCursor) {
    make(10);
    // The link is the cell in column 1. Hovering sets both the hot item and the hot column, since
    // only that cell is active and not its row.
    const RECT link = list.GetSubItemRect(4, 1);
    move(POINT{link.left + 5, (link.top + link.bottom) / 2});
    drv.pump();
    EXPECT_EQ(4u, list.HotItem());
    EXPECT_EQ(1u, list.HotColumn());
    EXPECT_EQ(LoadCursor(nullptr, IDC_HAND), GetCursor());
    move(at_row(6));
    drv.pump();
    // The Length cell of row 6 isn't interactive, so moving there must clear the hot item and
    // bring the arrow back. It isn't enough that row 4 is left.
    EXPECT_EQ(CListControlImpl::npos, list.HotItem());
    EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), GetCursor());
}

TEST_F(ListTable, ACheckBoxTogglesOnceOnReleaseOverItAfterTheMessage) {
    make(10);
    const RECT cell = list.GetSubItemRect(3, 0);
    const POINT box{cell.left + 3, (cell.top + cell.bottom) / 2};
    // Released elsewhere: nothing.
    move(box);
    drv.mouse_down();
    drv.pump();
    // While the button is down the box is only marked as pressed. The toggle waits for the
    // release, so moving off first cancels it.
    EXPECT_EQ(3u, list.PressedItem());
    move(at_row(7));
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(0, list.toggles);
    EXPECT_FALSE(list.rows[3].checked);
    // Lets the double-click time run out, or the next press could count as the second half of a
    // double click.
    drv.advance(600);
    // Released on it: once.
    move(box);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(1, list.toggles);
    EXPECT_TRUE(list.rows[3].checked);
    EXPECT_TRUE(list.Selected().empty()) << "the box took the click";
    drv.advance(600);
    // A double click toggles once and runs no default action.
    list.toggles = 0;
    move(box);
    drv.mouse_down();
    drv.mouse_up();
    // This press follows at once and makes a double click. It must neither toggle the box a second
    // time, which would undo the first, nor run the row's default action.
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(1, list.toggles);
    EXPECT_TRUE(list.defaultActions.empty());
}

TEST_F(ListTable, SpaceTogglesTheCheckBoxesOfTheSelection) {
    make(12);
    // The first check box decides for all: its opposite becomes the new state of each one. Row 3
    // starts checked and row 6 unchecked in both cases, so toggling each box by itself would leave
    // them different and fail.
    struct {
        bool firstChecked;
        bool expected;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        list.rows[0].checked = c.firstChecked;
        list.rows[3].checked = true;
        list.rows[6].checked = false;
        // The first mask says which items may change, the second what state they get. A range is a
        // start and a count, so (0, 7) selects items 0 to 6.
        list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(0, 7));
        press(VK_SPACE);
        EXPECT_EQ(c.expected, list.rows[0].checked);
        EXPECT_EQ(c.expected, list.rows[3].checked);
        EXPECT_EQ(c.expected, list.rows[6].checked);
        EXPECT_EQ(7u, list.Selected().size()) << "the selection stays";
    }
    // Radio cells: only the first changes.
    list.rows[0].radio = list.rows[3].radio = true;
    list.rows[0].checked = false;
    list.rows[3].checked = false;
    press(VK_SPACE);
    EXPECT_TRUE(list.rows[0].checked);
    EXPECT_FALSE(list.rows[3].checked);
}

TEST_F(ListTable, APressOverAHotCellThatTakesNoClicksReachesTheSelection) {
    make(10);
    // Row 3's check box is interactive but takes no clicks outside its box.
    const RECT cell = list.GetSubItemRect(2, 0);
    move(POINT{cell.left + 30, (cell.top + cell.bottom) / 2});
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ((std::vector<size_t>{2}), list.Selected());
}

// --- selection model ---------------------------------------------------------------------

TEST_F(ListTable, SingleModeSelectsOneItemAtMost) {
    make(10);
    // The three values as these tests use them: 0 allows no selection, 1 at most one item, 2
    // several.
    list.selectionMode = 1;
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_true());
    // Asked for all items, single mode takes the first of those requested. In the same way the
    // range (4, 3), items 4 to 6, gives item 4.
    EXPECT_EQ((std::vector<size_t>{0}), list.Selected());
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(4, 3));
    EXPECT_EQ((std::vector<size_t>{4}), list.Selected());
    // Clearing an unselected item while another is selected changes nothing.
    const int before = list.selectionChanges;
    // An empty range means "selected: none", and only item 2 may change. Item 4 is outside the
    // first mask, so it stays selected and no notification is sent.
    list.SetSelection(zcl::bit_array_one(2), zcl::bit_array_range(0, 0));
    EXPECT_EQ((std::vector<size_t>{4}), list.Selected());
    EXPECT_EQ(before, list.selectionChanges);
    // A call that changes nothing still notifies.
    list.SetSelection(zcl::bit_array_one(4), zcl::bit_array_true());
    EXPECT_EQ(before + 1, list.selectionChanges);
    list.selectionMode = 0;
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_true());
    // With selection off, a request for all items leaves what was selected before in place, and
    // SelectAll reports failure.
    EXPECT_EQ((std::vector<size_t>{4}), list.Selected());
    EXPECT_FALSE(list.SelectAll());
}

TEST_F(ListTable, InsertionsMoveTheFocusAndSelectOnlyInMultipleMode) {
    struct {
        int mode;
        bool select;
        bool newSelected;
    } cases[] = {{2, true, true}, {2, false, false}, {1, true, false}};
    for (const auto& c : cases) {
        // make() creates a new window for the same list object, so the window of the previous case
        // has to go first. On the first pass there is none and this does nothing.
        ListTable::TearDown();
        make(10);
        list.selectionMode = c.mode;
        list.SetFocusItem(3);
        list.InsertRows({0, 1}, c.select);
        // Two rows go in ahead of item 3, so the focus and the selection's start both move to 3 +
        // 2 = 5 and stay on the same row of data.
        EXPECT_EQ(5u, list.GetFocusItem());
        EXPECT_EQ(5u, list.GetSelectionStart());
        EXPECT_EQ(c.newSelected, list.IsItemSelected(0));
        EXPECT_EQ(c.newSelected, list.IsItemSelected(1));
        list.SetFocusItem(CListControlImpl::npos);
        list.InsertRows({0}, false);
        // Without a focus there is nothing to shift: an insertion must not turn npos into an
        // index.
        EXPECT_EQ(CListControlImpl::npos, list.GetFocusItem());
    }
}

TEST_F(ListTable, RemovalsKeepTheFocusOnItsItemOrTheNextSurvivor) {
    // With focus on 10, removing 2 moves it to 9. Removing 10 itself keeps the index, which now
    // holds old item 11. Removing 9 to 11 gives 9, where old item 12 lands. With 17 to 19 gone
    // nothing follows, so the last survivor, 16, gets the focus. With every item gone it is npos.
    struct {
        size_t count, focus;
        std::vector<size_t> removed;
        size_t expected;
    } cases[] = {
        {20, 10, {2}, 9},
        {20, 10, {10}, 10},
        {20, 10, {9, 10, 11}, 9},
        {20, 19, {17, 18, 19}, 16},
        {5, 2, {0, 1, 2, 3, 4}, CListControlImpl::npos},
    };
    for (const auto& c : cases) {
        ListTable::TearDown();
        make(c.count);
        list.SetFocusItem(c.focus);
        // Selects a neighbour of the focused item, or item 0 when the focus is on the last one.
        // Focus and selection are then on different rows and have to be carried over separately.
        list.SetSelection(zcl::bit_array_true(), zcl::bit_array_one(c.focus + 1 < c.count ? c.focus + 1 : 0));
        zcl::bit_array_bytes mask(c.count);
        for (size_t r : c.removed)
            mask.set(r, true);
        list.RemoveRows(mask);
        EXPECT_EQ(c.expected, list.GetFocusItem()) << c.focus;
        EXPECT_LE(list.Selected().size(), 1u);
    }
}

TEST_F(ListTable, AReorderKeepsSelectionAndFocusOnTheirItems) {
    make(6);
    list.SetFocusItem(1);
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(1, 2));
    // Each entry of the order names the old index that goes to that place. New place 4 gets old
    // item 1 and new place 3 gets old item 2, so the selection {1, 2} becomes {3, 4} and the focus
    // 4.
    const std::vector<size_t> order{5, 4, 3, 2, 1, 0};
    list.RequestReorder(order.data(), order.size());
    EXPECT_EQ((std::vector<size_t>{3, 4}), list.Selected());
    EXPECT_EQ(4u, list.GetFocusItem());
    EXPECT_EQ("Song 1", list.rows[4].title);
}

TEST_F(ListTable, GroupFocusLeavesTheAnchorItemFocusMovesIt) {
    make(20, 400, 300, 5);
    // The first item's group header lies inside the content, above it.
    RECT first;
    ASSERT_TRUE(list.GetGroupHeaderRectAbs(0, first));
    EXPECT_EQ(0, first.top);
    EXPECT_EQ(first.bottom, list.GetItemRectAbs(0).top);
    list.SetFocusItem(2);
    // A group is addressed through the index of its first item, here the second group of five.
    // Focus is on either an item or a group: setting one clears the other. Only an item focus
    // moves the selection's start.
    list.SetGroupFocus(5);
    EXPECT_EQ(2u, list.GetSelectionStart());
    EXPECT_EQ(5u, list.GetGroupFocus());
    EXPECT_EQ(CListControlImpl::npos, list.GetFocusItem());
    list.SetFocusItem(7);
    EXPECT_EQ(7u, list.GetSelectionStart());
    EXPECT_EQ(CListControlImpl::npos, list.GetGroupFocus());
}

TEST_F(ListTable, MovingTheSelectionAsksForTheReorder) {
    make(6);
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(2, 2));
    list.MoveSelection(1);
    ASSERT_EQ(1u, list.reorders.size());
    // Moving items 2 and 3 down by one lets old item 4 slip in above them, and the selection then
    // covers 3 and 4. Item 0 can't go up any further, so only the move down is offered for it.
    EXPECT_EQ((std::vector<size_t>{0, 1, 4, 2, 3, 5}), list.reorders[0]);
    EXPECT_EQ((std::vector<size_t>{3, 4}), list.Selected());
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_one(0));
    EXPECT_FALSE(list.CanMoveSelection(-1));
    EXPECT_TRUE(list.CanMoveSelection(1));
}

// --- row drawing -------------------------------------------------------------------------

TEST_F(ListTable, AnotherProgramsActivationTakesTheFocusAndTheSelectedRowLooksUnfocused) {
    make(10);
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_one(1));
    drv.pump();
    ASSERT_EQ(hwnd, GetFocus());
    const RECT r1 = list.GetItemRect(1);
    const int x = r1.right - 70, y = (r1.top + r1.bottom) / 2;
    const COLORREF focused = pixel(x, y);
    EXPECT_NE(RGB(217, 217, 217), focused);
    drv.activate_other_program();
    EXPECT_EQ(nullptr, GetFocus());
    EXPECT_EQ(nullptr, GetActiveWindow());
    EXPECT_EQ(RGB(217, 217, 217), pixel(x, y));
    // A click on the list brings the activation and the focus back.
    const POINT at{r1.left + 5, r1.top + 2};
    drv.mouse_move(hwnd, at.x, at.y);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(top, GetActiveWindow());
    EXPECT_EQ(hwnd, GetFocus());
    EXPECT_EQ(focused, pixel(x, y));
}

TEST_F(ListTable, SelectedRowsAreDrawnByTheThemeOrFilledWithTheHighlight) {
    make(10);
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_one(1));
    // The focus is put on an unselected row, so the frame on row 5 can be judged apart from the
    // selection's fill on row 1.
    list.SetFocusItem(5);
    drv.pump();
    const RECT r1 = list.GetItemRect(1);
    const int x = r1.right - 70; // in the Length column, left of its text
    const int y = (r1.top + r1.bottom) / 2;
    const COLORREF focusedThemed = pixel(x, y);
    EXPECT_NE(list.GetSysColorHook(COLOR_WINDOW), focusedThemed);
    SetFocus(nullptr);
    drv.pump();
    const COLORREF unfocusedThemed = pixel(x, y);
    EXPECT_NE(focusedThemed, unfocusedThemed) << "LISS_SELECTED and LISS_SELECTEDNOTFOCUS differ";
    // The focus frame only while the list has the keyboard focus.
    const RECT r5 = list.GetItemRect(5);
    const COLORREF frameOff = pixel(r5.left + 30, r5.top);
    SetFocus(hwnd);
    drv.pump();
    EXPECT_NE(frameOff, pixel(r5.left + 30, r5.top));

    // Dark mode: filled with the highlight (in the solid style); text by
    // luminance.
    list.selectionStyle = 1;
    SendMessage(hwnd, dark_mode_message_id(), 1, 0);
    drv.pump();
    const COLORREF highlight = list.GetSysColorHook(COLOR_HIGHLIGHT);
    EXPECT_EQ(highlight, pixel(x, y));
    bool textSeen = false;
    // The text is black on a bright highlight and white on a dark one, split at a luminance of
    // 0.6. A highlight of RGB(0, 120, 215), for example, would give (85.8 + 15.5) / 255, about
    // 0.40, and so white text.
    const COLORREF textColor = (0.2126 * GetRValue(highlight) + 0.7152 * GetGValue(highlight) +
                                0.0722 * GetBValue(highlight)) / 255.0 > 0.6
                                   ? RGB(0, 0, 0)
                                   : RGB(255, 255, 255);
    const RECT title = list.GetSubItemRect(1, 0);
    // Searches the title cell for one pixel of the exact text colour and stops after the first
    // pixel column that has it, since the letters' smoothed edges don't match.
    for (int px = title.left; px < title.right && !textSeen; ++px) {
        for (int py = title.top; py < title.bottom; ++py)
            textSeen |= pixel(px, py) == textColor;
    }
    EXPECT_TRUE(textSeen);
}

TEST_F(ListTable, AFocusedGroupHeaderHasAGreyFrameEitherWay) {
    make(20, 400, 300, 5);
    list.SetGroupFocus(5);
    drv.pump();
    RECT header;
    ASSERT_TRUE(list.GetGroupHeaderRect(5, header));
    // Unlike the frame of a focused row, the one around a group header has to stay when the list
    // loses the keyboard focus.
    EXPECT_EQ(RGB(127, 127, 127), pixel(header.left + 50, header.top));
    SetFocus(nullptr);
    drv.pump();
    EXPECT_EQ(RGB(127, 127, 127), pixel(header.left + 50, header.top));
}

// --- tooltips ---------------------------------------------------------------------------

TEST_F(ListTable, ACutOffCellShowsItsWholeTextInATipOverTheCell) {
    make(10, 400, 300);
    // Setting the widths by hand makes both columns narrow enough that the long artist is cut
    // while the short one in row 0 still fits.
    list.ResizeColumn(0, 120);
    list.ResizeColumn(1, 120);
    drv.pump();
    // Row 2's artist is long and cut.
    const RECT cell = list.GetSubItemRect(2, 1);
    move(POINT{cell.left + 10, cell.top + 3});
    // The tip comes after a delay with the pointer at rest, so time has to pass before it can be
    // read.
    drv.advance(500);
    // The tip holds the text with its ampersand doubled, because it treats a single one as a
    // prefix mark. On screen it reads like the cell.
    EXPECT_EQ("Rock && Roll Band With A Really Long Name", drv.tooltip());
    RECT tip;
    GetWindowRect(list.GetTooltipWindow(), &tip);
    POINT tl{cell.left, cell.top};
    ClientToScreen(hwnd, &tl);
    EXPECT_EQ(tl.x, tip.left);
    EXPECT_EQ(tl.y, tip.top);
    EXPECT_EQ(list.GetFont(), reinterpret_cast<HFONT>(SendMessage(list.GetTooltipWindow(), WM_GETFONT, 0, 0)));
    // Onto the tip where it reaches below the row: the pointer is off the
    // cell, so the tip goes.
    POINT onTip{cell.left + 10, cell.bottom + 1};
    POINT screen = onTip;
    ClientToScreen(hwnd, &screen);
    // The next step needs a point that is on the tip but below the cell. If the tip were no taller
    // than the row, there would be no such point.
    ASSERT_GT(tip.bottom, screen.y) << "the tip is taller than the row";
    move(onTip);
    drv.advance(100);
    EXPECT_EQ("", drv.tooltip());

    // A cell whose text fits shows none.
    const RECT fits = list.GetSubItemRect(0, 1);
    move(POINT{fits.left + 5, fits.top + 3});
    drv.advance(500);
    EXPECT_EQ("", drv.tooltip());

    // A held button shows none.
    move(POINT{cell.left + 12, cell.top + 3});
    drv.mouse_down(button::right);
    drv.advance(500);
    EXPECT_EQ("", drv.tooltip());
    drv.mouse_up(button::right);
    drv.pump();
}

TEST_F(ListTable, ScrollingHidesTheTip) {
    make(40, 400, 200);
    list.ResizeColumn(1, 100);
    const RECT cell = list.GetSubItemRect(2, 1);
    move(POINT{cell.left + 10, cell.top + 3});
    drv.advance(500);
    // The tip has to be up before the scroll, or the empty text at the end would prove nothing.
    ASSERT_NE("", drv.tooltip());
    list.ScrollTo(POINT{0, 20});
    drv.pump();
    EXPECT_EQ("", drv.tooltip());
}

TEST_F(ListTable, ACellReachingPastTheRightEdgeShowsATipOverItsVisiblePart) {
    make(10, 200, 300, 0, false);
    list.list_header_add_column("Title", 150);
    list.list_header_add_column("Artist", 300);
    drv.pump();
    // "Abba" fits its 300 pixels, but the cell reaches past the right edge
    // only when the visible part is shorter than its text: make it so.
    list.ScrollTo(POINT{0, 0});
    // With 170 of the 200 pixels taken, at most 30 are left for the Artist cell. The text fits its
    // column but not the part in view, and that alone has to bring up the tip.
    list.ResizeColumn(0, 170);
    drv.pump();
    const RECT cell = list.GetSubItemRect(0, 1);
    move(POINT{cell.left + 5, cell.top + 3});
    drv.advance(500);
    EXPECT_EQ("Abba", drv.tooltip());
}

TEST_F(ListTable, TipTextLosesControlCharactersAndLongTextsShowNone) {
    make(3, 400, 300);
    list.ResizeColumn(1, 30);
    // The tab and the final control character are dropped without a space in their place, so the
    // two words run together in the expected tip.
    list.rows[1].artist = "Tab\there\x01";
    const RECT cell = list.GetSubItemRect(1, 1);
    move(POINT{cell.left + 5, cell.top + 3});
    drv.advance(500);
    EXPECT_EQ("Tabhere", drv.tooltip());
    // Leaves the cell and waits, so the first tip is gone and the next hover has to take the text
    // anew.
    move(POINT{cell.left + 5, cell.bottom + 40});
    drv.advance(100);
    list.rows[1].artist = std::string(4096, 'x');
    move(POINT{cell.left + 5, cell.top + 3});
    drv.advance(500);
    EXPECT_EQ("", drv.tooltip());
}

TEST_F(ListTable, ACutGroupHeaderShowsATipInTheGroupFont) {
    make(10, 60, 300, 5, false);
    list.list_header_add_column("Title", 30);
    drv.pump();
    RECT header;
    ASSERT_TRUE(list.GetGroupHeaderRect(0, header));
    move(POINT{header.left + 5, (header.top + header.bottom) / 2});
    drv.advance(500);
    EXPECT_EQ("Group 1", drv.tooltip());
    // The tip uses the font of what it covers: the group header's font here, the list's own font
    // over a cell.
    EXPECT_EQ(list.GetGroupHeaderFont(),
              reinterpret_cast<HFONT>(SendMessage(list.GetTooltipWindow(), WM_GETFONT, 0, 0)));
}

TEST(ListTooltipText, AmpersandsShowAsTheCellHoldsThem) {
    // The tip draws with prefix handling: the escaped text must come out as
    // the original drawn without it, with nothing underlined.
    ui::test::Driver drv;
    HWND a = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 40, nullptr, nullptr, nullptr, nullptr);
    for (const char* text : {"Rock & Roll", "AC&DC", "a && b"}) {
        const std::string escaped = tooltip_escape_ampersands(text);
        // Paints the window white before drawing, so no text of the previous call remains, and
        // returns a copy of the pixels. The escaped text, drawn with prefix handling, must match
        // the plain text drawn without it, pixel for pixel.
        auto render = [&](const std::string& s, UINT format) {
            HDC dc = GetDC(a);
            RECT r{0, 0, 300, 40};
            HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
            FillRect(dc, &r, white);
            DeleteObject(white);
            SetBkMode(dc, TRANSPARENT);
            DrawText(dc, s.c_str(), -1, &r, format);
            ReleaseDC(a, dc);
            auto store = drv.backend().store(a);
            return store ? store->pixels : std::vector<uint32_t>{};
        };
        EXPECT_EQ(render(text, DT_NOPREFIX), render(escaped, 0)) << text;
    }
    EXPECT_EQ("Rock && Roll", tooltip_escape_ampersands("Rock & Roll"));
    // Each ampersand is doubled on its own, so a pair becomes four. Leaving pairs alone would show
    // only one of the two.
    EXPECT_EQ("a &&&& b", tooltip_escape_ampersands("a && b"));
    DestroyWindow(a);
}

// --- mouse rules -----------------------------------------------------------------------

TEST_F(ListTable, ClicksWithShiftAndCtrl) {
    make(20);
    // Shift+click without anchor or focus: only the item.
    click_row(4, {VK_SHIFT});
    // A new list has no start for a range, so Shift has nothing to extend from and must not select
    // from row 0 to 4.
    EXPECT_EQ((std::vector<size_t>{4}), list.Selected());
    // Ctrl+clicks, then Shift extends from the last clicked.
    list.SelectNone();
    click_row(2, {VK_CONTROL});
    click_row(6, {VK_CONTROL});
    click_row(8, {VK_SHIFT});
    // The second Ctrl+click moved the range's start to 6. Shift alone replaces the selection with
    // 6 to 8, so row 2 drops out.
    EXPECT_EQ((std::vector<size_t>{6, 7, 8}), list.Selected());
    // Ctrl+Shift adds the range.
    click_row(1);
    click_row(3, {VK_CONTROL, VK_SHIFT});
    EXPECT_EQ((std::vector<size_t>{1, 2, 3}), list.Selected());
    click_row(10, {VK_CONTROL});
    click_row(12, {VK_CONTROL, VK_SHIFT});
    // Ctrl+Shift adds 10 to 12, counted from the last Ctrl+click, and keeps 1 to 3.
    EXPECT_EQ((std::vector<size_t>{1, 2, 3, 10, 11, 12}), list.Selected());
}

TEST_F(ListTable, RightClicksSelectAnUnselectedItemAloneAndKeepASelection) {
    make(20);
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(2, 3));
    click_row(3, {}, button::right);
    // Row 3 is in the selection of 2 to 4, so the right click leaves all three, ready for a menu
    // that acts on them.
    EXPECT_EQ((std::vector<size_t>{2, 3, 4}), list.Selected());
    click_row(9, {VK_CONTROL}, button::right);
    EXPECT_EQ((std::vector<size_t>{9}), list.Selected()) << "Ctrl is ignored with the right button";
    click_row(12, {VK_SHIFT}, button::right);
    EXPECT_EQ((std::vector<size_t>{12}), list.Selected());
}

TEST_F(ListTable, AClickInAMultipleSelectionNarrowsItOnRelease) {
    make(20);
    // Runs with dragging off and on. In both, a press on a selected row must not drop the others
    // yet, since it could be the start of a drag. Only a release without a real move narrows the
    // selection to row 3.
    for (bool drag : {false, true}) {
        list.dragTypes = drag ? 1 : 0;
        list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(2, 4));
        const POINT p = at_row(3);
        move(p);
        drv.mouse_down();
        drv.pump();
        EXPECT_EQ(4u, list.Selected().size()) << "kept while the button is down";
        move(POINT{p.x + 1, p.y + 1}); // within the threshold
        drv.mouse_up();
        drv.pump();
        drv.advance(600);
        EXPECT_EQ((std::vector<size_t>{3}), list.Selected());
        EXPECT_EQ(0, list.drags);
    }
}

TEST_F(ListTable, ADoubleClickRunsTheDefaultActionAndEmptyAreaClearsTheSelection) {
    make(5);
    const POINT p = at_row(2);
    move(p);
    drv.mouse_down();
    drv.mouse_up();
    // The second press comes with no time between, which makes it a double click. The default
    // action is expected once, for row 2.
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    drv.advance(600);
    EXPECT_EQ((std::vector<size_t>{2}), list.defaultActions);
    // Below the last row.
    click(POINT{p.x, list.GetItemRect(4).bottom + 20});
    EXPECT_TRUE(list.Selected().empty());
}

TEST_F(ListTable, TheRubberBandSelectsWhatItCovers) {
    // From the empty area below the last row.
    make(5, 400, 300);
    const RECT r4 = list.GetItemRect(4);
    const POINT start{50, r4.bottom + 30};
    move(start);
    drv.mouse_down();
    move(POINT{60, list.GetItemRect(2).top + 3});
    move(POINT{61, list.GetItemRect(2).top + 2});
    drv.pump();
    EXPECT_TRUE(list.IsMarqueeActive());
    drv.mouse_up();
    drv.pump();
    // The band runs from below the last row up into row 2, so it covers 2, 3 and 4. Touching a
    // part of row 2 is enough.
    EXPECT_EQ((std::vector<size_t>{2, 3, 4}), list.Selected());
    drv.advance(600);
    // With Ctrl the band toggles.
    drv.key_down(VK_CONTROL);
    move(start);
    drv.mouse_down();
    move(POINT{60, list.GetItemRect(1).top + 3});
    drv.mouse_up();
    drv.key_up(VK_CONTROL);
    drv.pump();
    // The second band covers 1 to 4 over a selection of {2, 3, 4}. Toggling turns those three off
    // and 1 on.
    EXPECT_EQ((std::vector<size_t>{1}), list.Selected());
    drv.advance(600);
}

TEST_F(ListTable, ABandWithinOneRowOrInSingleModeSelectsNothing) {
    make(10);
    const RECT r = list.GetSubItemRect(4, 2);
    move(POINT{r.left + 2, r.top + 2});
    drv.key_down(VK_CONTROL);
    drv.mouse_down();
    // Ctrl is needed only for the press, which selects row 4. Dragging on inside the same row must
    // not toggle it back off.
    drv.key_up(VK_CONTROL);
    move(POINT{r.left + 50, r.bottom - 2});
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ((std::vector<size_t>{4}), list.Selected()) << "only the Ctrl+press toggled";
    drv.advance(600);
    list.selectionMode = 1;
    list.SelectNone();
    move(POINT{r.left + 10, list.GetItemRect(9).bottom + 20});
    drv.mouse_down();
    // The pointer passes from the empty area up to row 1, which would select rows in multiple
    // mode. In single mode the selection stays empty, even while the button is down.
    move(POINT{r.left + 12, list.GetItemRect(1).top + 2});
    drv.pump();
    EXPECT_TRUE(list.Selected().empty());
    drv.mouse_up();
    drv.pump();
}

TEST_F(ListTable, TheBandScrollsTheViewWhileThePointerIsOutside) {
    make(100, 400, 200);
    const POINT p = at_row(3);
    drv.key_down(VK_CONTROL);
    move(p);
    drv.mouse_down();
    drv.key_up(VK_CONTROL);
    move(POINT{p.x, 230}); // below the list
    // No mouse move is sent during this time. The view must go on scrolling by itself while the
    // pointer rests at y = 230, below the 200-pixel list.
    drv.advance(200);
    EXPECT_GT(list.GetOrigin().y, 0);
    drv.mouse_up();
    drv.pump();
}

TEST_F(ListTable, APressOnAGroupHeader) {
    make(20, 400, 300, 5);
    RECT header;
    ASSERT_TRUE(list.GetGroupHeaderRect(5, header));
    const POINT p{header.left + 20, (header.top + header.bottom) / 2};
    click(p);
    // A click on the header selects the five items of its group and gives the group the focus.
    EXPECT_EQ((std::vector<size_t>{5, 6, 7, 8, 9}), list.Selected());
    EXPECT_EQ(5u, list.GetGroupFocus());
    list.dragTypes = 1;
    move(p);
    drv.mouse_down();
    drv.pump();
    // The press only prepares a drag. It starts once the pointer has moved far enough, here 40
    // pixels each way, and then exactly once.
    EXPECT_TRUE(list.IsDragPending());
    move(POINT{p.x + 40, p.y + 40});
    drv.pump();
    EXPECT_EQ(1, list.drags);
    drv.mouse_up();
    drv.pump();
}

// --- keys ------------------------------------------------------------------------------

TEST_F(ListTable, ArrowsStopOnGroupHeadersExceptWithShift) {
    make(20, 400, 300, 5);
    list.SelectSingle(5);
    press(VK_UP);
    // Item 5 is the first of its group, so Up goes to the header above it and selects the whole
    // group. Down returns to item 5, and a second Up from the header reaches item 4 in the group
    // before.
    EXPECT_EQ(5u, list.GetGroupFocus());
    EXPECT_EQ((std::vector<size_t>{5, 6, 7, 8, 9}), list.Selected());
    press(VK_DOWN);
    EXPECT_EQ(5u, list.GetFocusItem());
    press(VK_UP);
    press(VK_UP);
    EXPECT_EQ(4u, list.GetFocusItem());
    list.SelectSingle(10);
    press(VK_UP, {VK_SHIFT});
    // With Shift the header between items 10 and 9 is skipped, since a range runs from item to
    // item.
    EXPECT_EQ(9u, list.GetFocusItem());
    EXPECT_EQ((std::vector<size_t>{9, 10}), list.Selected());
}

TEST_F(ListTable, PagesHomeDeleteAndSelectAll) {
    make(50, 400, 200);
    list.SelectSingle(0);
    press(VK_NEXT);
    const RECT area = list.GetItemsArea();
    // Page Down from item 0 moves by the number of whole rows that fit the area: 150 pixels with
    // rows of 20, for example, would give 7.
    EXPECT_EQ(static_cast<size_t>((area.bottom - area.top) / list.GetItemHeight()), list.GetFocusItem());
    list.ScrollTo(POINT{0, 300});
    press(VK_HOME);
    EXPECT_EQ(0, list.GetOrigin().y);
    EXPECT_EQ((std::vector<size_t>{0}), list.Selected());
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_range(2, 2));
    press(VK_DOWN, {VK_CONTROL, VK_SHIFT});
    // Ctrl+Shift+Down moves the selected items instead of the focus, which shows up as one more
    // reorder.
    EXPECT_EQ(1u, list.reorders.size());
    press(VK_DELETE, {VK_SHIFT});
    press(VK_DELETE, {VK_CONTROL});
    // Delete asks for a removal only when pressed alone.
    EXPECT_EQ(0, list.removeRequests);
    press(VK_DELETE);
    EXPECT_EQ(1, list.removeRequests);
    press('A', {VK_CONTROL});
    EXPECT_EQ(50u, list.Selected().size());
    list.selectionMode = 1;
    list.SelectSingle(3);
    MSG m{hwnd, WM_KEYDOWN, 'A', 0, 0, POINT{}};
    EXPECT_EQ(DLGC_WANTALLKEYS, SendMessage(hwnd, WM_GETDLGCODE, 'A', reinterpret_cast<LPARAM>(&m)));
    drv.key_down(VK_CONTROL);
    drv.pump();
    LRESULT result = 1;
    // The message goes straight to the handler because the test needs its handled flag, which
    // SendMessage doesn't return. Ctrl is pressed and pumped before, so that it counts as held.
    BOOL handled = list.ProcessWindowMessage(hwnd, WM_KEYDOWN, 'A', 0, result, 0);
    drv.key_up(VK_CONTROL);
    drv.pump();
    EXPECT_FALSE(handled) << "Ctrl+A is left to the dialog in single mode";
    press(VK_RETURN);
    EXPECT_EQ((std::vector<size_t>{3}), list.defaultActions);
}

TEST_F(ListTable, DialogCodes) {
    make(3);
    EXPECT_EQ(0x85, SendMessage(hwnd, WM_GETDLGCODE, 0, 0));
    struct {
        UINT msg;
        WPARAM key;
        LRESULT expected;
    } cases[] = {{WM_KEYDOWN, VK_DOWN, DLGC_WANTALLKEYS},
                 {WM_CHAR, 'x', DLGC_WANTALLKEYS},
                 {WM_KEYDOWN, VK_TAB, 0},
                 {WM_KEYDOWN, VK_ESCAPE, 0}};
    for (const auto& c : cases) {
        MSG m{hwnd, c.msg, c.key, 0, 0, POINT{}};
        EXPECT_EQ(c.expected, SendMessage(hwnd, WM_GETDLGCODE, c.key, reinterpret_cast<LPARAM>(&m))) << c.key;
    }
}

// --- type-to-find ------------------------------------------------------------------------

TEST_F(ListTable, TypeToFind) {
    make(6);
    list.rows[0].title = "apple";
    list.rows[1].title = "banana";
    list.rows[2].title = "avocado";
    list.rows[3].title = "pizza";
    list.rows[4].title = "cherry";
    list.rows[5].title = "apricot";
    // Fills the other columns with text no search here can match, so only the titles decide.
    for (auto& r : list.rows)
        r.artist = r.length = "-";
    // No title begins with these letters, so the search falls back to one that contains them, row
    // 3.
    drv.chr("zz");
    drv.pump();
    EXPECT_EQ(3u, list.GetFocusItem()) << "the first that contains it";
    // A pause of a second ends the typed text. The next letter starts a new search instead of
    // extending the last one.
    drv.advance(1000);
    drv.chr("a");
    drv.pump();
    EXPECT_EQ(5u, list.GetFocusItem()) << "from the focus on, wrapping";
    drv.advance(200);
    drv.chr("a");
    drv.pump();
    // The same letter again within the second goes on to the next match instead of looking for
    // "aa". From row 5 it wraps round to row 0.
    EXPECT_EQ(0u, list.GetFocusItem()) << "the next starting with a";
    drv.advance(1000);
    drv.chr("B");
    drv.pump();
    EXPECT_EQ(1u, list.GetFocusItem()) << "case folds both ways";
    EXPECT_EQ((std::vector<size_t>{1}), list.Selected());
    // Space within a second searches, after a pause toggles.
    drv.advance(1000);
    drv.chr("c");
    drv.advance(100);
    press(VK_SPACE);
    // Row 2 contains a "c" and comes sooner, but row 4 begins with one and wins. The space typed
    // right after belongs to the search, so row 4 stays selected.
    EXPECT_EQ((std::vector<size_t>{4}), list.Selected());
    drv.advance(1500);
    // With the interactive cells off, Space acts on the selection itself and turns off the only
    // selected row.
    list.interactive = false;
    press(VK_SPACE);
    EXPECT_TRUE(list.Selected().empty());
    // A failed search beeps once and changes nothing.
    list.SelectSingle(2);
    // Sets the counter to zero, so only the beep of the failed search below is counted.
    detail::reset_beeps();
    drv.advance(1500);
    drv.chr("q");
    drv.pump();
    EXPECT_EQ(1, detail::beep_count());
    EXPECT_EQ(2u, list.GetFocusItem());
    EXPECT_EQ((std::vector<size_t>{2}), list.Selected());
    list.typeFindOff = true;
    drv.advance(1500);
    drv.chr("p");
    drv.pump();
    // The letter would have found row 3. The focus stays on 2 because searching by typing is
    // turned off.
    EXPECT_EQ(2u, list.GetFocusItem());
}

// --- context-menu point --------------------------------------------------------------------

TEST_F(ListTable, TheContextMenuPoint) {
    make(50, 400, 200);
    // (-1, -1) is what Windows sends for a menu opened from the keyboard. With nothing selected
    // there is no row to place it at, so the call reports failure.
    POINT p{-1, -1};
    EXPECT_FALSE(list.list_context_menu_point(p));
    list.SelectSingle(30);
    list.ScrollTo(POINT{0, 0});
    p = POINT{-1, -1};
    ASSERT_TRUE(list.list_context_menu_point(p));
    // Read only after the call, which scrolls row 30 into view. A rectangle taken before would
    // give the old position.
    const RECT r = list.GetItemRect(30);
    POINT centre{list.GetContentWidth() / 2 - list.GetOrigin().x, (r.top + r.bottom) / 2};
    ClientToScreen(hwnd, &centre);
    EXPECT_EQ(centre.y, p.y);
    EXPECT_GT(list.GetOrigin().y, 0) << "made visible";
    RECT hr;
    GetWindowRect(list.GetHeaderCtrl(), &hr);
    POINT onHeader{hr.left + 5, hr.top + 2};
    // A point from the mouse is refused on the header and, further down, on the scroll bar, as
    // neither belongs to the items.
    EXPECT_FALSE(list.list_context_menu_point(onHeader));
    RECT wr;
    GetWindowRect(hwnd, &wr);
    POINT onBar{wr.right - 3, wr.top + 80};
    EXPECT_FALSE(list.list_context_menu_point(onBar));
}

// --- re-entrancy ---------------------------------------------------------------------------

TEST_F(ListTable, HandlersThatChangeTheListLeaveItConsistent) {
    make(20);
    bool again = true;
    list.onSelectionChanged = [&] {
        // Lets the handler act only on its first call. Its own SetSelection notifies again, and
        // without this it would call itself without end.
        if (!std::exchange(again, false)) return;
        list.SetSelection(zcl::bit_array_true(), zcl::bit_array_one(7));
    };
    list.SetSelection(zcl::bit_array_true(), zcl::bit_array_one(3));
    // The inner call ran while the outer one was still notifying. Its result must stand and not be
    // overwritten with item 3.
    EXPECT_EQ((std::vector<size_t>{7}), list.Selected());

    list.onSelectionChanged = nullptr;
    list.onItemClicked = [&](size_t) {
        list.onItemClicked = nullptr;
        // The list shrinks from 20 rows to 4 in the middle of a click on row 15. Whatever the
        // click does afterwards, the focus and the selection's start may not point past the new
        // end.
        list.rows.resize(4);
        list.ReloadData();
    };
    click_row(15);
    EXPECT_TRUE(list.GetFocusItem() == CListControlImpl::npos || list.GetFocusItem() < 4);
    EXPECT_TRUE(list.GetSelectionStart() == CListControlImpl::npos || list.GetSelectionStart() < 4);

    list.SelectSingle(2);
    // The handler removes every row while the Delete key is still being handled, so nothing may
    // keep an index from before.
    list.onRemove = [&] { list.RemoveRows(zcl::bit_array_true()); };
    press(VK_DELETE);
    EXPECT_EQ(CListControlImpl::npos, list.GetFocusItem());
    EXPECT_TRUE(list.Selected().empty());
}

} // namespace

namespace {

using namespace uilib_test_table;

// The demonstration for a reviewer: a dialog whose placeholder became a
// table of 200 rows in four groups with check boxes and a link, clicked,
// Shift+clicked and Ctrl+clicked, searched by typing, with the tip of a cut
// artist showing; written light, then dark.
TEST(UiTableDemo, ATableClickedSearchedAndHovered) {
    ui::test::Driver drv;
    // A static local is set up once per process, so the template is registered a single time even
    // if the test runs repeatedly.
    static const bool registered = register_dialog(table_module(), &kTableTemplate);
    (void)registered;
    HWND dlg = drv.window({.dialog = kTableDialog, .module = table_module(), .proc = table_dialog_proc});
    test_table list;
    list.rows = make_rows(200, 50);
    list.rows[6].title = "Roxanne";
    const HWND h = list.CreateInDialog(dlg, kTablePlace);
    ASSERT_TRUE(h);
    list.list_header_add_column("Title", -2);
    list.list_header_add_column("Artist", -1);
    list.list_header_add_column("Length", 60);
    // Narrows Artist so that its long names are cut and can show a tip.
    list.ResizeColumn(1, 110);
    SetFocus(h);
    drv.pump();
    // A key of 0 means a plain click. The pointer is aimed at the Length column, away from the
    // check boxes and the link, and the wait at the end keeps two clicks from joining into a
    // double click.
    auto click = [&](size_t item, UINT key) {
        if (key) drv.key_down(key);
        const RECT r = list.GetSubItemRect(item, 2);
        drv.mouse_move(h, r.left + 5, (r.top + r.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        if (key) drv.key_up(key);
        drv.pump();
        drv.advance(600);
    };
    click(3, 0);
    click(9, VK_SHIFT);
    click(5, VK_CONTROL);
    // The click on 3 and the Shift+click on 9 select 3 to 9, then the Ctrl+click takes 5 out
    // again.
    EXPECT_EQ((std::vector<size_t>{3, 4, 6, 7, 8, 9}), list.Selected());
    drv.chr("ro");
    drv.pump();
    EXPECT_EQ(6u, list.GetFocusItem());
    const RECT cut = list.GetSubItemRect(7, 1);
    drv.mouse_move(h, cut.left + 10, cut.top + 3);
    drv.advance(500);
    EXPECT_EQ("Rock && Roll Band With A Really Long Name", drv.tooltip());
    drv.lint_layout();
    // Taken while the tip is still up. The pointer leaves the cell only afterwards, so the dark
    // picture is made after the tip has had time to go.
    drv.snapshot(nullptr, "UiTableDemo");
    drv.mouse_move(h, cut.left + 10, cut.bottom + 60);
    drv.advance(100);
    SendMessage(h, dark_mode_message_id(), 1, 0);
    drv.pump();
    drv.snapshot(nullptr, "UiTableDemo-dark");
    // The dialog and its list window go while the list object is still alive, as the locals are
    // destroyed only at the end of the test.
    DestroyWindow(dlg);
}

} // namespace
