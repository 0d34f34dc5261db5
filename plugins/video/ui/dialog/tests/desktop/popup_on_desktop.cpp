// The pop-up video window under a real window manager (openbox on the
// test's X server): the band it is kept in, read from the manager's own
// properties, and a drag of its picture with the pointer ending near the
// work area's edge, where a dock on the left takes 100 px of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/multi_monitor.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/input/video/popup.h"
#include "plugins/video/input/video_settings.h"
#include "plugins/video/tests/support/video_test_env.h"

// Last: its macros (None, Status) would clash with names above.
#include "platform/ui/backend/gtk/tests/desktop_state.h"
#include "platform/ui/backend/gtk/tests/window_manager.h"

namespace {

using namespace zu::video;

// Lets a test say whether the graph runs, without playing a file. Setting the flag changes nothing
// by itself: the tests call UpdateStatus() after it to have it acted on.
class TestPopup : public Popup {
public:
    using Popup::Popup;
    bool running = false;

protected:
    bool GraphRunning() override { return running; }
};

const char* MainClass() {
    static const bool done = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &ui::DefWindowProc;
        wc.lpszClassName = "popup_desktop_main";
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)done;
    return "popup_desktop_main";
}

// A seek bar as the plug-in's is: a strip of its own height, laid along the
// bottom of the picture. Given the whole client area it would cover the
// picture, and once the bars fade in (the pointer's move over the picture
// shows them) a press on the picture would land on the bar.
ui::HWND StandInSeekBar(FrameCallback*, ui::HWND frame, const ui::RECT& rect) {
    constexpr int kBarHeight = 30;
    // The strip ends at the picture's bottom edge: for a bottom of 360 it starts at 330.
    // WS_EX_NOACTIVATE keeps a click on it from making it the active window, and the frame given
    // as parent makes it an owned pop-up.
    return ui::CreateWindowEx(ui::WS_EX_LAYERED | ui::WS_EX_NOACTIVATE, MainClass(), "bar", ui::WS_POPUP, rect.left,
                              rect.bottom - kBarHeight, rect.right - rect.left, kBarHeight, frame, nullptr, nullptr,
                              nullptr);
}

// Drains the message queue, asks the condition, then sleeps 5 ms, until it holds or the time is
// up. The body runs at least once, so a condition that is true at once, or a limit of 0 seconds,
// amounts to a single pass over the queue.
template <class Done> bool PumpUntil(Done done, int seconds = 60) {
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
    // The condition is asked once more after the deadline, as it may have come true during the
    // last sleep.
    return done();
}

// Waits for the command to end, so no messages are handled meanwhile and callers pump afterwards.
// A failed ASSERT leaves only this function: the failure is recorded, but the calling test goes
// on.
void Xdotool(const std::string& args) {
    ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << "xdotool " << args;
}

