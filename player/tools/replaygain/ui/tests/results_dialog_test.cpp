// The scan results window as a user meets it: the value texts, the summary
// line, sorting by header clicks, the failure walk from the status bar, and
// the tag update through a scripted update task (held, failing, cancelled)
// whose filter is applied to track infos the test holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/tools/replaygain/scan_commands.h"
#include "player/tools/replaygain/ui/results_dialog.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "uilib/dark_mode.h"
#include "uilib/tests/support/dark_hooks_fakes.h"
#include "uilib/list/CListControlOwnerData.h"

namespace {

// Checks the text helpers directly, then opens a real results window and works it with simulated
// mouse clicks. A click on OK makes the window ask the replaced metadb_io for a task, and it gets
// a scripted_update that runs on a pool thread. What that task reports to the window waits in a
// held main thread queue, so nothing arrives until a test runs the queue. The test and the task
// share one update_script: tests fill it before the click and read the results after finish_update
// has joined the worker. Rows and infos are matched by index throughout.
replaygain_record values(float album_gain, float track_gain, float album_peak, float track_peak) {
    replaygain_record r;
    r.album_gain = album_gain;
    r.track_gain = track_gain;
    r.album_peak = album_peak;
    r.track_peak = track_peak;
    return r;
}

// The sign comes from the value before rounding: 0.001 shows as "+0.00 dB", while an exact zero
// has no sign. The stored float nearest to -12.345 lies slightly further from zero, so it rounds
// to -12.35. A gain of -1000 means unset and gives an empty text.
TEST(ReplayGainResultsTexts, GainsAndPeaks) {
    struct gain_case {
        float value;
        const char* text;
    };
    for (const gain_case& c : std::vector<gain_case>{{0.001f, "+0.00 dB"},
                                                     {-0.001f, "-0.00 dB"},
                                                     {0.0f, "0.00 dB"},
                                                     {3.21f, "+3.21 dB"},
                                                     {-7.05f, "-7.05 dB"},
                                                     {-12.345f, "-12.35 dB"},
                                                     {-1000.0f, ""}})
        EXPECT_EQ(rg_gain_text(c.value), c.text) << c.value;

    // true_peak affects the advanced text alone, where it picks the unit dBTP instead of dB.
    struct peak_case {
        float value;
        bool true_peak;
        const char* plain;
        const char* advanced;
    };
    // The level in brackets is 20 * log10(peak): 0.977237 gives -0.20 and 1.011579 gives +0.10.
    // Zero has no finite level, and a tiny peak such as 1e-8 is treated like it, so both show the
    // bare number. A peak of -1 means unset and gives an empty text in both forms.
    for (const peak_case& c : std::vector<peak_case>{
             {0.977237f, false, "0.977237", "0.977237 (-0.20 dB)"},
             {1.011579f, true, "1.011579", "1.011579 (+0.10 dBTP)"},
             {0.0f, false, "0.000000", "0.000000"},
             {1e-8f, true, "0.000000", "0.000000"},
             {1.0f, false, "1.000000", "1.000000 (0.00 dB)"},
             {-1.0f, false, "", ""},
         }) {
        EXPECT_EQ(rg_peak_text(c.value), c.plain) << c.value;
        EXPECT_EQ(rg_peak_text_advanced(c.value, c.true_peak), c.advanced) << c.value;
    }
}

// Builds one result per letter: 'o' succeeded, 'n' not processed, and 'f' failed, which is the
// state with neither flag set.
std::vector<replaygain_track_result> outcomes(const std::string& kinds) {
    std::vector<replaygain_track_result> out;
    for (char k : kinds) {
        replaygain_track_result r;
        r.succeeded = k == 'o';
        r.not_processed = k == 'n';
        // A succeeded track gets the text "Not processed" too, so a "Done" in the list must come
        // from the succeeded flag and not from this text.
        r.status = k == 'f' ? "Unsupported format" : "Not processed";
        out.push_back(r);
    }
    return out;
}

TEST(ReplayGainResultsTexts, SummaryLine) {
    struct summary_case {
        std::string kinds;
        // Both are in seconds. The speed is audio divided by elapsed.
        double elapsed, audio;
        std::string text;
    };
    // 120.5 s of audio in 10 s gives 12.05x, and an elapsed time of zero gives 0.00x instead of a
    // division by zero. One failure is enough to replace the time and speed. In "ofnf" the
    // unprocessed track counts towards the total of 4 but not towards the 2 failures.
    const std::vector<summary_case> cases = {
        {"oo", 10.0, 120.5, "Time taken: 0:10.000, speed: 12.05x"},
        {"o", 1.0, 0.07, "Time taken: 0:01.000, speed: 0.07x"},
        {"o", 0.0, 30.0, "Time taken: 0:00.000, speed: 0.00x"},
        {"o", 12.345, 0.0, "Time taken: 0:12.345, speed: 0.00x"},
        // Tracks an aborted scan never reached are no failures.
        {"on", 2.0, 4.0, "Time taken: 0:02.000, speed: 2.00x"},
        {"ofnf", 2.0, 4.0, "2 of 4 items could not be processed"},
        {"fff", 2.0, 4.0, "3 of 3 items could not be processed"},
    };
    for (const summary_case& c : cases)
        EXPECT_EQ(rg_results_summary(outcomes(c.kinds), c.elapsed, c.audio), c.text) << c.kinds;
}

// A tag update that applies its filter to infos the test holds, reports
// half way, and may wait for the test or end with a chosen code.
struct update_script {
    // These three flags cross threads while the task is running, so they are atomic. The plain
    // fields below are set before the update starts and read after the worker has been joined.
    std::atomic<bool> hold{false};
    std::atomic<bool> released{false};
    std::atomic<bool> started{false};
    // Handed to the window when the task ends without an abort. With 0 the window closes itself;
    // with metadb_io::result_errors it stays open.
    uint32_t code = 0;
    std::vector<file_info_impl> infos;
    // What the filter returned for each track: true where it changed the info, false where it left
    // the info alone.
    std::vector<bool> changed;
    int runs = 0, finishes = 0;
    bool finished_aborted = false;
};

// Keeps a reference to the script, so the script must outlive the task. The fixture's destructor
// joins the pool before its members go.
class scripted_update : public threaded_process_callback {
public:
    scripted_update(update_script& s, metadb_handle_list_t tracks, service_ptr_t<file_info_filter> filter,
                    completion_notify::ptr notify)
        : m_s(s), m_tracks(std::move(tracks)), m_filter(std::move(filter)), m_notify(std::move(notify)) {}
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        ++m_s.runs;
        // The window shows 2500 as 50%, so the progress scale ends at 5000.
        status.report_progress(2500);
        m_s.started = true; // after the report, which a test waiting for the start reads
        // The wait ends on release, on abort, or after 10000 sleeps of at least 1 ms, so a test
        // that never releases the task still finishes.
        if (m_s.hold)
            for (int i = 0; i < 10000 && !m_s.released && !abort.is_aborting(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Throws if the task was aborted, before the filter touches an info. A cancelled run
        // therefore leaves infos and changed as they were.
        tamberlyne_io::throw_exception_aborted(abort);
        m_s.changed.assign(m_tracks.get_count(), false);
        // Stops at the shorter of the two lists. Tracks without a held info keep the false
        // assigned above, which lets a test leave infos empty.
        for (std::size_t i = 0; i < m_tracks.get_count() && i < m_s.infos.size(); ++i)
            m_s.changed[i] = m_filter->apply_filter(m_tracks[i], {}, m_s.infos[i]);
    }
    // An abort is reported as result_aborted whatever code the script asks for.
    void on_finish(platform::window_handle, bool aborted) override {
        ++m_s.finishes;
        m_s.finished_aborted = aborted;
        m_notify->on_completion(aborted ? metadb_io::result_aborted : m_s.code);
    }

private:
    update_script& m_s;
    metadb_handle_list_t m_tracks;
    service_ptr_t<file_info_filter> m_filter;
    completion_notify::ptr m_notify;
};

class scripted_metadb_io : public tam_testing::test_metadb_io {
public:
    explicit scripted_metadb_io(update_script& s) : m_s(s) {}
    // Records what the window asked for and returns a new task over the same script. A second
    // click on OK therefore adds to runs and finishes instead of starting them from zero.
    service_ptr_t<threaded_process_callback> make_update_task(const metadb_handle_list_t& tracks,
                                                              service_ptr_t<file_info_filter> filter,
                                                              uint32_t op_flags,
                                                              completion_notify::ptr notify) override {
        flags = op_flags;
        track_count = tracks.get_count();
        return new service_impl_t<scripted_update>(m_s, tracks, filter, notify);
    }
    uint32_t flags = 0;
    std::size_t track_count = 0;

private:
    update_script& m_s;
};

class ReplayGainResultsDialog : public ::testing::Test {
protected:
    // The replacements must be in place before a window opens and looks for the services. The peak
    // format is a setting outside the fixture, so it is put back to plain here in case an earlier
    // test switched it on.
    ReplayGainResultsDialog() {
        core.replace<metadb_io>(io.get_ptr());
        core.replace<main_thread_queue>(&queue);
        core.replace<tlyn::cpuThreadPool>(&pool);
        rg_advanced_peak_format_set(false);
    }
    // The order matters: the release lets a held worker end at once instead of sitting out its
    // wait, the join makes sure it posts nothing more, and then the queue can be emptied. A window
    // that the test left open goes last.
    ~ReplayGainResultsDialog() override {
        script.released = true;
        pool.join_all();
        queue.run_all();
        if (ui::IsWindow(dialog)) ui::DestroyWindow(dialog);
        drv.pump();
    }

