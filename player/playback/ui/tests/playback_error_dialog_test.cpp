// The playback error window over its state on a fake clock, driven as a user
// meets it: a burst of errors, closing, the quiet period, the keys and a
// resize.
#include "player/playback/ui/playback_error_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/res/playback_dialogs.h"

namespace r = tlyn::res;

namespace {

// Pairs the window with its state as the program would: errors go into the state, and sync then
// brings the window in line with it. Time moves when a test changes now, and at no other moment.
class PlaybackErrorDialog : public ::testing::Test {
protected:
    PlaybackErrorDialog() {
        // The owners below are statics, made before any dialog.
        ui::register_controls();
        main = ui::CreateWindowEx(0, "Static", "Main", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 800, 500,
                                  nullptr, nullptr, nullptr, nullptr);
        // Makes the main window active, so a test can see whether the error window takes the
        // activation from it.
        ui::SetActiveWindow(main);
    }

    void report(const std::string& text, bool popups_on = true) {
        state.report(text, popups_on);
        dialog.sync(main);
        drv.pump();
        // There may be no window, either because popups are off or because the quiet period is
        // running. The driver then stays where it was.
        if (dialog.window()) drv.use(dialog.window());
    }

    // Counts matches that do not overlap, stepping past each one found. The part must not be
    // empty, or the search would stay at the same place for ever.
    static int count_of(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size()))
            ++n;
        return n;
    }

    ui::test::Driver drv;
    // Milliseconds. The state reads this through its lambda, so assigning to it is enough to move
    // the clock.
    uint64_t now = 50'000;
    tlyn::playback_error_window_state state{[this] { return now; }};
    int closes = 0;
    // The callback has to close the state as well as count, since that is what begins the quiet
    // period. The dialog refers to the state and is declared after it, so it is destroyed first.
    tlyn_playback::playback_error_dialog dialog{state, [this] {
                                                    ++closes;
                                                    state.close();
                                                }};
    ui::HWND main = nullptr;
};

TEST_F(PlaybackErrorDialog, ABurstShowsThirtyThreeMessagesThenTheMarkerThenNothing) {
    for (int i = 1; i <= 40; ++i)
        report("Error number " + std::to_string(i) + ".");
    ASSERT_TRUE(dialog.window());
    const std::string text = drv.text(r::playback_error_text);
    // Of 40 errors the first 33 are kept. The 34th puts in the marker, and the last six change
    // nothing, so the marker is there once.
    EXPECT_EQ(count_of(text, "Error number "), 33);
    EXPECT_NE(text.find("Error number 33."), std::string::npos);
    EXPECT_EQ(text.find("Error number 34."), std::string::npos);
    EXPECT_EQ(count_of(text, "(...)"), 1);
    // Nine characters: two line breaks of two characters each and the five of the marker.
    EXPECT_EQ(text.substr(text.size() - 9), "\r\n\r\n(...)");
    EXPECT_EQ(drv.title(), "Playback error");
}

TEST_F(PlaybackErrorDialog, OpensWithoutTakingTheActivation) {
    report("Unable to open item for playback");
    ASSERT_TRUE(dialog.window());
    EXPECT_TRUE(ui::IsWindowVisible(dialog.window()));
    EXPECT_EQ(ui::GetActiveWindow(), main);
}

TEST_F(PlaybackErrorDialog, EnterAndEscapeCloseIt) {
    for (const char* key : {"Enter", "Escape"}) {
        SCOPED_TRACE(key);
        // The Enter round closes the window and so starts a quiet period. The clock stands still
        // here, so the Escape round would open nothing without this.
        state.end_quiet_period();
        report("Decoding failure");
        ASSERT_TRUE(dialog.window());
        // The window opens without activation, so the test activates it. The click then puts the
        // focus in the text, from where the keys must still close the window.
        ui::SetActiveWindow(dialog.window());
        drv.click(r::playback_error_text);
        drv.key(key);
        EXPECT_EQ(dialog.window(), nullptr);
        EXPECT_FALSE(state.is_open());
    }
    EXPECT_EQ(closes, 2);
}

TEST_F(PlaybackErrorDialog, AfterClosingErrorsOpenNothingForTenSeconds) {
    struct row {
        uint64_t later;
        bool opens;
    };
    // The limit itself still counts as quiet: after exactly 10'000 ms nothing opens, and one
    // millisecond later a window does.
    for (const row& row : {row{9'999, false}, row{10'000, false}, row{10'001, true}}) {
        SCOPED_TRACE(row.later);
        state.end_quiet_period();
        report("first");
        ASSERT_TRUE(dialog.window());
        // Destroying the window directly has to start the quiet period too, just as closing by key
        // does.
        ui::DestroyWindow(dialog.window());
        const uint64_t closed_at = now;
        now = closed_at + row.later;
        report("second");
        EXPECT_EQ(dialog.window() != nullptr, row.opens);
        // The new window holds "second" alone, so the text of the closed one was not carried over.
        if (row.opens) EXPECT_EQ(drv.text(r::playback_error_text), "second");
        if (dialog.window()) ui::DestroyWindow(dialog.window());
        now += 20'000;
    }
}

TEST_F(PlaybackErrorDialog, WithPopupsOffNoWindowOpens) {
    report("Unable to open item for playback", false);
    EXPECT_EQ(dialog.window(), nullptr);
}

TEST_F(PlaybackErrorDialog, TheTextFillsTheClientAreaAfterAResize) {
    report("Seek failed");
    ASSERT_TRUE(dialog.window());
    // One size is larger and one smaller, so the text must both grow and shrink with the window.
    for (auto [cx, cy] : {std::pair{700, 400}, std::pair{300, 150}}) {
        ui::SetWindowPos(dialog.window(), nullptr, 0, 0, cx, cy,
                         ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        drv.pump();
        ui::RECT client{}, edit{};
        ui::GetClientRect(dialog.window(), &client);
        ui::GetClientRect(drv.item(r::playback_error_text), &edit);
        ui::RECT outer{};
        ui::GetWindowRect(drv.item(r::playback_error_text), &outer);
        // A client rectangle starts at 0, 0, so its right and bottom are the width and height. The
        // text's outer size is compared with them, borders included.
        EXPECT_EQ(outer.right - outer.left, client.right);
        EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    }
}

TEST_F(PlaybackErrorDialog, UiCoreWindowsDemoPlaybackErrors) {
    // One error more than the 33 that are kept, so the picture also shows the marker.
    for (int i = 1; i <= 34; ++i)
        report("Unable to open item for playback (Unsupported format): /music/track " + std::to_string(i) +
               ".xyz");
    ASSERT_TRUE(dialog.window());
    drv.lint_layout();
    drv.snapshot(dialog.window(), "UiPlaybackErrors");
}

} // namespace
