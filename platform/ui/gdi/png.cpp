// PNG files of pixels, for snapshots.
#include "platform/ui/gdi/gdi_state.h"

namespace ui::detail {

bool write_png(const backing_store& store, const char* path) {
    if (store.width <= 0 || store.height <= 0) return false;
    // cairo writes ARGB32 as 8-bit RGBA, alpha included.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(store.pixels.data())),
        CAIRO_FORMAT_ARGB32, store.width, store.height, store.width * 4);
    const cairo_status_t status = cairo_surface_write_to_png(s, path);
    cairo_surface_destroy(s);
    return status == CAIRO_STATUS_SUCCESS;
}

} // namespace ui::detail
