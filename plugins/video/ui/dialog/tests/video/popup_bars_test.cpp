// The pop-up bars of a video window on the headless backend: a bar made by
// a test factory at the bottom of a plain frame, faded in and out by the
// mouse through the frame's timers, the show setting's modes, the panel's
// rule, and a frame destroyed while its bars fade.
#include "plugins/video/input/video/popup_bars.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace zu::video;
using ui::HWND;

class Host : public FrameCallback {
public:
    int Kind() override { return 0; }
    HWND Parent() override { return nullptr; }
    bool Autoplay() override { return false; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return 0xFFFFFF; }
    ui::COLORREF BackgroundColour() override { return 0; }
};

// The opacities a bar was given, in order.
class Recorder : public PopupBarOpacity {
public:
    void SetOpacity(ui::BYTE alpha) override { given.push_back(alpha); }
    std::vector<int> given;
};

const char* PlainClass() {
    static const bool done = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &ui::DefWindowProc;
        wc.lpszClassName = "bars_test_window";
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)done;
    return "bars_test_window";
}

class BarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        frame = ui::CreateWindowEx(0, PlainClass(), "", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 400, 300,
                                   nullptr, nullptr, nullptr, nullptr);
        env.make_seek_bar = [this](FrameCallback*, HWND owner, const ui::RECT& r) {
            ++made;
            bar = ui::CreateWindowEx(ui::WS_EX_LAYERED | ui::WS_EX_NOACTIVATE, PlainClass(), "", ui::WS_POPUP,
                                     r.left, r.top, 400, 30, owner, nullptr, nullptr, nullptr);
            return bar;
        };
        env.opacity_of = [this](HWND) -> PopupBarOpacity* { return &recorder; };
    }
    void TearDown() override {
        bars.reset();
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
        settings::video_popup_seekbar_show.reset();
        drv.pump();
    }
    void Make(bool panel = false, bool full_screen = false) {
        bars = std::make_unique<CPopupBarsWindow>(&host, env);
        bars->Attach(frame);
        bars->Refresh(panel, full_screen);
        drv.pump();
    }
    bool Shown() const { return bar && (ui::GetWindowLongPtr(bar, ui::GWL_STYLE) & ui::WS_VISIBLE) != 0; }

    ui::test::Driver drv;
    Host host;
    PopupBarsEnvironment env;
    std::unique_ptr<CPopupBarsWindow> bars;
    HWND frame = nullptr;
    HWND bar = nullptr;
    int made = 0;
    Recorder recorder;
};

TEST_F(BarsTest, TheSeekBarLiesAlongTheBottomAndFadesInThenOutAfterThreeSeconds) {
    Make();
    ASSERT_EQ(1, made);
    ui::RECT r{};
    ui::GetWindowRect(bar, &r);
    EXPECT_EQ((ui::RECT{100, 370, 500, 400}), r); // the bottom strip, in screen coordinates
    EXPECT_FALSE(Shown());

    // The fade starts at the first tick of the timers (10 ms), then steps
    // every 10 ms.
    drv.mouse_move(frame, 200, 100);
    drv.advance(10);
    EXPECT_TRUE(Shown());
    drv.advance(90);
    EXPECT_EQ((std::vector<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 255}), recorder.given);
    EXPECT_EQ(255, bars->Opacity());

    // Resting: 3000 ms after the last move the bars fade out in 17 steps.
    recorder.given.clear();
    drv.advance(2900);
    EXPECT_TRUE(recorder.given.empty());
    drv.advance(170);
    ASSERT_EQ(17u, recorder.given.size());
    EXPECT_EQ(240, recorder.given.front());
    EXPECT_EQ(0, recorder.given.back());
    EXPECT_FALSE(Shown());
    EXPECT_FALSE(bars->Visible());
    EXPECT_FALSE(bars->HideArmed());
}

TEST_F(BarsTest, TheBarsStayWhileTheCursorRestsOnThem) {
    Make();
    drv.mouse_move(frame, 200, 100);
    drv.advance(100);
    ASSERT_EQ(255, bars->Opacity());
    drv.mouse_move(nullptr, 300, 385); // onto the bar, which takes the moves now
    drv.advance(6000);
    EXPECT_EQ(255, bars->Opacity());
    EXPECT_TRUE(Shown());
    drv.mouse_move(nullptr, 300, 150); // off the window and the bar
    drv.advance(3200);
    EXPECT_EQ(0, bars->Opacity());
    EXPECT_FALSE(Shown());
}

TEST_F(BarsTest, ShowModesAndThePanelsRule) {
    struct row {
        const char* what;
        SeekbarShow show;
        bool panel, full_screen;
        int made;
        bool enabled;
    };
    const row rows[] = {
        {"never", SeekbarShow::never, false, false, 0, false},
        {"a panel out of full screen", SeekbarShow::mouse_move, true, false, 0, false},
        {"a panel in full screen", SeekbarShow::mouse_move, true, true, 1, true},
        {"the pop-up", SeekbarShow::cursor_over, false, false, 1, true},
    };
    for (const row& c : rows) {
        made = 0;
        settings::video_popup_seekbar_show.set(c.show);
        Make(c.panel, c.full_screen);
        EXPECT_EQ(c.made, made) << c.what;
        EXPECT_EQ(c.enabled, bars->Enabled()) << c.what;
        EXPECT_EQ(c.made != 0, bars->SeekBar() != nullptr) << c.what;
        bars.reset();
        bar = nullptr;
    }
    // A refresh that turns the bar off destroys it.
    settings::video_popup_seekbar_show.set(SeekbarShow::mouse_move);
    Make();
    const HWND first = bar;
    settings::video_popup_seekbar_show.set(SeekbarShow::never);
    bars->Refresh(false, false);
    EXPECT_FALSE(ui::IsWindow(first));
    EXPECT_EQ(nullptr, bars->SeekBar());
}

TEST_F(BarsTest, OverTheBarModeShowsOnlyOnTheBottomStrip) {
    settings::video_popup_seekbar_show.set(SeekbarShow::cursor_over);
    Make();
    drv.mouse_move(frame, 200, 100);
    drv.mouse_move(frame, 10, 20);
    drv.advance(100);
    EXPECT_FALSE(Shown());
    // The bar's strip while the bar is hidden: the frame has the moves.
    ui::SendMessage(frame, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(200, 285));
    drv.advance(100);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(255, bars->Opacity());
}

TEST_F(BarsTest, AFrameDestroyedDuringTheFadeTakesItsBarAlong) {
    Make();
    drv.mouse_move(frame, 200, 100);
    drv.advance(30);
    const HWND seek = bar;
    ASSERT_TRUE(ui::IsWindow(seek));
    ui::DestroyWindow(frame);
    drv.advance(200);
    EXPECT_FALSE(ui::IsWindow(seek));
    EXPECT_EQ(nullptr, bars->SeekBar());
}

} // namespace
