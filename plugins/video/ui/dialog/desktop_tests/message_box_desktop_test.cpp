// The plug-in's message box on a real desktop (the test runs under scripts/xvfb_run.sh
// with openbox, which it starts): a Yes/No question shows as a window titled
// with the plug-in's name, a key typed on the desktop answers it, and the
// call then answers No. Peer: xdotool finds the window by its title and
// types.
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
#include "player/shell/ui/message_box.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/message_box.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/threads/main_thread_calls.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using desktop_test::output_of;

constexpr unsigned kYesNo = 0x4, kQuestion = 0x20;
constexpr int kIdNo = 7;

class PluginMessageBoxOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core();
        services_available = true;
        tlyn_shell::set_message_box_prompt(&prompt_);
        OnTheDesktop::SetUp();
        if (HasFatalFailure()) return;
        callbacks_ = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
    }
    void TearDown() override {
        tlyn_shell::set_message_box_prompt(nullptr);
        callbacks_.reset();
        OnTheDesktop::TearDown();
    }

    // The window prompt, keeping the box on show so that a peer that fails
    // can end it instead of leaving the call waiting. Main thread.
    class cancellable_prompt final : public tlyn_shell::message_box_prompt {
    public:
        void box_shown(tlyn_shell::message_box& box) override {
            *shown_ = &box;
            window_.box_shown(box);
        }
        void set_clipboard_text(const std::string& text) override { window_.set_clipboard_text(text); }
        std::shared_ptr<tlyn_shell::message_box*> shown_ = std::make_shared<tlyn_shell::message_box*>(nullptr);

    private:
        tlyn_shell::window_prompt window_;
    };

    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> callbacks_;
    cancellable_prompt prompt_;
};

TEST_F(PluginMessageBoxOnTheDesktop, AYesNoQuestionTitledWithThePluginsNameAnswersNoToTheKeyN) {
    const std::string name = GetComponentName();
    ASSERT_EQ(name, "Deridod");
    std::string printed;
    std::thread peer([&] {
        printed = output_of("w=; for try in $(seq 1 240); do "
                            "w=$(xdotool search --onlyvisible --name '^" +
                            name +
                            "$' 2>/dev/null | head -1); "
                            "[ -n \"$w\" ] && break; sleep 0.25; done; "
                            "[ -n \"$w\" ] || { echo 'peer: no box on the desktop'; exit 1; }; "
                            "xdotool windowactivate --sync $w && sleep 0.3 && xdotool key n || echo 'peer: failed'");
        if (printed.find("peer: ") != std::string::npos)
            tlyn::postToMainThread([shown = prompt_.shown_] {
                if (*shown) (*shown)->command(ui::IDCANCEL);
            });
    });
    const int answer = TheProgramStuff().MessageBox("Remove the item?", kYesNo | kQuestion, nullptr, nullptr);
    *prompt_.shown_ = nullptr; // the box is gone with the call
    peer.join();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(answer, kIdNo);
}

} // namespace
