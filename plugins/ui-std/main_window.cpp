#include "plugins/ui-std/main_window.h"

#include <algorithm>
#include <stdexcept>

#include "platform/system/main_loop.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/ui-std/config_manager.h"
#include "plugins/ui-std/frame_keys.h"
#include "plugins/ui-std/main_menu_bar.h"
#include "plugins/ui-std/panel_host.h"
#include "plugins/ui-std/playlist_tabs.h"
#include "plugins/ui-std/playlist_view.h"
#include "plugins/ui-std/status_area.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"
#include "sdk/titleformat/titleformat_config.h"
#include "sdk/ui/keyboard_shortcut.h"
#include "sdk/ui/menu_helpers.h"

namespace ui_std {

namespace {

// The Exit command of the File menu.
constexpr GUID exit_command = {0x6D38C73A, 0x15D8, 0x472C, {0x8E, 0x68, 0x6F, 0x94, 0x6B, 0x82, 0xEC, 0xB4}};

constexpr ui::UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr ui::UINT WM_SETTINGCHANGE = 0x001A;

// The splitter band's width.
constexpr int splitter_width = 5;

platform::window_handle handle_of(ui::HWND hwnd) {
    return platform::window_handle{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd))};
}

} // namespace

// Keeps the frame's title on the playing track: formatted anew when a track
// starts, its tags change or the stream names a new title; the core's
// identity once playback stops. The time and seek events leave it be, so
// the desktop hears of a new title only when there is one.
class main_window::title_follower : private play_callback_impl_base {
public:
    explicit title_follower(ui::HWND frame)
        : play_callback_impl_base(play_callback_flag_new_track | play_callback_flag_stop |
                                  play_callback_flag_edited | play_callback_flag_dynamic_info_track),
          m_frame(frame) {
        refresh();
    }

    void refresh() {
        std::string title = core_full_version;
        service_ptr_t<titleformat_object> script;
        service_ptr_t<playback_control> playback;
        if (titleformat_config_get_compiled(titleformat_patterns::main_window_title, script) &&
            std_api_try_get(playback)) {
            zcl::stringLite out;
            if (playback->playback_format_title(nullptr, out, script, nullptr, titles_level) &&
                !out.is_empty())
                title = out.c_str();
        }
        if (title == m_shown) return;
        m_shown = title;
        ui::SetWindowText(m_frame, title.c_str());
    }

private:
    // The playing state and the decoder's track information (a stream's
    // own title), without the time fields.
    static constexpr int titles_level = 2;

    void on_playback_new_track(const metadb_handle_ptr&) override { refresh(); }
    void on_playback_stop(int) override { refresh(); }
    void on_playback_edited(const metadb_handle_ptr&) override { refresh(); }
    void on_playback_dynamic_info_track(const file_info&) override { refresh(); }

    ui::HWND m_frame;
    std::string m_shown = core_full_version;
};

void main_window::register_class() {
    static const bool registered = [] {
        ui::register_controls();
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &main_window::proc;
        wc.lpszClassName = main_window_class;
        wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
        ui::RegisterClass(&wc);
        return true;
    }();
    (void)registered;
}

main_window::main_window(user_interface_hook hook, uint32_t flags, config_manager& config)
    : m_hook(hook), m_config(config) {
    register_class();
    m_hwnd = ui::CreateWindowEx(0, main_window_class, core_full_version,
                                ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, 100, 100, 800, 600, nullptr,
                                nullptr, nullptr, this);
    if (!m_hwnd) throw std::runtime_error("The main window could not be made.");
    m_bar = std::make_unique<main_menu_bar>(m_hwnd);
    m_tabs = std::make_unique<playlist_tabs>(m_hwnd, playlist_tabs_id);
    m_list = std::make_unique<playlist_view>(m_hwnd, playlist_view_id);
    m_status = std::make_unique<status_area>(m_hwnd);
    m_title = std::make_unique<title_follower>(m_hwnd);
    m_panels = std::make_unique<panel_host>(m_hwnd, m_config, [this] { lay_out(); });
    m_keys = std::make_unique<frame_keys>(*this);
    lay_out();
    if (!(flags & user_interface_flags::hide)) activate();
}