// Reads a list property of the root window: window ids or, for the work area, numbers. The result
// is empty if the property is missing or is not of 32-bit items, so callers check the size before
// they index.
std::vector<unsigned long> RootWindows(const char* property) {
    Display* d = desktop_test::xdisplay();
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    // Xlib hands back 32-bit items as an array of long, whatever the size of long, which is why
    // the data is read as unsigned long and not as 32-bit integers. Any type is accepted, as the
    // properties read here differ in type.
    if (XGetWindowProperty(d, DefaultRootWindow(d), desktop_test::atom(property), 0, 1024, False, AnyPropertyType,
                           &type, &format, &n, &after, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<const unsigned long*>(data), reinterpret_cast<const unsigned long*>(data) + n);
    // The buffer belongs to the caller once Xlib returns it, so it is freed even when the format
    // was not the one wanted.
    if (data) XFree(data);
    return out;
}

// Whether the manager has put the state on the window. A window without the property has no
// states, which gives false and not an error.
bool HasState(Window w, const char* state) {
    Display* d = desktop_test::xdisplay();
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool has = false;
    if (XGetWindowProperty(d, w, desktop_test::atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &n,
                           &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < n; ++i)
            has = has || reinterpret_cast<const Atom*>(data)[i] == desktop_test::atom(state);
    }
    if (data) XFree(data);
    return has;
}

// Whether the manager stacks the first window above the second.
bool StackedAbove(Window upper, Window lower) {
    const std::vector<unsigned long> order = RootWindows("_NET_CLIENT_LIST_STACKING"); // bottom first
    // In the order {A, B, C}, C is above A because its position is later. A window the manager
    // does not list yet makes the answer false either way, so callers can wait on this.
    const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
    return u != order.end() && l != order.end() && u > l;
}

// The manager's framed window as the X server shows it: mapped, with the
// manager's frame around it.
bool Framed(Window x) {
    // A window id of 0 is answered before the X server is asked, so this can be polled while the
    // native window does not exist yet. A negative top extent counts as not framed.
    XWindowAttributes a{};
    return x && XGetWindowAttributes(desktop_test::xdisplay(), x, &a) && a.map_state == IsViewable &&
           desktop_test::manager_extents(x).top >= 0;
}

// Each test gets its own window manager, dock and main window. The settings and the pop-up
// environment are global, so they are reset on both sides of a test.
class PopupDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        m_wm = desktop_test::start_window_manager();
        ASSERT_GT(m_wm, 0) << "openbox did not start";
        Display* d = desktop_test::xdisplay();
        // A dock along the left edge, 100 px wide: the manager takes it off
        // the work area.
        m_dock = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 1080, 0, 0, 0);
        // Type and strut are set before the window is mapped, because a manager looks at them when
        // it takes the window on.
        const Atom dock_type = desktop_test::atom("_NET_WM_WINDOW_TYPE_DOCK");
        XChangeProperty(d, m_dock, desktop_test::atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock_type), 1);
        // The first four numbers are the widths reserved at the left, right, top and bottom; then
        // come the start and end along each side. Here that is 100 px on the left, from y 0 to
        // 1079. The array is of long because Xlib expects that for 32-bit items.
        const long strut[12] = {100, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0};
        XChangeProperty(d, m_dock, desktop_test::atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XMapWindow(d, m_dock);
        XFlush(d);
        // The property holds x, y, width and height. On a screen 1920 wide the dock leaves x 100
        // and width 1920 - 100 = 1820. The manager works in its own time, so this is waited for
        // before any window is placed.
        ASSERT_TRUE(PumpUntil([] {
            const std::vector<unsigned long> area = RootWindows("_NET_WORKAREA");
            return area.size() >= 4 && area[0] == 100 && area[2] == 1820;
        })) << "the manager did not take the dock off the work area";
        ASSERT_EQ(desktop_test::install_gtk_state(), "");
        m_main = ui::CreateWindowEx(ui::WS_EX_APPWINDOW, MainClass(), "main", ui::WS_POPUP | ui::WS_BORDER | ui::WS_DLGFRAME | ui::WS_VISIBLE, 400, 300, 600,
                                    400, nullptr, nullptr, nullptr, nullptr);
        // The native window is looked up anew on each try, and the setup goes on only once the
        // manager has framed it.
        ASSERT_TRUE(PumpUntil([&] { return Framed(ui::gtk::native_window(m_main)); })) << "main window not shown";
        video_test::core().main_window = ui::detail::to_handle(m_main);
        video_test::core().quiet_mode = false;
        // The pop-up gets a player from the real factory, made with default parts. The test class,
        // not this player, answers whether the graph runs.
        m_env.make_player = [](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            return MakePlayer(std::move(canvas), DsPlayerZuParts{});
        };
        m_env.set_stat = [](const std::string&, const std::string&) {};
        m_env.bars.make_seek_bar = &StandInSeekBar;
        // No bar has an opacity object here, so the environment answers null for each window.
        m_env.bars.opacity_of = [](ui::HWND) -> PopupBarOpacity* { return nullptr; };
        ResetSettings();
    }
    // Undoes SetUp() roughly backwards: the pop-up before the main window, then one pass over the
    // queue for what their destruction posted, then the globals, the dock, and last the manager
    // that was looking after them all.
    void TearDown() override {
        if (m_popup && m_popup->Window() && ui::IsWindow(m_popup->Window())) ui::DestroyWindow(m_popup->Window());
        m_popup.reset();
        if (ui::IsWindow(m_main)) ui::DestroyWindow(m_main);
        PumpUntil([] { return true; });
        // The core is shared by all tests of the process and would otherwise keep the handle of a
        // destroyed window.
        video_test::core().main_window = {};
        ThePopupEnvironment() = PopupEnvironment{};
        ResetSettings();
        if (m_dock) XDestroyWindow(desktop_test::xdisplay(), m_dock);
        XFlush(desktop_test::xdisplay());
        desktop_test::stop_window_manager(m_wm);
    }
    // Puts the settings a pop-up opens with at known values: no stored centre, no stored size, and
    // sticking to edges on. A test changes what it needs after this and before Make().
    static void ResetSettings() {
        popup_center_x.set(kPopupPositionUnset);
        popup_center_y.set(kPopupPositionUnset);
        popup_width.set(0);
        popup_height.set(0);
        popup_closed.set(true);
        popup_activate_when_showing.set(true);
        popup_separate.set(false);
        popup_stick_to_edge.set(true);
        popup_lock_relative.set(false);
        settings::video_popup_zoom.set(Zoom::auto_);
        settings::video_border.set(Border::caption);
        settings::video_on_top.set(OnTop::never);
        settings::video_popup_auto_fs.set(false);
    }
    // The pop-up, shown and framed by the manager; its X window.
    Window Make() {
        m_popup = std::make_shared<TestPopup>(&PopupVideoFrameCallback::Instance(), history::Item{}, m_env);
        const ui::HWND w = m_popup->Create(ui::RECT{0, 0, 640, 360});
        EXPECT_TRUE(w);
        // A function that returns a value cannot use ASSERT, so a failure is recorded and 0
        // returned. The callers assert on the result.
        if (!w) return 0;
        ui::ShowWindow(w, ui::SW_SHOW);
        Window x = 0;
        // The condition also assigns x, so after the wait it holds the window that was found
        // framed.
        EXPECT_TRUE(PumpUntil([&] { return Framed(x = ui::gtk::native_window(w)); })) << "pop-up not shown";
        // The pop-up places itself once shown: it is where the layer has it
        // once the X server has it there too.
        EXPECT_TRUE(PumpUntil([&] {
            // The manager's frame starts at the content's corner less the frame's widths: content
            // at x 105 with a 5 px border gives 100, which has to equal the layer's own left edge.
            const ui::RECT r = Rect(), frame = desktop_test::manager_extents(x), in = desktop_test::x_content(x);
            return in.left - frame.left == r.left && in.top - frame.top == r.top;
        })) << "the X server does not have the pop-up where the layer has it";
        return x;
    }
    ui::RECT Rect() const {
        ui::RECT r{};
        ui::GetWindowRect(m_popup->Window(), &r);
        return r;
    }

    // Declared first among the members, so the message loop is there before the windows and is
    // destroyed after the pop-up pointer.
    platform::message_loop m_loop;
    pid_t m_wm = -1;
    Window m_dock = 0;
    ui::HWND m_main = nullptr;
    ChildEnvironment m_env;
    std::shared_ptr<TestPopup> m_popup;
};