    // Results named after their titles; kinds as in outcomes().
    std::vector<replaygain_track_result> results(const std::string& kinds) {
        // The tracks are named a.flac, b.flac and so on by position, so column 0 reads "a", "b",
        // "c" and shows at a glance how a sort moved the rows.
        auto out = outcomes(kinds);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i].track = core.handle(core.folder.url(std::string(1, char('a' + i)) + ".flac"));
        return out;
    }

    void open(std::vector<replaygain_track_result> r, double elapsed = 10, double audio = 100, bool tp = false) {
        dialog = CRGResultsDialog::open(new CRGResultsDialog(std::move(r), elapsed, audio, false, tp), nullptr);
        drv.use(dialog);
        drv.pump();
    }

    // Looked up from the window on each call, so it may be used only while the window exists.
    CListControlOwnerData& list() { return *rg_results_list(dialog); }
    std::vector<std::string> column(std::size_t c) {
        std::vector<std::string> out;
        for (std::size_t row = 0; row < list().GetItemCount(); ++row) {
            std::string text;
            list().GetSubItemText(row, c, text);
            out.push_back(text);
        }
        return out;
    }
    std::string status() { return drv.status_text(rg_id_results_status, 0); }

    // Takes the horizontal position from the cell in row 0, so the list needs at least one row.
    // The point goes through screen coordinates because the header is a window of its own, with
    // its own origin.
    void click_header(std::size_t c) {
        const ui::RECT cell = list().GetSubItemRect(0, c);
        ui::HWND header = list().GetHeaderCtrl();
        ui::POINT at{cell.left + 6, 4};
        ui::ClientToScreen(list().m_hWnd, &at);
        ui::ScreenToClient(header, &at);
        drv.mouse_move(header, at.x, 4);
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }
    // Sends both clicks without handling messages in between, so that they can count as one double
    // click.
    void double_click_status() {
        ui::HWND bar = ui::GetDlgItem(dialog, rg_id_results_status);
        for (int i = 0; i < 2; ++i) {
            drv.mouse_move(bar, 20, 5);
            drv.mouse_down();
            drv.mouse_up();
        }
        drv.pump();
    }
    // The worker's part, then the main thread's.
    void finish_update() {
        // The join must come first: a queue emptied while the worker still runs could miss the
        // task's end.
        pool.join_all();
        queue.run_all();
        drv.pump();
    }

