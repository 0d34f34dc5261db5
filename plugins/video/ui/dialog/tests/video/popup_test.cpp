// The pop-up video window as a user meets it on the headless backend: one
// test monitor of 1600x900 whose work area is the whole monitor, a main
// window standing in for the player's, and a pop-up whose video size and
// graph state the test sets. Placement, zoom, borders, on top, ownership,
// locking, snapping, in-place resizing, full screen, closing, help, the
// ShowPopup entry and the panels' hosting.
#include "plugins/video/input/video/popup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/paint_fixture.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/ui/ui_update.h"
#include "plugins/video/extbin/members/com_binary.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/input/video_settings.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/testing/filter_list_loop.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/message_loop.h"

namespace {

using namespace zu::video;
using ui::HWND;

// Shared by the whole test program. TearDown empties it with run_all while the two recording
// services are still registered, so a call left over from one test does not run in the next.
service_factory_single_t<tam_testing::held_queue, main_thread_queue> g_main_queue;

// The player's message loop's filters, as a window registers them.
service_factory_single_t<tam_testing::filter_list_loop> g_loop;

// Keeps each address in the order it came and starts no browser, so a test can compare the exact
// list of pages asked for.
class RecordingOpener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

class PopupRecorder : public popup_message_service {
public:
    // Title, icon number and message are joined with bars, so one string comparison covers all
    // three, as in "Information|1|" followed by the reason. The two length arguments are ignored:
    // both texts are read up to their terminating null.
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        shown.push_back(std::string(title) + "|" + std::to_string(icon) + "|" + message);
    }
    std::vector<std::string> shown;
};

// A pop-up whose picture size and graph state the test chooses.
class TestPopup : public Popup {
public:
    using Popup::Popup;
    // Zero means no picture, since VideoSize answers false for any width that is not positive.
    long video_width = 0, video_height = 0;
    bool running = false;

protected:
    // Only the width decides whether there is a picture, and on false the outputs stay untouched.
    // A test that sets a width must therefore set the height as well.
    bool VideoSize(long* width, long* height) override {
        if (video_width <= 0) return false;
        *width = video_width;
        *height = video_height;
        return true;
    }
    // The answer changes without any notice to the pop-up, so a test that flips running calls
    // UpdateStatus afterwards.
    bool GraphRunning() override { return running; }
};

// Registers the window class on the first call and returns its name on each one, so a call can
// stand directly in the class argument of CreateWindowEx.
const char* MainClass() {
    // A static initialiser runs once per process, while SetUp runs for each test; registering the
    // same class name a second time would fail.
    static const bool done = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &ui::DefWindowProc;
        wc.lpszClassName = "popup_test_main";
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)done;
    return "popup_test_main";
}

// Screen coordinates including any frame, unlike ClientSize. The two agree only when the window
// has no border.
ui::RECT Rect(HWND w) {
    ui::RECT r{};
    ui::GetWindowRect(w, &r);
    return r;
}

// A client rectangle starts at 0,0, so its right and bottom are already the width and height.
ui::SIZE ClientSize(HWND w) {
    ui::RECT r{};
    ui::GetClientRect(w, &r);
    return ui::SIZE{r.right, r.bottom};
}

ui::DWORD StyleOf(HWND w) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(w, ui::GWL_STYLE));
}
ui::DWORD ExStyleOf(HWND w) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(w, ui::GWL_EXSTYLE));
}

