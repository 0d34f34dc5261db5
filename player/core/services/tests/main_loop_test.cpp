/*
 * Drives the main loop with a message queue and a window, and checks who gets a message and when
 * the loop stops. Some tests post messages and let app_mainloop() fetch them; others hand a single
 * message to pretranslate_message(), which asks the filters and registered dialogs and dispatches
 * to the window if none of them takes it. Handlers are registered through the program's service
 * index, so the fixture builds that before a test adds one. The last fixture adds a configuration
 * store and two windows to follow the wheel setting.
 */
#include "player/core/services/main_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/window.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/main_thread_callback.h"
#include "player/core/services/service_registry.h"
#include "player/core/tests/support/cfgvar_test_support.h"

using namespace tlyn_core;
using platform::message;

namespace {

// The id is noted before on_message decides, so seen includes consumed messages as well. Returning
// true consumes the message; the default lets it pass.
struct recording_filter : message_filter {
    std::function<bool(message*)> on_message = [](message*) { return false; };
    std::vector<uint32_t> seen;
    bool filter_message(message* msg) override {
        seen.push_back(msg->id);
        return on_message(msg);
    }
};

// The count is raised before on_idle is called, so the handler already sees 1 during its first
// run.
struct counting_idle : idle_hook {
    std::function<void()> on_idle = [] {};
    int runs = 0;
    void run_when_idle() override {
        ++runs;
        on_idle();
    }
};

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        service_class_index::program().build(service_factory_base::list_head(), 1);
        m_saved = g_core_api;
        g_core_api = &core_api_impl::program();
    }
    // Handlers leave the registry while it can still be looked up and before the fixture frees
    // them. Some tests have already removed theirs, so removing one a second time must do nothing.
    void TearDown() override {
        for (auto* f : m_filters)
            remove_message_filter(f);
        for (auto* h : m_idle)
            remove_idle_handler(h);
        g_core_api = m_saved;
        service_class_index::program().clear();
    }

    // Both ends of the range belong to it. The unique_ptr keeps the filter's address fixed while
    // the vector grows, which matters because the loop is given the raw pointer.
    recording_filter& filter(uint32_t lowest, uint32_t highest) {
        auto& f = m_filter_store.emplace_back(std::make_unique<recording_filter>());
        m_filters.push_back(f.get());
        add_message_filter(f.get(), lowest, highest);
        return *f;
    }
    counting_idle& idle() {
        auto& h = m_idle_store.emplace_back(std::make_unique<counting_idle>());
        m_idle.push_back(h.get());
        add_idle_handler(h.get());
        return *h;
    }
    // Runs a loop of its own state until a quit message ends it.
    int run() {
        app_mainloop_state state;
        // The result is -1 when a quit message ended the loop, and the code it carried is found in
        // the state. A loop ended through quit_requested returns exit_code instead.
        EXPECT_EQ(app_mainloop(state), -1);
        EXPECT_TRUE(state.quit_message_received);
        return state.quit_message_code;
    }
    void post(uint32_t id, uintptr_t wparam = 0) { platform::post_message(m_window.handle(), id, wparam, 0); }

    platform::message_loop m_loop;
    std::vector<uint32_t> m_dispatched;
    std::function<void(uint32_t)> m_on_dispatch = [](uint32_t) {};
    // The handler uses m_dispatched and m_on_dispatch, so both are declared before the window and
    // outlive it. WM_DESTROY is left out because it comes while the fixture is torn down, when the
    // locals captured by a test's m_on_dispatch are gone.
    platform::window m_window{[this](platform::window&, uint32_t id, uintptr_t, intptr_t) -> intptr_t {
        if (id != platform::WM_DESTROY) {
            m_dispatched.push_back(id);
            m_on_dispatch(id);
        }
        return 0;
    }};
    std::vector<std::unique_ptr<recording_filter>> m_filter_store;
    std::vector<std::unique_ptr<counting_idle>> m_idle_store;
    std::vector<message_filter*> m_filters;
    std::vector<idle_hook*> m_idle;
    core_api_interface* m_saved = nullptr;
};

} // namespace

TEST_F(MainLoop, FilterSeesOnlyItsRangeAndConsumesWhatItClaims) {
    recording_filter& keys = filter(0x0100, 0x0108);
    keys.on_message = [](message* m) { return m->id == 0x0102; };
    for (uint32_t id : {0x00FFu, 0x0100u, 0x0102u, 0x0108u, 0x0109u, 0x0200u})
        post(id);
    platform::post_quit_message(0);
    run();
    EXPECT_EQ(keys.seen, (std::vector<uint32_t>{0x0100, 0x0102, 0x0108}));
    EXPECT_EQ(m_dispatched, (std::vector<uint32_t>{0x00FF, 0x0100, 0x0108, 0x0109, 0x0200}));
}

