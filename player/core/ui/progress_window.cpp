// The progress window over the run's state: controls set up from the flags,
// refreshed from progress_window_state, buttons passed to the run.
#include "player/core/ui/progress_window.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "player/core/res/core_dialogs.h"
#include "uilib/list/list_tooltips.h"
#include "uilib/win32_utils.h"

namespace tlyn_core {

namespace r = res;

namespace {

using tp = threaded_process;

void set_style_bit(ui::HWND hwnd, ui::LONG_PTR bit, bool on) {
    const ui::LONG_PTR style = ui::GetWindowLongPtr(hwnd, ui::GWL_STYLE);
    ui::SetWindowLongPtr(hwnd, ui::GWL_STYLE, on ? (style | bit) : (style & ~bit));
}

} // namespace

int progress_window_template(uint32_t flags) {
    if (flags & tp::flag_dual_progress) return r::progress_dual_dialog;
    if (flags & tp::flag_item_line) return r::progress_item_dialog;
    return r::progress_dialog;
}

void center_window_on(ui::HWND window, ui::HWND over, bool activate) {
    ui::RECT mine{};
    ui::GetWindowRect(window, &mine);
    ui::RECT target{};
    ui::MONITORINFO monitor;
    if (over && ui::GetWindowRect(over, &target)) {
        ui::GetMonitorInfo(ui::MonitorFromWindow(over, ui::MONITOR_DEFAULTTONEAREST), &monitor);
    } else {
        ui::GetMonitorInfo(ui::MonitorFromWindow(window, ui::MONITOR_DEFAULTTONEAREST), &monitor);
        target = monitor.rcWork;
    }
    const int width = mine.right - mine.left;
    const int height = mine.bottom - mine.top;
    const ui::RECT& work = monitor.rcWork;
    int x = target.left + (target.right - target.left - width) / 2;
    int y = target.top + (target.bottom - target.top - height) / 2;
    x = std::max<int>(work.left, std::min<int>(x, work.right - width));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
    ui::UINT flags = ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_SHOWWINDOW;
    if (!activate) flags |= ui::SWP_NOACTIVATE;
    ui::SetWindowPos(window, nullptr, x, y, 0, 0, flags);
}

progress_window::progress_window(progress_dialog& run, uint32_t flags, ui::HWND owner,
                                 const std::string& title)
    : m_run(run), m_flags(flags), m_owner(owner), m_title(title) {
    ui::CreateDialogParam(r::module(), progress_window_template(flags), owner, &proc,
                          reinterpret_cast<ui::LPARAM>(this));
    if (!m_hwnd) throw std::runtime_error("The progress window could not be made");
}

progress_window::~progress_window() {
    destroy();
}

void progress_window::destroy() {
    if (m_destroying) return;
    m_destroying = true;
    if (m_hwnd && ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
}

ui::INT_PTR progress_window::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        auto* self = reinterpret_cast<progress_window*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        self->m_hwnd = hwnd;
        self->init();
        return (self->m_flags & tp::flag_no_focus) ? ui::FALSE : ui::TRUE;
    }
    auto* self = reinterpret_cast<progress_window*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    if (!self) return ui::FALSE;
    switch (msg) {
    case ui::WM_COMMAND:
        if (ui::HIWORD(wparam) != ui::BN_CLICKED) return ui::FALSE;
        switch (ui::LOWORD(wparam)) {
        case r::progress_abort:
            self->m_run.press_abort();
            return ui::TRUE;
        case r::progress_minimize:
            self->m_run.press_minimize();
            return ui::TRUE;
        case r::progress_pause:
            self->m_run.press_pause(ui::SendDlgItemMessage(hwnd, r::progress_pause, ui::BM_GETCHECK, 0, 0) ==
                                    ui::BST_CHECKED);
            self->update(self->m_run.state());
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    case ui::WM_DESTROY:
        // Gone with its owner, say: the run ends as the window's end asks.
        if (!self->m_destroying) {
            self->m_destroying = true;
            self->m_run.close();
        }
        return ui::FALSE;
    case ui::WM_NCDESTROY:
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
        self->m_hwnd = nullptr;
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

void progress_window::init() {
    ui::HWND bar = ui::GetDlgItem(m_hwnd, r::progress_bar);
    if (m_flags & tp::flag_progress_bar) {
        ui::SendMessage(bar, ui::PBM_SETRANGE32, 0, 100);
    } else {
        set_style_bit(bar, ui::PBS_MARQUEE, true);
        ui::SendMessage(bar, ui::PBM_SETMARQUEE, ui::TRUE, 0);
    }
    if (ui::HWND second = ui::GetDlgItem(m_hwnd, r::progress_secondary_bar)) {
        if (m_flags & tp::flag_dual_progress)
            ui::SendMessage(second, ui::PBM_SETRANGE32, 0, 100);
        else
            ui::EnableWindow(second, ui::FALSE);
    }

    ui::HWND pause = ui::GetDlgItem(m_hwnd, r::progress_pause);
    ui::HWND minimize = ui::GetDlgItem(m_hwnd, r::progress_minimize);
    const bool can_pause = (m_flags & tp::flag_allow_pause) != 0;
    const bool can_minimize = (m_flags & tp::flag_allow_minimize) != 0;
    if (can_pause && !can_minimize) {
        // Pause takes the place of the missing Minimize.
        ui::RECT place{};
        ui::GetWindowRect(minimize, &place);
        ui::POINT corner{place.left, place.top};
        ui::ScreenToClient(m_hwnd, &corner);
        ui::SetWindowPos(pause, nullptr, corner.x, corner.y, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        ui::ShowWindow(minimize, ui::SW_HIDE);
    } else {
        if (!can_pause) ui::ShowWindow(pause, ui::SW_HIDE);
        if (!can_minimize) ui::ShowWindow(minimize, ui::SW_HIDE);
    }
    if (!(m_flags & tp::flag_item_line)) {
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::progress_item), ui::FALSE);
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::progress_item_caption), ui::FALSE);
    }
    if (!(m_flags & tp::flag_allow_abort)) {
        ui::EnableWindow(ui::GetDlgItem(m_hwnd, r::progress_abort), ui::FALSE);
        set_style_bit(m_hwnd, ui::WS_SYSMENU, false);
    }
    ui::SetWindowText(m_hwnd, m_title.c_str());
}

