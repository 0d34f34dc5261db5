// The desktop backend on an X server with two monitors side by side (the
// test sets the server's screens through a VNC client, so that each has its
// own RandR output), under openbox with a dock along the bottom of the
// first: the layer lists both monitors with their areas and work areas, on
// every thread; a window made on the second shows there, belongs to it and
// maximizes to it; a pop-up takes the place and size SetWindowPos asks for
// on either monitor; a change of the layout reaches the windows as
// WM_DISPLAYCHANGE; each monitor is named by its RandR output.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/backend/gtk/tests/window_manager.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

// Last: Xlib's macros (None, True, Status) would change the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace ui;

namespace {

constexpr UINT wm_displaychange = 0x007E;
constexpr COLORREF colour = RGB(200, 120, 20);
constexpr RECT first_area{0, 0, 1920, 1080}, second_area{1920, 0, 3200, 1024};
constexpr int dock_height = 40;

struct seen {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};
std::vector<seen> g_seen;

LRESULT proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    g_seen.push_back({hwnd, msg, wparam, lparam});
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// Sets the X server's screens ("x,y,width,height" each); true once it took
// them.
bool set_screens(const std::string& screens) {
    const char* socket = std::getenv("TAM_VNC_SOCKET");
    if (!socket) return false;
    const std::string command = "python3 " TAM_VNC_SCREENS " '" + std::string(socket) + "' " + screens;
    return std::system(command.c_str()) == 0;
}

const std::string two_screens = "0,0,1920,1080 1920,0,1280,1024";

// A panel along the bottom of the first monitor, which the window manager
// keeps out of the work area.
Window make_dock() {
    using desktop_test::atom;
    Display* d = desktop_test::xdisplay();
    const Window dock = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, first_area.bottom - dock_height,
                                            first_area.right, dock_height, 0, 0, 0);
    const Atom type = atom("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(d, dock, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    // left, right, top, bottom, then the ranges: the bottom one spans the
    // first monitor.
    const long strut[12] = {0, 0, 0, dock_height, 0, 0, 0, 0, 0, 0, 0, first_area.right - 1};
    XChangeProperty(d, dock, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    XChangeProperty(d, dock, atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    XMapWindow(d, dock);
    XFlush(d);
    return dock;
}

pid_t g_wm = -1;
Window g_dock = 0;

std::vector<monitor> listed() {
    return detail::state().backend().monitors();
}

bool two_listed() {
    const std::vector<monitor> m = listed();
    return m.size() == 2 && m[0].area == first_area && m[1].area == second_area;
}

std::string text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// How many pixels of the screen's rectangle are not the windows' colour
// (-1: the screen cannot be read).
int unpainted(const RECT& r) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    const std::vector<uint32_t> expected(static_cast<size_t>(w) * h,
                                         0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) |
                                             GetBValue(colour));
    return screen_pixels_differing(r.left, r.top, w, h, expected.data());
}

MONITORINFO info_of(HMONITOR m) {
    MONITORINFO mi;
    mi.rcMonitor = mi.rcWork = RECT{-1, -1, -1, -1};
    GetMonitorInfo(m, &mi);
    return mi;
}

class TwoMonitors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("TAM_VNC_SOCKET") || !set_screens(two_screens)) return;
        g_wm = desktop_test::start_window_manager();
        if (g_wm > 0) g_dock = make_dock();
    }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(g_wm); }

    void SetUp() override {
        if (!std::getenv("TAM_VNC_SOCKET")) GTEST_SKIP() << "needs the VNC server of on_vnc_server.sh";
        ASSERT_TRUE(desktop_test::manager_runs()) << "openbox did not start";
        ASSERT_TRUE(set_screens(two_screens));
        desktop_test::start(proc, "TwoMonitorWindow");
        g_seen.clear();
        ASSERT_TRUE(desktop_test::pump_until(two_listed)) << listed().size() << " monitors";
        // The manager has taken the dock.
        ASSERT_TRUE(desktop_test::pump_until([] { return listed()[0].work_area.bottom == first_area.bottom - dock_height; }))
            << "work area ends at " << listed()[0].work_area.bottom;
    }

    void TearDown() override {
        for (HWND w : made_) {
            if (IsWindow(w)) DestroyWindow(w);
        }
        desktop_test::pump_until([] { return false; }, 0);
    }

    HWND make(RECT r) {
        HWND w = CreateWindowEx(0, "TwoMonitorWindow", "On a monitor", WS_POPUP, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(w, SW_SHOW);
        made_.push_back(w);
        return w;
    }

    platform::message_loop loop;
    std::vector<HWND> made_;
};

} // namespace

