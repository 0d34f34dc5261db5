// The module's colours and fonts: dark or light as the desktop is (always
// light when the program started with the no-dark-mode switch), no colour of
// its own, and the layer's default GUI font. Callbacks are told when the
// desktop's theme changes. Callbacks: main thread; queries: any thread.
#pragma once

#include <atomic>
#include <vector>

#include "sdk/ui/user_interface.h"

namespace ui_std {

class config_manager : public ui_config_manager_v2 {
public:
    explicit config_manager(bool light_only) : m_light_only(light_only) {}

    void add_callback(ui_config_callback* callback) override;
    void remove_callback(ui_config_callback* callback) override;
    bool query_color(const GUID& what, uint32_t& out) override;
    ui::font_tag* query_font(const GUID& what) override;
    void system_colors_changed() override { theme_changed(); }

    // The desktop's colours changed: every callback hears it.
    void theme_changed();
    // Forgets every callback (the module shuts down).
    void release_callbacks() { m_callbacks.clear(); }
    std::size_t callback_count() const { return m_callbacks.size(); }

private:
    const bool m_light_only;
    std::vector<ui_config_callback*> m_callbacks;
};

} // namespace ui_std
