#include "player/shell/ui/message_box.h"

#include "player/core/app_state.h"
#include "player/core/async_task_manager.h"
#include "player/core/main_loop.h"
#include "player/shell/ui/popup_window.h"
#include "sdk/console.h"
#include "sdk/core_api.h"

namespace tlyn_shell {

namespace {

struct button_def {
    uint32_t flag;
    uint32_t id;
};

constexpr button_def button_ok{popup_message_v3::buttonOK, 1};
constexpr button_def button_cancel{popup_message_v3::buttonCancel, 2};
constexpr button_def button_abort{popup_message_v3::buttonAbort, 3};
constexpr button_def button_retry{popup_message_v3::buttonRetry, 4};
constexpr button_def button_ignore{popup_message_v3::buttonIgnore, 5};
constexpr button_def button_yes{popup_message_v3::buttonYes, 6};
constexpr button_def button_no{popup_message_v3::buttonNo, 7};

// Left to right in the button row.
constexpr button_def row_order[] = {button_retry, button_abort, button_ignore, button_yes,
                                    button_no,    button_ok,    button_cancel};
// Which button of the default mask wins.
constexpr button_def default_order[] = {button_cancel, button_ok,    button_no,   button_yes,
                                        button_ignore, button_abort, button_retry};

constexpr uint32_t all_buttons = 0x7F;

uint32_t flag_of(uint32_t id) {
    for (const button_def& b : row_order) {
        if (b.id == id) return b.flag;
    }
    return 0;
}

bool is_button(uint32_t id) {
    return flag_of(id) != 0;
}

constexpr uint32_t key_shift = 0x100;
constexpr uint32_t key_ctrl = 0x200;
constexpr uint32_t key_alt = 0x400;

// Nobody is there to answer: print the box and close it as Escape would.
class console_prompt final : public message_box_prompt {
public:
    void box_shown(message_box& box) override {
        console_broadcast_labelled(box.title().c_str(), box.message().c_str());
        box.command(IDCANCEL);
    }
    void set_clipboard_text(const std::string&) override {}
};

console_prompt g_console_prompt;
// Main thread only.
message_box_prompt* g_prompt = nullptr;

class popup_message_v3_impl : public popup_message_v3 {
public:
    void show_query_async(const query& q) override { message_box::show_modeless(q); }
    uint32_t show_query(const query& q) override { return message_box::run_modal(q); }
};

service_factory_single_t<popup_message_v3_impl> g_popup_message_v3_factory;

} // namespace

void set_message_box_prompt(message_box_prompt* prompt) {
    g_prompt = prompt;
}

message_box_prompt& current_message_box_prompt() {
    return g_prompt ? *g_prompt : g_console_prompt;
}

std::string message_box::message_text(const char* message) {
    std::string out;
    if (!message) return out;
    for (const char* p = message; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

message_box::message_box(const popup_message_v3::query& q, bool modal)
    : m_title(q.title ? q.title : "Information"), m_message(message_text(q.message)),
      m_check_text(q.doNotAskAgainText ? q.doNotAskAgainText : "Don't ask again"), m_buttons(q.buttons),
      m_default_mask(q.defaultButton), m_icon(q.icon), m_reply(q.reply),
      m_owner(q.parent ? q.parent : core_api::get_main_window()), m_modal(modal) {
    // Without a loop on this thread there is nothing to own a window; the
    // box then lives only as this object, answered through the prompt.
    if (!platform::message_loop::current()) return;
    m_window = std::make_unique<platform::window>(
        [this](platform::window& self, uint32_t id, uintptr_t wparam, intptr_t lparam) {
            return on_message(self, id, wparam, lparam);
        },
        std::string{}, m_title, m_owner);
    m_window->set_dialog_handler([this](const platform::message& msg) {
        return msg.id == platform::WM_KEYDOWN && key(static_cast<uint32_t>(msg.wparam));
    });
    tlyn_core::add_modeless_dialog(m_window->handle());
}

message_box::~message_box() {
    if (m_window) m_window->destroy();
}

platform::window_handle message_box::handle() const {
    return m_window ? m_window->handle() : platform::window_handle{};
}

std::vector<uint32_t> message_box::button_row() const {
    std::vector<uint32_t> ids;
    for (const button_def& b : row_order) {
        if (m_buttons & b.flag) ids.push_back(b.id);
    }
    return ids;
}

uint32_t message_box::default_button() const {
    // A default that is not offered would be a hidden button taking Enter.
    for (const button_def& b : default_order) {
        if (m_default_mask & m_buttons & b.flag) return b.id;
    }
    return button_ok.id;
}

bool message_box::key(uint32_t key_code) {
    const uint32_t vk = key_code & 0xFF;
    const uint32_t modifiers = key_code & (key_shift | key_ctrl | key_alt);
    uint32_t id = 0;
    if (modifiers == key_ctrl && vk == 'C') {
        id = copy_command_id;
    } else if (modifiers == 0) {
        switch (vk) {
        case 'A':
            id = button_abort.id;
            break;
        case 'Y':
            id = button_yes.id;
            break;
        case 'N':
            id = button_no.id;
            break;
        case 'R':
            id = button_retry.id;
            break;
        case VK_RETURN:
            id = default_button();
            break;
        case VK_ESCAPE:
            id = button_cancel.id;
            break;
        default:
            break;
        }
    }
    if (id == 0) return false;
    command(id);
    return true;
}

void message_box::command(uint32_t id) {
    core_api::ensure_main_thread();
    if (m_done || m_closing) return;
    if (id == copy_command_id) {
        current_message_box_prompt().set_clipboard_text(m_message);
    } else if (id == check_box_id) {
        if (check_box_offered()) m_checked = !m_checked;
    } else if (is_button(id)) {
        end(id);
    }
}

void message_box::end(uint32_t id) {
    m_answer = flag_of(id) & m_buttons & all_buttons;
    if (check_box_offered() && m_checked) m_answer |= popup_message_v3::flagDoNotAskAgain;
    m_end_id = id;
    m_done = true;
    // Through the main-thread queue, so no reply ever runs inside the call
    // that showed the box.
    if (m_reply.is_valid()) completion_notify::g_signal_completion_async(m_reply, m_answer);
    if (m_modal) {
        if (m_loop_state) m_loop_state->quit_requested = 1;
    } else {
        close_modeless();
    }
}

void message_box::close_modeless() {
    if (m_closing) return;
    m_closing = true;
    if (m_window) m_window->destroy();
    // Window procedures and the prompt may still be on the stack.
    tlyn::postToMainThread([this] { delete this; });
}

intptr_t message_box::on_message(platform::window& self, uint32_t id, uintptr_t wparam, intptr_t lparam) {
    if (id == WM_COMMAND) {
        command(static_cast<uint32_t>(wparam & 0xFFFF));
        return 0;
    }
    if (id == platform::WM_DESTROY) {
        tlyn_core::remove_modeless_dialog(self.handle());
        // A modeless box whose window goes away unanswered answers nothing.
        if (!m_modal) close_modeless();
        return 0;
    }
    return platform::def_window_proc(self, id, wparam, lparam);
}

uint32_t message_box::run_modal(const popup_message_v3::query& q) {
    core_api::ensure_main_thread();
    if (quit_blocker_registry_impl::program().is_forced_quit()) return 0;
    message_box box(q, true);
    current_message_box_prompt().box_shown(box);
    if (!box.m_done && platform::message_loop::current()) {
        tlyn_core::app_mainloop_state state;
        box.m_loop_state = &state;
        try {
            tlyn_core::app_mainloop(state);
        } catch (...) {
            box.m_loop_state = nullptr;
            throw;
        }
        box.m_loop_state = nullptr;
    }
    return box.m_done ? box.m_answer : 0;
}

void message_box::show_modeless(const popup_message_v3::query& q) {
    core_api::ensure_main_thread();
    message_box* box = new message_box(q, false);
    current_message_box_prompt().box_shown(*box);
}

} // namespace tlyn_shell
