// A walk through the window layer without a display, for a reader: a
// top-level window holding a panel that holds a button, a timer, a click, and
// a worker thread sending while messages are posted. The trace it prints is
// also what it expects.
#include <poll.h>

#include <cstdio>
#include <thread>

#include "platform/system/message_queue.h"
#include "platform/ui/core/tests/ui_test_support.h"

using namespace ui_test;

namespace {

constexpr UINT WM_APP_CLICKED = WM_APP + 1;
constexpr UINT WM_APP_REFRESH = WM_APP + 2;
constexpr UINT WM_USER_FROM_WORKER = WM_USER + 7;

// The button takes the mouse while pressed and tells its top-level window
// when it is released over itself.
std::optional<LRESULT> button(HWND self, UINT msg, WPARAM, LPARAM lparam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        SetCapture(self);
        return 0;
    case WM_LBUTTONUP: {
        ReleaseCapture();
        RECT r;
        GetClientRect(self, &r);
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (p.x >= 0 && p.y >= 0 && p.x < r.right && p.y < r.bottom)
            PostMessage(GetParent(GetParent(self)), WM_APP_CLICKED, 0, 0);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(self, &ps);
        EndPaint(self, &ps);
        return 0;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

TEST(UiCoreDemo, AWindowTreeAtWork) {
    g_seen.clear();
    g_names.clear();
    g_reactions.clear();
    ui::test::Driver driver;
    auto make = [](const char* name, HWND parent, DWORD style, RECT r, DWORD ex = 0) {
        HWND h = CreateWindowEx(ex, test_class("UiDemoWindow", CS_DBLCLKS), name, style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        g_names[h] = name;
        return h;
    };
    g_seen.clear();
    HWND main = make("Main", nullptr, WS_VISIBLE | WS_THICKFRAME, {100, 100, 500, 400});
    HWND panel =
        make("Panel", main, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, {10, 10, 210, 110}, WS_EX_STATICEDGE);
    HWND ok = make("Button", panel, WS_CHILD | WS_VISIBLE, {20, 20, 100, 44});
    g_reactions[ok] = button;
    SetTimer(main, 1, 100);
    driver.pump();

    driver.mouse_move(ok, 10, 10);
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();

    PostMessage(main, WM_APP_REFRESH, 1, 0);
    PostMessage(main, WM_APP_REFRESH, 2, 0);
    platform::detail::message_queue& queue = *platform::message_loop::current()->queue();
    queue.wake().reset();
    std::thread worker([&] { SendMessage(main, WM_USER_FROM_WORKER, 0, 0); });
    pollfd pfd{queue.wake().fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 60'000), 1);
    driver.pump();
    worker.join();

    driver.advance(250);
    DestroyWindow(main);

    const std::vector<std::string> seen = trace();
    std::printf("message trace:\n");
    for (const std::string& line : seen)
        std::printf("  %s\n", line.c_str());
    const std::vector<std::string> expected = {
        // Creation: each window, then its first show (which activates the
        // top-level window, and activation focuses it).
        "Main:WM_NCCREATE", "Main:WM_CREATE", "Main:WM_SIZE", "Main:WM_MOVE", "Main:WM_WINDOWPOSCHANGING",
        "Main:WM_WINDOWPOSCHANGED", "Main:WM_ACTIVATE", "Main:WM_SETFOCUS", "Panel:WM_NCCREATE",
        "Panel:WM_CREATE", "Panel:WM_SIZE", "Panel:WM_MOVE", "Panel:WM_WINDOWPOSCHANGING",
        "Panel:WM_WINDOWPOSCHANGED", "Button:WM_NCCREATE", "Button:WM_CREATE", "Button:WM_SIZE",
        "Button:WM_MOVE", "Button:WM_WINDOWPOSCHANGING", "Button:WM_WINDOWPOSCHANGED",
        // The first pump paints parents before children.
        "Main:WM_PAINT", "Main:WM_NCPAINT", "Main:WM_ERASEBKGND", "Panel:WM_PAINT", "Panel:WM_NCPAINT",
        "Panel:WM_ERASEBKGND", "Button:WM_PAINT", "Button:WM_NCPAINT", "Button:WM_ERASEBKGND",
        // A click: each mouse message is preceded by the hit test and the
        // cursor question, which default processing asks the parents too,
        // until the button captures the mouse; then it posts its news.
        "Button:WM_NCHITTEST", "Button:WM_SETCURSOR", "Panel:WM_SETCURSOR", "Main:WM_SETCURSOR",
        "Button:WM_MOUSEMOVE", "Button:WM_NCHITTEST", "Button:WM_SETCURSOR", "Panel:WM_SETCURSOR",
        "Main:WM_SETCURSOR", "Button:WM_LBUTTONDOWN", "Button:WM_LBUTTONUP", "Button:WM_CAPTURECHANGED",
        "Main:WM_APP+1",
        // The worker's send comes before the two messages posted earlier.
        "Main:WM_USER+7", "Main:WM_APP+2", "Main:WM_APP+2",
        // 250 ms: two ticks of the 100 ms timer.
        "Main:WM_TIMER", "Main:WM_TIMER",
        // Destruction: the focus leaves first, then down the tree and up.
        "Main:WM_KILLFOCUS", "Main:WM_DESTROY", "Panel:WM_DESTROY", "Button:WM_DESTROY",
        "Button:WM_NCDESTROY", "Panel:WM_NCDESTROY", "Main:WM_NCDESTROY"};
    EXPECT_EQ(seen, expected);
}
