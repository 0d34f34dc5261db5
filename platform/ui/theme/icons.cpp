// The system icons as shapes: a blue disc with "i" or "?", a yellow
// triangle with "!", a red disc with a cross. No image files are read.
#include "platform/ui/theme/icons.h"

#include <cstdint>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"

namespace ui {

namespace {

// Draws four system icons as cairo shapes on a 32 x 32 grid. An icon handle is just the resource
// number cast to a pointer, so LoadIcon() allocates nothing and the handle must not be
// dereferenced. DrawIconEx() turns the handle back into a number, sets up position and scale, and
// lets paint() choose the shapes. The two limits here bound the numbers both directions accept.
constexpr uintptr_t first_id = 32513;
constexpr uintptr_t last_id = 32516;

// Returns 0 for a handle outside the range, null included; 0 is free to mean "none" because the
// range starts well above it.
uintptr_t id_of(HICON icon) {
    const auto id = reinterpret_cast<uintptr_t>(icon);
    return id >= first_id && id <= last_id ? id : 0;
}

constexpr double pi = 3.141592653589793;

void round_disc(cairo_t* cr, double cx, double cy, double r, COLORREF fill, COLORREF ring) {
    // cairo_arc() would draw a line from a current point left by earlier drawing, so the path is
    // emptied first.
    painting().cairo_new_path(cr);
    painting().cairo_arc(cr, cx, cy, r, 0, 2 * pi);
    detail::set_source(cr, fill);
    painting().cairo_fill_preserve(cr);
    detail::set_source(cr, ring);
    painting().cairo_set_line_width(cr, 1.0);
    painting().cairo_stroke(cr);
}

void dot(cairo_t* cr, double cx, double cy, double r, COLORREF color) {
    painting().cairo_new_path(cr);
    painting().cairo_arc(cr, cx, cy, r, 0, 2 * pi);
    detail::set_source(cr, color);
    painting().cairo_fill(cr);
}

void bar(cairo_t* cr, double x0, double y0, double x1, double y1, double width, COLORREF color) {
    painting().cairo_new_path(cr);
    painting().cairo_move_to(cr, x0, y0);
    painting().cairo_line_to(cr, x1, y1);
    painting().cairo_set_line_width(cr, width);
    // Round caps add half the width beyond each end: the "i" stem from 14 to 24 with width 4
    // reaches from 12 to 26.
    painting().cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    detail::set_source(cr, color);
    painting().cairo_stroke(cr);
}

// Works in grid units. A disc of radius 14.5 plus half of its one-unit ring reaches 15 from the
// centre, leaving one unit free at each side.
void paint(cairo_t* cr, uintptr_t id) {
    constexpr COLORREF white = RGB(255, 255, 255);
    constexpr COLORREF blue = RGB(0x1E, 0x5A, 0xC8);
    constexpr COLORREF dark_blue = RGB(0x10, 0x3A, 0x8C);
    switch (id) {
    case 32516: // information: "i"
        round_disc(cr, 16, 16, 14.5, blue, dark_blue);
        dot(cr, 16, 9, 2.2, white);
        bar(cr, 16, 14, 16, 24, 4, white);
        break;
    case 32514: // question: "?"
        round_disc(cr, 16, 16, 14.5, blue, dark_blue);
        painting().cairo_new_path(cr);
        // Angles grow clockwise on screen because y points down. The hook starts at its left, (11,
        // 12), passes over the top and ends 54 degrees beyond the right side, near (18.9, 16); the
        // next line leads it to the stem's foot.
        painting().cairo_arc(cr, 16, 12, 5, pi, 2.3 * pi);
        painting().cairo_line_to(cr, 16, 19);
        painting().cairo_set_line_width(cr, 3.5);
        painting().cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        detail::set_source(cr, white);
        painting().cairo_stroke(cr);
        dot(cr, 16, 24, 2.2, white);
        break;
    case 32515: { // warning: "!" in a triangle
        painting().cairo_new_path(cr);
        painting().cairo_move_to(cr, 16, 1.5);
        painting().cairo_line_to(cr, 30.5, 29.5);
        painting().cairo_line_to(cr, 1.5, 29.5);
        painting().cairo_close_path(cr);
        detail::set_source(cr, RGB(0xFF, 0xD0, 0x1E));
        painting().cairo_fill_preserve(cr);
        detail::set_source(cr, RGB(0x9A, 0x70, 0x00));
        painting().cairo_set_line_width(cr, 1.0);
        painting().cairo_stroke(cr);
        bar(cr, 16, 10, 16, 20, 3.5, RGB(0, 0, 0));
        dot(cr, 16, 25, 2, RGB(0, 0, 0));
        break;
    }
    // DrawIconEx() has already refused numbers outside the range, so only 32513 arrives here.
    default: // error: a cross
        round_disc(cr, 16, 16, 14.5, RGB(0xD8, 0x20, 0x20), RGB(0x8C, 0x10, 0x10));
        bar(cr, 10.5, 10.5, 21.5, 21.5, 3.5, white);
        bar(cr, 21.5, 10.5, 10.5, 21.5, 3.5, white);
        break;
    }
}

} // namespace

HICON LoadIcon(HINSTANCE instance, const char* name) {
    if (instance) return nullptr;
    const auto id = reinterpret_cast<uintptr_t>(name);
    if (id < first_id || id > last_id) return nullptr;
    return reinterpret_cast<HICON>(id);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy) {
    const uintptr_t id = id_of(icon);
    if (!id) return FALSE;
    // Each axis scales on its own, and zero or a negative size means 1.0. With cx 48 and cy 0 the
    // icon is 1.5 times as wide and keeps its height.
    const double sx = cx > 0 ? static_cast<double>(cx) / system_icon_size : 1.0;
    const double sy = cy > 0 ? static_cast<double>(cy) / system_icon_size : 1.0;
    return detail::draw(dc,
                        [&](cairo_t* cr, detail::dc_object&) {
                            // Restored below so that the scale, line widths and caps set by
                            // paint() do not leak into later drawing on this DC.
                            painting().cairo_save(cr);
                            // Moved before scaling, so x and y remain unscaled.
                            painting().cairo_translate(cr, x, y);
                            painting().cairo_scale(cr, sx, sy);
                            paint(cr, id);
                            painting().cairo_restore(cr);
                        })
               ? TRUE
               : FALSE;
}

} // namespace ui