// Each test starts with a visible main window, recording services, a player factory and default
// settings. A test adjusts settings and env first, then calls Make, because both are read while
// the pop-up is being created.
class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        // The work area equals the monitor, so the halves that auto zoom works with are 800 and
        // 450, and 96 dpi keeps the pixel sizes in the tests unscaled.
        driver.backend().set_monitors(
            {ui::monitor{ui::RECT{0, 0, 1600, 900}, ui::RECT{0, 0, 1600, 900}, 96, "TEST-1"}});
        // Without caption or frame this window is 600x400 at 200,100, which puts its centre at
        // 500,300. The placement and offset tests count from these numbers.
        main = ui::CreateWindowEx(0, MainClass(), "main", ui::WS_POPUP | ui::WS_VISIBLE, 200, 100, 600, 400,
                                  nullptr, nullptr, nullptr, nullptr);
        video_test::core().main_window = ui::detail::to_handle(main);
        video_test::core().quiet_mode = false;
        // The class is emptied before the recorder is added, so the recorder is the one service of
        // its kind that a lookup can find.
        video_test::core().clear_class(web_address_opener::class_guid);
        // The service is a member of the fixture, registered by pointer. TearDown must clear the
        // class again before the fixture and the recorder with it are destroyed.
        video_test::core().add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
        video_test::core().clear_class(popup_message_service::class_guid);
        video_test::core().add<popup_message_service>(service_ptr_t<popup_message_service>(&popups));
        // Default-constructed parts are enough here, as these tests take picture size and graph
        // state from TestPopup. The clip test at the end puts working parts in their place.
        env.make_player = [](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
            return MakePlayer(std::move(canvas), DsPlayerZuParts{});
        };
        env.set_stat = [this](const std::string& key, const std::string& text) { stats[key] = text; };
        // The bar above the picture: a plain window the frame owns, standing
        // in for the seek bar, which would follow the player's services.
        env.bars.make_seek_bar = [](FrameCallback*, HWND frame, const ui::RECT& rect) {
            // The frame is passed as the owner, which lets the on-top test look at how the bar's
            // band follows that of the pop-up.
            return ui::CreateWindowEx(ui::WS_EX_LAYERED, MainClass(), "bar", ui::WS_POPUP, rect.left,
                                      rect.top, rect.right - rect.left, rect.bottom - rect.top, frame,
                                      nullptr, nullptr, nullptr);
        };
        env.bars.opacity_of = [](HWND) -> PopupBarOpacity* { return nullptr; };
        ResetSettings();
    }
    // Windows go first, then the messages and queued calls they left behind, and only then the
    // services and environment those calls might use.
    void TearDown() override {
        // A test may have let go of the pop-up or closed its window already, so pointer, handle
        // and window are checked in turn. The window is destroyed while the object behind it still
        // exists.
        if (popup && popup->Window() && ui::IsWindow(popup->Window())) ui::DestroyWindow(popup->Window());
        popup.reset();
        if (ui::IsWindow(main)) ui::DestroyWindow(main);
        driver.pump();
        g_main_queue.get_static_instance().run_all();
        video_test::core().main_window = {};
        video_test::core().clear_class(web_address_opener::class_guid);
        video_test::core().clear_class(popup_message_service::class_guid);
        // Tests store lambdas here that capture their own locals by reference. A fresh environment
        // drops them, so nothing can call into a test that has ended.
        ThePopupEnvironment() = PopupEnvironment{};
        // The settings are global and outlive the fixture, so they are put back after a test as
        // well as before it.
        ResetSettings();
    }
    static void ResetSettings() {
        // The unset mark is what makes the next pop-up centre over the main window. Tests that
        // need room on all sides store 800,450, the middle of the monitor, instead.
        popup_center_x.set(kPopupPositionUnset);
        popup_center_y.set(kPopupPositionUnset);
        popup_width.set(0);
        popup_height.set(0);
        popup_closed.set(true);
        popup_activate_when_showing.set(true);
        popup_separate.set(false);
        popup_stick_to_edge.set(true);
        popup_lock_relative.set(false);
        popup_offset_x.set(0);
        popup_offset_y.set(0);
        settings::video_popup_zoom.set(Zoom::auto_);
        settings::video_border.set(Border::caption);
        settings::video_on_top.set(OnTop::never);
        settings::video_popup_auto_fs.set(false);
    }
    // A pop-up of the pop-up's own host; video 0x0 means no picture.
    HWND Make(long video_width = 0, long video_height = 0) {
        // The picture size is filled in between construction and Create, because the zoom applied
        // at creation already asks VideoSize for it.
        popup = std::make_shared<TestPopup>(&PopupVideoFrameCallback::Instance(), history::Item{}, env);
        popup->video_width = video_width;
        popup->video_height = video_height;
        HWND w = popup->Create(ui::RECT{0, 0, 640, 360});
        EXPECT_TRUE(w);
        // Lets messages posted during creation arrive, so a test sees the window in its settled
        // state.
        driver.pump();
        return w;
    }
    // Destroys the window directly instead of sending WM_CLOSE, the message by which a user closes
    // it. The object is released only after the remaining messages have been delivered.
    void Close() {
        ui::DestroyWindow(popup->Window());
        driver.pump();
        popup.reset();
    }
    void Command(ui::UINT id) {
        // SendMessage returns once the command is handled; the pump after it delivers whatever the
        // command posted.
        ui::SendMessage(popup->Window(), ui::WM_COMMAND, id, 0);
        driver.pump();
    }
    // The centre of the client area, not of the whole window: with a caption the two differ, and
    // popup_center_x and popup_center_y hold this one.
    ui::POINT ClientCentre(HWND w) {
        ui::RECT r{};
        ui::GetClientRect(w, &r);
        ui::POINT p{r.right / 2, r.bottom / 2};
        ui::ClientToScreen(w, &p);
        return p;
    }
    // The left button dragged on the screen from one point to another, each
    // step taken before the next, as a hand does.
    void Drag(ui::POINT from, ui::POINT to) {
        driver.mouse_move(nullptr, from.x, from.y);
        driver.pump();
        driver.mouse_down();
        driver.pump();
        // A stop halfway makes the window follow at least one step before the final one, instead
        // of jumping straight to the end point.
        driver.mouse_move(nullptr, (from.x + to.x) / 2, (from.y + to.y) / 2);
        driver.pump();
        driver.mouse_move(nullptr, to.x, to.y);
        driver.pump();
        driver.mouse_up();
        driver.pump();
    }
    // Asks the same update table that menus and buttons use, so a test reads radio, checked and
    // disabled marks without opening a menu.
    unsigned State(ui::UINT id) { return TheUiUpdate().State(static_cast<ui::WORD>(id)); }

    // Declared first and so destroyed last: the other members go while the backend still exists.
    ui::test::Driver driver;
    HWND main = nullptr;
    // Make hands this to the new pop-up, so entries such as window_removed or make_player have to
    // be changed before that call.
    ChildEnvironment env;
    std::map<std::string, std::string> stats;
    service_impl_single_t<RecordingOpener> opener;
    service_impl_single_t<PopupRecorder> popups;
    std::shared_ptr<TestPopup> popup;
};

