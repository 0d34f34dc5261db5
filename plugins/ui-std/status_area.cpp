#include "plugins/ui-std/status_area.h"

#include <string_view>
#include <vector>

#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "sdk/playback/playback_control.h"
#include "sdk/titleformat/titleformat_config.h"

namespace ui_std {

namespace {

constexpr uint32_t refreshing_events = play_callback_flag_new_track | play_callback_flag_stop |
                                       play_callback_flag_seek | play_callback_flag_pause |
                                       play_callback_flag_edited | play_callback_flag_dynamic_info |
                                       play_callback_flag_dynamic_info_track | play_callback_flag_time;

// Live playback fields, the decoder's track information and the time fields.
constexpr int full_playback_level = 3;

// The stored pattern's separator between the format and the time: a
// currency sign with three spaces on each side. The bar draws it as the
// edge between two parts, and a reader reads the parts without it.
constexpr std::string_view part_separator = "   \xC2\xA4   ";

// Room a part's text keeps between its edges.
constexpr int part_padding = 12;

std::vector<std::string> parts_of(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(part_separator, from)) != std::string::npos; from = at + part_separator.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

} // namespace

status_area::status_area(ui::HWND parent) : play_callback_impl_base(refreshing_events) {
    m_bar = ui::CreateWindowEx(0, ui::STATUSCLASSNAME, "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 0, 0, parent,
                               nullptr, nullptr, nullptr);
    refresh();
}

status_area::~status_area() = default;

int status_area::height() const {
    ui::RECT r{};
    ui::GetWindowRect(m_bar, &r);
    return r.bottom - r.top > 0 ? r.bottom - r.top : 22;
}

void status_area::override_text(const std::string& text) {
    m_override = text;
    show();
}

void status_area::revert() {
    m_override.reset();
    show();
}

std::string status_area::text() const {
    return m_override ? *m_override : m_now_playing;
}

void status_area::refresh() {
    m_now_playing.clear();
    service_ptr_t<titleformat_object> script;
    service_ptr_t<playback_control> playback;
    if (titleformat_config_get_compiled(titleformat_patterns::status_bar, script) &&
        std_api_try_get(playback)) {
        zcl::stringLite out;
        if (playback->playback_format_title(nullptr, out, script, nullptr, full_playback_level))
            m_now_playing = out.c_str();
    }
    show();
}

void status_area::show() {
    const std::vector<std::string> parts = parts_of(text());
    // Each part but the last as wide as its text; the last takes the rest.
    std::vector<int> edges(parts.size(), -1);
    if (parts.size() > 1) {
        ui::HDC dc = ui::GetDC(m_bar);
        if (auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_bar, ui::WM_GETFONT, 0, 0)))
            ui::SelectObject(dc, font);
        int right = 0;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            ui::SIZE extent{};
            ui::GetTextExtentPoint32(dc, parts[i].c_str(), static_cast<int>(parts[i].size()), &extent);
            right += extent.cx + part_padding;
            edges[i] = right;
        }
        ui::ReleaseDC(m_bar, dc);
    }
    ui::SendMessage(m_bar, ui::SB_SETPARTS, edges.size(), reinterpret_cast<ui::LPARAM>(edges.data()));
    for (std::size_t i = 0; i < parts.size(); ++i)
        ui::SendMessage(m_bar, ui::SB_SETTEXT, i, reinterpret_cast<ui::LPARAM>(parts[i].c_str()));
}

} // namespace ui_std
