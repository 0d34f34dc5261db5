// The threaded process driven without a display: jobs run on the worker
// thread, the test reads and presses the progress window through its state
// object, and the clock of deferred showing is the test's.
#include "player/core/services/threaded_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/system/power_request.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/core/tests/support/main_loop_test_support.h"
#include "player/core/tests/support/service_recorders.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/taskbar_progress.h"

using namespace cfgvar_test;
using core_test::popup_recorder;
using tlyn_core::progress_dialog;
using tlyn_core::progress_window_state;

namespace {

// Stands in as the console sink and keeps each line for a test to read. The lock is there because
// print can be called from a worker thread as well as from the main thread.
class console_recorder : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        std::lock_guard<std::mutex> guard(lock);
        // A negative length marks zero-terminated text; any other length is taken as the exact
        // byte count, so the text then needs no terminator.
        lines.push_back(length < 0 ? std::string(text) : std::string(text, std::size_t(length)));
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// Records every switch of the power requests it makes.
struct power_log {
    std::mutex lock;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(e));
    }
    // Hands out a copy made under the lock. Despite the name the log is not emptied, so a second
    // call returns the same events again.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
};

// Replaces the system's standby request. The log is held by reference and belongs to the fixture,
// so each dialog that owns such a request has to be gone before the fixture is.
class fake_power_request : public tlyn_core::power_request {
public:
    explicit fake_power_request(power_log& log) : m_log(log) {}
    void set(bool on) override {
        // A repeated state is dropped, so the log holds changes, not calls. The dialog calls set
        // once when built and again on each accepted pause press; with the setting off these are
        // all set(false) on a request that starts off, and nothing is logged.
        if (on == m_on) return;
        m_on = on;
        m_log.add(on ? "on" : "off");
    }

private:
    power_log& m_log;
    bool m_on = false;
};

// A job whose work is the test's function; it records what it was told.
class test_job : public threaded_process_callback {
public:
    // Runs on the worker thread, and what it captures by reference must live until the worker has
    // been joined. Left empty, the job returns at once.
    std::function<void(threaded_process_status&, tamberlyne_io::abort_callback&)> body;
    std::atomic<int> starts{0};
    std::atomic<int> finishes{0};
    std::atomic<bool> aborted{false};
    // A plain string written by the worker. A test may read it after g_run_modal returns, because
    // the worker is joined before on_finish is called.
    std::string thread_name;

    void on_start(platform::window_handle) override { ++starts; }
    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        thread_name = zcl::current_thread_name();
        if (body) body(status, abort);
    }
    void on_finish(platform::window_handle, bool was_aborted) override {
        // Stored before finishes is raised, so whoever waits for the count finds the abort flag of
        // that run already in place.
        aborted = was_aborted;
        ++finishes;
    }
};

// Milliseconds as the dialog sees them. The refresh timer still fires in real time, but a deferred
// window compares only this value with the moment it was started, so it stays hidden until a test
// moves the clock.
std::atomic<uint64_t> g_clock{0};

// Each test gets a fresh store, popup recorder and power log, with the clock and the maker of
// power requests replaced for its duration. Tests of modeless jobs pump the loop until the dialog
// list is empty, since the dialog is freed by a call posted to the main thread and still refers to
// the power log until then.
class ThreadedProcess : public ::testing::Test {
protected:
    ThreadedProcess() {
        core();
        loop();
        // Other popup services are taken out first, so the recorder is the one that receives what
        // a job's exception causes.
        core().clear_class(popup_message_service::class_guid);
        core().add<popup_message_service>(popups);
        tlyn_core::set_threaded_process_clock([] { return g_clock.load(); });
        tlyn_core::set_power_request_maker(
            [this](const std::string&) { return std::make_unique<fake_power_request>(power); });
        // Starts every test from the same moment; advances made by an earlier test do not carry
        // over.
        g_clock = 1000;
    }
    ~ThreadedProcess() override {
        // The maker's lambda captures this fixture, so it has to be taken out before the fixture
        // goes. An empty clock puts now_ms back on the steady clock.
        tlyn_core::set_power_request_maker({});
        tlyn_core::set_threaded_process_clock({});
    }

