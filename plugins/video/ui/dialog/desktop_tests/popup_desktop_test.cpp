// The pop-up video window on a real desktop (the test runs under scripts/xvfb_run.sh
// with openbox, which it starts): separate from the main window, it shows as
// a window of its own titled "Video" beside it, stays above it when that one
// is activated while "on top" is "always", and a move made on the desktop
// is remembered as its centre. Peer: xdotool finds, activates and moves the
// windows; the stacking is read from the window manager's list.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/input/video/popup.h"
#include "plugins/video/input/video_settings.h"
#include "plugins/video/tests/support/video_test_env.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace zu::video;

using video_desktop::pump;

// A command's output, its last line end taken off, while the thread's
// windows keep answering.
std::string PeerWhilePumping(const std::string& command) {
    std::string out = video_desktop::peer_while_pumping(command);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class PopupOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core();
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        popup_center_x.set(kPopupPositionUnset);
        popup_center_y.set(kPopupPositionUnset);
        // Separate: no owner keeps it above the main window, only its rule.
        popup_separate.set(true);
        popup_lock_relative.set(false);
        settings::video_border.set(Border::caption);
        settings::video_on_top.set(OnTop::always);
    }
    void TearDown() override {
        if (popup && ui::IsWindow(popup->Window())) ui::DestroyWindow(popup->Window());
        popup.reset();
        if (ui::IsWindow(main)) ui::DestroyWindow(main);
        pump();
        video_test::core().main_window = {};
        settings::video_on_top.set(OnTop::never);
        popup_separate.set(false);
        OnTheDesktop::TearDown();
    }

    ui::HWND main = nullptr;
    std::shared_ptr<Popup> popup;
};

TEST_F(PopupOnTheDesktop, AWindowOfItsOwnAboveTheActivatedMainWindowWhoseMoveIsRemembered) {
    main = ui::CreateWindowEx(0, "Static", "Main of the pop-up test",
                              ui::WS_POPUP | ui::WS_CAPTION | ui::WS_VISIBLE, 200, 100, 800, 500, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_TRUE(main);
    video_test::core().main_window = ui::detail::to_handle(main);
    ChildEnvironment env;
    env.make_player = [](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
        return MakePlayer(std::move(canvas), DsPlayerZuParts{});
    };
    env.set_stat = [](const std::string&, const std::string&) {};
    // No seek bar: it would follow the player's services.
    env.bars.make_seek_bar = nullptr;
    popup = std::make_shared<Popup>(&PopupVideoFrameCallback::Instance(), history::Item{}, env);
    ASSERT_TRUE(popup->Create(ui::RECT{0, 0, 640, 360}));
    pump();

    const std::string pid = std::to_string(::getpid());
    const std::string found = PeerWhilePumping(
        "p=$(xdotool search --sync --all --onlyvisible --pid " + pid +
        " --name '^Video$' | head -1); "
        "m=$(xdotool search --sync --all --onlyvisible --pid " +
        pid +
        " --name '^Main of the pop-up test$' | head -1); "
        "[ -n \"$p\" ] && [ -n \"$m\" ] && [ \"$p\" != \"$m\" ] && echo \"$p $m\" || echo 'peer: not found'");
    ASSERT_EQ(found.find("peer:"), std::string::npos) << found;
    const std::string popup_id = found.substr(0, found.find(' ')),
                      main_id = found.substr(found.find(' ') + 1);

    // The main window activated: the pop-up stays above it in the manager's
    // stacking (bottom to top).
    const std::string order = PeerWhilePumping("xdotool windowactivate --sync " + main_id +
                                               " >/dev/null 2>&1; sleep 0.5; "
                                               "for w in $(xprop -root _NET_CLIENT_LIST_STACKING | sed "
                                               "'s/.*# //; s/,//g'); do printf '%d\\n' $w; done");
    const std::string lines = "\n" + order + "\n";
    const auto at_popup = lines.find("\n" + popup_id + "\n"), at_main = lines.find("\n" + main_id + "\n");
    ASSERT_NE(at_popup, std::string::npos) << order;
    ASSERT_NE(at_main, std::string::npos) << order;
    EXPECT_GT(at_popup, at_main) << "the pop-up is above the activated main window:\n" << order;

    // Moved on the desktop: its centre is remembered.
    const int32_t before = popup_center_x.get();
    PeerWhilePumping("xdotool windowmove --sync " + popup_id + " 40 60 >/dev/null 2>&1; echo");
    EXPECT_TRUE(desktop_test::pump_until([&] { return popup_center_x.get() != before; }, 30));
    ui::RECT client{};
    ui::GetClientRect(popup->Window(), &client);
    ui::POINT origin{0, 0};
    ui::ClientToScreen(popup->Window(), &origin);
    EXPECT_EQ(popup_center_x.get(), origin.x + client.right / 2);
    EXPECT_EQ(popup_center_y.get(), origin.y + client.bottom / 2);
}

} // namespace
