#include "plugins/ui-std/status_area.h"

#include <vector>

#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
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
    const auto length = static_cast<size_t>(ui::SendMessage(m_bar, ui::SB_GETTEXTLENGTH, 0, 0) & 0xFFFF);
    std::vector<char> buffer(length + 1);
    ui::SendMessage(m_bar, ui::SB_GETTEXT, 0, reinterpret_cast<ui::LPARAM>(buffer.data()));
    return std::string(buffer.data());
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
    const std::string& shown = m_override ? *m_override : m_now_playing;
    ui::SendMessage(m_bar, ui::SB_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(shown.c_str()));
}

} // namespace ui_std
