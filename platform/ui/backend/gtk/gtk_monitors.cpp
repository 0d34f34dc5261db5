// The GTK backend's monitors and scale: the monitors GDK reports (the
// primary first) with their work areas and RandR output names, the dots per inch from Xft.dpi, and
// a change of monitors told to every top-level window; what other threads
// read of them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ui/backend/gtk/gtk_backend_class.h"
#include "platform/ui/core/message.h"

namespace ui::gtk::desktop {

namespace {

// Messages of desktop changes that the layer's headers do not name yet.
constexpr UINT wm_displaychange = 0x007E;

} // namespace

std::vector<monitor> gtk_backend::monitors() const {
    std::vector<monitor> out;
    const UINT dpi = xft_dpi();
    const int n = gt().gdk_display_get_n_monitors(display_);
    GdkMonitor* primary = gt().gdk_display_get_primary_monitor(display_);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gt().gdk_display_get_monitor(display_, i);
        GdkRectangle g, wa;
        gt().gdk_monitor_get_geometry(m, &g);
        gt().gdk_monitor_get_workarea(m, &wa);
        // GDK's X11 backend gives a monitor the name of its RandR output
        // as its model.
        const char* output = gt().gdk_monitor_get_model(m);
        monitor mon{RECT{g.x, g.y, g.x + g.width, g.y + g.height},
                    RECT{wa.x, wa.y, wa.x + wa.width, wa.y + wa.height}, dpi, output ? output : ""};
        if (m == primary) out.insert(out.begin(), mon);
        else out.push_back(mon);
    }
    if (out.empty()) out.push_back(monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, dpi});
    if (g_main_backend == this) {
        std::lock_guard<std::mutex> lock(g_desktop_mutex);
        g_desktop_monitors = out;
    }
    return out;
}

UINT gtk_backend::xft_dpi_from(const char* resources) {
    if (!resources) return 0;
    const char* p = std::strstr(resources, "Xft.dpi:");
    if (!p) return 0;
    const double v = std::strtod(p + 8, nullptr);
    return v > 0 ? static_cast<UINT>(std::lround(v)) : 0;
}

UINT gtk_backend::xft_dpi() const {
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    const UINT dpi = xft_dpi_from(gt().XResourceManagerString(x));
    return dpi ? dpi : 96;
}

void gtk_backend::on_monitors(GdkDisplay*, GdkMonitor*, gtk_backend* self) {
    const std::vector<monitor> ms = self->monitors();
    const RECT& primary = ms.front().area;
    self->tell_all(wm_displaychange, 32,
                   MAKELPARAM(primary.right - primary.left, primary.bottom - primary.top));
}

} // namespace ui::gtk::desktop

namespace ui::gtk::detail {

using desktop::g_desktop_monitors;
using desktop::g_desktop_mutex;

std::vector<monitor> desktop_monitors() {
    std::lock_guard<std::mutex> lock(g_desktop_mutex);
    return g_desktop_monitors;
}

} // namespace ui::gtk::detail
