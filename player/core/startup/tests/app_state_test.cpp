#include "player/core/startup/app_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/system/window.h"
#include "player/core/services/main_loop.h"

using namespace tlyn_core;

namespace {

struct recording_filter : message_filter {
    std::vector<uint32_t> seen;
    bool filter_message(platform::message* msg) override {
        seen.push_back(msg->id);
        return true;
    }
};

} // namespace

// One program: request_exit cannot be undone, so these steps share one test.
TEST(RequestExit, EndsTheLoopAfterTheCurrentMessageAndSilencesFilters) {
    platform::message_loop loop;
    std::vector<uint32_t> dispatched;
    platform::window w([&](platform::window&, uint32_t id, uintptr_t, intptr_t) -> intptr_t {
        if (id == platform::WM_DESTROY) return 0;
        dispatched.push_back(id);
        if (id == platform::WM_USER) request_exit();
        return 0;
    });
    recording_filter filter;
    add_message_filter(&filter, platform::WM_USER + 1, platform::WM_USER + 1);

    EXPECT_FALSE(is_shutting_down());
    EXPECT_FALSE(is_exit_requested());
    platform::post_message(w.handle(), platform::WM_USER, 0, 0);
    platform::post_message(w.handle(), platform::WM_USER + 1, 0, 0);
    app_mainloop_state& state = g_app_mainloop_state();
    EXPECT_EQ(app_mainloop(state), 0);
    EXPECT_TRUE(is_shutting_down());
    EXPECT_TRUE(is_exit_requested());
    EXPECT_EQ(state.quit_requested, 1);
    EXPECT_EQ(dispatched, (std::vector<uint32_t>{platform::WM_USER}));

    // While shutting down, messages are still dispatched but filters no
    // longer see them.
    platform::message m;
    ASSERT_TRUE(loop.get_message(m));
    EXPECT_EQ(m.id, platform::WM_USER + 1u);
    pretranslate_message(m);
    EXPECT_TRUE(filter.seen.empty());
    EXPECT_EQ(dispatched.back(), platform::WM_USER + 1u);

    // The quit message is queued for whatever loop runs next.
    EXPECT_FALSE(loop.get_message(m));
    EXPECT_EQ(m.wparam, 0u);
    remove_message_filter(&filter);
}

TEST(RequestExitWithMainWindow, PostsTheQuitToTheMainWindowAndKeepsAnEarlierExitCode) {
    platform::message_loop loop;
    platform::window main([](platform::window&, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    set_main_window(main.handle());
    app_mainloop_state& state = g_app_mainloop_state();
    state.quit_requested = 1;
    state.exit_code = 7;
    request_exit();
    EXPECT_EQ(state.exit_code, 7);
    platform::message m;
    ASSERT_TRUE(loop.peek_message(m, true));
    EXPECT_EQ(m.window, main.handle());
    EXPECT_EQ(m.id, platform::WM_QUIT);
    set_main_window({});
}
