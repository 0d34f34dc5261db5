// The list view in report mode: columns, rows and cells, selection and
// check boxes with their notifications, column order, deletion and the
// custom-draw stages. And its tile view: tiles placed, drawn, hit and walked.
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/controls/views/view_scroll.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/theme.h"

namespace dialog_test {
namespace {

// Runs a live list view in a dialog and checks it through the answers to its messages, the notices
// and custom-draw stages its parent gets, and the pixels on screen. The base fixture opens the
// dialog with three columns and three rows; the scroll and tile fixtures build on it. Its
// WM_NOTIFY hook logs into g_notices and g_stages and takes its answers from g_draw and
// g_on_notice, which a test sets before causing the event. Simulated input and invalidations need
// a pump before their effects are read. Positions are asked from the list, since they depend on
// the font.
constexpr int kListDialog = 140;
constexpr int kList = 91;

// The list starts with single selection; tests about ranges and dragged selections clear
// LVS_SINGLESEL on the running window. LVS_SHOWSELALWAYS keeps a selection drawn while the focus
// is elsewhere.
constexpr DialogItem kListItems[] = {
    {kList, WC_LISTVIEW, "", 7, 7, 200, 80,
     WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS},
};
constexpr DialogTemplate kListTemplate{.id = kListDialog,
                                       .cx = 220,
                                       .cy = 100,
                                       .style = WS_POPUP | DS_SETFONT,
                                       .caption = "List",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kListItems};

// One logged notice. The defaults let a click be written as {NM_CLICK, 2, 0}: the hook records no
// states for clicks, so both stay 0 and compare equal.
struct notice {
    UINT code;
    int item;
    int sub_item = 0;
    UINT new_state = 0;
    UINT old_state = 0;
    friend bool operator==(const notice&, const notice&) = default;
};

// GoogleTest finds this through argument-dependent lookup and prints it in failure messages in
// place of raw bytes. The code is cast to int because notification codes are small negative
// numbers held in a UINT (NM_CLICK is -2); the states are bit masks and so print in hex, with the
// stream put back to decimal afterwards.
void PrintTo(const notice& n, std::ostream* os) {
    *os << "{" << static_cast<int>(n.code) << ", " << n.item << ", " << n.sub_item << ", " << std::hex
        << n.new_state << ", " << n.old_state << std::dec << "}";
}

std::vector<notice> g_notices;
std::vector<DWORD> g_stages;     // custom-draw stages, item stages as (stage | item << 20)
std::function<LRESULT(NMLVCUSTOMDRAW&)> g_draw; // answers NM_CUSTOMDRAW
// Answers the notices that are neither custom draw nor clicks. Its result becomes the message's
// result, so a non-zero value vetoes LVN_ITEMCHANGING or refuses a label edit. While it is empty
// the answer is FALSE.
std::function<LRESULT(const NMLISTVIEW&)> g_on_notice;

class ListViewTest : public DialogTest {
protected:
    ListViewTest() {
        register_dialog(module(), &kListTemplate);
        g_notices.clear();
        g_stages.clear();
        g_draw = nullptr;
        g_on_notice = nullptr;
        g_react = [](HWND dlg, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_NOTIFY) return std::nullopt;
            const auto* h = reinterpret_cast<const NMHDR*>(lparam);
            // Notices are matched by control id, so those of another control in the dialog, such
            // as the second list a test creates with id kList + 1, stay out of the logs.
            if (h->idFrom != static_cast<UINT_PTR>(kList)) return std::nullopt;
            if (h->code == NM_CUSTOMDRAW) {
                auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lparam);
                const DWORD stage = cd->nmcd.dwDrawStage;
                // The row number is packed from bit 20 up, above the stage bits. Row 0 adds
                // nothing, so its entry equals the bare stage, which is why expected lists write
                // plain pre and post for it.
                g_stages.push_back((stage & CDDS_ITEM) ? stage | static_cast<DWORD>(cd->nmcd.dwItemSpec << 20)
                                                       : stage);
                const LRESULT answer = g_draw ? g_draw(*cd) : CDRF_DODEFAULT;
                // The handler may have destroyed windows, so the dialog is checked before it is
                // written to. The answer has to go through DWLP_MSGRESULT, since the TRUE returned
                // here only says that the notice was handled.
                if (IsWindow(dlg)) SetWindowLongPtr(dlg, DWLP_MSGRESULT, answer);
                return TRUE;
            }
            const auto* n = reinterpret_cast<const NMLISTVIEW*>(lparam);
            if (h->code == NM_CLICK || h->code == NM_DBLCLK || h->code == NM_RCLICK) {
                g_notices.push_back({h->code, n->iItem, n->iSubItem});
                return FALSE;
            }
            g_notices.push_back({h->code, n->iItem, n->iSubItem, n->uNewState, n->uOldState});
            const LRESULT answer = g_on_notice ? g_on_notice(*n) : FALSE;
            if (IsWindow(dlg)) SetWindowLongPtr(dlg, DWLP_MSGRESULT, answer);
            return TRUE;
        };
        dlg = open(kListDialog);
        list = GetDlgItem(dlg, kList);
        // Widths in dialog units, as a page lays out its table.
        const struct {
            const char* text;
            int width;
        } columns[] = {{"Event", 60}, {"Fade", 40}, {"Length", 40}};
        int i = 0;
        for (const auto& c : columns) {
            RECT r{0, 0, c.width, 0};
            // Converts dialog units to pixels by the dialog's font. The results are kept in
            // widths[], and tests compute with those and not with the 60 and 40 above.
            MapDialogRect(dlg, &r);
            widths.push_back(r.right);
            LVCOLUMN col;
            col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            col.pszText = const_cast<char*>(c.text);
            col.cx = r.right;
            EXPECT_EQ(SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&col)), i);
            ++i;
        }
        // A mask of 0 sets the whole extended style at once. Later calls pass the bit they mean as
        // the mask and so leave these two styles alone.
        SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        for (const char* name : {"Start", "Stop", "Seek"}) add(name);
        drv.pump();
        // The rows above and the first paint have already notified. Emptying the logs after the
        // pump lets a test compare them whole.
        g_notices.clear();
        g_stages.clear();
    }

    // Appends a row: the text itself in cell 0, text/1 and text/2 in the others, and 100 + index
    // as its parameter. Row 1 thus reads Stop, Stop/1, Stop/2 with lParam 101. The string behind a
    // cell lives for one loop turn, so reading the cells back later holds only if the list keeps
    // its own copy. Returns the index the list gave the row.
    int add(const char* text) {
        LVITEM item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = const_cast<char*>(text);
        item.lParam = 100 + item.iItem;
        const auto at = static_cast<int>(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
        for (int sub = 1; sub < 3; ++sub) {
            const std::string cell = std::string(text) + "/" + std::to_string(sub);
            LVITEM c;
            c.iSubItem = sub;
            c.pszText = const_cast<char*>(cell.c_str());
            SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c));
        }
        return at;
    }
    std::string text(int row, int sub) {
        // The buffer starts as "?", so a message that wrote nothing can be told from a cell that
        // is truly empty.
        char buffer[64] = "?";
        LVITEM item;
        item.iSubItem = sub;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    // The default mask covers the low 16 bits, which take in the state image of a check box as
    // well as selection and focus. A plain row without check boxes therefore reads as 0.
    UINT state(int row, UINT mask = 0xFFFF) {
        return static_cast<UINT>(SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), mask));
    }
    // Changes the bits named in mask and leaves the others, so a value of 0 with a mask clears
    // those bits. The result is FALSE when the parent vetoes the change or the row does not exist.
    BOOL set_state(int row, UINT value, UINT mask) {
        LVITEM item;
        item.state = value;
        item.stateMask = mask;
        return static_cast<BOOL>(
            SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    }
    // A click at x within the row (client coordinates of the list).
    void click_row(int row, int x) {
        RECT r{};
        ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
        drv.mouse_move(list, x, (r.top + r.bottom) / 2);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    // Keeps the changing and changed notices in the order they came and drops clicks and others,
    // so that tests about states need not list them.
    std::vector<notice> changes() {
        std::vector<notice> out;
        for (const notice& n : g_notices) {
            if (n.code == LVN_ITEMCHANGED || n.code == LVN_ITEMCHANGING) out.push_back(n);
        }
        return out;
    }

    HWND dlg = nullptr;
    HWND list = nullptr;
    std::vector<int> widths;
};

TEST_F(ListViewTest, ColumnsTakeTheirWidthsAndCellsReadBack) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0), widths[i]);
    EXPECT_GT(widths[0], widths[1]);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(text(1, 0), "Stop");
    EXPECT_EQ(text(1, 2), "Stop/2");
    // Sub-item 5 has no column here. Asking for it is no failure: it reads as an empty text.
    EXPECT_EQ(text(2, 5), "");
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = 2;
    ASSERT_TRUE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 102);
    // The header draws the column titles: dark text pixels over its face.
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(IsWindow(header));
    RECT hr, dr;
    GetWindowRect(header, &hr);
    GetWindowRect(dlg, &dr);
    // Header and list are child windows drawn into the dialog's picture, so header positions are
    // shifted by the distance between the two windows' corners. More than 10 pixels in the exact
    // text colour are proof of a title without depending on the shape of its letters.
    int dark = 0;
    for (int x = 0; x < widths[0]; ++x) {
        for (int y = 0; y < hr.bottom - hr.top; ++y)
            dark += pixel(dlg, hr.left - dr.left + x, hr.top - dr.top + y) == GetSysColor(COLOR_BTNTEXT);
    }
    EXPECT_GT(dark, 10);
}

