// The taskbar progress indicator: the combination of live items as a sink
// records it, the refreshes queued to a main thread the test runs by hand,
// and the launcher-entry signal on a private session bus heard by a python
// listener.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media-controls/tests/support/private_session_bus.h"
#include "player/core/services/threaded_process.h"
#include "player/core/tests/support/main_loop_test_support.h"
#include "player/shell/taskbar/taskbar_progress_impl.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/threaded_process.h"

namespace {

using tlyn_shell::taskbar_state;
using tlyn_shell::taskbar_view;

// Drives the taskbar indicator through its items and checks what comes out at the far end. A
// change to an item queues a refresh, the test runs the queue, and the refresh passes the combined
// view to the current sink. The first fixture installs a sink that records into a log; the tests
// after it set a null sink and listen for the D-Bus signal instead. The last test uses no fixture
// and starts from a threaded process that reports progress. The indicator is one shared instance,
// so a test has to drop its items before the next one counts on an empty state.
struct shown {
    std::vector<taskbar_view> views;
    int failures_left = 0;
};

// Writes down each view; throws while failures_left is above 0.
class recording_sink : public tlyn_shell::taskbar_sink {
public:
    explicit recording_sink(shown& log) : m_log(log) {}
    void show(const taskbar_view& view) override {
        // A failing call is not logged, so an empty log after a refresh means that no view got
        // through.
        if (m_log.failures_left > 0) {
            --m_log.failures_left;
            throw std::runtime_error("no taskbar");
        }
        m_log.views.push_back(view);
    }

private:
    // The log belongs to the fixture, so a test can still read the views after handing the sink
    // over.
    shown& m_log;
};

class TaskbarProgress : public ::testing::Test {
protected:
    TaskbarProgress() {
        m_saved = g_core_api;
        g_core_api = &core;
        services_available = true;
        // The thread that builds the fixture becomes the main thread; the tests with a worker
        // thread depend on this.
        core.pin_main_thread();
        core.add<main_thread_queue>(&queue);
        core.add<console_sink>(console);
        tlyn_shell::set_taskbar_sink(std::make_unique<recording_sink>(log));
    }
    ~TaskbarProgress() override {
        // Releases and refreshes still waiting run while the registry, the queue and the log all
        // exist.
        queue.run_all();
        tlyn_shell::set_taskbar_sink(std::make_unique<recording_sink>(log));
        // The registry was given the queue's address, and the queue, declared after core, is
        // destroyed before it. Clearing first means no registered pointer outlives its object.
        core.clear();
        g_core_api = m_saved;
    }

    taskbar_progress_item::ptr make() {
        taskbar_progress_item::ptr item;
        tlyn_shell::taskbar_progress_instance().create_item(item);
        return item;
    }
    // Refreshes reach the sink only when the queue runs, so it runs first. With nothing logged the
    // result is a default view.
    taskbar_view last() {
        queue.run_all();
        return log.views.empty() ? taskbar_view{} : log.views.back();
    }

    tam_testing::test_core_api core;
    service_impl_single_t<tam_testing::held_queue> queue;
    service_ptr_t<tam_testing::captured_console> console =
        new service_impl_t<tam_testing::captured_console>();
    shown log;

private:
    core_api_interface* m_saved = nullptr;
};

struct item_setup {
    float progress;
    bool paused;
};

// Each progress is brought into 0 to 1 before averaging, and the average is scaled to 1024. In the
// mixed row not-a-number counts as 0 and 1.5 as 1, so the average 0.5 gives 512; limiting only the
// average would give 0.75 and 768. One third gives 341.33, shown as 341. The state is paused only
// when all live items are.
TEST_F(TaskbarProgress, LiveItemsCombineIntoOneValueAndState) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        const char* what;
        std::vector<item_setup> items;
        taskbar_state state;
        uint32_t value;
    } rows[] = {
        {"two running items average", {{0.25f, false}, {0.75f, false}}, taskbar_state::normal, 512},
        {"one paused, one running", {{0.5f, true}, {0.5f, false}}, taskbar_state::normal, 512},
        {"both paused", {{0.5f, true}, {0.5f, true}}, taskbar_state::paused, 512},
        {"negative stores 0", {{-0.5f, false}}, taskbar_state::normal, 0},
        {"above 1 stores 1", {{1.5f, false}}, taskbar_state::normal, 1024},
        {"not-a-number stores 0", {{nan, false}}, taskbar_state::normal, 0},
        {"mixed clamps", {{nan, false}, {1.5f, false}}, taskbar_state::normal, 512},
        {"thirds round", {{1.0f / 3, false}}, taskbar_state::normal, 341},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Holds the references until the view is read; an item released earlier would drop out of
        // the average.
        std::vector<taskbar_progress_item::ptr> held;
        for (const item_setup& s : r.items) {
            held.push_back(make());
            held.back()->set_progress(s.progress);
            held.back()->set_paused(s.paused);
        }
        const taskbar_view v = last();
        EXPECT_EQ(v.state, r.state);
        EXPECT_EQ(v.value, r.value);
        EXPECT_EQ(v.total, 1024u);
        // Without this the row's items would count in the next row's average.
        held.clear();
        EXPECT_EQ(last().state, taskbar_state::none);
    }
}

