// Monitors found by point, several headless monitors, and the scan codes
// that key messages and the characters made from them carry.
#include "ui_test_support.h"

namespace ui_test {
namespace {

// Checks the layer's monitor queries, the message sent when the monitors change, the arithmetic of
// window frames, the scan codes in key messages and what a mouse hook sees of the wheel. The
// monitor tests first give the headless backend a made-up layout and then ask through the
// Win32-style calls. The input tests feed the driver, pump, and read back what the windows or a
// hook function put into global lists, which are cleared just before the action to be measured.
class MonitorFromPointTest : public UiFixture {
protected:
    void two_monitors() {
        // The monitors meet at x = 1920 and differ in height. Each work area is shorter than its
        // monitor, so a test can tell rcMonitor from rcWork.
        driver.backend().set_monitors({monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                                       monitor{RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1000}, 96}});
    }
};

TEST_F(MonitorFromPointTest, OnAMonitorNearestPrimaryOrNone) {
    two_monitors();
    MONITORINFO mi;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_EQ((RECT{1920, 0, 3200, 1024}), mi.rcMonitor);
    EXPECT_EQ(0u, mi.dwFlags);
    EXPECT_EQ(nullptr, MonitorFromPoint(POINT{-5, 10}, MONITOR_DEFAULTTONULL));
    // x = 5000 lies past the right end at 3200, so the second monitor is nearest. The same point
    // with MONITOR_DEFAULTTOPRIMARY gives the first instead.
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTONEAREST), &mi));
    EXPECT_EQ((RECT{1920, 0, 3200, 1000}), mi.rcWork);
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{5000, 10}, MONITOR_DEFAULTTOPRIMARY), &mi));
    EXPECT_EQ(static_cast<DWORD>(MONITORINFOF_PRIMARY), mi.dwFlags);
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{-300, 500}, MONITOR_DEFAULTTONEAREST), &mi));
    EXPECT_EQ((RECT{0, 0, 1920, 1040}), mi.rcWork);
}

struct listed_monitor {
    HMONITOR handle;
    RECT area;
    std::string name;
    bool primary;
};

// param carries the address of the caller's vector. Returning TRUE keeps the walk going, and dc is
// null because the callers here pass no device context.
BOOL list_monitor(HMONITOR m, HDC dc, RECT* area, LPARAM param) {
    EXPECT_EQ(nullptr, dc);
    MONITORINFOEX mi;
    EXPECT_TRUE(GetMonitorInfo(m, &mi));
    reinterpret_cast<std::vector<listed_monitor>*>(param)->push_back(
        {m, *area, mi.szDevice, (mi.dwFlags & MONITORINFOF_PRIMARY) != 0});
    return TRUE;
}

