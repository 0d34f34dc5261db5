// The GTK backend's monitors and scale: the monitors GDK reports (the
// primary first) with their work areas and RandR output names, the dots per inch from Xft.dpi, and
// a change of the screen or its monitors told to every top-level window; what other threads
// read of them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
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

gtk_backend::screen_shape gtk_backend::read_screen_shape() const {
    screen_shape shape;
    for (const monitor& m : monitors())
        shape.monitors.push_back(m.area);
    // Xlib's record of the screen follows RandR's changes once GDK has
    // passed them on (before its signals).
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    const Screen* screen = DefaultScreenOfDisplay(x);
    shape.width = WidthOfScreen(screen);
    shape.height = HeightOfScreen(screen);
    // A pixel of the root's depth takes the bits of its pixmap format (32
    // for a depth of 24).
    shape.bits_per_pixel = static_cast<UINT>(DefaultDepthOfScreen(screen));
    int n = 0;
    if (XPixmapFormatValues* formats = gt().XListPixmapFormats(x, &n)) {
        for (int i = 0; i < n; ++i) {
            if (formats[i].depth == DefaultDepthOfScreen(screen))
                shape.bits_per_pixel = static_cast<UINT>(formats[i].bits_per_pixel);
        }
        gt().XFree(formats);
    }
    return shape;
}

void gtk_backend::on_screen_change(GdkScreen*, gtk_backend* self) {
    screen_shape shape = self->read_screen_shape();
    if (shape == self->told_shape_) return;
    self->told_shape_ = std::move(shape);
    // The primary monitor's size, as the message carries the display's.
    const RECT& primary = self->told_shape_.monitors.front();
    self->tell_all(wm_displaychange, self->told_shape_.bits_per_pixel,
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
