// The progress window of long jobs driven as a user meets it: the runner of
// the core starts scripted jobs, the test driver pumps the windows on its
// clock, reads the controls and clicks the buttons.
#include "player/core/ui/progress_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/res/core_dialogs.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/system/power_request.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/service_recorders.h"
#include "sdk/threads/main_thread_calls.h"

namespace {

using namespace cfgvar_test;
namespace r = tlyn_core::res;
using tp = threaded_process;

// A job whose work is the test's function; it records what it was told.
class test_job : public threaded_process_callback {
public:
    // Runs on the job's worker thread, so what it shares with the test is atomic or is touched
    // through on_main. It has to be set before the job is started.
    std::function<void(threaded_process_status&, tamberlyne_io::abort_callback&)> body;
    std::atomic<int> finishes{0};
    std::atomic<bool> aborted{false};
    // Stays null when on_start hands over no window, which is how the hidden run is recognised.
    ui::HWND window = nullptr;

    void on_start(platform::window_handle w) override { window = ui::detail::to_hwnd(w); }
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        // Calling an empty std::function throws, so a job without a body simply ends at once.
        if (body) body(status, abort);
    }
    void on_finish(platform::window_handle, bool was_aborted) override {
        // Stored before the count goes up, so whoever sees finishes reach 1 also sees the matching
        // aborted value.
        aborted = was_aborted;
        ++finishes;
    }
};

// Swallows the requests, so the jobs of these tests don't change the power state of the machine
// they run on.
class no_power : public tlyn_core::power_request {
public:
    void set(bool) override {}
};

// The time the progress windows go by. It moves only when a test adds to it, so delays can be
// checked exactly and don't depend on how fast the machine is.
std::atomic<uint64_t> g_now{0};

class ProgressWindow : public ::testing::Test {
protected:
    ProgressWindow() {
        // The owners below are statics, made before any dialog.
        ui::register_controls();
        tlyn_core::create_main_thread_window();
        // Cleared before the recorder is added; the other way round the recorder would be cleared
        // as well.
        core().clear_class(popup_message_service::class_guid);
        core().add<popup_message_service>(popups);
        tlyn_core::set_power_request_maker([](const std::string&) { return std::make_unique<no_power>(); });
        tlyn_core::set_threaded_process_clock([] { return g_now.load(); });
        // The clock is a global and keeps what the last test added, so it is put back to a fixed
        // start.
        g_now = 1000;
    }
    ~ProgressWindow() override {
        // A window still running its job aborts it and waits.
        for (tlyn_core::progress_dialog* d : tlyn_core::progress_dialogs())
            d->close();
        // A test that stops at a failed ASSERT leaves its job running, and held jobs read release
        // through this fixture. The dialogs must be gone before the hooks, the main thread window
        // and the members are taken down.
        wait_for([] { return tlyn_core::progress_dialogs().empty(); });
        tlyn_core::set_power_request_maker({});
        tlyn_core::set_threaded_process_clock({});
        tlyn_core::run_main_thread_callbacks(true);
        tlyn_core::destroy_main_thread_window();
    }

