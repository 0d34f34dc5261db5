// What the desktop backend's test programs share: a thread's windows on the
// X server the test runs under, a loop pumped until a condition holds, and a
// pixel of the screen.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

#include <gtk/gtk.h>

namespace desktop_test {

// Puts the calling thread's windows on the desktop and registers the test's
// window class; the thread's loop must exist.
inline void start(ui::WNDPROC proc, const char* class_name) {
    std::string error;
    std::unique_ptr<ui::backend> b = ui::gtk::open_backend(error);
    ASSERT_TRUE(b) << error;
    ui::detail::install_state(std::move(b), std::make_unique<ui::monotonic_clock>());
    ui::WNDCLASS wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = class_name;
    ui::RegisterClass(&wc);
}

// Takes and dispatches messages (GTK's events among them) until done says
// so; false after a generous wait.
template <class Done> bool pump_until(Done done, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    ui::MSG m;
    do {
        while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
            ui::TranslateMessage(&m);
            ui::DispatchMessage(&m);
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return done();
}

// A pixel of the X screen as the server has it.
inline ui::COLORREF screen_pixel(int x, int y) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!pb) return ui::CLR_INVALID;
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    const ui::COLORREF c = ui::RGB(p[0], p[1], p[2]);
    g_object_unref(pb);
    return c;
}

// Runs xdotool with the arguments given; a failure fails the test.
inline void xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
}

// A window's text.
inline std::string text_of(ui::HWND hwnd) {
    char buf[256] = {};
    ui::GetWindowText(hwnd, buf, sizeof buf);
    return buf;
}

// Answers WM_PAINT by filling the client area with the face colour.
inline void paint_face(ui::HWND hwnd) {
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(hwnd, &ps);
    ui::RECT r;
    ui::GetClientRect(hwnd, &r);
    ui::FillRect(dc, &r, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
    ui::EndPaint(hwnd, &ps);
}

} // namespace desktop_test