    static platform::message_loop& loop() { return core_test::test_main_loop(); }
    static void pump_until(const std::function<bool()>& done) { core_test::pump_until(done); }

    // Runs fn on the main thread from the job's worker and waits for it.
    static void on_main(std::function<void()> fn) {
        // This callback is not going to abort, so the wait ends only when fn has run. The main
        // thread must therefore be pumping messages, in the modal loop or in pump_until; called
        // while the main thread is blocked joining the worker, it would deadlock.
        tamberlyne_io::abort_callback_dummy never;
        tlyn::inMainThreadSynchronous(std::move(fn), never);
    }
    // The dialog started last. The returned vector is a temporary, but the reference is to the
    // dialog itself and lasts as long as that does. Call it on the main thread, which owns the
    // unlocked list, and only while a run exists.
    static progress_dialog& newest() { return *tlyn_core::progress_dialogs().back(); }

    // The dialog reads the setting when it is built and at each pause press, so set it before
    // starting the job.
    void set_prevent_standby(bool on) { harness.store().setConfigInt("core.preventStandby", on ? 1 : 0); }

    storeHarness harness;
    service_ptr_t<popup_recorder> popups = new service_impl_t<popup_recorder>();
    power_log power;
};

TEST_F(ThreadedProcess, DelayedShowKeepsAQuickModelessJobHidden) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    std::atomic<bool> release{false};
    job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback&) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(threaded_process::g_run_modeless(
        job, threaded_process::flag_delayed_show | threaded_process::flag_progress_bar, {}, "Quick"));
    // Read straight after the start, with no pumping in between. The timer already runs although
    // nothing is visible, because its refresh is what would later show the window. Focus is off
    // because the dialog adds flag_no_focus to every delayed run.
    progress_window_state s = newest().state();
    EXPECT_FALSE(s.visible);
    EXPECT_TRUE(s.show_pending);
    EXPECT_FALSE(s.has_focus);
    EXPECT_TRUE(s.timer_running);
    // Started at 1000 and now at 1499: 499 ms is not more than the 500 ms delay, so the refresh
    // leaves the window hidden.
    g_clock += 499;
    newest().refresh();
    EXPECT_FALSE(newest().state().visible);
    release = true;
    pump_until([&] { return job->finishes == 1; });
    // The clock passing the delay after the end shows nothing either.
    g_clock += 1000;
    // At this point on_finish has run, but the dialog may or may not have been freed yet, hence
    // the check. If it is still there, the worker's finished flag keeps refresh from showing it,
    // although 1499 ms have now passed.
    if (!tlyn_core::progress_dialogs().empty()) newest().refresh();
    for (progress_dialog* d : tlyn_core::progress_dialogs())
        EXPECT_FALSE(d->state().visible);
    pump_until([] { return tlyn_core::progress_dialogs().empty(); });
    EXPECT_FALSE(job->aborted);
}

TEST_F(ThreadedProcess, DelayedShowShowsASlowModelessJobAfterTheDelay) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    std::atomic<bool> release{false};
    job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback&) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    threaded_process::g_run_modeless(job, threaded_process::flag_delayed_show, {}, "Slow");
    // 501 ms is the first whole value past the delay. The comparison is strict, so exactly 500
    // would still be hidden.
    g_clock += 501;
    newest().refresh();
    EXPECT_TRUE(newest().state().visible);
    EXPECT_FALSE(newest().state().show_pending);
    release = true;
    pump_until([] { return tlyn_core::progress_dialogs().empty(); });
    // on_finish comes before the window is destroyed and the dialog freed, so an empty list means
    // the count is already final.
    EXPECT_EQ(job->finishes, 1);
}

TEST_F(ThreadedProcess, AModelessWindowClosedByItsOwnerAbortsTheJobAndWaits) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback& abort) {
        started = true;
        while (!abort.is_aborting())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Goes on working for a moment after the abort is seen. A close that did not wait for the
        // worker would return while the flag below is still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        returned = true;
    };
    threaded_process::g_run_modeless(job, 0, {}, "Owned");
    // Makes sure the job is really running before the window is closed. Sleeping without pumping
    // is fine here because the body makes no calls to the main thread.
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Destroying the window aborts the job and joins the worker on this thread, so the body must
    // not use on_main: the main thread could not answer it.
    newest().close();
    EXPECT_TRUE(returned);
    pump_until([] { return tlyn_core::progress_dialogs().empty(); });
    // Ending the window before the job is done leaves out on_finish, even after the dialog has
    // been freed.
    EXPECT_EQ(job->finishes, 0);
}

