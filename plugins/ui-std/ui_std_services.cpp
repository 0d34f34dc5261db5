// The standard user-interface module: the main window made at start-up and
// every call the core makes on its module.
#include "plugins/ui-std/ui_std_services.h"

#include "plugins/ui-std/config_manager.h"
#include "plugins/ui-std/library_search.h"
#include "plugins/ui-std/main_window.h"
#include "sdk/ui_element.h"
#include "sdk/service/service.h"

namespace ui_std {

standard_ui::standard_ui() = default;
standard_ui::~standard_ui() = default;

const char* standard_ui::get_name() {
    return module_name;
}

core_window_handle standard_ui::init(user_interface_hook hook) {
    return init_ex(hook, 0);
}

core_window_handle standard_ui::init_ex(user_interface_hook hook, uint32_t flags) {
    if (m_window) return window_handle();
    if (!m_config.is_valid())
        m_config = new service_impl_t<config_manager>((flags & user_interface_flags::no_dark_mode) != 0);
    m_window = std::make_unique<main_window>(hook, flags, *m_config);
    return window_handle();
}

void standard_ui::shutdown() {
    close_library_search();
    m_window.reset();
    if (m_config.is_valid()) m_config->release_callbacks();
    m_config.release();
}

void standard_ui::activate() {
    if (m_window) m_window->activate();
}

void standard_ui::hide() {
    if (m_window) m_window->hide();
}

bool standard_ui::is_visible() {
    return m_window && m_window->is_visible();
}

GUID standard_ui::get_guid() {
    return standard_user_interface_guid;
}

void standard_ui::override_status_text(const char* text) {
    if (m_window) m_window->override_status(text ? text : "");
}

void standard_ui::revert_status_text() {
    if (m_window) m_window->revert_status();
}

void standard_ui::show_now_playing() {
    if (m_window) m_window->show_now_playing();
}

bool standard_ui::query_capability(const GUID&) {
    // Media keys and the desktop's transport controls stay the core's.
    return false;
}

service_ptr_t<ui_config_manager> standard_ui::create_config_manager() {
    // The manager is asked for before init: it starts as the desktop is and
    // init_ex keeps it.
    if (!m_config.is_valid()) m_config = new service_impl_t<config_manager>(false);
    return m_config;
}

core_window_handle standard_ui::window_handle() const {
    if (!m_window) return core_window_handle{};
    return core_window_handle{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m_window->handle()))};
}

namespace {
service_factory_single_t<standard_ui, user_interface> g_standard_ui;
// The module hosts every element in its panel area.
class element_host_methods : public ui_element_common_methods {};
service_factory_single_t<element_host_methods, ui_element_common_methods> g_element_host_methods;
} // namespace

} // namespace ui_std