TEST_F(PopupDesktop, AlwaysKeepsThePopupAboveAnotherActivatedWindowAndNeverDoesNot) {
    Display* d = desktop_test::xdisplay();
    // Both rules run in one test, so each pass ends by destroying its windows. Otherwise the
    // second would find the first pop-up in the stack.
    for (OnTop rule : {OnTop::always, OnTop::never}) {
        SCOPED_TRACE(static_cast<int>(rule));
        settings::video_on_top.set(rule);
        const Window x = Make();
        ASSERT_TRUE(x);
        // Another program's window over the pop-up, activated.
        const ui::RECT over = Rect();
        // Made with plain Xlib and not through the layer, so the layer knows nothing of it. It
        // starts at the pop-up's corner and so overlaps it, which makes the stacking order matter.
        const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), over.left, over.top, 300, 200, 0, 0, 0);
        XMapWindow(d, other);
        XFlush(d);
        ASSERT_TRUE(PumpUntil([&] { return Framed(other); })) << "the other window is not shown";
        Xdotool("windowactivate --sync " + std::to_string(other));
        if (rule == OnTop::always) {
            EXPECT_TRUE(PumpUntil([&] { return HasState(x, "_NET_WM_STATE_ABOVE"); })) << "not kept above";
            // The state is only a request to the manager, so the real stacking order is checked as
            // well.
            EXPECT_TRUE(PumpUntil([&] { return StackedAbove(x, other); }, 5)) << "the other window went above it";
        } else {
            EXPECT_TRUE(PumpUntil([&] { return StackedAbove(other, x); })) << "the other window stayed below";
            // Checked once the other window is on top, when the manager has dealt with the
            // activation.
            EXPECT_FALSE(HasState(x, "_NET_WM_STATE_ABOVE"));
        }
        XDestroyWindow(d, other);
        XFlush(d);
        ui::DestroyWindow(m_popup->Window());
        m_popup.reset();
        PumpUntil([] { return true; });
    }
}

