#include "player/core/services/main_loop.h"

#include <algorithm>
#include <list>
#include <vector>

#include "platform/system/window.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "player/core/services/main_thread_callback.h"
#include "sdk/service/core_api.h"
#include "sdk/config/config_cache.h"
#include "sdk/config/config_store.h"
#include "sdk/service/exceptions.h"

namespace tlyn_core {

namespace {

struct filter_entry {
    message_filter* filter; // null once removed during a walk
    uint32_t lowest;
    uint32_t highest;
};

struct idle_entry {
    idle_hook* handler; // null once removed during a walk
};

// Main thread only, so nothing here is locked. std::list keeps an entry's
// place while entries are appended or cleared during a walk.
std::list<filter_entry> g_filters;
std::list<idle_entry> g_idle_handlers;
std::vector<platform::window_handle> g_modeless_dialogs;

// Set while either list is walked: removals then only clear entries, which
// the walk skips, and the next removal outside a walk frees them.
bool g_walking = false;
bool g_no_modal_ops = false;

// Sets the walking flag for one walk and restores it, also when a filter or
// handler throws, so that a nested loop leaves it as it found it.
class walk_guard {
public:
    walk_guard() : m_previous(g_walking) { g_walking = true; }
    ~walk_guard() { g_walking = m_previous; }
    walk_guard(const walk_guard&) = delete;
    walk_guard& operator=(const walk_guard&) = delete;

private:
    bool m_previous;
};

bool is_input_message(uint32_t id) {
    // Painting, mouse movement and the caret timer arrive on their own all
    // the time; they do not count as activity that earns another idle run.
    return id != platform::WM_PAINT && id != platform::WM_NCMOUSEMOVE && id != platform::WM_SYSTIMER &&
           id != platform::WM_MOUSEMOVE;
}

void run_idle_handlers() {
    walk_guard walking;
    for (idle_entry& entry : g_idle_handlers) {
        if (entry.handler) entry.handler->run_when_idle();
    }
}

class message_loop_registry_impl : public message_loop_registry_v2 {
public:
    void add_message_filter_all(message_filter* filter) override {
        tlyn_core::add_message_filter(filter, 0, 0xFFFFFFFF);
    }
    void remove_message_filter(message_filter* filter) override { tlyn_core::remove_message_filter(filter); }
    void add_idle_handler(idle_hook* handler) override { tlyn_core::add_idle_handler(handler); }
    void remove_idle_handler(idle_hook* handler) override { tlyn_core::remove_idle_handler(handler); }
    void add_message_filter(message_filter* filter, uint32_t lowest, uint32_t highest) override {
        tlyn_core::add_message_filter(filter, lowest, highest);
    }
};

class modeless_dialog_registry_impl : public modeless_dialog_registry {
public:
    void add_modeless_dialog(platform::window_handle window) override {
        tlyn_core::add_modeless_dialog(window);
    }
    void remove_modeless_dialog(platform::window_handle window) override {
        tlyn_core::remove_modeless_dialog(window);
    }
};

service_factory_single_t<message_loop_registry_impl, message_loop_registry> g_message_loop_registry_factory;
service_factory_single_t<modeless_dialog_registry_impl> g_modeless_dialog_registry_factory;

} // namespace

void add_message_filter(message_filter* filter, uint32_t lowest, uint32_t highest) {
    core_api::ensure_main_thread();
    g_filters.push_back(filter_entry{filter, lowest, highest});
}

void remove_message_filter(message_filter* filter) {
    core_api::ensure_main_thread();
    for (filter_entry& entry : g_filters) {
        if (entry.filter == filter) entry.filter = nullptr;
    }
    if (g_walking) return;
    std::erase_if(g_filters, [](const filter_entry& entry) { return entry.filter == nullptr; });
}

void add_idle_handler(idle_hook* handler) {
    core_api::ensure_main_thread();
    g_idle_handlers.push_back(idle_entry{handler});
}

void remove_idle_handler(idle_hook* handler) {
    core_api::ensure_main_thread();
    for (idle_entry& entry : g_idle_handlers) {
        if (entry.handler == handler) entry.handler = nullptr;
    }
    if (g_walking) return;
    std::erase_if(g_idle_handlers, [](const idle_entry& entry) { return entry.handler == nullptr; });
}

void add_modeless_dialog(platform::window_handle window) {
    core_api::ensure_main_thread();
    g_modeless_dialogs.push_back(window);
}

void remove_modeless_dialog(platform::window_handle window) {
    core_api::ensure_main_thread();
    std::erase(g_modeless_dialogs, window);
}

no_modal_ops_scope::no_modal_ops_scope() : m_previous(g_no_modal_ops) {
    g_no_modal_ops = true;
}
no_modal_ops_scope::~no_modal_ops_scope() {
    g_no_modal_ops = m_previous;
}

void no_modal_ops_scope::g_check() {
    core_api::ensure_main_thread();
    if (g_no_modal_ops) tlyn_bug_check(TLYN_BugCheck_message("tlyn_core::no_modal_ops_scope::g_check"));
}

namespace {

constinit tlyn::configBoolCache g_alt_mouse_wheel("ui.altMouseWheel", true);

// Whether a wheel turn goes to the window under the pointer, where the
// window layer sends it, rather than to the focused window. A program
// without a configuration store keeps the default.
bool wheel_follows_pointer() {
    service_ptr_t<tlyn::configStore> store;
    if (!std_api_try_get(store)) return true;
    return g_alt_mouse_wheel.get();
}

} // namespace

void pretranslate_message(platform::message& msg) {
    if (!is_shutting_down()) {
        if ((msg.id == ui::WM_MOUSEWHEEL || msg.id == ui::WM_MOUSEHWHEEL) && !wheel_follows_pointer()) {
            // Turned off, the wheel scrolls what has the keyboard, wherever
            // the pointer is.
            if (const ui::HWND focus = ui::GetFocus()) msg.window = ui::detail::to_handle(focus);
        }
        {
            walk_guard walking;
            for (filter_entry& entry : g_filters) {
                if (entry.filter && msg.id >= entry.lowest && msg.id <= entry.highest &&
                    entry.filter->filter_message(&msg)) {
                    return;
                }
            }
        }
        // A copy: a dialog may register or remove dialogs while it handles
        // the message.
        const std::vector<platform::window_handle> dialogs = g_modeless_dialogs;
        for (platform::window_handle dialog : dialogs) {
            if (platform::is_dialog_message(dialog, msg)) return;
        }
    }
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) return;
    const ui::MSG translated = ui::to_msg(msg);
    ui::TranslateMessage(&translated);
    loop->dispatch_message(msg);
}

int app_mainloop(app_mainloop_state& state) {
    platform::message_loop* loop = platform::message_loop::current();
    if (!loop) tlyn_bug_check(TLYN_BugCheck_message("tlyn_core::app_mainloop without a message loop"));
    bool idle_pending = true;
    while (!state.quit_requested) {
        no_modal_ops_scope::g_check();
        platform::message msg;
        if (idle_pending && !loop->peek_message(msg, false)) {
            run_idle_handlers();
            idle_pending = false;
            // A handler may have ended the loop; nothing would wake it.
            continue;
        }
        if (!loop->get_message(msg)) {
            const int code = static_cast<int>(msg.wparam);
            loop->post_quit_message(code);
            state.quit_message_received = true;
            state.quit_message_code = code;
            return -1;
        }
        pretranslate_message(msg);
        if (is_input_message(msg.id)) idle_pending = true;
        run_main_thread_callbacks(false);
    }
    return state.exit_code;
}

} // namespace tlyn_core
