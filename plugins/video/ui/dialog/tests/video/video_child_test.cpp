// The video window as a user meets it on the headless backend: its creation
// and sizes, full screen on one or two monitors, the keys and the wheel
// reaching the playback control, mouse hiding, the context menu, and the
// opening of an item's media through its downloaders.
#include "plugins/video/input/video/video_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/core/ui/multi_monitor.h"
#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/graph/filters/subtitle_filter.h"
#include "plugins/video/input/graph/hresult.h"
#include "plugins/video/input/player/member_filters.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/renderers/vmr7_renderer.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/lav.h"
#include "plugins/video/extbin/members/vsfilter.h"
#include "plugins/video/testing/maintenance_choice.h"
#include "plugins/video/testing/site_peer.h"
#include "plugins/video/tests/support/page_host_run.h"
#include "plugins/video/tests/support/tls_nginx.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/filter_list_loop.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_playback.h"

namespace {

using namespace zu::video;
using ui::HWND;

// Work handed to the main thread waits here until a test drains it with run_all. TearDown does so
// once the windows are gone, and the case of a window destroyed during its open does so after the
// opening thread has been joined.
service_factory_single_t<tam_testing::held_queue, main_thread_queue> g_main_queue;

// The player's message loop's filters, as a window registers them.
service_factory_single_t<tam_testing::filter_list_loop> g_loop;

// A panel (kind 2 or 1) or the pop-up's host (kind 0), with the panel's
// window as parent; the panel answers 33129 with menu_answer.
class Host : public FrameCallback {
public:
    int Kind() override { return kind; }
    HWND Parent() override { return parent; }
    bool Autoplay() override { return autoplay; }
    void SetAutoplay(bool on) override { autoplay = on; }
    bool FitToVideo() override { return fit; }
    void SetFitToVideo(bool on) override { fit = on; }
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    // Counted rather than acted on: a test notes the count before an open and expects it to be
    // exactly one higher once the picture shows.
    void VideoStateChanged() override { ++state_changes; }
    ui::COLORREF TextColour() override { return 0xFFFFFF; }
    ui::COLORREF BackgroundColour() override { return 0; }
    // Make overwrites this with its own argument, so the kind has to be passed to Make; setting it
    // here beforehand has no effect.
    int kind = 2;
    HWND parent = nullptr;
    bool autoplay = false;
    bool fit = false;
    int state_changes = 0;
};

ui::LRESULT PanelProc(HWND hwnd, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam);
// What PanelProc answers when the window asks its parent about the context menu. 1 means the panel
// claims the menu and the window opens none; 0 lets the window open its own. It is a global
// because a window procedure has no way to the fixture, so SetUp puts it back to 0 for each test.
ui::LRESULT g_menu_answer = 0;
int g_menu_asked = 0;

// Answers the menu question from the globals and counts it, so a test can tell that the panel was
// asked and not merely that no menu came up. Other messages take the default course.
ui::LRESULT PanelProc(HWND hwnd, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (message == kParentMenuMessage) {
        ++g_menu_asked;
        return g_menu_answer;
    }
    return ui::DefWindowProc(hwnd, message, wparam, lparam);
}

const char* PanelClass() {
    // The initialiser of a function-local static runs once per process, so the class is registered
    // a single time although SetUp asks for its name before each test.
    static const bool done = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &PanelProc;
        wc.lpszClassName = "video_test_panel";
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)done;
    return "video_test_panel";
}

// Base of the window fixtures. SetUp builds a panel window and an environment of fakes, a test
// adjusts env, item and host, and Make then builds the Child from them. Changes to env or item
// belong before Make, since the Child gets both in its constructor; what the lambdas read through
// this, such as reference or playback, may change later.
class ChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        g_menu_answer = 0;
        g_menu_asked = 0;
        // A borderless pop-up, so its client area is the full 800x600. The full-screen test relies
        // on that when it expects the window back at 800x600 inside this parent.
        host.parent = ui::CreateWindowEx(0, PanelClass(), "panel", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 800, 600,
                                         nullptr, nullptr, nullptr, nullptr);
        env.playback = [this]() -> playback_control* { return &playback; };
        // Looks at reference_source on each call and falls back to the atomic. The std::function
        // itself is not guarded, and the renderer's callback in ShowTest reads it too, so a test
        // assigns it before it opens a video.
        env.reference_time = [this] { return reference_source ? reference_source() : reference.load(); };
        env.window_count = [] { return 1; };
        env.set_stat = [this](const std::string& key, const std::string& text) { stats[key] = text; };
        env.make_player = [](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            return MakePlayer(std::move(canvas), DsPlayerZuParts{});
        };
        // The two forms put the URL on different sides of the separator, so a stat text shows
        // which form the window asked for and with which separator: "full | /x.mp4" is the full
        // form with " | ".
        env.describe = [](const sa::Media& media, bool full, const std::string& separator) {
            const std::string url = ctx::GetStringOr(media.props, "url", "?");
            return full ? "full" + separator + url : url + separator + "short";
        };
        // These cases are about the window itself: its pop-up bars make no
        // seek bar, which would follow the player's services.
        env.bars.make_seek_bar = nullptr;
        // Settings belong to the process and not to the fixture. They get known values here and
        // are put back in TearDown, so that one test's choice does not reach the next.
        settings::video_mouse_hide.set(MouseHide::always);
        settings::video_fs_off_when_deactivated.set(true);
        settings::fullscreen_monitor.set("");
        // Looks up child at each message, so it works before Make, after a reset and after a
        // second Make in the same test. The null check covers the times without a window.
        driver.set_pretranslate([this](ui::MSG& m) { return child && child->PreTranslateMessage(m); });
    }
    // The order matters. The message hook goes first so that no later message reaches a Child
    // being torn down, then the child window, the Child and the panel go, and at the end the pump
    // and the queue handle what their destruction left behind.
    void TearDown() override {
        driver.set_pretranslate(nullptr);
        // Several tests close or destroy the window themselves, so the handle may be stale by now;
        // IsWindow keeps it from being destroyed twice.
        if (child && child->Window() && ui::IsWindow(child->Window())) ui::DestroyWindow(child->Window());
        child.reset();
        if (ui::IsWindow(host.parent)) ui::DestroyWindow(host.parent);
        driver.pump();
        g_main_queue.get_static_instance().run_all();
        settings::video_mouse_hide.reset();
        settings::video_fs_off_when_deactivated.reset();
        settings::fullscreen_monitor.set("");
    }
    // Builds a fresh Child from the current host, item and env and pumps once, so that messages
    // posted during creation are handled before the test goes on. A test that calls it a second
    // time resets child first, so the old window's object is gone before the new one is made.
    HWND Make(int kind = 2) {
        host.kind = kind;
        child = std::make_shared<Child>(&host, item, env);
        // The rectangle does not decide the window's size: the creation test finds 200x100 after
        // this call. Tests that depend on the size set it with SetWindowPos.
        HWND w = child->Create(ui::RECT{0, 0, 640, 360});
        EXPECT_TRUE(w);
        driver.pump();
        return w;
    }
    // Screen coordinates. The rectangle stays all zero if the window no longer exists.
    ui::RECT Rect(HWND w) {
        ui::RECT r{};
        ui::GetWindowRect(w, &r);
        return r;
    }
    // True only when all the given bits are set, so one call can ask for WS_POPUP and WS_MAXIMIZE
    // together. To check that a style is absent, pass a single bit, since a false answer for
    // several bits says only that one of them is missing.
    bool Style(HWND w, ui::DWORD bits) { return (ui::GetWindowLongPtr(w, ui::GWL_STYLE) & bits) == bits; }
    // Sent and not posted, so the command's direct effects are there on return. What the window
    // posts to itself in answer still needs a pump.
    void Command(ui::UINT id) { ui::SendMessage(child->Window(), ui::WM_COMMAND, id, 0); }

    ui::test::Driver driver;
    Host host;
    ChildEnvironment env;
    // Owns the recorder through its service reference count; the reference below only gives
    // shorter access to the same object.
    service_ptr_t<tam_testing::recording_playback> playback_ptr = new service_impl_t<tam_testing::recording_playback>();
    // Bound to what playback_ptr points to, so it has to stay declared after it: members are
    // initialised in the order of their declaration.
    tam_testing::recording_playback& playback = *playback_ptr;
    // In units of 100 ns, so 20000000 stands for 2 s. Atomic because it is read outside the test's
    // own thread while the test changes it.
    std::atomic<int64_t> reference{0};
    // When set, the reference time comes from here instead.
    std::function<int64_t()> reference_source;
    // Keeps the last text for each key. Earlier values are lost, so a test that cares about a
    // passing state reads it while that state lasts.
    std::map<std::string, std::string> stats;
    // Handed to the Child by Make. Changing it afterwards does not replace the window's item;
    // SetItem is the way to do that.
    history::Item item;
    std::shared_ptr<Child> child;
    video_test::LogRecorder lines;
};

TEST_F(ChildTest, CreationGivesTheSmallWindowAHiddenCanvasAndTheMenuTexts) {
    HWND w = Make();
    ui::RECT r = Rect(w);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    ASSERT_TRUE(child->Canvas());
    EXPECT_EQ(ui::GetWindowLongPtr(child->Canvas(), ui::GWLP_ID), 2001);
    EXPECT_FALSE(Style(child->Canvas(), ui::WS_VISIBLE));
    EXPECT_EQ(child->EntryText(kCmdVideoText), "Video: N/A");
    EXPECT_EQ(child->EntryText(kCmdFrameText), "Frame: 200x100");
    // SWP_NOMOVE makes the two zeros meaningless; just the size changes. The frame text and the
    // canvas are then checked against the new size, which shows that both follow a resize and are
    // not fixed at creation.
    ui::SetWindowPos(w, nullptr, 0, 0, 640, 360, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
    EXPECT_EQ(child->EntryText(kCmdFrameText), "Frame: 640x360");
    ui::RECT canvas = Rect(child->Canvas());
    EXPECT_EQ(canvas.right - canvas.left, 640) << "the canvas follows the client area";
    EXPECT_EQ(canvas.bottom - canvas.top, 360);
}

TEST_F(ChildTest, APanelCarriesTheSeekBarOnlyInFullScreenAndThePopupAlways) {
    int made = 0;
    // Stands in for the real seek bar: a plain layered window 20 px high along the bottom of the
    // rectangle it is given, counted in made. It replaces the null maker that SetUp installs and
    // has to be set before Make.
    env.bars.make_seek_bar = [&](FrameCallback*, HWND owner, const ui::RECT& r) {
        ++made;
        return ui::CreateWindowEx(ui::WS_EX_LAYERED | ui::WS_EX_NOACTIVATE, "Static", "", ui::WS_POPUP, r.left,
                                  r.bottom - 20, r.right - r.left, 20, owner, nullptr, nullptr, nullptr);
    };
    Make(2);
    ASSERT_NE(nullptr, child->Bars());
    EXPECT_EQ(nullptr, child->Bars()->SeekBar());
    Command(kCmdFullScreen);
    ASSERT_TRUE(child->IsFullScreen());
    // The handle is kept so that the test can check, after full screen ends, that the bar's window
    // was destroyed and not merely forgotten.
    const HWND bar = child->Bars()->SeekBar();
    ASSERT_NE(nullptr, bar);
    // It stands in the topmost band with the window.
    EXPECT_TRUE(ui::GetWindowLongPtr(bar, ui::GWL_EXSTYLE) & ui::WS_EX_TOPMOST);
    Command(kCmdFullScreen);
    EXPECT_EQ(nullptr, child->Bars()->SeekBar());
    EXPECT_FALSE(ui::IsWindow(bar));
    // The panel's window and its Child go before the second Make, so the next window starts
    // without anything of the first one's bars.
    ui::DestroyWindow(child->Window());
    child.reset();

    Make(0);
    EXPECT_NE(nullptr, child->Bars()->SeekBar());
    // One bar for the panel's stay in full screen and one for the pop-up at its creation. A bar
    // made early for the panel, or made twice on entering full screen, would raise the count.
    EXPECT_EQ(2, made);
}

TEST_F(ChildTest, DoubleClickAltEnterAndTheCommandToggleFullScreenAndEscapeLeavesIt) {
    HWND w = Make();
    ui::SetWindowPos(w, nullptr, 0, 0, 640, 360, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
    // The command.
    Command(kCmdFullScreen);
    EXPECT_TRUE(child->IsFullScreen());
    Command(kCmdFullScreen);
    EXPECT_FALSE(child->IsFullScreen());
    // A double click.
    driver.mouse_move(w, 100, 50);
    // Two presses at the same place with no time advanced between them, so they count as one
    // double click.
    driver.mouse_down();
    driver.mouse_up();
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    EXPECT_TRUE(child->IsFullScreen());
    // Esc in full screen leaves it and keeps the window.
    Command(kCmdCancel);
    driver.pump();
    EXPECT_FALSE(child->IsFullScreen());
    EXPECT_TRUE(ui::IsWindow(w));
    // Alt+Enter.
    ui::SetFocus(w);
    driver.key("Alt+Enter");
    EXPECT_TRUE(child->IsFullScreen());
    driver.key("Alt+Enter");
    EXPECT_FALSE(child->IsFullScreen());
    // Esc outside full screen closes the window.
    Command(kCmdCancel);
    driver.pump();
    EXPECT_FALSE(ui::IsWindow(w));
}

TEST_F(ChildTest, KeysAndTheWheelReachThePlaybackControl) {
    HWND w = Make();
    ui::SetFocus(w);
    driver.key("Space");
    // Space depends on the playing state. While the recorder says it plays, the key gives "pause
    // 1"; with playing false the same key gives "start 1". Both forms appear in the expected list
    // below.
    playback.playing = false;
    driver.key("Space");
    driver.key_down(ui::VK_OEM_PERIOD);
    driver.key_up(ui::VK_OEM_PERIOD);
    driver.pump();
    driver.key("Up");
    driver.key("Down");
    // The wheel goes to the window under the pointer, so the pointer is put over the video first.
    driver.mouse_move(w, 50, 50);
    driver.wheel(1);
    driver.wheel(-1);
    driver.pump();
    // The calls in order: two for Space, one for the period key, then a volume pair for Up and
    // Down and the same pair for one wheel notch each way.
    EXPECT_EQ(playback.calls, (std::vector<std::string>{"pause 1", "start 1", "stop", "volume up", "volume down",
                                                        "volume up", "volume down"}));
}

TEST_F(ChildTest, FullScreenTakesTheNamedMonitorElseTheNearestAndAPanelWindowGoesBackIntoItsParent) {
    // Two monitors side by side, the second smaller. Each work area is 40 px shorter than its
    // monitor, so the bottom edge tells them apart: full screen has to reach 1080 and 1024, not
    // 1040 and 984.
    driver.backend().set_monitors({ui::monitor{ui::RECT{0, 0, 1920, 1080}, ui::RECT{0, 0, 1920, 1040}, 96},
                                   ui::monitor{ui::RECT{1920, 0, 3200, 1024}, ui::RECT{1920, 0, 3200, 984}, 96}});
    // Makes the program's monitor list take up the set just given to the backend; the choice of a
    // monitor by name depends on that list.
    TheMultiMonitor().Refresh();
    HWND w = Make();
    // Nearest: the panel stands on the first monitor.
    child->SetFullScreen(true);
    EXPECT_EQ(ui::GetParent(w), nullptr) << "a top-level popup";
    EXPECT_TRUE(Style(w, ui::WS_POPUP | ui::WS_MAXIMIZE));
    EXPECT_FALSE(Style(w, ui::WS_CHILD));
    ui::RECT r = Rect(w);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1920);
    EXPECT_EQ(r.bottom, 1080);
    child->SetFullScreen(false);
    EXPECT_EQ(ui::GetParent(w), host.parent);
    EXPECT_TRUE(Style(w, ui::WS_CHILD));
    EXPECT_FALSE(Style(w, ui::WS_MAXIMIZE));
    // The window was 200x100 before full screen. Coming back it fills its parent's client area and
    // does not return to the earlier size.
    r = Rect(w);
    EXPECT_EQ(r.right - r.left, 800) << "the parent's client size";
    EXPECT_EQ(r.bottom - r.top, 600);
    // The named monitor.
    settings::fullscreen_monitor.set("HEADLESS-2");
    child->SetFullScreen(true);
    r = Rect(w);
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.right, 3200);
    EXPECT_EQ(r.bottom, 1024);
    child->SetFullScreen(false);
    DestroyProgramServicesWindow();
}

