// A canvas's native subwindow on the X server: a child of its top-level
// window's X window at the canvas's place, following its sizes, shows and
// destruction, while the pointer's clicks still reach the canvas.
#include "platform/ui/core/native_subwindow.h"

#include <algorithm>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/core/input.h"

#include <X11/Xlib.h>

namespace {

using namespace ui;

// Filled by canvas_proc while the loop is pumped and cleared just before the double click, so
// presses from earlier steps cannot count towards it.
std::vector<UINT> g_canvas_messages;

LRESULT canvas_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_LBUTTONDBLCLK || msg == WM_LBUTTONDOWN) g_canvas_messages.push_back(msg);
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT top_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// The X server's view, read on a connection of the test's own.
Display* x() {
    // Opened on first use and kept for every later call. Requests still queued on the program's
    // own connection are not visible here, which is why the test polls place_of instead of reading
    // it once.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

struct x_place {
    Window parent = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool viewable = false;
    bool unmapped = false;
    // Compares all seven fields, so one == in the test checks parent, place, size and map state
    // together.
    bool operator==(const x_place&) const = default;
};

// Where the window stands on the server; parent 0 once it is not there.
x_place place_of(Window w, Window parent) {
    x_place p;
    Window root = 0, up = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x(), parent, &root, &up, &children, &n)) return p;
    // Looked up among the parent's direct children before its attributes are asked for: Xlib's
    // default error handler ends the process on a request for a destroyed window. With no children
    // the list is null and n is 0, so the search is over an empty range.
    const bool there = std::find(children, children + n, w) != children + n;
    if (children) XFree(children);
    if (!there) return p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(x(), w, &a)) return p;
    p.parent = parent;
    p.x = a.x;
    p.y = a.y;
    p.width = static_cast<unsigned>(a.width);
    p.height = static_cast<unsigned>(a.height);
    // Viewable needs the window and all its ancestors mapped, while unmapped is about the window
    // alone. A mapped window under an unmapped ancestor leaves both flags false.
    p.viewable = a.map_state == IsViewable;
    p.unmapped = a.map_state == IsUnmapped;
    return p;
}

} // namespace

TEST(NativeSubwindowOnX, IsAChildAtTheCanvasPlaceThatFollowsItAndLetsClicksThrough) {
    platform::message_loop loop;
    desktop_test::start(top_proc, "NativeTop");
    WNDCLASS wc;
    // Without this style the second press would arrive as another WM_LBUTTONDOWN and the count
    // below would stay 0.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = canvas_proc;
    wc.lpszClassName = "NativeCanvas";
    RegisterClass(&wc);
    HWND top = CreateWindowEx(0, "NativeTop", "native", WS_POPUP | WS_VISIBLE, 200, 150, 900, 600, nullptr, nullptr,
                              nullptr, nullptr);
    HWND canvas = CreateWindowEx(0, "NativeCanvas", "", WS_CHILD | WS_VISIBLE, 10, 20, 640, 360, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(desktop_test::pump_until([&] { return gtk::native_window(top) != 0; }));
    const Window parent = gtk::native_window(top);
    const unsigned long id = native_subwindow(canvas);
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(native_display_name().empty());

    x_place seen;
    EXPECT_TRUE(desktop_test::pump_until([&] {
        seen = place_of(id, parent);
        return seen == x_place{parent, 10, 20, 640, 360, true, false};
    })) << seen.parent << " " << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;

    SetWindowPos(canvas, nullptr, 0, 0, 800, 450, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(desktop_test::pump_until([&] {
        seen = place_of(id, parent);
        return seen.width == 800 && seen.height == 450 && seen.x == 10 && seen.y == 20;
    })) << seen.width << "x" << seen.height;

    // A double click over it reaches the canvas: the subwindow takes no input.
    g_canvas_messages.clear();
    // The canvas starts at 200+10, 150+20 on the screen, so 500,400 is its point 290,230, well
    // inside 800x450.
    desktop_test::xdotool("mousemove 500 400");
    desktop_test::xdotool("click --repeat 2 --delay 80 1");
    EXPECT_TRUE(desktop_test::pump_until([] {
        return std::count(g_canvas_messages.begin(), g_canvas_messages.end(), WM_LBUTTONDBLCLK) == 1;
    }));

    ShowWindow(canvas, SW_HIDE);
    // A window gone from the parent gives a default x_place with unmapped false, so hiding by
    // destroying the subwindow would fail here.
    EXPECT_TRUE(desktop_test::pump_until([&] { return place_of(id, parent).unmapped; }));
    ShowWindow(canvas, SW_SHOW);
    EXPECT_TRUE(desktop_test::pump_until([&] { return place_of(id, parent).viewable; }));

    // The top window outlives the canvas because place_of still queries its X window.
    DestroyWindow(canvas);
    EXPECT_TRUE(desktop_test::pump_until([&] { return place_of(id, parent).parent == 0; }));
    EXPECT_EQ(native_subwindow_of(canvas), 0u);
    DestroyWindow(top);
}
