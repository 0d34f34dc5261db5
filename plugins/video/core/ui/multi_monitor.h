// The plug-in's list of display monitors: offered by name for full-screen
// video, their rectangles, keeping windows inside a monitor's work area and
// placing small popups beside an anchor. The list is read at first use and
// again at every display change that reaches the program
// services' hidden window, which then fires changed. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2.hpp>

#include "platform/ui/core/geometry.h"
#include "plugins/video/core/program_services.h"
#include "sdk/service/service.h"

class MultiMonitor : public service_base {
    TAM_SERVICE_INTERFACE(MultiMonitor, service_base,
                          {0xB693880E, 0x45E3, 0x4B80, {0xAC, 0xD2, 0x4B, 0x11, 0xE9, 0xDB, 0xA7, 0x2A}})
public:
    // 1. Called after each re-read of the list (at_front: before the slots
    // connected so far).
    virtual boost::signals2::connection ConnectChanged(std::function<void()> slot, bool at_front) = 0;
    // 2.
    virtual int64_t Count() = 0;
    // 3. None for an index below 0 or not below the count.
    virtual std::optional<std::string> DeviceName(int index) = 0;
    // 4. False for an index out of range.
    virtual bool IsPrimary(int index) = 0;
    // 5. Moves the window inside the work area of the monitor of that name
    // (left and top edges win); nothing for an unknown name. The monitor
    // walk's result, which callers ignore.
    virtual ui::BOOL KeepInWorkArea(const std::string& device, ui::HWND window) = 0;
    // 6. The primary screen's size, or the full rectangle of the monitor of
    // that handle (when given) or name.
    virtual ui::BOOL MonitorRect(const std::string& device, ui::HMONITOR monitor, ui::RECT& out) = 0;
    // 7. The monitor holding the window; a window on none is first moved
    // into the first monitor's work area (null with no monitor).
    virtual ui::HMONITOR MonitorOfWindow(ui::HWND window) = 0;
    // 8. The rectangle put right of the anchor with its bottom on the
    // anchor's top, left of it where the work area ends, and pushed down to
    // the work area's top.
    virtual void PlaceBeside(ui::HMONITOR monitor, const ui::RECT& anchor, ui::RECT& rect) = 0;
};

class MultiMonitorImpl : public MultiMonitor, public MessageMap {
public:
    boost::signals2::connection ConnectChanged(std::function<void()> slot, bool at_front) override;
    int64_t Count() override { return static_cast<int64_t>(list().size()); }
    std::optional<std::string> DeviceName(int index) override;
    bool IsPrimary(int index) override;
    ui::BOOL KeepInWorkArea(const std::string& device, ui::HWND window) override;
    ui::BOOL MonitorRect(const std::string& device, ui::HMONITOR monitor, ui::RECT& out) override;
    ui::HMONITOR MonitorOfWindow(ui::HWND window) override;
    void PlaceBeside(ui::HMONITOR monitor, const ui::RECT& anchor, ui::RECT& rect) override;

    // Reads the list again, in the order the monitors are enumerated.
    void Refresh();
    // WM_DISPLAYCHANGE: the list re-read and changed fired; the message is
    // left unhandled (result 0) so the window still gets it.
    bool ProcessWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result) override;

private:
    struct record {
        std::string device;
        bool primary = false;
    };
    // Read at first use rather than when the plug-in loads, so that loading
    // it starts no window system.
    const std::vector<record>& list();
    std::vector<record> m_monitors;
    bool m_read = false;
    boost::signals2::signal<void()> m_changed;
};

// The plug-in's one monitor list.
MultiMonitorImpl& TheMultiMonitor();

// The window through which the program services' message maps hear the
// window system's broadcasts: hidden, top-level, made once at init stage 30
// and gone at quit. Null before.
ui::HWND ProgramServicesWindow();
// Makes it now (idempotent); the start-up stage calls it. Main thread.
ui::HWND CreateProgramServicesWindow();
void DestroyProgramServicesWindow();