TEST_F(PopupTest, FirstCreationCentresOverTheMainWindowAndLaterOnesUseTheStoredCentre) {
    HWND w = Make();
    const ui::POINT centre = ClientCentre(w);
    // The main window's centre: (200 + 300, 100 + 200).
    EXPECT_NEAR(centre.x, 500, 1);
    // One pixel of tolerance allows for the rounding when odd sizes are halved. The stored centre
    // below must match the real one exactly.
    EXPECT_NEAR(centre.y, 300, 1);
    EXPECT_EQ(popup_center_x.get(), centre.x);
    EXPECT_EQ(popup_center_y.get(), centre.y);
    EXPECT_TRUE(PopupWindowExists());
    EXPECT_TRUE(ui::IsWindowVisible(w));
    EXPECT_EQ(ui::get_window_text(w), "Video");
    EXPECT_TRUE(ExStyleOf(w) & ui::WS_EX_CONTEXTHELP) << "the caption's help button";
    // Moved by the user, closed, made again: where it was left.
    ui::SetWindowPos(w, nullptr, 900, 500, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    const ui::POINT moved = ClientCentre(w);
    Close();
    EXPECT_FALSE(PopupWindowExists());
    // Read after the window is gone: the centre has to outlive it for the next creation to use.
    EXPECT_EQ(popup_center_x.get(), moved.x);
    settings::video_popup_zoom.set(Zoom::custom);
    w = Make();
    // Make passes the same rectangle at 0,0 each time, so only the stored centre can bring the
    // window back here.
    EXPECT_EQ(ClientCentre(w).x, moved.x);
    EXPECT_EQ(ClientCentre(w).y, moved.y);
    EXPECT_EQ(settings::video_popup_zoom.get(), Zoom::auto_) << "custom at creation becomes auto";
}

TEST_F(PopupTest, AutoZoomHalvesTheWorkAreaWidthThenItsHeight) {
    popup_center_x.set(800);
    popup_center_y.set(450);
    HWND w = Make(1920, 1080);
    const ui::SIZE client = ClientSize(w);
    // The width limit is half of 1600. 1920 shrinks to 800, a factor of 5/12, and 1080 times 5/12
    // is 450, which just meets the height limit of half of 900.
    EXPECT_EQ(client.cx, 800);
    EXPECT_EQ(client.cy, 450);
    EXPECT_EQ(ClientCentre(w).x, 800);
    EXPECT_EQ(ClientCentre(w).y, 450);
    EXPECT_TRUE(State(kCmdZoomAuto) & UPDUI_RADIO);
    // A tall picture: the height limit gives the size.
    popup->video_width = 1000;
    popup->video_height = 2000;
    // The picture changed under a window that already exists, so the zoom is applied again by
    // hand.
    popup->ApplyZoom(Zoom::auto_);
    // At the full width of 800 a 1000x2000 picture would be 1600 high. The limit of 450 decides
    // instead, and half of that gives the width of 225.
    EXPECT_EQ(ClientSize(w).cx, 225);
    EXPECT_EQ(ClientSize(w).cy, 450);
}

TEST_F(PopupTest, AltTwoGivesTheVideoSizeAndMarksNeitherAutoNorFixed) {
    popup_center_x.set(800);
    popup_center_y.set(450);
    HWND w = Make(640, 360);
    // The driver sends keys to the focused window, so without this they would not reach the
    // pop-up.
    ui::SetFocus(w);
    // The keys reach the pop-up through the player's loop, where it stands
    // from its creation on.
    auto& loop = g_loop.get_static_instance();
    // The loop object is shared by all tests, so exactly one filter also shows that earlier
    // pop-ups took theirs out.
    ASSERT_EQ(loop.filters.size(), 1u);
    // Plays the part of the player's loop: each message is offered to the filters before dispatch,
    // and the first filter that answers true ends its way.
    driver.set_pretranslate([&loop](ui::MSG& m) {
        platform::message message{ui::detail::to_handle(m.hwnd), m.message, m.wParam, m.lParam};
        for (message_filter* filter : loop.filters)
            if (filter->filter_message(&message)) return true;
        return false;
    });
    // Half of the 640x360 picture.
    driver.key("Alt+1");
    EXPECT_EQ(ClientSize(w).cx, 320);
    EXPECT_EQ(ClientSize(w).cy, 180);
    driver.key("Alt+2");
    // The keys 1, 2 and 3: video only, frame, caption.
    driver.key("1");
    EXPECT_EQ(settings::video_border.get(), Border::none);
    driver.key("2");
    EXPECT_EQ(settings::video_border.get(), Border::frame);
    driver.key("3");
    EXPECT_EQ(settings::video_border.get(), Border::caption);
    // Keys go straight to their window again. The size check that follows comes after three border
    // changes, so it also proves that these leave the client size alone.
    driver.set_pretranslate(nullptr);
    EXPECT_EQ(ClientSize(w).cx, 640);
    EXPECT_EQ(ClientSize(w).cy, 360);
    EXPECT_EQ(settings::video_popup_zoom.get(), Zoom::custom);
    EXPECT_FALSE(State(kCmdZoomAuto) & UPDUI_RADIO);
    EXPECT_FALSE(State(kCmdZoomFixed) & UPDUI_RADIO);
    // "Fixed" comes back to the size last set: this one.
    Command(kCmdZoomFixed);
    // Fixed keeps the stored size of 640 and moves the radio mark, which neither entry had while
    // the zoom was custom.
    EXPECT_EQ(ClientSize(w).cx, 640);
    EXPECT_TRUE(State(kCmdZoomFixed) & UPDUI_RADIO);
}

TEST_F(PopupTest, ResizingByHandMakesAutoCustomAndAFixedWindowStoresItsSize) {
    popup_center_x.set(800);
    popup_center_y.set(450);
    HWND w = Make(640, 360);
    // The thick frame's right edge, dragged 100 px to the right.
    ui::RECT r = Rect(w);
    // The press lands 2 px inside the right edge, on the sizing frame, and ends 98 px outside it.
    // The edge moves by 100, so the client width goes from 640 to 740.
    Drag(ui::POINT{r.right - 2, (r.top + r.bottom) / 2}, ui::POINT{r.right + 98, (r.top + r.bottom) / 2});
    EXPECT_EQ(ClientSize(w).cx, 740);
    EXPECT_EQ(settings::video_popup_zoom.get(), Zoom::custom);
    // The size is stored while the zoom is custom too, which gives the fixed zoom below something
    // to return to.
    EXPECT_EQ(popup_width.get(), 740);

    Command(kCmdZoomFixed);
    // The first drag changed the window, so the edges are read again before the next press is
    // aimed at one of them.
    r = Rect(w);
    Drag(ui::POINT{(r.left + r.right) / 2, r.bottom - 2}, ui::POINT{(r.left + r.right) / 2, r.bottom + 48});
    EXPECT_EQ(settings::video_popup_zoom.get(), Zoom::fixed);
    // From 2 px inside the bottom edge to 48 px outside it is a move of 50, and 360 + 50 = 410.
    // Unlike auto, a fixed zoom stays fixed and takes over the new size.
    EXPECT_EQ(popup_height.get(), 410);
    EXPECT_EQ(ClientSize(w).cy, 410);
}

// The cases run on one window, starting from the default caption, so each command must remove the
// styles of the border before it as well as add its own.
TEST_F(PopupTest, BordersSetTheirStyles) {
    struct Case {
        Border border;
        ui::UINT command;
        bool caption, thick;
        // The expected answer of ResizeEdges: 0 where the thick frame does the sizing, 255 where
        // there is no frame and the pop-up has to do it.
        unsigned edges;
    } cases[] = {
        {Border::none, kCmdShowVideoOnly, false, false, 255},
        {Border::frame, kCmdShowFrame, false, true, 0},
        {Border::caption, kCmdShowCaption, true, true, 0},
    };
    HWND w = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.border));
        Command(c.command);
        EXPECT_EQ(settings::video_border.get(), c.border);
        // Compared with the whole mask, because one of its two bits alone does not make a caption.
        EXPECT_EQ((StyleOf(w) & 0x00C00000) == 0x00C00000, c.caption);
        EXPECT_EQ((StyleOf(w) & ui::WS_THICKFRAME) != 0, c.thick);
        EXPECT_EQ(popup->ResizeEdges(), c.edges);
        EXPECT_TRUE(State(c.command) & UPDUI_RADIO);
    }
}