TEST_F(ThreadedProcess, DelayedShowDoesNothingForTheModalForm) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    progress_window_state seen;
    job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback&) {
        // The state has to be taken from inside the run, since a modal dialog no longer exists
        // once g_run_modal returns.
        on_main([&] { seen = newest().state(); });
    };
    EXPECT_TRUE(threaded_process::g_run_modal(job, threaded_process::flag_delayed_show, {}, "Modal"));
    EXPECT_TRUE(seen.visible);
    EXPECT_FALSE(seen.show_pending);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(job->starts, 1);
    EXPECT_EQ(job->finishes, 1);
}

TEST_F(ThreadedProcess, AbortWorksOnlyWithAllowAbort) {
    struct row {
        uint32_t flags;
        bool aborts;
    };
    for (const row& r : {row{0, false}, row{threaded_process::flag_allow_abort, true}}) {
        SCOPED_TRACE(r.flags);
        service_ptr_t<test_job> job = new service_impl_t<test_job>();
        std::atomic<bool> saw_abort{false};
        job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback& abort) {
            // on_main waits, so when it returns the press has either set the abort or been ignored
            // for want of flag_allow_abort.
            on_main([] { newest().press_abort(); });
            saw_abort = abort.is_aborting();
            // The worker catches the abort's exception apart from other exceptions and shows no
            // popup for it, so the recorder stays empty in both rows.
            tamberlyne_io::throw_exception_aborted(abort);
        };
        const bool ran = threaded_process::g_run_modal(job, r.flags, {}, "Abortable");
        EXPECT_EQ(saw_abort, r.aborts);
        EXPECT_EQ(job->aborted, r.aborts);
        // The modal call reports whether the job ran to its end, and a user's abort makes that
        // false. on_finish is still called once either way and learns of the abort through its
        // argument.
        EXPECT_EQ(ran, !r.aborts);
        EXPECT_EQ(job->finishes, 1);
        EXPECT_TRUE(popups->taken().empty());
    }
}

TEST_F(ThreadedProcess, ProgressShowsWholePercentRoundedDown) {
    struct row {
        uint32_t value;
        unsigned percent;
    };
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    std::vector<unsigned> shown;
    std::vector<unsigned> secondary;
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback&) {
        // The full scale is 5000. 4999 * 100 / 5000 is 99.98 and is cut to 99, so 100 appears only
        // at the end; 9000 is clamped to 5000 first.
        for (const row& r : {row{0, 0}, row{2500, 50}, row{4999, 99}, row{5000, 100}, row{9000, 100}}) {
            status.report_progress(r.value);
            // Converted on its own, not derived from the main percent: for 9000 the half is 4500,
            // which gives 90 while the main bar is clamped at 100.
            status.report_secondary_progress(r.value / 2);
            on_main([&] {
                newest().refresh();
                shown.push_back(newest().state().percent);
                secondary.push_back(newest().state().secondary);
            });
        }
    };
    // flag_dual_progress alone is enough, because the dialog adds flag_progress_bar to it. Without
    // that second flag the refresh would not copy the main percent to the shown state.
    threaded_process::g_run_modal(job, threaded_process::flag_dual_progress, {}, "Progress");
    EXPECT_EQ(shown, (std::vector<unsigned>{0, 50, 99, 100, 100}));
    EXPECT_EQ(secondary, (std::vector<unsigned>{0, 25, 49, 50, 90}));
}

