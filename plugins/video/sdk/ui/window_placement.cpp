#include "plugins/video/sdk/ui/window_placement.h"

#include <algorithm>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "sdk/config/config_object.h"
#include "sdk/service/exceptions.h"

namespace deridod_sdk {
namespace {

constexpr GUID kRememberWindowPositions = {
    0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}};

constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
constexpr int kShowNormal = 1;

ui::BOOL add_monitor(ui::HMONITOR, ui::HDC, ui::RECT* area, ui::LPARAM param) {
    auto* all = reinterpret_cast<ui::RECT*>(param);
    if (all->right <= all->left || all->bottom <= all->top) {
        *all = *area;
    } else {
        all->left = std::min(all->left, area->left);
        all->top = std::min(all->top, area->top);
        all->right = std::max(all->right, area->right);
        all->bottom = std::max(all->bottom, area->bottom);
    }
    return ui::TRUE;
}

void strict_clamp(ui::RECT& rect, const ui::RECT& reference, ui::HWND) {
    ClampToWorkArea(rect, reference);
}

} // namespace

bool RememberWindowPositions() {
    config_object::ptr object;
    if (!config_object::g_find(object, kRememberWindowPositions)) throw exception_service_not_found();
    return config_object::g_get_data_bool(kRememberWindowPositions, true);
}

WindowPlacement WindowPlacementOf(ui::HWND window) {
    WindowPlacement placement;
    if (!RememberWindowPositions()) return placement;
    // The layer keeps a window's place while it is minimized, so its window
    // rectangle is the normal one.
    ui::RECT rect{};
    if (!ui::IsWindow(window) || !ui::GetWindowRect(window, &rect)) return WindowPlacement();
    placement.length = kWindowPlacementSize;
    placement.show_command = ui::IsIconic(window) ? kShowMinimized
                             : ui::IsZoomed(window) ? kShowMaximized
                                                    : kShowNormal;
    if (!ui::IsWindowVisible(window)) placement.show_command = 0;
    placement.min_x = placement.min_y = placement.max_x = placement.max_y = -1;
    placement.left = rect.left;
    placement.top = rect.top;
    placement.right = rect.right;
    placement.bottom = rect.bottom;
    return placement;
}

bool ApplyWindowPlacement(const WindowPlacement& placement, ui::HWND window) {
    if (!RememberWindowPositions()) return false;
    const WindowPlacement p = placement;
    if (p.length != kWindowPlacementSize) return false;
    ui::RECT all{0, 0, 0, 0};
    const ui::RECT normal{p.left, p.top, p.right, p.bottom};
    const int64_t width = int64_t(p.right) - p.left, height = int64_t(p.bottom) - p.top;
    if (ui::EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<ui::LPARAM>(&all)) &&
        (width > 4 * (int64_t(all.right) - all.left) || height > 4 * (int64_t(all.bottom) - all.top)))
        return false;
    if (p.show_command == 0 || !ui::MonitorFromRect(&normal, ui::MONITOR_DEFAULTTONULL)) return false;
    if (!ui::SetWindowPos(window, nullptr, p.left, p.top, p.right - p.left, p.bottom - p.top,
                          ui::SWP_NOZORDER | ui::SWP_NOACTIVATE))
        return false;
    ui::ShowWindow(window, static_cast<int>(p.show_command));
    return true;
}

void cfg_window_size_read(cfg_window_size& variable, ui::HWND window) {
    ui::RECT rect{};
    if (RememberWindowPositions() && ui::GetWindowRect(window, &rect))
        variable.set({rect.right - rect.left, rect.bottom - rect.top});
    else
        variable.set({});
}

bool cfg_window_size_check(const cfg_window_size& variable, ui::HWND window) {
    const WindowSize size = variable.get();
    if (!RememberWindowPositions() || size.width <= 0 || size.height <= 0) return false;
    return ui::SetWindowPos(window, nullptr, 0, 0, size.width, size.height,
                            ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE) != 0;
}

bool window_placement_default(window_position_t& record) {
    if (record.width != -1 || record.height != -1) return false;
    record.width = 610;
    record.height = 350;
    record.x = record.y = window_position_t::position_unset;
    record.dpiX = record.dpiY = 96;
    return true;
}

bool window_placement_apply(const window_position_t& record, ui::HWND window) {
    return ::window_position_apply(record, window, &strict_clamp);
}

void ClampToWorkArea(ui::RECT& rect, const ui::RECT& reference) {
    // Without a window the shared clamp allows no frame past the area.
    window_clamp_to_work_area(rect, reference, nullptr);
}

void window_position_capture(ui::HWND& window, window_position_t& record) {
    if (!window) return;
    window_position_t captured = record;
    if (::window_position_capture(window, captured)) record = captured;
    window = nullptr;
}

} // namespace deridod_sdk