TEST_F(ListViewTest, AColumnInsertedBeforeTheOthersShowsBeforeThem) {
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<char*>("Where");
    col.cx = 40;
    // A column inserted at 0 renumbers the sub-items: the old title becomes sub-item 1, Start/1
    // sub-item 2, and so on. Sub-item 0 is the new cell, which is why writing to it leaves Start
    // as it was.
    ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col)), 0);
    LVITEM c;
    c.iSubItem = 0;
    c.pszText = const_cast<char*>("here");
    SendMessage(list, LVM_SETITEMTEXT, 0, reinterpret_cast<LPARAM>(&c));
    EXPECT_EQ(drv.rows(kList)[0], "here | Start | Start/1 | Start/2");
}

TEST_F(ListViewTest, ADeletedColumnTakesItsCellsAndTheLaterOnesMoveUp) {
    // With three columns the last index is 2, so 3 fails and removes nothing. Deleting column 1
    // then takes Fade and its cells: Length becomes sub-item 1, with the width widths[2] and the
    // text Stop/2.
    EXPECT_FALSE(SendMessage(list, LVM_DELETECOLUMN, 3, 0));
    ASSERT_TRUE(SendMessage(list, LVM_DELETECOLUMN, 1, 0));
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0), widths[2]);
    EXPECT_EQ(text(1, 0), "Stop");
    EXPECT_EQ(text(1, 1), "Stop/2");
}