    // Pumps until the condition holds; the jobs run on threads of their own.
    void wait_for(const std::function<bool()>& done) {
        // Real time, not g_now, which would stand still here and never reach a deadline. On a
        // timeout the failure is recorded and the function returns, so the caller goes on with its
        // next check.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            drv.pump();
            // Needed beside the pump: a worker may be blocked until its call has run on the main
            // thread, and its job could then never reach the awaited state.
            tlyn_core::run_main_thread_callbacks(false);
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "timed out";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Runs fn on the main thread from the job's worker and waits for it.
    static void on_main(std::function<void()> fn) {
        // This callback never aborts, so the worker stays blocked until fn has run. That makes it
        // sound for fn to capture the worker's locals by reference, but the main thread must be
        // pumping meanwhile, in a modal run or in wait_for.
        tamberlyne_io::abort_callback_dummy never;
        tlyn::inMainThreadSynchronous(std::move(fn), never);
    }

    // Valid only while a run is listed, since back() of an empty list is undefined. The reference
    // must not be kept past the end of that run.
    static tlyn_core::progress_dialog& newest() { return *tlyn_core::progress_dialogs().back(); }

    // A job that runs until released.
    service_ptr_t<test_job> held_job() {
        service_ptr_t<test_job> job = new service_impl_t<test_job>();
        // The loop ends on release, on an abort, or when wait_while_paused returns false. Tests
        // that need other work replace body before they start the job. The lambda holds the
        // fixture by pointer, so the job may not outlive it.
        job->body = [this](threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
            while (!release && !abort.is_aborting()) {
                if (!status.wait_while_paused()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        return job;
    }

    // Starts a modeless run and refreshes its window once.
    ui::HWND start(const service_ptr_t<test_job>& job, uint32_t flags, ui::HWND owner = nullptr,
                   const char* title = "Working") {
        EXPECT_TRUE(tp::g_run_modeless(job, flags, ui::detail::to_handle(owner), title));
        newest().refresh();
        drv.pump();
        // Points the driver at this window, so the calls by control id that follow need no handle.
        // A run without a window leaves the driver as it was and returns null.
        if (job->window) drv.use(job->window);
        return job->window;
    }

    void finish(const service_ptr_t<test_job>& job) {
        // release stays true afterwards, so a test that starts another held job must set it back
        // first, or the new job would end at once. Waiting for the list to empty as well makes
        // sure newest() can't find the old dialog.
        release = true;
        wait_for([&] { return job->finishes == 1 && tlyn_core::progress_dialogs().empty(); });
    }

    // Declared first because members are built in order of declaration: the comma expression calls
    // core() before the driver, the harness and the recorder are made, and only its true is kept.
    bool m_core = (core(), true);
    ui::test::Driver drv;
    cfgvar_test::storeHarness harness;
    service_ptr_t<core_test::popup_recorder> popups = new service_impl_t<core_test::popup_recorder>();
    std::atomic<bool> release{false};
};

TEST_F(ProgressWindow, TheFlagsChooseTheTemplateAndTheButtons) {
    struct row {
        uint32_t flags;
        int dialog;
        bool pause, minimize, abort, item, second;
    };
    // dialog is the number of the template. The item line alone selects 219, while dual progress
    // selects 680 with or without it, as the last two rows show.
    const row rows[] = {
        {0, 679, false, false, false, false, false},
        {tp::flag_item_line | tp::flag_allow_abort, 219, false, false, true, true, false},
        {tp::flag_dual_progress | tp::flag_allow_pause | tp::flag_allow_minimize, 680, true, true, false,
         false, true},
        {tp::flag_dual_progress | tp::flag_item_line | tp::flag_allow_abort, 680, false, false, true, true,
         true},
    };
    for (const row& row : rows) {
        SCOPED_TRACE(row.flags);
        release = false;
        auto job = held_job();
        ui::HWND window = start(job, row.flags);
        ASSERT_TRUE(window);
        EXPECT_EQ(ui::dialog_template_id(window), row.dialog);
        // Pause and minimize are judged by whether they can be seen, abort by whether it is
        // enabled. The system menu in the caption has to follow abort, as it offers another way to
        // close the window.
        EXPECT_EQ(drv.visible(r::progress_pause), row.pause);
        EXPECT_EQ(drv.visible(r::progress_minimize), row.minimize);
        EXPECT_EQ(drv.enabled(r::progress_abort), row.abort);
        const bool has_sysmenu = (ui::GetWindowLongPtr(window, ui::GWL_STYLE) & ui::WS_SYSMENU) != 0;
        EXPECT_EQ(has_sysmenu, row.abort);
        if (row.dialog != 679) EXPECT_EQ(drv.enabled(r::progress_item), row.item);
        if (row.dialog == 680) EXPECT_EQ(drv.enabled(r::progress_secondary_bar), row.second);
        drv.lint_layout();
        finish(job);
    }
}

TEST_F(ProgressWindow, PauseAloneTakesThePlaceOfMinimize) {
    auto job = held_job();
    ui::HWND window = start(job, tp::flag_allow_pause);
    ui::RECT pause{}, minimize{};
    ui::GetWindowRect(drv.item(r::progress_pause), &pause);
    // A hidden control still has its rectangle, so the place of the unseen minimize button can be
    // compared with that of pause.
    ui::GetWindowRect(ui::GetDlgItem(window, r::progress_minimize), &minimize);
    EXPECT_EQ(pause.left, minimize.left);
    EXPECT_EQ(pause.top, minimize.top);
    EXPECT_FALSE(drv.visible(r::progress_minimize));
    finish(job);
}

TEST_F(ProgressWindow, TheBarShowsWholePercentOrRunsAsAMarquee) {
    std::atomic<uint32_t> value{0};
    auto job = held_job();
    // Reports again and again, so a value changed by the test reaches the window without the job
    // being restarted.
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
        while (!release && !abort.is_aborting()) {
            status.report_progress(value);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    ui::HWND window = start(job, tp::flag_progress_bar);
    ui::HWND bar = ui::GetDlgItem(window, r::progress_bar);
    EXPECT_EQ(ui::GetWindowLongPtr(bar, ui::GWL_STYLE) & ui::PBS_MARQUEE, 0);
    // The full scale is 5000 and the percent is cut, not rounded: 2500 gives 50, 4999 gives 99.98
    // and shows 99, and only 5000 shows 100.
    for (auto [reported, shown] : {std::pair{2500u, 50}, std::pair{4999u, 99}, std::pair{5000u, 100}}) {
        value = reported;
        // The worker reports in its own time, so the window is refreshed until the bar has caught
        // up. A wrong position shows up as a timeout.
        wait_for([&] {
            newest().refresh();
            return ui::SendMessage(bar, ui::PBM_GETPOS, 0, 0) == shown;
        });
    }
    finish(job);

    release = false;
    auto marquee_job = held_job();
    // Without the progress bar flag there is no percentage to show, and the same control runs as a
    // marquee.
    window = start(marquee_job, 0);
    EXPECT_NE(ui::GetWindowLongPtr(ui::GetDlgItem(window, r::progress_bar), ui::GWL_STYLE) & ui::PBS_MARQUEE,
              0);
    finish(marquee_job);
}

TEST_F(ProgressWindow, DelayedShowHidesQuickJobsAndShowsSlowOnesWithoutActivation) {
    ui::HWND main = ui::CreateWindowEx(0, "Static", "Main", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 600, 400,
                                       nullptr, nullptr, nullptr, nullptr);
    ui::SetActiveWindow(main);
    const uint32_t flags = tp::flag_delayed_show | tp::flag_progress_bar;

    auto quick = held_job();
    ui::HWND window = start(quick, flags, main);
    // 400 is still short of the delay, so the job ends before its window was due.
    g_now += 400;
    newest().refresh();
    EXPECT_FALSE(ui::IsWindowVisible(window));
    release = true;
    wait_for([&] { return quick->finishes == 1; });
    // Moves well past the delay after the job has ended. A dialog that only looked at the clock
    // would now show itself, so any that are left are refreshed to give it the chance.
    g_now += 1000;
    for (tlyn_core::progress_dialog* d : tlyn_core::progress_dialogs())
        d->refresh();
    drv.pump();
    // The window may be destroyed by now, so its visibility counts only while the handle is still
    // a window.
    EXPECT_FALSE(ui::IsWindow(window) && ui::IsWindowVisible(window));
    wait_for([] { return tlyn_core::progress_dialogs().empty(); });

    release = false;
    auto slow = held_job();
    window = start(slow, flags, main);
    // The two steps enclose a delay of 500. The second run starts with the clock at 2400, is still
    // hidden at 2899 and is visible at 2901.
    g_now += 499;
    newest().refresh();
    EXPECT_FALSE(ui::IsWindowVisible(window));
    g_now += 2;
    newest().refresh();
    drv.pump();
    EXPECT_TRUE(ui::IsWindowVisible(window));
    // The window appears while the user may be working in the main one, so it must not take the
    // activation from it, neither here nor when it closes.
    EXPECT_EQ(ui::GetActiveWindow(), main);
    finish(slow);
    EXPECT_EQ(ui::GetActiveWindow(), main);
    ui::DestroyWindow(main);
}

TEST_F(ProgressWindow, PauseShowsThePausedBarAndHoldsTheJob) {
    std::atomic<int> steps{0};
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
        while (!release && !abort.is_aborting()) {
            if (!status.wait_while_paused()) return;
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    ui::HWND window = start(job, tp::flag_allow_pause | tp::flag_dual_progress);
    drv.check(r::progress_pause, true);
    for (int id : {r::progress_bar, r::progress_secondary_bar})
        EXPECT_EQ(ui::SendDlgItemMessage(window, id, ui::PBM_GETSTATE, 0, 0),
                  static_cast<ui::LRESULT>(ui::PBST_PAUSED));
    EXPECT_TRUE(newest().state().paused);
    // A step that passed its wait before the button went down may still
    // end; no other follows.
    const int held = steps;
    // A job that was not held would make many steps of about a millisecond in this time, far more
    // than the one that is allowed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(steps, held + 1);
    drv.check(r::progress_pause, false);
    EXPECT_EQ(ui::SendDlgItemMessage(window, r::progress_bar, ui::PBM_GETSTATE, 0, 0),
              static_cast<ui::LRESULT>(ui::PBST_NORMAL));
    // The count has to pass held + 1, because a late step from before the pause could account for
    // held + 1 without the job having resumed.
    wait_for([&] { return steps > held + 1; });
    finish(job);
}

TEST_F(ProgressWindow, AbortWorksOnlyWithAllowAbort) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        service_ptr_t<test_job> job = new service_impl_t<test_job>();
        std::atomic<bool> saw_abort{false};
        // The body refers to the job that owns it. It does so by reference, not through a counted
        // pointer, so the job doesn't keep itself alive, and the modal call below returns only
        // after the run.
        job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback& abort) {
            on_main([&] {
                EXPECT_EQ(ui::IsWindowEnabled(ui::GetDlgItem(job->window, r::progress_abort)) != 0, allowed);
                // The button, or Escape and the caption's close where the
                // button is disabled.
                if (allowed)
                    ui::SendDlgItemMessage(job->window, r::progress_abort, ui::BM_CLICK, 0, 0);
                else
                    ui::SendMessage(job->window, ui::WM_COMMAND, ui::IDCANCEL, 0);
            });
            // on_main has returned, so the sent message was fully handled and an abort it caused
            // is already visible here.
            saw_abort = abort.is_aborting();
        };
        const bool ran = tp::g_run_modal(job, allowed ? tp::flag_allow_abort : 0, {}, "Abortable");
        EXPECT_EQ(saw_abort, allowed);
        EXPECT_EQ(job->aborted, allowed);
        // A modal run returns false when it was aborted, so the result is the opposite of allowed.
        EXPECT_EQ(ran, !allowed);
        EXPECT_EQ(job->finishes, 1);
    }
}

TEST_F(ProgressWindow, AModalRunKeepsInputFromItsOwnerUntilItEnds) {
    ui::HWND owner = ui::CreateWindowEx(0, "Static", "Owner", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 600,
                                        400, nullptr, nullptr, nullptr, nullptr);
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    // Starts as true so that the check after the run fails if the body never got to look at the
    // owner.
    std::atomic<bool> owner_enabled{true};
    std::string title;
    job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback&) {
        on_main([&] {
            owner_enabled = ui::IsWindowEnabled(owner) != 0;
            title = ui::get_window_text(job->window);
        });
    };
    EXPECT_TRUE(tp::g_run_modal(job, 0, ui::detail::to_handle(owner), "Modal"));
    EXPECT_FALSE(owner_enabled);
    // The title stands from the start, before any refresh.
    EXPECT_EQ(title, "Modal");
    EXPECT_TRUE(ui::IsWindowEnabled(owner));
    ui::DestroyWindow(owner);
}

TEST_F(ProgressWindow, TheItemLineShowsPathsWithEllipsisAndAmpersandsAsTheyAre) {
    auto job = held_job();
    // The phases keep the label still while it is read: the job sets 1 after the plain item, the
    // test sets 2 to let it go on, and the job sets 3 after the path. Each is set after the text
    // was handed over, so the next refresh finds it.
    std::atomic<int> phase{0};
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
        status.show_item("a&b");
        phase = 1;
        while (phase == 1 && !abort.is_aborting())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status.show_item_path("/music/some/rather/long/folder/name/that/will/not/fit/the/line/track.flac");
        phase = 3;
        while (!release && !abort.is_aborting())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ui::HWND window = start(job, tp::flag_item_line);
    ui::HWND label = ui::GetDlgItem(window, r::progress_item);
    wait_for([&] { return phase == 1; });
    newest().refresh();
    // The label reads "&" as a mark: it is doubled to be shown.
    EXPECT_EQ(drv.text(r::progress_item), "a&&b");
    // Only a path gets the ellipsis style; plain text must not have it, and the check further down
    // expects it for the path.
    EXPECT_EQ(ui::GetWindowLongPtr(label, ui::GWL_STYLE) & ui::SS_PATHELLIPSIS, 0);
    phase = 2;
    wait_for([&] { return phase == 3; });
    newest().refresh();
    EXPECT_NE(ui::GetWindowLongPtr(label, ui::GWL_STYLE) & ui::SS_PATHELLIPSIS, 0);
    EXPECT_NE(drv.text(r::progress_item).find("track.flac"), std::string::npos);
    finish(job);
}

TEST_F(ProgressWindow, AHiddenRunShowsNoWindowYetFinishes) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    // The job has no body and ends by itself, so the modal call returns though no window was there
    // to answer.
    EXPECT_TRUE(tp::g_run_modal(job, tp::flag_hidden, {}, "Hidden"));
    EXPECT_EQ(job->window, nullptr);
    EXPECT_EQ(job->finishes, 1);
}

TEST_F(ProgressWindow, MinimizeSendsTheParentAwayAndTheJobGoesOn) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        ui::HWND owner = ui::CreateWindowEx(0, "Static", "Owner", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 600,
                                            400, nullptr, nullptr, nullptr, nullptr);
        release = false;
        auto job = held_job();
        ui::HWND window = start(job, tp::flag_allow_abort | (allowed ? tp::flag_allow_minimize : 0), owner);
        ASSERT_TRUE(window);
        // Sent straight to the dialog, since the button is hidden when minimizing isn't allowed
        // and the dialog itself has to refuse the command. The low word is the control's id and
        // the high word the notification code, as WM_COMMAND expects.
        ui::SendMessage(window, ui::WM_COMMAND, static_cast<ui::WPARAM>(ui::MAKELPARAM(r::progress_minimize, ui::BN_CLICKED)), 0);
        // It is the owner that is minimized; the progress window must not become an icon itself.
        EXPECT_EQ(ui::IsIconic(owner) != 0, allowed);
        EXPECT_FALSE(ui::IsIconic(window));
        EXPECT_TRUE(ui::IsWindow(window)) << "the run goes on";
        finish(job);
        ui::DestroyWindow(owner);
    }
}

