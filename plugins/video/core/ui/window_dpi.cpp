#include "plugins/video/core/ui/window_dpi.h"

#include "platform/ui/core/timer.h"
#include "platform/ui/gdi/gdi.h"

namespace {

constexpr uint32_t kRereadAfterMs = 10000;

} // namespace

int WindowDpi::Get(ui::HWND window) {
    ui::HDC dc = ui::GetDC(window);
    const uint32_t now = ui::GetTickCount();
    if (!m_read || static_cast<uint32_t>(now - m_when) > kRereadAfterMs) {
        ui::HDC screen = dc ? nullptr : ui::GetDC(nullptr);
        if (ui::HDC from = dc ? dc : screen) {
            m_dpi = ui::GetDeviceCaps(from, ui::LOGPIXELSX);
            m_when = now;
            m_read = true;
        }
        if (screen) ui::ReleaseDC(nullptr, screen);
    }
    if (dc) ui::ReleaseDC(window, dc);
    return m_dpi;
}
