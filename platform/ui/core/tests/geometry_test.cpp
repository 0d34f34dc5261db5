// Positions and sizes, their messages, size limits, deferred moves,
// coordinates, visibility and the enabled state.
#include "platform/ui/core/state.h"
#include "platform/ui/core/tests/ui_test_support.h"

#include "platform/system/main_loop.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/state.h"

using namespace ui_test;

namespace {

// Runs position, size and state calls on real windows of the layer and compares three results:
// what the call returns, which messages the windows recorded in g_seen, and what the headless
// backend holds. A reaction set with react() may answer a message with a value or return nullopt
// to let default processing go on. g_seen keeps growing, so a test clears it just before the
// action it wants to measure. The last test does without the fixture and installs its own state
// around a backend that remembers titles.
class Geometry : public UiFixture {};

// WM_GETMINMAXINFO is in the set so that the expected lists below also show that a plain child is
// not asked for size limits.
const std::set<UINT> position_messages = {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE,
                                          WM_GETMINMAXINFO};

} // namespace

TEST_F(Geometry, SetWindowPosSendsChangingChangedThenMoveAndSize) {
    struct case_t {
        const char* name;
        UINT flags;
        // True makes the child answer WM_WINDOWPOSCHANGED itself. WM_MOVE and WM_SIZE come from
        // the default processing of that message, so neither is expected then.
        bool handles_changed;
        std::vector<std::string> expected;
    };
    const case_t cases[] = {
        {"move and size",
         SWP_NOZORDER,
         false,
         {"C:WM_WINDOWPOSCHANGING", "C:WM_WINDOWPOSCHANGED", "C:WM_MOVE", "C:WM_SIZE"}},
        {"no size",
         SWP_NOZORDER | SWP_NOSIZE,
         false,
         {"C:WM_WINDOWPOSCHANGING", "C:WM_WINDOWPOSCHANGED", "C:WM_MOVE"}},
        {"changed handled", SWP_NOZORDER, true, {"C:WM_WINDOWPOSCHANGING", "C:WM_WINDOWPOSCHANGED"}},
    };
    HWND p = make("P", nullptr, WS_VISIBLE, {0, 0, 400, 400});
    int n = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new child at 0, 0 of 50 x 50, so a move or size left by the case before
        // cannot turn a change into no change.
        HWND child = make("C", p, WS_VISIBLE, {0, 0, 50, 50});
        const bool handles = c.handles_changed;
        react(child, [handles](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_WINDOWPOSCHANGED && handles) return 0;
            return std::nullopt;
        });
        g_seen.clear();
        ++n;
        // The counter gives each case its own numbers: the first moves to 10, 20 with 61 x 70, the
        // second to 20, 20 with its size ignored because of SWP_NOSIZE.
        EXPECT_TRUE(SetWindowPos(child, nullptr, 10 * n, 20, 60 + n, 70, c.flags));
        EXPECT_EQ(trace(position_messages), c.expected);
        // These checks cover only messages that did arrive; that they arrive at all is required by
        // the trace above. For the first case WM_SIZE carries 61 in the low word and 70 in the
        // high word.
        for (const seen_message& m : g_seen) {
            if (m.msg == WM_SIZE) {
                EXPECT_EQ(m.wparam, SIZE_RESTORED);
                EXPECT_EQ(m.lparam, MAKELPARAM(60 + n, 70));
            }
            if (m.msg == WM_MOVE) {
                EXPECT_EQ(m.lparam, MAKELPARAM(10 * n, 20));
            }
        }
        RECT r;
        GetWindowRect(child, &r);
        // GetWindowRect answers in screen coordinates. They equal the coordinates in the parent
        // here because P lies at 0, 0 without an edge.
        EXPECT_EQ(r.left, 10 * n);
        DestroyWindow(child);
    }
}

