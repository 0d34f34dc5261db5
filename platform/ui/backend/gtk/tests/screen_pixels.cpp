/*
 * Copies a rectangle of the root window into packed pixels through a GdkPixbuf, and counts
 * mismatches against an expected picture on top of that same read.
 */
#include "platform/ui/backend/gtk/tests/screen_pixels.h"

#include <gtk/gtk.h>

bool screen_pixels_read(int x, int y, int w, int h, std::vector<uint32_t>& out) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
    if (!pb) return false;
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            // Rows are stepped by the stride, which can exceed w * channels through padding.
            const guchar* p = px + row * stride + col * channels;
            out[static_cast<size_t>(row) * w + col] =
                0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
    }
    g_object_unref(pb);
    return true;
}

int screen_pixels_differing(int x, int y, int w, int h, const uint32_t* pixels) {
    std::vector<uint32_t> seen;
    if (!screen_pixels_read(x, y, w, h, seen)) return -1;
    int off = 0;
    // The mask drops alpha, so 0x00C87814 equals 0xFFC87814; pixels must hold w * h entries.
    for (size_t i = 0; i < seen.size(); ++i)
        off += (seen[i] & 0xFFFFFF) != (pixels[i] & 0xFFFFFF);
    return off;
}
