// The header control: display order, clicks, dividers, dragging items, sort
// arrows and the layout height.
#include <cstring>
#include <vector>

#include "platform/ui/controls/header.h"
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

constexpr int kHeaderDialog = 135;
constexpr int kHeader = 90;

constexpr DialogItem kHeaderItems[] = {
    {kHeader, WC_HEADER, "", 0, 0, 300, 14, WS_VISIBLE | HDS_BUTTONS | HDS_DRAGDROP | HDS_FULLDRAG},
};
constexpr DialogTemplate kHeaderTemplate{
    .id = kHeaderDialog, .cx = 300, .cy = 40, .style = WS_POPUP, .caption = "Header", .items = kHeaderItems};

// The defaulted comparison is what lets the tests compare whole vectors of notices and search them
// with std::find.
struct notice {
    UINT code;
    int item;
    friend bool operator==(const notice&, const notice&) = default;
};
// Filled by the fixture's handler and shared between tests, so the constructor clears it.
std::vector<notice> g_notices;

class HeaderTest : public DialogTest {
protected:
    HeaderTest() {
        register_dialog(module(), &kHeaderTemplate);
        g_notices.clear();
        // Installed before the dialog opens, so that it sees notifications from the start.
        // Answering FALSE lets the header carry on with what it announces; TRUE would veto a drop,
        // for example.
        g_react = [](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_NOTIFY) return std::nullopt;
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
        int i = 0;
        for (const auto& c : columns) {
            HDITEM item;
            item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_ORDER;
            item.pszText = const_cast<char*>(c.text);
            item.cxy = c.width;
            item.fmt = HDF_LEFT | HDF_STRING;
            item.iOrder = i;
            // HDM_INSERTITEM returns the index of the new item, or -1 on failure, so comparing
            // with i checks both success and position.
            EXPECT_EQ(
                SendMessage(header, HDM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)),
                i);
            ++i;
        }
        // Forgets what opening and inserting announced; each test starts with an empty list.
        g_notices.clear();
    }

    std::vector<int> order() {
        // The size must match the number of columns inserted by the constructor. The result is
        // indexed by place: out[0] is the item drawn leftmost.
        std::vector<int> out(3);
        SendMessage(header, HDM_GETORDERARRAY, 3, reinterpret_cast<LPARAM>(out.data()));
        return out;
    }
    int width(int item) {
        // Only the members named in the mask are asked for, so just cxy is meaningful afterwards.
        HDITEM h;
        h.mask = HDI_WIDTH;
        SendMessage(header, HDM_GETITEM, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&h));
        return h.cxy;
    }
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
    // Reads as item 2 (Album) first, then Title, then Artist. Asking item 2 for its order below
    // gives the inverse view: place 0.
    const int wanted[] = {2, 0, 1};
    ASSERT_TRUE(SendMessage(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(wanted)));
    EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
    HDITEM item;
    item.mask = HDI_ORDER;
    SendMessage(header, HDM_GETITEM, 2, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iOrder, 0);
    // The leftmost place shows Album: a click there names item 2.
    press(20);
    EXPECT_EQ(g_notices, (std::vector<notice>{{HDN_ITEMCLICK, 2}}));
    // Item 0 appears twice and item 2 is missing, so this is no permutation. It must be refused as
    // a whole, leaving the earlier order in place.
    const int bad[] = {0, 0, 1};
    EXPECT_FALSE(SendMessage(header, HDM_SETORDERARRAY, 3, reinterpret_cast<LPARAM>(bad)));
    EXPECT_EQ(order(), (std::vector<int>{2, 0, 1}));
}

TEST_F(HeaderTest, DraggingADividerChangesTheWidthAndDoubleClickingItIsAnnounced) {
    // Grabs the divider at the end of Title and moves it 30 pixels to the right, so the width goes
    // from 100 to 130.
    drv.mouse_move(header, 100, 5);
    drv.mouse_down();
    drv.mouse_move(header, 130, 5);
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(width(0), 130);
    ASSERT_FALSE(g_notices.empty());
    EXPECT_EQ(g_notices.back(), (notice{HDN_ITEMCHANGED, 0}));
    g_notices.clear();
    // Title is now 130 wide, so the divider of Artist has moved to 130 + 80 = 210. Two presses at
    // the same spot make the double click.
    press(210);
    press(210);
    EXPECT_NE(std::find(g_notices.begin(), g_notices.end(), notice{HDN_DIVIDERDBLCLICK, 1}), g_notices.end());
}

TEST_F(HeaderTest, DraggingAnItemMovesItAndIsAnnounced) {
    drv.mouse_move(header, 20, 5);
    drv.mouse_down();
    drv.mouse_move(header, 60, 5);
    // Before the drop, Artist spans 100 to 180, so 150 is in its right half and Title lands behind
    // it.
    drv.mouse_move(header, 150, 5);
    drv.mouse_up();
    drv.pump();
    // Comparing the complete list also shows that the drag is not reported as a click on the item
    // as well.
    EXPECT_EQ(g_notices, (std::vector<notice>{{HDN_ENDDRAG, 0}}));
    EXPECT_EQ(order(), (std::vector<int>{1, 0, 2}));
}

TEST_F(HeaderTest, SortUpDrawsAnArrow) {
    RECT h;
    GetWindowRect(header, &h);
    RECT d;
    GetWindowRect(dlg, &d);
    auto shadow_pixels = [&] {
        drv.pump();
        int n = 0;
        // Looks at the right end of Title, short of its divider at 100 and two pixels away from
        // the top and bottom, where the button's edges could use the same shadow colour.
        for (int x = 80; x < 97; ++x) {
            for (int y = 2; y < h.bottom - h.top - 2; ++y)
                n += pixel(dlg, h.left - d.left + x, h.top - d.top + y) == GetSysColor(COLOR_BTNSHADOW);
        }
        return n;
    };
    const int before = shadow_pixels();
    HDITEM item;
    item.mask = HDI_FORMAT;
    // The format is replaced as a whole, so the alignment and string flags are given again beside
    // the arrow.
    item.fmt = HDF_LEFT | HDF_STRING | HDF_SORTUP;
    SendMessage(header, HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_GT(shadow_pixels(), before + 5);
}

TEST_F(HeaderTest, LayoutGivesTheHeightOfTheFont) {
    RECT area{0, 0, 400, 300};
    WINDOWPOS pos;
    // The header reads the available area through the first pointer and writes its own place to
    // the second. It also moves area.top down by its height, leaving the rest for the content.
    HDLAYOUT layout{&area, &pos};
    ASSERT_TRUE(SendMessage(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
    EXPECT_EQ(pos.cx, 400);
    EXPECT_EQ(area.top, pos.cy);
    LOGFONT lf;
    // A negative height asks for the character height in pixels, without the internal leading.
    lf.lfHeight = -24;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = CreateFontIndirect(&lf);
    SendMessage(header, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    RECT area2{0, 0, 400, 300};
    WINDOWPOS pos2;
    HDLAYOUT layout2{&area2, &pos2};
    SendMessage(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout2));
    EXPECT_GT(pos2.cy, pos.cy + 8);
    // WM_SETFONT does not pass ownership, so the header goes on using the font until it is
    // destroyed; only then may the font be deleted.
    DestroyWindow(dlg);
    DeleteObject(big);
}

} // namespace
} // namespace dialog_test
