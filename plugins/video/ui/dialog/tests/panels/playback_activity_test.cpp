// The playing item's marks on the Activity panel: cue times of the track
// list, where the marks fall on a bar, which tracks are followed, and the
// registrations made and removed with the panel window.
#include "plugins/video/ui/panels/playback_activity_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/holding_play_callbacks.h"
#include "sdk/tests/support/loader_test_services.h"

namespace {

using zu::panels::TrackEntry;

TEST(CueTime, ReadsMinutesSecondsAndFrames) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // The last field counts frames, 75 to the second, so "07:05:37" is 7 * 60 + 5 = 425 seconds
    // plus 37 / 75, about 0.4933. The refused texts have too many or too few fields, letters, or
    // an empty field between two colons.
    const Case cases[] = {{"00:00:00", 0.0},         {"03:10:00", 190.0},   {"07:05:37", 425.0 + 37.0 / 75},
                          {"1:2:3:4", std::nullopt}, {"", std::nullopt},    {"1:2", std::nullopt},
                          {"a:b:c", std::nullopt},   {"1::2", std::nullopt}};
    for (const Case& c : cases) {
        const auto got = zu::panels::ParseCueTime(c.text);
        // The two optionals must agree on holding a value before either is dereferenced, so a
        // refused text ends the comparison here without reading a number.
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.text;
    }
    EXPECT_NEAR(*zu::panels::ParseCueTime("07:05:37"), 425.4933, 1e-4);
}

TEST(TrackStarts, SumTheLengthsAndStopAtABadTime) {
    std::vector<double> starts;
    double total = 0;
    // The second length is the gap between two cue times, 425.4933 - 190 = 235.4933, and the total
    // adds the last length to the last start: 425.4933 + 100 = 525.4933.
    zu::panels::ReadTrackStarts({{"00:00:00", 190}, {"03:10:00", 235.4933}, {"07:05:37", 100}}, starts,
                                total);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[2], 425.4933, 1e-4);
    EXPECT_NEAR(total, 525.4933, 1e-4);

    starts.clear();
    total = 0;
    // A cue time that does not parse ends the reading at once: its own length is not added and the
    // valid third entry is not looked at, which leaves one start and a total of 10.
    zu::panels::ReadTrackStarts({{"00:00:00", 10}, {"1:2:3:4", 10}, {"00:30:00", 10}}, starts, total);
    EXPECT_EQ(starts, std::vector<double>{0.0});
    EXPECT_EQ(total, 10);

    starts.clear();
    total = 0;
    // An absent cue time differs from a bad one: it gives no start, yet the lengths are still
    // summed, 5 + 6 = 11.
    zu::panels::ReadTrackStarts({{std::nullopt, 5}, {std::nullopt, 6}}, starts, total);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(total, 11);
}

TEST(TrackStarts, ManyEntriesReadWithoutTrouble) {
    // All entries share one cue time, so the count also shows that equal starts are kept rather
    // than merged.
    std::vector<TrackEntry> many(100000, TrackEntry{"00:01:00", 1});
    std::vector<double> starts;
    double total = 0;
    zu::panels::ReadTrackStarts(many, starts, total);
    EXPECT_EQ(starts.size(), 100000u);
}

TEST(MarkPosition, GoesThroughTheByteScale) {
    // The arguments are time, length, bytes, left and right edge. Time 50 of 100 is byte 500 of
    // 1000, half way between 10 and 110, hence 60. In the last case the truncated byte 2 of 7
    // gives 2 / 7 * 700 = 200, where the unrounded third would give 233.
    EXPECT_EQ(zu::panels::MarkX(0, 100, 1000, 10, 110), 10);
    EXPECT_EQ(zu::panels::MarkX(50, 100, 1000, 10, 110), 60);
    EXPECT_EQ(zu::panels::MarkX(100, 100, 1000, 10, 110), 110);
    // 1/3 of 7 bytes truncates to byte 2 before the bar's scale.
    EXPECT_EQ(zu::panels::MarkX(1, 3, 7, 0, 700), 200);
}

