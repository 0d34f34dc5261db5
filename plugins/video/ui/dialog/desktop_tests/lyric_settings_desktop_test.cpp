// The lyrics source's settings dialog on a real desktop, as a screen reader
// meets it (on the ScreenReader run's accessibility bus): opened through the
// source's settings call, its frame carries the plug-in's display name and
// its controls the dialog's labels in their order. Peer: an AT-SPI reader
// (dialog_reader.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>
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
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

class LyricSettingsOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core();
        for (uint32_t stage : {0u, 10u, 20u, 30u})
            video_test::run_stage(stage);
        OnTheDesktop::SetUp();
    }
};

TEST_F(LyricSettingsOnTheDesktop, ReaderFindsTheTitleAndTheLabelsInOrder) {
    zu::lyrics::SetSettingsDialogFactory([] { return std::make_unique<zu::lyrics::CLyricSettingsDlg>(); });
    service_ptr_t<zu::lyrics::LyricSource> source = new service_impl_t<zu::lyrics::LyricSource>();
    source->show_config({});
    const std::string title = GetComponentName();
    const std::string printed = video_desktop::peer_while_pumping(
        "/usr/bin/python3 '" TAM_SOURCE_DIR "/plugins/video/ui/dialog/desktop_tests/dialog_reader.py' " +
        std::to_string(::getpid()) + " '" + title + "' 2>&1");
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
