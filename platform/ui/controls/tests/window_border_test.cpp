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
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

class WindowBorder : public ::testing::Test {
protected:
    WindowBorder() {
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = "WindowBorderTest";
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        register_controls();
        top = CreateWindowEx(0, "WindowBorderTest", "Top", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
        box = CreateWindowEx(0, "WindowBorderTest", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 30, 100, 40, top,
                             nullptr, nullptr, nullptr);
        drv.pump();
    }
    ~WindowBorder() override { DestroyWindow(top); }

    COLORREF pixel(int x, int y) {
        auto store = drv.backend().store(top);
        if (!store || x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
        const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }

    test::Driver drv;
    HWND top = nullptr;
    HWND box = nullptr;
};

TEST_F(WindowBorder, TakesOnePixelASideAndAgreesWithAdjustWindowRect) {
    RECT client;
    GetClientRect(box, &client);
    EXPECT_EQ((RECT{0, 0, 98, 38}), client);
    POINT origin{0, 0};
    ClientToScreen(box, &origin);
    EXPECT_EQ(121, origin.x);
    EXPECT_EQ(131, origin.y);
    RECT grown = client;
    ASSERT_TRUE(AdjustWindowRect(&grown, WS_CHILD | WS_BORDER, FALSE));
    EXPECT_EQ(100, grown.right - grown.left);
    EXPECT_EQ(40, grown.bottom - grown.top);
}

TEST_F(WindowBorder, DrawsTheLineAndRedrawsItAfterAResize) {
    const COLORREF line = GetSysColor(COLOR_WINDOWFRAME);
    const COLORREF inside = GetSysColor(COLOR_WINDOW);
    ASSERT_NE(line, inside);
    // The box's window rectangle is (20, 30)-(120, 70) in the top window.
    EXPECT_EQ(line, pixel(20, 30));
    EXPECT_EQ(line, pixel(119, 50));
    EXPECT_EQ(line, pixel(60, 69));
    EXPECT_EQ(inside, pixel(21, 31));
    EXPECT_EQ(inside, pixel(118, 68));
    SetWindowPos(box, nullptr, 0, 0, 150, 60, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    EXPECT_EQ(line, pixel(169, 50)) << "the right line at the new edge";
    EXPECT_EQ(line, pixel(60, 89)) << "the bottom line at the new edge";
    EXPECT_EQ(inside, pixel(119, 50)) << "the old right line is gone";
    EXPECT_EQ(inside, pixel(60, 69)) << "the old bottom line is gone";
}

} // namespace
