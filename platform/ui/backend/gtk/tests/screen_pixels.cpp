#include "platform/ui/backend/gtk/tests/screen_pixels.h"

#include <gtk/gtk.h>

int screen_pixels_differing(int x, int y, int w, int h, const uint32_t* pixels) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
    if (!pb) return -1;
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    int off = 0;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const guchar* p = px + row * stride + col * channels;
            const uint32_t want = pixels[static_cast<size_t>(row) * w + col];
            off += p[0] != ((want >> 16) & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != (want & 0xFF);
        }
    }
    g_object_unref(pb);
    return off;
}
