#include "uilib/dialog/dialog_helpers.h"

#include <algorithm>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/window.h"
#include "uilib/win32_utils.h"

namespace {

int scale(int value, unsigned now, unsigned then) {
    return static_cast<int>(static_cast<int64_t>(value) * now / then);
}

ui::DWORD style_of(ui::HWND window) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_STYLE));
}

ui::DWORD ex_style_of(ui::HWND window) {
    return static_cast<ui::DWORD>(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE));
}

struct cascade_probe {
    ui::HWND self;
    ui::POINT corner;
    bool taken = false;
};

ui::BOOL probe_corner(ui::HWND hwnd, ui::LPARAM param) {
    auto* probe = reinterpret_cast<cascade_probe*>(param);
    if (hwnd == probe->self || !ui::IsWindowVisible(hwnd)) return ui::TRUE;
    ui::RECT rc{};
    if (ui::GetWindowRect(hwnd, &rc) && rc.left == probe->corner.x && rc.top == probe->corner.y) {
        probe->taken = true;
        return ui::FALSE;
    }
    return ui::TRUE;
}

} // namespace

bool window_rect_restored(ui::HWND window, ui::RECT& out) {
    // A minimized window keeps its place in the layer: the rectangle is the one.
    return ui::GetWindowRect(window, &out) != 0;
}

bool window_client_rect_on_screen(ui::HWND window, ui::RECT& out) {
    ui::RECT client{};
    if (!ui::GetClientRect(window, &client) || client.right <= client.left || client.bottom <= client.top)
        return false;
    ui::POINT corner{0, 0};
    if (!ui::ClientToScreen(window, &corner)) return false;
    out = {corner.x, corner.y, corner.x + client.right, corner.y + client.bottom};
    return true;
}

bool window_adjust_for_frame(ui::HWND window, ui::RECT& rect) {
    return ui::AdjustWindowRectEx(&rect, style_of(window), ui::FALSE, ex_style_of(window)) != 0;
}

void window_clamp_to_work_area(ui::RECT& rect, const ui::RECT& reference, ui::HWND window) {
    int left_margin = 0, right_margin = 0, bottom_margin = 0;
    if (window) {
        ui::RECT probe{0, 0, 100, 100};
        ui::AdjustWindowRectEx(&probe, style_of(window), ui::FALSE, ex_style_of(window));
        left_margin = probe.left < 0 ? -probe.left : 0;
        right_margin = probe.right > 100 ? probe.right - 100 : 0;
        bottom_margin = probe.bottom > 100 ? probe.bottom - 100 : 0;
    }
    ui::MONITORINFO info;
    const ui::POINT centre{(reference.left + reference.right) / 2, (reference.top + reference.bottom) / 2};
    if (!ui::GetMonitorInfo(ui::MonitorFromPoint(centre, ui::MONITOR_DEFAULTTONEAREST), &info)) return;
    ui::RECT area = info.rcWork;
    area.left -= left_margin;
    area.right += right_margin;
    area.bottom += bottom_margin;
    area.top -= bottom_margin;
    auto shift = [&rect](int dx, int dy) {
        rect.left += dx;
        rect.right += dx;
        rect.top += dy;
        rect.bottom += dy;
    };
    if (rect.right > area.right) shift(area.right - rect.right, 0);
    if (rect.bottom > area.bottom) shift(0, area.bottom - rect.bottom);
    if (rect.left < area.left) shift(area.left - rect.left, 0);
    if (rect.top < area.top) shift(0, area.top - rect.top);
}

bool window_position_capture(ui::HWND window, window_position_t& out) {
    ui::RECT client{};
    if (!window_client_rect_on_screen(window, client)) return false;
    out.width = client.right - client.left;
    out.height = client.bottom - client.top;
    out.x = client.left;
    out.y = client.top;
    ui::HWND owner = ui::GetParent(window);
    if (!owner) owner = ui::GetWindow(window, ui::GW_OWNER);
    ui::RECT owner_rect{};
    if (owner && window_rect_restored(owner, owner_rect)) {
        out.x -= owner_rect.left;
        out.y -= owner_rect.top;
    }
    const ui::SIZE dpi = dpi_of_window(window);
    out.dpiX = dpi.cx > 0 ? static_cast<uint32_t>(dpi.cx) : 0;
    out.dpiY = dpi.cy > 0 ? static_cast<uint32_t>(dpi.cy) : 0;
    return true;
}