    // The services outlive the registry that hands them out.
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::thread_per_run_pool> pool;
    // Must stand before io, which is constructed with a reference to it.
    update_script script;
    service_ptr_t<scripted_metadb_io> io = new service_impl_t<scripted_metadb_io>(script);
    tool_test::tool_core core;
    ui::test::Driver drv;
    ui::HWND dialog = nullptr;
};

// Columns 2 to 5 are album gain, track gain, album peak and track peak. The failed and the
// unprocessed row leave all four empty, and the status line counts just the failed one.
TEST_F(ReplayGainResultsDialog, RowsShowTitlesStatusesAndValues) {
    auto r = results("ofn");
    r[0].info = values(-6.5f, 3.21f, 0.977237f, 0.5f);
    r[1].status = "Unsupported format or corrupted file";
    r[2].status = "Not processed - aborted";
    open(r);
    EXPECT_EQ(column(0), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(column(1),
              (std::vector<std::string>{"Done", "Unsupported format or corrupted file", "Not processed - aborted"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"-6.50 dB", "", ""}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"+3.21 dB", "", ""}));
    EXPECT_EQ(column(4), (std::vector<std::string>{"0.977237", "", ""}));
    EXPECT_EQ(column(5), (std::vector<std::string>{"0.500000", "", ""}));
    EXPECT_EQ(status(), "1 of 3 items could not be processed");
    EXPECT_EQ(drv.text(ui::IDCANCEL), "Close");
    EXPECT_EQ(drv.title(), "ReplayGain Scan Results");
    drv.lint_layout();
}

// The last argument of open marks the peaks as true peaks, which turns the unit into dBTP. The
// track peak of 0 still shows without a level.
TEST_F(ReplayGainResultsDialog, TheAdvancedPeakFormatShowsLevelsAndTruePeaks) {
    rg_advanced_peak_format_set(true);
    auto r = results("o");
    r[0].info = values(-1.0f, -2.0f, 1.011579f, 0.0f);
    open(r, 1, 1, true);
    EXPECT_EQ(column(4), std::vector<std::string>{"1.011579 (+0.10 dBTP)"});
    EXPECT_EQ(column(5), std::vector<std::string>{"0.000000"});
}

TEST_F(ReplayGainResultsDialog, HeaderClicksSortAscendingDescendingAndAgainStably) {
    auto r = results("ofoo");
    // The unset gain of -1000 sorts as the lowest value, so b comes first when ascending. Rows a
    // and d tie at 2.0 and keep their order in both directions: descending gives a, d, c, b and
    // not d, a, c, b.
    const float gains[] = {2.0f, -1000.0f, -1.0f, 2.0f};
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i].info.track_gain = gains[i];
    open(r);
    click_header(3);
    EXPECT_EQ(column(0), (std::vector<std::string>{"b", "c", "a", "d"}));
    click_header(3);
    EXPECT_EQ(column(0), (std::vector<std::string>{"a", "d", "c", "b"}));
    click_header(3);
    EXPECT_EQ(column(0), (std::vector<std::string>{"b", "c", "a", "d"}));
    // Status: the failed row before the succeeded ones, which keep their order.
    click_header(1);
    // The sort starts from the order on screen, b, c, a, d. Starting from the order in which the
    // window opened would give b, a, c, d.
    EXPECT_EQ(column(0), (std::vector<std::string>{"b", "c", "a", "d"}));
    click_header(0);
    click_header(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"d", "c", "b", "a"}));
}

