// The module's user_interface service. Main thread.
#pragma once

#include <memory>

#include "sdk/ui/user_interface.h"

namespace ui_std {

class config_manager;
class main_window;

// The module's name: the component's name too.
inline constexpr const char* module_name = "Standard UI";

class standard_ui : public user_interface_v4 {
public:
    standard_ui();
    ~standard_ui();

    const char* get_name() override;
    core_window_handle init(user_interface_hook hook) override;
    void shutdown() override;
    void activate() override;
    void hide() override;
    bool is_visible() override;
    GUID get_guid() override;
    void override_status_text(const char* text) override;
    void revert_status_text() override;
    void show_now_playing() override;
    bool query_capability(const GUID& capability) override;
    service_ptr_t<ui_config_manager> create_config_manager() override;
    // While a window exists, a second call ignores both arguments and returns that window's
    // handle. The no_dark_mode flag counts when create_config_manager has not already made the
    // manager.
    core_window_handle init_ex(user_interface_hook hook, uint32_t flags) override;

    main_window* window() const { return m_window.get(); }

private:
    core_window_handle window_handle() const;

    std::unique_ptr<main_window> m_window;
    // Made by create_config_manager or init_ex, whichever runs first, and shared by both. The
    // window is built on a reference to it, so shutdown resets the window before releasing this.
    service_ptr_t<config_manager> m_config;
};

} // namespace ui_std
