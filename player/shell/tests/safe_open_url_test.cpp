// Opening a web page through the web-address opener service while the
// shell's modal message boxes run: nothing opens while one waits for the
// user, and the page opens once none does. xdg-open is a recording stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/core/services/main_thread_callback.h"
#include "player/core/tests/support/fake_desktop_opener.h"
#include "player/shell/tests/support/shell_test_registry.h"
#include "player/shell/ui/message_box.h"
#include "sdk/service/console.h"
#include "sdk/ui/modal_dialog.h"
#include "sdk/ui/popup_message.h"
#include "sdk/testing/captured_console.h"
#include "sdk/net/web_address_opener.h"

using namespace tlyn_shell;
using core_test::FakeOpener;

namespace {

constexpr const char* faq = "https://127.0.0.1:8443/faq";

service_factory_single_t<tam_testing::captured_console, console_sink> g_console_factory;
tam_testing::captured_console& console() {
    return g_console_factory.get_static_instance();
}

class answering_prompt : public message_box_prompt {
public:
    std::function<void(message_box&)> script;
    void box_shown(message_box& box) override {
        if (script) script(box);
        box.command(1);
    }
    void set_clipboard_text(const std::string&) override {}
};

class SafeOpenUrl : public ::testing::Test {
protected:
    SafeOpenUrl() {
        services_available = true;
        m_callbacks = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
        set_message_box_prompt(&m_prompt);
    }
    ~SafeOpenUrl() override {
        dispatch_pending();
        set_message_box_prompt(nullptr);
        m_callbacks.reset();
    }

    void dispatch_pending() {
        platform::message m;
        while (m_loop.peek_message(m, true))
            m_loop.dispatch_message(m);
    }

    void ask_modal() {
        popup_message_v3::query q;
        q.title = "Question";
        q.message = "Go on?";
        q.buttons = popup_message_v3::buttonOK;
        service_get_checked<popup_message_v3>()->show_query(q);
    }

    shell_test::registry_scope m_registry;
    platform::message_loop m_loop;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> m_callbacks;
    answering_prompt m_prompt;
};

TEST_F(SafeOpenUrl, TheAddressReachesTheDesktopAsItsOneArgument) {
    FakeOpener opener;
    service_get_checked<web_address_opener>()->open({}, faq);
    dispatch_pending();
    EXPECT_EQ(opener.opened(), std::string(faq) + "|");
}

// With no xdg-open on PATH, every attempt to open shows as one console
// line, at once: so the lines count the attempts.
class NoOpenerOnPath {
public:
    NoOpenerOnPath() {
        const char* path = std::getenv("PATH");
        m_saved = path ? path : "";
        ::setenv("PATH", "/nonexistent-tam-bin", 1);
    }
    ~NoOpenerOnPath() { ::setenv("PATH", m_saved.c_str(), 1); }

private:
    std::string m_saved;
};

std::size_t attempts(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    for (const std::string& line : lines)
        if (line.starts_with("Cannot start xdg-open")) ++n;
    return n;
}

TEST_F(SafeOpenUrl, NothingOpensWhileAModalMessageBoxRuns) {
    NoOpenerOnPath no_opener;
    console().take();
    bool could_create = true;
    m_prompt.script = [&](message_box&) {
        could_create = modal_dialog_can_create_new();
        service_get_checked<web_address_opener>()->open({}, faq);
    };
    ask_modal();
    EXPECT_FALSE(could_create);
    EXPECT_TRUE(modal_dialog_can_create_new());
    dispatch_pending();
    EXPECT_EQ(attempts(console().take()), 0u);

    // With no box running, the same request is tried.
    m_prompt.script = nullptr;
    service_get_checked<web_address_opener>()->open({}, faq);
    dispatch_pending();
    EXPECT_EQ(attempts(console().take()), 1u);
}

TEST_F(SafeOpenUrl, ARequestPostedBeforeAModalBoxIsDroppedWhenItRunsDuringTheBox) {
    NoOpenerOnPath no_opener;
    console().take();
    // Posted while nothing is modal; by the time the main thread runs it a
    // box waits for the user, so it is dropped rather than opened over it.
    service_get_checked<web_address_opener>()->open({}, faq);
    m_prompt.script = [&](message_box&) { tlyn_core::run_main_thread_callbacks(true); };
    ask_modal();
    dispatch_pending();
    EXPECT_EQ(attempts(console().take()), 0u);
}

TEST_F(SafeOpenUrl, OnlyWebAddressesAreOpened) {
    NoOpenerOnPath no_opener;
    console().take();
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "https://a.test/\nx", ""}) {
        service_get_checked<web_address_opener>()->open({}, refused);
        dispatch_pending();
        const std::vector<std::string> lines = console().take();
        EXPECT_EQ(attempts(lines), 0u) << refused;
        EXPECT_EQ(lines.size(), 1u) << refused;
    }
}

} // namespace