// One double click selects all failed rows together, here 1 and 3, and puts the focus on the next
// failed row after the current one. From the last it wraps round: 1, 3, 1.
TEST_F(ReplayGainResultsDialog, TheFailureWalkSelectsFailedRowsAndSkipsUnprocessedOnes) {
    open(results("ofnfn"));
    double_click_status();
    EXPECT_EQ(list().GetFocusItem(), 1u);
    for (std::size_t row = 0; row < 5; ++row)
        EXPECT_EQ(list().IsItemSelected(row), row == 1 || row == 3) << row;
    double_click_status();
    EXPECT_EQ(list().GetFocusItem(), 3u);
    double_click_status();
    EXPECT_EQ(list().GetFocusItem(), 1u);
}

// The player's dark mode, as the running user interface hands it to
// dialogs: one hooks object per dialog from the optional service.
TEST_F(ReplayGainResultsDialog, InTheDarkModeThePlayerHandsOutTheWindowAndItsListAreDark) {
    // The core releases what it holds after the test: both outlive it.
    static dark_test::switchable_config config;
    static dark_test::hooks_service hooks(&config);
    // The two statics keep their state when the test is repeated in one process, so the mode and
    // the counter are set here and not left to their initial values.
    config.dark = true;
    hooks.made = 0;
    core.replace<optional_object_service>(&hooks);
    // A global flag that other tests see too, so its old value is kept to be put back at the end.
    const bool was = services_available.exchange(true);
    open(results("oo"));
    EXPECT_EQ(hooks.made, 1);
    EXPECT_TRUE(dark_colors_probe(dialog));
    EXPECT_TRUE(list().IsDark());
    // The window's one registered callback is how an open window follows a mode change: set(false)
    // must turn both the window and its list light without reopening.
    ASSERT_EQ(config.callbacks.size(), 1u);
    config.set(false);
    EXPECT_FALSE(dark_colors_probe(dialog));
    EXPECT_FALSE(list().IsDark());
    // Destroyed here and not left to the fixture, so that the test can see the callback
    // unregistered.
    ui::DestroyWindow(dialog);
    drv.pump();
    EXPECT_TRUE(config.callbacks.empty()) << "the hooks go with the window";
    services_available = was;
}

// Row 1 was not processed, which is no failure, so the focus stays on row 0 and nothing gets
// selected.
TEST_F(ReplayGainResultsDialog, WithoutFailuresTheStatusBarWalksNothing) {
    open(results("on"));
    list().SetFocusItem(0);
    double_click_status();
    EXPECT_EQ(list().GetFocusItem(), 0u);
    EXPECT_FALSE(list().IsItemSelected(1));
}

