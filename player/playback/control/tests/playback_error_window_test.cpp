// The playback error window's state: the burst limit with its marker, the
// quiet period after the user closed it, and the popup switch.
#include <gtest/gtest.h>

#include <string>

#include "player/playback/control/playback_error_reports.h"
#include "player/playback/control/playback_error_window.h"
#include "sdk/ui/popup_message.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;
using tlyn::playback_error_window_state;

namespace {

// Checks the error window's state object by itself under a hand-set millisecond clock, then the
// whole path from a report through the installed sink to the console and the shared window. Time
// reaches the state through a callable, so a test moves through the quiet period by adding to
// `now`. The shared window outlives a single test, so the fixture closes it and lifts the
// suppression of popups both before and after. The last test covers the information popup, which
// is separate from the error path.
struct manual_clock {
    uint64_t now = 1000000;
    // The callable reads `now` through `this`, so the clock has to outlive the window; declaring
    // it first ensures that.
    playback_error_window_state::clock fn() {
        return [this] { return now; };
    }
};

// Errors 1 to 33 are kept, the 34th is replaced by "(...)", and 35 to 40 leave no trace. The count
// of 34 therefore includes the marker.
TEST(PlaybackErrorWindow, FortyErrorsHoldThirtyThreeMessagesThenTheMarker) {
    manual_clock clock;
    playback_error_window_state window(clock.fn());
    std::string expected;
    for (int i = 1; i <= 40; ++i) {
        const std::string text = "error " + std::to_string(i);
        window.report(text, true);
        if (i == 1)
            expected = text;
        else if (i <= 33)
            expected += "\r\n\r\n" + text;
        else if (i == 34)
            expected += "\r\n\r\n(...)";
    }
    EXPECT_TRUE(window.is_open());
    EXPECT_EQ(window.text(), expected);
    EXPECT_EQ(window.message_count(), 34u);
}

TEST(PlaybackErrorWindow, StaysClosedForTenSecondsAfterTheUserClosedIt) {
    struct row {
        uint64_t after_ms;
        bool reopens;
    };
    // The limit is inclusive: at 10000 ms the window still stays shut, and at 10001 ms it opens.
    const row rows[] = {{0, false}, {9999, false}, {10000, false}, {10001, true}};
    for (const row& r : rows) {
        manual_clock clock;
        playback_error_window_state window(clock.fn());
        window.report("first", true);
        // Closing also forgets the collected text, so a window that reopens shows "second" without
        // "first".
        window.close();
        EXPECT_FALSE(window.is_open());
        EXPECT_EQ(window.message_count(), 0u);
        clock.now += r.after_ms;
        window.report("second", true);
        EXPECT_EQ(window.is_open(), r.reopens) << r.after_ms;
        if (r.reopens) EXPECT_EQ(window.text(), "second");
    }
}

TEST(PlaybackErrorWindow, EndingTheQuietPeriodLetsTheNextErrorOpenIt) {
    manual_clock clock;
    playback_error_window_state window(clock.fn());
    window.report("first", true);
    window.close();
    // The clock has not moved since the close, so without this call the next error would still
    // fall into the quiet period.
    window.end_quiet_period();
    window.report("second", true);
    EXPECT_TRUE(window.is_open());
}

TEST(PlaybackErrorWindow, WithPopupsOffErrorsOpenNothing) {
    manual_clock clock;
    playback_error_window_state window(clock.fn());
    // The second argument decides whether a closed window may open. An error refused here is not
    // kept for later either: the text checked at the end begins with "loud".
    window.report("quiet", false);
    EXPECT_FALSE(window.is_open());
    // An open window still collects, whatever the switch says now.
    window.report("loud", true);
    window.report("quiet again", false);
    EXPECT_EQ(window.text(), "loud\r\n\r\nquiet again");
}

// The reports of playback errors with the window's hook installed, as the
// program runs them.
class PlaybackErrorReports : public ::testing::Test {
protected:
    PlaybackErrorReports() {
        previous = tlyn::playback_error_report_set_sink(tlyn::playback_error_window_take);
        // Closing comes before lifting the suppression, because a close can begin a quiet period
        // and `playback_error_popup_suppress(false)` ends it. In the other order a test could
        // start inside one.
        tlyn::playback_error_window().close();
        tlyn::playback_error_popup_suppress(false);
    }
    ~PlaybackErrorReports() override {
        tlyn::playback_error_window().close();
        tlyn::playback_error_popup_suppress(false);
        tlyn::playback_error_report_set_sink(previous);
    }

    scope env;
    tlyn::playback_error_sink previous;
};

TEST_F(PlaybackErrorReports, ReachTheConsoleAndTheWindowByTheSetting) {
    // The setting is consulted for each report, so changing it between two reports takes effect at
    // once. The console gets both texts whatever its value.
    env.store->setConfigInt("playback.showErrorPopups", 0);
    tlyn::playback_error_report("Unable to open item for playback");
    EXPECT_EQ(env.console_lines, (std::vector<std::string>{"Unable to open item for playback"}));
    EXPECT_FALSE(tlyn::playback_error_window().is_open());

    env.store->setConfigInt("playback.showErrorPopups", 1);
    tlyn::playback_error_report("Decoding failure");
    EXPECT_EQ(env.console_lines.size(), 2u);
    EXPECT_TRUE(tlyn::playback_error_window().is_open());
    EXPECT_EQ(tlyn::playback_error_window().text(), "Decoding failure");
}

TEST_F(PlaybackErrorReports, AStartOfPlaybackEndsTheQuietPeriod) {
    tlyn::playback_error_report("first");
    tlyn::playback_error_window_close();
    tlyn::playback_error_report("second");
    // The refused error is lost to the window but not to the console: later the window holds
    // "third" alone, while the console lists all three.
    EXPECT_FALSE(tlyn::playback_error_window().is_open());
    // What every start of playback does.
    tlyn::playback_error_popup_suppress(false);
    tlyn::playback_error_report("third");
    EXPECT_EQ(tlyn::playback_error_window().text(), "third");
    EXPECT_EQ(env.console_lines, (std::vector<std::string>{"first", "second", "third"}));
}

// The popup service's side of the information popup.
class recording_popup : public popup_message_service {
public:
    // Both lengths are ignored, so this recorder relies on the message and the title being
    // null-terminated.
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        seen = std::string(title) + "|" + message + "|" + std::to_string(icon);
    }
    std::string seen;
};

TEST(InformationPopup, ShowsTheTextTitledInformationWithoutIcon) {
    scope env;
    core().add_factories(service_factory_base::list_head());
    service_ptr_t<recording_popup> popup = new service_impl_t<recording_popup>();
    // This has to follow `add_factories`, which may register a popup service of its own; clearing
    // earlier would leave that one beside the recorder.
    core().clear_class(popup_message_service::class_guid);
    core().add<popup_message_service>(popup);
    service_ptr_t<information_popup> info = service_get_checked<information_popup>();
    info->show("Done.");
    EXPECT_EQ(popup->seen, "Information|Done.|0");
}

} // namespace