TEST_F(MainLoop, FiltersAreAskedInRegistrationOrderUntilOneConsumes) {
    std::vector<std::string> order;
    recording_filter& a = filter(0, 0xFFFFFFFF);
    recording_filter& b = filter(0, 0xFFFFFFFF);
    recording_filter& c = filter(0, 0xFFFFFFFF);
    a.on_message = [&](message*) { return order.push_back("a"), false; };
    // The comma notes the call and then returns the answer: true from b ends the walk, so neither
    // c nor the window gets the message.
    b.on_message = [&](message*) { return order.push_back("b"), true; };
    c.on_message = [&](message*) { return order.push_back("c"), false; };
    message m{m_window.handle(), platform::WM_USER, 0, 0};
    pretranslate_message(m);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(m_dispatched.empty());
}

TEST_F(MainLoop, FilterThatRemovesItselfIsNotCalledAgain) {
    recording_filter& self_removing = filter(0, 0xFFFFFFFF);
    recording_filter& next = filter(0, 0xFFFFFFFF);
    self_removing.on_message = [&](message*) {
        // Removal during the walk must not shift the entries, or the filter behind this one would
        // be skipped for the first message and count 2 instead of 3.
        remove_message_filter(&self_removing);
        return false;
    };
    for (int i = 0; i < 3; ++i) {
        message m{m_window.handle(), platform::WM_USER, 0, 0};
        pretranslate_message(m);
    }
    EXPECT_EQ(self_removing.seen.size(), 1u);
    EXPECT_EQ(next.seen.size(), 3u) << "the walk goes on past the cleared entry";
    EXPECT_EQ(m_dispatched.size(), 3u);
}

TEST_F(MainLoop, FilterRemovedByAnEarlierOneInTheSameWalkIsSkipped) {
    recording_filter& first = filter(0, 0xFFFFFFFF);
    recording_filter& second = filter(0, 0xFFFFFFFF);
    first.on_message = [&](message*) {
        remove_message_filter(&second);
        return false;
    };
    message m{m_window.handle(), platform::WM_USER, 0, 0};
    pretranslate_message(m);
    EXPECT_TRUE(second.seen.empty());
}

TEST_F(MainLoop, FilterRegisteredTwiceLosesBothEntries) {
    recording_filter& f = filter(0, 0xFFFFFFFF);
    // Registration does not refuse duplicates, so this filter now has two entries and is asked
    // twice for one message. One removal clears both, and the count stays at 2.
    add_message_filter(&f, 0, 0xFFFFFFFF);
    message m{m_window.handle(), platform::WM_USER, 0, 0};
    pretranslate_message(m);
    EXPECT_EQ(f.seen.size(), 2u);
    remove_message_filter(&f);
    pretranslate_message(m);
    EXPECT_EQ(f.seen.size(), 2u);
}

TEST_F(MainLoop, ModelessDialogConsumesItsMessagesWhileRegistered) {
    int offered = 0;
    m_window.set_dialog_handler([&](const message&) { return ++offered, true; });
    add_modeless_dialog(m_window.handle());
    message m{m_window.handle(), platform::WM_KEYDOWN, 0, 0};
    pretranslate_message(m);
    EXPECT_EQ(offered, 1);
    EXPECT_TRUE(m_dispatched.empty());
    remove_modeless_dialog(m_window.handle());
    pretranslate_message(m);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(m_dispatched.size(), 1u);
}

TEST_F(MainLoop, RemoveWindowUnregistersTheHoldersDialogAndEmptiesTheHolder) {
    int offered = 0;
    m_window.set_dialog_handler([&](const message&) { return ++offered, true; });
    // A copy of the handle: remove_window() empties the holder it is given, while m_window stays
    // alive and takes the message below.
    platform::window_handle holder = m_window.handle();
    std_api_get<modeless_dialog_registry>()->add_modeless_dialog(holder);
    modeless_dialog_registry::remove_window(holder);
    EXPECT_FALSE(holder);
    message m{m_window.handle(), platform::WM_KEYDOWN, 0, 0};
    pretranslate_message(m);
    EXPECT_EQ(offered, 0);
    EXPECT_EQ(m_dispatched.size(), 1u);
    // An empty holder asks nothing of the registry: with none registered,
    // fetching it would be the fatal check.
    service_class_index::program().clear();
    modeless_dialog_registry::remove_window(holder);
    EXPECT_FALSE(holder);
}

