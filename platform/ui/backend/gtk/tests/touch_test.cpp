// Touch on the desktop: GDK's touch events for a window that takes pan
// gestures reach it as gestures and nothing else; on any other window GTK
// makes pointer input of them. Xvfb has no touch device and xdotool cannot
// touch, so the test puts on GDK's queue the events a touch screen's
// reports give, and the backend takes them as it takes a device's.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace {

std::vector<std::string> g_heard;

LRESULT touch_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_GESTURE) {
        const auto handle = reinterpret_cast<HGESTUREINFO>(lparam);
        GESTUREINFO gi;
        gi.cbSize = sizeof gi;
        if (GetGestureInfo(handle, &gi)) {
            const char* name = gi.dwID == GID_BEGIN ? "begin" : gi.dwID == GID_PAN ? "pan" : "end";
            g_heard.push_back(std::string(name) + " " + std::to_string(gi.ptsLocation.x) + "," +
                              std::to_string(gi.ptsLocation.y));
        }
        CloseGestureInfoHandle(handle);
        return 0;
    }
    if (msg == WM_LBUTTONDOWN) g_heard.push_back("down");
    if (msg == WM_LBUTTONUP) g_heard.push_back("up");
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

class GtkTouch : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_test::start(touch_proc, "GtkTouchWindow");
        g_heard.clear();
        window = CreateWindowEx(0, "GtkTouchWindow", "touch", WS_POPUP | WS_VISIBLE, 200, 200, 300, 300, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_TRUE(desktop_test::pump_until([&] { return gdk_window() != nullptr; }));
        int x = 0, y = 0;
        ASSERT_TRUE(desktop_test::pump_until([&] {
            gdk_window_get_origin(gdk_window(), &x, &y);
            return x == 200 && y == 200;
        }));
    }
    void TearDown() override {
        if (IsWindow(window)) DestroyWindow(window);
    }

    GdkWindow* gdk_window() {
        const unsigned long x = gtk::native_window(window);
        return x ? gdk_x11_window_lookup_for_display(gdk_display_get_default(), x) : nullptr;
    }

    // What GDK makes of a touch screen's report of the finger at a screen
    // point; the first finger of a touch stands for the pointer.
    void touch(GdkEventType type, int finger, int x, int y) {
        GdkEvent* e = gdk_event_new(type);
        e->touch.window = GDK_WINDOW(g_object_ref(gdk_window()));
        e->touch.time = GDK_CURRENT_TIME;
        e->touch.x = x - 200;
        e->touch.y = y - 200;
        e->touch.x_root = x;
        e->touch.y_root = y;
        e->touch.sequence = reinterpret_cast<GdkEventSequence*>(static_cast<uintptr_t>(finger));
        e->touch.emulating_pointer = finger == 1;
        gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gdk_event_put(e);
        gdk_event_free(e);
    }

    platform::message_loop loop;
    HWND window = nullptr;
};

} // namespace

TEST_F(GtkTouch, AFingerOnAWindowThatPansIsHeardAsAPanAndNotAsThePointer) {
    const GESTURECONFIG pan{GID_PAN, GC_PAN_WITH_SINGLE_FINGER_VERTICALLY, GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY};
    ASSERT_TRUE(SetGestureConfig(window, 0, 1, &pan, sizeof pan));
    touch(GDK_TOUCH_BEGIN, 1, 300, 400);
    touch(GDK_TOUCH_UPDATE, 1, 300, 350);
    touch(GDK_TOUCH_UPDATE, 1, 302, 260);
    touch(GDK_TOUCH_END, 1, 302, 260);
    const std::vector<std::string> pan_heard{"begin 300,400", "pan 300,350", "pan 302,260", "pan 302,260",
                                             "end 302,260"};
    EXPECT_TRUE(desktop_test::pump_until([] { return g_heard.size() >= 5; }));
    desktop_test::pump_until([] { return false; }, 1); // and nothing more
    EXPECT_EQ(g_heard, pan_heard);

    // A tap is the layer's click.
    g_heard.clear();
    touch(GDK_TOUCH_BEGIN, 1, 300, 400);
    touch(GDK_TOUCH_END, 1, 300, 400);
    EXPECT_TRUE(desktop_test::pump_until([] { return g_heard.size() >= 4; }));
    desktop_test::pump_until([] { return false; }, 1);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"begin 300,400", "end 300,400", "down", "up"}));
}

TEST_F(GtkTouch, AFingerOnAnyOtherWindowIsThePointer) {
    touch(GDK_TOUCH_BEGIN, 1, 300, 400);
    touch(GDK_TOUCH_UPDATE, 1, 300, 350);
    touch(GDK_TOUCH_END, 1, 300, 350);
    EXPECT_TRUE(desktop_test::pump_until([] { return g_heard.size() >= 2; }));
    desktop_test::pump_until([] { return false; }, 1);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"down", "up"}));
}