// One running item is enough for the normal state, so pausing a alone changes nothing and resuming
// b alone brings it back.
TEST_F(TaskbarProgress, PausingTheLastRunningItemTurnsTheStatePaused) {
    taskbar_progress_item::ptr a = make(), b = make();
    a->set_progress(0.5f);
    b->set_progress(0.5f);
    a->set_paused(true);
    EXPECT_EQ(last().state, taskbar_state::normal);
    b->set_paused(true);
    EXPECT_EQ(last().state, taskbar_state::paused);
    b->set_paused(false);
    EXPECT_EQ(last().state, taskbar_state::normal);
}

TEST_F(TaskbarProgress, EveryChangeQueuesOneRefreshThatRunsLater) {
    taskbar_progress_item::ptr item = make();
    // Creating the item already queues a refresh, before any progress is set.
    EXPECT_EQ(queue.size(), 1u);
    item->set_progress(0.5f);
    // The same value again still queues a refresh. With the creation, two progress calls and one
    // pause that makes 4.
    item->set_progress(0.5f);
    item->set_paused(true);
    EXPECT_EQ(queue.size(), 4u);
    // Nothing was shown inside the calls.
    EXPECT_TRUE(log.views.empty());
    queue.run_all();
    // Waiting refreshes are not merged: four queued give four views.
    EXPECT_EQ(log.views.size(), 4u);
    item.release();
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(last().state, taskbar_state::none);
    EXPECT_EQ(log.views.size(), 5u);
}

TEST_F(TaskbarProgress, AFailingSinkDisablesTheIndicatorWhileItemsKeepWorking) {
    // Only the first call would throw. A later call would be logged, so the empty log at the end
    // shows that the sink was not called again.
    log.failures_left = 1;
    taskbar_progress_item::ptr item = make();
    queue.run_all();
    EXPECT_TRUE(tlyn_shell::taskbar_disabled());
    EXPECT_TRUE(log.views.empty());
    // Quietly: nothing on the console.
    EXPECT_TRUE(console->take().empty());
    item->set_progress(0.75f);
    item->set_paused(true);
    taskbar_progress_item::ptr second = make();
    // Once disabled, neither changes to an item nor a new item queue anything.
    EXPECT_EQ(queue.size(), 0u);
    // The items still hold what they were told.
    second->set_progress(0.25f);
    // Read directly from the live items, as no refresh runs any more: 0.75 and 0.25 average 0.5,
    // which is 512, and the second item is still running.
    const taskbar_view v = tlyn_shell::taskbar_current_view();
    EXPECT_EQ(v.value, 512u);
    EXPECT_EQ(v.state, taskbar_state::normal);
    item.release();
    second.release();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_TRUE(log.views.empty());
}

TEST_F(TaskbarProgress, TheLastReleaseOnAWorkerDestroysTheItemOnTheMainThread) {
    taskbar_progress_item::ptr item = make();
    item->set_progress(0.5f);
    queue.run_all();
    // The reference is moved into the thread, so the release there is the last one. The lambda is
    // mutable because release() changes the captured pointer.
    std::thread worker([held = std::move(item)]() mutable { held.release(); });
    worker.join();
    // Still alive: its release waits in the main thread's queue.
    EXPECT_EQ(tlyn_shell::taskbar_current_view().state, taskbar_state::normal);
    // This entry is the item's release, not a refresh; the earlier refreshes have already run.
    EXPECT_EQ(queue.size(), 1u);
    // Destroying the item takes it out of the combination, and the view without it reaches the log
    // within this same run.
    queue.run_all();
    EXPECT_EQ(tlyn_shell::taskbar_current_view().state, taskbar_state::none);
    EXPECT_EQ(log.views.back().state, taskbar_state::none);
}

TEST_F(TaskbarProgress, CreatingAnItemOffTheMainThreadIsFatal) {
    // The statement runs in a child process, so its abort leaves this one running; the text is
    // matched against the child's error output.
    EXPECT_DEATH(
        {
            std::thread t([this] { make(); });
            t.join();
        },
        "core_api::ensure_main_thread");
}

// ---- The launcher-entry signal on a private session bus ----

// The python listener beside these tests, on the system's python, which has
// the D-Bus bindings.
std::string launcher_listener() {
    return "/usr/bin/python3 " + bridge_test::quoted(std::string(TAM_SOURCE_DIR) +
                                                     "/player/shell/tests/launcher_entry_listener.py");
}

class TaskbarLauncherEntry : public TaskbarProgress {
protected:
    // Runs after the base constructor and so replaces the recording sink. With a null sink the
    // view goes out as the launcher signal, and log stays empty in these tests.
    TaskbarLauncherEntry() { tlyn_shell::set_taskbar_sink(nullptr); }

    static std::string listener() { return launcher_listener(); }
    // Waits until the listener has printed a line that is exactly expected.
    static bool heard(bridge_test::background& peer, const std::string& expected) {
        return bridge_test::wait_until([&] { return peer.has_line(expected); }, 20);
    }
};

