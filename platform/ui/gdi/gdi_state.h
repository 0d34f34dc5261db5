// Inside the GDI: the handle table with generation-checked handles, the
// objects behind the handles, device contexts and the cairo context a
// drawing call works on. Not for users of the layer.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include "platform/ui/gdi/painting_api.h"

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/region.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui::detail {

enum class gdi_kind : uintptr_t { dc = 1, font, brush, pen, bitmap };

struct gdi_object {
    virtual ~gdi_object() = default;
    gdi_kind kind;
    // Selections into DCs and saved DC states that hold it; it cannot be
    // deleted while this is above zero.
    int selected = 0;
    bool stock = false;
    std::thread::id owner; // the making thread; not used for stock objects
    uintptr_t handle = 0;  // its own handle, set when issued

    explicit gdi_object(gdi_kind k) : kind(k) {}
};

struct brush_object : gdi_object {
    brush_object() : gdi_object(gdi_kind::brush) {}
    COLORREF color = 0;
};

struct pen_object : gdi_object {
    pen_object() : gdi_object(gdi_kind::pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct font_object : gdi_object {
    font_object() : gdi_object(gdi_kind::font) {}
    ~font_object() override;
    LOGFONT lf;
    PangoFontDescription* desc = nullptr;
    TEXTMETRIC metrics;
};

struct bitmap_object : gdi_object {
    bitmap_object() : gdi_object(gdi_kind::bitmap) {}
    std::shared_ptr<backing_store> pixels;
};

// What SaveDC keeps and RestoreDC brings back.
struct dc_values {
    std::shared_ptr<gdi_object> font;
    std::shared_ptr<gdi_object> brush;
    std::shared_ptr<gdi_object> pen;
    std::shared_ptr<gdi_object> bitmap; // memory DCs only
    COLORREF text = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    int poly_fill_mode = ALTERNATE;
    COLORREF dc_brush = RGB(255, 255, 255);
    COLORREF dc_pen = RGB(0, 0, 0);
    // Logical (x, y) lands on device (x − window_org + viewport_org).
    POINT viewport_org;
    POINT window_org;
    // What the DC may draw on (target coordinates), kept by SaveDC only.
    std::optional<region> clip;
};

struct dc_object : gdi_object {
    dc_object() : gdi_object(gdi_kind::dc) {}
    ~dc_object() override;
    enum class type { window, paint, memory, screen } what = type::screen;
    HWND hwnd = nullptr;
    // What the DC draws on: the top-level window's store or the selected
    // bitmap's pixels; null for a screen DC.
    std::shared_ptr<backing_store> target;
    POINT base;     // where the client's device (0, 0) lies in target
    POINT origin;   // where logical (0, 0) lies in target: base + viewport − window origin
    region visible; // target coordinates; drawing stays inside
    // Whether anything drew on target through this DC: a window DC that
    // only measured has nothing to present when it is released.
    bool drew = false;
    dc_values now;
    std::vector<dc_values> saved;
};

// Hands out a handle for a new object owned by the calling thread (stock:
// by every thread).
uintptr_t issue(std::shared_ptr<gdi_object> object);
// The object behind a handle of the kind given, or null; throws
// std::logic_error for another thread's object.
std::shared_ptr<gdi_object> lookup(uintptr_t handle, std::optional<gdi_kind> kind);
// Drops the handle; the object lives on while DCs hold it.
void retire(uintptr_t handle);

std::shared_ptr<dc_object> find_dc(HDC dc);
template <class T> std::shared_ptr<T> find_as(const void* handle, gdi_kind kind) {
    return std::static_pointer_cast<T>(lookup(reinterpret_cast<uintptr_t>(handle), kind));
}

// Holds the object in a DC slot, keeping the count of holders right.
void hold(std::shared_ptr<gdi_object>& slot, std::shared_ptr<gdi_object> object);
void hold_all(dc_values& v);
void release_all(dc_values& v);

// The brush colour, also for a system colour index + 1; nothing for an
// invalid brush.
std::optional<COLORREF> brush_color(HBRUSH brush);
// The same, with the DC brush standing for the DC's colour.
std::optional<COLORREF> brush_color_in(const dc_object& dc, HBRUSH brush);
// The colour the DC's selected brush and pen draw with; none for no brush or
// a null pen.
std::optional<COLORREF> selected_brush_color(const dc_object& dc);
std::optional<COLORREF> selected_pen_color(const dc_object& dc);
// The stock font of a new DC, and the empty bitmap of a new memory DC.
std::shared_ptr<gdi_object> default_font();
std::shared_ptr<gdi_object> default_bitmap();

// Runs fn with a cairo context on the DC's target, clipped to the DC's
// visible region, translated to the client origin, with the source colour
// unset. False (fn not run) for an invalid DC, a window DC whose window is
// gone, or a DC without pixels.
bool draw(HDC dc, const std::function<void(cairo_t*, dc_object&)>& fn);
// The same for direct pixel work: fn gets the DC and its target.
bool pixels(HDC dc, const std::function<void(dc_object&, backing_store&)>& fn);

void set_source(cairo_t* cr, COLORREF c);
// The monitor's dots per inch on the calling thread.
int screen_dpi();

// Pango's font description for a LOGFONT and the metrics it gives.
void realize_font(font_object& f);
// The dialog font's LOGFONT (the stock DEFAULT_GUI_FONT's).
LOGFONT dialog_font_logfont();
// Gives f the description and metrics of the dialog font measured ahead on
// a thread of its own (begun by start_font_library), when f is that font
// and the calling thread's fonts are real ones; false otherwise (nothing was
// measured ahead, or it was taken before), and f is left as it was.
bool take_font_measured_ahead(font_object& f);
// Whether the stock font of the threads that draw real fonts is made.
bool stock_font_made();
// Whether the calling thread's fonts are cells: its windows are never seen.
bool cells_only();
// Limits what the DC draws on to r (client coordinates) for its lifetime.
class clip_scope {
public:
    clip_scope(HDC dc, const RECT& r);
    ~clip_scope();
    clip_scope(const clip_scope&) = delete;
    clip_scope& operator=(const clip_scope&) = delete;

private:
    std::shared_ptr<dc_object> dc_;
    region saved_;
};

// Sets origin from base and the origins of now.
void update_origin(dc_object& d);

// Fills whole pixels of r (client coordinates) with the colour.
void fill_rect(HDC dc, const RECT& r, COLORREF color);

} // namespace ui::detail
