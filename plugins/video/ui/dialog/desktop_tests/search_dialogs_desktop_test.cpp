// The limit dialog of the search options on a real desktop (the test runs
// under scripts/xvfb_run.sh with openbox, which it starts): it shows as a window titled
// "Limit", and a person who types 51 and presses Enter there gets the
// largest limit, 50. Peer: xdotool finds the window by its title and types.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "plugins/video/search/dialogs/search_dialogs.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/threads/main_thread_calls.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/window_manager.h"

namespace {

using desktop_test::output_of;

class SearchLimitOnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }

    void SetUp() override {
        ASSERT_GT(wm, 0) << "no window manager";
        video_test::core();
        std::string error;
        std::unique_ptr<ui::backend> b = ui::gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        ui::detail::install_state(std::move(b), std::make_unique<ui::monotonic_clock>());
        ui::register_controls();
    }

    static inline pid_t wm = -1;
    platform::message_loop loop_;
};

TEST_F(SearchLimitOnTheDesktop, TypingFiftyOneAndEnterStoresFifty) {
    std::string printed;
    std::thread peer([&] {
        printed = output_of("w=; for try in $(seq 1 240); do "
                            "w=$(xdotool search --onlyvisible --name '^Limit$' 2>/dev/null | head -1); "
                            "[ -n \"$w\" ] && break; sleep 0.25; done; "
                            "[ -n \"$w\" ] || { echo 'peer: no dialog on the desktop'; exit 1; }; "
                            "xdotool windowactivate --sync $w && sleep 0.3 && xdotool key ctrl+a && "
                            "xdotool type 51 && xdotool key Return || echo 'peer: failed'");
    });
    const std::optional<int> stored = ss::LimitDlg(nullptr, 20, 50);
    peer.join();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(stored, 50);
}

// The same dialog as a screen reader meets it (on the ScreenReader run's
// accessibility bus): the box is read by the name "Limit" while the dialog
// is open. Peer: the AT-SPI reader of the window layer's bridge tests, then
// xdotool, which closes the dialog with Escape.
TEST_F(SearchLimitOnTheDesktop, ReaderFindsTheBoxNamedLimitWhileOpen) {
    std::string printed, closed;
    std::thread peer([&] {
        printed = output_of("/usr/bin/python3 '" TAM_SOURCE_DIR
                            "/platform/ui/backend/gtk/accessibility/tests/atspi_client.py' " +
                            std::to_string(::getpid()) + " named_inside Limit Limit 2>&1");
        closed = output_of("w=$(xdotool search --onlyvisible --name '^Limit$' 2>/dev/null | head -1); "
                           "[ -n \"$w\" ] && xdotool windowactivate --sync $w && xdotool key Escape || "
                           "echo 'peer: no dialog to close'");
    });
    const std::optional<int> stored = ss::LimitDlg(nullptr, 20, 50);
    peer.join();
    EXPECT_EQ(closed, "");
    EXPECT_FALSE(stored) << "Escape cancels";
    EXPECT_NE(printed.find("named Limit combo box"), std::string::npos) << printed;
}

} // namespace