TEST_F(PopupTest, AFramelessWindowResizesByItsCornerDownToTwentyPixels) {
    settings::video_border.set(Border::none);
    popup_center_x.set(800);
    popup_center_y.set(450);
    // Auto zoom shrinks but does not enlarge: 400x200 lies within the 800x450 limits, so the
    // picture keeps its own size.
    HWND w = Make(400, 200);
    // Stops here if any frame style is left, as the window would then be larger than the picture
    // and the zone points below would miss.
    ASSERT_EQ(StyleOf(w) & 0x00CC0000, 0u);
    ui::RECT r = Rect(w);
    EXPECT_EQ(r.right - r.left, 400);
    // The pointer over the zones shows the sizing arrows.
    struct Zone {
        ui::POINT at;
        unsigned shape;
    } zones[] = {
        {{r.right - 2, (r.top + r.bottom) / 2}, 32644},
        {{(r.left + r.right) / 2, r.top + 1}, 32645},
        {{r.right - 2, r.bottom - 2}, 32642},
        {{r.right - 2, r.top + 1}, 32643},
        {{r.left + 1, r.bottom - 2}, 32643},
        {{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, 32512},
    };
    // Opposite corners share a shape, so top right and bottom left expect the same number. The
    // last point, in the middle, belongs to no zone and expects the plain pointer.
    for (const Zone& z : zones) {
        SCOPED_TRACE(z.shape);
        driver.mouse_move(nullptr, z.at.x, z.at.y);
        driver.pump();
        EXPECT_EQ(driver.backend().cursor_shape(), z.shape);
    }
    // The bottom-right corner zone is 4 px at 96 dpi.
    Drag(ui::POINT{r.right - 2, r.bottom - 2}, ui::POINT{r.right + 48, r.bottom + 28});
    // The corner was moved by 50 and 30, so 400x200 becomes 450x230, while the top-left corner
    // must not move at all.
    ui::RECT after = Rect(w);
    EXPECT_EQ(after.left, r.left);
    EXPECT_EQ(after.top, r.top);
    EXPECT_EQ(after.right - after.left, 450);
    EXPECT_EQ(after.bottom - after.top, 230);
    // The top-left corner dragged past the other one: 20 x 20 at least.
    Drag(ui::POINT{after.left + 1, after.top + 1}, ui::POINT{after.right + 100, after.bottom + 100});
    // The pointer ends 100 px beyond the opposite corner, which would turn the size negative. The
    // limit acts on the dragged edges: left stops at right - 20 and top at bottom - 20.
    ui::RECT smallest = Rect(w);
    EXPECT_EQ(smallest.right, after.right);
    EXPECT_EQ(smallest.bottom, after.bottom);
    EXPECT_EQ(smallest.right - smallest.left, 20);
    EXPECT_EQ(smallest.bottom - smallest.top, 20);
}

TEST_F(PopupTest, WhilePlayingIsTopmostOnlyWhileTheGraphRuns) {
    HWND w = Make();
    EXPECT_FALSE(ExStyleOf(w) & ui::WS_EX_TOPMOST);
    Command(kCmdOnTopWhilePlaying);
    // The command alone must not raise the window, as the graph is still stopped.
    EXPECT_FALSE(ExStyleOf(w) & ui::WS_EX_TOPMOST);
    popup->running = true;
    // Makes the pop-up ask GraphRunning again; setting the flag has no effect by itself.
    popup->UpdateStatus();
    EXPECT_TRUE(ExStyleOf(w) & ui::WS_EX_TOPMOST);
    popup->running = false;
    popup->UpdateStatus();
    EXPECT_FALSE(ExStyleOf(w) & ui::WS_EX_TOPMOST);
    // The seek bar above the picture stands in the pop-up's band.
    ASSERT_TRUE(popup->Bars());
    HWND bar = popup->Bars()->SeekBar();
    ASSERT_TRUE(bar);
    // The graph is stopped by now, so always has to raise the window without looking at it.
    Command(kCmdOnTopAlways);
    EXPECT_TRUE(ExStyleOf(w) & ui::WS_EX_TOPMOST);
    EXPECT_TRUE(ExStyleOf(bar) & ui::WS_EX_TOPMOST);
    EXPECT_FALSE(ExStyleOf(main) & ui::WS_EX_TOPMOST) << "the owner stays where it is";
    Command(kCmdOnTopNever);
    EXPECT_FALSE(ExStyleOf(w) & ui::WS_EX_TOPMOST);
    EXPECT_FALSE(ExStyleOf(bar) & ui::WS_EX_TOPMOST);
}

TEST_F(PopupTest, SeparateWithMainWindowAddsATaskBarEntryAndDropsTheOwner) {
    HWND w = Make();
    EXPECT_EQ(ui::GetWindow(w, ui::GW_OWNER), main);
    EXPECT_FALSE(ExStyleOf(w) & ui::WS_EX_APPWINDOW);
    // The same window handle is used before and after, so the owner has to change on the living
    // window and not by making a new one.
    Command(kCmdSeparate);
    EXPECT_TRUE(popup_separate.get());
    EXPECT_EQ(ui::GetWindow(w, ui::GW_OWNER), nullptr);
    EXPECT_TRUE(ExStyleOf(w) & ui::WS_EX_APPWINDOW);
    // Guards against a switch of owner that leaves the window hidden.
    EXPECT_TRUE(ui::IsWindowVisible(w));
    EXPECT_TRUE(State(kCmdSeparate) & UPDUI_CHECKED);
    Command(kCmdSeparate);
    EXPECT_EQ(ui::GetWindow(w, ui::GW_OWNER), main);
    EXPECT_FALSE(ExStyleOf(w) & ui::WS_EX_APPWINDOW);
}

TEST_F(PopupTest, ALockedWindowFollowsTheMainWindowAndItsPeriodAdapts) {
    HWND w = Make();
    Command(kCmdLockToMain);
    ASSERT_TRUE(popup_lock_relative.get());
    const ui::RECT before = Rect(w), main_before = Rect(main);
    // The distance between the two top-left corners, which locking stores as the offset and each
    // later tick restores.
    const int dx = before.left - main_before.left, dy = before.top - main_before.top;
    EXPECT_EQ(popup_offset_x.get(), dx);
    // The resting period. It shortens only once the main window is found to have moved.
    EXPECT_EQ(popup->LockPeriod(), 500u);
    // Different steps for x and y, so an exchange of the two axes would show in the checks below.
    ui::SetWindowPos(main, nullptr, main_before.left + 37, main_before.top + 21, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    // The driver's clock moves only when told to, so the test can stop one millisecond short of
    // the 500 ms tick.
    driver.advance(499);
    EXPECT_EQ(Rect(w).left, before.left) << "not before the tick";
    driver.advance(1);
    EXPECT_EQ(Rect(w).left, main_before.left + 37 + dx);
    EXPECT_EQ(Rect(w).top, main_before.top + 21 + dy);
    // Finding a move drops the period to 10 ms, so the pop-up follows closely while the main
    // window is being dragged.
    EXPECT_EQ(popup->LockPeriod(), 10u);
    // Still: 20, 40, 80, 160, 320, then 500.
    std::vector<unsigned> periods;
    // With the main window still, each tick doubles the period. After 320 comes 500 rather than
    // 640, and it stays there.
    for (int tick = 0; tick < 7; ++tick) {
        driver.advance(popup->LockPeriod());
        periods.push_back(popup->LockPeriod());
    }
    EXPECT_EQ(periods, (std::vector<unsigned>{20, 40, 80, 160, 320, 500, 500}));
    Command(kCmdLockToMain);
    ui::SetWindowPos(main, nullptr, 0, 0, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    // Twice the longest period, so any lock timer still running would have fired.
    driver.advance(1000);
    EXPECT_EQ(Rect(w).left, main_before.left + 37 + dx) << "unlocked: it stays";
}

TEST_F(PopupTest, ALockedWindowLeftOnNoMonitorComesBackIntoTheWorkAreaWithANewOffset) {
    HWND w = Make();
    Command(kCmdLockToMain);
    const ui::RECT own = Rect(w);
    // The main window far to the right: the offset would put the pop-up
    // past the monitor's right edge.
    ui::SetWindowPos(main, nullptr, 1590, 100, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    // One resting period, enough for the first tick to notice the move.
    driver.advance(500);
    const ui::RECT r = Rect(w);
    EXPECT_EQ(r.right, 1600);
    EXPECT_EQ(r.right - r.left, own.right - own.left);
    // The offset is written anew from the corrected place, so the next tick does not push the
    // window out again. It is negative now, as the pop-up ends left of the main window's 1590.
    EXPECT_EQ(popup_offset_x.get(), r.left - 1590);
    // A hidden main window is not followed.
    ui::ShowWindow(main, ui::SW_HIDE);
    ui::SetWindowPos(main, nullptr, 100, 100, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    driver.advance(1000);
    EXPECT_EQ(Rect(w).left, r.left);
}

TEST_F(PopupTest, AMoveEndingTenPixelsFromTheLeftEdgeSnapsOnlyWithStickToEdge) {
    for (bool stick : {true, false}) {
        SCOPED_TRACE(stick);
        popup_stick_to_edge.set(stick);
        // A new pop-up for each round. The second opens at the stored centre the first one left,
        // close to the left edge, so the drag target is worked out from the present position.
        HWND w = Make();
        const ui::RECT r = Rect(w);
        const ui::POINT from = ClientCentre(w);
        // The window's left edge ends at x = 10.
        Drag(from, ui::POINT{from.x - (r.left - 10), from.y});
        EXPECT_EQ(Rect(w).left, stick ? 0 : 10);
        Close();
    }
}

TEST_F(PopupTest, AMoveWhosePointerStepsAreTakenAfterTheyAllArrivedStillFollowsThemAndSnaps) {
    HWND w = Make();
    const ui::RECT r = Rect(w);
    const ui::POINT from = ClientCentre(w);
    // The left edge would end at x = 10, near enough to snap, and the height changes by 50 so that
    // following and snapping can be told apart.
    const ui::POINT to{from.x - (r.left - 10), from.y + 50};
    // The whole drag is queued before the window takes its first step, as
    // when the program is busy while the hand moves.
    driver.mouse_move(nullptr, from.x, from.y);
    driver.mouse_down();
    driver.mouse_move(nullptr, (from.x + to.x) / 2, from.y + 25);
    driver.mouse_move(nullptr, to.x, to.y);
    driver.mouse_up();
    // The only pump of this test. Drag pumps after each step, so there the window never sees a
    // later position waiting behind the current one.
    driver.pump();
    EXPECT_EQ(Rect(w).left, 0) << "the last step is 10 px from the edge";
    // Snapping concerns the left edge here; the vertical move of 50 arrives unchanged.
    EXPECT_EQ(Rect(w).top, r.top + 50);
}

TEST_F(PopupTest, FullScreenDisablesTheWindowCommandsAndTwoSwitchesWithinAGapMakeOne) {
    HWND w = Make(640, 360);
    // Leaves a gap well above 100 ms before the first switch, so the timing checks below start
    // from the switch itself.
    driver.advance(200);
    popup->SetFullScreen(true);
    ASSERT_TRUE(popup->IsFullScreen());
    for (ui::UINT id :
         {32913u, 32914u, 32915u, 32923u, 32924u, 32917u, 32916u, 32918u, 32919u, 32920u, 32905u}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(State(id) & UPDUI_DISABLED);
    }
    EXPECT_FALSE(State(kCmdZoomAuto) & UPDUI_DISABLED);
    EXPECT_FALSE(State(kCmdZoomAuto) & UPDUI_RADIO) << "no zoom mark in full screen";
    EXPECT_EQ(ClientSize(w).cx, 1600);
    driver.advance(99);
    popup->SetFullScreen(false);
    EXPECT_TRUE(popup->IsFullScreen()) << "a second switch within 100 ms is none";
    // Completes the 100 ms, at which a switch counts again. The attempt refused at 99 ms did not
    // restart the gap, or this one would be refused too.
    driver.advance(1);
    popup->SetFullScreen(false);
    EXPECT_FALSE(popup->IsFullScreen());
    EXPECT_EQ(StyleOf(w) & 0x00CC0000, 0x00CC0000u) << "the caption comes back";
    EXPECT_FALSE(ExStyleOf(w) & ui::WS_EX_TOPMOST);
    EXPECT_EQ(ui::GetParent(w), nullptr) << "still a top-level window";
    // Leaving full screen brings back the size from before, not a newly computed one for the 1600
    // px monitor.
    EXPECT_EQ(ClientSize(w).cx, 640);
    EXPECT_EQ(g_loop.get_static_instance().filters.size(), 1u) << "still in the loop after full screen";
    EXPECT_FALSE(State(32905) & UPDUI_DISABLED);
    EXPECT_TRUE(State(kCmdZoomAuto) & UPDUI_RADIO);
}

TEST_F(PopupTest, ClosingByTheUserSetsTheClosedFlag) {
    HWND w = Make();
    EXPECT_FALSE(popup_closed.get()) << "a new pop-up clears it";
    // WM_CLOSE is the way a user closes the window, and it is what sets the flag.
    ui::SendMessage(w, ui::WM_CLOSE, 0, 0);
    driver.pump();
    EXPECT_FALSE(ui::IsWindow(w));
    EXPECT_TRUE(popup_closed.get());
    EXPECT_FALSE(PopupWindowExists());
    // A filter left in the list would point at an object that is about to go away.
    EXPECT_TRUE(g_loop.get_static_instance().filters.empty()) << "a closed pop-up leaves the loop";
}

TEST_F(PopupTest, HelpOpensTheMakersVideoPageOnceThroughTheOpener) {
    HWND w = Make();
    ui::SendMessage(w, ui::WM_SYSCOMMAND, ui::SC_CONTEXTHELP, 0);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://www.deridod.invalid/help/video/"}));
    // The help key: the same page.
    ui::SetFocus(w);
    driver.key("F1");
    EXPECT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened.back(), "https://www.deridod.invalid/help/video/");
    // Emptied so that the check after the loop speaks only about the addresses tried in it.
    opener.opened.clear();
    // Each of these must stop before the opener: a scheme other than http or https, no address at
    // all, a line break inside, or a word in front of the scheme.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/help", "",
                                "https://a\nb", "xdg-open https://host"}) {
        SCOPED_TRACE(address);
        OpenHelpAddress(w, address);
    }
    EXPECT_TRUE(opener.opened.empty());
    // The scheme is compared without regard to case, so capitals pass.
    OpenHelpAddress(w, "HTTP://host/help");
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(PopupTest, ShowPopupGoesThroughTheController) {
    int asked = 0;
    std::vector<bool> activate_during;
    // Counts the questions and refuses each one. The reason pointer is optional, so it is checked
    // before it is written.
    ThePopupEnvironment().controller = [&](std::string* reason) {
        ++asked;
        if (reason) *reason = "no such extbin implementation";
        return false;
    };
    ThePopupEnvironment().set_stat = [this](const std::string& key, const std::string& text) {
        stats[key] = text;
    };
    // Quiet mode: nothing at all.
    video_test::core().quiet_mode = true;
    // Quiet mode ends the call before the controller is asked, so the count stays at 0 and no
    // message appears.
    ShowPopup(false);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(popups.shown.empty());
    video_test::core().quiet_mode = false;
    // No controller: its reason.
    ShowPopup(false);
    EXPECT_EQ(popups.shown, (std::vector<std::string>{"Information|1|no such extbin implementation"}));
    // The visible status is written only when a window was made, and here none was.
    EXPECT_TRUE(stats.empty());
    // A controller: a window for the pop-up host; restoring does not take
    // the focus while it is made.
    ThePopupEnvironment().controller = [](std::string*) { return true; };
    ThePopupEnvironment().create_window_for = [&](FrameCallback* host) -> std::shared_ptr<Child> {
        EXPECT_EQ(host->Kind(), 0);
        EXPECT_EQ(host->Parent(), main);
        // Notes the setting as it stands while the window is being made, because ShowPopup(true)
        // turns it off for just that time.
        activate_during.push_back(popup_activate_when_showing.get());
        // Null for a second request stands for a controller that already has its pop-up.
        if (popup) return nullptr;
        popup = std::make_shared<TestPopup>(host, history::Item{}, env);
        popup->Create(ui::RECT{0, 0, 640, 360});
        return popup;
    };
    ShowPopup(true);
    ASSERT_TRUE(popup);
    EXPECT_EQ(stats["video_popup_status"], "visible");
    EXPECT_NE(ui::GetFocus(), popup->Window()) << "restored without activation";
    stats.clear();
    ShowPopup(false);
    EXPECT_TRUE(stats.empty()) << "a second pop-up is not made";
    // One entry per call: off while restoring, on for an ordinary show, even though the second
    // call got no window.
    EXPECT_EQ(activate_during, (std::vector<bool>{false, true}));
    // The setting is back on after the restore, so the user's choice is not lost.
    EXPECT_TRUE(popup_activate_when_showing.get());
}

TEST_F(PopupTest, AutoFullScreenSwitchesRightAfterCreation) {
    settings::video_popup_auto_fs.set(true);
    Make();
    // The switch comes after creation by way of the message loop, so the messages are pumped
    // before the state is read.
    driver.pump();
    EXPECT_TRUE(popup->IsFullScreen());
}

TEST_F(PopupTest, TheContextMenuCarriesTheZoomAndWindowEntriesGreyedInFullScreen) {
    popup_center_x.set(800);
    popup_center_y.set(450);
    HWND w = Make(640, 360);
    std::vector<std::string> texts;
    std::vector<ui::test::menu_item_state> items;
    // Registered before the message is sent, because the menu opens and ends inside SendMessage
    // and has to be answered there.
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.choose("200%");
    });
    // The coordinates -1,-1 are what Windows sends when the menu is asked for from the keyboard.
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(-1, -1));
    driver.pump();
    for (auto& i : items)
        texts.push_back(i.separator ? "-" : i.text);
    const std::vector<std::string> expected_tail{"-",
                                                 "On top",
                                                 "Activate when showing",
                                                 "Lock relative to main window",
                                                 "Separate with main window",
                                                 "Stick to screen edge",
                                                 "-",
                                                 "Show video only",
                                                 "Show window frame",
                                                 "Show caption"};
    // Besides the tail there must be at least the video and zoom entries. This also keeps the
    // iterator arithmetic below within the list.
    ASSERT_GE(texts.size(), expected_tail.size() + 2);
    EXPECT_EQ(std::vector<std::string>(texts.end() - expected_tail.size(), texts.end()), expected_tail)
        << testing::PrintToString(texts);
    const auto video = std::find(texts.begin(), texts.end(), "Video: N/A");
    ASSERT_NE(video, texts.end());
    EXPECT_EQ(*(video + 1), "Zoom") << "right after the video entry";
    // Twice 640. This is more than the 800 that auto zoom would allow, so a percentage is not held
    // to that limit.
    EXPECT_EQ(ClientSize(w).cx, 1280) << "200% chosen from the menu";
    // Checked as the settings stand, greyed in full screen.
    driver.advance(200);
    Command(kCmdFullScreen);
    ASSERT_TRUE(popup->IsFullScreen());
    driver.expect_menu([&](ui::test::Menu& menu) {
        items = menu.items();
        menu.dismiss();
    });
    ui::SendMessage(w, ui::WM_CONTEXTMENU, reinterpret_cast<ui::WPARAM>(w), ui::MAKELPARAM(-1, -1));
    for (auto& i : items) {
        // The border setting still says caption although full screen shows none, so the entry is
        // checked and grey at once.
        if (i.text == "Show caption") {
            EXPECT_TRUE(i.grayed);
            EXPECT_TRUE(i.checked);
        }
        if (i.text == "Stick to screen edge") EXPECT_TRUE(i.grayed);
        // This entry stays usable, as it is the way back out of full screen.
        if (i.text == "Full screen") EXPECT_FALSE(i.grayed);
    }
}

