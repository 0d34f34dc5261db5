// Fills, frames, focus rectangles, gradients, blits and scrolling. Whole
// pixels are set directly in the target, so rectangles are exact: a fill of
// (10,10)-(20,20) covers columns and rows 10 to 19.
#include <algorithm>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>

#include "platform/ui/core/state.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"

namespace ui::detail {

namespace {

// Draws rectangles, gradients, polygons and bitmap copies on a DC, and scrolls a window's pixels
// along with its waiting update region. Two routes lead to the target: most functions pass
// pixels() a lambda that writes 32-bit values through each_row, which applies the DC's origin and
// visible region, while Polygon and RoundRect go through draw() and trace cairo paths for
// fill_and_stroke. Pixels are stored as 0xAARRGGBB, so argb reorders a COLORREF's channels and
// sets full alpha. Arguments are checked before drawing starts, and a refusal comes back as 0,
// FALSE or RGN_ERROR.
uint32_t argb(COLORREF c) {
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
           (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// Calls fn(x, y) region by region for every pixel of r (client
// coordinates) the DC may draw on; fn gets target coordinates.
template <class Fn> void each_row(dc_object& d, const RECT& r, Fn fn) {
    // The origin shifts r into target coordinates, each visible rectangle cuts it, and fn gets a
    // row with a half-open column span. With origin (100,50), the rectangle (10,10)-(20,20)
    // becomes (110,60)-(120,70); a visible rectangle that ends at column 115 then yields fn(60,
    // 110, 115) to fn(69, 110, 115). The callbacks index the pixels with these numbers as they
    // are, so the visible region has to lie within the target.
    const RECT t = offset(r, d.origin.x, d.origin.y);
    for (const RECT& v : d.visible.rects()) {
        const RECT i = intersect(t, v);
        if (is_empty(i)) continue;
        for (LONG y = i.top; y < i.bottom; ++y)
            fn(y, i.left, i.right);
    }
}

void fill(dc_object& d, backing_store& s, const RECT& r, uint32_t color) {
    each_row(d, r, [&](LONG y, LONG x0, LONG x1) {
        // Rows lie s.width pixels apart. Widening y before the multiplication keeps the offset out
        // of 32-bit arithmetic.
        std::fill_n(s.pixels.begin() + static_cast<ptrdiff_t>(y) * s.width + x0, x1 - x0, color);
    });
}

// Fills the shape that path(0) traces with the brush's colour, then strokes
// the one that path(0.5) traces with a one-pixel pen: centred on the pixels,
// so that the line covers whole pixels.
template <class Path>
void fill_and_stroke(cairo_t* cr, std::optional<COLORREF> fill_color, std::optional<COLORREF> line_color,
                     const Path& path) {
    // cairo takes channels from 0 to 1, so 255 becomes 1.0.
    auto source = [&](COLORREF c) {
        painting().cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    };
    // A missing colour skips its half. The fill comes first so that the outline lies on top of its
    // edge, and cairo_fill consumes the current path, which is why path is traced anew for the
    // stroke.
    if (fill_color) {
        path(0);
        source(*fill_color);
        painting().cairo_fill(cr);
    }
    if (line_color) {
        // A one-pixel line along x = 10.5 covers exactly column 10; along x = 10 it would be
        // smeared over half of columns 9 and 10.
        path(0.5);
        source(*line_color);
        painting().cairo_set_line_width(cr, 1.0);
        painting().cairo_stroke(cr);
    }
}

} // namespace

void fill_rect(HDC dc, const RECT& r, COLORREF color) {
    pixels(dc, [&](dc_object& d, backing_store& s) { fill(d, s, r, argb(color)); });
}

} // namespace ui::detail

namespace ui {

using namespace detail;

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = find_dc(dc);
    // The DC is asked first because DC_BRUSH has a colour of its own in each DC. A brush that
    // yields no colour ends the call with 0.
    const std::optional<COLORREF> color = d ? brush_color_in(*d, brush) : brush_color(brush);
    if (!rect || !color) return 0;
    return pixels(dc, [&](dc_object& d, backing_store& s) { fill(d, s, *rect, argb(*color)); }) ? 1 : 0;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = find_dc(dc);
    const std::optional<COLORREF> color = d ? brush_color_in(*d, brush) : brush_color(brush);
    if (!rect || !color) return 0;
    // Without this return an empty rectangle would still leave marks: (5,5)-(10,5) has no rows,
    // yet the top edge below would be built as row 5 and the bottom edge as row 4.
    if (is_empty(*rect)) return 1;
    const RECT r = *rect;
    return pixels(dc,
                  [&](dc_object& d, backing_store& s) {
                      const uint32_t c = argb(*color);
                      fill(d, s, RECT{r.left, r.top, r.right, r.top + 1}, c);
                      fill(d, s, RECT{r.left, r.bottom - 1, r.right, r.bottom}, c);
                      // The side columns leave out the corner rows, which the top and bottom edges
                      // have painted. In a frame one or two pixels high they have no rows left and
                      // draw nothing.
                      fill(d, s, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, c);
                      fill(d, s, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, c);
                  })
               ? 1
               : 0;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    if (!rect) return FALSE;
    if (is_empty(*rect)) return find_dc(dc) ? TRUE : FALSE;
    const RECT r = *rect;
    return pixels(dc,
                  [&](dc_object& d, backing_store& s) {
                      // Every other pixel of the frame, by its position in the
                      // client area, so the dots line up however it is cut.
                      auto dots = [&](const RECT& side) {
                          each_row(d, side, [&](LONG y, LONG x0, LONG x1) {
                              for (LONG x = x0; x < x1; ++x) {
                                  // The remainder is compared with 0 and not with 1, because it is
                                  // -1 for odd negative sums. Client pixels (0,0), (2,0) and (1,1)
                                  // are inverted, (1,0) and (0,1) are not.
                                  if (((x - d.origin.x) + (y - d.origin.y)) % 2 != 0) continue;
                                  uint32_t& p = s.pixels[static_cast<size_t>(y) * s.width + x];
                                  // Only the colour bits flip and the alpha stays: 0xFF112233
                                  // becomes 0xFFEEDDCC, and a second pass brings 0xFF112233 back.
                                  p = (p & 0xFF000000u) | (~p & 0x00FFFFFFu);
                              }
                          });
                      };
                      dots(RECT{r.left, r.top, r.right, r.top + 1});
                      // Inverting a pixel twice undoes it, so each side must touch pixels no other
                      // side has touched. In a rectangle one row high the top and bottom edges are
                      // the same row, and drawing both would erase the dots; the width test guards
                      // the right column likewise.
                      if (r.bottom - r.top > 1) dots(RECT{r.left, r.bottom - 1, r.right, r.bottom});
                      dots(RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1});
                      if (r.right - r.left > 1) dots(RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1});
                  })
               ? TRUE
               : FALSE;
}

BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, ULONG vertex_count, const void* mesh, ULONG mesh_count,
                  DWORD mode) {
    if (!vertices || !mesh || (mode != GRADIENT_FILL_RECT_V && mode != GRADIENT_FILL_RECT_H)) return FALSE;
    const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
    // Every index is checked before the first pixel is written, so a bad entry late in the mesh
    // leaves the target as it was.
    for (ULONG i = 0; i < mesh_count; ++i) {
        if (rects[i].UpperLeft >= vertex_count || rects[i].LowerRight >= vertex_count) return FALSE;
    }
    return pixels(dc,
                  [&](dc_object& d, backing_store& s) {
                      for (ULONG i = 0; i < mesh_count; ++i) {
                          const TRIVERTEX& a = vertices[rects[i].UpperLeft];
                          const TRIVERTEX& b = vertices[rects[i].LowerRight];
                          const RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                       std::max(a.y, b.y)};
                          const bool vertical = mode == GRADIENT_FILL_RECT_V;
                          // One line of solid colour is drawn per row or column along the
                          // gradient. Three steps give t = 0, 0.5 and 1; a single step takes t =
                          // 0, since steps - 1 would divide by zero. An empty rectangle draws
                          // nothing.
                          const LONG steps = vertical ? r.bottom - r.top : r.right - r.left;
                          for (LONG k = 0; k < steps; ++k) {
                              // The first line has a's colour, the last b's.
                              const double t = steps > 1 ? static_cast<double>(k) / (steps - 1) : 0.0;
                              auto mix = [&](COLOR16 x, COLOR16 y) {
                                  return static_cast<int>((x + (y - x) * t) / 256.0 + 0.5);
                              };
                              const uint32_t c =
                                  argb(RGB(mix(a.Red, b.Red), mix(a.Green, b.Green), mix(a.Blue, b.Blue)));
                              const RECT line = vertical ? RECT{r.left, r.top + k, r.right, r.top + k + 1}
                                                         : RECT{r.left + k, r.top, r.left + k + 1, r.bottom};
                              fill(d, s, line, c);
                          }
                      }
                  })
               ? TRUE
               : FALSE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int x_src, int y_src, DWORD rop) {
    // Negative sizes must stop here: further down width and height are converted to size_t to size
    // buffers.
    if (rop != SRCCOPY || width < 0 || height < 0) return FALSE;
    std::shared_ptr<dc_object> from = find_dc(src);
    if (!from || !from->target) return FALSE;
    const std::shared_ptr<backing_store> source = from->target;
    const RECT wanted =
        offset(RECT{x_src, y_src, x_src + width, y_src + height}, from->origin.x, from->origin.y);
    // From other pixels that can give the whole rectangle (a memory DC's
    // bitmap), the rows go straight across.
    long long covered = 0;
    // Counts the wanted pixels the source DC may read, to learn whether the rectangle is fully
    // available. The sum is 64-bit, as is the product it is compared with.
    for (const RECT& v : from->visible.rects()) {
        const RECT i = intersect(wanted, v);
        if (!is_empty(i)) covered += static_cast<long long>(i.right - i.left) * (i.bottom - i.top);
    }
    auto d = find_dc(dst);
    // The stores are compared and not the DCs, because two DCs can share one target, where a
    // direct copy could overwrite pixels it has yet to read.
    if (d && d->target && d->target != source &&
        covered == static_cast<long long>(width) * static_cast<long long>(height)) {
        return pixels(dst,
                      [&](dc_object& on, backing_store& s) {
                          each_row(on, RECT{x, y, x + width, y + height}, [&](LONG row, LONG x0, LONG x1) {
                              // Undoes the destination's origin and position to find the offset
                              // within the rectangle, then adds it to the source corner. With y =
                              // 5, origin 0 and wanted.top = 2, target row 7 reads source row 4.
                              const LONG sy = wanted.top + (row - on.origin.y - y);
                              const LONG sx = wanted.left + (x0 - on.origin.x - x);
                              std::copy_n(source->pixels.data() + static_cast<size_t>(sy) * source->width +
                                              sx,
                                          x1 - x0, s.pixels.data() + static_cast<size_t>(row) * s.width + x0);
                          });
                      })
                   ? TRUE
                   : FALSE;
    }
    // Otherwise a copy first: source and destination may be the same pixels.
    backing_store part;
    part.width = width;
    part.height = height;
    // This buffer holds the rectangle packed, width pixels a row, with no regard to the source's
    // own row length.
    part.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    // Which pixels the source could give; copied row by row.
    std::vector<uint8_t> have(part.pixels.size(), 0);
    size_t had = 0;
    const RECT want =
        offset(RECT{x_src, y_src, x_src + width, y_src + height}, from->origin.x, from->origin.y);
    for (const RECT& v : from->visible.rects()) {
        const RECT i = intersect(want, v);
        if (is_empty(i)) continue;
        const size_t run = static_cast<size_t>(i.right - i.left);
        for (LONG row = i.top; row < i.bottom; ++row) {
            // Position in the packed buffer: with width 4, a run starting one row down and two
            // columns in from want's corner begins at 1 * 4 + 2 = 6.
            const size_t k = static_cast<size_t>(row - want.top) * width + (i.left - want.left);
            const auto from_row =
                source->pixels.begin() + static_cast<ptrdiff_t>(row) * source->width + i.left;
            std::copy_n(from_row, run, part.pixels.begin() + static_cast<ptrdiff_t>(k));
            std::fill_n(have.begin() + static_cast<ptrdiff_t>(k), run, uint8_t{1});
            had += run;
        }
    }
    // When each pixel was available, whole runs can be copied below without consulting have.
    const bool all = had == part.pixels.size(); // visible rectangles never overlap
    return pixels(dst,
                  [&](dc_object& d, backing_store& s) {
                      each_row(d, RECT{x, y, x + width, y + height}, [&](LONG row, LONG x0, LONG x1) {
                          const LONG sy = row - d.origin.y - y;
                          const size_t k0 = static_cast<size_t>(sy) * width + (x0 - d.origin.x - x);
                          uint32_t* out = s.pixels.data() + static_cast<size_t>(row) * s.width + x0;
                          if (all) {
                              std::copy_n(part.pixels.data() + k0, x1 - x0, out);
                              return;
                          }
                          for (LONG col = 0; col < x1 - x0; ++col) {
                              // Pixels the source could not give leave the destination unchanged
                              // instead of turning it to the buffer's initial zeros.
                              if (have[k0 + col]) out[col] = part.pixels[k0 + col];
                          }
                      });
                  })
               ? TRUE
               : FALSE;
}

