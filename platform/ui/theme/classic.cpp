// The classic frame controls and edges: pixels in the system colours, the
// light source at the top left.
#include "platform/ui/theme/classic.h"

#include <algorithm>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"
#include "platform/ui/theme/painter.h"

namespace ui::detail {

// Draws push buttons, check boxes, radio buttons and 3-D edges with one-pixel fills and cairo
// circles. DrawEdge() and DrawFrameControl() test their arguments, then hand over to helpers that
// assume a usable DC. Edges are built from the outside in, each border returning the rectangle
// left for the next layer, and later fills cover earlier ones, so the order of calls matters. The
// square computed here is 13 pixels scaled by the screen's dpi: at 96 dpi in a rectangle 30 high
// it starts (30 - 13) / 2 = 8 below the top.
RECT glyph_square(const RECT& r) {
    const int side = MulDiv(13, screen_dpi(), 96);
    const int top = r.top + (r.bottom - r.top - side) / 2;
    return RECT{r.left, top, r.left + side, top + side};
}

// Right and bottom are exclusive, so the last strips start one pixel before them. The strips
// overlap at the corners, which is harmless with a single colour.
void frame(HDC dc, const RECT& r, COLORREF color) {
    fill_rect(dc, RECT{r.left, r.top, r.right, r.top + 1}, color);
    fill_rect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
    fill_rect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, color);
    fill_rect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, color);
}

// Column i starts 3 + i units from the left and is three units tall, so the mark covers units 3 to
// 9 both ways and stays clear of a two-pixel border.
void check_mark(HDC dc, const RECT& box, COLORREF color) {
    // Down from the left for three columns, then up to the right for four.
    static constexpr int tops[] = {5, 6, 7, 6, 5, 4, 3};
    // Whole steps only: a 20-pixel box still gives 1 and a 26-pixel box gives 2. The minimum of 1
    // keeps the mark visible in a box narrower than 13.
    const int scale = std::max((box.right - box.left) / 13, 1);
    for (int i = 0; i < 7; ++i) {
        const int x = box.left + (3 + i) * scale;
        const int y = box.top + tops[i] * scale;
        fill_rect(dc, RECT{x, y, x + scale, y + 3 * scale}, color);
    }
}

void disc(HDC dc, const RECT& box, COLORREF fill, COLORREF ring) {
    draw(dc, [&](cairo_t* cr, dc_object&) {
        const double cx = (box.left + box.right) / 2.0;
        const double cy = (box.top + box.bottom) / 2.0;
        const double radius = (box.right - box.left) / 2.0;
        // A stroke lies half on each side of its path. For a 13-pixel box the path radius is 6.0,
        // so the ring covers 5.5 to 6.5 and stays within the box.
        painting().cairo_arc(cr, cx, cy, radius - 0.5, 0, 6.283185307179586);
        set_source(cr, fill);
        // Keeps the path, which the stroke below needs for the ring.
        painting().cairo_fill_preserve(cr);
        set_source(cr, ring);
        painting().cairo_set_line_width(cr, 1.0);
        painting().cairo_stroke(cr);
    });
}

namespace {

// The colours of one border: top and left, bottom and right.
struct border {
    // Goes on the top and left whatever its brightness; a sunken border puts its darker colour
    // here.
    COLORREF light;
    COLORREF dark;
};

// Raised wins if both outer bits are set. edge() calls this only when at least one is, so the
// fall-through means sunken.
border outer(UINT edge) {
    if (edge & BDR_RAISEDOUTER) return {GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW)};
    return {GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT)};
}

border inner(UINT edge) {
    if (edge & BDR_RAISEDINNER) return {GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)};
    return {GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT)};
}

// One border on the sides named; returns the rectangle inside it.
RECT draw_border(HDC dc, RECT r, border b, UINT sides) {
    // Bottom and right are painted after top and left, so they own the top-right and bottom-left
    // corners.
    if (sides & BF_TOP) fill_rect(dc, RECT{r.left, r.top, r.right, r.top + 1}, b.light);
    if (sides & BF_LEFT) fill_rect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, b.light);
    if (sides & BF_BOTTOM) fill_rect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, b.dark);
    if (sides & BF_RIGHT) fill_rect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, b.dark);
    // Only a painted side moves inward. With BF_TOP alone, a second border lands on the row
    // directly below the first.
    if (sides & BF_TOP) ++r.top;
    if (sides & BF_LEFT) ++r.left;
    if (sides & BF_BOTTOM) --r.bottom;
    if (sides & BF_RIGHT) --r.right;
    return r;
}

RECT edge(HDC dc, RECT r, UINT kind, UINT sides) {
    if (kind & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) r = draw_border(dc, r, outer(kind), sides);
    if (kind & (BDR_RAISEDINNER | BDR_SUNKENINNER)) r = draw_border(dc, r, inner(kind), sides);
    return r;
}

} // namespace

} // namespace ui::detail

namespace ui {

using namespace detail;

BOOL DrawEdge(HDC dc, RECT* rect, UINT kind, UINT flags) {
    if (!rect || !find_dc(dc)) return FALSE;
    // The inner rectangle is dropped; the caller's rectangle stays as it was.
    edge(dc, *rect, kind, flags);
    return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
    if (!rect || type != DFC_BUTTON || !find_dc(dc)) return FALSE;
    const bool inactive = (state & DFCS_INACTIVE) != 0;
    const bool pushed = (state & DFCS_PUSHED) != 0;
    const COLORREF mark = GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    const COLORREF inside = GetSysColor(inactive || pushed ? COLOR_BTNFACE : COLOR_WINDOW);
    // Tested before radio, so a state with both bits draws a push button. Inactive, checked and
    // hot do not change its look.
    if (state & DFCS_BUTTONPUSH) {
        const RECT face =
            pushed ? edge(dc, *rect, EDGE_SUNKEN, BF_RECT) : edge(dc, *rect, EDGE_RAISED, BF_RECT);
        fill_rect(dc, face, GetSysColor(COLOR_BTNFACE));
        return TRUE;
    }
    const RECT box = glyph_square(*rect);
    if (state & DFCS_BUTTONRADIO) {
        // The second disc is one pixel smaller on each side, which leaves this one showing as a
        // shadow rim.
        disc(dc, box, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
        const RECT in{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
        disc(dc, in, inside, GetSysColor(COLOR_3DDKSHADOW));
        if (state & DFCS_CHECKED) {
            // For a 13-pixel box d is 4, leaving a dot 5 pixels across; for 26 it is 8, leaving
            // 10.
            const int d = (box.right - box.left) * 4 / 13;
            disc(dc, RECT{box.left + d, box.top + d, box.right - d, box.bottom - d}, mark, mark);
        }
        return TRUE;
    }
    // DFCS_BUTTONCHECK is 0: everything that is not push or radio.
    const RECT in = edge(dc, box, EDGE_SUNKEN, BF_RECT);
    fill_rect(dc, in, inside);
    // Takes the whole box, not the inside: the mark's offsets count from the outer edge. It must
    // follow the fill, which would cover it.
    if (state & DFCS_CHECKED) check_mark(dc, box, mark);
    return TRUE;
}

} // namespace ui
