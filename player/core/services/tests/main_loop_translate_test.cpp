// The main loop translates key messages of the window layer's windows into
// characters just before it dispatches them, also while shutting down.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "player/core/startup/app_state.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/service_registry.h"

using namespace tlyn_core;

namespace {

// A window procedure is a plain function with no test object to write to, so the characters go
// into a global. SetUp clears it, which keeps the tests apart.
std::vector<ui::WPARAM> g_chars;

ui::LRESULT char_recorder(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_CHAR) g_chars.push_back(wparam);
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

// Returning true claims the message, which ends its handling before translation.
struct consuming_filter : message_filter {
    bool filter_message(platform::message*) override { return true; }
};

class MainLoopTranslation : public ::testing::Test {
protected:
    void SetUp() override {
        service_class_index::program().build(service_factory_base::list_head(), 1);
        m_saved = g_core_api;
        g_core_api = &core_api_impl::program();
        // SetUp runs once per test, but the static initialiser registers the window class once per
        // process. Later tests reuse that class.
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = char_recorder;
            wc.lpszClassName = "MainLoopTranslationWindow";
            return ui::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        m_window = ui::CreateWindowEx(0, "MainLoopTranslationWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // Key input goes to the window with the focus. Without this call char_recorder would not
        // see the keys.
        ui::SetFocus(m_window);
        g_chars.clear();
    }
    void TearDown() override {
        ui::DestroyWindow(m_window);
        g_core_api = m_saved;
        service_class_index::program().clear();
    }

    // Presses and releases the key, and runs every message through the
    // main loop's filtering, translation and dispatch.
    void type(ui::UINT vk) {
        // Both messages are queued before the loop reads any. No shift key is down, so the key
        // code 'A' (0x41) arrives as the character 'a' (0x61).
        ui::input_key(vk, true);
        ui::input_key(vk, false);
        platform::message m;
        while (m_loop.peek_message(m, true))
            pretranslate_message(m);
    }

    platform::message_loop m_loop;
    ui::HWND m_window = nullptr;
    core_api_interface* m_saved = nullptr;
};

} // namespace

TEST_F(MainLoopTranslation, KeyDownBecomesACharacter) {
    type('A');
    EXPECT_EQ(g_chars, std::vector<ui::WPARAM>{'a'});
}

TEST_F(MainLoopTranslation, AConsumedKeyIsNotTranslated) {
    consuming_filter filter;
    // The two bounds are equal, so the filter is asked about key-down messages and no others. It
    // lives on the stack and must be removed before the test returns.
    add_message_filter(&filter, ui::WM_KEYDOWN, ui::WM_KEYDOWN);
    type('A');
    remove_message_filter(&filter);
    EXPECT_TRUE(g_chars.empty());
}

// Last: the shutting-down flag is never cleared in a process.
TEST_F(MainLoopTranslation, KeysAreStillTranslatedWhileShuttingDown) {
    // This is the filter that swallowed the key in the previous test. If it were still asked,
    // g_chars would stay empty, so the 'b' proves both halves of the claim.
    consuming_filter filter;
    add_message_filter(&filter, ui::WM_KEYDOWN, ui::WM_KEYDOWN);
    set_shutting_down();
    type('B');
    remove_message_filter(&filter);
    EXPECT_EQ(g_chars, std::vector<ui::WPARAM>{'b'}) << "filters are skipped, translation is not";
}