TEST_F(ChildTest, DeactivatingTheProgramLeavesFullScreenOnlyWhenTheSettingIsOn) {
    HWND w = Make();
    child->SetFullScreen(true);
    // The window has to be active first, or switching to another program would not deactivate it.
    // The second half repeats this because the first switch took the activation away.
    ui::SetActiveWindow(w);
    settings::video_fs_off_when_deactivated.set(false);
    driver.activate_other_program();
    EXPECT_TRUE(child->IsFullScreen());
    ui::SetActiveWindow(w);
    settings::video_fs_off_when_deactivated.set(true);
    driver.activate_other_program();
    EXPECT_FALSE(child->IsFullScreen());
}

TEST_F(ChildTest, MouseHidingFollowsItsModeTheDistanceAndTheLeaving) {
    HWND w = Make();
    ui::SetWindowPos(w, nullptr, 0, 0, 640, 360, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
    // Mode 1 outside full screen never hides.
    settings::video_mouse_hide.set(MouseHide::in_fullscreen);
    // The two moves are 90 px apart, more than the distance that counts in the other mode, so the
    // pointer's staying visible comes from the mode and not from a move too small to count.
    driver.mouse_move(w, 10, 10);
    driver.mouse_move(w, 100, 10);
    driver.advance(4000);
    EXPECT_TRUE(child->PointerVisible());
    // Mode 2: a move of more than 48 px shows it, hidden 3000 ms later.
    settings::video_mouse_hide.set(MouseHide::always);
    driver.mouse_move(w, 200, 10);
    // Checks the limit from both sides: still visible after 2999 ms, hidden with the last
    // millisecond.
    driver.advance(2999);
    EXPECT_TRUE(child->PointerVisible());
    driver.advance(1);
    EXPECT_FALSE(child->PointerVisible());
    // 40 px does not bring it back; 60 px does.
    driver.mouse_move(w, 240, 10);
    driver.pump();
    EXPECT_FALSE(child->PointerVisible());
    // The distance counts from where the pointer was last shown, x = 200, and not from the
    // previous move. 240 is 40 px away and stays hidden. 260 is just 20 px from 240 but 60 px from
    // 200, so it shows the pointer. Measuring from move to move would let a slow drag keep it
    // hidden.
    driver.mouse_move(w, 260, 10);
    driver.pump();
    EXPECT_TRUE(child->PointerVisible());
    driver.advance(3000);
    EXPECT_FALSE(child->PointerVisible());
    // After leaving, the next move shows it, however small.
    ui::SendMessage(w, ui::WM_MOUSELEAVE, 0, 0);
    // Only 2 px from the last place, far below the 48 px limit; the leaving message is what makes
    // this move count.
    driver.mouse_move(w, 262, 10);
    driver.pump();
    EXPECT_TRUE(child->PointerVisible());
}

TEST_F(ChildTest, APanelThatClaimsTheMenuGetsItAndAKeyboardMenuOpensAtTheCentre) {
    HWND w = Make(2);
    g_menu_answer = 1;
    // No menu opens: the driver fails the test for a menu without a script.
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(10, 10));
    EXPECT_EQ(g_menu_asked, 1);
    g_menu_answer = 0;
    ui::RECT r = Rect(w);
    ui::RECT shown{};
    std::vector<ui::test::menu_item_state> items;
    // The script runs while the menu is open, which is inside the SendMessage below, so it is
    // registered first. It also has to end the menu, or that call would not return.
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        // The driver's menu object gives the handle but not the place on the screen, so the window
        // showing this menu is looked up in the list of open menus.
        for (auto& [m, window] : ui::detail::open_menus())
            if (m == menu.handle()) ui::GetWindowRect(window, &shown);
        menu.dismiss();
    });
    // A position of (-1, -1) is how Windows marks a context menu asked for from the keyboard.
    // There is no pointer position to use then, so the menu opens at the middle of the window.
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(-1, -1));
    EXPECT_EQ(shown.left, (r.left + r.right) / 2);
    EXPECT_EQ(shown.top, (r.top + r.bottom) / 2);
    bool fit = false;
    for (auto& i : items) fit = fit || i.text == "Fit to video";
    EXPECT_TRUE(fit) << "a panel has the entry";
}

TEST_F(ChildTest, ThePopupsMenuHasNoFitToVideoAndShowsTheTexts) {
    host.kind = 0;
    HWND w = Make(0);
    std::vector<ui::test::menu_item_state> items;
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(-1, -1));
    EXPECT_EQ(g_menu_asked, 0) << "the pop-up asks no panel";
    std::vector<std::string> texts;
    // Separators become "-" so that the whole menu can be printed as one readable list when a
    // count is wrong.
    for (auto& i : items) texts.push_back(i.separator ? "-" : i.text);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Fit to video"), 0) << testing::PrintToString(texts);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Video: N/A"), 1) << testing::PrintToString(texts);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Full screen"), 1);
}

TEST(FitSize, KeepsTheVideosShapeInTheGivenSize) {
    struct Case {
        long w, h;
        ui::SIZE given, expected;
        bool answer;
    };
    // The video is made as large as the given size allows. 1920x1080 in 800x600 is bound by the
    // width: 800 * 1080 / 1920 = 450. 640x480 in 800x450 is bound by the height: 450 * 640 / 480 =
    // 600. A zero on either side gives false and leaves the size as it was.
    const std::vector<Case> cases = {
        {1920, 1080, {800, 600}, {800, 450}, true},
        {640, 480, {800, 450}, {600, 450}, true},
        {1920, 1080, {0, 600}, {0, 600}, false},
        {0, 1080, {800, 600}, {800, 600}, false},
        {1920, 0, {800, 600}, {800, 600}, false},
        {1920, 1080, {800, 0}, {800, 0}, false},
        {1000, 3, {800, 600}, {800, 3}, true}, // 2.4 rounds up
    };
    for (const auto& c : cases) {
        // FitSize writes its result into its argument, so each case works on a copy and keeps the
        // given size for comparison.
        ui::SIZE s = c.given;
        EXPECT_EQ(FitSize(c.w, c.h, s), c.answer) << c.w << "x" << c.h;
        EXPECT_EQ(s.cx, c.expected.cx) << c.w << "x" << c.h;
        EXPECT_EQ(s.cy, c.expected.cy) << c.w << "x" << c.h;
    }
}

TEST(ElapsedText, WholeSecondsThenMinutesThenHours) {
    // The time is rounded to whole milliseconds before it is split into units. 59.9996 s becomes
    // 60000 ms and shows as 1:00.000; splitting first would give sixty seconds in the seconds
    // field. 3599.9996 carries through minutes into hours the same way, and 0.0005 rounds up to
    // 0.001.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0004, "0.000"}, {59.9996, "1:00.000"}, {65.5, "1:05.500"}, {3725.25, "1:02:05.250"}, {0.0005, "0.001"},
        {3599.9996, "1:00:00.000"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ElapsedText(seconds), text) << seconds;
}

TEST(UrlForDownloader, TheSplitterGetsALocalItemsPathAndARemoteItemNoFileUrl) {
    using provider::Video;
    // The last argument says whether the item itself is local. The scheme is recognised in
    // capitals too, and its prefix is cut off for the splitter alone; the other two downloaders
    // get the text unchanged, with its letter case kept.
    EXPECT_EQ(UrlForDownloader("FILE:///tmp/x.mp4", provider::video_s2_splitter, true), "/tmp/x.mp4");
    EXPECT_EQ(UrlForDownloader("FILE:///tmp/x.mp4", provider::video_tam_deridod, true), "FILE:///tmp/x.mp4");
    EXPECT_EQ(UrlForDownloader("FILE:///tmp/x.mp4", provider::video_tamberlyne, true), "FILE:///tmp/x.mp4");
    // A file URL under a remote item gives no value at all, so the caller has nothing to hand to a
    // downloader. An http URL passes unchanged for the same item.
    EXPECT_EQ(UrlForDownloader("file:///tmp/x.mp4", provider::video_s2_splitter, false), std::nullopt);
    EXPECT_EQ(UrlForDownloader("file:///tmp/x.mp4", provider::video_tam_deridod, false), std::nullopt);
    EXPECT_EQ(UrlForDownloader("http://127.0.0.1/x.mp4", provider::video_s2_splitter, false),
              "http://127.0.0.1/x.mp4");
}

} // namespace