TEST_F(MainLoop, IdleHandlersRunOncePerEmptySpellAndNotAfterPaintMouseMoveOrCaretTimer) {
    counting_idle& h = idle();
    int runs_when_timer_came = -1;
    h.on_idle = [&] {
        // The first run posts four messages that do not count as work, and handling the last of
        // them starts the timer. The timer message does count and brings the second run, which
        // quits. A run earned too early would quit or raise the count sooner, so
        // runs_when_timer_came would no longer be 1.
        if (h.runs == 1) {
            // None of these earns another idle run.
            for (uint32_t id : {platform::WM_PAINT, platform::WM_NCMOUSEMOVE, platform::WM_SYSTIMER,
                                platform::WM_MOUSEMOVE})
                post(id);
        } else {
            platform::post_quit_message(0);
        }
    };
    m_on_dispatch = [&](uint32_t id) {
        // The queue is empty once the last of them is handled; the timer set
        // now is what comes next.
        if (id == platform::WM_MOUSEMOVE) m_loop.set_timer(m_window.handle(), 1, 0.001);
        if (id == platform::WM_TIMER) {
            m_loop.kill_timer(m_window.handle(), 1);
            runs_when_timer_came = h.runs;
        }
    };
    run();
    EXPECT_EQ(runs_when_timer_came, 1);
    EXPECT_EQ(h.runs, 2) << "the timer message earned exactly one more run";
}

TEST_F(MainLoop, IdleHandlerThatRemovesItselfRunsOnceWhileOthersGoOn) {
    counting_idle& once = idle();
    counting_idle& every = idle();
    // Removed in the middle of its own round; the handler registered behind it must still get its
    // turn, since that one posts the message that keeps the loop going.
    once.on_idle = [&] { remove_idle_handler(&once); };
    every.on_idle = [&] {
        if (every.runs < 3)
            post(platform::WM_USER);
        else
            platform::post_quit_message(0);
    };
    run();
    EXPECT_EQ(once.runs, 1);
    EXPECT_EQ(every.runs, 3);
}

TEST_F(MainLoop, IdleHandlerThatEndsTheLoopEndsItWithoutAnotherMessage) {
    counting_idle& h = idle();
    app_mainloop_state state;
    state.exit_code = 9;
    // Nothing is posted in this test, so a loop that waited for a message before looking at
    // quit_requested would hang.
    h.on_idle = [&] { state.quit_requested = 1; };
    EXPECT_EQ(app_mainloop(state), 9);
    EXPECT_EQ(h.runs, 1);
}

TEST_F(MainLoop, NestedLoopQuitIsPostedAgainAndEndsTheOuterLoop) {
    std::vector<std::string> order;
    m_on_dispatch = [&](uint32_t id) {
        // The nested loop dispatches WM_USER + 1 through this same function; without the return it
        // would start another nested loop.
        if (id != platform::WM_USER) return;
        order.push_back("outer message");
        post(platform::WM_USER + 1);
        // The nested loop takes this quit and has to post it again with code 5, or the outer loop
        // would wait for a message that does not come.
        platform::post_quit_message(5);
        app_mainloop_state nested;
        EXPECT_EQ(app_mainloop(nested), -1);
        EXPECT_EQ(nested.quit_message_code, 5);
        order.push_back("nested ended");
    };
    post(platform::WM_USER);
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(order, (std::vector<std::string>{"outer message", "nested ended"}));
    EXPECT_EQ(m_dispatched, (std::vector<uint32_t>{platform::WM_USER, platform::WM_USER + 1}));
}

TEST_F(MainLoop, QuitRequestEndsTheLoopAfterTheCurrentMessageWithItsExitCode) {
    app_mainloop_state state;
    m_on_dispatch = [&](uint32_t id) {
        if (id == platform::WM_USER) {
            state.exit_code = 3;
            state.quit_requested = 1;
        }
    };
    post(platform::WM_USER);
    // Stays undispatched: the quit request is looked at after the first message, before this one
    // gets its turn.
    post(platform::WM_USER + 1);
    EXPECT_EQ(app_mainloop(state), 3);
    EXPECT_FALSE(state.quit_message_received);
    EXPECT_EQ(m_dispatched, (std::vector<uint32_t>{platform::WM_USER}));
}

TEST_F(MainLoop, CallbacksQueuedMeanwhileRunAfterEachMessage) {
    struct record_callback : main_thread_callback {
        explicit record_callback(std::vector<std::string>& order) : order(order) {}
        void callback_run() override { order.push_back("callback"); }
        std::vector<std::string>& order;
    };
    std::vector<std::string> order;
    // No hidden window here: nothing but the loop's own drain runs them.
    m_on_dispatch = [&](uint32_t id) {
        order.push_back("message " + std::to_string(id - platform::WM_USER));
        // The callback queued for message 1 still runs before the quit message ends the loop,
        // though the quit was posted earlier.
        queue_main_thread_callback(new service_impl_t<record_callback>(order));
    };
    post(platform::WM_USER);
    post(platform::WM_USER + 1);
    platform::post_quit_message(0);
    run();
    EXPECT_EQ(order, (std::vector<std::string>{"message 0", "callback", "message 1", "callback"}));
}

