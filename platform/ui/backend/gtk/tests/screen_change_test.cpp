// A change of the X screen's size made with xrandr from outside reaches the
// program's top-level windows as WM_DISPLAYCHANGE, once each, with the bits
// of a pixel and the new size; the monitors the layer lists follow it, and
// child windows hear nothing.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/backend/gtk/tests/screen_size.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace {

struct heard {
    WPARAM wparam;
    LPARAM lparam;
};
std::map<HWND, std::vector<heard>> g_heard;

LRESULT screen_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_DISPLAYCHANGE) g_heard[hwnd].push_back({wparam, lparam});
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

} // namespace

TEST(GtkScreenChange, AnXrandrChangeOfTheScreensSizeReachesEachTopLevelWindowOnceWithItsBitsAndSize) {
    platform::message_loop loop;
    desktop_test::start(screen_proc, "GtkScreenWindow");
    ASSERT_EQ(detail::state().backend().monitors().front().area, (RECT{0, 0, 1920, 1080}));
    desktop_test::screen_size_restored restore(1920, 1080);
    HWND shown = CreateWindowEx(0, "GtkScreenWindow", "shown", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200,
                                nullptr, nullptr, nullptr, nullptr);
    HWND hidden = CreateWindowEx(0, "GtkScreenWindow", "hidden", WS_POPUP, 400, 100, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    ShowWindow(hidden, SW_SHOW);
    ShowWindow(hidden, SW_HIDE);
    HWND child = CreateWindowEx(0, "GtkScreenWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, shown,
                                nullptr, nullptr, nullptr);
    desktop_test::pump_until([] { return false; }, 1);
    g_heard.clear();

    // Smaller, smaller again, then back: each is one message per window,
    // in order, 32 bits a pixel at the server's depth of 24.
    struct size {
        int width, height;
    };
    const size sizes[] = {{1280, 720}, {1600, 900}, {1920, 1080}};
    std::vector<LPARAM> expected;
    for (const size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        ASSERT_TRUE(desktop_test::set_screen_size(s.width, s.height)) << "xrandr refused the size";
        expected.push_back(MAKELPARAM(s.width, s.height));
        EXPECT_TRUE(desktop_test::pump_until([&] {
            return g_heard[shown].size() == expected.size() && g_heard[hidden].size() == expected.size();
        })) << g_heard[shown].size()
            << " and " << g_heard[hidden].size() << " messages against " << expected.size();
        EXPECT_EQ(detail::state().backend().monitors().front().area, (RECT{0, 0, s.width, s.height}));
        MONITORINFO mi;
        mi.rcMonitor = RECT{-1, -1, -1, -1};
        EXPECT_TRUE(GetMonitorInfo(MonitorFromWindow(shown, MONITOR_DEFAULTTOPRIMARY), &mi));
        EXPECT_EQ(mi.rcMonitor, (RECT{0, 0, s.width, s.height}));
    }
    for (HWND w : {shown, hidden}) {
        std::vector<LPARAM> sizes_heard;
        for (const heard& h : g_heard[w]) {
            EXPECT_EQ(h.wparam, 32u);
            sizes_heard.push_back(h.lparam);
        }
        EXPECT_EQ(sizes_heard, expected) << "each change once, in order";
    }
    EXPECT_TRUE(g_heard[child].empty()) << "a child window heard of the change";
    DestroyWindow(shown);
    DestroyWindow(hidden);
}
