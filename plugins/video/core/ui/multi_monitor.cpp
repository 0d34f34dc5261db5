#include "plugins/video/core/ui/multi_monitor.h"

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"

namespace {

struct walk {
    std::function<bool(ui::HMONITOR, const ui::MONITORINFOEX&)> visit; // false stops
};

ui::BOOL visit_monitor(ui::HMONITOR monitor, ui::HDC, ui::RECT*, ui::LPARAM param) {
    auto* w = reinterpret_cast<walk*>(param);
    ui::MONITORINFOEX info;
    if (!ui::GetMonitorInfo(monitor, &info)) return ui::TRUE;
    return w->visit(monitor, info) ? ui::TRUE : ui::FALSE;
}

ui::BOOL each_monitor(std::function<bool(ui::HMONITOR, const ui::MONITORINFOEX&)> visit) {
    walk w{std::move(visit)};
    return ui::EnumDisplayMonitors(nullptr, nullptr, &visit_monitor, reinterpret_cast<ui::LPARAM>(&w));
}

class monitor_init : public initquit {
public:
    void on_init() override { TheProgramStuff().AddMessageMap(&TheMultiMonitor()); }
    void on_quit() override {
        TheProgramStuff().RemoveMessageMap(&TheMultiMonitor());
        DestroyProgramServicesWindow();
    }
};

class services_window_at_stage_30 : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 30) CreateProgramServicesWindow();
    }
};

service_factory_single_ref_t<MultiMonitor> g_multi_monitor_factory(TheMultiMonitor());
service_factory_single_t<monitor_init> g_multi_monitor_init;
service_factory_single_t<services_window_at_stage_30> g_services_window_stage;

constexpr const char* kServicesClass = "DeridodProgramServices";
ui::HWND g_services_window = nullptr;

ui::LRESULT services_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    intptr_t result = 0;
    if (TheProgramStuff().Dispatch(msg, wparam, lparam, result)) return result;
    if (msg == ui::WM_NCDESTROY && hwnd == g_services_window) g_services_window = nullptr;
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

} // namespace

MultiMonitorImpl& TheMultiMonitor() {
    static service_impl_single_t<MultiMonitorImpl> monitors;
    return monitors;
}

boost::signals2::connection MultiMonitorImpl::ConnectChanged(std::function<void()> slot, bool at_front) {
    return m_changed.connect(std::move(slot), at_front ? boost::signals2::at_front : boost::signals2::at_back);
}

const std::vector<MultiMonitorImpl::record>& MultiMonitorImpl::list() {
    if (!m_read) Refresh();
    return m_monitors;
}

std::optional<std::string> MultiMonitorImpl::DeviceName(int index) {
    if (index < 0 || index >= static_cast<int>(list().size())) return std::nullopt;
    return m_monitors[static_cast<std::size_t>(index)].device;
}

bool MultiMonitorImpl::IsPrimary(int index) {
    if (index < 0 || index >= static_cast<int>(list().size())) return false;
    return m_monitors[static_cast<std::size_t>(index)].primary;
}

void MultiMonitorImpl::Refresh() {
    m_read = true;
    m_monitors.clear();
    each_monitor([this](ui::HMONITOR, const ui::MONITORINFOEX& info) {
        m_monitors.push_back({info.szDevice, (info.dwFlags & ui::MONITORINFOF_PRIMARY) != 0});
        return true;
    });
}

ui::BOOL MultiMonitorImpl::KeepInWorkArea(const std::string& device, ui::HWND window) {
    return each_monitor([&](ui::HMONITOR, const ui::MONITORINFOEX& info) {
        if (device != info.szDevice) return true;
        ui::RECT rect{};
        if (!ui::GetWindowRect(window, &rect)) return false;
        const ui::RECT& area = info.rcWork;
        int dx = 0, dy = 0;
        if (rect.left < area.left)
            dx = area.left - rect.left;
        else if (rect.right > area.right)
            dx = area.right - rect.right;
        if (rect.top < area.top)
            dy = area.top - rect.top;
        else if (rect.bottom > area.bottom)
            dy = area.bottom - rect.bottom;
        if (dx || dy)
            ui::SetWindowPos(window, nullptr, rect.left + dx, rect.top + dy, 0, 0,
                             ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        return false;
    });
}

ui::BOOL MultiMonitorImpl::MonitorRect(const std::string& device, ui::HMONITOR monitor, ui::RECT& out) {
    out = {0, 0, 0, 0};
    ui::MONITORINFO primary;
    if (ui::GetMonitorInfo(ui::MonitorFromPoint(ui::POINT{0, 0}, ui::MONITOR_DEFAULTTOPRIMARY), &primary))
        out = {0, 0, primary.rcMonitor.right - primary.rcMonitor.left, primary.rcMonitor.bottom - primary.rcMonitor.top};
    return each_monitor([&](ui::HMONITOR m, const ui::MONITORINFOEX& info) {
        if (monitor ? m != monitor : device != info.szDevice) return true;
        out = info.rcMonitor;
        return false;
    });
}

ui::HMONITOR MultiMonitorImpl::MonitorOfWindow(ui::HWND window) {
    if (ui::HMONITOR on = ui::MonitorFromWindow(window, ui::MONITOR_DEFAULTTONULL)) return on;
    if (list().empty()) return nullptr;
    // The walk reports a stop at the monitor found as FALSE: the monitor the
    // window now lies on is the answer, not the walk's result.
    KeepInWorkArea(m_monitors.front().device, window);
    return ui::MonitorFromWindow(window, ui::MONITOR_DEFAULTTONEAREST);
}

void MultiMonitorImpl::PlaceBeside(ui::HMONITOR monitor, const ui::RECT& anchor, ui::RECT& rect) {
    const int h = rect.bottom - rect.top;
    const int w = rect.right - rect.left;
    auto moved = [&](int dx, int dy) { return ui::RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy}; };
    ui::MONITORINFO info;
    if (!monitor || !ui::GetMonitorInfo(monitor, &info)) {
        rect = moved(anchor.right, anchor.top - h);
        return;
    }
    const ui::RECT& area = info.rcWork;
    ui::RECT placed = moved(anchor.right, anchor.top - h);
    if (placed.right > area.right) placed = moved(anchor.left - w, anchor.top - h);
    if (placed.top < area.top) {
        placed.bottom += area.top - placed.top;
        placed.top = area.top;
    }
    rect = placed;
}

bool MultiMonitorImpl::ProcessWindowMessage(uint32_t message, uintptr_t, intptr_t, intptr_t& result) {
    if (message != ui::WM_DISPLAYCHANGE) return false;
    Refresh();
    m_changed();
    result = 0;
    return false;
}

ui::HWND ProgramServicesWindow() {
    return g_services_window;
}

ui::HWND CreateProgramServicesWindow() {
    if (g_services_window && ui::IsWindow(g_services_window)) return g_services_window;
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = services_proc;
        wc.lpszClassName = kServicesClass;
        return ui::RegisterClass(&wc) != 0;
    }();
    if (!registered) return nullptr;
    g_services_window = ui::CreateWindowEx(0, kServicesClass, "", ui::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                           nullptr, nullptr);
    return g_services_window;
}

void DestroyProgramServicesWindow() {
    if (g_services_window && ui::IsWindow(g_services_window)) ui::DestroyWindow(g_services_window);
    g_services_window = nullptr;
}