TEST_F(TwoMonitors, BothAreListedWithTheirAreasAndWorkAreasOnEveryThread) {
    const std::vector<monitor> m = listed();
    ASSERT_EQ(m.size(), 2u);
    // The dock is out of the first one's work area; the second has none.
    EXPECT_EQ(m[0].work_area, (RECT{0, 0, 1920, 1080 - dock_height}));
    EXPECT_EQ(m[1].work_area, second_area);
    EXPECT_EQ(m[0].dpi, 96u);
    EXPECT_EQ(m[1].dpi, 96u);

    struct point_case {
        POINT at;
        DWORD flags;
        std::optional<RECT> monitor; // none: no monitor
    };
    const point_case cases[] = {
        {{100, 100}, MONITOR_DEFAULTTONULL, first_area},
        {{1919, 1079}, MONITOR_DEFAULTTONULL, first_area},
        {{1920, 0}, MONITOR_DEFAULTTONULL, second_area},
        {{3199, 1023}, MONITOR_DEFAULTTONULL, second_area},
        // Below the second monitor, on neither.
        {{2500, 1050}, MONITOR_DEFAULTTONULL, std::nullopt},
        {{2500, 1050}, MONITOR_DEFAULTTONEAREST, second_area},
        {{2500, 1050}, MONITOR_DEFAULTTOPRIMARY, first_area},
    };
    for (const point_case& c : cases) {
        const HMONITOR h = MonitorFromPoint(c.at, c.flags);
        if (!c.monitor) {
            EXPECT_EQ(h, nullptr) << c.at.x << "," << c.at.y;
            continue;
        }
        const MONITORINFO mi = info_of(h);
        EXPECT_EQ(mi.rcMonitor, *c.monitor) << c.at.x << "," << c.at.y << " flags " << c.flags;
        EXPECT_EQ((mi.dwFlags & MONITORINFOF_PRIMARY) != 0, *c.monitor == first_area);
    }

    // Another thread's windows lie on the same monitors.
    MONITORINFO on_worker;
    std::thread worker([&] {
        platform::message_loop own;
        on_worker = info_of(MonitorFromPoint(POINT{2000, 100}, MONITOR_DEFAULTTONULL));
    });
    worker.join();
    EXPECT_EQ(on_worker.rcMonitor, second_area);
    EXPECT_EQ(on_worker.rcWork, second_area);
}

TEST_F(TwoMonitors, AWindowMadeOnTheSecondShowsThereBelongsToItAndMaximizesToIt) {
    // The monitor that holds the larger part of a window is its monitor.
    struct window_case {
        RECT rect;
        RECT monitor;
    };
    const window_case cases[] = {
        {{2200, 200, 2500, 400}, second_area},
        {{1820, 600, 2220, 800}, second_area}, // 100 pixels on the first, 300 on the second
        {{1700, 300, 2000, 500}, first_area},  // 220 on the first, 80 on the second
    };
    for (const window_case& c : cases) {
        HWND w = make(c.rect);
        EXPECT_EQ(info_of(MonitorFromWindow(w, MONITOR_DEFAULTTONULL)).rcMonitor, c.monitor)
            << c.rect.left << "," << c.rect.top;
    }

    // The first window shows where it was made, on the second monitor.
    HWND w = made_.front();
    ASSERT_TRUE(desktop_test::pump_until([&] {
        const Window x = gtk::native_window(w);
        return x && desktop_test::x_content(x) == cases[0].rect;
    }));
    EXPECT_TRUE(desktop_test::pump_until([] { return desktop_test::screen_pixel(2210, 210) == colour; }));

    // Maximized, it fills the second monitor's work area, on the X server
    // too, painted all over.
    ShowWindow(w, SW_MAXIMIZE);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, second_area);
    const RECT work = info_of(MonitorFromWindow(w, MONITOR_DEFAULTTONULL)).rcWork;
    EXPECT_EQ(work, second_area);
    EXPECT_TRUE(desktop_test::pump_until([&] { return desktop_test::x_content(gtk::native_window(w)) == work; }))
        << "on X " << text(desktop_test::x_content(gtk::native_window(w)));
    EXPECT_TRUE(desktop_test::pump_until([&] { return unpainted(work) == 0; })) << unpainted(work) << " pixels";
    GetWindowRect(w, &r);
    EXPECT_EQ(r, second_area) << "the layer kept " << text(r);
}