TEST_F(Geometry, MinimumTrackingSizeFromGetMinMaxInfoHoldsForResizableTopLevelWindows) {
    HWND a = make("A", nullptr, WS_VISIBLE | WS_THICKFRAME, {0, 0, 500, 500});
    react(a, [](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
        if (msg != WM_GETMINMAXINFO) return std::nullopt;
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lparam);
        EXPECT_GT(mmi->ptMaxTrackSize.x, 1920) << "the default allows the screen and the frame";
        // The layer reads the limits back from the structure the message points to, so writing
        // here is what raises the size below.
        mmi->ptMinTrackSize = POINT{300, 200};
        return 0;
    });
    // 100 x 100 is asked for and 300 x 200 comes out, since both sides are below the minimum.
    // SWP_NOMOVE leaves the zeros for the position unused.
    SetWindowPos(a, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE);
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(r, (RECT{0, 0, 300, 200}));
    EXPECT_EQ(count(a, WM_GETMINMAXINFO), 1);
    RECT client;
    GetClientRect(a, &client);
    EXPECT_EQ(client, (RECT{0, 0, 300 - 8, 200 - 8})) << "a sizing frame of 4 on each side";

    HWND child = make("Child", a, WS_VISIBLE, {0, 0, 50, 50});
    SetWindowPos(child, nullptr, 0, 0, 5, 5, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(count(child, WM_GETMINMAXINFO), 0) << "a plain child has no size limits";
    GetWindowRect(child, &r);
    EXPECT_EQ(r.right - r.left, 5);
}

// The batch ends in three steps: every window hears WM_WINDOWPOSCHANGING at its old place, then
// all of them move, then every window hears WM_WINDOWPOSCHANGED. A handler of the last message may
// therefore rely on its siblings being in place.
TEST_F(Geometry, DeferredMovesTakeEffectTogether) {
    HWND p = make("P", nullptr, WS_VISIBLE, {0, 0, 400, 400});
    HWND a = make("A", p, WS_VISIBLE, {0, 0, 10, 10});
    HWND b = make("B", p, WS_VISIBLE, {0, 0, 10, 10});
    HWND c = make("C", p, WS_VISIBLE, {0, 0, 10, 10});
    RECT c_seen_by_a{}, a_seen_in_changing{};
    // A reads its own rectangle before the move and C's after it. C is last in the batch, so it
    // would still be at 0 if the windows were moved and told one by one.
    react(a, [&](HWND self, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_WINDOWPOSCHANGING) GetWindowRect(self, &a_seen_in_changing);
        if (msg == WM_WINDOWPOSCHANGED) GetWindowRect(c, &c_seen_by_a);
        return std::nullopt;
    });
    HDWP batch = BeginDeferWindowPos(3);
    // Each call's result replaces the handle, because a failing call returns null and the old
    // handle is then no longer usable.
    batch = DeferWindowPos(batch, a, nullptr, 100, 0, 10, 10, SWP_NOZORDER);
    batch = DeferWindowPos(batch, b, nullptr, 200, 0, 10, 10, SWP_NOZORDER);
    batch = DeferWindowPos(batch, c, nullptr, 300, 0, 10, 10, SWP_NOZORDER);
    ASSERT_NE(batch, nullptr);
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(r.left, 0) << "nothing moves before the end";
    g_seen.clear();
    EXPECT_TRUE(EndDeferWindowPos(batch));
    EXPECT_EQ(a_seen_in_changing.left, 0);
    EXPECT_EQ(c_seen_by_a.left, 300) << "C had moved when A heard of its own move";
    EXPECT_EQ(trace({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}),
              (std::vector<std::string>{"A:WM_WINDOWPOSCHANGING", "B:WM_WINDOWPOSCHANGING",
                                        "C:WM_WINDOWPOSCHANGING", "A:WM_WINDOWPOSCHANGED",
                                        "B:WM_WINDOWPOSCHANGED", "C:WM_WINDOWPOSCHANGED"}));
    EXPECT_FALSE(EndDeferWindowPos(batch)) << "a batch ends once";
    HDWP dropped = BeginDeferWindowPos(1);
    // The value names no window. The call returns null and takes the whole batch with it, so
    // ending the old handle afterwards fails too.
    EXPECT_EQ(DeferWindowPos(dropped, reinterpret_cast<HWND>(0x7777777), nullptr, 0, 0, 1, 1, 0), nullptr);
    EXPECT_FALSE(EndDeferWindowPos(dropped)) << "an invalid window drops the batch";
}

