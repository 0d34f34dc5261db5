/*
 * Checks how work queued on any thread reaches the main thread: a callback enters a queue, a
 * wake-up message goes to a hidden window, and dispatching that message drains the queue. The
 * fixture plays the main thread with its own message loop and holds the scope object that the
 * window depends on. Tests either pump the loop or call run_main_thread_callbacks directly, which
 * lets them choose how far a drain goes. Synchronous calls run inline on the main thread, while a
 * worker waits until the loop has run its callback. The tests outside the fixture need a missing
 * window or a message queue of limited size.
 */
#include "player/core/services/main_thread_callback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/window.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/service_registry.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/user_interface.h"

using namespace tlyn_core;

namespace {

// Lets a test pass a lambda where the queue expects a service object. Whatever m_f throws leaves
// callback_run unchanged, and the exception tests depend on that.
class function_callback : public main_thread_callback {
public:
    explicit function_callback(std::function<void()> f) : m_f(std::move(f)) {}
    void callback_run() override { m_f(); }

private:
    std::function<void()> m_f;
};

// Most lambdas passed here capture locals by reference, so a test has to see the callback run, or
// be done with it, before those locals go away.
service_ptr_t<main_thread_callback> make_callback(std::function<void()> f) {
    return new service_impl_t<function_callback>(std::move(f));
}

// The main thread as the program has it: the core API answering from the
// registry, a message loop and the hidden window.
class MainThreadCallback : public ::testing::Test {
protected:
    // The scope is created last, and TearDown undoes the steps in reverse. Ending the scope runs
    // whatever is still queued, and those callbacks should still find the core API and the
    // registry in place.
    void SetUp() override {
        service_class_index::program().build(service_factory_base::list_head(), 1);
        m_saved = g_core_api;
        g_core_api = &core_api_impl::program();
        m_scope = std::make_unique<main_thread_callback_init_scope>();
    }
    void TearDown() override {
        m_scope.reset();
        g_core_api = m_saved;
        service_class_index::program().clear();
    }

    // Dispatches what is queued now, without waiting.
    void dispatch_pending() {
        // The queue is asked again after every dispatch, so a message posted by a callback that
        // just ran is handled in the same call.
        platform::message m;
        while (m_loop.peek_message(m, true))
            m_loop.dispatch_message(m);
    }

    platform::message_loop m_loop;
    std::unique_ptr<main_thread_callback_init_scope> m_scope;
    core_api_interface* m_saved = nullptr;
};

// Checks both parameters and the window as well as the id, because the window ignores a message
// with this id whose parameters differ.
bool is_wakeup(const platform::message& m) {
    return m.id == WM_MAIN_THREAD_WAKEUP && m.wparam == main_thread_wakeup_wparam &&
           m.lparam == main_thread_wakeup_lparam && m.window == main_thread_window();
}

} // namespace

TEST_F(MainThreadCallback, TenCallbacksFromAWorkerCauseOneWakeupAndRunInOrder) {
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            main_thread_callback_add(make_callback([&ran, i] { ran.push_back(i); }));
    });
    // Joining before the first peek guarantees that all ten entries are queued while no drain has
    // started. One message then has to stand for all of them.
    worker.join();
    std::vector<platform::message> messages;
    platform::message m;
    while (m_loop.peek_message(m, true))
        messages.push_back(m);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(is_wakeup(messages[0]));
    // Peeking took the message off the queue but did not dispatch it, so no callback may have run
    // yet.
    EXPECT_TRUE(ran.empty());
    m_loop.dispatch_message(messages[0]);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The inner callback is queued while the first wake-up is being handled. If that wake-up still
// counted as pending, no second message would be posted and the inner callback would be stranded
// with second at 0.
TEST_F(MainThreadCallback, CallbackQueuedDuringADrainPostsANewWakeup) {
    int second = 0;
    queue_main_thread_callback(
        make_callback([&] { queue_main_thread_callback(make_callback([&] { ++second; })); }));
    dispatch_pending();
    EXPECT_EQ(second, 1);
}

TEST_F(MainThreadCallback, CallbackQueuedByACallbackRunsInTheNextDrain) {
    std::vector<std::string> ran;
    queue_main_thread_callback(make_callback([&] {
        ran.push_back("first");
        queue_main_thread_callback(make_callback([&] { ran.push_back("second"); }));
    }));
    // With false a drain covers just the entries that were waiting when it began. "second" is
    // added during the first call and is left for the next one, so a callback that keeps requeuing
    // itself cannot hold up the main thread.
    run_main_thread_callbacks(false);
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
    run_main_thread_callbacks(false);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
}

TEST_F(MainThreadCallback, DrainAllAlsoRunsCallbacksQueuedMeanwhile) {
    int runs = 0;
    queue_main_thread_callback(make_callback([&] {
        ++runs;
        queue_main_thread_callback(make_callback([&] { ++runs; }));
    }));
    // With true the drain goes on until the queue is empty: the outer callback makes runs 1, and
    // the inner one, queued meanwhile, makes it 2 within the same call.
    run_main_thread_callbacks(true);
    EXPECT_EQ(runs, 2);
}