// A pop-up's size and place asked for by SetWindowPos are the X server's on
// either monitor, and what it shows there is painted.
TEST_F(TwoMonitors, APopupTakesTheSizeAndPlaceAskedForOnEitherMonitor) {
    struct move_case {
        RECT from, to;
    };
    const move_case cases[] = {
        {{2200, 200, 2500, 400}, {2200, 200, 2700, 550}}, // larger, in place, on the second
        {{2200, 200, 2500, 400}, {2300, 300, 2450, 380}}, // smaller and moved on the second
        {{300, 200, 600, 400}, {2000, 100, 2600, 600}},   // from the first to the second, larger
        {{2200, 200, 2500, 400}, {200, 150, 700, 550}},   // from the second to the first, larger
        {{300, 200, 600, 400}, {300, 200, 800, 650}},     // larger on the first
    };
    for (const move_case& c : cases) {
        HWND w = make(c.from);
        ASSERT_TRUE(desktop_test::pump_until([&] {
            const Window x = gtk::native_window(w);
            return x && desktop_test::x_content(x) == c.from;
        })) << "shown at " << text(c.from);
        SetWindowPos(w, nullptr, c.to.left, c.to.top, c.to.right - c.to.left, c.to.bottom - c.to.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(desktop_test::pump_until([&] { return desktop_test::x_content(gtk::native_window(w)) == c.to; }))
            << text(c.from) << " to " << text(c.to) << ": on X "
            << text(desktop_test::x_content(gtk::native_window(w)));
        EXPECT_TRUE(desktop_test::pump_until([&] { return unpainted(c.to) == 0; }))
            << text(c.from) << " to " << text(c.to) << ": " << unpainted(c.to) << " pixels";
        RECT kept;
        GetWindowRect(w, &kept);
        EXPECT_EQ(kept, c.to) << text(c.from) << " to " << text(c.to) << ": the layer kept " << text(kept);
        DestroyWindow(w);
    }
}

TEST_F(TwoMonitors, ALayoutChangeReachesTheWindowsAsADisplayChange) {
    HWND w = make(RECT{200, 200, 500, 400});
    ASSERT_TRUE(desktop_test::pump_until([&] { return gtk::native_window(w) != 0; }));
    ASSERT_TRUE(set_screens("0,0,1920,1080"));
    auto told = [&] {
        for (const seen& s : g_seen) {
            if (s.hwnd == w && s.msg == wm_displaychange) return true;
        }
        return false;
    };
    ASSERT_TRUE(desktop_test::pump_until([&] { return told() && listed().size() == 1; }));
    for (const seen& s : g_seen) {
        if (s.msg != wm_displaychange) continue;
        EXPECT_EQ(s.wparam, 32u);
        EXPECT_EQ(s.lparam, MAKELPARAM(1920, 1080));
    }
    EXPECT_EQ(listed()[0].area, first_area);
    EXPECT_EQ(MonitorFromPoint(POINT{2000, 100}, MONITOR_DEFAULTTONULL), nullptr);
}

namespace {

BOOL name_monitor(HMONITOR m, HDC, RECT*, LPARAM param) {
    MONITORINFOEX mi;
    if (GetMonitorInfo(m, &mi)) reinterpret_cast<std::vector<std::string>*>(param)->push_back(mi.szDevice);
    return TRUE;
}

} // namespace

TEST_F(TwoMonitors, MonitorsAreNamedByTheirRandROutputs) {
    std::vector<std::string> named;
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, nullptr, name_monitor, reinterpret_cast<LPARAM>(&named)));
    ASSERT_EQ(2u, named.size());
    // xrandr lists each monitor as " <n>: +<flags><name> <geometry>  <output>", the primary
    // marked "*"; the output is the last word.
    const std::string listed_by_xrandr = desktop_test::output_of("xrandr --listmonitors");
    std::vector<std::string> outputs;
    std::istringstream lines(listed_by_xrandr);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(':') == std::string::npos || line.rfind("Monitors:", 0) == 0) continue;
        const size_t last = line.find_last_of(' ');
        outputs.push_back(line.substr(last + 1));
        if (line.find("+*") != std::string::npos) std::swap(outputs.front(), outputs.back());
    }
    ASSERT_EQ(2u, outputs.size()) << listed_by_xrandr;
    EXPECT_EQ(outputs, named) << listed_by_xrandr;
    EXPECT_FALSE(named[0].empty());
    EXPECT_NE(named[0], named[1]);
}