TEST_F(PopupDesktop, WhilePlayingKeepsThePopupAboveOnlyWhileTheGraphRuns) {
    // Set before the pop-up is made, while running is still false, so it has to open without the
    // "above" state.
    settings::video_on_top.set(OnTop::while_playing);
    const Window x = Make();
    ASSERT_TRUE(x);
    EXPECT_FALSE(HasState(x, "_NET_WM_STATE_ABOVE"));
    m_popup->running = true;
    // Changing the flag alone tells the pop-up nothing. This call makes it ask GraphRunning()
    // again and pass the result on to the manager.
    m_popup->UpdateStatus();
    EXPECT_TRUE(PumpUntil([&] { return HasState(x, "_NET_WM_STATE_ABOVE"); })) << "not above while playing";
    m_popup->running = false;
    m_popup->UpdateStatus();
    EXPECT_TRUE(PumpUntil([&] { return !HasState(x, "_NET_WM_STATE_ABOVE"); })) << "still above when stopped";
}

TEST_F(PopupDesktop, TheMonitorsWorkAreaIsTheManagersAndADragEndingTenPixelsFromItsEdgeSnapsOnlyWithStickToEdge) {
    ui::MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(ui::GetMonitorInfo(ui::MonitorFromPoint(ui::POINT{960, 540}, ui::MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcMonitor, (ui::RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(info.rcWork, (ui::RECT{100, 0, 1920, 1080})) << "not the manager's work area";
    // The same drag is made twice and only the setting differs, so a different end position comes
    // from the setting.
    for (bool stick : {true, false}) {
        SCOPED_TRACE(stick);
        // Each case starts where the first did, not where the last one ended.
        ResetSettings();
        popup_stick_to_edge.set(stick);
        const Window x = Make();
        ASSERT_TRUE(x);
        const ui::RECT r = Rect();
        ui::RECT client{};
        ui::GetClientRect(m_popup->Window(), &client);
        // The press is aimed at the middle of the picture, clear of the seek bar strip along its
        // bottom.
        ui::POINT from{client.right / 2, client.bottom / 2};
        ui::ClientToScreen(m_popup->Window(), &from);
        // The window's left edge is to end 10 px right of the work area's.
        const int to_x = from.x - (r.left - 110);
        Xdotool("mousemove " + std::to_string(from.x) + " " + std::to_string(from.y));
        // A single pass over the queue, so the pop-up hears of the pointer before the button goes
        // down, and of the press before the pointer moves on.
        PumpUntil([] { return false; }, 0);
        Xdotool("mousedown 1");
        PumpUntil([] { return false; }, 0);
        // The drag goes in four steps with the queue handled in between, as a hand would do it.
        // From 960 to 430 they are 828, 695, 563 and 430; the last lands on to_x exactly whatever
        // the rounding. A step that has not moved the window is waited for up to 2 seconds but is
        // not a failure.
        for (int i = 1; i <= 4; ++i) {
            Xdotool("mousemove " + std::to_string(from.x + (to_x - from.x) * i / 4) + " " + std::to_string(from.y));
            PumpUntil([&] { return Rect().left != r.left; }, 2);
        }
        Xdotool("mouseup 1");
        // At 110 the edge is 10 px from the work area's edge at 100: with sticking it snaps there,
        // without it stays where the pointer put it.
        const int want = stick ? 100 : 110;
        EXPECT_TRUE(PumpUntil([&] { return Rect().left == want; }, 20))
            << "left edge at " << Rect().left << ", not " << want;
        // The X server has the window where the layer has it.
        const ui::RECT frame = desktop_test::manager_extents(x);
        // The layer's own rectangle was checked above. This asks the X server, which would show a
        // snap that reached only the layer's books.
        EXPECT_TRUE(PumpUntil([&] { return desktop_test::x_content(x).left - frame.left == want; }, 20))
            << "the frame's left edge is at " << desktop_test::x_content(x).left - frame.left;
        ui::DestroyWindow(m_popup->Window());
        m_popup.reset();
        PumpUntil([] { return true; });
    }
}

TEST_F(PopupDesktop, AStoredCentreOffTheScreenOpensInsideTheWorkArea) {
    // With a width of 640 this centre means edges at -620 and 20, so the little left on the screen
    // would lie wholly under the dock.
    popup_center_x.set(-300);
    popup_center_y.set(540);
    popup_width.set(640);
    popup_height.set(360);
    popup_closed.set(false);
    const Window x = Make();
    ASSERT_TRUE(x);
    const ui::RECT r = Rect();
    EXPECT_GE(r.left, 100) << "over the dock";
    EXPECT_LE(r.right, 1920);
    // The frame is measured and not just the content, since the border could reach over the dock
    // while the picture does not.
    const ui::RECT frame = desktop_test::manager_extents(x);
    EXPECT_GE(desktop_test::x_content(x).left - frame.left, 100) << "the X server has it over the dock";
}

// Two monitors of 1920x1080 side by side, on the X server of
// on_vnc_server.sh, under openbox.
TEST(VideoTwoMonitors, BothMonitorsAreListedWithTheManagersWorkAreaOnEach) {
    // The socket comes from the script that starts the server. Without it the test is skipped, not
    // failed, so it can be part of an ordinary run.
    const char* socket = std::getenv("TAM_VNC_SOCKET");
    if (!socket) GTEST_SKIP() << "needs the VNC server of on_vnc_server.sh";
    // Each group is x, y, width and height: the second monitor begins at 1920, where the first one
    // ends. The command has to succeed before the manager is started, so that it meets the final
    // layout.
    ASSERT_EQ(std::system(("python3 " TAM_VNC_SCREENS " '" + std::string(socket) + "' 0,0,1920,1080 1920,0,1920,1080")
                              .c_str()),
              0);
    video_test::core();
    pid_t wm = desktop_test::start_window_manager();
    ASSERT_GT(wm, 0) << "openbox did not start";
    {
        // The loop lives in an inner block so that it is gone before the window manager is
        // stopped.
        platform::message_loop loop;
        ASSERT_EQ(desktop_test::install_gtk_state(), "");
        // The monitor service: both monitors, each with the manager's work
        // area on it.
        const std::vector<unsigned long> area = RootWindows("_NET_WORKAREA");
        ASSERT_GE(area.size(), 4u);
        // Turns x, y, width and height into left, top, right and bottom, which is the form the
        // monitor calls answer in.
        const ui::RECT work{static_cast<ui::LONG>(area[0]), static_cast<ui::LONG>(area[1]),
                            static_cast<ui::LONG>(area[0] + area[2]), static_cast<ui::LONG>(area[1] + area[3])};
        auto& monitors = TheMultiMonitor();
        ASSERT_TRUE(PumpUntil([&] { return monitors.Count() == 2; })) << monitors.Count() << " monitors";
        // The points are the centres of the two monitors, so at.x - 960 and at.x + 960 are their
        // edges: 0 and 1920, then 1920 and 3840.
        for (ui::POINT at : {ui::POINT{960, 540}, ui::POINT{2880, 540}}) {
            SCOPED_TRACE(at.x);
            ui::MONITORINFO info{};
            info.cbSize = sizeof info;
            // DEFAULTTONULL gives no monitor for a point that lies on none. The nearest one would
            // hide a missing second monitor behind the first.
            ASSERT_TRUE(ui::GetMonitorInfo(ui::MonitorFromPoint(at, ui::MONITOR_DEFAULTTONULL), &info));
            EXPECT_EQ(info.rcMonitor, (ui::RECT{at.x - 960, 0, at.x + 960, 1080}));
            // The manager publishes one area for the whole desktop, so the part on a monitor is
            // their overlap. An area from 0 to 3840 gives 1920 to 3840 on the right-hand one.
            EXPECT_EQ(info.rcWork, (ui::RECT{std::max(info.rcMonitor.left, work.left), std::max<ui::LONG>(0, work.top),
                                              std::min(info.rcMonitor.right, work.right),
                                              std::min<ui::LONG>(1080, work.bottom)}));
        }
    }
    desktop_test::stop_window_manager(wm);
}

// A centre stored beyond the right-hand monitor (the monitor it was on is
// gone): the pop-up opens inside the nearest work area, its frame as the
// manager draws it included.
TEST(VideoTwoMonitors, AStoredCentreBeyondTheRightMonitorOpensInsideItsWorkArea) {
    const char* socket = std::getenv("TAM_VNC_SOCKET");
    if (!socket) GTEST_SKIP() << "needs the VNC server of on_vnc_server.sh";
    ASSERT_EQ(std::system(("python3 " TAM_VNC_SCREENS " '" + std::string(socket) + "' 0,0,1920,1080 1920,0,1920,1080")
                              .c_str()),
              0);
    video_test::core();
    pid_t wm = desktop_test::start_window_manager();
    ASSERT_GT(wm, 0) << "openbox did not start";
    {
        platform::message_loop loop;
        ASSERT_EQ(desktop_test::install_gtk_state(), "");
        ASSERT_TRUE(PumpUntil([&] { return TheMultiMonitor().Count() == 2; })) << TheMultiMonitor().Count();
        const std::vector<unsigned long> area = RootWindows("_NET_WORKAREA");
        ASSERT_GE(area.size(), 4u);
        // Only the right-hand monitor's share of the area: the left edge is at least 1920 and the
        // right at most 3840, so a pop-up that opened on the first monitor fails too.
        const ui::RECT work{std::max<ui::LONG>(1920, static_cast<ui::LONG>(area[0])),
                            static_cast<ui::LONG>(area[1]),
                            std::min<ui::LONG>(3840, static_cast<ui::LONG>(area[0] + area[2])),
                            static_cast<ui::LONG>(area[1] + area[3])};
        // The same environment as the fixture's, put together by hand because this test does not
        // use the fixture.
        ChildEnvironment env;
        env.make_player = [](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            return MakePlayer(std::move(canvas), DsPlayerZuParts{});
        };
        env.set_stat = [](const std::string&, const std::string&) {};
        env.bars.make_seek_bar = &StandInSeekBar;
        env.bars.opacity_of = [](ui::HWND) -> PopupBarOpacity* { return nullptr; };
        settings::video_border.set(Border::caption);
        popup_separate.set(true);
        // With a width of 640 the stored edges are 4080 and 4720, wholly past the desktop's end at
        // 3840.
        popup_center_x.set(4400);
        popup_center_y.set(540);
        popup_width.set(640);
        popup_height.set(360);
        popup_closed.set(false);
        auto popup = std::make_shared<TestPopup>(&PopupVideoFrameCallback::Instance(), history::Item{}, env);
        const ui::HWND w = popup->Create(ui::RECT{0, 0, 640, 360});
        ASSERT_TRUE(w);
        ui::ShowWindow(w, ui::SW_SHOW);
        Window x = 0;
        ASSERT_TRUE(PumpUntil([&] { return Framed(x = ui::gtk::native_window(w)); })) << "pop-up not shown";
        // Where the X server has the manager's frame, once it has it where
        // the layer placed it.
        ui::RECT outer{};
        EXPECT_TRUE(PumpUntil([&] {
            ui::RECT r{};
            ui::GetWindowRect(w, &r);
            const ui::RECT frame = desktop_test::manager_extents(x), in = desktop_test::x_content(x);
            outer = ui::RECT{in.left - frame.left, in.top - frame.top, in.right + frame.right,
                             in.bottom + frame.bottom};
            // All four sides have to agree, not only the corner, because the checks below also
            // rest on the right and bottom edges of the frame.
            return outer == r;
        })) << "the X server has the frame at " << outer.left << "," << outer.top << "-" << outer.right << ","
            << outer.bottom;
        EXPECT_GE(outer.left, work.left);
        EXPECT_LE(outer.right, work.right) << "past the right-hand monitor's work area";
        EXPECT_GE(outer.top, work.top);
        EXPECT_LE(outer.bottom, work.bottom);
        // The window goes while its object still exists, then the last reference, then one pass
        // over the queue, all inside the loop's lifetime.
        ui::DestroyWindow(w);
        popup.reset();
        PumpUntil([] { return true; });
        // No fixture clears up after this test, so it puts the global environment, the stored
        // centre and the two flags back itself.
        ThePopupEnvironment() = PopupEnvironment{};
        popup_separate.set(false);
        popup_center_x.set(kPopupPositionUnset);
        popup_center_y.set(kPopupPositionUnset);
        popup_closed.set(true);
    }
    desktop_test::stop_window_manager(wm);
}

} // namespace
