// A top-level window made on a worker thread while the main thread has the
// desktop: the main thread shows its pixels, the desktop's click on it is
// delivered on the worker thread in the window's client coordinates, and
// the window leaves the screen when its thread's loop ends. Peer: xdotool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace {

// The test compares this exact value with what screen_pixel reads, both for the window's arrival
// and for its departure.
constexpr COLORREF worker_colour = RGB(30, 150, 200);
constexpr UINT end_thread = WM_USER + 1;

std::atomic<std::thread::id> g_click_thread;
// -1 means no click yet. The expected click packs x = 60 and y = 40 into 40 * 65536 + 60 =
// 2621500, so it cannot be mistaken for that.
std::atomic<LPARAM> g_click_at{-1};

LRESULT main_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

LRESULT worker_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(worker_colour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        g_click_at = lparam;
        g_click_thread = std::this_thread::get_id();
        return 0;
    case end_thread:
        // PostQuitMessage acts on the calling thread, so the request has to be handled here, on
        // the worker, and not by the test's thread.
        PostQuitMessage(0); // the window stays: it goes with the thread's loop
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

TEST(WorkerWindow, ShowsTakesAClickOnItsOwnThreadAndGoesWithItsThread) {
    platform::message_loop loop;
    desktop_test::start(main_proc, "WorkerTestMain");
    WNDCLASS wc;
    wc.lpfnWndProc = worker_proc;
    wc.lpszClassName = "WorkerTestWindow";
    RegisterClass(&wc);

    std::atomic<HWND> made{nullptr};
    std::atomic<bool> ended{false};
    std::thread::id worker_id;
    std::thread worker([&] {
        // The loop has to exist before the window: thread_tasks::for_this_thread throws when its
        // thread has no current loop.
        platform::message_loop own;
        // A popup without caption or border, so its client area starts at the window's own corner,
        // (400, 300), and covers the sampled point (450, 350).
        made = CreateWindowEx(0, "WorkerTestWindow", "worker", WS_POPUP | WS_VISIBLE, 400, 300, 200, 150,
                              nullptr, nullptr, nullptr, nullptr);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        ended = true;
    });
    worker_id = worker.get_id();
    struct join_at_end {
        std::thread& t;
        ~join_at_end() {
            if (t.joinable()) t.join();
        }
    } joined{worker};

    ASSERT_TRUE(desktop_test::pump_until([&] { return made.load() != nullptr; }));
    // The worker only posts its window and pixels as tasks, so this thread has to keep pumping
    // before anything can appear.
    ASSERT_TRUE(desktop_test::pump_until([] {
        return desktop_test::screen_pixel(450, 350) == worker_colour;
    })) << std::hex
        << desktop_test::screen_pixel(450, 350);

    // The click lands at 460 - 400 = 60 and 340 - 300 = 40 in client coordinates, the values
    // expected below.
    ASSERT_EQ(std::system("xdotool mousemove 460 340 click 1"), 0);
    ASSERT_TRUE(desktop_test::pump_until([] { return g_click_at.load() != -1; }));
    EXPECT_EQ(g_click_thread.load(), worker_id) << "delivered on the window's own thread";
    EXPECT_EQ(GET_X_LPARAM(g_click_at.load()), 60);
    EXPECT_EQ(GET_Y_LPARAM(g_click_at.load()), 40);

    ASSERT_TRUE(PostMessage(made.load(), end_thread, 0, 0));
    ASSERT_TRUE(desktop_test::pump_until([&] { return ended.load(); }));
    // The worker's loop is destroyed as its function returns, after ended is set, so the join
    // comes before the check of the screen. The guard then finds nothing joinable.
    worker.join();
    // Taking the window off the screen is again work for this thread, so it pumps until the pixel
    // changes.
    EXPECT_TRUE(desktop_test::pump_until([] {
        return desktop_test::screen_pixel(450, 350) != worker_colour;
    })) << "the window left the screen with its thread";
}

} // namespace
