// Anti-aliased lines with cairo on the DC's pixels; images are in
// gdiplus_image.cpp.
#include "platform/ui/gdi/gdiplus.h"

#include "platform/ui/gdi/gdi_state.h"

namespace ui::Gdiplus {

// The handle is looked up once here; a failed lookup leaves a status that makes the setter and
// DrawLine return early.
Graphics::Graphics(HDC dc) : dc_(dc) {
    status_ = detail::find_dc(dc) ? Ok : InvalidParameter;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    if (status_ != Ok) return status_;
    mode_ = mode;
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    if (status_ != Ok) return status_;
    // Lines go through the DC, and a graphics made on an image draws into that image instead.
    if (image_) return NotImplemented;
    // A pen reports Ok only for a width above zero, so a zero, negative or NaN width stops here.
    if (!pen || pen->GetLastStatus() != Ok) return InvalidParameter;
    const bool smooth = mode_ == SmoothingModeHighQuality || mode_ == SmoothingModeAntiAlias;
    const ARGB c = pen->color().GetValue();
    detail::draw(dc_, [&](cairo_t* cr, detail::dc_object&) {
        painting().cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        // Cairo takes straight alpha, so the components go in unmultiplied: 0x80FF0000 gives red
        // 1.0 at alpha 128/255, about 0.5.
        painting().cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                         (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
        painting().cairo_set_line_width(cr, pen->width());
        // Pixel (x, y) covers x..x+1 in cairo; its centre is x + 0.5.
        painting().cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
        // A width-1 line at y = 3 runs along 3.5 and fills 3 to 4, one row; unshifted it would
        // straddle rows 2 and 3.
        painting().cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
        painting().cairo_stroke(cr);
    });
    return Ok;
}

} // namespace ui::Gdiplus
