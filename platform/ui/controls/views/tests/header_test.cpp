// The header control: display order, clicks, dividers, dragging items, sort
// arrows and the layout height.
#include <cstring>
#include <vector>

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/theme/theme.h"

namespace dialog_test {
namespace {

// Puts a live header control in a dialog, drives it with simulated mouse input and messages, and
// checks the notices its parent gets, the state it reports back and the pixels it paints. The
// fixture opens the dialog with three items, and its WM_NOTIFY hook splits the traffic: custom
// draw goes to g_draw, other codes are logged in g_notices. Both are globals, so the constructor
// resets them before a test body runs. After input or an invalidation a test pumps the driver, so
// that painting and notices are done before it looks.
constexpr int kHeaderDialog = 135;
constexpr int kHeader = 90;

constexpr DialogItem kHeaderItems[] = {
    {kHeader, WC_HEADER, "", 0, 0, 300, 14, WS_VISIBLE | HDS_BUTTONS | HDS_DRAGDROP | HDS_FULLDRAG},
};
constexpr DialogTemplate kHeaderTemplate{
    .id = kHeaderDialog, .cx = 300, .cy = 40, .style = WS_POPUP, .caption = "Header", .items = kHeaderItems};

// Reduced to code and item, so that a whole log compares with == against a literal list, and
// std::find can look for one entry among others.
struct notice {
    UINT code;
    int item;
    friend bool operator==(const notice&, const notice&) = default;
};
std::vector<notice> g_notices;
std::function<LRESULT(NMCUSTOMDRAW&)> g_draw;

class HeaderTest : public DialogTest {
protected:
    HeaderTest() {
        register_dialog(module(), &kHeaderTemplate);
        g_notices.clear();
        g_draw = nullptr;
        g_react = [](HWND dlg, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_NOTIFY) return std::nullopt;
            if (reinterpret_cast<const NMHDR*>(lparam)->code == NM_CUSTOMDRAW) {
                if (!g_draw) return FALSE;
                // A dialog procedure's own return value only says that the message was handled.
                // The CDRF_ flags therefore go back through DWLP_MSGRESULT; returned directly they
                // would be lost.
                SetWindowLongPtr(dlg, DWLP_MSGRESULT, g_draw(*reinterpret_cast<NMCUSTOMDRAW*>(lparam)));
                return TRUE;
            }
            const auto* n = reinterpret_cast<const NMHEADER*>(lparam);
            g_notices.push_back({n->hdr.code, n->iItem});
            return FALSE;
        };
        dlg = open(kHeaderDialog);
        header = GetDlgItem(dlg, kHeader);
        const struct {
            const char* text;
            int width;
        } columns[] = {{"Title", 100}, {"Artist", 80}, {"Album", 90}};
        // These widths fix the geometry the tests aim at: Title covers x 0-99, Artist 100-179 and
        // Album 180-269, which puts the dividers at 100, 180 and 270.
        int i = 0;
        for (const auto& c : columns) {
            HDITEM item;
            item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_ORDER;
            item.pszText = const_cast<char*>(c.text);
            item.cxy = c.width;
            item.fmt = HDF_LEFT | HDF_STRING;
            item.iOrder = i;
            EXPECT_EQ(
                SendMessage(header, HDM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)),
                i);
            ++i;
        }
        // Inserting may already have notified, so the log is emptied once the items stand and a
        // test sees what it caused itself.
        g_notices.clear();
    }

    // The array is indexed by place from the left and holds item numbers: {2, 0, 1} means item 2
    // stands leftmost. The size is tied to the fixture's three items.
    std::vector<int> order() {
        std::vector<int> out(3);
        SendMessage(header, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(out.data()));
        return out;
    }
    int width(int item) {
        HDITEM h;
        h.mask = HDI_WIDTH;
        SendMessage(header, HDM_GETITEM, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&h));
        return h.cxy;
    }
    // A full click 5 pixels below the header's top edge. Two calls in a row at the same x serve as
    // the double click on a divider.
    void press(int x) {
        drv.mouse_move(header, x, 5);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }

    HWND dlg = nullptr;
    HWND header = nullptr;
};

TEST_F(HeaderTest, TheOrderArraySetsWhatIsDrawnFirst) {
    const int wanted[] = {2, 0, 1};
    ASSERT_TRUE(SendMessage(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(wanted)));
    EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
    // HDI_ORDER gives the reverse mapping: the array names the item at a place, iOrder the place
    // of an item. Item 2 was put first, so its place is 0.
    HDITEM item;
    item.mask = HDI_ORDER;
    SendMessage(header, HDM_GETITEM, 2, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iOrder, 0);
    // The leftmost place shows Album: a click there names item 2.
    press(20);
    EXPECT_EQ(g_notices, (std::vector<notice>{{HDN_ITEMCLICK, 2}}));
    // Item 0 appears twice and item 2 not at all, so this is no permutation. The message has to
    // fail as a whole and leave the earlier order standing.
    const int bad[] = {0, 0, 1};
    EXPECT_FALSE(SendMessage(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(bad)));
    EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
}

