// A user-interface module for the program's end-to-end tests, built twice:
// "UI A" and "UI B" (UI_TEST_PLUGIN_B). It writes a console line (and so a
// crash-log line) when it starts and when it shuts down, and hands back a
// main-window handle of its own.
#include <cstdint>
#include <string>

#include "sdk/service/component.h"
#include "sdk/service/console.h"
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

class test_ui : public user_interface_v4 {
public:
    const char* get_name() override { return module_name; }
    core_window_handle init(user_interface_hook hook) override { return init_ex(hook, 0); }
    core_window_handle init_ex(user_interface_hook, uint32_t flags) override {
        say("init " + std::to_string(flags));
        return core_window_handle{0x7E57000 + module_guid.Data4[7]};
    }
    void shutdown() override { say("shutdown"); }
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

} // namespace

TAM_DECLARE_COMPONENT_VERSION("UI test module", "1.0", "")
TAM_COMPONENT_ENTRY()
