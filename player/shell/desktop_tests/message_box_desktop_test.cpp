// The message box on a real desktop (the test runs under xvfb-run): it
// shows as a window titled with its caption, keys typed on the desktop
// answer it, and Ctrl+C in it puts its text on the desktop's clipboard.
// Peers: xdotool finds the window by its title and types; xclip reads the
// clipboard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/state.h"
#include "player/core/services/main_thread_callback.h"
#include "player/shell/tests/support/shell_test_registry.h"
#include "player/shell/ui/message_box.h"
#include "sdk/service/service.h"
#include "sdk/ui/popup_message.h"

using v3 = popup_message_v3;

namespace {

using desktop_test::output_of;

class MessageBoxOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        services_available = true;
        callbacks_ = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
        tlyn_shell::set_message_box_prompt(&prompt_);
        std::string error;
        std::unique_ptr<ui::backend> b = ui::gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        ui::detail::install_state(std::move(b), std::make_unique<ui::monotonic_clock>());
        ui::register_controls();
    }

    void TearDown() override {
        tlyn_shell::set_message_box_prompt(nullptr);
        callbacks_.reset();
    }

    // Runs a box titled "Question" while a peer finds its window on the
    // desktop by that title, points at it and runs the commands given; the
    // box's answer and what the peer printed.
    std::pair<uint32_t, std::string> ask(uint32_t buttons, const std::string& commands) {
        std::string printed;
        std::thread peer([&] {
            printed = output_of(
                "w=$(timeout 60 xdotool search --sync --onlyvisible --name '^Question$' | head -1) && "
                "eval $(xdotool getwindowgeometry --shell $w) && "
                "xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.3 && " +
                commands);
        });
        v3::query q;
        q.title = "Question";
        q.message = "Go on?\nAll of it.";
        q.buttons = buttons;
        const uint32_t answer = tlyn_shell::message_box::run_modal(q);
        peer.join();
        return {answer, printed};
    }

    shell_test::registry_scope registry_;
    platform::message_loop loop_;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> callbacks_;
    tlyn_shell::window_prompt prompt_;
};

TEST_F(MessageBoxOnTheDesktop, CtrlCCopiesItsTextToTheDesktopAndYAnswersYes) {
    const auto [answer, printed] =
        ask(v3::buttonYes | v3::buttonNo, "xdotool key ctrl+c sleep 0.3 && xclip -o -selection clipboard && "
                                          "xdotool key y");
    EXPECT_EQ(answer, v3::buttonYes);
    EXPECT_EQ(printed, "Go on?\r\nAll of it.");
}

TEST_F(MessageBoxOnTheDesktop, EscapeClosesABoxOfOnlyOKWithoutAnAnswer) {
    EXPECT_EQ(ask(v3::buttonOK, "xdotool key Escape").first, 0u);
}

} // namespace