// Compared as a whole line, so key order and spacing must match what the listener prints.
constexpr const char* visible_half =
    R"({"app": "application://tamberlyne.desktop", "properties": {"progress": 0.5, "progress-visible": true}})";
constexpr const char* hidden =
    R"({"app": "application://tamberlyne.desktop", "properties": {"progress-visible": false}})";

TEST_F(TaskbarLauncherEntry, ARunningItemIsSentAndDroppingItHidesTheProgress) {
    bridge_test::private_session_bus bus;
    ASSERT_TRUE(bus.running());
    bridge_test::background peer(listener(), bus.folder + "/listener.txt");
    // A D-Bus signal is not kept for those who subscribe later, so nothing may be sent before the
    // listener says it is ready.
    ASSERT_TRUE(bridge_test::wait_until([&] { return peer.has_line("ready"); }, 20)) << peer.output();
    taskbar_progress_item::ptr item = make();
    item->set_progress(0.5f);
    queue.run_all();
    EXPECT_TRUE(heard(peer, visible_half)) << peer.output();
    // Paused: the signal has no field for it, so the progress goes alone.
    item->set_paused(true);
    queue.run_all();
    item.release();
    // The release only queued the refresh; running it sends the hidden state.
    queue.run_all();
    EXPECT_TRUE(heard(peer, hidden)) << peer.output();
    EXPECT_FALSE(tlyn_shell::taskbar_disabled());
    // Reopened by the next test: the sender holds this bus.
    tlyn_shell::set_taskbar_sink(nullptr);
}

TEST_F(TaskbarLauncherEntry, WithoutASessionBusTheIndicatorIsDisabledAfterTheFirstRefresh) {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char pattern[] = "/tmp/tam_no_bus_XXXXXX";
    // The folder is new and empty, so the socket path set below it does not exist and connecting
    // fails.
    const std::string folder = ::mkdtemp(pattern);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/none").c_str(), 1);
    taskbar_progress_item::ptr item = make();
    queue.run_all();
    EXPECT_TRUE(tlyn_shell::taskbar_disabled());
    item->set_progress(0.5f);
    // The progress change queued nothing, so the missing bus is not tried again for each change.
    EXPECT_EQ(queue.size(), 0u);
    item.release();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::filesystem::remove_all(folder);
}

// The core's threaded process with the program's indicator: a job's
// reported progress reaches the launcher.
class percent_job : public threaded_process_callback {
public:
    // Must be set before the job runs: calling an empty std::function throws.
    std::function<void(threaded_process_status&)> body;
    void run(threaded_process_status& status, tamberlyne_io::abort_callback&) override { body(status); }
};

TEST(TaskbarThreadedProcess, AJobsReportedProgressIsSentAndHiddenWhenItEnds) {
    bridge_test::private_session_bus bus;
    ASSERT_TRUE(bus.running());
    bridge_test::background peer(launcher_listener(), bus.folder + "/listener.txt");
    ASSERT_TRUE(bridge_test::wait_until([&] { return peer.has_line("ready"); }, 20)) << peer.output();

    tam_testing::test_core_api core;
    core_api_interface* saved = g_core_api;
    g_core_api = &core;
    services_available = true;
    core.pin_main_thread();
    // Registers only the factories of these three classes, so the job, the queue and the indicator
    // are the program's own rather than test doubles.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == main_thread_queue::class_guid ||
            f->get_class_guid() == threaded_process::class_guid ||
            f->get_class_guid() == taskbar_progress::class_guid)
            core.add_factory(f);
    core_test::test_main_loop();
    (void)tlyn_core::progress_dialogs();
    tlyn_shell::set_taskbar_sink(nullptr);

    service_ptr_t<percent_job> job = new service_impl_t<percent_job>();
    bool heard_half = false;
    job->body = [&](threaded_process_status& status) {
        // Half of the maximum is the 0.5 that visible_half expects.
        status.report_progress(threaded_process_status::progress_max / 2);
        status.refresh_now();
        // Waits inside the job because the indicator's item is released when the job's window
        // ends; until then the progress stays visible.
        heard_half = bridge_test::wait_until([&] { return peer.has_line(visible_half); }, 20);
    };
    // Returns only after the job has ended, so the locals captured by reference stay valid and
    // heard_half is final.
    EXPECT_TRUE(threaded_process::g_run_modal(job, threaded_process::flag_progress_bar, {}, "Scanning"));
    EXPECT_TRUE(heard_half) << peer.output();
    // The window's end releases the item; its refresh hides the progress.
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_TRUE(bridge_test::wait_until([&] { return peer.has_line(hidden); }, 20)) << peer.output();
    EXPECT_FALSE(tlyn_shell::taskbar_disabled());

    // The sender lets go of the bus here, before the bus object is destroyed at the end of the
    // test.
    tlyn_shell::set_taskbar_sink(nullptr);
    tlyn_core::destroy_main_thread_window();
    core.clear();
    // core is a local object, so the global pointer must leave it before the test returns.
    g_core_api = saved;
}

} // namespace
