// The lyrics source's settings dialog on a real desktop, as a screen reader
// meets it (on the ScreenReader run's accessibility bus): opened through the
// source's settings call, its frame carries the plug-in's display name and
// its controls the dialog's labels in their order. Peer: an AT-SPI reader
// (dialog_reader.py).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "plugins/video/ui/lyrics/lyric_settings_dlg.h"

// Last: Xlib's macros.
#include "platform/ui/backend/gtk/tests/window_manager.h"

namespace {

using desktop_test::output_of;

class LyricSettingsOnTheDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { wm = desktop_test::start_window_manager(); }
    static void TearDownTestSuite() { desktop_test::stop_window_manager(wm); }

    void SetUp() override {
        ASSERT_GT(wm, 0) << "no window manager";
        video_test::core();
        for (uint32_t stage : {0u, 10u, 20u, 30u})
            video_test::run_stage(stage);
        std::string error;
        std::unique_ptr<ui::backend> b = ui::gtk::open_backend(error);
        ASSERT_TRUE(b) << error;
        ui::detail::install_state(std::move(b), std::make_unique<ui::monotonic_clock>());
        ui::register_controls();
    }

    static inline pid_t wm = -1;
    platform::message_loop loop_;
};

TEST_F(LyricSettingsOnTheDesktop, ReaderFindsTheTitleAndTheLabelsInOrder) {
    zu::lyrics::SetSettingsDialogFactory([] { return std::make_unique<zu::lyrics::CLyricSettingsDlg>(); });
    service_ptr_t<zu::lyrics::LyricSource> source = new service_impl_t<zu::lyrics::LyricSource>();
    source->show_config({});
    const std::string title = GetComponentName();
    std::atomic<bool> read{false};
    std::string printed;
    std::thread peer([&] {
        printed = output_of("/usr/bin/python3 '" TAM_SOURCE_DIR
                            "/plugins/video/ui/dialog/desktop_tests/dialog_reader.py' " +
                            std::to_string(::getpid()) + " '" + title + "' 2>&1");
        read = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!read && std::chrono::steady_clock::now() < end) {
        video_desktop::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    peer.join();
    source.release();
    zu::lyrics::SetSettingsDialogFactory({});
    video_desktop::pump();

    std::vector<std::string> names;
    std::size_t from = 0;
    while (from < printed.size()) {
        const std::size_t line_end = printed.find('\n', from);
        const std::string line = printed.substr(from, line_end - from);
        from = line_end == std::string::npos ? printed.size() : line_end + 1;
        const std::size_t bar = line.find('|');
        if (bar != std::string::npos) names.push_back(line.substr(bar + 1));
    }
    ASSERT_FALSE(names.empty()) << printed;
    EXPECT_EQ(names.front(), title) << printed;
    const std::vector<std::string> labels = {"Language:",
                                             "Timeout when retrieving list of available subtitles (ms):",
                                             "Timeout when downloading single subtitles file (ms):",
                                             "Perform subtitles search for external sources",
                                             "Pattern",
                                             "Reset",
                                             "OK",
                                             "Cancel"};
    // Each label, after the one before it.
    std::size_t at = 1;
    for (const std::string& label : labels) {
        while (at < names.size() && names[at] != label)
            ++at;
        EXPECT_LT(at, names.size()) << "\"" << label << "\" missing or out of order in:\n" << printed;
    }
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
}

} // namespace
