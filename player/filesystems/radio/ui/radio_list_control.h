// The list control of the radio panels: the owner-data list with the host's
// colours and theme. Window text, background, hot and selection colours come
// from the host when it answers; a host that answers its dark-mode colour
// with black gets the dark theme. Main thread. Header only.
#pragma once

#include <tuple>
#include <utility>

#include "platform/ui/core/paint.h"
#include "sdk/ui_element.h"
#include "uilib/list/CListControlOwnerData.h"

namespace tlyn_radio {

inline constexpr GUID host_colour_dark_variant = {
    0xAB614919, 0x7273, 0x4C88, {0x8A, 0x69, 0x91, 0xB6, 0xC2, 0x52, 0x83, 0xEB}};
inline constexpr GUID host_colour_unthemed = {
    0x42A283C1, 0x6C30, 0x4319, {0x9F, 0xD3, 0x05, 0xD9, 0xB9, 0x7A, 0x0D, 0x5A}};

class radio_list_control : public CListControlOwnerData {
public:
    radio_list_control(IListControlOwnerDataHost* host, ui_element_host_callback::ptr callback)
        : CListControlOwnerData(host), m_callback(std::move(callback)), m_theme(theme_of_host()) {}

    ui::COLORREF GetSysColorHook(int index) const override {
        if (m_callback.is_valid()) return ui_element_query_color(m_callback.get_ptr(), index);
        return CListControlOwnerData::GetSysColorHook(index);
    }

    // (dark, unthemed, colour) as the host answers them.
    std::tuple<bool, bool, uint32_t> theme_of_host() const {
        if (!m_callback.is_valid()) return {false, false, 0};
        if (ui_element_is_dark_mode(m_callback.get_ptr())) {
            ui::COLORREF colour = 0;
            m_callback->query_color(host_colour_dark_variant, colour);
            return {true, false, colour & 0xFFFFFF};
        }
        ui::COLORREF unthemed = 0;
        const bool answered = m_callback->query_color(host_colour_unthemed, unthemed);
        return {false, answered && unthemed != 0, 0};
    }

    // After the window exists: the host's theme and list font.
    void apply_host_look() {
        apply_theme();
        if (!m_callback.is_valid()) return;
        if (ui::HFONT font = m_callback->query_font(ui_element_look::font_list_items)) SetFont(font);
    }
    // The host's colours changed: a new theme when it differs, and a repaint.
    void colours_changed() {
        const auto theme = theme_of_host();
        if (theme != m_theme) {
            m_theme = theme;
            apply_theme();
        }
        if (m_hWnd) ui::InvalidateRect(m_hWnd, nullptr, ui::TRUE);
    }

private:
    void apply_theme() {
        if (!m_hWnd) return;
        SetDarkState(std::get<0>(m_theme), std::get<1>(m_theme), std::get<2>(m_theme));
    }

    ui_element_host_callback::ptr m_callback;
    std::tuple<bool, bool, uint32_t> m_theme;
};

} // namespace tlyn_radio
