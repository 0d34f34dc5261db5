// Window and viewport origins and the clip: where logical coordinates land,
// and what SaveDC and RestoreDC bring back.
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Window tests change an origin or the clip of a window DC, then check where a fill lands with
// pixel and count, and what LPtoDP or GetClipBox report. Fills take logical coordinates while the
// pixel checks read the window's own, so the difference between the two shows the mapping. The
// last test needs no window: it reads back only the clip box of a memory DC.
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF red = RGB(255, 0, 0);

using Origins = PaintTest;

void fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

TEST_F(Origins, WindowOriginOffsetMovesLogicalCoordinatesBack) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    POINT old{-1, -1};
    ASSERT_TRUE(OffsetWindowOrgEx(dc, 10, 5, &old));
    EXPECT_EQ(old, (POINT{0, 0}));
    // The device position is the logical one minus the window origin: (10, 5) lands on pixel (0,
    // 0), and the exclusive corner (12, 7) on (2, 2), which stays white.
    fill(dc, RECT{10, 5, 12, 7}, red);
    EXPECT_EQ(pixel(w, 0, 0), red);
    EXPECT_EQ(pixel(w, 1, 1), red);
    EXPECT_EQ(pixel(w, 2, 2), white);
    POINT p{10, 5};
    ASSERT_TRUE(LPtoDP(dc, &p, 1));
    EXPECT_EQ(p, (POINT{0, 0}));
    // The offset adds to the current origin instead of replacing it, so these negative values lead
    // from (10, 5) back to zero.
    ASSERT_TRUE(OffsetWindowOrgEx(dc, -10, -5, &old));
    EXPECT_EQ(old, (POINT{10, 5}));
    ReleaseDC(w, dc);
}

TEST_F(Origins, ViewportOriginMovesDrawingForward) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    ASSERT_TRUE(SetViewportOrgEx(dc, 20, 20, nullptr));
    fill(dc, RECT{0, 0, 2, 2}, red);
    EXPECT_EQ(pixel(w, 20, 20), red);
    EXPECT_EQ(pixel(w, 0, 0), white);
    ReleaseDC(w, dc);
}

TEST_F(Origins, ClipNarrowsAndClipBoxIsLogical) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    RECT box;
    EXPECT_EQ(SIMPLEREGION, GetClipBox(dc, &box));
    EXPECT_EQ(box, (RECT{0, 0, 40, 40}));
    EXPECT_EQ(SIMPLEREGION, IntersectClipRect(dc, 5, 5, 15, 15));
    fill(dc, RECT{0, 0, 40, 40}, red);
    // The fill covers the whole window, but only 5 to 14 on each axis passes the clip: 10 x 10
    // pixels.
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, red), 100);
    OffsetWindowOrgEx(dc, 5, 5, nullptr);
    EXPECT_EQ(SIMPLEREGION, GetClipBox(dc, &box));
    // The clip stays put on the device when the origin moves; only its logical numbers change, 5 +
    // 5 = 10 and 15 + 5 = 20.
    EXPECT_EQ(box, (RECT{10, 10, 20, 20}));
    // With the origin at (5, 5) this is the device's (-5, -5)-(0, 0), which misses the clip
    // altogether.
    EXPECT_EQ(NULLREGION, IntersectClipRect(dc, 0, 0, 5, 5));
    EXPECT_EQ(RGN_ERROR, IntersectClipRect(nullptr, 0, 0, 1, 1));
    EXPECT_EQ(RGN_ERROR, GetClipBox(nullptr, &box));
    ReleaseDC(w, dc);
}

TEST_F(Origins, ExcludingARectangleLeavesARingThatIsNotDrawnInside) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    OffsetWindowOrgEx(dc, 5, 5, nullptr);
    // Logical (15, 15)-(25, 25) is the device's (10, 10)-(20, 20).
    EXPECT_EQ(COMPLEXREGION, ExcludeClipRect(dc, 15, 15, 25, 25));
    // Logical 5 to 45 is device 0 to 40, the whole window, so only the 10 x 10 hole is missing
    // from the count.
    fill(dc, RECT{5, 5, 45, 45}, red);
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, red), 1600 - 100);
    EXPECT_EQ(count(w, RECT{10, 10, 20, 20}, red), 0);
    RECT box;
    EXPECT_EQ(COMPLEXREGION, GetClipBox(dc, &box));
    EXPECT_EQ(box, (RECT{5, 5, 45, 45})) << "the bounds, logical";
    EXPECT_EQ(NULLREGION, ExcludeClipRect(dc, 5, 5, 45, 45));
    EXPECT_EQ(RGN_ERROR, ExcludeClipRect(nullptr, 0, 0, 1, 1));
    ReleaseDC(w, dc);
}

TEST_F(Origins, RestoreDCBringsBackClipAndOrigins) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, 0, 0, 10, 10);
    OffsetWindowOrgEx(dc, 3, 3, nullptr);
    SetViewportOrgEx(dc, 7, 7, nullptr);
    ASSERT_TRUE(RestoreDC(dc, saved));
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box, (RECT{0, 0, 40, 40}));
    POINT p{1, 1};
    LPtoDP(dc, &p, 1);
    // Had both origins survived the restore, the point would map to 1 - 3 + 7 = 5.
    EXPECT_EQ(p, (POINT{1, 1}));
    // This pixel lies outside the 10 x 10 clip set after SaveDC, so it turns red only if that clip
    // is gone.
    fill(dc, RECT{30, 30, 31, 31}, red);
    EXPECT_EQ(pixel(w, 30, 30), red);
    ReleaseDC(w, dc);
}

TEST_F(Origins, MemoryDCKeepsItsClipAcrossSaveAndRestore) {
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(mem, 20, 20);
    HGDIOBJ old = SelectObject(mem, bm);
    // Set before SaveDC, so the restore must give back 10 x 10, neither the 2 x 2 set later nor
    // the bitmap's full 20 x 20.
    IntersectClipRect(mem, 0, 0, 10, 10);
    const int saved = SaveDC(mem);
    IntersectClipRect(mem, 0, 0, 2, 2);
    RestoreDC(mem, saved);
    RECT box;
    GetClipBox(mem, &box);
    EXPECT_EQ(box, (RECT{0, 0, 10, 10}));
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
}

} // namespace