namespace {

// A source of downloader kinds 0 and 1 that fails to load: it tells 42 of
// 100 while it waits (up to wait_ms, or until aborted), then answers E_FAIL.
class FailingSource final : public graph::BaseFilter, public graph::IFileSourceFilter, public graph::IAMOpenProgress {
public:
    FailingSource() : graph::BaseFilter(graph::CLSID{0x5A5A0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, "Failing") {}
    // Answers for the two extra interfaces, through which a caller loads the source and asks for
    // its progress, and leaves the rest to BaseFilter.
    graph::HRESULT QueryInterface(graph::REFIID id, void** out) override {
        if (!out) return graph::E_POINTER;
        GRAPH_ANSWER(graph::IFileSourceFilter)
        GRAPH_ANSWER(graph::IAMOpenProgress)
        return graph::BaseFilter::QueryInterface(id, out);
    }
    // Each interface base brings its own AddRef and Release. Both forward to BaseFilter, so there
    // is one count whichever interface pointer is used.
    graph::ULONG AddRef() override { return graph::BaseFilter::AddRef(); }
    graph::ULONG Release() override { return graph::BaseFilter::Release(); }
    // No pins are needed: Load fails, so the graph does not come to the point of connecting this
    // source.
    int GetPinCount() override { return 0; }
    graph::BasePin* GetPin(int) override { return nullptr; }
    // Runs on the opening thread and holds it for up to wait_ms. An abort ends the wait early
    // unless ignore_abort is set, and then the full time passes. The result is E_FAIL in each
    // case, so an aborted load and a failed one look the same to the caller.
    graph::HRESULT Load(const std::string& location, const graph::MediaType*) override {
        loaded = location;
        {
            // The static copy has a lock of its own, so a test can see which location is being
            // loaded while this call is still waiting.
            std::lock_guard g(last_lock);
            last_loaded = location;
        }
        std::unique_lock g(lock);
        // The predicate is checked before the wait starts, so an abort that came earlier is not
        // lost, and with wait_ms at 0 the call returns at once.
        changed.wait_for(g, std::chrono::milliseconds(wait_ms), [&] { return aborted && !ignore_abort; });
        return graph::E_FAIL;
    }
    graph::HRESULT GetCurFile(std::string* location, graph::MediaType*) override {
        *location = loaded;
        return graph::S_OK;
    }
    graph::HRESULT QueryProgress(int64_t* total, int64_t* current) override {
        *total = 100;
        *current = 42;
        return graph::S_OK;
    }
    // Counts even when ignore_abort makes the wait go on, so a test can check how often the window
    // asked for the abort apart from whether it worked.
    graph::HRESULT AbortOperation() override {
        ++aborts;
        // The flag changes under the same lock that the wait uses. Otherwise the notification
        // could fall between the wait's check and its sleep and be missed.
        std::lock_guard g(lock);
        aborted = true;
        changed.notify_all();
        return graph::S_OK;
    }
    // Static because the player makes the sources through parts.make_source and the tests hold no
    // pointer to them. The values therefore outlive a test, and OpenTest::SetUp puts these three
    // back.
    static inline std::atomic<int> wait_ms{0};
    static inline std::atomic<int> aborts{0};
    static inline std::atomic<bool> ignore_abort{false};
    static inline std::mutex last_lock;
    // Not cleared by SetUp. A test that waits for a load by looking at this text has to clear it
    // first, or it would see the previous test's location.
    static inline std::string last_loaded;
    std::string loaded;
    std::mutex lock;
    std::condition_variable changed;
    // Belongs to one source and is guarded by lock. A fresh open makes a new source, so an earlier
    // abort does not carry over to it.
    bool aborted = false;
};

// Adds the opening of media to the window tests. The player is the real one built from parts whose
// outside pieces are replaced, the order of the downloaders comes from the test, and the source
// that parts makes fails by default. A test changes item, order and parts, calls Make and posts
// WM_VIDEO_OPEN with code 1.
class OpenTest : public ChildTest {
protected:
    void SetUp() override {
        // First, because it fills env as well. Run later it would put the plain player maker back
        // over the one set below.
        ChildTest::SetUp();
        FailingSource::wait_ms = 0;
        FailingSource::aborts = 0;
        FailingSource::ignore_abort = false;
        item.info = zu::ItemInfo("zu+https://example.test/watch?v=abc");
        parts = DsPlayerZuParts::Defaults();
        // Filters come from the table of built-in classes alone, so the graph does not depend on
        // what is installed on the machine. An unknown class or a failed creation gives null.
        parts.create = [](const GUID&, const graph::CLSID& clsid, bool* is_private) -> graph::ComPtr<graph::IBaseFilter> {
            if (is_private) *is_private = false;
            auto entry = extbin::FindBuiltinClass(clsid);
            graph::ComPtr<graph::IUnknown> object;
            if (!entry || graph::FAILED(entry->create(clsid, object))) return nullptr;
            return object.As<graph::IBaseFilter>();
        };
        // Everything is usable except the subtitle renderer, so graphs are built without it unless
        // a test says otherwise.
        parts.usable = [](const GUID& member) { return member != extbin::kVsfilterId; };
        parts.make_source = [](provider::Video, const std::string&) {
            // Attach takes over the reference the new object starts with and adds none, so the
            // ComPtr is the sole owner. The cast goes through BaseFilter because the class has
            // several interface bases.
            return graph::ComPtr<graph::IBaseFilter>::Attach(static_cast<graph::BaseFilter*>(new FailingSource()));
        };
        parts.source_error = [](graph::IBaseFilter*) { return std::string(); };
        parts.park = [](graph::IBaseFilter*, int) {};
        parts.now_playing = [] { return zu::ItemInfo(); };
        // Reads parts when a player is made and not when the lambda is, so a test may still change
        // parts up to the open. The counter shows how many players a series of requests took.
        env.make_player = [this](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            ++players;
            return MakePlayer(std::move(canvas), parts);
        };
        // Asked for once in an open, which is why the tests use orders as the number of opens that
        // really ran.
        env.downloaders = [this](const sa::Media&) {
            ++orders;
            return order;
        };
        // Counts and leaves the list alone, so the first medium stays first and becomes the chosen
        // one.
        env.select_quality = [this](sa::MediaList&) { ++selections; };
        env.view_order = [](sa::MediaList&) {};
    }
    // A copy of the fixture's item with one new medium, as a hand-over of the next item would
    // bring it.
    history::Item Next(const std::string& url) {
        history::Item next = item;
        next.media = {Media(url)};
        return next;
    }
    static std::shared_ptr<sa::Media> Media(const std::string& url) {
        auto m = std::make_shared<sa::Media>();
        m->props.Set("url", url);
        return m;
    }
    // Pumps until the opening thread has reported and its request is done.
    void WaitForOpen(double seconds = 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            driver.pump();
            if (!child->Opening()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the open did not end";
    }
    // Five seconds of 320x240 at 25 pictures a second. One picture therefore lasts 40 ms, or
    // 400000 in units of 100 ns, which is the tolerance the timing tests use. The test pattern
    // changes from picture to picture, so a comparison of pixels can tell neighbours apart.
    std::string MakeClip() {
        const std::string path = dir / "clip.mp4";
        video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 "
                         "-pix_fmt yuv420p -c:a aac",
                         path);
        return path;
    }
    // The canvas's pixels as the screen keeps them (0x00RRGGBB).
    std::vector<uint32_t> CanvasPixels() {
        // The child windows' pixels are kept with their top-level window, so the canvas is cut out
        // of the panel's picture. Both rectangles are in screen coordinates and the panel's corner
        // is subtracted. The result is empty when nothing has been drawn.
        auto* shown = driver.backend().find(host.parent);
        std::vector<uint32_t> out;
        if (!shown || !shown->pixels) return out;
        ui::RECT canvas = Rect(child->Canvas()), panel = Rect(host.parent);
        for (int y = canvas.top; y < canvas.bottom; ++y)
            for (int x = canvas.left; x < canvas.right; ++x)
                out.push_back(shown->pixels->pixels[std::size_t(y - panel.top) * shown->pixels->width + (x - panel.left)] &
                              0xFFFFFF);
        return out;
    }