// Without a column header the columns still hold their cells, and the first
// row takes the header's place: drawn there and hit there.
TEST_F(ListViewTest, WithoutAColumnHeaderTheRowsStartAtTheTop) {
    RECT with_header{};
    ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&with_header)));
    ASSERT_GT(with_header.top, 0);
    // The second list covers the same part of the dialog, and the checks below read pixels from
    // the dialog's picture. The fixture's list is hidden so that it does not show there.
    ShowWindow(list, SW_HIDE);

    HWND bare = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER,
                               10, 10, 200, 100, dlg,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kList + 1)), nullptr, nullptr);
    ASSERT_TRUE(IsWindow(bare));
    // Both lists get the same font, since the row height follows it and the two heights are
    // compared below.
    SendMessage(bare, WM_SETFONT, SendMessage(list, WM_GETFONT, 0, 0), TRUE);
    LVCOLUMN col;
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<char*>("Criteria");
    col.cx = 180;
    ASSERT_EQ(SendMessage(bare, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col)), 0);
    for (const char* name : {"Best", "Worst"}) {
        LVITEM item;
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(SendMessage(bare, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = const_cast<char*>(name);
        SendMessage(bare, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    drv.pump();

    const auto header = reinterpret_cast<HWND>(SendMessage(bare, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(IsWindow(header));
    // The header window still exists and holds the column with its width; just its WS_VISIBLE bit
    // is off. Column messages therefore work as they do with a header.
    EXPECT_FALSE(GetWindowLongPtr(header, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessage(bare, LVM_GETCOLUMNWIDTH, 0, 0), 180);

    RECT first{};
    ASSERT_TRUE(SendMessage(bare, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
    EXPECT_EQ(first.top, 0);
    EXPECT_EQ(first.bottom - first.top, with_header.bottom - with_header.top);
    LVHITTESTINFO hit{};
    hit.pt = {20, 1};
    EXPECT_EQ(SendMessage(bare, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);

    // The first row's text is drawn in the band a header would cover; right
    // of the short names that band is the list's own background, with no
    // header face (the button colour) in it.
    RECT lr, dr;
    GetWindowRect(bare, &lr);
    GetWindowRect(dlg, &dr);
    int dark = 0;
    int other = 0;
    for (int y = 0; y < first.bottom; ++y) {
        for (int x = 0; x < 60; ++x)
            dark += pixel(dlg, lr.left - dr.left + x, lr.top - dr.top + y) == GetSysColor(COLOR_WINDOWTEXT);
        for (int x = 100; x < 170; ++x)
            other += pixel(dlg, lr.left - dr.left + x, lr.top - dr.top + y) != GetSysColor(COLOR_WINDOW);
    }
    EXPECT_GT(dark, 10);
    EXPECT_EQ(other, 0);

    // A rectangle's bottom is exclusive, so first.bottom is already the second row's top line and
    // two pixels further is inside row 1.
    drv.mouse_move(bare, 20, first.bottom + 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(SendMessage(bare, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
}

TEST_F(ListViewTest, SettingTheStateNotifiesWithOldAndNewStates) {
    ASSERT_TRUE(set_state(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    // Two bits changed by one message give one changing and changed pair that carries both, not a
    // pair for each bit.
    EXPECT_EQ(changes(), (std::vector<notice>{{LVN_ITEMCHANGING, 0, 0, both, 0}, {LVN_ITEMCHANGED, 0, 0, both, 0}}));
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
    // The search begins after the row it is given: from -1 it starts at row 0, from 0 at row 1.
    // Row 0 is the selected one, so searching on from it finds nothing.
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED), -1);
    // The same state again says nothing.
    g_notices.clear();
    ASSERT_TRUE(set_state(0, both, both));
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(ListViewTest, AChangingVetoKeepsTheOldState) {
    // Answers TRUE to LVN_ITEMCHANGING alone. The single logged change below is that question:
    // after a veto no LVN_ITEMCHANGED follows, and the row's state stays 0.
    g_on_notice = [](const NMLISTVIEW& n) -> LRESULT { return n.hdr.code == LVN_ITEMCHANGING; };
    EXPECT_FALSE(set_state(1, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(state(1), 0u);
    EXPECT_EQ(changes().size(), 1u);
}

TEST_F(ListViewTest, AClickInASingleSelectionListDeselectsTheOldRowFirst) {
    set_state(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    g_notices.clear();
    click_row(2, 30);
    // Each change is asked about before it is made. The questions are filtered out here, which
    // leaves the changes themselves in the order they took effect.
    std::vector<notice> changed;
    for (const notice& n : changes()) {
        if (n.code == LVN_ITEMCHANGED) changed.push_back(n);
    }
    ASSERT_EQ(changed.size(), 3u);
    // Row 0 loses its selection, then its focus, before row 2 gains both.
    EXPECT_EQ(changed[0], (notice{LVN_ITEMCHANGED, 0, 0, LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED}));
    EXPECT_EQ(changed[1], (notice{LVN_ITEMCHANGED, 0, 0, 0, LVIS_FOCUSED}));
    EXPECT_EQ(changed[2], (notice{LVN_ITEMCHANGED, 2, 0, LVIS_SELECTED | LVIS_FOCUSED, 0}));
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 2);
    EXPECT_EQ(g_notices.back(), (notice{NM_CLICK, 2, 0}));
    // Down moves the selection on; past the end it stays.
    g_notices.clear();
    // Up from the focused row 2 selects row 1. The list holds a single selection, so row 2 loses
    // its own in the same step.
    drv.key_down(VK_UP);
    drv.key_up(VK_UP);
    drv.pump();
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_EQ(state(2, LVIS_SELECTED), 0u);
}

// In a list of many rows a click sets the mark; Shift+click selects from the
// mark to the row and keeps the mark, Ctrl+click turns one row over and
// moves the mark, Ctrl+Shift+click adds a range.
TEST_F(ListViewTest, ShiftAndCtrlClicksRangeFromTheMarkTheLastPlainOrCtrlClickSet) {
    SetWindowLongPtr(list, GWL_STYLE, GetWindowLongPtr(list, GWL_STYLE) & ~LVS_SINGLESEL);
    for (const char* name : {"Fade", "Mute", "Gap", "End"}) add(name);
    // One digit per row from row 0 on: "0011100" means rows 2 to 4 are selected. This shows in one
    // comparison that the other rows are not.
    const auto selected = [&] {
        std::string rows;
        for (int i = 0; i < 7; ++i)
            rows += state(i, LVIS_SELECTED) ? '1' : '0';
        return rows;
    };
    // Holds the keys down for the whole click, so the list sees them as modifiers, and releases
    // them before the next step.
    const auto with = [&](std::initializer_list<UINT> keys, int row) {
        for (UINT k : keys)
            drv.key_down(k);
        click_row(row, 30);
        for (UINT k : keys)
            drv.key_up(k);
        drv.pump();
    };
    click_row(2, 30);
    with({VK_SHIFT}, 4);
    EXPECT_EQ(selected(), "0011100");
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 4);
    // From the same mark, the other way: the rows past it are let go.
    with({VK_SHIFT}, 0);
    EXPECT_EQ(selected(), "1110000");
    with({VK_CONTROL}, 5);
    EXPECT_EQ(selected(), "1110010");
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), 5);
    // The Ctrl+click before left the mark at 5, so this range is rows 5 and 6. It is added to rows
    // 0 to 2, where Shift alone would have replaced them: "1110010" becomes "1110011".
    with({VK_CONTROL, VK_SHIFT}, 6);
    EXPECT_EQ(selected(), "1110011");
    with({VK_CONTROL}, 1);
    EXPECT_EQ(selected(), "1010011");
    // A plain click chooses one row again.
    click_row(3, 30);
    EXPECT_EQ(selected(), "0001000");
}

TEST_F(ListViewTest, TheCheckBoxTogglesItsStateImage) {
    // Turning the style on gives the existing rows a state image at once. Image 1 is the empty box
    // and 2 the ticked one; INDEXTOSTATEIMAGEMASK shifts the number into bits 12 to 15 of the
    // state, giving 0x1000 and 0x2000.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    EXPECT_EQ(state(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    drv.pump();
    click_row(1, 6);
    EXPECT_EQ(state(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(state(1, LVIS_SELECTED), 0u); // the box is not the label
    EXPECT_EQ(changes().back(),
              (notice{LVN_ITEMCHANGED, 1, 0, INDEXTOSTATEIMAGEMASK(2), INDEXTOSTATEIMAGEMASK(1)}));
    click_row(1, 6);
    EXPECT_EQ(state(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    // Space toggles the focused row's box.
    set_state(0, LVIS_FOCUSED, LVIS_FOCUSED);
    SetFocus(list);
    drv.key_down(VK_SPACE);
    drv.key_up(VK_SPACE);
    drv.pump();
    EXPECT_EQ(state(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
}

TEST_F(ListViewTest, TheColumnOrderChangesTheDisplayOnly) {
    // Place 0 shows column 2, place 1 column 0 and place 2 column 1. Sub-item numbers stay with
    // their columns, so text(0, 0) is still Start, while a hit at the left edge reports sub-item
    // 2.
    const int order[] = {2, 0, 1};
    ASSERT_TRUE(SendMessage(list, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
    std::vector<int> back(3);
    SendMessage(list, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(back.data()));
    EXPECT_EQ(back, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(text(0, 0), "Start");
    // The leftmost place now holds sub-item 2.
    RECT r{};
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    LVHITTESTINFO hit;
    hit.pt = POINT{5, (r.top + r.bottom) / 2};
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    EXPECT_EQ(hit.iSubItem, 2);
}

TEST_F(ListViewTest, AHeaderClickNamesTheColumn) {
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    // x lies 10 pixels into the second column. The click falls on the header, but the hook lets
    // through notices of the list alone, so the list has to turn the header's notice into its own.
    // The column comes in iSubItem.
    drv.mouse_move(header, widths[0] + 10, 5);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    ASSERT_FALSE(g_notices.empty());
    EXPECT_EQ(g_notices.back().code, LVN_COLUMNCLICK);
    EXPECT_EQ(g_notices.back().sub_item, 1);
}

TEST_F(ListViewTest, DeletingAllRowsNotifiesOnceOrPerRow) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        g_notices.clear();
        // TRUE to LVN_DELETEALLITEMS asks the list to skip the notices for the single rows, which
        // leaves 1 in the log. With FALSE the three rows follow one by one, making 1 + 3 = 4.
        g_on_notice = [quiet](const NMLISTVIEW& n) -> LRESULT {
            return n.hdr.code == LVN_DELETEALLITEMS && quiet;
        };
        ASSERT_TRUE(SendMessage(list, LVM_DELETEALLITEMS, 0, 0));
        EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
        ASSERT_FALSE(g_notices.empty());
        EXPECT_EQ(g_notices.front().code, LVN_DELETEALLITEMS);
        EXPECT_EQ(g_notices.size(), quiet ? 1u : 4u);
        // Refills the list for the second turn. What this logs is dropped by the clear at the top
        // of the loop.
        for (const char* name : {"A", "B", "C"}) add(name);
    }
}

TEST_F(ListViewTest, BadRowsFailAndChangeNothing) {
    // Rows run from 0 to 2, so 7, 3, -2 and 9 all lie outside. Reading the state of a bad row
    // gives 0, an insert at -1 gives -1, and none of these calls notifies the parent.
    EXPECT_FALSE(set_state(7, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_FALSE(SendMessage(list, LVM_DELETEITEM, 3, 0));
    EXPECT_FALSE(SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(-2), 0));
    EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 9, LVIS_SELECTED), 0);
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = -1;
    item.pszText = const_cast<char*>("x");
    EXPECT_EQ(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), -1);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_TRUE(g_notices.empty());
}

TEST_F(ListViewTest, AChangedHandlerSettingTheSameStateEndsTheNotices) {
    int changed = 0;
    g_on_notice = [&](const NMLISTVIEW& n) -> LRESULT {
        // Sets the state the row already has, from inside its own changed notice. Equal states
        // send nothing, so the count stays at 1; the limit of 10 stops the recursion in case a
        // list notifies all the same.
        if (n.hdr.code == LVN_ITEMCHANGED && ++changed < 10) set_state(n.iItem, n.uNewState, 0xFFFF);
        return FALSE;
    };
    set_state(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(changed, 1);
}

TEST_F(ListViewTest, EnsureVisibleScrollsTheRowIntoView) {
    // Together with the fixture's three this makes 23 rows, so 22 is the last index and lies below
    // the visible part.
    for (int i = 0; i < 20; ++i) add("More");
    ASSERT_TRUE(SendMessage(list, LVM_ENSUREVISIBLE, 22, 0));
    const auto top = static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0));
    EXPECT_GT(top, 0);
    RECT client, r;
    GetClientRect(list, &client);
    SendMessage(list, LVM_GETITEMRECT, 22, reinterpret_cast<LPARAM>(&r));
    EXPECT_LE(r.bottom, client.bottom);
    ASSERT_TRUE(SendMessage(list, LVM_ENSUREVISIBLE, 0, 0));
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
}

// Custom draw: the answers to the paint's first stage and to each item
// decide which further stages come.
TEST_F(ListViewTest, CustomDrawStagesFollowTheAnswers) {
    const DWORD pre = CDDS_ITEMPREPAINT;
    const DWORD post = CDDS_ITEMPOSTPAINT;
    // One flag means two things by where it is answered: CDRF_NOTIFYPOSTPAINT to the first stage
    // asks for the closing CDDS_POSTPAINT, to an item for that item's own CDDS_ITEMPOSTPAINT.
    // CDRF_NOTIFYITEMDRAW counts in the first answer, and without it no item stage comes at all.
    // In the lists, << binds tighter than |, so pre | 1 << 20 is row 1.
    const struct {
        const char* name;
        LRESULT first;
        LRESULT item;
        std::vector<DWORD> stages;
    } cases[] = {
        {"default", CDRF_DODEFAULT, CDRF_DODEFAULT, {CDDS_PREPAINT}},
        {"items", CDRF_NOTIFYITEMDRAW, CDRF_DODEFAULT, {CDDS_PREPAINT, pre, pre | 1 << 20, pre | 2 << 20}},
        {"items and after",
         CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT,
         CDRF_NOTIFYPOSTPAINT,
         {CDDS_PREPAINT, pre, post, pre | 1 << 20, post | 1 << 20, pre | 2 << 20, post | 2 << 20, CDDS_POSTPAINT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_draw = [&](NMLVCUSTOMDRAW& cd) -> LRESULT {
            return cd.nmcd.dwDrawStage == CDDS_PREPAINT ? c.first : c.item;
        };
        g_stages.clear();
        InvalidateRect(list, nullptr, TRUE);
        drv.pump();
        EXPECT_EQ(g_stages, c.stages);
    }
}

TEST_F(ListViewTest, CustomDrawColoursAndSkipsItems) {
    RECT r1, lr, dr;
    SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
    GetWindowRect(list, &lr);
    GetWindowRect(dlg, &dr);
    // Counts pixels of one exact colour in the first column of a row. Reading the rectangle anew
    // for each call keeps the count tied to the row and not to fixed coordinates.
    auto count = [&](int row, COLORREF colour) {
        RECT r;
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        int n = 0;
        for (int x = r.left; x < widths[0]; ++x) {
            for (int y = r.top; y < r.bottom; ++y)
                n += pixel(dlg, lr.left - dr.left + x, lr.top - dr.top + y) == colour;
        }
        return n;
    };
    const COLORREF red = RGB(200, 0, 0);
    const COLORREF green = RGB(0, 160, 0);
    g_draw = [&](NMLVCUSTOMDRAW& cd) -> LRESULT {
        if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd.nmcd.dwItemSpec == 1) cd.clrText = red;
        if (cd.nmcd.dwItemSpec == 2) {
            // Drawn by the parent: a green band, nothing of the default.
            HBRUSH b = CreateSolidBrush(green);
            FillRect(cd.nmcd.hdc, &cd.nmcd.rc, b);
            DeleteObject(b);
            return CDRF_SKIPDEFAULT;
        }
        return CDRF_DODEFAULT;
    };
    InvalidateRect(list, nullptr, TRUE);
    drv.pump();
    EXPECT_GT(count(1, red), 5);
    EXPECT_EQ(count(0, red), 0);
    RECT r2;
    SendMessage(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r2));
    // The count has to match the full area of the first column, so no default background or text
    // was drawn over the band the parent filled.
    EXPECT_EQ(count(2, green), widths[0] * (r2.bottom - r2.top));
}

// An item that asks for its cells' stages gets one for each cell, with the
// row's colours, and each cell's text takes the colour its stage gives.
TEST_F(ListViewTest, EachCellTakesTheColourOfItsOwnStage) {
    RECT lr, dr;
    GetWindowRect(list, &lr);
    GetWindowRect(dlg, &dr);
    // The column's left edge is the sum of the widths before it, which holds as long as the
    // columns stand in index order and the list is not scrolled sideways.
    auto count = [&](int row, int column, COLORREF colour) {
        RECT r;
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        int left = 0;
        for (int i = 0; i < column; ++i) left += widths[static_cast<size_t>(i)];
        int n = 0;
        for (int x = left; x < left + widths[static_cast<size_t>(column)]; ++x)
            for (int y = r.top; y < r.bottom; ++y)
                n += pixel(dlg, lr.left - dr.left + x, lr.top - dr.top + y) == colour;
        return n;
    };
    const COLORREF red = RGB(200, 0, 0), green = RGB(0, 160, 0), blue = RGB(0, 0, 220);
    std::vector<std::pair<DWORD_PTR, int>> cells;
    std::vector<COLORREF> given;
    g_draw = [&](NMLVCUSTOMDRAW& cd) -> LRESULT {
        if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            // All rows get blue at their own stage, but row 1 alone asks for cell stages. Rows 0
            // and 2 show that the row's colour works without them.
            cd.clrText = blue;
            return cd.nmcd.dwItemSpec == 1 ? CDRF_NOTIFYSUBITEMDRAW : CDRF_NEWFONT;
        }
        // A cell's stage is the item stage with CDDS_SUBITEM added, so it needs a comparison of
        // its own. The colour is noted before it is changed: cell 1 must arrive blue even though
        // cell 0 was just set to red, so one cell's colour does not run on into the next.
        if (cd.nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
            cells.emplace_back(cd.nmcd.dwItemSpec, cd.iSubItem);
            given.push_back(cd.clrText);
            if (cd.iSubItem == 0) cd.clrText = red;
            if (cd.iSubItem == 1) cd.clrText = green;
        }
        return CDRF_DODEFAULT;
    };
    InvalidateRect(list, nullptr, TRUE);
    drv.pump();
    EXPECT_EQ(cells, (std::vector<std::pair<DWORD_PTR, int>>{{1, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(given, (std::vector<COLORREF>{blue, blue, blue})) << "each cell starts from the row's colour";
    EXPECT_GT(count(1, 0, red), 5);
    EXPECT_EQ(count(1, 0, green), 0);
    EXPECT_GT(count(1, 1, green), 5);
    EXPECT_EQ(count(1, 1, red), 0);
    EXPECT_GT(count(1, 2, blue), 5) << "a cell left alone keeps the row's colour";
    EXPECT_GT(count(0, 0, blue), 5);
    EXPECT_EQ(count(0, 0, red), 0);
}

TEST_F(ListViewTest, AHandlerDestroyingTheListEndsThePaint) {
    g_draw = [&](NMLVCUSTOMDRAW& cd) -> LRESULT {
        // The closing CDDS_POSTPAINT is asked for on purpose. The last stage logged must still be
        // row 1's, the one that destroyed the list, which shows that neither row 2 nor the closing
        // stage follows.
        if (cd.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        if (cd.nmcd.dwItemSpec == 1) DestroyWindow(cd.nmcd.hdr.hwndFrom);
        return CDRF_DODEFAULT;
    };
    InvalidateRect(list, nullptr, TRUE);
    drv.pump();
    EXPECT_FALSE(IsWindow(list));
    EXPECT_EQ(g_stages.back(), CDDS_ITEMPREPAINT | 1 << 20);
}


TEST_F(ListViewTest, LabelEditsEndAsTheParentAnswers) {
    struct edit_case {
        const char* name;
        bool refuse;
        UINT end_key;
        bool keep;
        const char* after;
    };
    // The edit of row 1 ends in four ways: the parent refuses to let it open, accepts the new
    // text, rejects it, or the user cancels with Escape. The label changes in the second case
    // alone.
    const edit_case cases[] = {
        {"refused", true, VK_RETURN, true, "Stop"},
        {"kept", false, VK_RETURN, true, "Pause"},
        {"rejected by the parent", false, VK_RETURN, false, "Stop"},
        {"cancelled", false, VK_ESCAPE, true, "Stop"},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        LVITEM reset;
        reset.pszText = const_cast<char*>("Stop");
        SendMessage(list, LVM_SETITEMTEXT, 1, reinterpret_cast<LPARAM>(&reset));
        std::vector<std::string> ends;
        g_on_notice = [&](const NMLISTVIEW& n) -> LRESULT {
            // The hook passes notices on as NMLISTVIEW. For label edits the object behind the
            // reference is an NMLVDISPINFO, and both begin with the same NMHDR, so the code is
            // tested first and the reference cast back to read the item.
            const auto& d = reinterpret_cast<const NMLVDISPINFO&>(n);
            if (n.hdr.code == LVN_BEGINLABELEDIT) {
                EXPECT_EQ(d.item.iItem, 1);
                EXPECT_STREQ(d.item.pszText, "Stop");
                return c.refuse;
            }
            if (n.hdr.code == LVN_ENDLABELEDIT) {
                // A cancelled edit reports a null text, which is something other than an empty
                // one, and gets a word of its own in the log.
                ends.push_back(d.item.pszText ? d.item.pszText : "(null)");
                return c.keep;
            }
            return FALSE;
        };
        const auto edit = reinterpret_cast<HWND>(SendMessage(list, LVM_EDITLABEL, 1, 0));
        EXPECT_EQ(edit == nullptr, c.refuse);
        if (edit) {
            EXPECT_EQ(get_window_text(edit), "Stop");
            // A reader hears which label the edit renames.
            void* p = nullptr;
            ASSERT_EQ(AccessibleObjectFromWindow(edit, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, &p), S_OK);
            const auto object = com_ptr<IAccessible>::attach(static_cast<IAccessible*>(p));
            std::string name;
            EXPECT_EQ(object->get_accName(VARIANT{}, &name), S_OK);
            EXPECT_EQ(name, "Stop");
            // Typing replaces the old label, since an edit opens with its whole text selected.
            // Otherwise the result would be a mix of Stop and Pause.
            drv.chr("Pause");
            drv.key_down(c.end_key);
            drv.key_up(c.end_key);
            drv.pump();
            EXPECT_FALSE(IsWindow(edit));
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_EQ(ends[0], c.end_key == VK_ESCAPE ? "(null)" : "Pause");
        }
        EXPECT_EQ(text(1, 0), c.after);
        EXPECT_EQ(text(1, 1), "Stop/1");
        // Enter and Escape would normally press a dialog's default or cancel button. Here they
        // belong to the open edit and must leave the dialog standing.
        EXPECT_TRUE(IsWindow(dlg));
    }
    // The stored lambda refers to the loop's variables, which are gone by now. With the handler
    // removed, LVN_BEGINLABELEDIT is answered FALSE again and the edit further down can open.
    g_on_notice = nullptr;
    // Bad rows open nothing.
    EXPECT_EQ(SendMessage(list, LVM_EDITLABEL, 7, 0), 0);
    EXPECT_EQ(SendMessage(list, LVM_GETEDITCONTROL, 0, 0), 0);
    // Deleting every row cancels an open edit.
    ASSERT_NE(SendMessage(list, LVM_EDITLABEL, 0, 0), 0);
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETEDITCONTROL, 0, 0), 0);
}

TEST_F(ListViewTest, AutosizeFitsTheWidestCellOrTheHeader) {
    const std::string wide = "A much longer event name than any other";
    LVITEM item;
    item.pszText = const_cast<char*>(wide.c_str());
    SendMessage(list, LVM_SETITEMTEXT, 2, reinterpret_cast<LPARAM>(&item));
    // A new DC starts with a default font. The list's own is selected so that the widths measured
    // here are those the list works with.
    HDC dc = GetDC(list);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(list, WM_GETFONT, 0, 0)));
    auto width_of = [&](const std::string& t) {
        SIZE size{};
        GetTextExtentPoint32(dc, t.c_str(), static_cast<int>(t.size()), &size);
        return static_cast<int>(size.cx);
    };
    ASSERT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE));
    const auto fitted = static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0));
    EXPECT_GT(fitted, width_of(wide));
    // The exact padding is left open: the column has to be wider than its text, but by less than
    // 40 pixels.
    EXPECT_LT(fitted, width_of(wide) + 40);
    // A column whose header is wider than its cells takes the header's width.
    LVITEM narrow;
    narrow.iSubItem = 1;
    narrow.pszText = const_cast<char*>("");
    // With its cells empty, column 1 shrinks below the width of its title when fitted to the
    // cells. Fitting to the header then has to widen it again, which tells the two modes apart.
    for (int row = 0; row < 3; ++row) SendMessage(list, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&narrow));
    SendMessage(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
    const auto cells_only = static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0));
    SendMessage(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
    const auto with_header = static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0));
    EXPECT_LT(cells_only, width_of("Fade"));
    EXPECT_GT(with_header, width_of("Fade"));
    // The last column with the header's rule fills the rest of the list.
    SendMessage(list, LVM_SETCOLUMNWIDTH, 0, 40);
    SendMessage(list, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER);
    RECT client;
    GetClientRect(list, &client);
    EXPECT_EQ(40 + with_header + SendMessage(list, LVM_GETCOLUMNWIDTH, 2, 0), client.right);
    ReleaseDC(list, dc);
    EXPECT_FALSE(SendMessage(list, LVM_SETCOLUMNWIDTH, 9, LVSCW_AUTOSIZE));
}


TEST_F(ListViewTest, ABarScrollsRowsThatDoNotFit) {
    RECT client;
    GetClientRect(list, &client);
    auto click = [&](int x, int y) {
        drv.mouse_move(list, x, y);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    };
    // Three rows fit: no bar, a click at the right edge is on the list.
    click(client.right - 8, client.bottom - 8);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
    for (int i = 0; i < 30; ++i) add("More");
    drv.pump();
    // The bar's lower arrow moves one row, its track below the thumb a page.
    click(client.right - 8, client.bottom - 8);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 1);
    SendMessage(list, WM_VSCROLL, SB_PAGEDOWN, 0);
    const auto page_top = SendMessage(list, LVM_GETTOPINDEX, 0, 0);
    EXPECT_GT(page_top, 2);
    // Never past the last page.
    for (int i = 0; i < 40; ++i) SendMessage(list, WM_VSCROLL, SB_LINEDOWN, 0);
    RECT last{};
    SendMessage(list, LVM_GETITEMRECT, 32, reinterpret_cast<LPARAM>(&last));
    EXPECT_LE(last.bottom, client.bottom);
    EXPECT_GT(last.top, 0);
    // Deleting the rows hides the bar again.
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    add("Only");
    drv.pump();
    click(client.right - 8, 40);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
}


// The keys, the wheel and the bar's thumb move the view on a long list as a
// user meets it: through the window's input, the list focused.
class ListViewScrollTest : public ListViewTest {
protected:
    // Tops the list up to the given count, so the three rows of the base fixture stay at the
    // front. Drawing is off while the rows go in, which spares a long list the display work for
    // thousands of single inserts, and comes back on before the pump.
    void fill(int rows) {
        SendMessage(list, WM_SETREDRAW, FALSE, 0);
        while (SendMessage(list, LVM_GETITEMCOUNT, 0, 0) < rows) add("Row");
        SendMessage(list, WM_SETREDRAW, TRUE, 0);
        drv.pump();
    }
    int top() { return static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0)); }
    int focus() {
        return static_cast<int>(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
    // Counts the rows that fit whole between the top row and the lower edge; the integer division
    // drops a row that is cut off. With a client bottom of 130 and a top row from 20 to 37 that
    // gives 110 / 17 = 6.
    int shown() {
        RECT client, first;
        GetClientRect(list, &client);
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(top()), reinterpret_cast<LPARAM>(&first));
        return (client.bottom - first.top) / (first.bottom - first.top);
    }
    void press(const char* key) {
        drv.key(key);
        drv.pump();
    }
};

TEST_F(ListViewScrollTest, PageKeysMoveTheFocusAndTheViewByAPage) {
    fill(100);
    click_row(0, 20);
    const int page = shown();
    ASSERT_GT(page, 1);
    ASSERT_EQ(focus(), 0);
    // The first press goes to the page's last row, the next a page on.
    press("PageDown");
    EXPECT_EQ(focus(), page - 1);
    EXPECT_EQ(top(), 0);
    press("PageDown");
    EXPECT_EQ(focus(), 2 * page - 1);
    EXPECT_EQ(top(), page);
    EXPECT_EQ(state(2 * page - 1, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    press("PageUp");
    EXPECT_EQ(focus(), page);
    EXPECT_EQ(top(), page);
    press("PageUp");
    EXPECT_EQ(focus(), 0);
    EXPECT_EQ(top(), 0);
    for (int i = 0; i < 200; ++i) drv.key("PageDown");
    drv.pump();
    EXPECT_EQ(focus(), 99);
    EXPECT_EQ(top(), 100 - page);
}

// A scroll or a row's new state marks the rows to be painted, never the
// column header over them; what the list then shows is what a whole repaint
// of it and its children shows.
TEST_F(ListViewScrollTest, ScrollsAndRowStatesRepaintTheRowsAndLeaveTheHeader) {
    fill(100);
    click_row(0, 20);
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    RECT head{};
    GetClientRect(header, &head);
    ASSERT_GT(head.bottom, 0);
    // The wheel distance travels in the high word as a signed 16-bit number. Passing through
    // uint16_t keeps the minus sign from filling the bits above it: -120 becomes 0xFF88 and the
    // parameter 0xFF880000.
    const WPARAM wheel_down = static_cast<WPARAM>(static_cast<uint16_t>(-WHEEL_DELTA)) << 16;
    const struct {
        const char* name;
        std::function<void()> change;
        bool scrolls;
    } changes[] = {
        {"a page of the bar", [&] { SendMessage(list, WM_VSCROLL, SB_PAGEDOWN, 0); }, true},
        {"a line of the bar", [&] { SendMessage(list, WM_VSCROLL, SB_LINEDOWN, 0); }, true},
        {"the wheel", [&] { SendMessage(list, WM_MOUSEWHEEL, wheel_down, 0); }, true},
        {"the Page Down key twice: to the page's last row, then a page on",
         [&] {
             SendMessage(list, WM_KEYDOWN, VK_NEXT, 0);
             SendMessage(list, WM_KEYDOWN, VK_NEXT, 0);
         },
         true},
        {"a row made visible", [&] { SendMessage(list, LVM_ENSUREVISIBLE, 2, FALSE); }, true},
        {"a row selected", [&] { set_state(top() + 1, LVIS_SELECTED, LVIS_SELECTED); }, false},
    };
    // Returns the dialog's pixels by value, so the copy taken after the change stays as it was
    // while the whole repaint below draws over the original.
    const auto screen = [&] { return drv.backend().store(dlg)->pixels; };
    for (const auto& c : changes) {
        drv.pump();
        const int before = top();
        c.change();
        RECT marked{};
        // The marked areas are read between the change and the pump, since painting empties them.
        // The header must have none, and the list's own must begin exactly at the header's lower
        // edge.
        EXPECT_FALSE(GetUpdateRect(header, &marked, FALSE)) << c.name;
        ASSERT_TRUE(GetUpdateRect(list, &marked, FALSE)) << c.name;
        EXPECT_EQ(marked.top, head.bottom) << c.name;
        drv.pump();
        const std::vector<uint32_t> shown = screen();
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        drv.pump();
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two whole pictures.
        EXPECT_TRUE(shown == screen()) << c.name << ": the screen differs from a whole repaint";
        EXPECT_EQ(top() != before, c.scrolls) << c.name;
    }
}

TEST_F(ListViewScrollTest, TheWheelScrollsTheSystemsLinesAndStopsAtTheEnds) {
    fill(100);
    click_row(0, 20);
    const int page = shown();
    // The first number is the lines for one notch, a negative wheel step scrolls down. One notch
    // at 3 lines gives 3, two at 5 add 10 and give 13, one back gives 8, and the page setting adds
    // a page to that. The steps of 100 notches overshoot on purpose and must stop at the last page
    // and at 0.
    drv.set_wheel_scroll(3, 3);
    drv.wheel(-1);
    drv.pump();
    EXPECT_EQ(top(), 3);
    EXPECT_EQ(focus(), 0); // the wheel moves the view only
    drv.set_wheel_scroll(5, 3);
    drv.wheel(-2);
    drv.pump();
    EXPECT_EQ(top(), 13);
    drv.wheel(1);
    drv.pump();
    EXPECT_EQ(top(), 8);
    drv.set_wheel_scroll(WHEEL_PAGESCROLL, 3);
    drv.wheel(-1);
    drv.pump();
    EXPECT_EQ(top(), 8 + page);
    drv.wheel(-100);
    drv.pump();
    EXPECT_EQ(top(), 100 - page);
    drv.set_wheel_scroll(3, 3);
    drv.wheel(100);
    drv.pump();
    EXPECT_EQ(top(), 0);
}

// Past the 16 bits a scroll message carries: the thumb's size and place
// follow the list, and dragging it reaches the last page.
TEST_F(ListViewScrollTest, TheThumbFollowsAndDragsAListOfAnyLength) {
    constexpr int rows = 40000;
    fill(rows);
    const int page = shown();
    const HWND bar = detail::view_scroll_bar(list);
    ASSERT_NE(bar, nullptr);
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &si));
    // The range includes both ends, so 40000 rows run from 0 to 39999. The furthest position
    // leaves a full page in view, rows - page, which the drag to the lower end checks.
    EXPECT_EQ(si.nMax, rows - 1);
    EXPECT_EQ(si.nPage, static_cast<UINT>(page));
    RECT b;
    GetClientRect(bar, &b);
    // The arrow buttons are taken to be square, as tall as the bar is wide, so the track begins at
    // this y.
    const int arrow = b.right;
    // The thumb is short: a press just below the upper arrow grabs it.
    drv.mouse_move(bar, b.right / 2, arrow + 2);
    drv.mouse_down();
    // Dragging to half the bar's height should land near half the list. The thumb was grabbed a
    // little off its edge and a pixel stands for many rows, so a tenth of the rows is allowed
    // either way: 16000 to 24000.
    drv.mouse_move(bar, b.right / 2, b.bottom / 2);
    drv.pump();
    const int middle = top();
    EXPECT_GT(middle, rows / 2 - rows / 10);
    EXPECT_LT(middle, rows / 2 + rows / 10);
    drv.mouse_move(bar, b.right / 2, b.bottom);
    drv.pump();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(top(), rows - page);
    ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &si));
    EXPECT_EQ(si.nPos, rows - page);
    // A press in the track above the thumb goes back a page.
    drv.mouse_move(bar, b.right / 2, arrow + 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    // From the last page, one page back is at most page rows up. The lower bound excludes a jump
    // to the place that was pressed, which is near the start of the list.
    EXPECT_LT(top(), rows - page);
    EXPECT_GE(top(), rows - 2 * page);
}


TEST_F(ListViewTest, AClickOnTheSelectedRowsLabelOpensItsEdit) {
    SetWindowLongPtr(list, GWL_STYLE, GetWindowLongPtr(list, GWL_STYLE) | LVS_EDITLABELS);
    // The edit opens when the row was selected before the click, so the first click merely
    // selects. It also opens after a wait, because a second click could still make it a double
    // click; advancing the clock by a second covers that wait.
    click_row(1, 20);
    drv.advance(1000);
    EXPECT_EQ(SendMessage(list, LVM_GETEDITCONTROL, 0, 0), 0); // it was not selected before
    click_row(1, 20);
    drv.advance(1000);
    const auto edit = reinterpret_cast<HWND>(SendMessage(list, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(get_window_text(edit), "Stop");
    drv.key("Escape");
    EXPECT_FALSE(IsWindow(edit));
    // A double click opens nothing.
    drv.advance(1000);
    click_row(1, 20);
    click_row(1, 20);
    drv.advance(1000);
    EXPECT_EQ(SendMessage(list, LVM_GETEDITCONTROL, 0, 0), 0);
}


TEST_F(ListViewTest, TheDriverUsesTheListAsAUserWould) {
    int order[] = {2, 0, 1};
    SendMessage(list, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order));
    // The driver's rows come as the user sees them, in display order and joined by " | ". Its
    // cells come by sub-item number, whatever the order shown, so Stop is first in one and second
    // in the other.
    EXPECT_EQ(drv.rows(kList), (std::vector<std::string>{"Start/2 | Start | Start/1", "Stop/2 | Stop | Stop/1",
                                                          "Seek/2 | Seek | Seek/1"}));
    EXPECT_EQ(drv.cells(kList)[1], (std::vector<std::string>{"Stop", "Stop/1", "Stop/2"}));
    drv.list(kList).select(2);
    EXPECT_EQ(drv.list(kList).selected(), std::vector<int>{2});
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    drv.list(kList).check(1, true);
    EXPECT_TRUE(drv.list(kList).checked(1));
    EXPECT_EQ(state(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    drv.list(kList).check(1, false);
    EXPECT_EQ(state(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    // A row that does not exist has to be reported by the driver as a test failure. The macro
    // catches that failure and passes if its message contains the text given.
    EXPECT_NONFATAL_FAILURE(drv.list(kList).select(9), "no row 9");
}

// With info tips on, the tip the parent gives for the row under the pointer
// shows once the pointer rests there, asked again each time; a row it gives
// none for shows none, and with info tips off nothing is asked.
TEST_F(ListViewTest, TheRowUnderThePointerShowsTheTipItsParentGives) {
    // Statics need no capture and outlive the test body, and with them the hook that refers to
    // them. They keep their values between runs in one process, so both are set afresh here.
    static std::string stop_tip;
    static std::vector<int> asked;
    stop_tip = "Stop: ends playback";
    asked.clear();
    auto base = g_react;
    // The question for a tip is answered before the fixture's hook sees it, which would log it as
    // an ordinary notice. Everything else goes on to the saved hook.
    g_react = [base](HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<INT_PTR> {
        if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lparam)->code == LVN_GETINFOTIP) {
            auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lparam);
            asked.push_back(tip->iItem);
            if (tip->iItem == 1)
                std::snprintf(tip->pszText, static_cast<size_t>(tip->cchTextMax), "%s", stop_tip.c_str());
            return TRUE;
        }
        return base(dlg, msg, wparam, lparam);
    };
    // A tip appears once the pointer has rested for the initial delay. The driver's clock is moved
    // on by just that time, so the test does not wait in real time.
    auto rest_on = [&](int row) {
        RECT r{};
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        drv.mouse_move(list, 20, (r.top + r.bottom) / 2);
        drv.pump();
        drv.advance(tooltip_initial_ms);
    };
    rest_on(1);
    EXPECT_EQ(drv.tooltip(), "");
    EXPECT_TRUE(asked.empty());

    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    rest_on(1);
    EXPECT_EQ(drv.tooltip(), "Stop: ends playback");
    rest_on(0);
    EXPECT_EQ(drv.tooltip(), "");
    // The parent's answer changes between two rests on the same row. Seeing the new text shows
    // that the list asks again and does not keep the earlier tip.
    stop_tip = "Stop: now";
    rest_on(1);
    EXPECT_EQ(drv.tooltip(), "Stop: now");
    EXPECT_NE(std::find(asked.begin(), asked.end(), 0), asked.end());

    // The tip of row 1 is still up at this point. Turning the style off must take it down at once,
    // without a move of the pointer.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, 0);
    EXPECT_EQ(drv.tooltip(), "");
    asked.clear();
    rest_on(2);
    rest_on(1);
    EXPECT_EQ(drv.tooltip(), "");
    EXPECT_TRUE(asked.empty());
}

// A press on a row that moves past the drag threshold with the button held
// begins a drag once, from the pressed row; a press on a row of a selection
// of several keeps that selection for the drag, and a release without one
// selects the row alone. The release ending the drag is no click.
TEST_F(ListViewTest, APressMovedPastTheThresholdBeginsADragOnceAndKeepsASelectionOfSeveral) {
    SetWindowLongPtr(list, GWL_STYLE, GetWindowLongPtr(list, GWL_STYLE) & ~LVS_SINGLESEL);
    const auto selected = [&] {
        std::string rows;
        for (int i = 0; i < 3; ++i) rows += state(i, LVIS_SELECTED) ? '1' : '0';
        return rows;
    };
    const auto begun = [&] {
        std::vector<int> rows;
        for (const notice& n : g_notices)
            if (n.code == LVN_BEGINDRAG) rows.push_back(n.item);
        return rows;
    };
    const auto middle = [&](int row) {
        RECT r{};
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        return (r.top + r.bottom) / 2;
    };
    // Within the threshold: a click, no drag.
    drv.mouse_move(list, 30, middle(1));
    drv.mouse_down();
    drv.mouse_move(list, 33, middle(1) + 3);
    drv.mouse_up();
    drv.pump();
    EXPECT_TRUE(begun().empty());
    EXPECT_EQ(selected(), "010");
    // Moved on without the button: nothing.
    drv.mouse_move(list, 60, middle(2));
    drv.pump();
    EXPECT_TRUE(begun().empty());

    // The lambda runs on the spot to fill an item within the call. The item is static, so its
    // address is still good once the lambda has returned. It adds row 2 to the selected row 1,
    // giving "011".
    SendMessage(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>([] {
                    static LVITEM on;
                    on.state = on.stateMask = LVIS_SELECTED;
                    return &on;
                }()));
    ASSERT_EQ(selected(), "011");
    drv.mouse_move(list, 30, middle(2));
    drv.mouse_down();
    drv.pump();
    EXPECT_EQ(selected(), "011") << "the press keeps the selection";
    drv.mouse_move(list, 40, middle(2) + 8);
    // The pointer goes on to row 0 with the button still held. The drag has already begun, so no
    // second notice may come, and the one that came names row 2, where the press was, and not the
    // row under the pointer.
    drv.mouse_move(list, 50, middle(0));
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(begun(), (std::vector<int>{2}));
    EXPECT_EQ(selected(), "011") << "the dragged selection stays";
    EXPECT_EQ(std::count_if(g_notices.begin(), g_notices.end(), [](const notice& n) { return n.code == NM_CLICK; }), 1)
        << "the drag's release is no click";

    // A click on a row of the selection without a drag selects it alone.
    click_row(1, 30);
    EXPECT_EQ(selected(), "010");
    EXPECT_EQ(begun(), (std::vector<int>{2}));
}

TEST_F(ListViewTest, HeaderColumnsAreDraggedOnlyWithHeaderDragDrop) {
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    const auto drag_first_column = [&] {
        drv.mouse_move(header, 10, 5);
        drv.mouse_down();
        drv.mouse_move(header, widths[0] + 5, 5);
        // Lets the title go 5 pixels into the third column. With dragging allowed it takes that
        // column's place and the other two move left: {0, 1, 2} becomes {1, 2, 0}.
        drv.mouse_move(header, widths[0] + widths[1] + 5, 5);
        drv.mouse_up();
        drv.pump();
        std::vector<int> order(3);
        SendMessage(list, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order.data()));
        return order;
    };
    EXPECT_EQ(drag_first_column(), (std::vector<int>{0, 1, 2}));
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
    EXPECT_EQ(drag_first_column(), (std::vector<int>{1, 2, 0}));
    // The cells follow their column.
    EXPECT_EQ(drv.rows(kList)[1], "Stop/1 | Stop/2 | Stop");
    // With the style off again, the same movement must leave the order as the last drag made it.
    // Columns already moved do not go back.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, 0);
    EXPECT_EQ(drag_first_column(), (std::vector<int>{1, 2, 0}));
}

TEST_F(ListViewTest, InfoTipsShowTheParentsTextForTheRowUnderThePointer) {
    std::vector<int> asked;
    auto react = g_react;
    g_react = [&](HWND d, UINT msg, WPARAM w, LPARAM lp) -> std::optional<INT_PTR> {
        if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == LVN_GETINFOTIP) {
            auto* tip = reinterpret_cast<NMLVGETINFOTIP*>(lp);
            asked.push_back(tip->iItem);
            EXPECT_EQ(tip->lParam, 100 + tip->iItem);
            // Puts together what the list handed over: the text in the buffer, then "|cut" if the
            // label is not flagged as shown whole, then the row. The result is built in a separate
            // string first, because the buffer is both read and written here.
            const std::string text = std::string(tip->pszText) + (tip->dwFlags & LVGIT_UNFOLDED ? "" : "|cut") +
                                     " takes " + std::to_string(tip->iItem);
            std::snprintf(tip->pszText, static_cast<size_t>(tip->cchTextMax), "%s", text.c_str());
            return TRUE;
        }
        return react(d, msg, w, lp);
    };
    const auto rest_on = [&](int row) {
        RECT r{};
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        drv.mouse_move(list, 20, (r.top + r.bottom) / 2);
        drv.pump();
        drv.advance(tooltip_initial_ms);
        return drv.tooltip();
    };
    // Without the style nothing is asked.
    EXPECT_EQ(rest_on(1), "");
    EXPECT_TRUE(asked.empty());
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, LVS_EX_INFOTIP);
    // A label shown whole reaches the parent empty; a cut one as it is.
    EXPECT_EQ(rest_on(1), " takes 1");
    EXPECT_EQ(rest_on(2), " takes 2");
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    // At 30 pixels the column is too narrow for Stop, so the list hands over the label itself and
    // leaves LVGIT_UNFOLDED out.
    SendMessage(list, LVM_SETCOLUMNWIDTH, 0, 30);
    EXPECT_EQ(rest_on(1), "Stop|cut takes 1");
    SendMessage(list, LVM_SETCOLUMNWIDTH, 0, widths[0]);
    // Drops what was asked for the cut label and keeps the first two entries. The size of 2 at the
    // end then proves that neither the empty area below the rows nor the list without the style
    // asked again.
    asked.erase(asked.begin() + 2, asked.end());
    // Below the last row there is no tip.
    RECT client;
    GetClientRect(list, &client);
    drv.mouse_move(list, 20, client.bottom - 2);
    drv.pump();
    drv.advance(tooltip_initial_ms);
    EXPECT_EQ(drv.tooltip(), "");
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_INFOTIP, 0);
    EXPECT_EQ(rest_on(0), "");
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ListViewTest, ARightClickOnTheHeaderAsksTheParentForAContextMenuFromTheHeader) {
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    std::vector<std::pair<HWND, POINT>> asks;
    auto react = g_react;
    g_react = [&](HWND d, UINT msg, WPARAM w, LPARAM lp) -> std::optional<INT_PTR> {
        if (msg == WM_CONTEXTMENU) {
            // The first parameter names the window that was clicked, the second holds the
            // pointer's place in screen coordinates. The test converts its own header position
            // with ClientToScreen before comparing.
            asks.emplace_back(reinterpret_cast<HWND>(w), POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            return TRUE;
        }
        return react(d, msg, w, lp);
    };
    drv.mouse_move(header, widths[0] + 10, 5);
    drv.mouse_down(ui::test::button::right);
    drv.mouse_up(ui::test::button::right);
    drv.pump();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].first, header);
    POINT at{widths[0] + 10, 5};
    ClientToScreen(header, &at);
    EXPECT_EQ(asks[0].second.x, at.x);
    EXPECT_EQ(asks[0].second.y, at.y);
    // A right click on a row names the list.
    asks.clear();
    // The plain click comes first and must ask for no menu: the count of 1 afterwards belongs to
    // the right click alone.
    click_row(1, 20);
    RECT r{};
    SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    drv.mouse_move(list, 20, (r.top + r.bottom) / 2);
    drv.mouse_down(ui::test::button::right);
    drv.mouse_up(ui::test::button::right);
    drv.pump();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].first, list);
}


// The same list shown as tiles: a title and the row's tile columns as lines.
class ListViewTileTest : public ListViewTest {
protected:
    // Runs after the base fixture has filled the list, so the view changes under existing rows.
    // The tiles are as wide as the client area, which puts one on a line, and hold two lines below
    // the title. Row 1 names its columns in reverse, {2, 1}, so a test can tell the tile's order
    // from the columns'.
    ListViewTileTest() {
        EXPECT_EQ(SendMessage(list, LVM_SETVIEW, LV_VIEW_TILE, 0), 1);
        set_tiles(LVTVIF_FIXEDWIDTH, client().right, 2);
        set_tile_columns(0, {1});
        set_tile_columns(1, {2, 1});
        set_tile_columns(2, {1, 2});
        drv.pump();
    }
    RECT client() {
        RECT r;
        GetClientRect(list, &r);
        return r;
    }
    // Passes a width and a number of lines but no height, so the tile is as high as its title and
    // lines need. The label margin is not named in the mask and stays as it is.
    void set_tiles(DWORD flags, int width, int lines) {
        LVTILEVIEWINFO info;
        info.dwMask = LVTVIM_TILESIZE | LVTVIM_COLUMNS;
        info.dwFlags = flags;
        info.sizeTile.cx = width;
        info.cLines = lines;
        ASSERT_TRUE(SendMessage(list, LVM_SETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // Takes the vector by value, because puColumns points to non-const numbers and a copy can
    // provide them even when the caller writes a literal list.
    void set_tile_columns(int row, std::vector<UINT> columns) {
        LVTILEINFO info;
        info.iItem = row;
        info.cColumns = static_cast<UINT>(columns.size());
        info.puColumns = columns.data();
        ASSERT_TRUE(SendMessage(list, LVM_SETTILEINFO, 0, reinterpret_cast<LPARAM>(&info)));
    }
    std::vector<UINT> tile_columns(int row) {
        UINT columns[4] = {};
        LVTILEINFO info;
        info.iItem = row;
        info.cColumns = 4;
        info.puColumns = columns;
        EXPECT_TRUE(SendMessage(list, LVM_GETTILEINFO, 0, reinterpret_cast<LPARAM>(&info)));
        // cColumns goes in as the room in the buffer and comes back as the number of columns the
        // row has, which may be larger. The min keeps the copy within the four entries that exist.
        return {columns, columns + std::min<UINT>(info.cColumns, 4)};
    }
    RECT tile(int row) {
        RECT r{};
        EXPECT_TRUE(SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)));
        return r;
    }
    int hit(int x, int y) {
        LVHITTESTINFO info{};
        info.pt = {x, y};
        return static_cast<int>(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // The height of a line in the list's own font, the unit in which the tile tests measure. The
    // font is selected first, as a new DC holds another one.
    int text_height() {
        HDC dc = GetDC(list);
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(list, WM_GETFONT, 0, 0)));
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        ReleaseDC(list, dc);
        return tm.tmHeight;
    }
    // Pixels of colour inside a band of the list (list client coordinates).
    int count(COLORREF colour, int left, int top, int right, int bottom) {
        RECT lr, dr;
        GetWindowRect(list, &lr);
        GetWindowRect(dlg, &dr);
        int n = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x)
                n += pixel(dlg, lr.left - dr.left + x, lr.top - dr.top + y) == colour;
        }
        return n;
    }
    int focus() {
        return static_cast<int>(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
};

// One tile a line at the list's width: the header hides, each tile holds its
// title and its lines (an empty cell takes no line), the lines in the grey
// of secondary text, and a click anywhere on a tile picks its row.
TEST_F(ListViewTileTest, EachRowIsATileWithItsTitleAndItsColumnsAsGreyLines) {
    EXPECT_EQ(SendMessage(list, LVM_GETVIEW, 0, 0), static_cast<LRESULT>(LV_VIEW_TILE));
    EXPECT_EQ(SendMessage(list, LVM_SETVIEW, 3, 0), -1);
    const auto header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
    EXPECT_FALSE(GetWindowLongPtr(header, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(tile_columns(1), (std::vector<UINT>{2, 1}));

    const int line = text_height();
    const RECT first = tile(0), second = tile(1);
    EXPECT_EQ(first.top, 0);
    EXPECT_EQ(first.right - first.left, client().right);
    EXPECT_EQ(second.top, first.bottom);
    EXPECT_EQ(second.left, 0);
    // Room for the title and two lines.
    EXPECT_GE(first.bottom - first.top, 3 * line);
    EXPECT_LT(first.bottom - first.top, 4 * line);
    EXPECT_EQ(hit(client().right - 30, second.top + 2), 1);
    EXPECT_EQ(hit(10, tile(2).bottom + 2), -1);

    // Row 1 shows "Stop" dark, then "Stop/2" and "Stop/1" grey on its
    // second and third lines; the first row's third line stays empty.
    const COLORREF dark = GetSysColor(COLOR_WINDOWTEXT), grey = GetSysColor(COLOR_GRAYTEXT);
    ASSERT_NE(dark, grey);
    // The three lines stand centred in the tile. With a tile 44 high and lines of 13, (44 - 39) /
    // 2 = 2 pixels remain above the title, and the lines below begin 13 and 26 further down.
    const int title_top = second.top + (second.bottom - second.top - 3 * line) / 2;
    EXPECT_GT(count(dark, 0, title_top, 80, title_top + line), 10);
    EXPECT_EQ(count(grey, 0, title_top, 80, title_top + line), 0);
    EXPECT_GT(count(grey, 0, title_top + line, 80, title_top + 2 * line), 10);
    EXPECT_GT(count(grey, 0, title_top + 2 * line, 80, title_top + 3 * line), 10);
    EXPECT_EQ(count(dark, 0, title_top + line, 80, title_top + 3 * line), 0);
    // The first tile starts at 0, so second.top is also its height and the same centring applies.
    // Its title keeps the place it would have with both lines filled, although row 0 shows one
    // column.
    const int first_title = first.top + (second.top - 3 * line) / 2;
    EXPECT_EQ(count(grey, 0, first_title + 2 * line, 80, first_title + 3 * line), 0);
    // Row 1 shows sub-items 2 and 1 in that order. Emptying sub-item 1 removes its last line,
    // while Stop/2 above it stays where it was.
    LVITEM blank;
    blank.iSubItem = 1;
    blank.pszText = const_cast<char*>("");
    SendMessage(list, LVM_SETITEMTEXT, 1, reinterpret_cast<LPARAM>(&blank));
    drv.pump();
    EXPECT_GT(count(grey, 0, title_top + line, 80, title_top + 2 * line), 10);
    EXPECT_EQ(count(grey, 0, title_top + 2 * line, 80, title_top + 3 * line), 0);

    click_row(2, client().right - 20);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    // A deleted column leaves the tiles; the later ones keep their cells.
    ASSERT_TRUE(SendMessage(list, LVM_DELETECOLUMN, 1, 0));
    EXPECT_EQ(tile_columns(1), std::vector<UINT>{1});
    EXPECT_EQ(tile_columns(0), std::vector<UINT>{});

    // Back in the report view the header and the rows under it return.
    EXPECT_EQ(SendMessage(list, LVM_SETVIEW, LV_VIEW_DETAILS, 0), 1);
    EXPECT_TRUE(GetWindowLongPtr(header, GWL_STYLE) & WS_VISIBLE);
    EXPECT_GT(tile(0).top, 0);
    EXPECT_LT(tile(0).bottom - tile(0).top, 2 * line);
}

// Narrow tiles stand side by side and wrap; the arrows walk a tile left and
// right and a line up and down, and a long list scrolls by lines of tiles.
TEST_F(ListViewTileTest, NarrowTilesWrapAndTheKeysWalkThemByTileAndByLine) {
    // A pixel less than a third, so that three tiles fit on a line and a narrow strip is left
    // over. With a client width of 300 a tile is 99 wide, three end at 297, and a hit at 298 finds
    // no tile.
    const int width = client().right / 3 - 1;
    set_tiles(LVTVIF_FIXEDWIDTH, width, 1);
    for (int i = 0; i < 4; ++i) add("More");
    drv.pump();
    // Three a line: rows 0-2, then 3-5, then 6.
    EXPECT_EQ(tile(1).left, width);
    EXPECT_EQ(tile(1).top, tile(0).top);
    EXPECT_EQ(tile(3).left, 0);
    EXPECT_EQ(tile(3).top, tile(0).bottom);
    EXPECT_EQ(hit(width * 2 + 5, tile(5).top + 2), 5);
    EXPECT_EQ(hit(width * 3 + 1, 2), -1); // right of the last tile of a line

    click_row(0, 10);
    ASSERT_EQ(focus(), 0);
    SetFocus(list);
    const auto press = [&](const char* key) {
        drv.key(key);
        drv.pump();
        return focus();
    };
    // Seven rows stand as 0-2, 3-5 and 6. Down from 1 goes to 4; the next would be 7, which does
    // not exist, so the focus takes the last tile, 6. Up returns to 3, Left crosses the line's
    // edge to 2, and Up on the first line stays.
    EXPECT_EQ(press("Right"), 1);
    EXPECT_EQ(press("Down"), 4);
    EXPECT_EQ(press("Down"), 4 + 2); // to the last tile, which stands further left
    EXPECT_EQ(press("Up"), 3);
    EXPECT_EQ(press("Left"), 2);
    EXPECT_EQ(press("Up"), 2);

    // A tall list: the bar counts lines, and the view follows the focus.
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < 60; ++i) add("Row");
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    drv.pump();
    EXPECT_EQ(press("End"), 66);
    // In this view the top index counts lines, not rows. With three tiles on a line the first row
    // in view is top * 3, and one step of the bar changes the value by one.
    const int top = static_cast<int>(SendMessage(list, LVM_GETTOPINDEX, 0, 0));
    EXPECT_EQ(tile(66).left, 0);
    EXPECT_LE(tile(66).bottom, client().bottom);
    EXPECT_GT(top, 0);
    EXPECT_EQ(tile(top * 3).top, 0);
    SendMessage(list, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), top - 1);
    SendMessage(list, LVM_ENSUREVISIBLE, 0, FALSE);
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 0);
}

// Without a fixed width a tile is as wide as its widest text; the edit of a
// label opens over the title line of its tile.
TEST_F(ListViewTileTest, AnAutoSizedTileFitsItsTextAndItsLabelIsEditedOverTheTitle) {
    set_tiles(LVTVIF_AUTOSIZE, 0, 2);
    drv.pump();
    HDC dc = GetDC(list);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(list, WM_GETFONT, 0, 0)));
    SIZE widest{};
    GetTextExtentPoint32(dc, "Start/2", 7, &widest);
    ReleaseDC(list, dc);
    const RECT first = tile(0);
    EXPECT_GT(first.right - first.left, widest.cx);
    EXPECT_LT(first.right - first.left, widest.cx + 40);
    EXPECT_EQ(tile(1).left, first.right);
    // A longer text widens every tile.
    LVITEM longer;
    longer.pszText = const_cast<char*>("Seek to the end of the track");
    SendMessage(list, LVM_SETITEMTEXT, 2, reinterpret_cast<LPARAM>(&longer));
    // The tile size is shared by the whole list: a longer title in row 2 widens tile 0 as well.
    // Shortening it again must shrink the tiles back, so the width follows the texts in both
    // directions.
    EXPECT_GT(tile(0).right - tile(0).left, first.right - first.left);
    longer.pszText = const_cast<char*>("Seek");
    SendMessage(list, LVM_SETITEMTEXT, 2, reinterpret_cast<LPARAM>(&longer));
    EXPECT_EQ(tile(0).right - tile(0).left, first.right - first.left);

    SetWindowLongPtr(list, GWL_STYLE, GetWindowLongPtr(list, GWL_STYLE) | LVS_EDITLABELS);
    const auto edit = reinterpret_cast<HWND>(SendMessage(list, LVM_EDITLABEL, 1, 0));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(get_window_text(edit), "Stop");
    RECT er;
    GetWindowRect(edit, &er);
    POINT at{er.left, er.top};
    ScreenToClient(list, &at);
    const RECT second = tile(1);
    EXPECT_GE(at.x, second.left);
    EXPECT_LT(at.x, second.left + 10);
    EXPECT_GE(at.y, second.top);
    // The tile holds three lines, so an edit over the title alone has to be less than about half
    // its height. One that covered the whole tile would fail here.
    EXPECT_LT(er.bottom - er.top, (second.bottom - second.top) / 2 + 4);
    drv.key("Escape");
}