TEST_F(HeaderTest, DraggingADividerChangesTheWidthAndDoubleClickingItIsAnnounced) {
    // The press lands on the divider at x 100, and moving it 30 pixels takes Title from 100 to
    // 130. Artist keeps its 80, so its own divider then stands at 130 + 80 = 210, which is where
    // the double click below goes and why it names item 1.
    drv.mouse_move(header, 100, 5);
    drv.mouse_down();
    drv.mouse_move(header, 130, 5);
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(width(0), 130);
    ASSERT_FALSE(g_notices.empty());
    EXPECT_EQ(g_notices.back(), (notice{HDN_ITEMCHANGED, 0}));
    g_notices.clear();
    press(210);
    press(210);
    EXPECT_NE(std::find(g_notices.begin(), g_notices.end(), notice{HDN_DIVIDERDBLCLICK, 1}), g_notices.end());
}

TEST_F(HeaderTest, WithoutSizingADividerIsNeitherDraggedNorDoubleClicked) {
    SetWindowLongPtr(header, GWL_STYLE, GetWindowLongPtr(header, GWL_STYLE) | HDS_NOSIZING);
    drv.mouse_move(header, 100, 5);
    drv.mouse_down();
    drv.mouse_move(header, 130, 5);
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(width(0), 100);
    g_notices.clear();
    press(210);
    press(210);
    EXPECT_EQ(std::find(g_notices.begin(), g_notices.end(), notice{HDN_DIVIDERDBLCLICK, 1}), g_notices.end());
    EXPECT_EQ(std::find(g_notices.begin(), g_notices.end(), notice{HDN_ITEMCHANGED, 0}), g_notices.end());
}

TEST_F(HeaderTest, DraggingAnItemMovesItAndIsAnnounced) {
    // Title is picked up at x 20. The move to 60 starts the drag while still over Title, and the
    // release at 150 is over Artist (100-179), so Title takes place 1 and Artist moves to place 0.
    // The log is compared whole: a click notice from the release would fail the test.
    drv.mouse_move(header, 20, 5);
    drv.mouse_down();
    drv.mouse_move(header, 60, 5);
    drv.mouse_move(header, 150, 5);
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(g_notices, (std::vector<notice>{{HDN_ENDDRAG, 0}}));
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 2}));
}