TEST_F(Geometry, CoordinatesNestThroughParentsAndEdges) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {100, 50, 500, 450});
    HWND child = make("Child", top, WS_VISIBLE, {10, 10, 210, 210}, nullptr, WS_EX_STATICEDGE);
    HWND button = make("Button", child, WS_VISIBLE, {5, 5, 25, 15});
    RECT r;
    GetWindowRect(button, &r);
    // Each level adds its parent's client origin, and the child's static edge shifts that origin
    // by 1: the left side is 100 + 10 + 1 + 5 = 116, the top 50 + 10 + 1 + 5 = 66.
    EXPECT_EQ(r, (RECT{100 + 10 + 1 + 5, 50 + 10 + 1 + 5, 100 + 10 + 1 + 25, 50 + 10 + 1 + 15}));
    GetClientRect(child, &r);
    EXPECT_EQ(r, (RECT{0, 0, 198, 198})) << "the static edge takes one pixel on each side";
    POINT p{0, 0};
    ClientToScreen(child, &p);
    EXPECT_EQ(p, (POINT{111, 61}));
    // Continues with the screen point 111, 61 from the call before. The button starts at 116, 66,
    // so the result is -5, -5: points outside a window are not clamped to it.
    ScreenToClient(button, &p);
    EXPECT_EQ(p, (POINT{-5, -5}));
    EXPECT_EQ(GetParent(button), child);
    EXPECT_EQ(GetParent(top), nullptr);
}

TEST_F(Geometry, WindowFromPointFindsTheDeepestVisibleEnabledWindow) {
    HWND top = make("Top", nullptr, WS_VISIBLE, {0, 0, 300, 300});
    HWND child = make("Child", top, WS_VISIBLE, {10, 10, 110, 110});
    HWND button = make("Button", child, WS_VISIBLE, {10, 10, 30, 30});
    HWND hidden = make("Hidden", top, 0, {200, 200, 250, 250});
    struct case_t {
        POINT p;
        HWND expected;
    };
    // The button covers 20 to 40 on the screen, so 15, 15 still belongs to the child and 25, 25 to
    // the button. 210, 210 lies inside the hidden window and falls through to Top; 400, 10 is
    // outside them all.
    const case_t cases[] = {
        {{5, 5}, top}, {{15, 15}, child}, {{25, 25}, button}, {{210, 210}, top}, {{400, 10}, nullptr},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(WindowFromPoint(c.p), c.expected) << c.p.x << "," << c.p.y;
    }
    EnableWindow(button, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{25, 25}), child) << "a disabled child gives its parent";
    (void)hidden;
}