TEST_F(PopupTest, APressMovesTheWindowAndADoubleClickStillSwitchesToFullScreen) {
    popup_center_x.set(800);
    popup_center_y.set(450);
    HWND w = Make(640, 360);
    const ui::RECT r = Rect(w);
    const ui::POINT from = ClientCentre(w);
    // The press is in the middle of the picture, so the whole client area has to work as a handle
    // for moving.
    Drag(from, ui::POINT{from.x + 100, from.y + 50});
    EXPECT_EQ(Rect(w).left, r.left + 100);
    EXPECT_EQ(Rect(w).top, r.top + 50);
    EXPECT_EQ(popup_center_x.get(), from.x + 100) << "the centre follows the move";
    driver.advance(200);
    const ui::POINT at = ClientCentre(w);
    driver.mouse_move(nullptr, at.x, at.y);
    // Both clicks are queued without a pump or any clock time between them, so they count as a
    // double click. The move that a press starts must not swallow the second one.
    driver.mouse_down();
    driver.mouse_up();
    driver.mouse_down();
    driver.mouse_up();
    driver.pump();
    EXPECT_TRUE(popup->IsFullScreen());
}

TEST_F(PopupTest, AControllerThatLetsGoOfTheWindowAsItGoesEndsNoMessageInAFreedWindow) {
    // Drops the fixture's reference in the middle of closing, while the window is still handling
    // its last messages. The object has to stay alive until those have returned.
    env.window_removed = [this](Child*) { popup.reset(); };
    HWND w = Make();
    ui::SendMessage(w, ui::WM_CLOSE, 0, 0);
    driver.pump();
    EXPECT_FALSE(popup);
    EXPECT_FALSE(ui::IsWindow(w));
    // The flag is still written although the controller let go of the window on the way.
    EXPECT_TRUE(popup_closed.get());
}