int StretchDIBits(HDC dc, int x_dest, int y_dest, int dest_width, int dest_height, int x_src, int y_src,
                  int src_width, int src_height, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
    if (!bits || !info || usage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight >= 0) return 0;
    const int64_t picture_width = h.biWidth;
    // Negated in 64 bits because the lowest 32-bit height has no positive 32-bit counterpart. The
    // bounds test below adds in 64 bits for the same reason of range.
    const int64_t picture_height = -static_cast<int64_t>(h.biHeight);
    if (dest_width <= 0 || dest_height <= 0 || src_width <= 0 || src_height <= 0 || x_src < 0 || y_src < 0 ||
        int64_t{x_src} + src_width > picture_width || int64_t{y_src} + src_height > picture_height)
        return 0;
    const auto* picture = static_cast<const uint32_t*>(bits);
    const bool drawn = pixels(dc, [&](dc_object& d, backing_store& s) {
        const RECT r{x_dest, y_dest, static_cast<LONG>(int64_t{x_dest} + dest_width),
                     static_cast<LONG>(int64_t{y_dest} + dest_height)};
        each_row(d, r, [&](LONG row, LONG x0, LONG x1) {
            // Each destination pixel takes the source pixel under its centre.
            const int64_t dy = row - d.origin.y - int64_t{y_dest};
            // The centre of pixel dy is (2 * dy + 1) / 2, kept in integers by doubling both sides.
            // Stretching 2 rows to 4 picks rows 0, 0, 1, 1; shrinking 4 to 2 picks 1 and 3. The
            // quotient stays below src_height, so reads remain inside the source rectangle checked
            // above.
            const int64_t sy = y_src + (2 * dy + 1) * src_height / (2 * int64_t{dest_height});
            const uint32_t* line = picture + sy * picture_width;
            uint32_t* out = s.pixels.data() + static_cast<size_t>(row) * s.width;
            for (LONG x = x0; x < x1; ++x) {
                const int64_t dx = x - d.origin.x - int64_t{x_dest};
                const int64_t sx = x_src + (2 * dx + 1) * src_width / (2 * int64_t{dest_width});
                // The picture's fourth byte carries no alpha, so it is masked off and the pixel
                // made opaque.
                out[x] = 0xFF000000u | (line[sx] & 0x00FFFFFFu);
            }
        });
    });
    return drawn ? src_height : 0;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_region,
                   RECT* update, UINT flags) {
    window* w = live(hwnd);
    // Returning the uncovered area through a region handle is not supported, so a non-null
    // update_region is refused before anything moves.
    if (!w || update_region) return RGN_ERROR;
    const RECT client = client_rect(*w);
    RECT area = scroll ? intersect(*scroll, client) : client;
    if (clip) area = intersect(area, *clip);
    // The pixels: moved inside area, from what the window may draw on. A
    // move as long as the area or longer leaves nothing of it to move.
    const bool overlaps = !is_empty(intersect(area, offset(area, dx, dy)));
    if (HDC dc = overlaps ? GetDC(hwnd) : nullptr) {
        const RECT from = area;
        pixels(dc, [&](dc_object& d, backing_store& s) {
            // The rows the area takes its pixels from, as they were before
            // the move (source and destination overlap).
            const RECT source =
                intersect(offset(from, d.origin.x, d.origin.y), RECT{0, 0, s.width, s.height});
            if (is_empty(source)) return;
            const auto first = s.pixels.begin() + static_cast<ptrdiff_t>(source.top) * s.width;
            // Whole rows are copied, so a column keeps its index and only the row number is taken
            // relative to source.top.
            const std::vector<uint32_t> copy(
                first, first + static_cast<ptrdiff_t>(source.bottom - source.top) * s.width);
            each_row(d, offset(from, dx, dy), [&](LONG y, LONG x0, LONG x1) {
                // Goes back from a destination run to where its pixels came from: with dy = -10,
                // row 5 reads row 15. Parts that fall outside source are left alone.
                const RECT source_row = intersect(RECT{x0 - dx, y - dy, x1 - dx, y - dy + 1}, source);
                if (is_empty(source_row)) return;
                std::copy_n(copy.begin() + static_cast<ptrdiff_t>(source_row.top - source.top) * s.width +
                                source_row.left,
                            source_row.right - source_row.left,
                            s.pixels.begin() + static_cast<ptrdiff_t>(y) * s.width + source_row.left + dx);
            });
        });
        ReleaseDC(hwnd, dc);
    }
    // What was waiting to be painted inside the area moves with the pixels.
    region moved;
    region kept;
    for (const RECT& r : w->update.rects()) {
        const RECT inside_area = intersect(r, area);
        // Follows the pixels, dropping what leaves the area. With rows 0 to 99 as the area and dy
        // = -10, waiting rows 5 to 19 become rows 0 to 9.
        if (!is_empty(inside_area)) moved.add(intersect(offset(inside_area, dx, dy), area));
        // What lies outside the area has not moved and stays waiting where it was.
        region rest(r);
        rest.subtract(area);
        for (const RECT& k : rest.rects())
            kept.add(k);
    }
    // The part of the area that received no moved pixels: rows 90 to 99 in the case of dy = -10
    // above, and the whole area when the move is as long as the area or longer.
    region uncovered(area);
    uncovered.subtract(offset(area, dx, dy));
    // Replaced only after the loop, which reads the old region, and before the invalidation below,
    // whose rectangles this assignment would otherwise discard.
    w->update = std::move(kept);
    for (const RECT& r : moved.rects())
        w->update.add(r);
    if (flags & SW_INVALIDATE) {
        for (const RECT& r : uncovered.rects())
            invalidate(*w, &r, (flags & SW_ERASE) != 0, false, false);
    }
    // Filled in whether or not SW_INVALIDATE was given. A move by (0,0) uncovers nothing and ends
    // in NULLREGION.
    if (update) *update = uncovered.bounds();
    if (uncovered.empty()) return NULLREGION;
    return uncovered.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int SetPolyFillMode(HDC dc, int mode) {
    auto d = find_dc(dc);
    if (!d || (mode != ALTERNATE && mode != WINDING)) return 0;
    // Hands back the previous mode; Polygon reads the new one at its next call.
    return std::exchange(d->now.poly_fill_mode, mode);
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    // Two points are enough: they enclose nothing to fill, but the pen still draws the line
    // between them.
    if (!points || count < 2) return FALSE;
    auto d = find_dc(dc);
    if (!d) return FALSE;
    const std::optional<COLORREF> fill_color = selected_brush_color(*d);
    const std::optional<COLORREF> line_color = selected_pen_color(*d);
    const int mode = d->now.poly_fill_mode;
    draw(dc, [&](cairo_t* cr, dc_object&) {
        auto path = [&](double shift) {
            painting().cairo_move_to(cr, points[0].x + shift, points[0].y + shift);
            for (int i = 1; i < count; ++i)
                painting().cairo_line_to(cr, points[i].x + shift, points[i].y + shift);
            painting().cairo_close_path(cr);
        };
        // Has to be set before the fill, which applies the rule to self-crossing outlines. A
        // five-pointed star drawn in one stroke keeps a hollow centre under even-odd and is solid
        // under winding.
        painting().cairo_set_fill_rule(cr, mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        fill_and_stroke(cr, fill_color, line_color, path);
    });
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    auto d = find_dc(dc);
    if (!d || right <= left || bottom <= top) return FALSE;
    const std::optional<COLORREF> fill_color = selected_brush_color(*d);
    const std::optional<COLORREF> line_color = selected_pen_color(*d);
    draw(dc, [&](cairo_t* cr, dc_object&) {
        // The outline runs through the outer pixels' centres, as a one-pixel
        // pen draws it.
        auto path = [&](double inset) {
            const double l = left + inset, t = top + inset, r = right - inset, b = bottom - inset;
            // Corner radii are capped at half the side so that opposite arcs cannot overlap. For a
            // rectangle 10 wide, inset by 0.5, the side is 9, and a corner width of 20 gives rx =
            // 4.5 instead of 10.
            const double rx = std::min(width / 2.0, (r - l) / 2), ry = std::min(height / 2.0, (b - t) / 2);
            painting().cairo_save(cr);
            painting().cairo_translate(cr, r - rx, t + ry);
            // A unit circle is scaled into the ellipse. A zero radius uses a tiny scale because
            // cairo reports an error for a matrix it cannot invert. The restore after each arc
            // also keeps the scale from distorting the pen in the later stroke.
            painting().cairo_scale(cr, rx > 0 ? rx : 1e-6, ry > 0 ? ry : 1e-6);
            painting().cairo_arc(cr, 0, 0, 1, -std::numbers::pi / 2, 0);
            painting().cairo_restore(cr);
            painting().cairo_save(cr);
            painting().cairo_translate(cr, r - rx, b - ry);
            painting().cairo_scale(cr, rx > 0 ? rx : 1e-6, ry > 0 ? ry : 1e-6);
            // With y pointing down the angles run clockwise: top right, bottom right, bottom left,
            // top left. cairo_arc joins each arc to the last by a straight line, which forms the
            // sides, and closing the path adds the top edge.
            painting().cairo_arc(cr, 0, 0, 1, 0, std::numbers::pi / 2);
            painting().cairo_restore(cr);
            painting().cairo_save(cr);
            painting().cairo_translate(cr, l + rx, b - ry);
            painting().cairo_scale(cr, rx > 0 ? rx : 1e-6, ry > 0 ? ry : 1e-6);
            painting().cairo_arc(cr, 0, 0, 1, std::numbers::pi / 2, std::numbers::pi);
            painting().cairo_restore(cr);
            painting().cairo_save(cr);
            painting().cairo_translate(cr, l + rx, t + ry);
            painting().cairo_scale(cr, rx > 0 ? rx : 1e-6, ry > 0 ? ry : 1e-6);
            painting().cairo_arc(cr, 0, 0, 1, std::numbers::pi, 3 * std::numbers::pi / 2);
            painting().cairo_restore(cr);
            painting().cairo_close_path(cr);
        };
        fill_and_stroke(cr, fill_color, line_color, path);
    });
    return TRUE;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    if (!rect) return FALSE;
    return pixels(dc, [&](dc_object& d, backing_store& s) {
        each_row(d, *rect, [&](LONG y, LONG x0, LONG x1) {
            for (LONG x = x0; x < x1; ++x) {
                uint32_t& p = s.pixels[static_cast<size_t>(y) * s.width + x];
                // Alpha is kept and the three colour channels are complemented, so inverting the
                // same rectangle again restores it.
                p = (p & 0xFF000000u) | (~p & 0x00FFFFFFu);
            }
        });
    }) ? TRUE : FALSE;
}

} // namespace ui