TEST_F(MainLoop, RegistryServicesAnswerBothVersions) {
    service_ptr_t<message_loop_registry> registry = std_api_get<message_loop_registry>();
    service_ptr_t<message_loop_registry_v2> registry2;
    ASSERT_TRUE(registry->service_query_t(registry2));
    recording_filter f;
    registry2->add_message_filter(&f, platform::WM_USER, platform::WM_USER);
    registry->add_message_filter_all(&f);
    message m{m_window.handle(), platform::WM_USER + 1, 0, 0};
    pretranslate_message(m);
    EXPECT_EQ(f.seen.size(), 1u);
    registry->remove_message_filter(&f);
    pretranslate_message(m);
    EXPECT_EQ(f.seen.size(), 1u);
    EXPECT_TRUE(std_api_get<modeless_dialog_registry>().is_valid());
}

TEST(MainLoopDeath, LoopInsideNoModalOpsScopeIsFatal) {
    // The threadsafe style starts the test program anew for the child instead of going on in a
    // plain fork, which matters where threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::message_loop loop;
            no_modal_ops_scope no_loops;
            app_mainloop_state state;
            app_mainloop(state);
        },
        "TLYN_BugCheck: tlyn_core::no_modal_ops_scope::g_check");
}

TEST(MainLoopDeath, RegistryOffTheMainThreadIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the g_core_api set there does not reach later
    // tests. A null handler is enough because the thread check fails before the pointer matters.
    EXPECT_DEATH(
        {
            g_core_api = &core_api_impl::program();
            std::thread worker([] { add_idle_handler(nullptr); });
            worker.join();
        },
        "TLYN_BugCheck: core_api::ensure_main_thread");
}

namespace {

// The program's store and two windows of this thread: one with the keyboard
// focus, the other under the pointer.
class MainLoopWheel : public ::testing::Test {
protected:
    MainLoopWheel() { cfgvar_test::core(); }
    ~MainLoopWheel() override {
        ui::DestroyWindow(focused);
        ui::DestroyWindow(pointed);
    }

    // Where the loop sends a wheel turn that the layer aimed at the window
    // under the pointer.
    platform::window_handle wheel_target(uint32_t id) {
        // The high half of the parameter is the wheel turn, 120 for one notch. The message is
        // passed by reference and pretranslate_message() may change its window, which is what gets
        // returned.
        message m{ui::detail::to_handle(pointed), id, static_cast<uintptr_t>(120) << 16, 0};
        pretranslate_message(m);
        return m.window;
    }

    cfgvar_test::storeHarness harness;
    platform::message_loop loop;
    ui::HWND focused = ui::CreateWindowEx(0, "Static", "focused", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 100, 100,
                                          nullptr, nullptr, nullptr, nullptr);
    ui::HWND pointed = ui::CreateWindowEx(0, "Static", "pointed", ui::WS_POPUP | ui::WS_VISIBLE, 200, 0, 100, 100,
                                          nullptr, nullptr, nullptr, nullptr);
};

} // namespace

// The setting is read once and then follows its changes, so one test walks
// it off and on again.
TEST_F(MainLoopWheel, TheWheelGoesUnderThePointerUnlessTheSettingSendsItToTheFocus) {
    harness.store().setConfigInt("ui.altMouseWheel", 0);
    // SetFocus returns the window that had the focus before, which is null when there was none, so
    // GetFocus decides in that case.
    ASSERT_TRUE(ui::SetFocus(focused) || ui::GetFocus() == focused);
    for (uint32_t id : {ui::WM_MOUSEWHEEL, ui::WM_MOUSEHWHEEL})
        EXPECT_EQ(wheel_target(id), ui::detail::to_handle(focused)) << id << ": off, the focus takes it";
    message other{ui::detail::to_handle(pointed), ui::WM_MOUSEMOVE, 0, 0};
    pretranslate_message(other);
    EXPECT_EQ(other.window, ui::detail::to_handle(pointed)) << "other messages keep their window";

    harness.store().setConfigInt("ui.altMouseWheel", 1);
    // By now the setting has been read, so the new value counts only once its change has been
    // delivered.
    harness.deliver();
    for (uint32_t id : {ui::WM_MOUSEWHEEL, ui::WM_MOUSEHWHEEL})
        EXPECT_EQ(wheel_target(id), ui::detail::to_handle(pointed)) << id << ": on, the window under the pointer";
}
