// A change of the desktop's theme reaches every window of the program, its
// children included, as a change of visual styles, after the colour set's
// change.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

using namespace ui;

namespace {

struct heard {
    HWND hwnd;
    UINT msg;
};
// Kept in order of arrival across all three windows, so an index serves as a time stamp.
std::vector<heard> g_heard;

LRESULT theme_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_THEMECHANGED || msg == 0x001A) g_heard.push_back({hwnd, msg});
    if (msg == WM_PAINT) {
        desktop_test::paint_face(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

} // namespace

TEST(GtkThemeChange, EveryWindowAndChildHearsTheStylesChangeAfterTheColourSet) {
    platform::message_loop loop;
    desktop_test::start(theme_proc, "GtkThemeWindow");
    HWND top = CreateWindowEx(0, "GtkThemeWindow", "theme", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr,
                              nullptr, nullptr, nullptr);
    HWND child = CreateWindowEx(0, "GtkThemeWindow", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, nullptr,
                                nullptr, nullptr);
    HWND grandchild = CreateWindowEx(0, "GtkThemeWindow", "", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, child, nullptr,
                                     nullptr, nullptr);
    // The condition is never true, so this pumps until its limit runs out and lets messages from
    // creating the windows arrive before the list is cleared.
    desktop_test::pump_until([] { return false; }, 1);
    // Gives the index of the first matching message, or -1 when the window has not had it.
    auto heard_by = [](HWND hwnd, UINT msg) {
        for (size_t i = 0; i < g_heard.size(); ++i)
            if (g_heard[i].hwnd == hwnd && g_heard[i].msg == msg) return static_cast<int>(i);
        return -1;
    };
    // The second name always differs from the first, so the second round is a real change whatever
    // theme was set at the start.
    for (const char* theme : {"Adwaita-dark", "Adwaita"}) {
        g_heard.clear();
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme, nullptr);
        EXPECT_TRUE(desktop_test::pump_until(
            [&] { return heard_by(grandchild, WM_THEMECHANGED) >= 0 && heard_by(child, WM_THEMECHANGED) >= 0; }, 10))
            << theme;
        // Order alone is not enough: if 0x001A never came, its -1 would still be less than a
        // WM_THEMECHANGED at index 0. The check after this one rules that out.
        EXPECT_LT(heard_by(top, 0x001A), heard_by(top, WM_THEMECHANGED)) << theme;
        EXPECT_GE(heard_by(top, 0x001A), 0) << theme;
    }
    DestroyWindow(top);
}
