// WS_BORDER: a one-pixel line round a window in the window-frame colour,
// taking its pixel off each side of the client area, repainted where a new
// size moves it.
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;

// A popup at (100, 100) holds a bordered child at (20, 30), 100 by 40 pixels, which the tests
// measure and sample.
class WindowBorder : public test::PaintTest {
protected:
    void SetUp() override {
        register_controls();
        top = window(100, 100, 300, 200);
        box = window(20, 30, 100, 40, WS_CHILD | WS_VISIBLE | WS_BORDER, top);
        drv.pump();
    }
    // Coordinates are those of the top window and not of the box, so the border itself can be
    // read.
    COLORREF pixel(int x, int y) { return PaintTest::pixel(top, x, y); }

    HWND top = nullptr;
    HWND box = nullptr;
};

TEST_F(WindowBorder, TakesOnePixelASideAndAgreesWithAdjustWindowRect) {
    RECT client;
    GetClientRect(box, &client);
    // One pixel off each side: 100 - 2 by 40 - 2.
    EXPECT_EQ((RECT{0, 0, 98, 38}), client);
    POINT origin{0, 0};
    ClientToScreen(box, &origin);
    // Window 100 + box 20 + border 1 is 121; downwards 100 + 30 + 1 is 131.
    EXPECT_EQ(121, origin.x);
    EXPECT_EQ(131, origin.y);
    // The way back: growing the client area has to give the window size again.
    RECT grown = client;
    ASSERT_TRUE(AdjustWindowRect(&grown, WS_CHILD | WS_BORDER, FALSE));
    EXPECT_EQ(100, grown.right - grown.left);
    EXPECT_EQ(40, grown.bottom - grown.top);
}

TEST_F(WindowBorder, DrawsTheLineAndRedrawsItAfterAResize) {
    const COLORREF line = GetSysColor(COLOR_WINDOWFRAME);
    const COLORREF inside = GetSysColor(COLOR_WINDOW);
    // With equal colours the pixel checks below would prove nothing.
    ASSERT_NE(line, inside);
    // The box's window rectangle is (20, 30)-(120, 70) in the top window.
    EXPECT_EQ(line, pixel(20, 30));
    // Right and bottom edges are exclusive, so the lines lie at 119 and 69.
    EXPECT_EQ(line, pixel(119, 50));
    EXPECT_EQ(line, pixel(60, 69));
    EXPECT_EQ(inside, pixel(21, 31));
    EXPECT_EQ(inside, pixel(118, 68));
    // The corner stays, so the new lines are at 20 + 150 - 1 = 169 and 30 + 60 - 1 = 89.
    SetWindowPos(box, nullptr, 0, 0, 150, 60, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    EXPECT_EQ(line, pixel(169, 50)) << "the right line at the new edge";
    EXPECT_EQ(line, pixel(60, 89)) << "the bottom line at the new edge";
    EXPECT_EQ(inside, pixel(119, 50)) << "the old right line is gone";
    EXPECT_EQ(inside, pixel(60, 69)) << "the old bottom line is gone";
}

} // namespace