bool window_position_apply(const window_position_t& record, ui::HWND window, window_clamp_fn clamp) {
    window_position_t r = record;
    const ui::SIZE dpi = dpi_of_window(window);
    if (dpi.cx > 0 && dpi.cy > 0) {
        if (r.dpiX != 0 && r.dpiX != static_cast<uint32_t>(dpi.cx)) {
            if (r.width != -1) r.width = scale(r.width, static_cast<unsigned>(dpi.cx), r.dpiX);
            if (r.x != window_position_t::position_unset)
                r.x = scale(r.x, static_cast<unsigned>(dpi.cx), r.dpiX);
        }
        if (r.dpiY != 0 && r.dpiY != static_cast<uint32_t>(dpi.cy)) {
            if (r.height != -1) r.height = scale(r.height, static_cast<unsigned>(dpi.cy), r.dpiY);
            if (r.y != window_position_t::position_unset)
                r.y = scale(r.y, static_cast<unsigned>(dpi.cy), r.dpiY);
        }
    }
    ui::RECT rect{};
    if (!window_client_rect_on_screen(window, rect)) return false;
    ui::UINT flags = ui::SWP_NOZORDER | ui::SWP_NOACTIVATE;
    if (r.width != -1 && r.height != -1 && (style_of(window) & ui::WS_THICKFRAME)) {
        rect.right = rect.left + r.width;
        rect.bottom = rect.top + r.height;
    } else {
        flags |= ui::SWP_NOSIZE;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    auto move_to = [&](int x, int y) { rect = {x, y, x + width, y + height}; };
    const bool placed = r.x != window_position_t::position_unset && r.y != window_position_t::position_unset;
    ui::HWND owner = ui::GetParent(window);
    if (!owner) owner = ui::GetWindow(window, ui::GW_OWNER);
    ui::RECT owner_rect{};
    const bool have_owner = owner && window_rect_restored(owner, owner_rect);
    if (have_owner) {
        if (!placed)
            move_to((owner_rect.left + owner_rect.right) / 2 - width / 2,
                    (owner_rect.top + owner_rect.bottom) / 2 - height / 2);
        else
            move_to(owner_rect.left + r.x, owner_rect.top + r.y);
    } else if (placed) {
        move_to(r.x, r.y);
    }
    if (!window_adjust_for_frame(window, rect)) return false;

    const int step = std::max(ui::GetSystemMetrics(ui::SM_CYCAPTION), 1);
    for (;;) {
        cascade_probe probe{window, {rect.left, rect.top}};
        ui::EnumThreadWindows(0, &probe_corner, reinterpret_cast<ui::LPARAM>(&probe));
        if (!probe.taken) break;
        rect.left += step;
        rect.right += step;
        rect.top += step;
        rect.bottom += step;
    }
    ui::RECT reference{0, 0, 1, 1};
    if (have_owner) ui::GetWindowRect(owner, &reference);
    clamp(rect, reference, window);
    return ui::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, flags) != 0;
}

ui::INT_PTR dialog_proc_object_thunk(ui::HWND window, ui::UINT message, ui::WPARAM wparam,
                                     ui::LPARAM lparam) {
    dialog_proc_object* object = nullptr;
    if (message == ui::WM_INITDIALOG) {
        object = reinterpret_cast<dialog_proc_object*>(lparam);
        if (!object) return 0;
        object->m_hwnd = window;
        ui::SetWindowLongPtr(window, ui::DWLP_USER, lparam);
        if (!object->m_modal.registered) {
            object->m_modal.registered = true;
            object->m_modal.active = true;
            object->m_modal.window = window;
            ModalDialog_Switch(object->m_modal);
        }
    } else {
        object = reinterpret_cast<dialog_proc_object*>(ui::GetWindowLongPtr(window, ui::DWLP_USER));
    }
    if (!object) return 0;
    const ui::INT_PTR result = object->on_message(message, wparam, lparam);
    // A dialog that is gone holds off no other.
    if (message == ui::WM_NCDESTROY && object->m_modal.active) {
        ModalDialog_Switch(object->m_modal);
        object->m_modal.active = false;
    }
    return result;
}