TEST_F(HeaderTest, SortUpDrawsAnArrow) {
    RECT h;
    GetWindowRect(header, &h);
    RECT d;
    GetWindowRect(dlg, &d);
    // Counts shadow-coloured pixels in x 80-96, the right end of Title short of its divider at
    // 100, leaving out two rows at the top and bottom. Subtracting the windows' corners turns
    // header coordinates into the dialog coordinates that pixel() takes. The count before the
    // change is the baseline, so shadow pixels that were there anyway do not pass for an arrow.
    auto shadow_pixels = [&] {
        drv.pump();
        int n = 0;
        for (int x = 80; x < 97; ++x) {
            for (int y = 2; y < h.bottom - h.top - 2; ++y)
                n += pixel(dlg, h.left - d.left + x, h.top - d.top + y) == GetSysColor(COLOR_BTNSHADOW);
        }
        return n;
    };
    const int before = shadow_pixels();
    HDITEM item;
    item.mask = HDI_FORMAT;
    item.fmt = HDF_LEFT | HDF_STRING | HDF_SORTUP;
    SendMessage(header, HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_GT(shadow_pixels(), before + 5);
}

TEST_F(HeaderTest, LayoutGivesTheHeightOfTheFont) {
    // HDM_LAYOUT takes the header's height off the top of the given rectangle: pos receives the
    // header's place and size, and area.top moves down to where the rows may start.
    RECT area{0, 0, 400, 300};
    WINDOWPOS pos;
    HDLAYOUT layout{&area, &pos};
    ASSERT_TRUE(SendMessage(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
    EXPECT_EQ(pos.cx, 400);
    EXPECT_EQ(area.top, pos.cy);
    LOGFONT lf;
    // A negative lfHeight asks for a character height, here 24 pixels, rather than a cell height.
    lf.lfHeight = -24;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = CreateFontIndirect(&lf);
    SendMessage(header, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    RECT area2{0, 0, 400, 300};
    WINDOWPOS pos2;
    HDLAYOUT layout2{&area2, &pos2};
    SendMessage(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout2));
    EXPECT_GT(pos2.cy, pos.cy + 8);
    // WM_SETFONT does not hand the font over, and the header uses it as long as it lives. The
    // dialog therefore goes before the font is deleted.
    DestroyWindow(dlg);
    DeleteObject(big);
}


TEST_F(HeaderTest, TheThemeColoursTheItemsAndThePartRightOfTheLast) {
    RECT h;
    GetWindowRect(header, &h);
    RECT d;
    GetWindowRect(dlg, &d);
    ASSERT_GT(h.right - h.left, 100 + 80 + 90 + 20) << "room right of the last item";
    const auto at = [&](int x, int y) { return pixel(dlg, h.left - d.left + x, h.top - d.top + y); };
    const int mid = (h.bottom - h.top) / 2;
    struct variant {
        const char* theme;
        COLORREF face, text;
    };
    // The default comes first, with a null theme name. The dark themes follow on the same window,
    // so a colour kept from the previous turn would show up as a mismatch.
    const variant variants[] = {
        {nullptr, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT)},
        {"DarkMode_ItemsView", RGB(25, 25, 25), RGB(222, 222, 222)},
        {"DarkMode_Explorer", RGB(25, 25, 25), RGB(222, 222, 222)},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.theme ? v.theme : "default");
        SetWindowTheme(header, v.theme, nullptr);
        InvalidateRect(header, nullptr, TRUE);
        drv.pump();
        EXPECT_EQ(v.face, at(100 + 80 + 90 + 10, mid)) << "right of the last item";
        EXPECT_EQ(v.face, at(h.right - h.left - 2, mid));
        EXPECT_EQ(v.face, at(60, mid)) << "inside an item, right of its text";
        bool text = false;
        for (int x = 4; x < 40 && !text; ++x) {
            for (int y = 1; y < h.bottom - h.top - 1 && !text; ++y)
                text = at(x, y) == v.text;
        }
        EXPECT_TRUE(text) << "the title in the theme's text colour";
    }
}

TEST_F(HeaderTest, CustomDrawStagesFollowTheAnswers) {
    // The items are reordered so that the expected stages show painting in display order, 2, 0, 1,
    // and not in index order. The item number is packed from bit 20 up, above the stage bits, so
    // both fit in one DWORD.
    int order_array[] = {2, 0, 1};
    SendMessage(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(order_array));
    struct stage_case {
        const char* name;
        LRESULT first;
        LRESULT item;
        std::vector<DWORD> stages; // item stages as stage | item << 20
    };
    const DWORD pre = CDDS_ITEMPREPAINT;
    const DWORD post = CDDS_ITEMPOSTPAINT;
    const stage_case cases[] = {
        {"default", CDRF_DODEFAULT, CDRF_DODEFAULT, {CDDS_PREPAINT}},
        {"items", CDRF_NOTIFYITEMDRAW, CDRF_DODEFAULT,
         {CDDS_PREPAINT, pre | 2u << 20, pre | 0u << 20, pre | 1u << 20}},
        {"items and after", CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT, CDRF_NOTIFYPOSTPAINT,
         {CDDS_PREPAINT, pre | 2u << 20, post | 2u << 20, pre | 0u << 20, post | 0u << 20, pre | 1u << 20,
          post | 1u << 20, CDDS_POSTPAINT}},
    };
    for (const stage_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DWORD> seen;
        g_draw = [&](NMCUSTOMDRAW& cd) -> LRESULT {
            const bool item = (cd.dwDrawStage & CDDS_ITEM) != 0;
            seen.push_back(item ? cd.dwDrawStage | static_cast<DWORD>(cd.dwItemSpec << 20) : cd.dwDrawStage);
            return item ? c.item : c.first;
        };
        InvalidateRect(header, nullptr, TRUE);
        drv.pump();
        EXPECT_EQ(seen, c.stages);
    }
    // An item the handler draws itself keeps what it drew.
    const COLORREF mark = RGB(200, 10, 20);
    g_draw = [&](NMCUSTOMDRAW& cd) -> LRESULT {
        if (cd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd.dwItemSpec != 0) return CDRF_DODEFAULT;
        HBRUSH b = CreateSolidBrush(mark);
        FillRect(cd.hdc, &cd.rc, b);
        DeleteObject(b);
        return CDRF_SKIPDEFAULT;
    };
    InvalidateRect(header, nullptr, TRUE);
    drv.pump();
    // Item 0 stands second, after item 2 (90 wide).
    EXPECT_EQ(pixel(dlg, 90 + 50, 3), mark);
    EXPECT_NE(pixel(dlg, 50, 3), mark);
    // A handler destroying the header ends the paint.
    g_draw = [&](NMCUSTOMDRAW& cd) -> LRESULT {
        if (cd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        // This destroys the header from inside its own paint, while the dialog that answers the
        // notice lives on.
        DestroyWindow(header);
        return CDRF_DODEFAULT;
    };
    InvalidateRect(header, nullptr, TRUE);
    drv.pump();
    EXPECT_FALSE(IsWindow(header));
}

} // namespace
} // namespace dialog_test
