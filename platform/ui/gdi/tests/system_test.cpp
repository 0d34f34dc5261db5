// System colours, DPI and the GDI+ line subset.
#include "platform/ui/core/cursor.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Pins down fixed values and small behaviours that drawing code relies on: the system colour
// table, 96 DPI with a one-to-one mapping, the hand cursor, and GDI+ lines with and without a DC.
// The colour test needs no window; the others run on the PaintTest fixture, and the line tests
// read the window's pixels back after drawing.
TEST(SystemColours, AreTheLightDefaults) {
    struct row {
        int index;
        COLORREF expected;
    };
    const row rows[] = {
        {COLOR_WINDOW, RGB(255, 255, 255)},        {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
        {COLOR_BTNFACE, RGB(240, 240, 240)},       {COLOR_BTNTEXT, RGB(0, 0, 0)},
        {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},  {COLOR_BTNSHADOW, RGB(160, 160, 160)},
        {COLOR_GRAYTEXT, RGB(109, 109, 109)},      {COLOR_HIGHLIGHT, RGB(0, 120, 215)},
        {COLOR_HIGHLIGHTTEXT, RGB(255, 255, 255)}, {COLOR_HOTLIGHT, RGB(0, 102, 204)},
        {COLOR_MENU, RGB(240, 240, 240)},          {COLOR_MENUBAR, RGB(240, 240, 240)},
        {COLOR_MENUHILIGHT, RGB(0, 120, 215)},     {COLOR_MENUTEXT, RGB(0, 0, 0)},
        {COLOR_CAPTIONTEXT, RGB(0, 0, 0)},         {COLOR_3DDKSHADOW, RGB(105, 105, 105)},
        {COLOR_3DLIGHT, RGB(227, 227, 227)},       {COLOR_INFOBK, RGB(255, 255, 225)},
    };
    for (const row& r : rows) {
        EXPECT_EQ(GetSysColor(r.index), r.expected) << r.index;
        EXPECT_NE(GetSysColorBrush(r.index), nullptr) << r.index;
    }
    // An index outside the table gives a null brush, but its colour is 0, the same value as black.
    // So the brush, not the colour, tells whether an index is known.
    EXPECT_EQ(GetSysColorBrush(31), nullptr);
    EXPECT_EQ(GetSysColorBrush(-1), nullptr);
    EXPECT_EQ(GetSysColor(99), 0u);
}

using Dpi = PaintTest;

TEST_F(Dpi, LogicalPixelsAreNinetySixAndMappingIsOneToOne) {
    HWND w = window(0, 0, 20, 20);
    // A window DC, a screen DC and a memory DC must all answer alike.
    for (HDC dc : {GetDC(w), GetDC(nullptr), CreateCompatibleDC(nullptr)}) {
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
        POINT p[2] = {{3, 4}, {-5, 6}};
        // The points are converted in place, and negative ones must come through unchanged too.
        EXPECT_TRUE(LPtoDP(dc, p, 2));
        EXPECT_EQ(p[0], (POINT{3, 4}));
        EXPECT_EQ(p[1], (POINT{-5, 6}));
        // A memory DC from CreateCompatibleDC is ended with DeleteDC, so that is called when
        // ReleaseDC returns zero.
        if (!ReleaseDC(w, dc)) DeleteDC(dc);
    }
}

using Cursors = PaintTest;

TEST_F(Cursors, HandCursorIsShownBySetCursor) {
    HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(LoadCursor(nullptr, reinterpret_cast<const char*>(12345)), nullptr);
    // SetCursor hands back the cursor it replaces. It is kept so that the last line can restore
    // it, and that call must in turn return the hand.
    const HCURSOR before = SetCursor(hand);
    EXPECT_EQ(drv.backend().cursor_shape(), 32649u);
    EXPECT_EQ(GetCursor(), hand);
    EXPECT_EQ(SetCursor(before), hand);
}

using GdiPlusLines = PaintTest;

TEST_F(GdiPlusLines, AntiAliasedLineLeavesPartlyCoveredPixels) {
    HWND w = window(0, 0, 30, 20);
    drv.pump();
    HDC dc = GetDC(w);
    Gdiplus::Graphics g(dc);
    EXPECT_EQ(g.GetLastStatus(), Gdiplus::Ok);
    EXPECT_EQ(g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality), Gdiplus::Ok);
    Gdiplus::Pen pen(Gdiplus::Color(0, 0, 0), 1.5f);
    EXPECT_EQ(g.DrawLine(&pen, 0, 0, 20, 10), Gdiplus::Ok);
    ReleaseDC(w, dc);
    int partial = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const COLORREF c = pixel(w, x, y);
            // A pixel that is neither black nor white is one the line covers in part. Without
            // smoothing there would be none.
            if (c != RGB(0, 0, 0) && c != RGB(255, 255, 255)) ++partial;
        }
    }
    EXPECT_GT(partial, 10);
    // The line falls one pixel for every two across, so it passes (10, 5). It ends at x = 20,
    // which leaves (25, 2) untouched.
    EXPECT_EQ(pixel(w, 10, 5) == RGB(255, 255, 255), false); // on the line
    EXPECT_EQ(pixel(w, 25, 2), RGB(255, 255, 255));          // off it
}

TEST_F(GdiPlusLines, NullDcDrawsNothingAndThrowsNothing) {
    HWND w = window(0, 0, 30, 20);
    drv.pump();
    Gdiplus::Graphics g(nullptr);
    EXPECT_NE(g.GetLastStatus(), Gdiplus::Ok);
    Gdiplus::Pen pen(Gdiplus::Color(0, 0, 0), 1.5f);
    // A Graphics without a DC reports failure through its status, both after construction and from
    // DrawLine, and must not throw.
    EXPECT_NO_THROW(EXPECT_NE(g.DrawLine(&pen, 0, 0, 20, 10), Gdiplus::Ok));
    // 600 is every pixel of the 30 by 20 window.
    EXPECT_EQ(count(w, RECT{0, 0, 30, 20}, RGB(255, 255, 255)), 600);
}

} // namespace
