// What a DC may draw on: the update region during a paint, children left
// out with WS_CLIPCHILDREN, and what scrolling moves and invalidates; and
// the DC's saved states.
#include <cstring>

#include "platform/ui/core/region.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Paints in strong colours and counts or samples pixels to see where drawing was let through. Most
// tests fill more than they expect to change, so the untouched pixels show the clip at work. The
// scrolling tests read the update region before the next pump, because a paint would empty it. The
// last test follows a DC's font, colours and background mode through nested saves.
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF red = RGB(255, 0, 0);
constexpr COLORREF blue = RGB(0, 0, 255);

// Fills the whole client area whatever the clip is, so pixels left in their old colour were kept
// out by the clip and not by this rectangle.
void fill_client(HWND hwnd, HDC dc, COLORREF c) {
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

using Clipping = PaintTest;

TEST_F(Clipping, PaintChangesOnlyTheUpdateRegion) {
    // The painter captures this by reference: the first pump paints white, and the change to red
    // shows in the second.
    COLORREF colour = white;
    HWND w = window(0, 0, 60, 60, WS_POPUP | WS_VISIBLE, nullptr,
                    [&](HWND hwnd, HDC dc, const PAINTSTRUCT&) { fill_client(hwnd, dc, colour); });
    drv.pump();
    colour = red;
    RECT a{10, 10, 20, 20};
    RECT b{30, 35, 50, 40};
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, FALSE);
    drv.pump();
    // The areas are 10 by 10 and 20 by 5. Clipping to a box around both would give 40 by 30, or
    // 1200 red pixels.
    EXPECT_EQ(count(w, RECT{0, 0, 60, 60}, red), 100 + 100);
    EXPECT_EQ(pixel(w, 10, 10), red);
    EXPECT_EQ(pixel(w, 49, 39), red);
    EXPECT_EQ(pixel(w, 25, 25), white); // inside the bounds, outside the region
}

TEST_F(Clipping, ClipChildrenLeavesTheChildAlone) {
    struct row {
        DWORD parent_style;
        COLORREF under_child;
    };
    // Without WS_CLIPCHILDREN the parent paints over the child until the
    // child paints again.
    const row rows[] = {{WS_CLIPCHILDREN, blue}, {0, red}};
    // Each round first makes sure the child is blue, fills the parent through a DC of its own, and
    // then repaints the child. The sample at 30, 30 lies inside the child, the one at 5, 5 outside
    // it.
    for (const row& r : rows) {
        HWND parent = window(0, 0, 80, 80, WS_POPUP | WS_VISIBLE | r.parent_style);
        HWND child = window(20, 20, 30, 30, WS_CHILD | WS_VISIBLE, parent,
                            [](HWND hwnd, HDC dc, const PAINTSTRUCT&) { fill_client(hwnd, dc, blue); });
        drv.pump();
        ASSERT_EQ(pixel(parent, 30, 30), blue);
        HDC dc = GetDC(parent);
        fill_client(parent, dc, red);
        ReleaseDC(parent, dc);
        EXPECT_EQ(pixel(parent, 30, 30), r.under_child) << r.parent_style;
        EXPECT_EQ(pixel(parent, 5, 5), red);
        // Only the child is invalidated, so it comes back blue in both rounds without the parent
        // painting again.
        InvalidateRect(child, nullptr, TRUE);
        drv.pump();
        EXPECT_EQ(pixel(parent, 30, 30), blue);
        DestroyWindow(parent);
    }
}

TEST_F(Clipping, ChildDrawsOnlyInsideItsClientArea) {
    HWND parent = window(0, 0, 80, 80);
    HWND child = window(20, 20, 10, 10, WS_CHILD | WS_VISIBLE, parent);
    drv.pump();
    HDC dc = GetDC(child);
    // Client coordinates of the child: the rectangle starts above and left of it and ends far
    // beyond the parent, so all four sides are clipped.
    RECT big{-50, -50, 200, 200};
    HBRUSH b = CreateSolidBrush(red);
    FillRect(dc, &big, b);
    DeleteObject(b);
    ReleaseDC(child, dc);
    EXPECT_EQ(count(parent, RECT{0, 0, 80, 80}, red), 100);
    EXPECT_EQ(pixel(parent, 20, 20), red);
    // The child spans 20 up to but not including 30, so this is the first pixel past its corner.
    EXPECT_EQ(pixel(parent, 30, 30), white);
}

// The siblings cover 0 to 40 and 20 to 60 both ways and overlap from 20 to 40. The sample at 30,
// 30 falls in the overlap and stays white, while 45, 45 belongs to the lower one alone.
TEST_F(Clipping, ClipSiblingsLeavesOutTheSiblingAbove) {
    HWND parent = window(0, 0, 80, 80);
    window(0, 0, 40, 40, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, parent); // first: top of the z-order
    HWND below = window(20, 20, 40, 40, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, parent);
    drv.pump();
    HDC dc = GetDC(below);
    fill_client(below, dc, red);
    ReleaseDC(below, dc);
    EXPECT_EQ(pixel(parent, 30, 30), white); // under the sibling above
    EXPECT_EQ(pixel(parent, 45, 45), red);
}