// A 1920x1080 clip made by ffmpeg, opened by the pop-up through the
// plug-in's own filters: the size comes from the graph's picture.
TEST_F(PopupTest, AnAutoWindowTakesItsSizeFromTheOpenedClip) {
    // Its lines are printed if no graph comes up, which tells which step of the open failed.
    video_test::LogRecorder log;
    video_test::TestDir dir;
    const std::string clip = dir / "wide.mp4";
    video_test::make(
        "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
        clip);
    // Starts from the default parts, not the empty ones of SetUp, and then replaces those that
    // would need the player around them.
    DsPlayerZuParts parts = DsPlayerZuParts::Defaults();
    // Looks the class up among the built-in ones and creates it directly. An unknown class, a
    // failed creation or an object without the filter interface all end as null.
    parts.create = [](const GUID&, const graph::CLSID& clsid,
                      bool* is_private) -> graph::ComPtr<graph::IBaseFilter> {
        if (is_private) *is_private = false;
        auto entry = extbin::FindBuiltinClass(clsid);
        graph::ComPtr<graph::IUnknown> object;
        if (!entry || graph::FAILED(entry->create(clsid, object))) return nullptr;
        return object.As<graph::IBaseFilter>();
    };
    parts.usable = [](const GUID& member) { return member != extbin::kVsfilterId; };
    parts.make_source = [](provider::Video, const std::string&) {
        return graph::ComPtr<graph::IBaseFilter>();
    };
    parts.source_error = [](graph::IBaseFilter*) { return std::string(); };
    parts.park = [](graph::IBaseFilter*, int) {};
    parts.now_playing = [] { return zu::ItemInfo(); };
    // The parts are captured by reference. They are declared before the pop-up, so they are
    // destroyed after it and stay valid for as long as it can ask for a player.
    env.make_player = [&parts](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
        return MakePlayer(std::move(canvas), parts);
    };
    env.downloaders = [](const sa::Media&) {
        return std::vector<provider::Video>{provider::video_s2_splitter};
    };
    env.select_quality = [](sa::MediaList&) {};
    env.view_order = [](sa::MediaList&) {};
    env.describe = [](const sa::Media&, bool, const std::string&) { return std::string("clip"); };
    history::Item item;
    item.info = zu::ItemInfo("zu+file://" + clip);
    auto media = std::make_shared<sa::Media>();
    media->props.Set("url", clip);
    item.media = {media};
    popup_center_x.set(800);
    popup_center_y.set(450);
    // The plain Popup, not TestPopup, so picture size and running state come from the graph
    // itself. It is not the fixture's pop-up, so this test destroys the window on its own.
    auto real = std::make_shared<Popup>(&PopupVideoFrameCallback::Instance(), item, env);
    HWND w = real->Create(ui::RECT{0, 0, 640, 360});
    ASSERT_TRUE(w);
    // Posted, not sent: the open starts only inside the pump below.
    ui::PostMessage(w, WM_VIDEO_OPEN, 1, 0);
    // Measured with the real clock, as decoding a real file does not follow the driver's clock.
    // The limit keeps a stuck open from hanging the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The pump comes before the first look at Opening, which would otherwise be false simply
    // because the open message had not been handled yet.
    do {
        driver.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (real->Opening() && std::chrono::steady_clock::now() < until);
    ASSERT_FALSE(real->Opening()) << "the open did not end";
    ASSERT_TRUE(real->GetPlayer()->Graph()) << testing::PrintToString(log.lines());
    // The same result as for the invented 1920x1080 picture in the auto zoom test, but here the
    // size was read from the clip.
    EXPECT_EQ(ClientSize(w).cx, 800);
    EXPECT_EQ(ClientSize(w).cy, 450);
    ui::DestroyWindow(w);
    driver.pump();
}

// A panel (kind 2) hosting its video window through the controller.
class PanelHost : public FrameCallback {
public:
    int Kind() override { return 2; }
    HWND Parent() override { return panel; }
    bool Autoplay() override { return false; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return fit; }
    void SetFitToVideo(bool on) override { fit = on; }
    // Answering false leaves the background to the panel, which fills it with the colour given
    // below.
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return 0xFFFFFF; }
    ui::COLORREF BackgroundColour() override { return 0x000080; }
    HWND panel = nullptr;
    bool fit = false;
};

