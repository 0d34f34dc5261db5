/*
 * Takes key-down messages from the main loop before the focused control gets them, so that Tab, F6
 * and the playlist keys work across the whole frame. filter_message decides whether the key
 * concerns the frame, and on_key picks the action and returns true for a key it has used up. The
 * stops and areas are collected from the live windows at each key press, so panels may come and go
 * without telling this class.
 */
#include "plugins/ui-std/frame_keys.h"

#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "plugins/ui-std/main_window.h"
#include "plugins/ui-std/panel_host.h"
#include "plugins/ui-std/playlist_tabs.h"
#include "plugins/ui-std/playlist_view.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/core_api.h"

namespace ui_std {

namespace {

constexpr ui::UINT VK_F6 = ui::VK_F1 + 5;

// Null when the registry or its v2 interface is absent; the constructor then registers nothing and
// the destructor has nothing to undo.
service_ptr_t<message_loop_registry_v2> loop_registry() {
    service_ptr_t<message_loop_registry> registry;
    service_ptr_t<message_loop_registry_v2> ranges;
    if (std_api_try_get(registry)) registry->service_query_t(ranges);
    return ranges;
}

// Reads the window's own visible style, which stays set when only a parent is hidden. The callers
// walk from the top down and so meet a hidden parent first.
bool usable(ui::HWND hwnd) {
    return (ui::GetWindowLongPtr(hwnd, ui::GWL_STYLE) & ui::WS_VISIBLE) && ui::IsWindowEnabled(hwnd);
}

// The tab stops below the window in z-order, depth first: a window with
// WS_TABSTOP is one stop with whatever lies inside it, any other shown
// window is walked into.
void collect_stops(ui::HWND parent, std::vector<ui::HWND>& out) {
    for (ui::HWND c = ui::GetWindow(parent, ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
        // Skipping here drops the whole subtree, so a control in a hidden or disabled panel is
        // never a stop.
        if (!usable(c)) continue;
        if (ui::GetWindowLongPtr(c, ui::GWL_STYLE) & ui::WS_TABSTOP)
            out.push_back(c);
        else
            collect_stops(c, out);
    }
}

bool inside(ui::HWND outer, ui::HWND hwnd) {
    for (ui::HWND w = hwnd; w; w = ui::GetParent(w))
        if (w == outer) return true;
    return false;
}

// Selects the whole text of a control that says it has a selection, as a dialog does when Tab
// enters an edit box.
void focus_control(ui::HWND control) {
    ui::SetFocus(control);
    if (ui::SendMessage(control, ui::WM_GETDLGCODE, 0, 0) & ui::DLGC_HASSETSEL)
        ui::SendMessage(control, ui::EM_SETSEL, 0, -1);
}

} // namespace

frame_keys::frame_keys(main_window& window) : m_window(window) {
    if (auto registry = loop_registry()) {
        registry->add_message_filter(this, ui::WM_KEYDOWN, ui::WM_KEYDOWN);
        m_registered = true;
    }
}

frame_keys::~frame_keys() {
    if (!m_registered) return;
    if (auto registry = loop_registry()) registry->remove_message_filter(this);
}

ui::HWND frame_keys::next_tab_stop(ui::HWND frame, ui::HWND from, bool previous) {
    std::vector<ui::HWND> stops;
    collect_stops(frame, stops);
    if (stops.empty()) return nullptr;
    const std::size_t n = stops.size();
    // The value n stands for "not found": the focus is in none of the stops, and the walk then
    // starts at one end.
    std::size_t at = n;
    for (std::size_t i = 0; i < n; ++i)
        if (inside(stops[i], from)) at = i;
    if (at == n) return previous ? stops.back() : stops.front();
    // With three stops, going back from the first gives (0 + 3 - 1) % 3 = 2, the last. Adding n
    // before subtracting keeps the unsigned index from running below zero.
    return stops[previous ? (at + n - 1) % n : (at + 1) % n];
}

bool frame_keys::filter_message(platform::message* msg) {
    const ui::HWND frame = m_window.handle();
    const ui::MSG m = ui::to_msg(*msg);
    // The filter hears key-downs of other windows too; those outside the frame pass through.
    if (m.message != ui::WM_KEYDOWN || !m.hwnd || !ui::IsWindow(frame) || !inside(frame, m.hwnd)) return false;
    // While the keyboard is in the bar every key is the bar's.
    if (ui::detail::menu_bar_hot_index(frame) >= 0 || ui::detail::menu_bar_open_index(frame) >= 0) return false;
    return on_key(m.hwnd, static_cast<ui::UINT>(m.wParam));
}

bool frame_keys::on_key(ui::HWND target, ui::UINT vk) {
    const bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
    const bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
    const bool alt = ui::GetKeyState(ui::VK_MENU) < 0;
    if (alt) return false;
    if (vk == ui::VK_TAB && ctrl) {
        next_playlist(shift);
        return true;
    }
    // Shift gives the direction for Ctrl+Tab, but here the key itself does, so Ctrl+Shift with a
    // page key is left to the control.
    if ((vk == ui::VK_NEXT || vk == ui::VK_PRIOR) && ctrl && !shift) {
        next_playlist(vk == ui::VK_PRIOR);
        return true;
    }
    if (ctrl) return false;
    if (vk == ui::VK_TAB) {
        ui::MSG m{};
        m.hwnd = target;
        m.message = ui::WM_KEYDOWN;
        m.wParam = vk;
        // The message goes along in lParam, so a control can answer for this very key and not only
        // in general.
        const ui::LRESULT code =
            ui::SendMessage(target, ui::WM_GETDLGCODE, vk, reinterpret_cast<ui::LPARAM>(&m));
        if (code & (ui::DLGC_WANTTAB | ui::DLGC_WANTALLKEYS)) return false;
        if (ui::HWND next = next_tab_stop(m_window.handle(), target, shift)) focus_control(next);
        // The key is used up even when no stop was found, so the control does not get a Tab it
        // never asked for.
        return true;
    }
    if (vk == VK_F6) {
        next_area(target, shift);
        return true;
    }
    return false;
}

void frame_keys::next_area(ui::HWND focus, bool previous) {
    std::vector<ui::HWND> areas;
    if (playlist_tabs* tabs = m_window.tabs()) areas.push_back(tabs->handle());
    if (playlist_view* list = m_window.list()) areas.push_back(list->handle());
    if (panel_host* panels = m_window.panels(); panels && panels->visible()) areas.push_back(panels->handle());
    const std::size_t n = areas.size();
    std::size_t at = n;
    for (std::size_t i = 0; i < n; ++i)
        if (inside(areas[i], focus)) at = i;
    // Tries each area once, starting beside the current one and ending with it. With three areas
    // and the focus in the last, forward goes 0, 1, 2; with the focus in none of them, backward
    // goes 2, 1, 0.
    for (std::size_t step = 1; step <= n; ++step) {
        std::size_t i = 0;
        if (at == n)
            i = previous ? n - step : step - 1;
        else
            i = previous ? (at + n - step) % n : (at + step) % n;
        const ui::HWND area = areas[i];
        if (!usable(area)) continue;
        if (ui::GetWindowLongPtr(area, ui::GWL_STYLE) & ui::WS_TABSTOP) {
            focus_control(area);
            return;
        }
        std::vector<ui::HWND> stops;
        collect_stops(area, stops);
        // An area with nothing to focus, such as a panel host without controls, is passed over for
        // the next.
        if (stops.empty()) continue;
        focus_control(stops.front());
        return;
    }
}

void frame_keys::next_playlist(bool previous) {
    playlist_manager::ptr manager = playlist_manager::get();
    const std::size_t count = manager->get_playlist_count();
    if (count == 0) return;
    const std::size_t active = manager->get_active_playlist();
    std::size_t next = 0;
    // An active index outside the list means that no playlist is active: forward then starts at
    // the first and backward at the last.
    if (active >= count)
        next = previous ? count - 1 : 0;
    else
        next = previous ? (active + count - 1) % count : (active + 1) % count;
    manager->set_active_playlist(next);
}

} // namespace ui_std