TEST_F(ThreadedProcess, ItemAndTitleReachTheWindowOnRefresh) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    progress_window_state after, title;
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback&) {
        // The text is cut at 10 bytes, which leaves "first item". show_item only stores it and
        // posts no message, so the explicit refresh below is what brings it to the window.
        status.show_item("first item and more", 10);
        on_main([&] {
            newest().refresh();
            after = newest().state();
        });
        status.show_title("New title");
        // show_title asks for the refresh itself; callbacks of the main
        // thread may still run before the loop takes that message.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Each turn reads the title on the main thread until the posted refresh has been handled.
        // The deadline turns a lost message into a failed comparison instead of an endless loop.
        do {
            on_main([&] { title = newest().state(); });
        } while (title.title != "New title" && std::chrono::steady_clock::now() < deadline);
    };
    threaded_process::g_run_modal(job, threaded_process::flag_item_line, {}, "Old title");
    EXPECT_EQ(after.item, "first item");
    EXPECT_FALSE(after.item_is_path);
    // Without flag_progress_bar there is no percent to show, and the state reports a marquee.
    EXPECT_TRUE(after.marquee);
    EXPECT_EQ(after.title, "Old title");
    EXPECT_EQ(title.title, "New title");
}

TEST_F(ThreadedProcess, AThrowingJobGivesOnePopupAndStillFinishes) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    job->body = [](threaded_process_status&, tamberlyne_io::abort_callback&) {
        throw std::runtime_error("disk on fire");
    };
    // An exception that escapes the job counts as a run to its end. Only a user's abort or a
    // window closed early makes the result false.
    EXPECT_TRUE(threaded_process::g_run_modal(job, threaded_process::flag_allow_abort, {}, "Burning"));
    EXPECT_EQ(popups->taken(),
              (std::vector<std::string>{"Unhandled exception in \"Burning\"|disk on fire|1"}));
    EXPECT_EQ(job->finishes, 1);
    EXPECT_FALSE(job->aborted);
}

TEST_F(ThreadedProcess, HiddenRunsNoTimerAndStillFinishes) {
    for (bool modal : {true, false}) {
        SCOPED_TRACE(modal);
        service_ptr_t<test_job> job = new service_impl_t<test_job>();
        progress_window_state seen;
        job->body = [&](threaded_process_status&, tamberlyne_io::abort_callback&) {
            on_main([&] { seen = newest().state(); });
        };
        if (modal)
            EXPECT_TRUE(threaded_process::g_run_modal(job, threaded_process::flag_hidden, {}, "Hidden"));
        else
            threaded_process::g_run_modeless(job, threaded_process::flag_hidden, {}, "Hidden");
        // Already true after the modal form. The modeless one still needs this pumping, both to
        // answer the job's on_main call and to free the dialog.
        pump_until([&] { return job->finishes == 1 && tlyn_core::progress_dialogs().empty(); });
        EXPECT_FALSE(seen.visible);
        // A hidden run has no window to bring up to date, so the periodic refresh is not started.
        EXPECT_FALSE(seen.timer_running);
        EXPECT_FALSE(seen.has_focus);
        EXPECT_TRUE(seen.flags & threaded_process::flag_no_focus);
    }
}

TEST_F(ThreadedProcess, TheWorkerHasItsName) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    threaded_process::g_run_modal(job, 0, {}, "Named");
    // The worker names its thread before it calls run, so the job sees the name from its first
    // line.
    EXPECT_EQ(job->thread_name, "Tlyn threaded_process Thread");
}

TEST_F(ThreadedProcess, StandbyIsHeldWhileRunningAndLetGoWhilePaused) {
    set_prevent_standby(true);
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    std::vector<bool> paused_seen;
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback&) {
        // The press switches the request before on_main returns, so the job sees the pause at
        // once.
        on_main([] { newest().press_pause(true); });
        paused_seen.push_back(status.paused());
        on_main([] { newest().press_pause(false); });
        paused_seen.push_back(status.paused());
        // Neither paused nor aborted by now, so this returns true without waiting.
        EXPECT_TRUE(status.wait_while_paused());
    };
    threaded_process::g_run_modal(job, threaded_process::flag_allow_pause, {}, "Standby");
    // "on" comes from building the dialog, "off" from the pause, "on" from the resume. The end of
    // the run adds no "off", because the dialog drops its request without switching it first.
    EXPECT_EQ(power.taken(), (std::vector<std::string>{"on", "off", "on"}));
    EXPECT_EQ(paused_seen, (std::vector<bool>{true, false}));
}