TEST_F(MonitorFromPointTest, MonitorsAreListedPrimaryFirstWithTheirNames) {
    two_monitors();
    std::vector<listed_monitor> seen;
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, list_monitor, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("HEADLESS-1", seen[0].name);
    EXPECT_TRUE(seen[0].primary);
    EXPECT_EQ((RECT{0, 0, 1920, 1080}), seen[0].area);
    EXPECT_EQ("HEADLESS-2", seen[1].name);
    EXPECT_FALSE(seen[1].primary);
    EXPECT_EQ((RECT{1920, 0, 3200, 1024}), seen[1].area);

    // A clip meets only the second; its part inside the clip is given.
    seen.clear();
    // The first monitor ends at x = 1920, left of the clip. The second meets it in x from 2000 to
    // 3200 and y from 100 to 200.
    const RECT clip{2000, 100, 4000, 200};
    EXPECT_TRUE(EnumDisplayMonitors(nullptr, &clip, list_monitor, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ((RECT{2000, 100, 3200, 200}), seen[0].area);

    // A callback that stops the walk stops it.
    int calls = 0;
    // The lambda counts its call and returns FALSE, so a count of 1 with two monitors shows that
    // the second was not visited.
    EXPECT_FALSE(EnumDisplayMonitors(
        nullptr, nullptr, [](HMONITOR, HDC, RECT*, LPARAM p) { return ++*reinterpret_cast<int*>(p), FALSE; },
        reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));

    // A plain MONITORINFO is still answered; a size of neither is not.
    MONITORINFO plain;
    // seen still holds the clipped listing, so seen[0] is the second monitor here.
    EXPECT_TRUE(GetMonitorInfo(seen[0].handle, &plain));
    plain.cbSize = 3;
    EXPECT_FALSE(GetMonitorInfo(seen[0].handle, &plain));
}

TEST_F(MonitorFromPointTest, ARectangleFindsTheMonitorHoldingMostOfIt) {
    two_monitors();
    MONITORINFOEX mi;
    // 120 of the 600 columns lie on the first monitor and 480 on the second, so the larger share
    // picks HEADLESS-2.
    const RECT mostly_second{1800, 10, 2400, 300};
    ASSERT_TRUE(GetMonitorInfo(MonitorFromRect(&mostly_second, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_STREQ("HEADLESS-2", mi.szDevice);
    const RECT nowhere{-500, -500, -400, -400};
    EXPECT_EQ(nullptr, MonitorFromRect(&nowhere, MONITOR_DEFAULTTONULL));
    ASSERT_TRUE(GetMonitorInfo(MonitorFromRect(&nowhere, MONITOR_DEFAULTTONEAREST), &mi));
    EXPECT_STREQ("HEADLESS-1", mi.szDevice);
    // With no area there is no share to compare, so the rectangle is placed by its position, x =
    // 3000.
    const RECT empty_on_second{3000, 50, 3000, 50};
    ASSERT_TRUE(GetMonitorInfo(MonitorFromRect(&empty_on_second, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_STREQ("HEADLESS-2", mi.szDevice);
    EXPECT_EQ(nullptr, MonitorFromRect(nullptr, MONITOR_DEFAULTTOPRIMARY));
}

TEST_F(MonitorFromPointTest, ReplacingTheMonitorsTellsEachTopLevelWindowOnce) {
    HWND a = make("a");
    HWND b = make("b", nullptr, 0); // hidden windows hear it too
    HWND child = make("child", a);
    driver.pump();
    g_seen.clear();
    two_monitors();
    driver.pump();
    EXPECT_EQ(1, count(a, WM_DISPLAYCHANGE));
    EXPECT_EQ(1, count(b, WM_DISPLAYCHANGE));
    EXPECT_EQ(0, count(child, WM_DISPLAYCHANGE));
    for (const seen_message& m : g_seen) {
        if (m.msg != WM_DISPLAYCHANGE) continue;
        // wparam is the colour depth in bits, and lparam packs the size of the primary monitor,
        // not the 3200 pixels that both span.
        EXPECT_EQ(32u, m.wparam);
        EXPECT_EQ(MAKELPARAM(1920, 1080), m.lparam);
    }
    // A window that destroys another as it hears of it is no fault.
    react(a, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_DISPLAYCHANGE && IsWindow(b)) DestroyWindow(b);
        return std::nullopt;
    });
    // Puts a above b so that a is told first; the other way round, b would have heard the message
    // before being destroyed.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    g_seen.clear();
    // The checks below follow without a pump, so the message has to be sent from within
    // set_monitors and not queued.
    driver.backend().set_monitors({monitor{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 1000}, 96}});
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(1, count(a, WM_DISPLAYCHANGE));
    EXPECT_EQ(0, count(b, WM_DISPLAYCHANGE)) << "a window gone before its turn hears nothing";
    MONITORINFOEX mi;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(a, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_STREQ("HEADLESS-1", mi.szDevice);
}

// Each row starts from a 100x50 client rectangle at (10, 10). A thick frame adds 4 pixels a side,
// a border 1 and a static edge 1, and they add up: border plus thick frame is 5, which gives {5,
// 5, 115, 65}.
TEST(AdjustWindowRect, GrowsByTheLayersFrames) {
    struct row {
        DWORD style, ex_style;
        RECT expected;
    };
    for (const row& r :
         {row{WS_POPUP, 0, RECT{10, 10, 110, 60}}, row{WS_POPUP | WS_THICKFRAME, 0, RECT{6, 6, 114, 64}},
          row{WS_CHILD, WS_EX_STATICEDGE, RECT{9, 9, 111, 61}}, row{WS_CHILD | WS_BORDER, 0, RECT{9, 9, 111, 61}},
          row{WS_CHILD | WS_BORDER, WS_EX_STATICEDGE, RECT{8, 8, 112, 62}},
          row{WS_POPUP | WS_BORDER | WS_THICKFRAME, 0, RECT{5, 5, 115, 65}},
          // A caption (border and dialog frame together) takes no room.
          row{WS_POPUP | WS_BORDER | WS_DLGFRAME, 0, RECT{10, 10, 110, 60}}}) {
        RECT rc{10, 10, 110, 60};
        EXPECT_TRUE(AdjustWindowRectEx(&rc, r.style, FALSE, r.ex_style));
        EXPECT_EQ(r.expected, rc) << r.style;
    }
    EXPECT_FALSE(AdjustWindowRect(nullptr, WS_POPUP, FALSE));
}

// The inverse check: 4 pixels a side leave a client of 192x92, which adjusting turns into {-4, -4,
// 196, 96}. Only the sizes are compared, because the client rectangle starts at 0.
TEST_F(MonitorFromPointTest, AdjustedRectangleIsTheWindowOfThatClient) {
    HWND w = make("framed", nullptr, WS_POPUP | WS_THICKFRAME | WS_VISIBLE, RECT{0, 0, 200, 100});
    RECT client;
    GetClientRect(w, &client);
    AdjustWindowRectEx(&client, WS_POPUP | WS_THICKFRAME, FALSE, 0);
    EXPECT_EQ(200, client.right - client.left);
    EXPECT_EQ(100, client.bottom - client.top);
}

class ScanCodes : public UiFixture {};

// The scan code sits in bits 16 to 23 of lparam. WM_CHAR must carry the code of the key that made
// it and arrive between that key's down and up.
TEST_F(ScanCodes, KeyMessagesAndTranslatedCharactersCarryTheKeysCode) {
    HWND w = make("w");
    SetFocus(w);
    driver.pump();
    g_seen.clear();
    driver.key_down('A');
    driver.key_up('A');
    driver.key_down(VK_BACK);
    driver.key_up(VK_BACK);
    driver.pump();
    std::vector<std::pair<UINT, UINT>> codes; // message, scan code
    for (const seen_message& m : g_seen) {
        if (m.msg == WM_KEYDOWN || m.msg == WM_KEYUP || m.msg == WM_CHAR)
            codes.emplace_back(m.msg, static_cast<UINT>((m.lparam >> 16) & 0xFF));
    }
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ((std::pair<UINT, UINT>{WM_KEYDOWN, 0x1E}), codes[0]);
    EXPECT_EQ((std::pair<UINT, UINT>{WM_CHAR, 0x1E}), codes[1]);
    EXPECT_EQ((std::pair<UINT, UINT>{WM_KEYUP, 0x1E}), codes[2]);
    EXPECT_EQ((std::pair<UINT, UINT>{WM_KEYDOWN, 0x0E}), codes[3]);
    EXPECT_EQ(0x53u, driver.backend().scan_code(VK_DELETE));
    EXPECT_EQ(0u, driver.backend().scan_code(0xE9));
}

} // namespace
} // namespace ui_test

namespace ui_test {
namespace {

std::vector<std::pair<WPARAM, HWND>> g_hooked;
// A hook function gets no user data, so it records into a global. It reads lparam only for
// HC_ACTION and hands each call on to the next hook.
LRESULT record_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION)
        g_hooked.emplace_back(wparam, reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam)->hwnd);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

class WheelHook : public UiFixture {};

TEST_F(WheelHook, MouseHooksSeeTheWheelWithItsWindow) {
    HWND w = make("w", nullptr, WS_VISIBLE, RECT{0, 0, 100, 100});
    driver.pump();
    HHOOK hook = SetWindowsHookEx(WH_MOUSE, record_hook, nullptr, 0);
    ASSERT_NE(nullptr, hook);
    g_hooked.clear();
    // Puts the pointer over w, the window the wheel is expected to go to. The move may reach the
    // hook as well, so only the last entry is compared.
    driver.mouse_move(w, 10, 10);
    driver.wheel(1);
    driver.pump();
    // Unhooked before the assertions, since a failing ASSERT returns at once and would leave the
    // hook installed.
    UnhookWindowsHookEx(hook);
    ASSERT_FALSE(g_hooked.empty());
    EXPECT_EQ((std::pair<WPARAM, HWND>{WM_MOUSEWHEEL, w}), g_hooked.back());
}

} // namespace
} // namespace ui_test
