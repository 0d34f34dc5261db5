// The message box on a real desktop (the test runs under scripts/xvfb_run.sh): it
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
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"

using v3 = popup_message_v3;

namespace {

using desktop_test::output_of;

class MessageBoxOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        services_available = true;
        tlyn_shell::set_message_box_prompt(&prompt_);
        std::string error;
        std::unique_ptr<ui::backend> b = ui::gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        ui::detail::install_state(std::move(b), std::make_unique<ui::monotonic_clock>());
        ui::register_controls();
        // After the window layer, whose window delivers the callbacks.
        callbacks_ = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
    }

    void TearDown() override {
        tlyn_shell::set_message_box_prompt(nullptr);
        callbacks_.reset();
    }

    // Runs a box titled "Question" while a peer finds its window on the
    // desktop by that title, points at it and runs the commands given; the
    // box's answer and what the peer printed. A peer that fails (no box
    // seen, a command that went wrong) cancels the box, so that the test
    // fails on its checks instead of waiting for an answer forever.
    std::pair<uint32_t, std::string> ask(uint32_t buttons, const std::string& commands) {
        std::string printed;
        std::thread peer([&] {
            printed = output_of(
                "w=; for try in $(seq 1 240); do "
                "w=$(xdotool search --onlyvisible --name '^Question$' 2>/dev/null | head -1); "
                "[ -n \"$w\" ] && break; sleep 0.25; done; "
                "[ -n \"$w\" ] || { echo 'peer: no box on the desktop'; exit 1; }; "
                "g=$(xdotool getwindowgeometry --shell $w) && eval \"$g\" && "
                "xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.3 && " +
                commands + " || echo 'peer: failed'");
            if (printed.find("peer: ") != std::string::npos)
                tlyn::postToMainThread([shown = prompt_.shown()] { shown->cancel(); });
        });
        v3::query q;
        q.title = "Question";
        q.message = "Go on?\nAll of it.";
        q.buttons = buttons;
        const uint32_t answer = tlyn_shell::message_box::run_modal(q);
        prompt_.shown()->box = nullptr; // the box is gone with the call
        peer.join();
        return {answer, printed};
    }

    // The box on show, while its call runs. Main thread.
    struct shown_box {
        tlyn_shell::message_box* box = nullptr;
        void cancel() {
            if (box) box->command(ui::IDCANCEL);
            box = nullptr;
        }
    };

    // The window prompt, which also keeps the box shown, so that a failed
    // peer can end it. Main thread.
    class cancellable_prompt final : public tlyn_shell::message_box_prompt {
    public:
        void box_shown(tlyn_shell::message_box& box) override {
            shown_->box = &box;
            window_.box_shown(box);
        }
        void set_clipboard_text(const std::string& text) override { window_.set_clipboard_text(text); }
        const std::shared_ptr<shown_box>& shown() const { return shown_; }

    private:
        tlyn_shell::window_prompt window_;
        std::shared_ptr<shown_box> shown_ = std::make_shared<shown_box>();
    };

    shell_test::registry_scope registry_;
    platform::message_loop loop_;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> callbacks_;
    cancellable_prompt prompt_;
};

TEST_F(MessageBoxOnTheDesktop, CtrlCCopiesItsTextToTheDesktopAndYAnswersYes) {
    const auto [answer, printed] =
        ask(v3::buttonYes | v3::buttonNo, "xdotool key ctrl+c sleep 0.3 && xclip -o -selection clipboard && "
                                          "xdotool key y");
    EXPECT_EQ(answer, v3::buttonYes);
    EXPECT_EQ(printed, "Go on?\r\nAll of it.");
}

TEST_F(MessageBoxOnTheDesktop, EscapeClosesABoxOfOnlyOKWithoutAnAnswer) {
    const auto [answer, printed] = ask(v3::buttonOK, "xdotool key Escape");
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(printed, ""); // the peer found the box and typed
}

} // namespace