TEST_F(Clipping, ScrollMovesPixelsAndInvalidatesTheUncoveredRows) {
    HWND w = window(0, 0, 50, 60);
    drv.pump();
    HDC dc = GetDC(w);
    // Each even row gets its own green, which tells later where a row came from. The largest value
    // is 58 * 4 = 232, still within a byte.
    for (int y = 0; y < 60; y += 2) {
        RECT line{0, y, 50, y + 1};
        HBRUSH b = CreateSolidBrush(RGB(0, y * 4, 0));
        FillRect(dc, &line, b);
        DeleteObject(b);
    }
    ReleaseDC(w, dc);
    RECT uncovered{};
    EXPECT_EQ(ScrollWindowEx(w, 0, -10, nullptr, nullptr, nullptr, &uncovered, SW_INVALIDATE), SIMPLEREGION);
    // After moving up by 10, row 0 shows what row 10 held, green 40. The loop stops at 50 because
    // the rows below have no source inside the window.
    for (int y = 0; y < 50; y += 2)
        EXPECT_EQ(pixel(w, 7, y), RGB(0, (y + 10) * 4, 0)) << y;
    EXPECT_EQ(uncovered, (RECT{0, 50, 50, 60}));
    // Read before any pump, while the uncovered strip still waits for its paint.
    const region update = get_update_region(w);
    EXPECT_TRUE(update.same_area(region(RECT{0, 50, 50, 60})));
}

// The pending rows 20 to 25 must become 10 to 15, since their stale pixels moved there. Left in
// place, the region would repaint good rows and keep the stale ones. The uncovered strip 50 to 60
// is added to it.
TEST_F(Clipping, ScrollMovesAPendingUpdateWithThePixels) {
    HWND w = window(0, 0, 50, 60);
    drv.pump();
    RECT pending{0, 20, 50, 25};
    InvalidateRect(w, &pending, FALSE);
    ScrollWindowEx(w, 0, -10, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
    region expected(RECT{0, 10, 50, 15});
    expected.add(RECT{0, 50, 50, 60});
    EXPECT_TRUE(get_update_region(w).same_area(expected));
}

TEST_F(Clipping, ScrollWithoutInvalidateLeavesTheRegionEmpty) {
    HWND w = window(0, 0, 50, 60);
    drv.pump();
    // A strip five pixels wide is uncovered and reported by the return value, yet without
    // SW_INVALIDATE it does not enter the update region.
    EXPECT_EQ(ScrollWindowEx(w, 5, 0, nullptr, nullptr, nullptr, nullptr, SW_SMOOTHSCROLL), SIMPLEREGION);
    EXPECT_TRUE(get_update_region(w).empty());
}

// Draws nothing itself. BeginPaint triggers the erase when one is pending, and DefWindowProc
// answers it with the class brush, so any highlight colour comes from there. BeginPaint also
// empties the update region, without which WM_PAINT would keep coming.
LRESULT erase_only_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(Clipping, DefaultEraseFillsTheUpdateRegionWithTheClassBrush) {
    WNDCLASS wc;
    wc.lpfnWndProc = erase_only_proc;
    wc.hbrBackground = GetSysColorBrush(COLOR_HIGHLIGHT);
    wc.lpszClassName = "TamTestEraseHighlight";
    // Static, so the class is registered once even if the test is repeated in the same process;
    // registering the same name again would fail.
    static const ATOM atom = RegisterClass(&wc);
    ASSERT_NE(atom, 0);
    HWND w = CreateWindowEx(0, "TamTestEraseHighlight", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr,
                            nullptr, nullptr, nullptr);
    drv.pump();
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, GetSysColor(COLOR_HIGHLIGHT)), 1600);
    HDC dc = GetDC(w);
    HBRUSH b = CreateSolidBrush(red);
    RECT all{0, 0, 40, 40};
    FillRect(dc, &all, b);
    DeleteObject(b);
    ReleaseDC(w, dc);
    // Without an erase the paint leaves the pixels; with one, only the
    // update region is filled.
    InvalidateRect(w, nullptr, FALSE);
    drv.pump();
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, red), 1600);
    RECT part{0, 0, 10, 40};
    InvalidateRect(w, &part, TRUE);
    drv.pump();
    // The invalidated part is 10 by 40, so 400 pixels turn to the highlight and the other 1200
    // stay red.
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, GetSysColor(COLOR_HIGHLIGHT)), 400);
    DestroyWindow(w);
}

// Level 1 holds the defaults; level 2 holds red text, a blue background, transparent mode and the
// big font. Going back by -1 yields level 2's red, and restoring 1 then yields the defaults.
TEST_F(Clipping, RestoreDcGivesBackTheSavedObjectsAndColours) {
    HWND w = window(0, 0, 50, 50);
    drv.pump();
    HDC dc = GetDC(w);
    LOGFONT lf;
    lf.lfHeight = -20;
    std::strcpy(lf.lfFaceName, "Courier New");
    HFONT big = CreateFontIndirect(&lf);
    TEXTMETRIC before;
    GetTextMetrics(dc, &before);
    EXPECT_EQ(SaveDC(dc), 1);
    SelectObject(dc, big);
    SetTextColor(dc, red);
    SetBkColor(dc, blue);
    SetBkMode(dc, TRANSPARENT);
    EXPECT_EQ(SaveDC(dc), 2);
    SetTextColor(dc, RGB(1, 2, 3));
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), red);
    EXPECT_TRUE(RestoreDC(dc, 1));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkColor(dc), white);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    TEXTMETRIC after;
    GetTextMetrics(dc, &after);
    // Equal heights show that the original font is selected again, not just that the colours
    // returned.
    EXPECT_EQ(after.tmHeight, before.tmHeight);
    // Nothing is left saved: the big font may go.
    EXPECT_FALSE(RestoreDC(dc, -1));
    EXPECT_TRUE(DeleteObject(big));
    ReleaseDC(w, dc);
}

} // namespace