main_window::~main_window() {
    if (ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
    release_parts();
}

void main_window::release_parts() {
    m_keys.reset();
    m_title.reset();
    m_panels.reset();
    m_status.reset();
    m_list.reset();
    m_tabs.reset();
    m_bar.reset();
}

void main_window::activate() {
    if (!ui::IsWindow(m_hwnd)) return;
    ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    ui::SetForegroundWindow(m_hwnd);
    if (m_list) ui::SetFocus(m_list->handle());
}

void main_window::hide() {
    if (ui::IsWindow(m_hwnd)) ui::ShowWindow(m_hwnd, ui::SW_HIDE);
}

bool main_window::is_visible() const {
    return ui::IsWindow(m_hwnd) && ui::IsWindowVisible(m_hwnd);
}

void main_window::override_status(const std::string& text) {
    if (m_status) m_status->override_text(text);
}

void main_window::revert_status() {
    if (m_status) m_status->revert();
}

void main_window::show_now_playing() {
    activate();
    if (!m_list) return;
    playlist_manager::ptr manager = playlist_manager::get();
    std::size_t playlist = SIZE_MAX;
    std::size_t item = SIZE_MAX;
    if (manager->get_playing_item_location(&playlist, &item) && playlist == manager->get_active_playlist())
        m_list->focus_row(item);
}

void main_window::lay_out() {
    if (!m_list || !m_status || !m_tabs) return;
    ui::RECT client;
    ui::GetClientRect(m_hwnd, &client);
    // The status bar places itself along the bottom when told of the size;
    // the menu bar lies above the client area.
    ui::SendMessage(m_status->handle(), ui::WM_SIZE, 0, 0);
    const int top = m_tabs->height();
    ui::SetWindowPos(m_tabs->handle(), nullptr, 0, 0, client.right, top,
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    const int bottom = client.bottom - m_status->height();
    const int height = bottom > top ? bottom - top : 0;
    int list_width = client.right;
    if (m_panels && m_panels->visible()) {
        // The list keeps a sliver however wide the stored area is.
        const int area = std::min(m_panels->width(), std::max(0, client.right - splitter_width - 40));
        list_width = std::max(0, client.right - area - splitter_width);
        ui::SetWindowPos(m_panels->handle(), nullptr, list_width + splitter_width, top, area, height,
                         ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }
    ui::SetWindowPos(m_list->handle(), nullptr, 0, top, list_width, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

ui::RECT main_window::splitter() const {
    if (!m_panels || !m_panels->visible() || !m_list) return {};
    ui::RECT list{};
    ui::GetWindowRect(m_list->handle(), &list);
    ui::POINT corner{list.right, list.top};
    ui::ScreenToClient(m_hwnd, &corner);
    return {corner.x, corner.y, corner.x + splitter_width, corner.y + (list.bottom - list.top)};
}

ui::LRESULT main_window::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        auto* self = static_cast<main_window*>(cs->lpCreateParams);
        self->m_hwnd = hwnd;
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<main_window*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    if (!self) return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    if (self->m_hook) {
        bool handled = false;
        const intptr_t answer = self->m_hook(handle_of(hwnd), msg, static_cast<uintptr_t>(wparam),
                                             static_cast<intptr_t>(lparam), &handled);
        if (handled) return answer;
    }
    return self->on_message(msg, wparam, lparam);
}

ui::LRESULT main_window::on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (ui::menu_bar_key(m_hwnd, msg, wparam)) return 0;
    switch (msg) {
    case ui::WM_SIZE:
        lay_out();
        return 0;
    case ui::WM_LBUTTONDOWN: {
        const ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        const ui::RECT band = splitter();
        if (at.x >= band.left && at.x < band.right && at.y >= band.top && at.y < band.bottom) {
            m_drag = at.x - band.left;
            ui::SetCapture(m_hwnd);
            return 0;
        }
        ui::menu_bar_leave(m_hwnd);
        break;
    }
    case ui::WM_MOUSEMOVE:
        if (m_drag >= 0 && m_panels) {
            ui::RECT client;
            ui::GetClientRect(m_hwnd, &client);
            m_panels->set_width(client.right - (ui::GET_X_LPARAM(lparam) - m_drag) - splitter_width);
            return 0;
        }
        break;
    case ui::WM_LBUTTONUP:
        if (m_drag >= 0) {
            m_drag = -1;
            ui::ReleaseCapture();
            return 0;
        }
        break;
    case ui::WM_RBUTTONDOWN:
    case ui::WM_NCLBUTTONDOWN:
        // A press on the frame outside the list takes the keyboard out of
        // the bar (a press on the bar opens a top item instead).
        ui::menu_bar_leave(m_hwnd);
        break;
    case ui::WM_INITMENU:
        if (m_bar) m_bar->rebuild();
        return 0;
    case ui::WM_COMMAND:
        // Menu commands come with high word 0 and no control.
        if (lparam == 0 && ui::HIWORD(wparam) == 0 && m_bar) {
            m_bar->execute(ui::LOWORD(wparam));
            return 0;
        }
        break;
    case ui::WM_NOTIFY: {
        ui::LRESULT result = 0;
        const auto& header = *reinterpret_cast<const ui::NMHDR*>(lparam);
        if (m_list && m_list->on_notify(header, result)) return result;
        if (m_tabs && m_tabs->on_notify(header, result)) return result;
        break;
    }
    case ui::WM_CONTEXTMENU:
        if (m_list && reinterpret_cast<ui::HWND>(wparam) == m_list->handle()) {
            m_list->context_menu(ui::POINT{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)});
            return 0;
        }
        if (m_list && reinterpret_cast<ui::HWND>(wparam) == m_list->header()) {
            m_list->column_menu(ui::POINT{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)});
            return 0;
        }
        break;
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN:
        if (offer_key_to_shortcuts(static_cast<ui::UINT>(wparam))) return 0;
        break;
    case ui::WM_SETFOCUS:
        if (m_list) ui::SetFocus(m_list->handle());
        return 0;
    case ui::WM_CLOSE:
        // Closing the window ends the program, as File > Exit does.
        run_main_command(exit_command);
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        m_config.theme_changed();
        break;
    case ui::WM_DESTROY:
        release_parts();
        break;
    case ui::WM_NCDESTROY:
        ui::SetWindowLongPtr(m_hwnd, ui::GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return ui::DefWindowProc(m_hwnd, msg, wparam, lparam);
}

} // namespace ui_std