    DsPlayerZuParts parts;
    // By default the failing source is tried first and the splitter second, which exercises the
    // step from one downloader to the next.
    std::vector<provider::Video> order{provider::video_tam_deridod, provider::video_s2_splitter};
    // The open thread counts orders while the test thread reads them.
    int players = 0, selections = 0;
    std::atomic<int> orders{0};
    // Holds the clips and the other files a test writes. It belongs to the fixture, so the files
    // still exist while TearDown takes the window down.
    video_test::TestDir dir;
};

TEST_F(OpenTest, ThreeHandOversGiveOneMessageWithTheLastItem) {
    Make();
    for (const char* url : {"/a.mp4", "/b.mp4", "/c.mp4"}) {
        history::Item next = item;
        next.media = {Media(url)};
        child->SetItem(next);
    }
    // Checked before the pump. The first hand-over posts the message, the next two find it waiting
    // and just replace the item, so the single message later delivers the third one.
    EXPECT_EQ(lines.matching("skipped (already posted)").size(), 2u);
    EXPECT_EQ(lines.matching("open-from-replaced: posting").size(), 1u);
    driver.pump();
    EXPECT_EQ(lines.matching("open-from-replaced: received: ").size(), 1u);
    ASSERT_EQ(child->Item().media.size(), 1u);
    EXPECT_EQ(ctx::GetStringOr(child->Item().media[0]->props, "url", ""), "/c.mp4");
    ASSERT_TRUE(child->ChosenMedia());
    EXPECT_EQ(ctx::GetStringOr(child->ChosenMedia()->props, "url", ""), "/c.mp4");
}

TEST_F(OpenTest, OneExternalMediaIsChosenWithoutTheCriteriaAndNoMatchOpensNothing) {
    auto external = Media("/x.mp4");
    external->props.Set("external", "true");
    item.media = {external};
    Make();
    // A single medium marked external is taken as it is, without the quality selection being
    // asked.
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(child->ChosenMedia(), external);
    EXPECT_EQ(stats["video_file_stats"], "full | /x.mp4");

    item.media = {Media("/a.mp4"), Media("/b.mp4")};
    // A selection that empties the list stands for criteria that nothing meets. Autoplay is on as
    // well, so that the missing open is due to the empty choice and not to a window that would not
    // have started anyway.
    env.select_quality = [](sa::MediaList& media) { media.clear(); };
    host.autoplay = true;
    child.reset();
    Make();
    EXPECT_FALSE(child->ChosenMedia());
    EXPECT_EQ(lines.matching("no streams matched quality settings").size(), 1u);
    EXPECT_EQ(stats["video_file_stats"], "");
    driver.pump();
    EXPECT_FALSE(child->OpenThreadRunning());
    EXPECT_EQ(orders, 0) << "no open";
}

TEST_F(OpenTest, FourHundredMediaGiveThreeHundredSourceEntriesAndAPickOpensIt) {
    for (int i = 0; i < 400; ++i) item.media.push_back(Media("/m" + std::to_string(i) + ".mp4"));
    // Holds runs of spaces so that the stat text below can show them reduced to single ones:
    // "/m4.mp4  |   wide    text" becomes "/m4.mp4 | wide text".
    env.describe = [](const sa::Media& media, bool, const std::string&) {
        return ctx::GetStringOr(media.props, "url", "") + "  |   wide    text";
    };
    Make();
    const auto entries = child->SourceEntries();
    // The list stops where the range of source commands ends. The first and the last entry carry
    // the first and last id, so the 300 entries use up the range, and the remaining 100 media
    // cannot be picked from the menu.
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries.front().first, kCmdSourceFirst);
    EXPECT_EQ(entries.back().first, kCmdSourceLast);
    EXPECT_EQ(child->SourceChoice(), kCmdSourceFirst) << "the chosen one's entry";
    order.clear(); // the open fails at once
    child->SelectSource(kCmdSourceFirst + 4);
    EXPECT_EQ(stats["video_file_stats"], "/m4.mp4 | wide text");
    EXPECT_EQ(ctx::GetStringOr(child->ChosenMedia()->props, "url", ""), "/m4.mp4");
    // Still 0 right after the pick: the choice changes at once, but the open is a posted message
    // that runs in the wait below.
    EXPECT_EQ(orders, 0);
    WaitForOpen();
    EXPECT_EQ(orders, 1) << "code 1 was posted";
    // Again, with a graph: nothing.
    graph::ComPtr<graph::IFilterGraph2> g;
    std::shared_ptr<graph::DsPlayerBase::Context> context;
    // Gives the player a graph without a real open, since a graph is what makes the second pick of
    // the same source do nothing.
    ASSERT_EQ(child->GetPlayer()->CreateGraph(&g, &context), graph::S_OK);
    // A marker text: had the second pick written the stat again, the marker would be gone.
    stats["video_file_stats"] = "kept";
    child->SelectSource(kCmdSourceFirst + 4);
    driver.pump();
    EXPECT_EQ(stats["video_file_stats"], "kept");
    EXPECT_EQ(orders, 1);
}

TEST_F(OpenTest, TheFirstDownloaderFailingLeavesOneWarningAndTheSecondOpensAGraph) {
    // The clip has to exist before the item is built, because its path is part of both the item's
    // address and the medium's URL.
    const std::string clip = MakeClip();
    // A local item: the splitter gets its path without the scheme, in any
    // letter case; the own source gets the URL as it stands.
    item.info = zu::ItemInfo("zu+file://" + clip);
    ASSERT_TRUE(item.info.valid());
    ASSERT_EQ(item.info.BareScheme().first, "file");
    item.media = {Media("FILE://" + clip)};
    // Just the frame rate is given on the stream. The 320x240 in the menu text checked below
    // therefore comes from the opened video, and the 25 from here.
    auto& video = sa::AddStream(*item.media[0], 0);
    video.Set("framerate", "25");
    Make();
    ui::SetWindowPos(child->Window(), nullptr, 0, 0, 640, 360, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
    // The open is asked for as the window asks itself, by a posted code 1. One pump starts the
    // opening thread, and the state text is then already "Opening...".
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    driver.pump();
    EXPECT_EQ(stats["video_playback_state"], "Opening...");
    // Taken after the open began, so the comparison below covers just what the showing of the
    // picture adds.
    const int changes = host.state_changes;
    WaitForOpen();
    const auto warnings = lines.matching("] opening, downloader ");
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings)
                                   << testing::PrintToString(lines.matching("video playback start"));
    // The warning names the downloader and carries E_FAIL, which is what the failing source's Load
    // returned.
    EXPECT_NE(warnings[0].find("] opening, downloader tam_deridod: [0x80004005]"), std::string::npos) << warnings[0];
    EXPECT_EQ(lines.matching("] opened in ").size(), 1u);
    EXPECT_EQ(lines.matching("downloaders order: tam_deridod > S2 Splitter").size(), 1u);
    {
        std::lock_guard g(FailingSource::last_lock);
        EXPECT_EQ(FailingSource::last_loaded, "FILE://" + clip);
    }
    EXPECT_EQ(child->EntryText(kCmdVideoText), "Video: 320x240@25");
    EXPECT_TRUE(lines.matching("[error]").empty()) << testing::PrintToString(lines.matching("[error]"));
    ASSERT_TRUE(child->GetPlayer()->Graph()) << "a graph on the window";
    EXPECT_EQ(lines.matching("video: added VMR7 renderer").size(), 1u);
    EXPECT_EQ(stats["video_playback_state"], "Playing");
    EXPECT_TRUE(Style(child->Canvas(), ui::WS_VISIBLE)) << "the picture shows";
    EXPECT_EQ(host.state_changes, changes + 1) << "showing the picture";
    EXPECT_TRUE(child->Clock());
    child->OnPlaybackPause(true);
    EXPECT_EQ(stats["video_playback_state"], "Paused");
    // Stopping takes the clock away and hides the canvas again, so the window is back in the state
    // it had before the open.
    EXPECT_TRUE(child->StopVideo());
    EXPECT_EQ(stats["video_playback_state"], "Stopped");
    EXPECT_FALSE(child->Clock());
    EXPECT_FALSE(Style(child->Canvas(), ui::WS_VISIBLE));
}

// The player's pause and resume reach the window's graph through the
// events the window follows while it exists: the picture stops with the
// sound instead of waiting on a clock that stands still.
TEST_F(OpenTest, ThePlayersPauseAndResumePauseAndRunTheGraphWhileTheWindowExists) {
    std::function<void(bool)> heard;
    std::weak_ptr<void> holder;
    // The returned pointer stands for the subscription: the window keeps it while it follows the
    // pause. The weak pointer lets the test see the moment it is let go.
    env.follow_pause = [&](std::function<void(bool)> on_pause) -> std::shared_ptr<void> {
        heard = std::move(on_pause);
        auto made = std::make_shared<int>(0);
        holder = made;
        return made;
    };
    const std::string clip = MakeClip();
    item.info = zu::ItemInfo("zu+file://" + clip);
    item.media = {Media("FILE://" + clip)};
    sa::AddStream(*item.media[0], 0).Set("framerate", "25");
    Make();
    ASSERT_TRUE(heard) << "the window follows the player's pause from its creation";
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    WaitForOpen();
    ASSERT_TRUE(child->GetPlayer()->Graph());
    // The states have DirectShow's numbers: 2 is running and 1 is paused.
    ASSERT_EQ(child->GraphState(), 2);
    heard(true);
    EXPECT_EQ(child->GraphState(), 1);
    EXPECT_EQ(stats["video_playback_state"], "Paused");
    heard(false);
    EXPECT_EQ(child->GraphState(), 2);
    EXPECT_EQ(stats["video_playback_state"], "Playing");
    // Destroys the window but keeps the Child object, so the expired holder shows that the end of
    // the window, and not that of the object, ends the subscription.
    ui::DestroyWindow(child->Window());
    driver.pump();
    EXPECT_TRUE(holder.expired()) << "a destroyed window follows no more";
}

TEST_F(OpenTest, AnEmptyOrderCannotFindADownloader) {
    item.media = {Media("/x.mp4")};
    order.clear();
    Make();
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    WaitForOpen();
    const auto warnings = lines.matching("Could not find suitable downloader");
    ASSERT_EQ(warnings.size(), 1u);
    // The warning carries the window's own prefix, so it can be matched to its window in a shared
    // log.
    EXPECT_NE(warnings[0].find(child->Prefix()), std::string::npos);
    EXPECT_EQ(stats["video_playback_state"], "Stopped");
}

TEST_F(OpenTest, ARemoteItemsFileUrlOpensNothingAndTheFileIsNotRead) {
    const std::string path = dir / "secret.mp4";
    {
        // The block closes the stream, so the file is complete on disk before its times are read
        // for the first time.
        std::ofstream(path) << "not for the site";
    }
    struct stat before {};
    ::stat(path.c_str(), &before);
    item.media = {Media("file://" + path)};
    order = {provider::video_s2_splitter, provider::video_tam_deridod};
    Make();
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    WaitForOpen();
    EXPECT_FALSE(child->GetPlayer()->Graph());
    const auto warnings = lines.matching("] opening, downloader ");
    // Each downloader in the order is refused in its turn with the access-denied result,
    // 0x80070005. The failure of the first does not let the second one through.
    ASSERT_EQ(warnings.size(), 2u) << testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("S2 Splitter: [0x80070005]"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("tam_deridod: [0x80070005]"), std::string::npos) << warnings[1];
    struct stat after {};
    ::stat(path.c_str(), &after);
    // Reading a file moves its access time forward, so comparing the time down to the nanosecond
    // tells whether anything read it.
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
}

TEST_F(OpenTest, ARequestDuringAnOpenAbortsItComesBackAndOpensAfresh) {
    item.media = {Media("/x.mp4")};
    order = {provider::video_tam_deridod};
    FailingSource::wait_ms = 20000; // until aborted
    Make();
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    driver.pump();
    ASSERT_TRUE(child->OpenThreadRunning());
    // The progress of the source while it loads.
    for (int i = 0; i < 2000 && stats["video_playback_state"] == "Opening..."; ++i) {
        // Progress is asked for on a window timer, which runs on the driver's simulated time, so
        // that time has to be moved. The real sleep gives the opening thread a chance to reach its
        // source.
        driver.advance(300);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(stats["video_playback_state"], "Opening... (42%)");
    // Set before the second request, so that the source of the fresh open fails at once and does
    // not wait for 20 s as well.
    FailingSource::wait_ms = 0;
    // The first source would sit for 20 s on its own. Staying below the 15 s checked later is
    // possible only if the abort ended it.
    const auto started = std::chrono::steady_clock::now();
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    WaitForOpen();
    // The aborted open ended at once; the request came back and ran afresh.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The request may still be on its way back when the first wait returns, so the test waits for
    // the second open to begin and only then for its end.
    while (orders < 2 && std::chrono::steady_clock::now() < until) {
        driver.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    WaitForOpen();
    EXPECT_EQ(orders, 2);
    EXPECT_EQ(players, 3) << "the window's first, the aborted open's and the fresh one's";
    // An aborted open is not reported as one that found no downloader.
    EXPECT_TRUE(lines.matching("Could not find").empty());
}

TEST_F(OpenTest, CloseDuringAnOpenWaitsForItsEndAndADestroyedWindowsPlayerIsClosedOnTheMainThread) {
    item.media = {Media("/x.mp4")};
    order = {provider::video_tam_deridod};
    FailingSource::wait_ms = 300;
    Make();
    HWND w = child->Window();
    ui::PostMessage(w, WM_VIDEO_OPEN, 1, 0);
    driver.pump();
    ASSERT_TRUE(child->OpenThreadRunning());
    // WM_CLOSE is sent while the opening thread works. The window remembers the wish and goes when
    // the report arrives, which the loop below waits for.
    ui::SendMessage(w, ui::WM_CLOSE, 0, 0);
    EXPECT_TRUE(ui::IsWindow(w)) << "kept until the open reports";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ui::IsWindow(w) && std::chrono::steady_clock::now() < until) {
        driver.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(ui::IsWindow(w)) << "closed once the open reported";

    // A window destroyed while its open runs.
    FailingSource::wait_ms = 300;
    child.reset();
    Make();
    w = child->Window();
    ui::PostMessage(w, WM_VIDEO_OPEN, 1, 0);
    driver.pump();
    ASSERT_TRUE(child->OpenThreadRunning());
    // Unlike WM_CLOSE this cannot be put off: the window is gone while its open still runs, so the
    // thread has no window to report to.
    ui::DestroyWindow(w);
    child.reset(); // joins the thread, which found no window
    // The player left over from that open is closed by work queued for the main thread, which runs
    // here.
    g_main_queue.get_static_instance().run_all();
}

TEST(ReferenceTime, IsThePositionPlusTheOffsetIn100Ns) {
    // Seconds are added first and then turned into 100 ns units: (12.5 + 2.0) * 10000000 =
    // 145000000.
    EXPECT_EQ(ReferenceTimeOf(12.5, 2.0), 145000000);
    EXPECT_EQ(ReferenceTimeOf(60.0, 0.0), 600000000);
    EXPECT_EQ(ReferenceTimeOf(10.0, -5.0), 50000000) << "a negative offset starts the picture earlier";
}

} // namespace

namespace {

// A window playing clip.mp4 of a local item, its renderer telling each
// picture it shows with the reference time then.
class ShowTest : public OpenTest {
protected:
    // Builds on the open tests with a real clip and the splitter as the sole downloader, so no
    // failing source is involved. The player maker is replaced once more, this time to watch the
    // renderer.
    void SetUp() override {
        OpenTest::SetUp();
        clip = MakeClip();
        item.info = zu::ItemInfo("zu+file://" + clip);
        item.media = {Media(clip)};
        order = {provider::video_s2_splitter};
        env.make_player = [this](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            ++players;
            // Wraps the default renderer factory. When the video renderer has been made, its
            // on_present is set to note each picture; other classes pass through untouched. The
            // casts go down from the interface to BaseFilter and on to the renderer, which holds
            // because of the class id checked just before.
            return MakePlayer(std::move(canvas), parts, [this](const graph::CLSID& clsid, graph::ComPtr<graph::IBaseFilter>* out) {
                const graph::HRESULT hr = graph::DefaultRendererFactory()(clsid, out);
                if (graph::SUCCEEDED(hr) && clsid == graph::CLSID_VideoMixingRenderer)
                    static_cast<graph::Vmr7Renderer*>(static_cast<graph::BaseFilter*>(out->Get()))->on_present =
                        [this](graph::REFERENCE_TIME t) {
                            // Read before the lock: waiting for the test's own
                            // reader is no part of the picture's time.
                            const int64_t now = reference_source ? reference_source() : reference.load();
                            // Pictures are presented while the test's thread reads the list, so
                            // both sides take shown_lock.
                            std::lock_guard g(shown_lock);
                            shown.emplace_back(t, now);
                        };
                return hr;
            });
        };
    }
    // Makes the window and waits until the clip is open. The size is set to 640x360 before the
    // open because Expected draws for a canvas of that size. It returns nothing, as ASSERT_TRUE
    // needs a void function.
    void Open() {
        Make();
        ui::SetWindowPos(child->Window(), nullptr, 0, 0, 640, 360, ui::SWP_NOZORDER | ui::SWP_NOMOVE);
        ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
        WaitForOpen();
        ASSERT_TRUE(child->GetPlayer()->Graph());
    }
    // The context menu opened from the keyboard over the window, worked by
    // script.
    void ContextMenu(std::function<void(ui::test::Menu&)> script) {
        driver.expect_menu(std::move(script));
        ui::SendMessage(child->Window(), ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(child->Window()),
                        ui::MAKELPARAM(-1, -1));
    }
    // The entries of the context menu's "Subtitles" popup as it shows, and
    // whether the popup itself is greyed (true when there is none).
    std::pair<std::vector<ui::test::menu_item_state>, bool> SubtitlesPopup() {
        std::vector<ui::test::menu_item_state> items;
        bool greyed = true;
        ContextMenu([&](ui::test::Menu& menu) {
            const auto top = menu.items();
            for (std::size_t i = 0; i < top.size(); ++i) {
                if (top[i].text != "Subtitles") continue;
                greyed = top[i].grayed;
                ui::MENUITEMINFO info{};
                info.fMask = ui::MIIM_SUBMENU;
                // The entry is looked up by its position, as the TRUE argument says, because a
                // popup entry is not found by a command id here.
                if (ui::GetMenuItemInfo(menu.handle(), ui::UINT(i), ui::TRUE, &info) && info.hSubMenu)
                    items = ui::test::Menu(driver, info.hSubMenu).items();
            }
            menu.dismiss();
        });
        return {items, greyed};
    }
    // The context menu's entry of that text chosen, its submenus opened on
    // the way.
    void ChooseFromContextMenu(const std::string& text) {
        ContextMenu([&](ui::test::Menu& menu) { menu.choose(text); });
        driver.pump();
    }
    std::size_t Shown() {
        std::lock_guard g(shown_lock);
        return shown.size();
    }
    // The count is the total since the fixture began and not the number of new pictures, so
    // callers note Shown() first and ask for that plus one. The last pump lets the messages
    // belonging to the newest picture be handled before the caller reads the canvas.
    bool WaitShown(std::size_t count, double seconds = 60) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Shown() < count && std::chrono::steady_clock::now() < until) {
            driver.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        driver.pump();
        return Shown() >= count;
    }
    // ffmpeg's frame at seconds, scaled to the letterbox of a 640x360
    // canvas (480x360 at x 80), as 0x00RRGGBB with black bars.
    std::vector<uint32_t> Expected(double seconds) {
        const std::string raw = video_test::command_output(
            "ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i '" + clip +
            "' -frames:v 1 -vf scale=480:360:flags=bicubic -f rawvideo -pix_fmt bgra -");
        std::vector<uint32_t> out(640 * 360, 0);
        // A short answer means ffmpeg gave no full picture. The empty result then makes Difference
        // report its huge value.
        if (raw.size() != 480u * 360 * 4) return {};
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 480; ++x) {
                const auto* p = reinterpret_cast<const uint8_t*>(raw.data()) + (std::size_t(y) * 480 + x) * 4;
                out[std::size_t(y) * 640 + 80 + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        return out;
    }
    // The mean and the largest difference of one colour channel.
    static std::pair<double, int> Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size() || a.empty()) return {1e9, 255};
        double sum = 0;
        int largest = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
                sum += d;
                largest = std::max(largest, d);
            }
        return {sum / (a.size() * 3.0), largest};
    }

    std::string clip;
    std::mutex shown_lock;
    std::vector<std::pair<graph::REFERENCE_TIME, int64_t>> shown; // picture time, reference time
};

TEST_F(ShowTest, PausedAtTwoSecondsTheCanvasShowsFfmpegsFrameAndASeekShowsTheNewOne) {
    // Paused before the open, so the first picture is the one at the reference time and stays on
    // the canvas for the comparison.
    playback.paused = true;
    reference = 20000000;
    Open();
    ASSERT_TRUE(WaitShown(1));
    EXPECT_EQ(stats["video_playback_state"], "Paused");
    EXPECT_EQ(lines.matching("seek at start: 2").size(), 1u);
    {
        std::lock_guard g(shown_lock);
        // The picture's own time has to be exactly 2 s; the pixels are compared separately below.
        EXPECT_EQ(shown.front().first, 20000000) << "the frame of 2 s";
    }
    const auto at2 = CanvasPixels();
    const auto [mean, largest] = Difference(at2, Expected(2.0));
    // Not zero, because the renderer and ffmpeg scale the picture in different ways. The two
    // checks that follow show that the limit still tells the right picture from a wrong one.
    EXPECT_LT(mean, 1.5) << "largest " << largest;
    // A wrong frame: the next one differs far more.
    EXPECT_GT(Difference(at2, Expected(2.04)).first, mean * 2 + 0.5);
    // A colour swap.
    auto swapped = Expected(2.0);
    // Swaps red and blue and leaves green, the mistake that mixing up the two byte orders would
    // make.
    for (auto& p : swapped) p = (p & 0x00FF00) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
    EXPECT_GT(Difference(at2, swapped).first, mean * 2 + 0.5);
    driver.snapshot(host.parent);
    // Fit to video: the 4:3 picture in 1000x600 takes 800x600.
    ui::SIZE size{1000, 600};
    EXPECT_EQ(ui::SendMessage(child->Window(), WM_VIDEO_FIT_SIZE, 0, reinterpret_cast<ui::LPARAM>(&size)), 1);
    EXPECT_EQ(size.cx, 800);
    EXPECT_EQ(size.cy, 600);
    ui::SIZE none{0, 600};
    EXPECT_EQ(ui::SendMessage(child->Window(), WM_VIDEO_FIT_SIZE, 0, reinterpret_cast<ui::LPARAM>(&none)), 0);
    EXPECT_EQ(none.cx, 0);

    // Paused: a second later the picture is the same.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    driver.pump();
    EXPECT_EQ(CanvasPixels(), at2);

    // The seek to 4 s: that frame, and nothing earlier.
    const std::size_t before = Shown();
    // The reference moves before the window is told of the seek, as with a player whose position
    // has already changed when the news arrives.
    reference = 40000000;
    child->OnPlayerSeek(reference);
    ASSERT_TRUE(WaitShown(before + 1));
    {
        std::lock_guard g(shown_lock);
        // Each picture from the seek on is looked at and not just the newest, so one left over
        // from before the seek would be caught.
        for (std::size_t i = before; i < shown.size(); ++i) EXPECT_GE(shown[i].first, 40000000) << i;
    }
    EXPECT_LT(Difference(CanvasPixels(), Expected(4.0)).first, 1.5);
}