TEST_F(ThreadedProcess, StandbyIsLeftAloneWhenTheSettingIsOff) {
    set_prevent_standby(false);
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    threaded_process::g_run_modal(job, 0, {}, "No standby");
    EXPECT_TRUE(power.taken().empty());
}

TEST_F(ThreadedProcess, PauseWaitsUntilResumedOrAborted) {
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    // Stays at -1 if the body does not get as far as the wait, which keeps that case apart from a
    // false result.
    std::atomic<int> result{-1};
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback&) {
        on_main([] { newest().press_pause(true); });
        // The worker is about to block in the wait, so another thread has to deliver the press.
        // The order does not matter: an abort that lands before the wait begins also ends it, with
        // false, while the pause is still down.
        std::thread presser([] { on_main([] { newest().press_abort(); }); });
        result = status.wait_while_paused() ? 1 : 0;
        // A std::thread destroyed while still joinable terminates the program, so it is joined
        // before the body returns.
        presser.join();
    };
    EXPECT_FALSE(threaded_process::g_run_modal(
        job, threaded_process::flag_allow_pause | threaded_process::flag_allow_abort, {}, "Paused"));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(job->aborted);
}

TEST_F(ThreadedProcess, WithoutASystemBusJobsRunOnAfterOneConsoleLine) {
    // The standby request of this system, against a bus that is not there.
    tlyn_core::set_power_request_maker({});
    set_prevent_standby(true);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tamberlyne-test-bus", 1);
    // Made the only console sink for this test and taken out again at the end, so the line count
    // covers just these runs.
    service_ptr_t<console_recorder> console = new service_impl_t<console_recorder>();
    core().clear_class(console_sink::class_guid);
    core().add<console_sink>(console);
    services_available = true;

    service_ptr_t<test_job> first = new service_impl_t<test_job>();
    service_ptr_t<test_job> second = new service_impl_t<test_job>();
    // Pausing and resuming switches the request off and on again, so this run turns it on twice.
    // Together with the first run and the direct request that makes four attempts, for a single
    // console line.
    second->body = [](threaded_process_status&, tamberlyne_io::abort_callback&) {
        on_main([] { newest().press_pause(true); });
        on_main([] { newest().press_pause(false); });
    };
    EXPECT_TRUE(threaded_process::g_run_modal(first, 0, {}, "One"));
    EXPECT_TRUE(threaded_process::g_run_modal(second, threaded_process::flag_allow_pause, {}, "Two"));
    // Made without a dialog, to show that the one line covers the whole process and is not
    // repeated for each run or each request.
    auto direct = tlyn_core::logind_power_request_create("tamberlyne: three");
    direct->set(true);

    services_available = false;
    core().clear_class(console_sink::class_guid);
    EXPECT_EQ(first->finishes, 1);
    EXPECT_EQ(second->finishes, 1);
    // An ASSERT, not an EXPECT, because the next check indexes the first line.
    ASSERT_EQ(console->lines.size(), 1u);
    EXPECT_NE(console->lines[0].find("standby"), std::string::npos);
}

using ThreadedProcessDeathTest = ThreadedProcess;

// The alias gives these checks a suite name ending in DeathTest, which googletest runs ahead of
// the other suites. The calls check for a null job first and for the main thread second; the modal
// form then checks the no-modal scope, so each expected message points to one of these steps.
TEST_F(ThreadedProcessDeathTest, NullJobOffMainThreadAndInsideNoModalScopeAreFatal) {
    // The threadsafe style starts the test program anew for each statement instead of only
    // forking, which matters in a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(threaded_process::g_run_modal(nullptr, 0, {}, "x"), "TLYN_BugCheck");
    EXPECT_DEATH(threaded_process::g_run_modeless(nullptr, 0, {}, "x"), "TLYN_BugCheck");
    EXPECT_DEATH(
        {
            service_ptr_t<test_job> job = new service_impl_t<test_job>();
            std::thread([&] { threaded_process::g_run_modal(job, 0, {}, "x"); }).join();
        },
        "TLYN_BugCheck: core_api::ensure_main_thread");
    EXPECT_DEATH(
        {
            service_ptr_t<test_job> job = new service_impl_t<test_job>();
            tlyn_core::no_modal_ops_scope scope;
            threaded_process::g_run_modal(job, 0, {}, "x");
        },
        "TLYN_BugCheck: tlyn_core::no_modal_ops_scope::g_check");
}