TEST_F(ReplayGainResultsDialog, ASuccessfulUpdateWritesScannedValuesOnlyAndCloses) {
    auto r = results("of");
    // The album gain of -1000 and album peak of -1 are unset, so the file must keep its own -5.0
    // and 0.9 and take just the track values -4.0 and 0.8.
    r[0].info = values(-1000.0f, -4.0f, -1.0f, 0.8f); // a track scan
    script.hold = true;
    script.infos.resize(2);
    for (auto& info : script.infos)
        info.store_replaygain(values(-5.0f, 1.0f, 0.9f, 0.7f));
    open(r);
    drv.click(ui::IDOK);
    // started is set after the progress report, so once this loop sees it, the queue holds the
    // progress that the next lines deliver and check.
    for (int i = 0; i < 10000 && !script.started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.run_all();
    drv.pump();
    EXPECT_EQ(status(), "Writing tags: 50%");
    EXPECT_EQ(drv.text(ui::IDCANCEL), "Cancel");
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)));
    EXPECT_FALSE(ui::IsWindowEnabled(list().m_hWnd));
    // The failed track is handed to the task as well. It is the filter that refuses it, by
    // returning false and leaving its info alone.
    EXPECT_EQ(io->track_count, 2u);
    EXPECT_EQ(io->flags, 8u);
    script.released = true;
    finish_update();
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(script.changed, (std::vector<bool>{true, false}));
    EXPECT_EQ(script.infos[0].load_replaygain(), values(-5.0f, -4.0f, 0.9f, 0.8f));
    EXPECT_EQ(script.infos[1].load_replaygain(), values(-5.0f, 1.0f, 0.9f, 0.7f));
}

// The window does not drop the update when there is nothing to write: the task runs, and the
// filter returns false for all three tracks. The scripted error then shows that OK works again and
// starts a second run.
TEST_F(ReplayGainResultsDialog, WithEveryTrackFailedTheUpdateRunsAndWritesNothing) {
    script.code = metadb_io::result_errors;
    script.infos.resize(3);
    open(results("fff"));
    EXPECT_EQ(status(), "3 of 3 items could not be processed");
    drv.click(ui::IDOK);
    finish_update();
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(script.changed, (std::vector<bool>{false, false, false}));
    // A failed update leaves the window open for another try.
    ASSERT_TRUE(ui::IsWindow(dialog));
    EXPECT_EQ(status(), "Failed to update tags");
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)));
    EXPECT_EQ(drv.text(ui::IDCANCEL), "Close");
    drv.click(ui::IDOK);
    finish_update();
    EXPECT_EQ(script.runs, 2);
}

TEST_F(ReplayGainResultsDialog, CancellingARunningUpdateKeepsTheWindowAndCloseThenCloses) {
    script.hold = true;
    script.infos.resize(1);
    open(results("o"));
    drv.click(ui::IDOK);
    // The window reports the cancel at once, while the worker may still be in its wait. The abort,
    // not a release, is what ends that wait.
    drv.click(ui::IDCANCEL);
    ASSERT_TRUE(ui::IsWindow(dialog));
    EXPECT_EQ(status(), "Tag update cancelled");
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)));
    EXPECT_TRUE(ui::IsWindowEnabled(list().m_hWnd));
    EXPECT_EQ(drv.text(ui::IDCANCEL), "Close");
    // The cancelled task's late end changes nothing.
    finish_update();
    EXPECT_EQ(script.finishes, 1);
    EXPECT_TRUE(script.finished_aborted);
    ASSERT_TRUE(ui::IsWindow(dialog));
    EXPECT_EQ(status(), "Tag update cancelled");
    // With no update running, the same button now closes the window.
    drv.click(ui::IDCANCEL);
    EXPECT_FALSE(ui::IsWindow(dialog));
}

// The task's end is delivered after its window has been destroyed. It must still be reported once,
// as aborted, without reaching for the window.
TEST_F(ReplayGainResultsDialog, ClosingDuringAnUpdateLeavesNothingForTheLateEnd) {
    script.hold = true;
    open(results("o"));
    drv.click(ui::IDOK);
    ui::SendMessage(dialog, ui::WM_CLOSE, 0, 0);
    drv.pump();
    EXPECT_FALSE(ui::IsWindow(dialog));
    finish_update();
    EXPECT_EQ(script.finishes, 1);
    EXPECT_TRUE(script.finished_aborted);
}

} // namespace
