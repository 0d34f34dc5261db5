// A user-interface module for the program's end-to-end tests, built twice:
// "UI A" and "UI B" (UI_TEST_PLUGIN_B). Its main window is a window of the
// program's window layer titled with the module's name. It writes a console
// line (and so a crash-log line) when it starts, when the program reports
// its main window to the start hooks, when it shuts down, and once the
// program has let go of it.
#include <cstdint>
#include <string>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/ui/user_interface.h"

namespace {

#ifdef UI_TEST_PLUGIN_B
constexpr const char* module_name = "UI B";
constexpr GUID module_guid = {0x7A3E51C0, 0x2B44, 0x4F19, {0x9D, 0x21, 0x6C, 0x83, 0x0E, 0x5A, 0xB7, 0x02}};
#else
constexpr const char* module_name = "UI A";
constexpr GUID module_guid = {0x7A3E51C0, 0x2B44, 0x4F19, {0x9D, 0x21, 0x6C, 0x83, 0x0E, 0x5A, 0xB7, 0x01}};
#endif

void say(const std::string& text) {
    console_broadcast(("uitest " + std::string(module_name) + " " + text).c_str());
}

ui::HWND g_window = nullptr;

ui::LRESULT window_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

core_window_handle handle_of(ui::HWND hwnd) {
    return core_window_handle{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd))};
}

// Queued while the module shuts down, so it runs when the program drains
// its main-thread work after the module is gone: tells whether the program
// still names a main window then.
class after_shutdown : public main_thread_callback {
public:
    void callback_run() override {
        say(core_api::get_main_window() ? "after shutdown: a main window" : "after shutdown: no main window");
    }
};

class test_ui : public user_interface_v4 {
public:
    const char* get_name() override { return module_name; }
    core_window_handle init(user_interface_hook hook) override { return init_ex(hook, 0); }
    core_window_handle init_ex(user_interface_hook, uint32_t flags) override {
        say("init " + std::to_string(flags));
        ui::WNDCLASS wc;
        wc.lpfnWndProc = window_proc;
        wc.lpszClassName = module_name;
        ui::RegisterClass(&wc);
        g_window = ui::CreateWindowEx(0, module_name, module_name, ui::WS_POPUP, 100, 100, 640, 480, nullptr,
                                      nullptr, nullptr, nullptr);
        if (g_window && (flags & user_interface_flags::hide) == 0) ui::ShowWindow(g_window, ui::SW_SHOW);
        return handle_of(g_window);
    }
    void shutdown() override {
        say("shutdown");
        main_thread_callback_add(new service_impl_t<after_shutdown>());
        if (g_window) ui::DestroyWindow(g_window);
        g_window = nullptr;
    }
    void activate() override {}
    void hide() override {}
    bool is_visible() override { return true; }
    GUID get_guid() override { return module_guid; }
    void override_status_text(const char*) override {}
    void revert_status_text() override {}
    void show_now_playing() override {}
    bool query_capability(const GUID&) override { return false; }
    service_ptr_t<ui_config_manager> create_config_manager() override {
        service_ptr_t<ui_config_manager> manager;
        std_api_try_get(manager);
        return manager;
    }
};

service_factory_single_t<test_ui, user_interface> g_test_ui;

// The module that runs names the program's main window by its title, as the
// window layer knows it.
service_factory_single_t<initquit_from_functions> g_report(
    [] {
        if (!g_window) return;
        const core_window_handle main = core_api::get_main_window();
        char title[64] = "";
        if (main == handle_of(g_window)) ui::GetWindowText(g_window, title, sizeof(title));
        say(std::string("main window \"") + title + "\"");
    },
    nullptr);

} // namespace

TAM_DECLARE_COMPONENT_VERSION("UI test module", "1.0", "")
TAM_COMPONENT_ENTRY()
