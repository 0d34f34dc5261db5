// The lyrics source's settings dialog on a real desktop, as a screen reader
// meets it (on the ScreenReader run's accessibility bus): opened through the
// source's settings call, its frame carries the plug-in's display name and
// its controls the dialog's labels in their order. Peer: an AT-SPI reader
// (dialog_reader.py). And the help key typed on the desktop (xdotool) from
// each control hands the help page over once to a recording opener.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "plugins/video/ui/dialog/tests/support/lyric_settings_controls.h"
#include "plugins/video/ui/lyrics/lyric_settings_dlg.h"
#include "sdk/net/web_address_opener.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

class RecordingOpener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

// Pumps this thread's windows until done() holds; false after 60 s.
bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        video_desktop::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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

// F1 typed on the desktop, with the focus on each control in turn: every
// press hands the help page over once; the focus stays, nothing is pressed.
// The space bar on Cancel, typed last, closes the dialog only after every
// key before it was taken, so the count at the end holds no late second
// answer.
TEST_F(LyricSettingsOnTheDesktop, F1TypedOnTheDesktopHandsTheHelpPageOverOnceFromEachControl) {
    using namespace zu::lyrics;
    service_impl_single_t<RecordingOpener> opener;
    video_test::core().clear_class(web_address_opener::class_guid);
    video_test::core().add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
    // With a key and the search on, every control takes the focus.
    settings::yt_api_key.set("KEY");
    page_settings::external_lyrics_search.set(true);
    std::vector<CLyricSettingsDlg*> made;
    SetSettingsDialogFactory([&] {
        auto dialog = std::make_unique<CLyricSettingsDlg>();
        made.push_back(dialog.get());
        return dialog;
    });
    service_ptr_t<LyricSource> source = new service_impl_t<LyricSource>();
    source->show_config({});
    video_desktop::pump();
    ASSERT_EQ(made.size(), 1u);
    ui::HWND window = made.back()->Window();
    ASSERT_TRUE(window);

    const std::string found = video_desktop::peer_while_pumping(
        "w=; for try in $(seq 1 240); do w=$(xdotool search --onlyvisible --name '^" + std::string(GetComponentName()) +
        "$' 2>/dev/null | head -1); [ -n \"$w\" ] && break; sleep 0.25; done; "
        "[ -n \"$w\" ] || { echo 'peer: no dialog on the desktop'; exit 1; }; "
        "xdotool windowactivate --sync $w >/dev/null 2>&1 || echo 'peer: not activated'");
    ASSERT_EQ(found, "");
    ASSERT_TRUE(PumpUntil([&] { return ui::GetActiveWindow() == window; }));

    const std::string page = lyric_settings_test::kHelpPage;
    const auto& controls = lyric_settings_test::kFocusable;
    std::size_t pressed = 0;
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        ui::HWND control = ui::GetDlgItem(window, c.id);
        ui::SetFocus(control);
        video_desktop::pump();
        ASSERT_EQ(ui::GetFocus(), control);
        ASSERT_EQ(video_desktop::peer_while_pumping("xdotool key F1 2>&1"), "");
        ++pressed;
        ASSERT_TRUE(PumpUntil([&] { return opener.opened.size() >= pressed; })) << opener.opened.size();
        EXPECT_EQ(ui::GetFocus(), control);
        EXPECT_TRUE(ui::IsWindow(window)) << "neither OK nor Cancel was pressed";
    }
    ASSERT_EQ(video_desktop::peer_while_pumping("xdotool key space 2>&1"), "");
    EXPECT_TRUE(PumpUntil([&] { return !ui::IsWindow(window); }));
    EXPECT_EQ(opener.opened, std::vector<std::string>(std::size(controls), page));
    EXPECT_TRUE(page_settings::external_lyrics_search.get()) << "Cancel stores nothing";

    source.release();
    SetSettingsDialogFactory({});
    settings::yt_api_key.set("");
    page_settings::external_lyrics_search.reset();
    video_test::core().clear_class(web_address_opener::class_guid);
    video_desktop::pump();
}

} // namespace