TEST_F(ProgressWindow, DestroyingTheOwnerAbortsTheJobWaitsAndSkipsOnFinish) {
    ui::HWND owner = ui::CreateWindowEx(0, "Static", "Owner", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 600,
                                        400, nullptr, nullptr, nullptr, nullptr);
    std::atomic<bool> returned{false};
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback& abort) {
        while (!abort.is_aborting())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Makes the worker slow to leave after the abort. If DestroyWindow didn't wait for it,
        // returned would still be false when it is checked right after.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        returned = true;
    };
    ui::HWND window = start(job, tp::flag_allow_abort, owner);
    ASSERT_TRUE(window);
    ui::DestroyWindow(owner);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(ui::IsWindow(window));
    // The helper finish() would time out here: it waits for on_finish, which this way of ending
    // skips.
    wait_for([] { return tlyn_core::progress_dialogs().empty(); });
    EXPECT_EQ(job->finishes, 0);
}

// Pictures of the three layouts.
TEST_F(ProgressWindow, UiCoreWindowsDemoProgress) {
    struct row {
        uint32_t flags;
        const char* name;
        bool pause;
    };
    const uint32_t buttons = tp::flag_allow_abort | tp::flag_allow_pause | tp::flag_allow_minimize;
    for (const row& row :
         {row{tp::flag_progress_bar | buttons, "UiProgress679", false},
          row{tp::flag_progress_bar | tp::flag_item_line | buttons, "UiProgress219", false},
          row{tp::flag_dual_progress | tp::flag_item_line | buttons, "UiProgress680", true}}) {
        release = false;
        auto job = held_job();
        // Reports once and then holds, so the picture doesn't change while it is taken. The
        // secondary 1250 of 5000 is a quarter.
        job->body = [this](threaded_process_status& status, tamberlyne_io::abort_callback& abort) {
            status.report_progress(2500);
            status.report_secondary_progress(1250);
            status.show_item_path("/music/Artist/Album/01 - Track.flac");
            while (!release && !abort.is_aborting())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        ui::HWND window = start(job, row.flags, nullptr, "Processing files");
        wait_for([&] {
            newest().refresh();
            return ui::SendDlgItemMessage(window, r::progress_bar, ui::PBM_GETPOS, 0, 0) == 50;
        });
        // This body never waits on the pause, so finish() can end the job with the button still
        // down.
        if (row.pause) drv.check(r::progress_pause, true);
        drv.pump();
        drv.lint_layout();
        drv.snapshot(window, row.name);
        finish(job);
    }
}

} // namespace
