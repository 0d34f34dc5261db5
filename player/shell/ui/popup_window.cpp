#include "player/shell/ui/popup_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "player/core/main_loop.h"
#include "player/core/startup_state.h"
#include "sdk/console.h"
#include "sdk/core_api.h"
#include "sdk/main_thread_calls.h"
#include "sdk/popup_message.h"

namespace tlyn_shell {

namespace {

// Main thread only.
std::vector<popup_window*> g_open_popups;

// The services: static singletons whose counting does nothing.
class popup_message_impl : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t message_length, const char* title,
              std::ptrdiff_t title_length, unsigned) override;
};

class popup_message_v2_impl : public popup_message_v2 {
public:
    void show(platform::window_handle parent, const char* message, std::ptrdiff_t message_length,
              const char* title, std::ptrdiff_t title_length) override {
        std::string text = bounded_text(message, message_length);
        std::string caption = bounded_text(title, title_length);
        if (core_api::is_main_thread()) {
            popup_window::show(parent, text, caption);
            return;
        }
        tlyn::postToMainThread([parent, text = std::move(text), caption = std::move(caption)] {
            popup_window::show(parent, text, caption);
        });
    }
};

void popup_message_impl::show(const char* message, std::ptrdiff_t message_length, const char* title,
                              std::ptrdiff_t title_length, unsigned) {
    static service_impl_single_t<popup_message_v2_impl> v2;
    v2.show({}, message, message_length, title, title_length);
}

service_factory_single_t<popup_message_impl, popup_message_service> g_popup_message_factory;
service_factory_single_t<popup_message_v2_impl> g_popup_message_v2_factory;

} // namespace

std::string bounded_text(const char* text, std::ptrdiff_t length) {
    if (!text) return {};
    const std::size_t max = length < 0 ? SIZE_MAX : static_cast<std::size_t>(length);
    return std::string(text, strnlen(text, max));
}

std::string popup_display_text(const std::string& message) {
    std::string out;
    out.reserve(message.size() + message.size() / 16);
    for (char c : message) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void popup_window::show(platform::window_handle parent, const std::string& message,
                        const std::string& title) {
    core_api::ensure_main_thread();
    console_broadcast_labelled(title.c_str(), message.c_str());
    // With no display nothing would ever show the window: the terminal that
    // started the program is the one place the user can read it.
    if (!tlyn_core::display_available()) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        std::fflush(stderr);
    }
    const platform::window_handle owner = parent ? parent : core_api::get_main_window();
    if (!owner || !platform::message_loop::current()) return;
    new popup_window(owner, popup_display_text(message), title);
}

const std::vector<popup_window*>& popup_window::open_windows() {
    return g_open_popups;
}

popup_window::popup_window(platform::window_handle owner, std::string text, std::string title)
    : m_owner(owner), m_text(std::move(text)), m_title(std::move(title)) {
    m_window = std::make_unique<platform::window>(
        [this](platform::window& self, uint32_t id, uintptr_t wparam, intptr_t lparam) {
            return on_message(self, id, wparam, lparam);
        },
        std::string{}, m_title, owner);
    m_window->set_dialog_handler([this](const platform::message& msg) { return on_dialog_key(msg); });
    // Registered so that the main loop hands it its keys.
    tlyn_core::add_modeless_dialog(m_window->handle());
    g_open_popups.push_back(this);
}

popup_window::~popup_window() = default;

platform::window_handle popup_window::handle() const {
    return m_window ? m_window->handle() : platform::window_handle{};
}

bool popup_window::on_dialog_key(const platform::message& msg) {
    if (msg.id != platform::WM_KEYDOWN) return false;
    // The dialog manager's Enter and Escape: OK and Cancel, both closing.
    uint32_t command = 0;
    if (msg.wparam == VK_RETURN) command = IDOK;
    if (msg.wparam == VK_ESCAPE) command = IDCANCEL;
    if (command == 0) return false;
    platform::send_message(handle(), WM_COMMAND, command, 0);
    return true;
}

intptr_t popup_window::on_message(platform::window& self, uint32_t id, uintptr_t wparam, intptr_t lparam) {
    if (id == WM_COMMAND) {
        const uint32_t command = wparam & 0xFFFF;
        if (command == IDOK || command == IDCANCEL) {
            self.destroy();
            return 0;
        }
    } else if (id == platform::WM_DESTROY) {
        on_destroyed();
        return 0;
    }
    return platform::def_window_proc(self, id, wparam, lparam);
}

void popup_window::on_destroyed() {
    tlyn_core::remove_modeless_dialog(m_window->handle());
    std::erase(g_open_popups, this);
    // The window's own destroy is still on the stack; free the object once
    // the message has been handled.
    platform::window* window = m_window.release();
    tlyn::postToMainThread([window, this] {
        delete window;
        delete this;
    });
}

} // namespace tlyn_shell
