#include "player/shell/ui/ui_config_fallback.h"

#include "platform/ui/gdi/gdi.h"

namespace tlyn_shell {

namespace {

struct dark_color {
    GUID what;
    uint32_t value; // 0x00BBGGRR
};

// The dark palette's window text, window background, hot-tracking and
// selection colours.
constexpr dark_color dark_colors[] = {
    {ui_config_colors::text, 0xC0C0C0},
    {ui_config_colors::background, 0x202020},
    {ui_config_colors::hot_tracking, 0xD69C56},
    {ui_config_colors::selection, 0x777777},
};

} // namespace

ui_config_fallback::ui_config_fallback(std::function<bool()> probe) : m_probe(std::move(probe)) {}

bool ui_config_fallback::dark() {
    std::call_once(m_probed, [this] { m_dark = m_probe(); });
    return m_dark;
}

bool ui_config_fallback::query_color(const GUID& what, uint32_t& out) {
    const bool is_dark = dark();
    if (what == ui_config_colors::dark_mode) {
        out = is_dark ? 0 : 0xFFFFFF;
        return true;
    }
    if (!is_dark) return false;
    for (const dark_color& c : dark_colors) {
        if (c.what == what) {
            out = c.value;
            return true;
        }
    }
    return false;
}

ui::font_tag* ui_config_fallback::query_font(const GUID&) {
    return reinterpret_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
}

ui_config_fallback& builtin_ui_config_fallback() {
    // Never destroyed: references to it may be dropped by other objects'
    // destructors at process exit.
    static auto* fallback =
        new service_impl_single_t<ui_config_fallback>([] { return ui::desktop_dark_mode(); });
    return *fallback;
}

} // namespace tlyn_shell