TEST_F(ShowTest, TheFirstPauseCompletedResynchronisesOnceASecondLaterUnlessPausedOrLive) {
    Open();
    EXPECT_EQ(stats["video_playback_state"], "Playing");
    child->OnGraphEvent(graph::EC_PAUSED, 0, 0);
    // The wait runs on simulated time: nothing after 999 ms, one resynchronisation with the next
    // millisecond.
    driver.advance(999);
    EXPECT_TRUE(lines.matching("synchronize video").empty());
    driver.advance(1);
    EXPECT_EQ(lines.matching("synchronize video").size(), 1u);
    child->OnGraphEvent(graph::EC_PAUSED, 0, 0);
    driver.advance(2000);
    EXPECT_EQ(lines.matching("synchronize video").size(), 1u) << "only the first";
    child->StopVideo();

    // A paused player.
    playback.paused = true;
    // A new window for each case below, since the resynchronisation happens once per open. The log
    // goes on across them, so the expected count stays at 1 for the cases that do nothing and
    // reaches 2 in the last.
    child.reset();
    Open();
    child->OnGraphEvent(graph::EC_PAUSED, 0, 0);
    driver.advance(2000);
    EXPECT_EQ(lines.matching("synchronize video").size(), 1u);
    child->StopVideo();

    // A live HLS medium.
    playback.paused = false;
    // Both properties are set, as the case is a medium that is live and HLS at once.
    item.media[0]->props.Set("live", "true");
    item.media[0]->props.Set("hls", "true");
    child.reset();
    Open();
    child->OnGraphEvent(graph::EC_PAUSED, 0, 0);
    driver.advance(2000);
    EXPECT_EQ(lines.matching("synchronize video").size(), 1u);

    // A ".m3u8" address, not marked live.
    const std::string playlist_named = clip + ".m3u8";
    // The clip's content is unchanged; just the name ends like a playlist's. The next case puts
    // ".mp4" behind it, so the two together show that the end of the name decides and not the mere
    // presence of ".m3u8".
    std::filesystem::copy_file(clip, playlist_named, std::filesystem::copy_options::overwrite_existing);
    item.media = {Media(playlist_named)};
    child.reset();
    Open();
    child->OnGraphEvent(graph::EC_PAUSED, 0, 0);
    driver.advance(2000);
    EXPECT_EQ(lines.matching("synchronize video").size(), 1u);

    // The same file under a name that is no playlist's: resynchronised.
    const std::string plain_named = clip + ".m3u8.mp4";
    std::filesystem::copy_file(clip, plain_named, std::filesystem::copy_options::overwrite_existing);
    item.media = {Media(plain_named)};
    child.reset();
    Open();
    child->OnGraphEvent(graph::EC_PAUSED, 0, 0);
    driver.advance(2000);
    EXPECT_EQ(lines.matching("synchronize video").size(), 2u);
}

TEST_F(ShowTest, APlayerSeekMovesTheGraphAndNotTheClock) {
    playback.paused = true;
    // Position 0.5 s plus offset 2 s is 2.5 s, which is the 25000000 expected of the first
    // picture. The 400000 allowed either way is one picture's length.
    reference = ReferenceTimeOf(0.5, 2.0); // an offset of 2 s
    Open();
    ASSERT_TRUE(WaitShown(1));
    {
        std::lock_guard g(shown_lock);
        EXPECT_NEAR(double(shown[0].first), 25000000.0, 400000.0) << "the seek at start";
    }
    auto* clock = child->Clock();
    ASSERT_TRUE(clock);
    // Noted before the seek. The reference moves by one second, so a clock that followed it would
    // jump by at least 10000000; the limit below is set at that value.
    const int64_t before = clock->clock().GetTime();
    reference = ReferenceTimeOf(1.5, 2.0);
    child->OnPlayerSeek(reference);
    const int64_t after = clock->clock().GetTime();
    EXPECT_LT(after - before, 10000000) << "no jump of the seek's second";
    // The graph is at offset + position: the picture of 3.5 s shows.
    const std::size_t before_seek = Shown();
    ASSERT_TRUE(WaitShown(before_seek + 1));
    std::lock_guard g(shown_lock);
    EXPECT_NEAR(double(shown[before_seek].first), 35000000.0, 400000.0);
}

TEST_F(OpenTest, SynchronizePlaybackNeedsAWindowAndSeeksThePlayerToItsPosition) {
    Make();
    env.window_count = [] { return 0; };
    child.reset();
    Make();
    // With no player window counted the command does nothing at all, neither a log line nor a
    // seek.
    Command(kCmdSyncPlayback);
    EXPECT_TRUE(lines.matching("synchronize playback").empty());
    EXPECT_TRUE(playback.calls.empty());
    env.window_count = [] { return 1; };
    child.reset();
    Make();
    // The seek goes to whole seconds with the fraction cut off: 12.7 gives "seek 12" and not 13.
    playback.position = 12.7;
    Command(kCmdSyncPlayback);
    EXPECT_EQ(lines.matching("video: synchronize playback").size(), 1u);
    EXPECT_EQ(playback.calls, std::vector<std::string>{"seek 12"});
}

} // namespace

namespace {

TEST_F(ShowTest, PlayingThePicturesFollowTheReferenceTimeWithinOneFrame) {
    // The player's position runs in real time from 0.
    const auto t0 = std::chrono::steady_clock::now();
    // Real time since t0. Microseconds times 10 give the 100 ns units of the picture times, so the
    // two can be subtracted directly.
    reference_source = [t0] {
        return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                           .count() * 10);
    };
    Open();
    EXPECT_EQ(stats["video_playback_state"], "Playing");
    // The clock's re-anchoring ticks while the clip plays, to its last
    // picture (pictures that come late are dropped, not shown late).
    auto last = [&] {
        std::lock_guard g(shown_lock);
        return shown.empty() ? int64_t{0} : shown.back().first;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Up to 4.8 s of the 5 s clip. Each round moves the simulated time by 5 ms and sleeps for 5
    // ms, so the timers keep roughly in step with the real clock that the pictures run on.
    while (last() < 48000000 && std::chrono::steady_clock::now() < until) {
        driver.advance(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard g(shown_lock);
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown.back().first, 48000000) << "to the end of the 5 s";
    // Counts pictures more than 40 ms away from the reference in either direction, so early ones
    // fail the test as well as late ones.
    int late = 0;
    for (const auto& [picture, reference_then] : shown)
        if (std::llabs(picture - reference_then) > 400000) ++late;
    EXPECT_EQ(late, 0) << "of " << shown.size() << "; first " << shown.front().first << " at "
                       << shown.front().second << ", last " << shown.back().first << " at " << shown.back().second;
}

} // namespace

namespace {

// A player's position that runs in real time, stands still while paused
// and jumps on a seek. Any thread.
class PlayerPosition {
public:
    // Takes the lock and leaves the sum to NowLocked, which Pause uses too. The mutex is not
    // recursive, so Pause could not call Now while holding it.
    int64_t Now() {
        std::lock_guard g(m_lock);
        return NowLocked();
    }
    void Pause(bool paused) {
        std::lock_guard g(m_lock);
        // First, while m_paused still has its old value. Pausing after 1 s of play stores 10000000
        // here; resuming stores the same value again and starts counting from the new m_since.
        // Setting the flag earlier would lose the time played or count the time paused.
        m_at = NowLocked();
        m_since = std::chrono::steady_clock::now();
        m_paused = paused;
    }
    // Leaves the paused state as it is: a seek while paused stands at the new place, one while
    // playing runs on from there.
    void Seek(int64_t at) {
        std::lock_guard g(m_lock);
        m_at = at;
        m_since = std::chrono::steady_clock::now();
    }

private:
    // The caller holds m_lock. While playing, the position is m_at plus the real time since
    // m_since; while paused it is m_at alone.
    int64_t NowLocked() const {
        if (m_paused) return m_at;
        return m_at + int64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                    m_since)
                                  .count() *
                              10);
    }
    std::mutex m_lock;
    // The position at the moment m_since. The two belong together and change under one lock.
    int64_t m_at = 0;
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    bool m_paused = false;
};

