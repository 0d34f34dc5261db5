// The monitor list over two test monitors (1920x1080 primary, 1280x1024 at
// x 1920): names, rectangles, keeping a window in a work area, popups beside
// an anchor, and a display change heard through the program services'
// hidden window.
#include "plugins/video/core/ui/multi_monitor.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// A window procedure is a plain function and can't capture a local variable, so the count is
// global. The test that uses it sets it back to 0 first.
int g_display_changes = 0;

LRESULT counting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_DISPLAYCHANGE) ++g_display_changes;
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

// On both monitors the work area ends 40 pixels above the bottom of the screen, so a test can tell
// which of the two rectangles was used.
const std::vector<monitor> kTwo = {monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                                   monitor{RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 984}, 96}};

class Monitors : public ::testing::Test {
protected:
    // The monitor list is one object shared by the tests. Refresh makes it read the two monitors
    // just set, instead of keeping what an earlier test left.
    void SetUp() override {
        register_controls();
        drv.backend().set_monitors(kTwo);
        TheMultiMonitor().Refresh();
    }
    void TearDown() override {
        for (HWND w : made)
            if (IsWindow(w)) DestroyWindow(w);
        DestroyProgramServicesWindow();
    }
    // Takes a rectangle in screen coordinates and remembers the window, so that TearDown can
    // destroy it.
    HWND window(RECT r) {
        HWND w = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        made.push_back(w);
        return w;
    }
    RECT rect_of(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return r;
    }

    test::Driver drv;
    MultiMonitor& monitors = TheMultiMonitor();
    std::vector<HWND> made;
};

TEST_F(Monitors, TwoMonitorsByNameWithOnePrimary) {
    EXPECT_EQ(monitors.Count(), 2);
    EXPECT_EQ(monitors.DeviceName(0), "HEADLESS-1");
    EXPECT_EQ(monitors.DeviceName(1), "HEADLESS-2");
    // 2 is one past the last index. A name outside the range is nullopt, and IsPrimary answers
    // false there.
    EXPECT_EQ(monitors.DeviceName(2), std::nullopt);
    EXPECT_EQ(monitors.DeviceName(-1), std::nullopt);
    EXPECT_TRUE(monitors.IsPrimary(0));
    EXPECT_FALSE(monitors.IsPrimary(1));
    EXPECT_FALSE(monitors.IsPrimary(5));

    // Starts with odd values, so the result shows that the rectangle was really overwritten. The
    // calls below look up the monitor by name first, then with an empty name by handle.
    RECT r{1, 2, 3, 4};
    monitors.MonitorRect("nowhere", nullptr, r);
    EXPECT_EQ(r, (RECT{0, 0, 1920, 1080})) << "an unknown name: the primary screen's size";
    monitors.MonitorRect("HEADLESS-2", nullptr, r);
    EXPECT_EQ(r, (RECT{1920, 0, 3200, 1024}));
    monitors.MonitorRect("", MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL), r);
    EXPECT_EQ(r, (RECT{1920, 0, 3200, 1024})) << "by handle";
}

TEST_F(Monitors, AWindowIsKeptInsideAWorkArea) {
    // The window is 1380 wide and the work area 1280. It keeps its size and moves from 1800 to
    // 1920, so its right edge ends at 3300, beyond the area.
    HWND wide = window(RECT{1800, 100, 1800 + 1380, 300});
    monitors.KeepInWorkArea("HEADLESS-2", wide);
    EXPECT_EQ(rect_of(wide).left, 1920) << "100 px wider than the work area: its left edge on the area's";
    EXPECT_EQ(rect_of(wide).right, 3300);
    // The bottom edge at 1100 lies 116 pixels below the work area and is brought up to 984.
    HWND low = window(RECT{2000, 900, 2200, 1100});
    monitors.KeepInWorkArea("HEADLESS-2", low);
    EXPECT_EQ(rect_of(low).bottom, 984);
    monitors.KeepInWorkArea("nowhere", low);
    EXPECT_EQ(rect_of(low).bottom, 984);

    HWND off = window(RECT{-900, 100, -700, 200});
    // Asking for the monitor has an effect here: a window lying off every screen is also moved, so
    // its left edge goes from -900 to 0.
    EXPECT_NE(monitors.MonitorOfWindow(off), nullptr);
    EXPECT_EQ(rect_of(off).left, 0) << "moved into the first monitor";
}

TEST_F(Monitors, PopupsGoBesideTheAnchor) {
    HMONITOR first = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
    // Only the size of r counts on the way in. Each call writes the position back into it, so it
    // is set again before the next one. Here x is the anchor's right, 600, and y is 400 - 100 =
    // 300.
    RECT r{0, 0, 200, 100};
    monitors.PlaceBeside(first, RECT{500, 400, 600, 420}, r);
    EXPECT_EQ(r, (RECT{600, 300, 800, 400})) << "right of the anchor, bottom on its top";
    r = {0, 0, 200, 100};
    // To the right it would end at 1900 + 200 = 2100, past 1920, so it goes to the left: 1800 -
    // 200 = 1600.
    monitors.PlaceBeside(first, RECT{1800, 400, 1900, 420}, r);
    EXPECT_EQ(r, (RECT{1600, 300, 1800, 400})) << "near the right edge: left of the anchor";
    r = {0, 0, 200, 100};
    // The top would be 20 - 100 = -80, so it is moved to 0.
    monitors.PlaceBeside(first, RECT{500, 20, 600, 40}, r);
    EXPECT_EQ(r, (RECT{600, 0, 800, 100})) << "at the top: pushed down";
    r = {0, 0, 200, 100};
    monitors.PlaceBeside(nullptr, RECT{500, 400, 600, 420}, r);
    EXPECT_EQ(r, (RECT{600, 300, 800, 400})) << "no monitor: moved by (anchor.right, anchor.top - h)";
}

TEST_F(Monitors, ADisplayChangeReachesTheListAndStillTheWindows) {
    // The hidden window must exist before the display changes, since the list hears of the change
    // through the message map added to the program services below.
    ASSERT_NE(CreateProgramServicesWindow(), nullptr);
    EXPECT_EQ(CreateProgramServicesWindow(), ProgramServicesWindow()) << "one window";
    TheProgramStuff().AddMessageMap(&TheMultiMonitor());
    WNDCLASS wc;
    wc.lpfnWndProc = counting_proc;
    wc.lpszClassName = "MonitorsCounting";
    static const bool registered = RegisterClass(&wc) != 0;
    ASSERT_TRUE(registered);
    HWND own = CreateWindowEx(0, "MonitorsCounting", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    made.push_back(own);
    // Set to 0 after the window is made, so only messages from here on are counted.
    g_display_changes = 0;
    int changed = 0;
    auto connection = monitors.ConnectChanged([&] { ++changed; }, false);
    drv.backend().set_monitors({kTwo.front()});
    drv.pump();
    EXPECT_EQ(monitors.Count(), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(g_display_changes, 1) << "the window's own handler still gets it";
    // The callback refers to a local variable, and the message map would stay with the program
    // services, so both links are cut before the test returns.
    connection.disconnect();
    TheProgramStuff().RemoveMessageMap(&TheMultiMonitor());
}

} // namespace