namespace {
// A configuration manager that counts the colour-set changes it hears of.
class counting_config : public ui_config_manager_v2 {
public:
    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    bool query_color(const GUID&, uint32_t&) override { return false; }
    ui::font_tag* query_font(const GUID&) override { return nullptr; }
    void system_colors_changed() override { ++changes; }
    int changes = 0;
};
} // namespace

TEST_F(MainThreadCallback, TheDesktopsColourSetChangeReachesTheOneConfigurationManager) {
    // A private registration list keeps the core's own services out, so the index holds exactly
    // the managers this test declares. Each factory links itself into the list when it is
    // constructed.
    service_factory_base* list = nullptr;
    service_factory_single_t<counting_config, ui_config_manager> one(service_factory_in_list{list});
    // The index reflects the list as it was at the time of build. A change to the list therefore
    // needs a clear and a new build before lookups can see it.
    service_class_index::program().clear();
    service_class_index::program().build(list, 1);
    counting_config& manager = one.get_static_instance();
    const platform::window_handle w = main_thread_window();
    static constexpr char other_setting[] = "Environment";
    // A zero lparam means that no setting is named, so the handler has to cope with a null pointer
    // here instead of reading a string.
    platform::send_message(w, WM_SETTINGCHANGE, 0, 0);
    platform::send_message(w, WM_SETTINGCHANGE, 0, reinterpret_cast<intptr_t>(other_setting));
    EXPECT_EQ(manager.changes, 0) << "another setting is not the colour set";
    platform::send_message(w, WM_SETTINGCHANGE, 0, reinterpret_cast<intptr_t>(color_set_setting));
    EXPECT_EQ(manager.changes, 1);

    // Two managers: neither is the user interface's, and none is told.
    service_factory_single_t<counting_config, ui_config_manager> two(service_factory_in_list{list});
    service_class_index::program().clear();
    service_class_index::program().build(list, 1);
    platform::send_message(w, WM_SETTINGCHANGE, 0, reinterpret_cast<intptr_t>(color_set_setting));
    // The first manager keeps its 1 from before and the second stays at 0. A sum of 2 or 3 would
    // mean that one or both had been told.
    EXPECT_EQ(manager.changes + two.get_static_instance().changes, 1);
    // The index must let go of the two local factories before they are destroyed at the end of
    // this test. The normal registrations are put back for the drain in TearDown.
    service_class_index::program().clear();
    service_class_index::program().build(service_factory_base::list_head(), 1);
}

TEST_F(MainThreadCallback, WakeupWithoutItsTwoValuesDoesNothing) {
    int runs = 0;
    std::thread worker([&] { queue_main_thread_callback(make_callback([&] { ++runs; })); });
    worker.join();
    const platform::window_handle w = main_thread_window();
    const std::pair<uintptr_t, intptr_t> wrong[] = {
        {0, 0}, {main_thread_wakeup_wparam, 0}, {0, main_thread_wakeup_lparam}, {1201, 1201}};
    for (auto [wp, lp] : wrong) {
        // send_message calls the window procedure at once and bypasses the queue. The genuine
        // wake-up posted by the worker stays queued throughout, and dispatch_pending uses it at
        // the end to bring runs to 1.
        EXPECT_EQ(platform::send_message(w, WM_MAIN_THREAD_WAKEUP, wp, lp), 0);
        EXPECT_EQ(runs, 0) << wp << " " << lp;
    }
    dispatch_pending();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainThreadCallback, ExceptionOfACallbackLeavesTheLoopAndTheRestStaysQueued) {
    int later = 0;
    queue_main_thread_callback(make_callback([] { throw tamberlyne_io::exception_io_data(); }));
    queue_main_thread_callback(make_callback([&] { ++later; }));
    // No quit message is needed to end this loop, because the exception leaves app_mainloop by
    // itself. Both entries belong to the same drain, so the throw cuts it short after the first.
    app_mainloop_state state;
    EXPECT_THROW(app_mainloop(state), tamberlyne_io::exception_io_data);
    EXPECT_EQ(later, 0);
    // Drains directly instead of counting on another wake-up for the entry left behind.
    run_main_thread_callbacks(false);
    EXPECT_EQ(later, 1) << "the failed entry was taken off the queue";
}

TEST_F(MainThreadCallback, EndOfTheScopeRunsEverythingQueued) {
    int runs = 0;
    queue_main_thread_callback(make_callback([&] { ++runs; }));
    // Ending the scope both drains the queue and removes the window, in contrast to the later
    // callback, which finds no window to wake.
    m_scope.reset();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(main_thread_window());
    dispatch_pending(); // the wake-up of the first one, now for no window
    // Without the window the wake-up fails; the item waits for a later drain.
    queue_main_thread_callback(make_callback([&] { ++runs; }));
    platform::message m;
    EXPECT_FALSE(m_loop.peek_message(m, false));
    // A new scope does not run the waiting item by itself here; the explicit drain does, taking
    // runs from 1 to 2. Storing it in m_scope also leaves TearDown a scope to end.
    m_scope = std::make_unique<main_thread_callback_init_scope>();
    run_main_thread_callbacks(false);
    EXPECT_EQ(runs, 2);
}

