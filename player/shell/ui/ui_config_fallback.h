// The colours and fonts the program uses while no user-interface module
// supplies its own: the dark palette when the desktop is in dark mode,
// otherwise nothing but the dark-mode answer (callers keep their defaults),
// and the layer's default GUI font for every font.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "sdk/ui/user_interface.h"

namespace tlyn_shell {

// Any thread. The light/dark state is probed once, on the first colour
// query, and kept for the life of the object.
class ui_config_fallback : public ui_config_manager_v2 {
public:
    // probe answers whether the desktop is dark.
    explicit ui_config_fallback(std::function<bool()> probe);

    void add_callback(ui_config_callback*) override {}
    void remove_callback(ui_config_callback*) override {}
    bool query_color(const GUID& what, uint32_t& out) override;
    ui::font_tag* query_font(const GUID& what) override;
    void system_colors_changed() override {}

private:
    bool dark();

    std::function<bool()> m_probe;
    std::once_flag m_probed; // guards the one write of m_dark
    bool m_dark = false;
};

// The program's fallback, probing the window layer's desktop dark-mode flag.
// Counting does nothing.
ui_config_fallback& builtin_ui_config_fallback();

} // namespace tlyn_shell