TEST_F(Geometry, ShowWindowReportsTheFormerStateAndTellsTheBackend) {
    HWND a = make("A", nullptr, 0, {10, 10, 60, 60});
    // The backend knows a top-level window from its creation on, even one that is not visible yet.
    ASSERT_NE(driver.backend().find(a), nullptr);
    EXPECT_FALSE(driver.backend().find(a)->visible);
    // The return value is the visibility before the call, not success: FALSE for a window that was
    // hidden, TRUE below for one that was shown.
    EXPECT_FALSE(ShowWindow(a, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_TRUE(driver.backend().find(a)->visible);
    EXPECT_EQ(GetActiveWindow(), a) << "SW_SHOW activates";
    EXPECT_TRUE(ShowWindow(a, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(a));
    EXPECT_FALSE(driver.backend().find(a)->visible);
    SetWindowPos(a, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // SWP_NOSIZE keeps the 50 x 50 of the creation, so moving to 30, 40 ends at 80, 90.
    EXPECT_EQ(driver.backend().find(a)->rect, (RECT{30, 40, 80, 90}));
    SetWindowLongPtr(a, GWL_STYLE, GetWindowLongPtr(a, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
    EXPECT_FALSE(driver.backend().find(a)->visible) << "a style change shows or hides as well";
    DestroyWindow(a);
    EXPECT_EQ(driver.backend().find(a), nullptr);
}

TEST_F(Geometry, MinimizingKeepsThePlaceAndRestoringReturnsToTheFormerState) {
    HWND a = make("A", nullptr, WS_VISIBLE, {10, 10, 210, 110});
    // Pairs the kind of each WM_SIZE with its packed size, read from g_seen at the time of the
    // call, so one helper serves every step below.
    auto size_messages = [] {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const seen_message& m : g_seen)
            if (m.msg == WM_SIZE) out.push_back({m.wparam, m.lparam});
        return out;
    };
    g_seen.clear();
    EXPECT_TRUE(ShowWindow(a, SW_MINIMIZE));
    EXPECT_TRUE(IsIconic(a));
    EXPECT_TRUE(driver.backend().find(a)->minimized);
    EXPECT_EQ(size_messages(), (std::vector<std::pair<WPARAM, LPARAM>>{{SIZE_MINIMIZED, 0}}));
    RECT r;
    GetWindowRect(a, &r);
    // GetWindowRect goes on giving the normal place while the window is minimized, which is also
    // what restoring returns to.
    EXPECT_EQ(r, (RECT{10, 10, 210, 110}));
    g_seen.clear();
    ShowWindow(a, SW_MINIMIZE);
    EXPECT_TRUE(size_messages().empty()) << "minimizing twice says nothing";
    ShowWindow(a, SW_RESTORE);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_FALSE(driver.backend().find(a)->minimized);
    // g_seen was not cleared between the second minimizing and the restore, so this single entry
    // covers both calls. The size is 210 - 10 = 200 by 110 - 10 = 100.
    EXPECT_EQ(size_messages(), (std::vector<std::pair<WPARAM, LPARAM>>{{SIZE_RESTORED, MAKELPARAM(200, 100)}}));

    // A maximized window comes back maximized, and only the next restore
    // gives it its old place.
    ShowWindow(a, SW_MAXIMIZE);
    ShowWindow(a, SW_MINIMIZE);
    // Cleared after both calls, so that only the WM_SIZE of the restore is counted.
    g_seen.clear();
    ShowWindow(a, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(a));
    ASSERT_EQ(size_messages().size(), 1u);
    EXPECT_EQ(size_messages()[0].first, SIZE_MAXIMIZED);
    ShowWindow(a, SW_RESTORE);
    GetWindowRect(a, &r);
    EXPECT_EQ(r, (RECT{10, 10, 210, 110}));

    // Child windows have no minimized state.
    HWND child = make("C", a, WS_VISIBLE, {0, 0, 20, 20});
    ShowWindow(child, SW_MINIMIZE);
    EXPECT_FALSE(IsIconic(child));
}

// This is the way in for a state change the window system made by itself. The layer updates its
// own state and sends WM_SIZE, but does not pass the request back to the backend; a report of the
// state already held sends nothing.
TEST_F(Geometry, TheWindowSystemsMinimizingIsTakenWithoutAskingItAgain) {
    HWND a = make("A", nullptr, WS_VISIBLE, {0, 0, 100, 100});
    g_seen.clear();
    detail::window_system_minimized(a, true);
    EXPECT_TRUE(IsIconic(a));
    EXPECT_FALSE(driver.backend().find(a)->minimized) << "the backend told the layer; it is not asked back";
    EXPECT_EQ(trace({WM_SIZE}), (std::vector<std::string>{"A:WM_SIZE"}));
    g_seen.clear();
    detail::window_system_minimized(a, false);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_EQ(trace({WM_SIZE}), (std::vector<std::string>{"A:WM_SIZE"}));
    g_seen.clear();
    detail::window_system_minimized(a, false);
    EXPECT_TRUE(trace({WM_SIZE}).empty());
}

TEST_F(Geometry, EnableWindowSendsWmEnableOnlyOnAChange) {
    HWND a = make("A");
    HWND child = make("Child", a);
    SetFocus(child);
    g_seen.clear();
    // The return value tells whether the window was disabled before, so it is FALSE on the first
    // call and TRUE on the second.
    EXPECT_FALSE(EnableWindow(a, FALSE)) << "it was enabled";
    EXPECT_EQ(GetFocus(), nullptr) << "disabling takes the focus out of the window";
    EXPECT_TRUE(EnableWindow(a, FALSE)) << "it was disabled";
    EXPECT_EQ(trace({WM_ENABLE}), (std::vector<std::string>{"A:WM_ENABLE"}));
    // 99 is a value that cannot match, so the check fails if anything other than WM_ENABLE came
    // last.
    EXPECT_EQ(g_seen.back().msg == WM_ENABLE ? g_seen.back().wparam : 99u, 0u);
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_TRUE(EnableWindow(a, TRUE));
    EXPECT_TRUE(IsWindowEnabled(a));
    EXPECT_EQ(count(a, WM_ENABLE), 2);
}

TEST_F(Geometry, MonitorFromWindowFindsTheMonitorOrFallsBackAsAsked) {
    HWND on = make("On", nullptr, WS_VISIBLE, {100, 100, 300, 200});
    HWND off = make("Off", nullptr, WS_VISIBLE, {3000, 3000, 3100, 3100});
    const struct {
        const char* name;
        HWND hwnd;
        DWORD flags;
        bool found;
    } cases[] = {
        {"on the monitor", on, MONITOR_DEFAULTTONULL, true},
        {"off, null", off, MONITOR_DEFAULTTONULL, false},
        {"off, nearest", off, MONITOR_DEFAULTTONEAREST, true},
        {"off, primary", off, MONITOR_DEFAULTTOPRIMARY, true},
        {"no window", nullptr, MONITOR_DEFAULTTONEAREST, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HMONITOR m = MonitorFromWindow(c.hwnd, c.flags);
        EXPECT_EQ(m != nullptr, c.found);
        MONITORINFO info;
        EXPECT_EQ(GetMonitorInfo(m, &info), c.found ? TRUE : FALSE);
        // After a failed GetMonitorInfo there is nothing in the structure to compare.
        if (!c.found) continue;
        EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 1920, 1080}));
        EXPECT_EQ(info.rcWork, (RECT{0, 0, 1920, 1040}));
        EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    }
}

TEST_F(Geometry, TheMousePassesThroughATransparentTopLevelWindow) {
    HWND below = make("Below", nullptr, WS_VISIBLE, {0, 0, 200, 200});
    HWND tip = make("Tip", nullptr, WS_VISIBLE | WS_POPUP, {50, 50, 150, 80}, nullptr, WS_EX_TRANSPARENT);
    // Puts the transparent window above Below, so that the hit test has to pass through it and
    // does not miss it merely by stacking order.
    SetWindowPos(tip, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), below);
    // Same place and size as Tip but without WS_EX_TRANSPARENT, which shows that this style alone
    // lets the point through.
    HWND solid = make("Solid", nullptr, WS_VISIBLE | WS_POPUP, {50, 50, 150, 80});
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), solid);
}