TEST_F(MainThreadCallback, SynchronousCallOnTheMainThreadRunsInline) {
    service_ptr_t<main_thread_queue> queue = std_api_get<main_thread_queue>();
    service_ptr_t<main_thread_queue_v2> queue2;
    // The synchronous call belongs to the second interface, which is reached by querying the queue
    // object for it.
    ASSERT_TRUE(queue->service_query_t(queue2));
    int runs = 0;
    // Nothing pumps the loop in this test, so runs can be 1 on the next line only if the callback
    // ran inside the call.
    queue2->run_synchronously(make_callback([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    platform::message m;
    EXPECT_FALSE(m_loop.peek_message(m, false)) << "no message traffic";
    EXPECT_THROW(queue2->run_synchronously(make_callback([] { throw tamberlyne_io::exception_io_denied(); })),
                 tamberlyne_io::exception_io_denied);
}

TEST_F(MainThreadCallback, SynchronousCallFromAWorkerRunsOnTheMainThreadAndCarriesItsException) {
    service_ptr_t<main_thread_queue_v2> queue2;
    ASSERT_TRUE(std_api_get<main_thread_queue>()->service_query_t(queue2));
    const std::thread::id main_id = std::this_thread::get_id();
    std::thread::id ran_on;
    // These locals are shared between two threads without a lock. That works because the worker
    // touches them only before the call or after it has returned, when the main thread is finished
    // with them.
    int value = 0;
    std::string caught;
    std::thread worker([&] {
        queue2->run_synchronously(make_callback([&] {
            ran_on = std::this_thread::get_id();
            value = 42;
        }));
        EXPECT_EQ(value, 42) << "returns after the callback has run";
        try {
            // The exception is thrown on the main thread but must surface here in the worker, with
            // its type and its text "held" intact, and without ending app_mainloop.
            queue2->run_synchronously(
                make_callback([] { throw tamberlyne_io::exception_io_sharing_violation("held"); }));
        } catch (const tamberlyne_io::exception_io_sharing_violation& e) {
            caught = e.what();
        }
        // A quit message belongs to the thread that posts it, so the worker has the main thread
        // post it through a callback. This comes last, since the loop must keep running for both
        // synchronous calls.
        queue_main_thread_callback(make_callback([] { platform::post_quit_message(0); }));
    });
    app_mainloop_state state;
    const int result = app_mainloop(state);
    worker.join();
    // The quit message carries 0, yet app_mainloop is expected to return -1.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ran_on, main_id);
    EXPECT_EQ(caught, "held");
}

TEST(MainThreadCallbackDeath, SynchronousCallThatTheMainThreadNeverRunsIsFatal) {
    // In this style the child process runs the test binary afresh up to the death statement, which
    // suits a statement that starts threads. The child's changes to g_core_api and the index do
    // not reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            service_class_index::program().build(service_factory_base::list_head(), 1);
            g_core_api = &core_api_impl::program();
            // No hidden window: nothing will ever handle the call.
            std::thread worker(
                [] { main_thread_callback_backend::g_run_synchronously(make_callback([] {})); });
            worker.join();
        },
        "TLYN_BugCheck: main_thread_callback_backend::g_run_synchronously");
}

TEST(MainThreadCallbackFullQueue, WorkerRetriesTheWakeupUntilTheQueueHasRoom) {
    core_api_interface* saved = g_core_api;
    g_core_api = &core_api_impl::program(); // tells the worker apart from the main thread
    // Room for a single message makes a full queue easy to produce. The loop is declared before
    // the scope, so it outlives the hidden window when both are destroyed.
    platform::message_loop loop(1);
    main_thread_callback_init_scope scope;
    // This filler takes the only place, so the worker's wake-up cannot be posted until the filler
    // has been removed below.
    ASSERT_EQ(platform::post_message(main_thread_window(), platform::WM_NULL, 0, 0),
              platform::post_result::ok);
    int runs = 0;
    std::thread worker([&] { queue_main_thread_callback(make_callback([&] { ++runs; })); });
    // Gives the worker time to meet the full queue; the result does not
    // depend on it, only which path delivers the wake-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    platform::message m;
    ASSERT_TRUE(loop.peek_message(m, true));
    EXPECT_EQ(m.id, platform::WM_NULL);
    // Bounded, so that a lost wake-up fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool woken = false;
    while (!woken && std::chrono::steady_clock::now() < deadline) {
        if (loop.peek_message(m, true))
            woken = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The join comes after the polling because the worker may have to retry until there is room in
    // the queue.
    worker.join();
    ASSERT_TRUE(woken);
    EXPECT_TRUE(is_wakeup(m));
    loop.dispatch_message(m);
    EXPECT_EQ(runs, 1);
    g_core_api = saved;
}