class PanelHost : public zu::panels::PlaybackActivityLogic {
public:
    ui::COLORREF Colour(int role) override {
        return role == zu::panels::kMarks ? ui::RGB(255, 0, 0) : ui::RGB(255, 255, 255);
    }
    ui::HFONT Font() override { return static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)); }
};

TEST(PlaybackActivity, StartAndStopRegisterAndRemoveThePlayCallbackInPairs) {
    video_test::core();
    ui::test::Driver driver;
    // The recorder lives on the stack and is only lent to the core, so its class is cleared again
    // before the function ends.
    service_impl_single_t<tam_testing::holding_play_callbacks> callbacks;
    video_test::core().add<play_callback_manager>(service_ptr_t<play_callback_manager>(&callbacks));
    // A window class name can be registered once in a process, so the static keeps a repeated run
    // from registering it again and failing.
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "PlaybackActivityTestPanel";
        return ui::RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    ui::HWND panel = ui::CreateWindowEx(0, "PlaybackActivityTestPanel", "", ui::WS_POPUP | ui::WS_VISIBLE, 0,
                                        0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    {
        // The host has a block of its own so that its destructor runs while the recorder can still
        // be asked what is registered.
        PanelHost host;
        host.Start(panel);
        EXPECT_EQ(callbacks.registered, &host);
        EXPECT_EQ(callbacks.registered_flags, 0x10Eu);
        EXPECT_EQ(ui::get_window_text(panel), "Activity");
        EXPECT_EQ(ui::GetDlgCtrlID(host.Canvas()), zu::panels::kCanvasId);
        host.Stop();
        EXPECT_EQ(callbacks.registered, nullptr);
        // This start has no matching Stop. Leaving the block has to remove the registration, or
        // the manager would keep a pointer to a destroyed host.
        host.Start(panel);
    }
    EXPECT_EQ(callbacks.registered, nullptr) << "the logic's end removes what its start made";
    video_test::core().clear_class(play_callback_manager::class_guid);
    ui::DestroyWindow(panel);
}

TEST(PlaybackActivity, ATrackThatIsNoItemIsNotFollowed) {
    video_test::core();
    PanelHost host;
    // An empty handle stands for a track that is no item. The time event after it must leave the
    // time at 0 and ask for no repaint.
    host.on_playback_new_track(metadb_handle_ptr());
    EXPECT_FALSE(host.Tracking());
    host.on_playback_time(12);
    EXPECT_EQ(host.Time(), 0);
    EXPECT_FALSE(host.RepaintPending());
}

TEST(PlaybackActivity, OnlyATrackOfAMultiTrackFileReadsTheTrackList) {
    video_test::core();
    PanelHost host;
    int reads = 0;
    // The reader is replaced by one that counts its calls, so the checks can tell a list that was
    // not read from one that was read and found empty.
    host.SetTrackListReader([&](const metadb_handle_ptr&) {
        ++reads;
        return std::vector<TrackEntry>{{"00:00:00", 190}, {"03:10:00", 235.4933}, {"07:05:37", 100}};
    });
    host.on_playback_new_track(sdk_test::make_handle("zu+https://h.test/watch?v=1", 0));
    EXPECT_TRUE(host.Tracking());
    EXPECT_EQ(reads, 0) << "subsong 0 is a plain item";
    EXPECT_TRUE(host.Starts().empty());

    // The path is the same as before and only the subsong differs, so the subsong number alone
    // decides whether the list is read.
    host.on_playback_new_track(sdk_test::make_handle("zu+https://h.test/watch?v=1", 2));
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(host.Starts().size(), 3u);
    EXPECT_NEAR(host.Starts()[1], 190.0, 1e-9);
    EXPECT_NEAR(host.Total(), 525.4933, 1e-4);

    host.on_playback_time(42);
    EXPECT_EQ(host.Time(), 42);
    // Stopping clears the total and the tracking flag. The time event sent afterwards must not
    // bring the old position back.
    host.on_playback_stop(0);
    EXPECT_FALSE(host.Tracking());
    EXPECT_EQ(host.Total(), 0);
    host.on_playback_time(50);
    EXPECT_EQ(host.Time(), 0) << "after stop time events are ignored";
}

} // namespace