// The launcher's indicator as the shell would offer it: every item it hands
// out writes down what it is told, main thread only.
struct taskbar_log {
    // No lock here, unlike the other logs, since items are made, told and released on the main
    // thread; the items check this for the calls they receive.
    std::vector<std::string> events;
    // Items created and not yet released. It returns to 0 only if the dialog lets go of its item.
    int live = 0;
};

class recording_taskbar : public taskbar_progress {
public:
    explicit recording_taskbar(taskbar_log& log) : m_log(log) {}
    void create_item(taskbar_progress_item::ptr& out) override {
        EXPECT_TRUE(core_api::is_main_thread());
        // The caller's pointer owns the item, and the log is handed on by reference, so it has to
        // outlive both the service and its items.
        out = new service_impl_t<item>(m_log);
    }

private:
    class item : public taskbar_progress_item {
    public:
        explicit item(taskbar_log& log) : m_log(log) {
            ++m_log.live;
            m_log.events.push_back("created");
        }
        // Runs when the last reference goes, which for the dialog is in its destructor; "released"
        // therefore marks the end of the dialog, not of the job.
        ~item() {
            --m_log.live;
            m_log.events.push_back("released");
        }
        void set_progress(float fraction) override {
            EXPECT_TRUE(core_api::is_main_thread());
            // The dialog sends percent * 0.01f, and 0.01 has no exact float value. Rounding gives
            // back the whole percent, where cutting off the fraction could give one less.
            m_log.events.push_back("progress " +
                                   std::to_string(static_cast<int>(std::lround(fraction * 100))));
        }
        void set_paused(bool paused) override {
            EXPECT_TRUE(core_api::is_main_thread());
            m_log.events.push_back(paused ? "paused" : "resumed");
        }

    private:
        taskbar_log& m_log;
    };
    taskbar_log& m_log;
};

TEST_F(ThreadedProcess, AProgressBarJobReportsToTheTaskbarUntilItsWindowGoes) {
    taskbar_log log;
    // Lives on this test's stack and is not freed through its pointers, so it must be taken out of
    // the core before the test returns. The log is declared first so that it is destroyed last.
    service_impl_single_t<recording_taskbar> taskbar(log);
    core().add<taskbar_progress>(service_ptr_t<taskbar_progress>(&taskbar));
    service_ptr_t<test_job> job = new service_impl_t<test_job>();
    job->body = [&](threaded_process_status& status, tamberlyne_io::abort_callback&) {
        status.report_progress(threaded_process_status::progress_max / 2);
        on_main([] { newest().refresh(); });
        // An unchanged percent tells the taskbar nothing new.
        on_main([] { newest().refresh(); });
        // Pause and resume go to the item directly from the press, with no refresh needed.
        on_main([] { newest().press_pause(true); });
        on_main([] { newest().press_pause(false); });
        status.report_progress(threaded_process_status::progress_max);
        on_main([] { newest().refresh(); });
    };
    EXPECT_TRUE(threaded_process::g_run_modal(
        job, threaded_process::flag_progress_bar | threaded_process::flag_allow_pause, {}, "Taskbar"));
    pump_until([] { return tlyn_core::progress_dialogs().empty(); });
    // "progress 0" is sent when the item is created, before the job starts. A refresh by the real
    // timer cannot add entries, since a percent is passed on only when it differs from the one
    // shown.
    EXPECT_EQ(log.events, (std::vector<std::string>{"created", "progress 0", "progress 50", "paused",
                                                    "resumed", "progress 100", "released"}));
    EXPECT_EQ(log.live, 0);

    // Without percent on the bar there is no item.
    log.events.clear();
    service_ptr_t<test_job> marquee = new service_impl_t<test_job>();
    // With no flag_progress_bar the start does not ask for the taskbar service at all, although it
    // is still registered.
    EXPECT_TRUE(threaded_process::g_run_modal(marquee, 0, {}, "Marquee"));
    EXPECT_TRUE(log.events.empty());
    core().clear_class(taskbar_progress::class_guid);
}

} // namespace