// Groups: with group view on, each group's header line comes before its
// rows, the groups in their order whatever the rows' order; a header is no
// row for a click; the arrow keys follow the order shown; a row whose group
// goes is no longer shown, and with group view off the rows show as before.
TEST_F(ListViewTest, GroupsShowTheirRowsUnderTheirHeadersInTheGroupsOrder) {
    // A place of -1 appends, another number inserts before the group standing there. The result is
    // the place the group got, or -1 if its id is already taken.
    auto insert_group = [&](int place, int id, const char* header) {
        LVGROUP g;
        g.mask = LVGF_GROUPID | LVGF_HEADER;
        g.iGroupId = id;
        g.pszHeader = const_cast<char*>(header);
        return static_cast<int>(
            SendMessage(list, LVM_INSERTGROUP, static_cast<WPARAM>(place), reinterpret_cast<LPARAM>(&g)));
    };
    auto put = [&](int row, int id) {
        LVITEM item;
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        item.iGroupId = id;
        return SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    };
    auto group_of = [&](int row) {
        LVITEM item;
        item.mask = LVIF_GROUPID;
        item.iItem = row;
        SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        return item.iGroupId;
    };
    auto top_of = [&](int row) {
        RECT r{};
        SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        return r.top;
    };
    // LVM_GETGROUPINFO returns the id it was asked for when it succeeds, so another result means
    // that there is no such group.
    auto header_of = [&](int id) {
        char text[32] = "?";
        LVGROUP g;
        g.mask = LVGF_HEADER;
        g.pszHeader = text;
        g.cchHeader = sizeof text;
        if (SendMessage(list, LVM_GETGROUPINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&g)) != id)
            return std::string("none");
        return std::string(text);
    };
    const int first_top = top_of(0);
    // The distance between two row tops serves as the unit for the checks below, which count group
    // headers as lines of the same height as a row.
    const int height = top_of(1) - top_of(0);
    ASSERT_GT(height, 0);
    EXPECT_EQ(group_of(0), I_GROUPIDNONE);

    // Second goes in first and lands at place 0. First is then inserted at 0 as well and pushes it
    // to place 1, so the order shown is 3, 7 and follows neither the order of insertion nor the
    // rows.
    EXPECT_EQ(insert_group(-1, 7, "Second"), 0);
    EXPECT_EQ(insert_group(0, 3, "First"), 0);
    EXPECT_EQ(insert_group(-1, 3, "Again"), -1) << "an id is given once";
    EXPECT_EQ(SendMessage(list, LVM_GETGROUPCOUNT, 0, 0), 2);
    EXPECT_TRUE(SendMessage(list, LVM_HASGROUP, 7, 0));
    EXPECT_FALSE(SendMessage(list, LVM_HASGROUP, 5, 0));
    // The groups by place, in the order they show.
    auto at_place = [&](int place) {
        char text[32] = "?";
        LVGROUP g;
        g.mask = LVGF_GROUPID | LVGF_HEADER;
        g.pszHeader = text;
        g.cchHeader = sizeof text;
        if (!SendMessage(list, LVM_GETGROUPINFOBYINDEX, static_cast<WPARAM>(place),
                         reinterpret_cast<LPARAM>(&g)))
            return std::string("none");
        return std::to_string(g.iGroupId) + " " + text;
    };
    EXPECT_EQ(at_place(0), "3 First");
    EXPECT_EQ(at_place(1), "7 Second");
    EXPECT_EQ(at_place(2), "none");
    EXPECT_EQ(at_place(-1), "none");
    ASSERT_TRUE(put(0, 7));
    ASSERT_TRUE(put(1, 3));
    ASSERT_TRUE(put(2, 7));
    EXPECT_EQ(group_of(2), 7);
    EXPECT_EQ(top_of(0), first_top) << "without group view the rows stay in order";

    // The result tells whether the mode changed: 1 when it was switched, 0 when group view was
    // already on.
    EXPECT_EQ(SendMessage(list, LVM_ENABLEGROUPVIEW, TRUE, 0), 1);
    EXPECT_EQ(SendMessage(list, LVM_ENABLEGROUPVIEW, TRUE, 0), 0);
    EXPECT_TRUE(SendMessage(list, LVM_ISGROUPVIEWENABLED, 0, 0));
    // First, Stop, Second, Start, Seek.
    EXPECT_EQ(top_of(1), first_top + height);
    EXPECT_EQ(top_of(0), first_top + 3 * height);
    EXPECT_EQ(top_of(2), first_top + 4 * height);
    LVHITTESTINFO hit;
    hit.pt = POINT{10, first_top + 2 * height + height / 2};
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1) << "a group's header";
    hit.pt.y += height;
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
    click_row(1, 10);
    drv.key("Down");
    EXPECT_EQ(drv.list(kList).selected(), std::vector<int>{0}) << "the next row shown, not the next index";
    drv.key("Down");
    EXPECT_EQ(drv.list(kList).selected(), std::vector<int>{2});

    LVGROUP rename;
    rename.mask = LVGF_HEADER;
    rename.pszHeader = const_cast<char*>("Renamed");
    EXPECT_EQ(SendMessage(list, LVM_SETGROUPINFO, 7, reinterpret_cast<LPARAM>(&rename)), 7);
    EXPECT_EQ(header_of(7), "Renamed");
    EXPECT_EQ(SendMessage(list, LVM_SETGROUPINFO, 5, reinterpret_cast<LPARAM>(&rename)), -1);

    // The result is the place the group had, 1. Its rows stay in the list but lose their group, so
    // they read I_GROUPIDNONE and have no place while group view is on. Row 1 belongs to the other
    // group and does not move.
    EXPECT_EQ(SendMessage(list, LVM_REMOVEGROUP, 7, 0), 1);
    EXPECT_EQ(SendMessage(list, LVM_REMOVEGROUP, 7, 0), -1);
    EXPECT_EQ(header_of(7), "none");
    EXPECT_EQ(group_of(0), I_GROUPIDNONE);
    RECT gone{1, 1, 1, 1};
    SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&gone));
    EXPECT_EQ(gone.bottom - gone.top, 0) << "a row of no group is not shown";
    EXPECT_EQ(top_of(1), first_top + height);

    // With group view off a row's group no longer matters: rows 0 and 2, which have none, show
    // again in index order without header lines between them.
    EXPECT_EQ(SendMessage(list, LVM_ENABLEGROUPVIEW, FALSE, 0), 1);
    EXPECT_EQ(top_of(0), first_top);
    EXPECT_EQ(top_of(2), first_top + 2 * height);
    SendMessage(list, LVM_REMOVEALLGROUPS, 0, 0);
    EXPECT_EQ(SendMessage(list, LVM_GETGROUPCOUNT, 0, 0), 0);
    EXPECT_EQ(group_of(1), I_GROUPIDNONE);
}

} // namespace
} // namespace dialog_test
