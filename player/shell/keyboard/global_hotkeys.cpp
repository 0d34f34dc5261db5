#include "player/shell/keyboard/global_hotkeys.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/shared/bugcheck.h"
#include "platform/system/main_loop.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/shell/keyboard/shortcut_dispatch.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"

namespace tlyn_shell {

namespace {

constexpr uint32_t global_flag = 0x10000;
constexpr const char* window_class_name = "{11D93180-9237-4613-8098-9DCB673E69B2}";

class global_hotkey_window {
public:
    virtual ~global_hotkey_window() = default;
    virtual void on_hotkey(uint32_t key) { (void)shortcut_process_key(key); }

    ui::ATOM atom = 0;
    ui::HWND window = nullptr;
    std::vector<hotkey_registration> list;
};

global_hotkey_window& program() {
    static global_hotkey_window instance;
    return instance;
}

ui::UINT grab_modifiers(uint32_t key) {
    ui::UINT out = 0;
    if (key & 0x400) out |= ui::grab_alt;
    if (key & 0x200) out |= ui::grab_control;
    if (key & 0x100) out |= ui::grab_shift;
    if (key & 0x800) out |= ui::grab_win;
    return out;
}

ui::LRESULT hotkey_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_CREATE) {
        const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        ui::SetWindowLongPtr(hwnd, 0, reinterpret_cast<ui::LONG_PTR>(create->lpCreateParams));
        return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    }
    if (msg == hotkey_press_message) {
        // Later, from the main loop: never inside the delivery.
        ui::PostMessage(hwnd, hotkey_run_message, wparam, hotkey_marker);
        return 0;
    }
    if (msg == hotkey_run_message) {
        if (lparam != hotkey_marker) return 0;
        auto* self = reinterpret_cast<global_hotkey_window*>(ui::GetWindowLongPtr(hwnd, 0));
        if (!self || self->list.empty()) return 0;
        for (const hotkey_registration& r : self->list)
            if (r.id == static_cast<int32_t>(wparam)) {
                self->on_hotkey(static_cast<uint32_t>(r.key));
                break;
            }
        return 0;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

void release(global_hotkey_window& self, const hotkey_registration& r) {
    if (auto* st = ui::detail::state_if_any())
        st->backend().release_key(static_cast<ui::UINT>(r.key) & 0xFF, grab_modifiers(static_cast<uint32_t>(r.key)));
    (void)self;
}

bool try_register(global_hotkey_window& self, hotkey_registration& r) {
    if (r.id != -1) return true;
    int32_t id = 0;
    for (; id < hotkey_id_limit; ++id) {
        bool taken = false;
        for (const hotkey_registration& other : self.list)
            if (other.id == id) {
                taken = true;
                break;
            }
        if (!taken) break;
    }
    if (id >= hotkey_id_limit) return false;
    ui::HWND window = self.window;
    const ui::UINT vk = static_cast<ui::UINT>(r.key) & 0xFF;
    const bool grabbed =
        ui::detail::state().backend().grab_key(vk, grab_modifiers(static_cast<uint32_t>(r.key)), [window, id] {
            if (ui::IsWindow(window)) ui::PostMessage(window, hotkey_press_message, static_cast<ui::WPARAM>(id), 0);
        });
    if (!grabbed) return false;
    r.id = id;
    return true;
}

void ensure_window(global_hotkey_window& self) {
    if (self.window && ui::IsWindow(self.window)) return;
    if (!self.atom) {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &hotkey_proc;
        wc.cbWndExtra = 8;
        wc.lpszClassName = window_class_name;
        self.atom = ui::RegisterClass(&wc);
        if (!self.atom) uBugCheck("global_hotkey_window::register_class");
    }
    self.window = ui::CreateWindowEx(0, window_class_name, "uninteresting", 0, 0, 0, 0, 0, nullptr, nullptr,
                                     nullptr, &self);
    if (!self.window) throw std::runtime_error("The window for global hotkeys could not be created");
    // Only now: the layer's class and window tables exist already, so they
    // outlive the handler.
    static const bool exit_handler = std::atexit(&global_hotkeys_exit) == 0;
    (void)exit_handler;
}

void reregister_hook() { reregister_global_hotkeys(); }

} // namespace

void reregister_global_hotkeys() {
    core_api::ensure_main_thread();
    global_hotkey_window& self = program();
    for (hotkey_registration& r : self.list)
        if (r.id != -1) {
            release(self, r);
            r.id = -1;
        }
    self.list.clear();
    const shortcut_list table = keyboard_shortcuts();
    for (const shortcut_record& entry : table)
        if (entry.key & global_flag) (void)register_global_hotkey(entry.key & 0xFFFF);
}

bool register_global_hotkey(uint32_t key) {
    core_api::ensure_main_thread();
    global_hotkey_window& self = program();
    // A thread without a message loop has no windows and nothing to grab
    // with: the keys are counted and stay ungrabbed.
    const bool can_grab = platform::message_loop::current() != nullptr;
    if (can_grab) ensure_window(self);
    key &= 0xFFFF;
    bool found = false;
    bool result = false;
    for (hotkey_registration& r : self.list)
        if (r.key == static_cast<int32_t>(key)) {
            ++r.count;
            result = can_grab && try_register(self, r);
            found = true;
        }
    if (found) return result;
    self.list.push_back(hotkey_registration{-1, static_cast<int32_t>(key), 1});
    return can_grab && try_register(self, self.list.back());
}

const std::vector<hotkey_registration>& global_hotkey_registrations() { return program().list; }

ui::HWND global_hotkey_window_handle() { return program().window; }

void global_hotkeys_exit() {
    global_hotkey_window& self = program();
    std::vector<hotkey_registration>().swap(self.list);
    if (self.atom) {
        // Refused while the window is still there; the grabs and the
        // window end with the process.
        (void)ui::UnregisterClass(self.atom, nullptr);
        self.atom = 0;
    }
}

void global_hotkeys_forget() {
    program().list.clear();
    if (ui::HWND window = std::exchange(program().window, nullptr); window && ui::IsWindow(window))
        ui::DestroyWindow(window);
}

namespace {

struct hook_installer {
    hook_installer() { set_global_hotkeys_hook(&reregister_hook); }
} g_hook_installer;

// A failure here must not stop the program's start: the keys still work
// inside the program.
void start_hook() {
    try {
        reregister_global_hotkeys();
    } catch (const std::exception& e) {
        console_broadcast_labelled("Global hotkeys could not be registered", e.what());
    }
}

service_factory_single_t<initquit_from_functions> g_start_hook(&start_hook, nullptr);

} // namespace

} // namespace tlyn_shell
