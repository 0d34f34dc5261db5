/*
 * Checks how popup messages and modal or modeless message boxes are shown, answered and logged.
 * The fixture opens a main-thread callback scope and owns a message loop. Most box tests install a
 * scripted prompt, which receives the box as it is shown and presses keys or sends commands. Work
 * queued for the main thread runs when a test calls dispatch_pending, or inside the nested loop of
 * a modal box. The captured console is one instance for the whole program, so it is emptied before
 * each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/window.h"
#include "player/core/services/async_task_manager.h"
#include "player/core/services/main_loop.h"
#include "player/core/services/main_thread_callback.h"
#include "player/shell/tests/support/shell_test_registry.h"
#include "player/shell/ui/message_box.h"
#include "player/shell/ui/popup_window.h"
#include "sdk/service/console.h"
#include "sdk/ui/popup_message.h"
#include "sdk/testing/captured_console.h"

using namespace tlyn_shell;

namespace {

using captured_console = tam_testing::captured_console;

service_factory_single_t<captured_console, console_sink> g_console_factory;

captured_console& console() {
    return g_console_factory.get_static_instance();
}

// The lines since the last call that carry this label: the program's other
// services may write to the console meanwhile (its settings store reports
// a busy database, for one).
std::vector<std::string> console_lines(const std::string& label) {
    // take() empties the whole capture, so lines under other labels are lost too: a test that
    // wants two labels can't fetch them with two calls.
    std::vector<std::string> lines = console().take();
    std::erase_if(lines, [&](const std::string& line) { return line.rfind(label + ": ", 0) != 0; });
    return lines;
}

// Answers boxes the way a test says.
class scripted_prompt : public message_box_prompt {
public:
    std::function<void(message_box&)> script;
    std::string clipboard;
    int shown = 0;

    // Runs while the box is being shown, so a script that presses a key can answer the box before
    // show_query or show_query_async returns.
    void box_shown(message_box& box) override {
        ++shown;
        if (script) script(box);
    }
    void set_clipboard_text(const std::string& text) override { clipboard = text; }
};

// Modifier bit ORed into the key code given to box.key, as 0x100 is for Shift in the table of
// cases below.
constexpr uint32_t ctrl = 0x200;

class PopupMessage : public ::testing::Test {
protected:
    void SetUp() override {
        m_services_before = services_available;
        services_available = true;
        m_callbacks = std::make_unique<tlyn_core::main_thread_callback_init_scope>();
        console().take();
    }
    // Queued callbacks run first, while the callback scope and the prompt still exist. The prompt
    // is a member of the fixture, so its pointer must be cleared before the fixture goes away.
    void TearDown() override {
        dispatch_pending();
        set_message_box_prompt(nullptr);
        m_callbacks.reset();
        services_available = m_services_before;
    }

    void dispatch_pending() {
        platform::message m;
        while (m_loop.peek_message(m, true))
            m_loop.dispatch_message(m);
    }

    // Shows a modal query and returns its answer. The prompt stays installed until TearDown, and
    // its shown counter keeps adding up over several calls in one test.
    uint32_t ask(uint32_t buttons, uint32_t default_button, std::function<void(message_box&)> script) {
        m_prompt.script = std::move(script);
        set_message_box_prompt(&m_prompt);
        popup_message_v3::query q;
        q.title = "Question";
        q.message = "Go on?";
        q.buttons = buttons;
        q.defaultButton = default_button;
        return service_get_checked<popup_message_v3>()->show_query(q);
    }

    shell_test::registry_scope m_registry;
    platform::message_loop m_loop;
    std::unique_ptr<tlyn_core::main_thread_callback_init_scope> m_callbacks;
    scripted_prompt m_prompt;
    bool m_services_before = false;
};

} // namespace

TEST_F(PopupMessage, TitleAndTextReachTheConsoleWithoutAnyWindow) {
    popup_message_show("line one\nline two", "Title", 0);
    EXPECT_EQ(console_lines("Title"), std::vector<std::string>{"Title: line one\nline two"});
    EXPECT_TRUE(popup_window::open_windows().empty());
}

TEST_F(PopupMessage, OwnedPopupShowsCrLfTextAndClosesOnOk) {
    platform::window owner([](platform::window& w, uint32_t id, uintptr_t wp, intptr_t lp) {
        return platform::def_window_proc(w, id, wp, lp);
    });
    const char text[] = "first\r\nsecond\rthird\nIGNORED";
    // The array holds 28 bytes with its terminator. Taking off 8 leaves 20, which ends the text
    // just after "third\n"; the 7 likewise cuts the title to "Caption".
    service_get_checked<popup_message_v2>()->show(owner.handle(), text, sizeof(text) - 8, "Caption!!", 7);
    ASSERT_EQ(popup_window::open_windows().size(), 1u);
    popup_window& popup = *popup_window::open_windows().front();
    // In the window CR LF stays, the lone CR is dropped and the lone LF becomes CR LF. The console
    // line checked below keeps the bytes as they were passed.
    EXPECT_EQ(popup.text(), "first\r\nsecondthird\r\n");
    EXPECT_EQ(popup.title(), "Caption");
    EXPECT_TRUE(popup.owner() == owner.handle());
    EXPECT_EQ(console_lines("Caption"), std::vector<std::string>{"Caption: first\r\nsecond\rthird\n"});

    platform::send_message(popup.handle(), WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(popup_window::open_windows().empty());
}

TEST_F(PopupMessage, EscapeClosesAPopupThroughTheMainLoopsDialogKeys) {
    platform::window owner([](platform::window& w, uint32_t id, uintptr_t wp, intptr_t lp) {
        return platform::def_window_proc(w, id, wp, lp);
    });
    service_get_checked<popup_message_v2>()->show(owner.handle(), "x", -1, "t", -1);
    ASSERT_EQ(popup_window::open_windows().size(), 1u);
    platform::message key{popup_window::open_windows().front()->handle(), platform::WM_KEYDOWN, VK_ESCAPE, 0};
    // The key goes through pretranslation alone and is not dispatched, so the popup's own window
    // procedure can't be what closes it.
    tlyn_core::pretranslate_message(key);
    EXPECT_TRUE(popup_window::open_windows().empty());
}

TEST_F(PopupMessage, WorkerThreadPopupAppearsOnceTheMainThreadRunsItsQueue) {
    std::thread worker([] { popup_message_show("from a worker", "Worker", 0); });
    // Joining before the check shows that the worker's call had already returned with nothing
    // printed: the message waits in the queue and doesn't block the worker.
    worker.join();
    EXPECT_TRUE(console_lines("Worker").empty());
    dispatch_pending();
    EXPECT_EQ(console_lines("Worker"), std::vector<std::string>{"Worker: from a worker"});
}

TEST_F(PopupMessage, MessageBoxAnswersFollowTheKeysPressed) {
    using v3 = popup_message_v3;
    const struct {
        const char* what;
        uint32_t buttons;
        uint32_t default_button;
        std::vector<uint32_t> keys;
        uint32_t answer;
    } cases[] = {
        {"OK only, Escape", v3::buttonOK, 0, {VK_ESCAPE}, 0},
        {"OK with check box checked, Escape", v3::buttonOK | v3::flagDoNotAskAgain, 0, {VK_ESCAPE}, 0x10000},
        {"Yes/No, Y", v3::buttonYes | v3::buttonNo, 0, {'Y'}, v3::buttonYes},
        {"Yes/No, N", v3::buttonYes | v3::buttonNo, 0, {'N'}, v3::buttonNo},
        {"Yes/No, A", v3::buttonYes | v3::buttonNo, 0, {'A'}, 0},
        {"Yes/No, Shift+Y is no accelerator",
         v3::buttonYes | v3::buttonNo,
         0,
         {'Y' | 0x100, 'N'},
         v3::buttonNo},
        {"Yes/No default No, Enter", v3::buttonYes | v3::buttonNo, v3::buttonNo, {VK_RETURN}, v3::buttonNo},
        {"OK/Cancel, Enter", v3::buttonOK | v3::buttonCancel, 0, {VK_RETURN}, v3::buttonOK},
        {"Retry/Cancel, R", v3::buttonRetry | v3::buttonCancel, 0, {'R'}, v3::buttonRetry},
    };
    // The expected answers show that Escape on an OK-only box gives 0, and that a checked box adds
    // 0x10000 to the button bits.
    for (const auto& c : cases) {
        const uint32_t answer = ask(c.buttons, c.default_button, [&](message_box& box) {
            // The check box is toggled before the keys, because a key may close the box.
            if (c.buttons & v3::flagDoNotAskAgain) box.command(message_box::check_box_id);
            for (uint32_t key : c.keys)
                box.key(key);
        });
        EXPECT_EQ(answer, c.answer) << c.what;
    }
}

TEST_F(PopupMessage, DefaultButtonIsTheFirstOfTheMaskInItsOrder) {
    using v3 = popup_message_v3;
    uint32_t seen = 0;
    ask(v3::buttonYes | v3::buttonNo, v3::buttonNo | v3::buttonYes, [&](message_box& box) {
        seen = box.default_button();
        box.key(VK_ESCAPE);
    });
    // Yes is 6 and No is 7. With both in the default mask No wins, although the row checked below
    // places 6 before 7, so the two orders are separate.
    EXPECT_EQ(seen, 7u);
    std::vector<uint32_t> row;
    ask(0x7F, 0, [&](message_box& box) {
        row = box.button_row();
        box.key(VK_ESCAPE);
    });
    EXPECT_EQ(row, (std::vector<uint32_t>{4, 3, 5, 6, 7, 1, 2}));
}

TEST_F(PopupMessage, ModalBoxRunsTheMainLoopUntilAnswered) {
    const uint32_t answer =
        ask(popup_message_v3::buttonYes | popup_message_v3::buttonNo, 0, [](message_box& box) {
            // Answered later, from the main-thread queue the nested loop runs.
            const platform::window_handle window = box.handle();
            // Posting from the script leaves the box unanswered when box_shown returns. Only the
            // nested loop can run the callback, so a modal call that didn't serve this queue would
            // never end.
            tlyn::postToMainThread([window] { platform::send_message(window, WM_COMMAND, 6, 0); });
        });
    EXPECT_EQ(answer, popup_message_v3::buttonYes);
}

TEST_F(PopupMessage, CtrlCCopiesTheMessageWithCrLfAndKeepsTheBoxOpen) {
    m_prompt.script = [](message_box& box) {
        EXPECT_TRUE(box.key('C' | ctrl));
        box.key(VK_ESCAPE);
    };
    set_message_box_prompt(&m_prompt);
    popup_message_v3::query q;
    q.message = "one\ntwo\r\nthree\rfour";
    q.buttons = popup_message_v3::buttonOK | popup_message_v3::buttonCancel;
    EXPECT_EQ(service_get_checked<popup_message_v3>()->show_query(q), popup_message_v3::buttonCancel);
    // A lone LF becomes CR LF and an existing CR LF isn't doubled. The lone CR stays here, unlike
    // in the popup's text.
    EXPECT_EQ(m_prompt.clipboard, "one\r\ntwo\r\nthree\rfour");
}

TEST_F(PopupMessage, ModalBoxDuringAForcedQuitAnswersZeroAndShowsNothing) {
    auto& blockers = quit_blocker_registry_impl::program();
    blockers.set_forced_quit(true);
    const uint32_t answer = ask(popup_message_v3::buttonOK, 0, [](message_box& box) { box.key(VK_RETURN); });
    // The registry belongs to the whole program, so the flag is cleared before the checks and
    // can't reach later tests.
    blockers.set_forced_quit(false);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(m_prompt.shown, 0);
}

TEST_F(PopupMessage, ModelessReplyArrivesThroughTheMainThreadQueue) {
    std::vector<uint32_t> replies;
    m_prompt.script = [](message_box& box) { box.key('N'); };
    set_message_box_prompt(&m_prompt);
    popup_message_v3::query q;
    q.message = "Delete?";
    q.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo;
    q.reply = tlyn::callback_from_function([&](uint32_t code) { replies.push_back(code); });
    service_get_checked<popup_message_v3>()->show_query_async(q);
    // The script has already pressed N by now, yet the reply is still queued: callers of the async
    // form are not called back from inside their own call.
    EXPECT_TRUE(replies.empty());
    dispatch_pending();
    EXPECT_EQ(replies, std::vector<uint32_t>{popup_message_v3::buttonNo});
}

TEST_F(PopupMessage, WithoutAPromptTheBoxGoesToTheConsoleAndClosesAsEscape) {
    popup_message_v3::query q;
    q.message = "Nobody answers";
    q.buttons = popup_message_v3::buttonOK | popup_message_v3::buttonCancel;
    EXPECT_EQ(service_get_checked<popup_message_v3>()->show_query(q), popup_message_v3::buttonCancel);
    // The query sets no title, and the line appears under "Information".
    EXPECT_EQ(console_lines("Information"), std::vector<std::string>{"Information: Nobody answers"});
}