// The fitted size a video window answers, for the panel tests.
ui::SIZE g_fitted{0, 0};
// Placed in front of the video window's own procedure. It answers the fit question with g_fitted
// through the SIZE that lparam points to, and passes on all other messages.
ui::LRESULT FitAnswer(HWND hwnd, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                      ui::DWORD_PTR) {
    if (message == WM_VIDEO_FIT_SIZE) {
        *reinterpret_cast<ui::SIZE*>(lparam) = g_fitted;
        return 1;
    }
    return ui::DefSubclassProc(hwnd, message, wparam, lparam);
}

TEST_F(PopupTest, APanelLaysItsVideoWindowOutAndPaintsTheReasonWithoutOne) {
    PanelHost host;
    host.panel = ui::CreateWindowEx(0, MainClass(), "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 401, 300,
                                    nullptr, nullptr, nullptr, nullptr);
    std::shared_ptr<Child> child;
    ThePopupEnvironment().controller = [](std::string*) { return true; };
    ThePopupEnvironment().create_window_for = [&](FrameCallback* h) -> std::shared_ptr<Child> {
        child = std::make_shared<Child>(h, history::Item{}, env);
        // Created far too small on purpose, so the full width checked later can only come from the
        // panel's layout.
        child->Create(ui::RECT{0, 0, 10, 10});
        // Attached as soon as the window exists, so the fit answer is in place before the panel
        // lays the window out.
        ui::SetWindowSubclass(child->Window(), &FitAnswer, 1, 0);
        return child;
    };
    PanelVideoHost panel(host);
    panel.OnCreate(host.panel);
    ASSERT_TRUE(child);
    EXPECT_EQ(ui::get_window_text(host.panel), "Video");
    EXPECT_EQ(Rect(child->Window()).right - Rect(child->Window()).left, 401) << "it fills the client area";
    // Fit to video: a narrower picture is centred with the pixel taken off
    // first, a lower one without.
    struct Case {
        ui::SIZE fitted;
        // First case: 401 - 1 - 200 leaves 200, half of which is the left edge of 100. Second: 300
        // - 151 leaves 149, halved to 74, so the bottom is 225. Third: 500 is wider than the panel
        // and is cut to 401.
        ui::RECT expected;
    } cases[] = {
        {{200, 300}, {100, 0, 300, 300}},
        {{401, 151}, {0, 74, 401, 225}},
        {{500, 300}, {0, 0, 401, 300}},
    };
    host.fit = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fitted.cx);
        g_fitted = c.fitted;
        // The new answer takes effect only when the panel is told to lay out again.
        panel.FitToVideoChanged();
        ui::RECT r = Rect(child->Window());
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    // The panel destroys the video window, while the local reference keeps the object alive so
    // that its handle can still be checked.
    panel.OnDestroy();
    EXPECT_FALSE(ui::IsWindow(child->Window()));
    child.reset();

    // No controller: the reason stays with the panel, painted in its colours.
    ThePopupEnvironment().controller = [](std::string* reason) {
        *reason = "queried extbin is not a COM binary";
        return false;
    };
    // A second panel host on the same window, this time refused by the controller. It must keep
    // the reason for later painting.
    PanelVideoHost bare(host);
    bare.OnCreate(host.panel);
    EXPECT_FALSE(bare.Window());
    EXPECT_EQ(bare.Reason(), "queried extbin is not a COM binary");
    ui::DestroyWindow(host.panel);

    // Painted: the background colour, the reason in the text colour in the
    // middle rows, nothing above or below them.
    host.panel = ui::CreateWindowEx(0, ui::test::painting_class(), "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0,
                                    401, 300, nullptr, nullptr, nullptr, nullptr);
    bare.OnCreate(host.panel);
    // The painter holds a reference to the local panel host, so it is taken out of the table again
    // before the test ends.
    ui::test::painters()[host.panel] = [&bare](HWND, ui::HDC dc, const ui::PAINTSTRUCT&) { bare.Paint(dc); };
    ui::InvalidateRect(host.panel, nullptr, ui::TRUE);
    driver.pump();
    auto store = driver.backend().store(host.panel);
    ASSERT_TRUE(store);
    // Counts pixels of exactly this colour in the rows from top up to but not including bottom.
    // The mask removes the highest byte, which is not part of the colour.
    auto rows_with = [&](int top, int bottom, uint32_t rgb) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < store->width; ++x)
                n += (store->pixels[std::size_t(y) * store->width + x] & 0xFFFFFF) == rgb;
        return n;
    };
    // A COLORREF has red in its lowest byte, while the stored pixels have it in the highest of the
    // three, so 0x000080 is found as 0x800000. All 100 rows must be filled over the full 401 px.
    EXPECT_EQ(rows_with(0, 100, 0x800000), 401 * 100) << "the background colour (COLORREF 0x000080)";
    EXPECT_EQ(rows_with(0, 120, 0xFFFFFF), 0);
    // The middle of 300 rows is 150, so the text must fall in this band. A minimum is used because
    // the number of fully white pixels depends on the font.
    EXPECT_GT(rows_with(130, 170, 0xFFFFFF), 50) << "the text, centred vertically";
    EXPECT_EQ(rows_with(180, 300, 0xFFFFFF), 0);
    ui::test::painters().erase(host.panel);
    ui::DestroyWindow(host.panel);
}

} // namespace