TEST_F(ShowTest, AfterAPauseAndASeekThePicturesFollowTheReferenceWithinOneFrame) {
    std::function<void(bool)> pause;
    env.follow_pause = [&](std::function<void(bool)> on_pause) -> std::shared_ptr<void> {
        pause = std::move(on_pause);
        return std::make_shared<int>(0);
    };
    PlayerPosition position;
    reference_source = [&position] { return position.Now(); };
    Open();
    ASSERT_TRUE(pause);
    auto last = [&] {
        std::lock_guard g(shown_lock);
        return shown.empty() ? int64_t{0} : shown.back().first;
    };
    // Pumps, with the clock's ticks, for real time.
    auto run_until = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < until) {
            driver.advance(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    run_until([&] { return last() >= 10000000; });
    // Paused at about 1 s for a while, then sought to 3 s, still paused.
    position.Pause(true);
    pause(true);
    const auto paused_at = std::chrono::steady_clock::now();
    run_until([&] { return std::chrono::steady_clock::now() - paused_at > std::chrono::milliseconds(500); });
    position.Seek(30000000);
    child->OnPlayerSeek(position.Now());
    const auto sought_at = std::chrono::steady_clock::now();
    // Half a second in which the still paused graph can show the picture at 3 s. That picture then
    // counts as one before the resume.
    run_until([&] { return std::chrono::steady_clock::now() - sought_at > std::chrono::milliseconds(500); });
    // Resumed: every picture from then on comes within a frame of the
    // player's position.
    std::size_t resumed = 0;
    {
        std::lock_guard g(shown_lock);
        // Marks where the pictures after the resume begin. Those before it are used later to
        // measure the usual lag.
        resumed = shown.size();
    }
    position.Pause(false);
    pause(false);
    run_until([&] { return last() >= 48000000; });
    std::lock_guard g(shown_lock);
    // From 3 s to 4.8 s there are about 45 pictures. Asking for more than 25 keeps the lateness
    // check from passing because nearly all were dropped.
    ASSERT_GT(shown.size(), resumed + 25) << "pictures after the resume";
    int late = 0;
    for (std::size_t i = resumed; i < shown.size(); ++i)
        if (std::llabs(shown[i].first - shown[i].second) > 400000) ++late;
    EXPECT_EQ(late, 0) << "of " << shown.size() - resumed << "; first " << shown[resumed].first << " at "
                       << shown[resumed].second << ", last " << shown.back().first << " at " << shown.back().second;
    // The resume adds no lag of its own: the pictures keep the distance
    // to the position they had before the pause (medians, in 100 ns).
    auto median_lag = [&](std::size_t from, std::size_t to) {
        std::vector<int64_t> lags;
        for (std::size_t i = from; i < to; ++i) lags.push_back(shown[i].second - shown[i].first);
        std::sort(lags.begin(), lags.end());
        return lags.empty() ? int64_t{0} : lags[lags.size() / 2];
    };
    const int64_t before = median_lag(0, resumed), after = median_lag(resumed, shown.size());
    // 100000 is 10 ms, a quarter of a picture: much stricter than the limit of one picture above,
    // and it applies to the change of the usual lag and not to single pictures.
    EXPECT_LT(after - before, 100000) << "before the pause " << before << ", after the resume " << after;
}

// Requests while an open runs that is slow to end: the pending code decides.
class PendingTest : public OpenTest {
protected:
    // Starts an open that an abort cannot shorten: the source stays in Load for 1.5 s whatever
    // happens. The requests sent after it therefore meet a running open. Callers clear last_loaded
    // beforehand, because its text marks the moment at which the source is reached.
    void StartSlowOpen() {
        item.media = {Media("/x.mp4")};
        order = {provider::video_tam_deridod};
        FailingSource::wait_ms = 1500;
        FailingSource::ignore_abort = true;
        Make();
        ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
        driver.pump();
        ASSERT_TRUE(child->OpenThreadRunning());
        // Wait until the source loads, so that there is something to abort.
        auto loading = [] {
            std::lock_guard g(FailingSource::last_lock);
            return !FailingSource::last_loaded.empty();
        };
        // Sleeps without pumping, since the source is loaded on the opening thread and needs no
        // messages for it.
        for (int i = 0; i < 20000 && !loading(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits for the thread's end as well as for the request's, then pumps once more for messages
    // that became due with it. It reports nothing when the time runs out; the checks in the tests
    // show that.
    void WaitForIdle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((child->OpenThreadRunning() || child->Opening()) && std::chrono::steady_clock::now() < until) {
            driver.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        driver.pump();
    }
    void TearDown() override {
        // Lets an abort take effect again before the window is torn down, and keeps the flag from
        // reaching other tests.
        FailingSource::ignore_abort = false;
        OpenTest::TearDown();
    }
};

TEST_F(PendingTest, AHandOverReplacesAWaitingOpenRequestAndTheOpenIsAbortedOnce) {
    {
        std::lock_guard g(FailingSource::last_lock);
        FailingSource::last_loaded.clear();
    }
    StartSlowOpen();
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0); // pending 1: aborts
    child->SetItem(Next("/next.mp4"));                     // code 2 replaces it
    WaitForIdle();
    EXPECT_EQ(FailingSource::aborts, 1) << "one abort however often the request comes back";
    EXPECT_EQ(orders, 1) << "the waiting open request was replaced, not run";
    ASSERT_TRUE(child->ChosenMedia());
    EXPECT_EQ(ctx::GetStringOr(child->ChosenMedia()->props, "url", ""), "/next.mp4");
    EXPECT_EQ(lines.matching("open-from-replaced: received: ").size(), 1u);
}

TEST_F(PendingTest, AnOpenRequestWhileAHandOverWaitsIsDropped) {
    {
        std::lock_guard g(FailingSource::last_lock);
        FailingSource::last_loaded.clear();
    }
    StartSlowOpen();
    child->SetItem(Next("/next.mp4"));                     // pending 2: aborts
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0); // dropped
    WaitForIdle();
    // The hand-over asked for the abort. The later open request is dropped while it waits and adds
    // no second one.
    EXPECT_EQ(FailingSource::aborts, 1);
    EXPECT_EQ(orders, 1) << "no open after the hand-over";
    EXPECT_EQ(ctx::GetStringOr(child->ChosenMedia()->props, "url", ""), "/next.mp4");
}

// The arrivals of the open request (code 1) at the window, seen in front of
// its procedure; the opening thread's reports (code 3) are left out.
std::vector<std::chrono::steady_clock::time_point> g_open_arrivals;
ui::WNDPROC g_child_procedure = nullptr;

// Set in front of the window's procedure for a while. It notes the time of each code 1 message and
// passes every message on, so the window behaves as before.
ui::LRESULT CountOpenMessages(HWND hwnd, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (message == WM_VIDEO_OPEN && wparam == 1) g_open_arrivals.push_back(std::chrono::steady_clock::now());
    return ui::CallWindowProc(g_child_procedure, hwnd, message, wparam, lparam);
}

TEST_F(PendingTest, AnOpenRequestDuringAnOpenComesBackAtMostEvery500MsThenOpensAfresh) {
    {
        std::lock_guard g(FailingSource::last_lock);
        FailingSource::last_loaded.clear();
    }
    StartSlowOpen(); // the open ends by itself about 1.5 s from now
    // Done once the slow open runs, so the message that started it is not among the arrivals. The
    // first arrival is the request posted below.
    g_open_arrivals.clear();
    g_child_procedure = reinterpret_cast<ui::WNDPROC>(ui::SetWindowLongPtr(
        child->Window(), ui::GWLP_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&CountOpenMessages)));
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (orders < 2 && std::chrono::steady_clock::now() < until) {
        driver.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    WaitForIdle();
    // The original procedure goes back before TearDown destroys the window.
    ui::SetWindowLongPtr(child->Window(), ui::GWLP_WNDPROC, reinterpret_cast<ui::LONG_PTR>(g_child_procedure));
    EXPECT_EQ(FailingSource::aborts, 1);
    EXPECT_EQ(orders, 2) << "a fresh open once the first one ended";
    // The request came back while the open ran, each time after waiting
    // 500 ms for it; only the last wait may end early, with the open.
    ASSERT_GE(g_open_arrivals.size(), 3u);
    // The bound i + 1 < size leaves out the last interval, which the end of the open may cut
    // short.
    for (std::size_t i = 1; i + 1 < g_open_arrivals.size(); ++i)
        EXPECT_GE(g_open_arrivals[i] - g_open_arrivals[i - 1], std::chrono::milliseconds(500)) << i;
}

TEST_F(OpenTest, BrokenMediaAndBurstsOfRequestsEndInALoggedFailureNeverACrash) {
    const std::string clip = MakeClip();
    const std::string truncated = dir / "truncated.mp4", noise = dir / "noise.mp4";
    {
        // The first third of a real clip: its beginning is genuine and the rest is missing. The
        // other file has no structure at all.
        const std::string bytes = video_test::read_file(clip);
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
        std::string random(200000, '\0');
        // A fixed start value for a simple generator, so the noise is the same on each run and a
        // failure can be repeated.
        uint32_t x = 12345;
        for (auto& c : random) c = char((x = x * 1103515245u + 12345u) >> 16);
        std::ofstream(noise, std::ios::binary) << random;
    }
    order = {provider::video_s2_splitter};
    for (const std::string& path : {truncated, noise}) {
        SCOPED_TRACE(path);
        item.info = zu::ItemInfo("zu+file://" + path);
        item.media = {Media(path)};
        child.reset();
        Make();
        const std::size_t before = lines.matching("] opening, downloader ").size();
        ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
        WaitForOpen();
        // Either the open fails with its entry logged, or a picture shows
        // and stops where the data ends.
        if (!child->GetPlayer()->Graph())
            EXPECT_EQ(lines.matching("] opening, downloader ").size(), before + 1);
        child->StopVideo();
    }
    // A hundred hand-overs in a burst, and a hundred seeks during an open.
    item.info = zu::ItemInfo("zu+file://" + clip);
    item.media = {Media(clip)};
    child.reset();
    Make();
    for (int i = 0; i < 100; ++i) child->SetItem(Next(clip));
    // The first of the hundred posts the message and the other 99 find it waiting, however large
    // the burst.
    EXPECT_EQ(lines.matching("skipped (already posted)").size(), 99u);
    driver.pump();
    ui::PostMessage(child->Window(), WM_VIDEO_OPEN, 1, 0);
    driver.pump();
    // Seeks to 0 to 4 s in turn, spread over about a second so that they fall into different
    // stages of the open. The hundred further down come without a pause, after the open.
    for (int i = 0; i < 100; ++i) {
        child->OnPlayerSeek(int64_t(i % 5) * 10000000);
        if (i % 10 == 0) driver.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    WaitForOpen();
    for (int i = 0; i < 100; ++i) child->OnPlayerSeek(int64_t(i % 5) * 10000000);
    driver.pump();
    EXPECT_TRUE(child->StopVideo());
}

} // namespace

namespace {

TEST_F(ShowTest, AServedClipThroughTheDataProvidersSeeksWithoutASecondFullDownload) {
    // A proxy named in the environment would otherwise take the requests meant for the local
    // server.
    video_test::clear_proxy_environment();
    inet::StartManager();
    // Stops the manager on each way out of the test, a failed ASSERT included. The Child outlives
    // the test's body, so its video is stopped by hand at the end, before this destructor runs.
    struct Stop {
        ~Stop() { inet::StopManager(); }
    } stop;
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    std::filesystem::copy_file(clip, root + "/clip.mp4");
    // nginx may serve with the rights of another user, who needs to enter the folders and read the
    // file.
    for (const std::string& p : {dir.path(), root}) ::chmod(p.c_str(), 0755);
    ::chmod((root + "/clip.mp4").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root, "video/mp4 mp4;");
    item.info = zu::ItemInfo("zu+https://example.test/watch?v=abc");
    item.media = {Media(nginx.url("/clip.mp4"))};
    order = {provider::video_tam_deridod};
    const auto defaults = DsPlayerZuParts::Defaults();
    parts.make_source = defaults.make_source;
    parts.source_error = defaults.source_error;
    parts.park = defaults.park;
    playback.paused = true;
    reference = 0;
    Open();
    ASSERT_TRUE(WaitShown(1));
    EXPECT_EQ(lines.matching("] opening, downloader ").size(), 0u);
    // nginx writes a line once its reply is complete.
    const auto settled = [&] {
        std::size_t n = nginx.accessLog().size();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::size_t now = nginx.accessLog().size();
            if (now != n) {
                n = now;
                i = 0;
            }
        }
        return n;
    };
    // The requests that the open itself took. Lines behind this one belong to the seek.
    const std::size_t requests = settled();
    const std::size_t before = Shown();
    reference = 40000000;
    child->OnPlayerSeek(reference);
    ASSERT_TRUE(WaitShown(before + 1));
    {
        std::lock_guard g(shown_lock);
        // The picture may start up to one picture's length before the target of 4 s.
        EXPECT_GE(shown[before].first, 40000000 - 400000);
    }
    // No second full download: what the seek needs comes by one ranged
    // request, or from what the providers hold already.
    settled();
    const auto log = nginx.accessLog();
    EXPECT_LE(log.size(), requests + 1) << ::testing::PrintToString(log);
    for (std::size_t i = requests; i < log.size(); ++i)
        EXPECT_NE(log[i].find("range=bytes="), std::string::npos) << log[i];
    for (const auto& line : log) EXPECT_NE(line.find("/clip.mp4"), std::string::npos) << line;
    child->StopVideo();
}

TEST_F(ShowTest, ASeekPastWhatArrivedOfAServedClipMakesOneNewRangedRequest) {
    video_test::clear_proxy_environment();
    inet::StartManager();
    struct Stop {
        ~Stop() { inet::StopManager(); }
    } stop;
    // The clip of the local case with its index in front and a key frame
    // every second (with one key frame only, a seek anywhere decodes from
    // the start and needs no range), about 500 kB in all, served at 25 kB/s:
    // when the seek comes, 4 s into the clip has not arrived yet.
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 -g 25 -b:v 1M -pix_fmt yuv420p "
                     "-movflags +faststart",
                     root + "/slow.mp4");
    for (const std::string& p : {dir.path(), root}) ::chmod(p.c_str(), 0755);
    ::chmod((root + "/slow.mp4").c_str(), 0644);
    // The rate limit is what makes this case: at full speed the whole clip would be there before
    // the seek, and no new request would be needed.
    kvtest::nginxServer nginx(dir.path(), root, "video/mp4 mp4;", "limit_rate 25k;");
    item.info = zu::ItemInfo("zu+https://example.test/watch?v=abc");
    item.media = {Media(nginx.url("/slow.mp4"))};
    order = {provider::video_tam_deridod};
    const auto defaults = DsPlayerZuParts::Defaults();
    parts.make_source = defaults.make_source;
    parts.source_error = defaults.source_error;
    parts.park = defaults.park;
    playback.paused = true;
    reference = 0;
    Open();
    ASSERT_TRUE(WaitShown(1));
    const std::size_t before = Shown();
    reference = 40000000;
    child->OnPlayerSeek(reference);
    ASSERT_TRUE(WaitShown(before + 1));
    {
        std::lock_guard g(shown_lock);
        EXPECT_GE(shown[before].first, 40000000 - 400000);
    }
    // nginx writes a request's line once it has ended: the stop ends every
    // transfer, and each line follows at once.
    child->StopVideo();
    std::vector<std::string> log;
    // Up to 30 s for both lines to appear. The half second after the loop gives a surplus third
    // request the time to show itself, which the count below would then catch.
    for (int i = 0; i < 3000; ++i) {
        log = nginx.accessLog();
        if (log.size() >= 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    log = nginx.accessLog();
    std::vector<std::string> ranged;
    for (const auto& line : log) {
        EXPECT_NE(line.find("GET /slow.mp4 "), std::string::npos) << line;
        if (line.find("range=bytes=") != std::string::npos) ranged.push_back(line);
    }
    EXPECT_EQ(log.size(), 2u) << "the first transfer and the seek's: " << ::testing::PrintToString(log);
    ASSERT_EQ(ranged.size(), 1u) << ::testing::PrintToString(log);
    // 12 is the length of "range=bytes=", so what remains begins with the first byte's number.
    // atoll stops at the dash behind it, and a dash at the very end means that the request names
    // no last byte.
    const std::string range = ranged[0].substr(ranged[0].find("range=bytes=") + 12);
    EXPECT_GT(std::atoll(range.c_str()), 100000) << "from far into the file: " << range;
    EXPECT_EQ(range.back(), '-') << "to its end: " << range;
}

} // namespace

namespace {

// A stream choice as the subtitle slot's filter offers it: the entry
// before and the two after the streams are the filter's own.
class FakeStreams final : public graph::filters::IAMStreamSelect {
public:
    // The streams take the indexes from 1 on, since 0 is the filter's own entry. enabled is such
    // an index and not a position in the list: with "Lyrics", "English", "No subtitles" the value
    // 2 means "English".
    FakeStreams(std::vector<std::string> streams, long enabled) : m_streams(std::move(streams)), m_enabled(enabled) {}
    graph::HRESULT QueryInterface(graph::REFIID, void** out) override {
        if (out) *out = nullptr;
        return graph::E_NOINTERFACE;
    }
    // Not counted: the object lives on the stack or inside another filter, so a Release must not
    // delete it.
    graph::ULONG AddRef() override { return 1; }
    graph::ULONG Release() override { return 1; }
    // One own entry in front and two behind make three more than the streams: three streams give a
    // count of 6, with the indexes 0 to 5.
    graph::HRESULT Count(long* count) override {
        *count = long(m_streams.size()) + 3;
        return graph::S_OK;
    }
    // An index outside the count is refused; the three own entries all answer with the name "own",
    // so one that slipped into the menu would stand out.
    graph::HRESULT Info(long index, std::string* name, uint32_t* flags) override {
        if (index < 0 || index >= long(m_streams.size()) + 3) return graph::E_INVALIDARG;
        *name = index >= 1 && index <= long(m_streams.size()) ? m_streams[std::size_t(index - 1)] : "own";
        *flags = index == m_enabled ? graph::filters::AMSTREAMSELECTINFO_ENABLED : 0;
        return graph::S_OK;
    }
    graph::HRESULT Enable(long index, uint32_t) override {
        m_enabled = index;
        return graph::S_OK;
    }

private:
    std::vector<std::string> m_streams;
    long m_enabled;
};

TEST_F(ChildTest, TheSubtitlesPopupListsTheStreamsAndGreysWhatLyricsWouldFill) {
    using Item = ui::test::menu_item_state;
    const Item separator{"", true, false, false, false};
    // The order of the flags is separator, greyed, checked and submenu, so the helper's two
    // arguments fill the middle ones.
    auto entry = [](const char* text, bool grayed = false, bool checked = false) {
        return Item{text, false, grayed, checked, false};
    };
    // enabled counts as the filter does, from its own entry 0, so 2 checks the second stream. The
    // rules in the cases: lyrics keep every stream enabled, without them the first is greyed, and
    // with just two streams the whole popup is. The last stream stands behind a separator, and
    // "Configure" follows in each case.
    struct Case {
        const char* what;
        std::vector<std::string> streams;
        long enabled;
        bool lyrics, configurable;
        std::vector<Item> items;
        bool greyed;
    } const cases[] = {
        {"lyrics: every entry enabled",
         {"Lyrics", "English", "No subtitles"},
         2,
         true,
         true,
         {entry("Lyrics"), entry("English", false, true), separator, entry("No subtitles"), entry("Configure")},
         false},
        {"no lyrics: the first entry disabled",
         {"Lyrics", "English", "No subtitles"},
         3,
         false,
         true,
         {entry("Lyrics", true), entry("English"), separator, entry("No subtitles", false, true),
          entry("Configure")},
         false},
        {"no lyrics and two streams: all disabled, the popup greyed",
         {"Lyrics", "No subtitles"},
         2,
         false,
         true,
         {entry("Lyrics", true), separator, entry("No subtitles", true, true), entry("Configure", true)},
         true},
        {"lyrics and two streams: enabled",
         {"Lyrics", "No subtitles"},
         1,
         true,
         true,
         {entry("Lyrics", false, true), separator, entry("No subtitles"), entry("Configure")},
         false},
        {"the filter not configurable", {"Lyrics", "English", "No subtitles"}, 0, true, false,
         {entry("Lyrics"), entry("English"), separator, entry("No subtitles"), entry("Configure", true)}, false},
        {"no stream to list", {}, 0, true, true, {entry("Configure")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStreams streams(c.streams, c.enabled);
        ui::HMENU popup = ui::CreatePopupMenu();
        // The return value says whether the popup's own entry in the context menu is to be greyed;
        // the entries inside are compared separately.
        EXPECT_EQ(FillSubtitlesPopup(popup, streams, c.lyrics, c.configurable), c.greyed);
        EXPECT_EQ(ui::test::Menu(driver, popup).items(), c.items);
        // The streams' commands: 32980 + the stream's index.
        for (std::size_t i = 0; i < c.streams.size(); ++i) {
            ui::MENUITEMINFO info{};
            // Asks for an entry by its command id, as the FALSE argument below says, so finding it
            // is already the proof that the stream has that id.
            info.fMask = ui::MIIM_ID;
            EXPECT_TRUE(ui::GetMenuItemInfo(popup, ui::UINT(kCmdSubtitleFirst + i), ui::FALSE, &info)) << i;
        }
        ui::DestroyMenu(popup);
    }
}

} // namespace

namespace {

// A filter in the subtitle slot's class that offers the stream choice.
class FakeSubtitleSlot final : public graph::BaseFilter, public graph::filters::IAMStreamSelect {
public:
    // Carries the class id of the real subtitle renderer, by which the window finds the slot's
    // filter in the graph. Stream 3, "No subtitles", starts as the enabled one.
    FakeSubtitleSlot() : graph::BaseFilter(extbin::kVsfilterClsid, "VSFilter"), streams({"Lyrics", "English", "No subtitles"}, 3) {}
    graph::HRESULT QueryInterface(graph::REFIID id, void** out) override {
        if (!out) return graph::E_POINTER;
        GRAPH_ANSWER(graph::filters::IAMStreamSelect)
        return graph::BaseFilter::QueryInterface(id, out);
    }
    graph::ULONG AddRef() override { return graph::BaseFilter::AddRef(); }
    graph::ULONG Release() override { return graph::BaseFilter::Release(); }
    int GetPinCount() override { return 0; }
    graph::BasePin* GetPin(int) override { return nullptr; }
    graph::HRESULT Count(long* count) override { return streams.Count(count); }
    graph::HRESULT Info(long index, std::string* name, uint32_t* flags) override {
        return streams.Info(index, name, flags);
    }
    // Notes the index before passing it on, so a test sees exactly what the menu's command turned
    // into.
    graph::HRESULT Enable(long index, uint32_t flags) override {
        enabled.push_back(index);
        return streams.Enable(index, flags);
    }
    // Does the work of the stream choice; the class around it adds what a graph needs of a filter.
    FakeStreams streams;
    std::vector<long> enabled;
};

TEST_F(ShowTest, TheSubtitlesPopupReadsTheGraphsSubtitleFilterAndTheSourcesLyrics) {
    env.subtitles_usable = [] { return true; };
    playback.paused = true;
    Open();
    auto graph = child->GetPlayer()->Graph();
    ASSERT_TRUE(graph);
    // Filters are added to the graph below, so it is stopped first.
    if (auto control = graph.As<graph::IMediaControl>()) control->Stop();
    auto slot = graph::ComPtr<FakeSubtitleSlot>::Attach(new FakeSubtitleSlot);
    ASSERT_EQ(graph->AddFilter(slot.Get(), "VSFilter"), graph::S_OK);
    // Without the subtitle source there are no lyrics: the first stream is
    // disabled.
    auto [items, greyed] = SubtitlesPopup();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_FALSE(greyed);
    EXPECT_TRUE(items[0].grayed);
    EXPECT_FALSE(items[1].grayed);
    // Entry 3 is "No subtitles": "Lyrics", "English" and the separator come before it.
    EXPECT_TRUE(items[3].checked) << "the enabled stream";

    // The subtitle source holding lyrics: every entry enabled, and a choice
    // goes to the slot as its stream (the source's track first).
    auto source = graph::ComPtr<graph::IBaseFilter>::Attach(
        new graph::CSubtitleFilter(item, dir / "lyrics.lrc"));
    ASSERT_EQ(graph->AddFilter(source.Get(), "Subtitles"), graph::S_OK);
    std::tie(items, greyed) = SubtitlesPopup();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_FALSE(greyed);
    for (const auto& entry : items) EXPECT_FALSE(entry.grayed) << entry.text;
    // The menu counts the streams from 0 and the filter from 1 because of its own first entry. The
    // second stream, "English", is command first + 1 and has to arrive as index 2.
    ui::SendMessage(child->Window(), ui::WM_COMMAND, kCmdSubtitleFirst + 1, 0);
    EXPECT_EQ(slot->enabled, std::vector<long>{2});
}

// A local clip with two subtitle streams of its own, played through the
// graph the program builds: the built-in subtitle filter in the subtitle
// slot, the subtitle source with its lyrics track first, then the clip's
// streams.
TEST_F(ShowTest, TheSubtitlesPopupListsAClipsOwnStreamsAndAChoiceSwitchesWhatIsBurntIn) {
    const std::string english = dir / "en.srt", french = dir / "fr.srt";
    // The two captions share one cue, 1 s to 4 s, and differ in width: wide letters in one, narrow
    // in the other. The burnt-in pixels then tell which stream is drawn.
    std::ofstream(english) << "1\n00:00:01,000 --> 00:00:04,000\nWWWWWWWW\n\n";
    std::ofstream(french) << "1\n00:00:01,000 --> 00:00:04,000\nIIII\n\n";
    // Replaces the fixture's clip, which Expected also reads, so the reference pictures come from
    // the new file and without captions.
    clip = dir / "clip.mkv";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -i '" + english + "' -i '" + french +
                         "' -t 5 -map 0:v -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:s srt "
                         "-metadata:s:s:0 language=eng -metadata:s:s:0 title=English "
                         "-metadata:s:s:1 language=fre -metadata:s:s:1 title=French",
                     clip);
    item.info = zu::ItemInfo("zu+file://" + clip);
    item.media = {Media(clip)};
    env.subtitles_usable = [] { return true; };
    // Now the subtitle renderer counts as usable too, so the graph gets its subtitle slot, unlike
    // in the other tests.
    parts.usable = [](const GUID&) { return true; };
    // The lyrics track as the program's default pattern names one; the file
    // does not exist.
    parts.make_subtitles = [this](const history::Item& of) {
        return graph::ComPtr<graph::IBaseFilter>::Attach(new graph::CSubtitleFilter(of, dir / "lyrics.lrc"));
    };
    playback.paused = true;
    reference = 20000000;
    Open();
    ASSERT_TRUE(WaitShown(1));

    // The picture at t shown again, after a choice.
    const auto frameAt = [&](double seconds) {
        const std::size_t before = Shown();
        reference = int64_t(seconds * 1e7);
        child->OnPlayerSeek(reference);
        EXPECT_TRUE(WaitShown(before + 1));
        return CanvasPixels();
    };
    // The caption band: the lower quarter of the picture.
    const auto band = [](const std::vector<uint32_t>& pixels, bool lower) {
        std::vector<uint32_t> out;
        for (int y = lower ? 270 : 0; y < (lower ? 360 : 270); ++y)
            for (int x = 80; x < 560; ++x) out.push_back(pixels.at(std::size_t(y) * 640 + x));
        return out;
    };

    auto [items, greyed] = SubtitlesPopup();
    EXPECT_FALSE(greyed);
    std::vector<std::string> texts;
    for (const auto& entry : items) texts.push_back(entry.separator ? "-" : entry.text);
    // The separator stands before the last stream whatever that stream is, so here it comes before
    // "French".
    EXPECT_EQ(texts, (std::vector<std::string>{"Lyrics", "English", "-", "French", "Configure"}));
    for (const auto& entry : items) EXPECT_FALSE(entry.grayed) << entry.text;
    for (const auto& entry : items) EXPECT_FALSE(entry.checked) << entry.text << ": hidden at the start";

    const auto plain = frameAt(2.0);
    EXPECT_LT(Difference(plain, Expected(2.0)).first, 1.5) << "no caption before a choice";

    ChooseFromContextMenu("English");
    std::tie(items, greyed) = SubtitlesPopup();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[3].checked);
    const auto withEnglish = frameAt(2.0);
    EXPECT_NE(band(withEnglish, true), band(plain, true)) << "the caption is burnt in";
    EXPECT_EQ(band(withEnglish, false), band(plain, false)) << "only in its band";
    // The cue ends at 4 s. At 4.6 s the stream is still chosen but has nothing to draw, so the
    // picture has to equal ffmpeg's.
    EXPECT_LT(Difference(frameAt(4.6), Expected(4.6)).first, 1.5) << "after the cue, no caption";

    ChooseFromContextMenu("French");
    std::tie(items, greyed) = SubtitlesPopup();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_FALSE(items[1].checked);
    EXPECT_TRUE(items[3].checked);
    const auto withFrench = frameAt(2.0);
    EXPECT_NE(band(withFrench, true), band(plain, true));
    // Without this check a picture still carrying the English caption would pass, as it too
    // differs from the plain one.
    EXPECT_NE(band(withFrench, true), band(withEnglish, true)) << "the other stream's text";
    EXPECT_EQ(band(withFrench, false), band(plain, false));
}

TEST_F(ChildTest, WithoutTheSubtitleRendererInTheGraphTheSubtitlesPopupIsEmptyAndGreyed) {
    // Not offered at all while the subtitle renderer cannot be had.
    HWND w = Make(2);
    std::vector<ui::test::menu_item_state> items;
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(-1, -1));
    ASSERT_FALSE(items.empty());
    // With the renderer not usable the entry is left out of the menu; once it is usable but
    // missing from the graph, the entry is there and greyed.
    EXPECT_NE(items[0].text, "Subtitles");

    // A panel: first, with a separator after it.
    env.subtitles_usable = [] { return true; };
    child.reset();
    w = Make(2);
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(-1, -1));
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Subtitles");
    EXPECT_TRUE(items[0].submenu);
    EXPECT_TRUE(items[0].grayed);
    EXPECT_TRUE(items[1].separator);

    // The pop-up: third.
    child.reset();
    w = Make(0);
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(-1, -1));
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[2].text, "Subtitles");
    EXPECT_TRUE(items[2].grayed);
}

} // namespace

