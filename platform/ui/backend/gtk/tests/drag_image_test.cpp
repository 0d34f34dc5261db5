// The image list's drag image on the desktop: read from the screen, it shows
// above the window whose drag it is, follows the moves, goes when hidden or
// ended, and lets the pointer's clicks through to the window below.
// Peer: xdotool.
#include <gtest/gtest.h>

#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

using namespace ui;

namespace {

// Checks an image list's drag picture by reading pixels off the screen, so the tests judge what
// the desktop shows and not what the layer believes. The fixture makes a plain window and a list
// with one two-coloured image; each test then begins a drag, enters the window and pumps the loop
// until image_at or face_at finds the expected pixels at a place. The click counter is shared
// between the window procedure and the click test, which sets it to zero just before its own
// click.
int g_clicks = 0;

LRESULT face_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    if (msg == WM_LBUTTONDOWN) ++g_clicks;
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

constexpr int kCx = 40;
constexpr int kCy = 20;
const COLORREF kLeft = RGB(200, 30, 40);
const COLORREF kRight = RGB(20, 60, 210);

class DragImage : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_test::start(face_proc, "DragImageTestWindow");
        top = CreateWindowEx(0, "DragImageTestWindow", "drag", WS_POPUP | WS_VISIBLE, 300, 200, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
        // Two halves of their own colours, so that a picture turned or
        // shifted shows.
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, kCx, kCy);
        HGDIOBJ before = SelectObject(dc, bitmap);
        const RECT left{0, 0, kCx / 2, kCy}, right{kCx / 2, 0, kCx, kCy};
        HBRUSH l = CreateSolidBrush(kLeft), r = CreateSolidBrush(kRight);
        FillRect(dc, &left, l);
        FillRect(dc, &right, r);
        DeleteObject(l);
        DeleteObject(r);
        // The bitmap leaves the device context before the context goes and before the list is
        // given it, since a bitmap still selected into a context is not free for other use.
        SelectObject(dc, before);
        DeleteDC(dc);
        list = ImageList_Create(kCx, kCy, ILC_COLOR32, 1, 0);
        // The first image added to an empty list gets index 0, which is the index both tests pass
        // to ImageList_BeginDrag.
        ASSERT_EQ(ImageList_Add(list, bitmap, nullptr), 0);
        DeleteObject(bitmap);
        // The tests read the screen straight away, so SetUp ends only once the window is painted
        // there. The probe (310, 210) lies 10 pixels inside the window's corner at (300, 200).
        ASSERT_TRUE(desktop_test::pump_until(
            [] { return desktop_test::screen_pixel(310, 210) == GetSysColor(COLOR_BTNFACE); }));
    }

    void TearDown() override {
        // A failed assertion can leave a test in the middle of a drag, so the drag ends before its
        // list and its window go.
        ImageList_EndDrag();
        ImageList_Destroy(list);
        if (IsWindow(top)) DestroyWindow(top);
    }

    // Whether the screen shows the image with its top left corner at (x, y).
    static bool image_at(int x, int y) {
        // With kCx at 40, x + 19 must be the left colour and x + 20 the right one, so a shift of
        // one pixel sideways fails. The samples in the first and the last row do the same for a
        // shift up or down.
        return desktop_test::screen_pixel(x + 2, y + 2) == kLeft &&
               desktop_test::screen_pixel(x + kCx / 2 - 1, y + kCy - 1) == kLeft &&
               desktop_test::screen_pixel(x + kCx / 2, y) == kRight &&
               desktop_test::screen_pixel(x + kCx - 1, y + kCy - 1) == kRight;
    }
    static bool face_at(int x, int y) {
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        return desktop_test::screen_pixel(x + 2, y + 2) == face &&
               desktop_test::screen_pixel(x + kCx - 1, y + kCy - 1) == face;
    }

    platform::message_loop loop;
    HWND top = nullptr;
    HIMAGELIST list = nullptr;
};

TEST_F(DragImage, ShowsAboveTheWindowFollowsTheMovesAndGoesWithTheDrag) {
    RECT w;
    GetWindowRect(top, &w);
    ASSERT_TRUE(ImageList_BeginDrag(list, 0, 10, 5));
    // Nothing shows before the image enters a window.
    desktop_test::pump_until([] { return false; }, 1);
    EXPECT_TRUE(face_at(w.left + 50 - 10, w.top + 40 - 5));

    ASSERT_TRUE(ImageList_DragEnter(top, 50, 40));
    EXPECT_TRUE(desktop_test::pump_until([&] { return image_at(w.left + 40, w.top + 35); }))
        << "the hotspot at (50, 40) of the window puts the image's corner 10 left and 5 up of it";

    ASSERT_TRUE(ImageList_DragMove(200, 150));
    EXPECT_TRUE(desktop_test::pump_until([&] { return image_at(w.left + 190, w.top + 145); }));
    EXPECT_TRUE(desktop_test::pump_until([&] { return face_at(w.left + 40, w.top + 35); }))
        << "the old place shows the window again";

    ASSERT_TRUE(ImageList_DragShowNolock(FALSE));
    EXPECT_TRUE(desktop_test::pump_until([&] { return face_at(w.left + 190, w.top + 145); }));
    ASSERT_TRUE(ImageList_DragMove(100, 100));
    ASSERT_TRUE(ImageList_DragShowNolock(TRUE));
    EXPECT_TRUE(desktop_test::pump_until([&] { return image_at(w.left + 90, w.top + 95); }))
        << "moved while hidden, it shows again where it was moved to";

    ImageList_EndDrag();
    EXPECT_TRUE(desktop_test::pump_until([&] { return face_at(w.left + 90, w.top + 95); }));
}

TEST_F(DragImage, ThePointerClicksThroughIt) {
    RECT w;
    GetWindowRect(top, &w);
    ASSERT_TRUE(ImageList_BeginDrag(list, 0, 10, 5));
    // Hotspot (10, 5) at (100, 100) spreads the image over x 90 to 129 and y 95 to 114 of the
    // window, so the click at (100, 100) lands on the image.
    ASSERT_TRUE(ImageList_DragEnter(top, 100, 100));
    ASSERT_TRUE(desktop_test::pump_until([&] { return image_at(w.left + 90, w.top + 95); }));
    g_clicks = 0;
    desktop_test::xdotool("mousemove " + std::to_string(w.left + 100) + " " + std::to_string(w.top + 100) +
                          " click 1");
    EXPECT_TRUE(desktop_test::pump_until([] { return g_clicks == 1; }))
        << "a press on the image reaches the window below it";
}

} // namespace
