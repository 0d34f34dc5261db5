// The scan's progress window and the large-album warning used as a user uses
// them, headless, over the scripted host: the scan starts with the window,
// the window goes when the scan ends, and closing it by any means cancels.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/system/power_request.h"
#include "player/tools/replaygain/scan_window.h"
#include "player/tools/replaygain/tests/support/scripted_scan_host.h"

namespace {

using namespace rg_test;

// Lives in the fixture and not in the request, because the counts are read after the scan has
// destroyed its request. The field on counts calls that switch the request on; switching off
// leaves it unchanged.
struct power_log {
    std::vector<std::string> reasons;
    int on = 0, released = 0;
};

class recorded_power : public tlyn_core::power_request {
public:
    explicit recorded_power(power_log& log) : m_log(log) {}
    ~recorded_power() override { ++m_log.released; }
    void set(bool on) override { m_log.on += on ? 1 : 0; }

private:
    power_log& m_log;
};

class ReplayGainScanWindow : public ::testing::Test {
protected:
    ReplayGainScanWindow() {
        // The maker captures the fixture, so the destructor takes it out again once the windows
        // are gone.
        tlyn_core::set_power_request_maker([this](const std::string& reason) {
            power.reasons.push_back(reason);
            return std::make_unique<recorded_power>(power);
        });
    }
    ~ReplayGainScanWindow() override {
        // A failed ASSERT leaves its test early, perhaps with a window open and workers held.
        // Destroying the window cancels that scan before the host goes.
        for (ui::HWND w : windows(rg_progress_dialog))
            ui::DestroyWindow(w);
        for (ui::HWND w : windows(rg_album_warning_dialog))
            ui::DestroyWindow(w);
        drv.pump();
        tlyn_core::set_power_request_maker(nullptr);
    }
    // The live windows of a template.
    static std::vector<ui::HWND> windows(int id) {
        // The handles are copied out, so callers can destroy windows while looping over the
        // result.
        std::vector<ui::HWND> out;
        // Skips empty places and windows that are already destroyed but still listed.
        for (const auto& w : ui::detail::state().windows)
            if (w && !w->gone && ui::dialog_template_id(w->hwnd) == id) out.push_back(w->hwnd);
        return out;
    }
    // Takes the host as it is at the time of the call, so a test that swaps in a new host does so
    // before open(). True peak is on so that the first test can see the setting arrive with the
    // results.
    rg_scan_env env() {
        rg_scan_env e;
        e.host = host;
        e.settings.true_peak = true;
        return e;
    }
    // Pumps the window and runs the workers' reports until done says so.
    template <typename F> bool until(F done) {
        // Gives up after 15000 turns of 2 ms, at least 30 seconds, so a scan that hangs fails the
        // test instead of blocking it. The messages and the workers' reports are both run from
        // this loop, as the window needs both to move on.
        for (int i = 0; i < 15000; ++i) {
            drv.pump();
            host->run_pending();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The window returned is the progress window, or the warning when the album size calls for it;
    // the driver is pointed at whichever it is.
    ui::HWND open(rg_scan_job job, bool check = true) {
        ui::HWND hwnd = rg_scan_job_start(std::move(job), check, env());
        drv.use(hwnd);
        drv.pump();
        return hwnd;
    }

    ui::test::Driver drv;
    std::shared_ptr<scripted_host> host = std::make_shared<scripted_host>();
    power_log power;
};

TEST_F(ReplayGainScanWindow, ScanRunsBehindTheWindowAndTheWindowGoesAtTheEnd) {
    // Two threads let both held tracks decode at once, which the text with two paths depends on.
    host->threads = 2;
    script held;
    held.hold = true;
    held.seconds = 2.0;
    rg_scan_job job = job_of(*host, {{"a.flac", held}, {"b.flac", held}});
    job.caption = "Tracks";
    ui::HWND hwnd = open(std::move(job));
    EXPECT_EQ(drv.title(), "ReplayGain scan progress (Tracks)...");
    ASSERT_TRUE(until([&] { return host->live_decoders == 2; }));
    // Moves the driver's clock on so that the window refreshes before its text and bar are read.
    drv.advance(250);
    EXPECT_EQ(drv.text(rg_id_current_tracks), "file:///rg-test/a.flac; file:///rg-test/b.flac");
    EXPECT_EQ(ui::SendDlgItemMessage(hwnd, rg_id_progress, ui::PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(power.reasons, std::vector<std::string>{"tamberlyne ReplayGain Scanner"});
    EXPECT_EQ(power.on, 1);

    host->release("file:///rg-test/a.flac");
    ASSERT_TRUE(until([&] { return host->live_decoders == 1; }));
    // The decoder count can drop just after until() last ran the reports, so a's report may still
    // be waiting. Without this the bar could still read 0.
    host->run_pending();
    drv.advance(250);
    EXPECT_EQ(drv.text(rg_id_current_tracks), "file:///rg-test/b.flac");
    // One of two equal tracks is done: half the bar.
    EXPECT_EQ(ui::SendDlgItemMessage(hwnd, rg_id_progress, ui::PBM_GETPOS, 0, 0), 128);

    host->release("file:///rg-test/b.flac");
    ASSERT_TRUE(until([&] { return windows(rg_progress_dialog).empty(); }));
    EXPECT_EQ(host->results_shown, 1);
    EXPECT_TRUE(host->shown_true_peak);
    EXPECT_TRUE(host->shown[0].succeeded && host->shown[1].succeeded);
    // The request is let go once, with the end of the scan.
    EXPECT_EQ(power.released, 1);
}

TEST_F(ReplayGainScanWindow, ClosingTheWindowByAnyMeansCancels) {
    enum class close { cancel_button, close_message, escape, destroyed };
    for (close how : {close::cancel_button, close::close_message, close::escape, close::destroyed}) {
        // A new host for each way of closing, so the counters start at 0 and a late report from
        // one round cannot show up in the next.
        auto fresh = std::make_shared<scripted_host>();
        host = fresh;
        host->threads = 3;
        script held;
        held.hold = true;
        ui::HWND hwnd =
            open(job_of(*host, {{"a.flac", held}, {"b.flac", held}, {"c.flac", held}}, {0, 0, 1}));
        // Waits until all three workers sit in a held decoder. Closing then has to interrupt them,
        // as none would finish by itself.
        ASSERT_TRUE(until([&] { return host->live_decoders == 3; }));
        switch (how) {
        case close::cancel_button:
            drv.click(ui::IDCANCEL);
            break;
        case close::close_message:
            ui::SendMessage(hwnd, ui::WM_CLOSE, 0, 0);
            break;
        case close::escape:
            drv.key("Escape");
            break;
        case close::destroyed:
            // No close message and no button here: destroying the window directly must cancel as
            // well.
            ui::DestroyWindow(hwnd);
            break;
        }
        drv.pump();
        // The workers were joined before the window went: no decoder is left.
        EXPECT_TRUE(windows(rg_progress_dialog).empty()) << int(how);
        EXPECT_EQ(host->live_decoders, 0) << int(how);
        // A report that raced the cancel does nothing.
        host->run_pending();
        EXPECT_EQ(host->results_shown, 0) << int(how);
        EXPECT_EQ(host->tag_updates, 0) << int(how);
        EXPECT_EQ(host->ended, 0) << int(how);
        // Clears what a failed expectation left open, so the next round counts its own windows.
        for (ui::HWND w : windows(rg_progress_dialog))
            ui::DestroyWindow(w);
    }
}

TEST_F(ReplayGainScanWindow, QuietCleanScanWritesTheTagsAndShowsNothingElse) {
    ui::HWND hwnd = open(job_of(*host, {{"a.flac", {}}, {"b.flac", {}}}, {0, 1}, true));
    (void)hwnd;
    // Nobody answers anything in this test: the window has to leave by itself once the tags have
    // been handed over.
    ASSERT_TRUE(until([&] { return windows(rg_progress_dialog).empty(); }));
    EXPECT_EQ(host->tag_updates, 1);
    EXPECT_EQ(host->results_shown, 0);
    EXPECT_TRUE(windows(rg_album_warning_dialog).empty());
}

TEST_F(ReplayGainScanWindow, LargeAlbumsAskFirst) {
    struct row {
        std::size_t tracks;
        bool quiet;
        bool warned;
    };
    // The limit is 200 tracks in one album: 199 start at once, 200 ask first, and 200 in a quiet
    // scan start without a question.
    for (const row& r : {row{199, false, false}, row{200, false, true}, row{200, true, false}}) {
        auto fresh = std::make_shared<scripted_host>();
        host = fresh;
        script held;
        // Held tracks keep the scan from ending, so the progress window is still there to be
        // counted.
        held.hold = true;
        std::vector<std::pair<std::string, script>> tracks;
        for (std::size_t i = 0; i < r.tracks; ++i)
            tracks.emplace_back("t" + std::to_string(i) + ".flac", held);
        std::vector<uint8_t> ends(r.tracks, 0);
        ends.back() = 1;
        open(job_of(*host, tracks, ends, r.quiet));
        EXPECT_EQ(windows(rg_album_warning_dialog).size(), r.warned ? 1u : 0u) << r.tracks << r.quiet;
        // The two windows exclude each other: while the question is open, the scan has not
        // started.
        EXPECT_EQ(windows(rg_progress_dialog).size(), r.warned ? 0u : 1u) << r.tracks << r.quiet;
        for (ui::HWND w : windows(rg_progress_dialog))
            ui::DestroyWindow(w);
        for (ui::HWND w : windows(rg_album_warning_dialog))
            ui::DestroyWindow(w);
        drv.pump();
    }
}

TEST_F(ReplayGainScanWindow, WarningNamesTheSizeAndStartsOrDiscards) {
    for (bool confirm : {true, false}) {
        auto fresh = std::make_shared<scripted_host>();
        host = fresh;
        host->threads = 2;
        script brief;
        // Short tracks, as all 205 are really scanned once the warning is confirmed.
        brief.seconds = 0.01;
        std::vector<std::pair<std::string, script>> tracks;
        for (std::size_t i = 0; i < 205; ++i)
            tracks.emplace_back("t" + std::to_string(i) + ".flac", brief);
        std::vector<uint8_t> ends(205, 0);
        // Ends the first album after three tracks, leaving 205 - 3 = 202 for the second. The
        // warning must name 202, the largest album, and not the size of the job.
        ends[2] = 1;
        ends.back() = 1;
        open(job_of(*host, tracks, ends));
        const std::string text = drv.text(rg_id_warning_text);
        EXPECT_NE(text.find("scan 202 tracks as one album"), std::string::npos) << text;
        // The placeholder must have been replaced by the number.
        EXPECT_EQ(text.find("%N"), std::string::npos);
        drv.click(confirm ? ui::IDOK : ui::IDCANCEL);
        EXPECT_TRUE(windows(rg_album_warning_dialog).empty());
        if (!confirm) {
            EXPECT_TRUE(windows(rg_progress_dialog).empty());
            // Runs anything a scan might have posted, to show that declining did not start one.
            host->run_pending();
            EXPECT_EQ(host->results_shown, 0);
            continue;
        }
        ASSERT_EQ(windows(rg_progress_dialog).size(), 1u);
        ASSERT_TRUE(until([&] { return windows(rg_progress_dialog).empty(); }));
        ASSERT_EQ(host->results_shown, 1);
        EXPECT_EQ(host->shown.size(), 205u);
        // Tracks 0 and 2 lie in the first album, 3 and 204 are the first and last of the second,
        // so each pair shares one album gain.
        EXPECT_EQ(host->shown[0].info.album_gain, host->shown[2].info.album_gain);
        EXPECT_EQ(host->shown[3].info.album_gain, host->shown[204].info.album_gain);
    }
}

TEST_F(ReplayGainScanWindow, TheWindowKeepsItsPlaceAndSize) {
    std::vector<uint8_t> stored;
    // Does not use open(), because the position callbacks have to be in the environment before the
    // window is made. Both work on stored, so what one window saves the next one loads.
    auto start = [&] {
        script held;
        held.hold = true;
        rg_scan_env e = env();
        e.load_position = [&] { return stored; };
        e.save_position = [&](const std::vector<uint8_t>& bytes) { stored = bytes; };
        return rg_scan_job_start(job_of(*host, {{"a.flac", held}}), true, e);
    };
    ui::HWND first = start();
    drv.pump();
    // Moves the window to 130, 90 with a size of 520 by 160, and destroying it is what writes the
    // record. The width and height parsed below are the outer size set here.
    ui::SetWindowPos(first, nullptr, 130, 90, 520, 160, ui::SWP_NOZORDER);
    ui::DestroyWindow(first);
    drv.pump();
    const auto saved = rg_window_position_parse(stored);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->width, 520);
    EXPECT_EQ(saved->height, 160);
    EXPECT_EQ(saved->x, 130);
    EXPECT_EQ(saved->y, 90);
    EXPECT_EQ(saved->dpi_x, 96);

    ui::HWND second = start();
    drv.pump();
    ui::RECT r{};
    // The rectangle holds edges, so the size is the right edge minus the left and the bottom minus
    // the top.
    ui::GetWindowRect(second, &r);
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 90);
    EXPECT_EQ(r.right - r.left, 520);
    EXPECT_EQ(r.bottom - r.top, 160);
    ui::DestroyWindow(second);
    drv.pump();

    // A record of another size or one saved at twice the DPI.
    EXPECT_FALSE(rg_window_position_parse(std::vector<uint8_t>(20, 0)));
    // The fields are width, height, x, y and the two DPI values. Saved at 192 and opened at 96,
    // the size is scaled by 96/192: 1040 becomes 520 and 320 becomes 160.
    rg_window_position big{1040, 320, 10, 20, 192, 192};
    stored = rg_window_position_bytes(big);
    ui::HWND third = start();
    drv.pump();
    ui::GetWindowRect(third, &r);
    EXPECT_EQ(r.right - r.left, 520);
    EXPECT_EQ(r.bottom - r.top, 160);
    ui::DestroyWindow(third);
    drv.pump();
}

} // namespace