namespace {

TEST_F(ChildTest, InFullScreenTheActiveWindowsKeysGoThroughTheLoopsFilter) {
    auto& loop = g_loop.get_static_instance();
    HWND w = Make();
    EXPECT_TRUE(loop.filters.empty()) << "only in full screen";
    child->SetFullScreen(true);
    ASSERT_EQ(loop.filters.size(), 1u);
    ui::SetActiveWindow(w);
    // The message is built by hand and given to the filter directly, as the player's loop would
    // do. A true answer means that the key was used and goes no further.
    platform::message space{ui::detail::to_handle(w), ui::WM_KEYDOWN, ui::VK_SPACE, 0};
    EXPECT_TRUE(loop.filters[0]->filter_message(&space));
    EXPECT_EQ(playback.calls, std::vector<std::string>{"pause 1"});
    platform::message other{ui::detail::to_handle(w), ui::WM_KEYDOWN, 'Q', 0};
    // A key without a meaning here gets false, so the loop can still hand it on.
    EXPECT_FALSE(loop.filters[0]->filter_message(&other)) << "not in the table";
    child->SetFullScreen(false);
    EXPECT_TRUE(loop.filters.empty());
    // Full screen again, so that a filter is registered when the window is destroyed without
    // leaving full screen first.
    child->SetFullScreen(true);
    ui::DestroyWindow(w);
    EXPECT_TRUE(loop.filters.empty()) << "a window that goes leaves the loop";
}

} // namespace