namespace {
// Remembers the title of each top-level window as the backend last heard of
// it, the way a desktop's backend reads it to show the window's caption.
class titles_backend : public headless_backend {
public:
    // The text is fetched from the layer during the call, so the layer must have stored the new
    // text before it tells the backend. The base class is still called to keep its own record of
    // the window.
    void top_level_changed(HWND window, const RECT& rect, bool visible) override {
        char text[128] = {};
        GetWindowText(window, text, sizeof text);
        titles[window] = text;
        headless_backend::top_level_changed(window, rect, visible);
    }
    std::map<HWND, std::string> titles;
};
} // namespace

TEST(GeometryBackend, ATopLevelWindowsNewTextReachesTheBackendAsItsTitle) {
    platform::message_loop loop;
    auto back = std::make_unique<titles_backend>();
    // Taken before the pointer is moved into the state, which owns the backend from then on. The
    // reference stays good as long as that state is installed.
    titles_backend& heard = *back;
    detail::install_state(std::move(back), std::make_unique<manual_clock>(0));
    // Reactions are global and no fixture runs here to reset them, so what an earlier test set
    // could otherwise answer messages of these windows.
    g_reactions.clear();
    g_any_reaction = nullptr;
    HWND top = CreateWindowEx(0, test_class("UiTestWindow"), "Preferences: Display", WS_VISIBLE, 0, 0, 100,
                              100, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowEx(0, test_class("UiTestWindow"), "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top,
                                nullptr, nullptr, nullptr);
    EXPECT_EQ(heard.titles[top], "Preferences: Display");
    SetWindowText(top, "Preferences: Playback");
    EXPECT_EQ(heard.titles[top], "Preferences: Playback");
    SetWindowText(child, "a label");
    // count() is used because reading with [] would create the entry whose absence is checked.
    EXPECT_EQ(heard.titles.count(child), 0u) << "a child's text is no title";
    DestroyWindow(top);
}
