/*
 * Answers colour and font queries afresh at each call, with no cached theme, and passes theme
 * changes on to a list of callbacks that holds no null and no duplicate.
 */
#include "plugins/ui-std/config_manager.h"

#include <algorithm>

#include "platform/ui/gdi/gdi.h"

namespace ui_std {

void config_manager::add_callback(ui_config_callback* callback) {
    if (callback && std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
        m_callbacks.push_back(callback);
}

void config_manager::remove_callback(ui_config_callback* callback) {
    m_callbacks.erase(std::remove(m_callbacks.begin(), m_callbacks.end(), callback), m_callbacks.end());
}

bool config_manager::query_color(const GUID& what, uint32_t& out) {
    // Any other colour is refused with out left untouched.
    if (what != ui_config_colors::dark_mode) return false;
    const bool dark = !m_light_only && ui::desktop_dark_mode();
    out = dark ? 0 : 0xFFFFFF;
    return true;
}

ui::font_tag* config_manager::query_font(const GUID&) {
    return reinterpret_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
}

void config_manager::theme_changed() {
    // A callback may remove itself while it hears the change.
    const std::vector<ui_config_callback*> callbacks = m_callbacks;
    for (ui_config_callback* c : callbacks) {
        // The copy keeps the loop valid while the list changes; looking in the live list again
        // skips a callback that an earlier one removed, whose pointer may already dangle.
        if (std::find(m_callbacks.begin(), m_callbacks.end(), c) != m_callbacks.end()) c->ui_colors_changed();
    }
}

} // namespace ui_std