void progress_window::update(const progress_window_state& state) {
    if (!m_hwnd) return;
    if (state.title != m_title) {
        m_title = state.title;
        ui::SetWindowText(m_hwnd, m_title.c_str());
    }
    if ((m_flags & tp::flag_item_line) && (state.item != m_item || state.item_is_path != m_item_is_path))
        set_item(state.item, state.item_is_path);
    if ((m_flags & tp::flag_progress_bar) && static_cast<int>(state.percent) != m_percent) {
        m_percent = static_cast<int>(state.percent);
        ui::SendDlgItemMessage(m_hwnd, r::progress_bar, ui::PBM_SETPOS, state.percent, 0);
    }
    if ((m_flags & tp::flag_dual_progress) && static_cast<int>(state.secondary) != m_secondary) {
        m_secondary = static_cast<int>(state.secondary);
        ui::SendDlgItemMessage(m_hwnd, r::progress_secondary_bar, ui::PBM_SETPOS, state.secondary, 0);
    }
    if (state.paused != m_paused) {
        m_paused = state.paused;
        const ui::WPARAM bar_state = m_paused ? ui::PBST_PAUSED : ui::PBST_NORMAL;
        for (int id : {r::progress_bar, r::progress_secondary_bar})
            if (ui::HWND bar = ui::GetDlgItem(m_hwnd, id))
                ui::SendMessage(bar, ui::PBM_SETSTATE, bar_state, 0);
    }
    if (state.visible && !m_shown) show(state.has_focus);
}

void progress_window::set_item(const std::string& text, bool is_path) {
    ui::HWND label = ui::GetDlgItem(m_hwnd, r::progress_item);
    if (is_path != m_item_is_path) {
        ui::SetWindowText(label, "");
        set_style_bit(label, ui::SS_PATHELLIPSIS, is_path);
    }
    m_item = text;
    m_item_is_path = is_path;
    ui::SetWindowText(label, tooltip_escape_ampersands(text).c_str());
}

void progress_window::show(bool take_focus) {
    m_shown = true;
    if (m_owner) {
        // Beside the owner's work, the window never takes the activation.
        center_window_on(m_hwnd, m_owner, false);
        ui::ShowWindow(m_hwnd, ui::SW_SHOWNA);
    } else {
        center_window_on(m_hwnd, nullptr, take_focus);
    }
}

void progress_window::release_activation() {
    if (m_hwnd) zcl::activate_parent_if_active(m_hwnd);
}

} // namespace tlyn_core