namespace {

// The page host's analysis of a watch page on the built module; choices:
// made on the host's Maintenance tab before it starts ("member=item").
video_test::PageHostRun AnalyseInHost(const kvtest::tempFolder& folder, const std::string& url,
                                      const std::vector<std::string>& mappings, const std::string& authority,
                                      const std::vector<std::string>& choices = {}) {
    // Runs the page host on the built module and gives back its report: the ranked streams, the
    // media found and its output for failure messages.
    return video_test::RunPageHost(VIDEO_PAGE_HOST, DERIDOD_MODULE, folder, url, mappings, authority,
                                   choices);
}

// A synthetic watch page of the site over TLS, its media made by ffmpeg: a
// DASH set (320x240, 640x360 and sound) and an HLS master of the same two
// sizes, and an English caption on during 1-3 s. The best stream plays in a
// panel: only its requests reach the media host, and its caption is burnt in
// only while the cue is on.
TEST_F(ShowTest, TheWatchPagesBestStreamPlaysAndItsCaptionIsBurntInOnlyWhileTheCueIsOn) {
    video_test::clear_proxy_environment();
    inet::StartManager();
    struct Stop {
        // The test hooks are cleared before the manager stops, so neither the connection mapping
        // nor the test authority stays behind for later tests.
        ~Stop() {
            inet::SetTestNetworkHooks({}, "");
            inet::StopManager();
        }
    } stop;
    kvtest::tempFolder folder;
    kvtest::testAuthority authority(folder.path());
    const std::string webHost = std::string("www.") + site::site_domain;
    const std::string mediaHost = std::string("media.") + site::site_domain;
    const std::string media = "https://" + mediaHost;
    const std::string watch = std::string(site::site_web_origin) + "/watch?v=AAAAAAAAAAA";

    const std::string root = folder / "www";
    std::filesystem::create_directories(root + "/itag");
    // Every 25th picture is a key frame, one a second, so a seek does not have to decode from the
    // start of the clip.
    const auto sized = [](const char* size) {
        return std::string("-f lavfi -i testsrc2=size=") + size +
               ":rate=25 -t 5 -g 25 -c:v libx264 -pix_fmt yuv420p -an -movflags +faststart";
    };
    video_test::make(sized("320x240"), root + "/v240.mp4");
    video_test::make(sized("640x360"), root + "/v360.mp4");
    video_test::make("-f lavfi -i sine=sample_rate=44100 -t 5 -c:a aac", root + "/a.m4a");
    video_test::command_output("cd '" + root + "' && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x360:rate=25 "
                               "-f lavfi -i sine -t 5 -map 0:v -map 1:a -map 0:v -map 1:a -s:v:0 320x240 -s:v:1 640x360 "
                               "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -f hls -hls_time 1 -hls_playlist_type vod "
                               "-master_pl_name master.m3u8 -var_stream_map 'v:0,a:0,name:92 v:1,a:1,name:93' "
                               "itag/%v/index.m3u8 2>&1");
    ASSERT_TRUE(std::filesystem::exists(root + "/itag/master.m3u8"));
    // The manifest states the real size of each file.
    const auto size = [&](const char* name) { return std::to_string(std::filesystem::file_size(root + "/" + name)); };
    std::ofstream(root + "/d.mpd")
        << R"(<MPD xmlns:yt="urn:test"><Period><AdaptationSet mimeType="video/mp4">)"
        << R"(<Representation id="133" codecs="avc1.4d400d" width="320" height="240" yt:contentLength=")"
        << size("v240.mp4") << R"("><BaseURL>v240.mp4</BaseURL></Representation>)"
        << R"(<Representation id="134" codecs="avc1.4d401e" width="640" height="360" yt:contentLength=")"
        << size("v360.mp4") << R"("><BaseURL>v360.mp4</BaseURL></Representation></AdaptationSet>)"
        << R"(<AdaptationSet mimeType="audio/mp4"><Representation id="140" codecs="mp4a.40.2" yt:contentLength=")"
        << size("a.m4a") << R"("><BaseURL>a.m4a</BaseURL></Representation></AdaptationSet></Period></MPD>)";
    // The whole tree is opened for reading, since the server may run with another user's rights.
    // The keys issued further down are made after this and get their rights separately.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    ::chmod(folder.path().c_str(), 0755);

    const std::string caption = std::string(site::site_web_origin) + "/api/timedtext?v=AAAAAAAAAAA&lang=en";
    // The page holds the manifest's address, and the player answer below holds the HLS list and
    // the caption. The analysis has to bring all of them together.
    const std::string page =
        R"(<html><script>ytplayer.config = {"args": {"dashmpd": ")" + media + R"(/d.mpd"}};</script></html>)";
    const std::string answer =
        R"({"streamingData": {"adaptiveFormats": [{"itag": 134, "url": ")" + media + R"(/v360.mp4"}], )"
        R"("hlsManifestUrl": ")" + media + R"(/itag/master.m3u8"}, )"
        R"("captions": {"playerCaptionsTracklistRenderer": {"captionTracks": [{"baseUrl": ")" + caption +
        R"(", "name": {"simpleText": "English"}, "languageCode": "en", "vssId": ".en"}]}}})";
    // The cue lasts from 1 s to 3 s, which the times tested further down lie in, before and after.
    const site_peer::Reply cue{200, "1\n00:00:01,000 --> 00:00:03,000\nWWWWWWWW\n\n", 0, "text/plain"};
    site_peer::ApiPeer web(folder, authority, webHost,
                           std::map<std::string, std::vector<site_peer::Reply>>{
                               {"/watch", {{200, page, 0, "text/html"}}},
                               {"/deridodi/v1/player", {{200, answer}}},
                               {"/api/timedtext", {cue, cue, cue}}});
    authority.issue(mediaHost, mediaHost);
    for (const auto& name : {authority.pem(mediaHost), authority.key(mediaHost)}) ::chmod(name.c_str(), 0644);
    video_test::TlsNginx nginx(folder.path(), root, authority.pem(mediaHost), authority.key(mediaHost));
    // One mapping for each host: connections to the page's host go to the test peer, those to the
    // media host to nginx.
    const std::vector<std::string> mappings{web.mapping, mediaHost + ":443:127.0.0.1:" + std::to_string(nginx.port())};

    // Captions are looked for only where the graph can draw them: the
    // subtitle filter's source is chosen as a person does it, "System" in
    // the VSFilter row of the Maintenance tab (it has no key).
    video_test::PageHostRun run =
        AnalyseInHost(folder, watch, mappings, authority.certificate(), {"VSFilter=System"});
    ASSERT_FALSE(run.error) << run.output;
    ASSERT_FALSE(run.best.empty()) << run.output;
    // The best medium, and the caption among the media.
    sa::MediaPtr best;
    std::size_t captions = 0;
    for (const auto& m : run.media) {
        // best.front() is the itag ranked first. The caption is counted in the same pass by its
        // exact address and has to be found once.
        if (ctx::GetProperty(m->props, "yt_itag") == run.best.front()) best = m;
        captions += ctx::GetProperty(m->props, "url") == caption;
    }
    ASSERT_TRUE(best) << run.output;
    ASSERT_EQ(captions, 1u) << run.output;
    const auto* picture = sa::FirstStreamOfType(*best, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::abs(std::stoll(ctx::GetProperty(*picture, "height").value_or("0"))), 360) << run.output;
    const std::string bestUrl = ctx::GetProperty(best->props, "url").value_or("");
    ASSERT_EQ(bestUrl.rfind(media + "/", 0), 0u) << bestUrl;
    // Its requests: the file, or the variant's list and segments.
    std::string own = bestUrl.substr(media.size());
    // For a playlist the folder is what its segments share: a path such as "/itag/93/index.m3u8"
    // becomes "/itag/93/", and the requests of the other variant do not match it. A plain file
    // keeps its full path.
    if (own.size() > 5 && own.compare(own.size() - 5, 5, ".m3u8") == 0) own = own.substr(0, own.rfind('/') + 1);

    inet::SetTestNetworkHooks(mappings, authority.certificate());
    // The analysis may have asked the media host for lists already. Lines up to this count are
    // left out of the check at the end.
    const std::size_t analysed = nginx.accessLog().size();
    item = history::Item();
    item.info = zu::ItemInfo(watch);
    item.media = run.media;
    // "Video Quality.Best" as the built module ranks the same media.
    env.select_quality = [ranking = run.best](sa::MediaList& list) {
        sa::MediaList ranked;
        // Builds the list in the order of the ranking: the outer loop goes over the ranked itags,
        // the inner one finds their media. Media without a ranked itag, such as the caption, drop
        // out.
        for (const auto& itag : ranking)
            for (const auto& m : list)
                if (ctx::GetProperty(m->props, "yt_itag") == itag) ranked.push_back(m);
        list = ranked;
    };
    // This window's program: the same choice on its Maintenance tab, the
    // members' start-up, and the downloaders in the order the "Video
    // Downloader" repository gives for "video.downloader".
    struct Restore {
        ~Restore() {
            settings::vsfilter_source.reset();
            extbin::RunVsfilterStartup();
        }
    } restore;
    ASSERT_TRUE(maintenance_choice::Choose("VSFilter", "System"));
    ASSERT_EQ(settings::vsfilter_source.get(), extbin::VsfilterSource::system);
    extbin::RunLavStartup();
    extbin::RunVsfilterStartup();
    // The repository is registered for the whole process, so a repeated run of the test must not
    // register it twice.
    static std::once_flag registered;
    std::call_once(registered, [] { provider::RegisterVideoDownloaderRepo(); });
    const auto program = ChildEnvironment::Defaults();
    env.downloaders = program.downloaders;
    env.subtitles_usable = program.subtitles_usable;
    // Hides the fixture's recorder of the same name, so the log checks below cover just what is
    // written from here on.
    video_test::LogRecorder lines;
    const auto defaults = DsPlayerZuParts::Defaults();
    // The program's own parts come back in place of the fixture's fakes. Only the subtitle source
    // stays special, with a lyrics file in the test's folder.
    parts.create = defaults.create;
    parts.usable = defaults.usable;
    parts.make_source = defaults.make_source;
    parts.source_error = defaults.source_error;
    parts.park = defaults.park;
    parts.make_subtitles = [this](const history::Item& of) {
        return graph::ComPtr<graph::IBaseFilter>::Attach(new graph::CSubtitleFilter(of, dir / "lyrics.lrc"));
    };
    playback.paused = true;
    reference = 20000000;
    Open();
    ASSERT_TRUE(WaitShown(1));
    // The first of them, the plug-in's own, opened it (its network reaches
    // the site's hosts through the connect-to hook).
    EXPECT_EQ(lines.matching("downloaders order: tam_deridod > S2 Splitter > tamberlyne").size(), 1u);
    EXPECT_TRUE(lines.matching("downloader tam_deridod: [").empty());
    {
        // Asks for a fit in which the width binds: a 16:9 picture gives 360 and the 4:3 one would
        // give 480, so the answer tells which size was opened.
        ui::SIZE fit{640, 1000};
        ui::SendMessage(child->Window(), WM_VIDEO_FIT_SIZE, 0, reinterpret_cast<ui::LPARAM>(&fit));
        EXPECT_EQ(fit.cx, 640);
        EXPECT_EQ(fit.cy, 360) << "the 640x360 picture";
    }

    // The caption, chosen in the "Subtitles" popup: after the lyrics entry.
    const auto items = SubtitlesPopup().first;
    // The caption is the last stream and so stands behind the separator, at position 2;
    // "Configure" comes after it.
    ASSERT_EQ(items.size(), 4u) << "lyrics, separator, the caption, configure";
    EXPECT_EQ(items[0].text, "Lyrics");
    ChooseFromContextMenu(items[2].text);
    std::size_t fetched = 0;
    for (const auto& seen : web.requests()) fetched += seen.path == "/api/timedtext";
    EXPECT_EQ(fetched, 1u) << "the caption fetched when chosen";

    auto streams = graph::Query<graph::filters::IAMStreamSelect>(
        graph::DsFindFilterByClsid(extbin::kVsfilterClsid, child->GetPlayer()->Graph().Get()));
    ASSERT_TRUE(streams);
    long count = 0;
    streams->Count(&count);
    const auto frameAt = [&](double seconds, bool on) {
        // Index 0 is the filter's own entry, 1 the lyrics and 2 the caption. The last index, also
        // the filter's own, serves as the state without a caption.
        streams->Enable(on ? 2 : count - 1, graph::filters::AMSTREAMSELECTENABLE_ENABLE);
        const std::size_t before = Shown();
        reference = int64_t(seconds * 1e7);
        child->OnPlayerSeek(reference);
        EXPECT_TRUE(WaitShown(before + 1));
        return CanvasPixels();
    };
    const auto band = [](const std::vector<uint32_t>& pixels, bool lower) {
        std::vector<uint32_t> out;
        // The full width is compared here, as the 16:9 picture fills the canvas and leaves no
        // bars.
        for (int y = lower ? 270 : 0; y < (lower ? 360 : 270); ++y)
            for (int x = 0; x < 640; ++x) out.push_back(pixels.at(std::size_t(y) * 640 + x));
        return out;
    };
    // One time inside the cue, one before it and one after. The stream is chosen at each of them,
    // so a difference in the band has to come from the cue alone.
    for (const double t : {2.0, 0.6, 4.0}) {
        SCOPED_TRACE(t);
        const auto on = frameAt(t, true), off = frameAt(t, false);
        ASSERT_EQ(on.size(), 640u * 360);
        const bool cue = t > 1.0 && t < 3.0;
        EXPECT_EQ(band(on, true) != band(off, true), cue) << "the caption band";
        EXPECT_EQ(band(on, false), band(off, false)) << "above it";
    }

    // Only the chosen stream's requests reached the media host.
    child->StopVideo();
    std::vector<std::string> log;
    // Waits up to 3 s for the first new line; the half second after it lets the remaining ones
    // follow.
    for (int i = 0; i < 300 && log.size() <= analysed; ++i) {
        log = nginx.accessLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    log = nginx.accessLog();
    ASSERT_GT(log.size(), analysed) << "the stream was fetched";
    for (std::size_t i = analysed; i < log.size(); ++i)
        EXPECT_NE(log[i].find(" " + own), std::string::npos) << log[i] << " is not of " << own;
}

} // namespace
