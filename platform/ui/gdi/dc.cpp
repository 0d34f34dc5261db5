// Device contexts: a window's (GetDC, and the paint DC that BeginPaint asks
// for), memory DCs with their bitmaps, and the cairo context each drawing
// call gets, clipped to what the window may draw on.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"

namespace ui::detail {

namespace {

// The window and paint DCs of each window on this thread, dropped with the
// window.
thread_local std::multimap<HWND, uintptr_t> t_window_dcs;

// Takes a rectangle in w's client coordinates to pixels of the top-level window's store by going
// through the screen. With w's client origin at (110, 130) and top's corner at (100, 100), {0, 0,
// 50, 20} becomes {10, 30, 60, 50}.
RECT target_rect(const window& w, const window& top, const RECT& r) {
    const POINT o = client_origin(w);
    return offset(r, o.x - top.rect.left, o.y - top.rect.top);
}

// Where a window's client area lies in its top-level window's pixels and
// what of it the window may draw on.
void place(dc_object& d, window& w) {
    // Runs once, when the DC is made; a window that moves or is covered later does not change a DC
    // already handed out. The region is kept in the store's pixels, not in DC coordinates.
    window* top = &w;
    while (top->parent)
        top = top->parent;
    thread_state& st = state();
    // A message-only window gets no target. Its DC is still issued, but draw() and pixels() refuse
    // it.
    d.target = top->message_only ? nullptr : st.backend().store(top->hwnd);
    const POINT o = client_origin(w);
    d.base = POINT{o.x - top->rect.left, o.y - top->rect.top};
    update_origin(d);
    d.visible.clear();
    if (!d.target || !visible_on_screen(w)) return;
    d.visible.add(target_rect(w, *top, client_rect(w)));
    // Every level up to the top-level window is clipped to its parent's client area, and each
    // level's own WS_CLIPSIBLINGS decides whether the siblings above it are cut out. With children
    // A, B, C from the top, B loses A's rectangle but not C's.
    for (window* x = &w; x->parent; x = x->parent) {
        window* p = x->parent;
        d.visible.clip(target_rect(*p, *top, client_rect(*p)));
        if (!(x->style & WS_CLIPSIBLINGS)) continue;
        for (window* sibling : p->children) {
            if (sibling == x) break; // the ones before it are above it
            if (sibling->style & WS_VISIBLE) d.visible.subtract(target_rect(*p, *top, shown_rect(*sibling)));
        }
    }
    if (w.style & WS_CLIPCHILDREN) {
        for (window* child : w.children) {
            if (child->style & WS_VISIBLE) d.visible.subtract(target_rect(w, *top, shown_rect(*child)));
        }
    }
    // Keeps the region inside the pixel array even where the window's rectangle reaches beyond the
    // store.
    d.visible.clip(RECT{0, 0, d.target->width, d.target->height});
}

// The same for the whole window: its frame and bars are drawn through it.
void place_whole(dc_object& d, window& w) {
    // place() supplies the target and the client base; the base is then moved back to the window's
    // outer corner and the region built anew, since the client one leaves out the frame.
    place(d, w);
    if (!d.target) return;
    window* top = &w;
    while (top->parent)
        top = top->parent;
    const POINT c = client_offset(w);
    d.base = POINT{d.base.x - c.x, d.base.y - c.y};
    update_origin(d);
    d.visible.clear();
    if (!visible_on_screen(w)) return;
    // Still in client coordinates, so the frame lies at negative positions: a 200 by 100 window
    // whose client area starts at (4, 24) gives {-4, -24, 196, 76}.
    const RECT whole{-c.x, -c.y, w.rect.right - w.rect.left - c.x, w.rect.bottom - w.rect.top - c.y};
    d.visible.add(target_rect(w, *top, whole));
    for (window* x = &w; x->parent; x = x->parent)
        d.visible.clip(target_rect(*x->parent, *top, client_rect(*x->parent)));
    d.visible.clip(RECT{0, 0, d.target->width, d.target->height});
}

std::shared_ptr<dc_object> new_dc(dc_object::type what) {
    auto d = std::make_shared<dc_object>();
    d->what = what;
    hold(d->now.font, default_font());
    return d;
}

// An update region, when given, is in client coordinates and narrows what place() found; null
// leaves the full visible region. The handle is recorded under its window so that window_gone()
// can retire it.
HDC window_dc(HWND hwnd, dc_object::type what, const region* update) {
    window* w = live(hwnd);
    if (!w) return nullptr;
    auto d = new_dc(what);
    d->hwnd = hwnd;
    place(*d, *w);
    if (update) {
        region clipped;
        // Each update rectangle is shifted into store pixels, then the overlaps with every visible
        // rectangle are gathered into the new region.
        for (RECT r : update->rects()) {
            r = offset(r, d->origin.x, d->origin.y);
            for (const RECT& v : d->visible.rects())
                clipped.add(intersect(r, v));
        }
        d->visible = std::move(clipped);
    }
    const uintptr_t h = issue(d);
    t_window_dcs.emplace(hwnd, h);
    return reinterpret_cast<HDC>(h);
}

void drop_window_dc(HWND hwnd, uintptr_t h) {
    // What the DC could draw on is presented again once it is released,
    // when it drew (a DC that only measured text changed nothing).
    if (auto d = find_dc(reinterpret_cast<HDC>(h)); d && d->drew && d->target && !d->visible.empty()) {
        window* top = live(hwnd);
        while (top && top->parent)
            top = top->parent;
        // The backend is given the top-level window because its store holds the pixels. One
        // bounding rectangle is passed, so it may cover more than was drawn.
        if (top) state().backend().painted(top->hwnd, d->visible.bounds());
    }
    auto [first, last] = t_window_dcs.equal_range(hwnd);
    // A window can have several DCs out at once, so just the entry with this handle goes. The loop
    // must stop there, as the erased iterator cannot be advanced.
    for (auto it = first; it != last; ++it) {
        if (it->second == h) {
            t_window_dcs.erase(it);
            break;
        }
    }
    retire(h);
}

void window_gone(HWND hwnd) {
    auto [first, last] = t_window_dcs.equal_range(hwnd);
    // The handles are copied out first because erasing the key invalidates the iterators. Nothing
    // is presented, unlike in drop_window_dc().
    std::vector<uintptr_t> handles;
    for (auto it = first; it != last; ++it)
        handles.push_back(it->second);
    t_window_dcs.erase(hwnd);
    for (uintptr_t h : handles)
        retire(h);
}

class gdi_dc_provider : public dc_provider {
public:
    HDC paint_dc(HWND hwnd, const region& update) override {
        return window_dc(hwnd, dc_object::type::paint, &update);
    }
    void end_paint(HDC dc) override {
        // Only a paint DC is ended here; ReleaseDC() in turn returns 0 for one, so each kind has
        // its own way out.
        auto d = find_as<dc_object>(dc, gdi_kind::dc);
        if (d && d->what == dc_object::type::paint) drop_window_dc(d->hwnd, d->handle);
    }
    void erase(HWND hwnd, HDC dc, HBRUSH brush) override {
        RECT r;
        if (GetClientRect(hwnd, &r)) FillRect(dc, &r, brush);
    }
};

// Registered when the first DC function is linked in: painting without the
// GDI keeps the placeholder DC.
const bool g_registered = [] {
    // Static, so that the pointer given to set_dc_provider() stays valid after this lambda
    // returns.
    static gdi_dc_provider provider;
    set_dc_provider(&provider);
    on_window_gone(window_gone);
    return true;
}();

// A surface over the store's pixels for the length of one call.
struct cairo_on {
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit cairo_on(backing_store& s) {
        // The surface borrows the pixels without copying, at four bytes each, so the store must
        // outlive this object and must not be resized meanwhile.
        surface = painting().cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(s.pixels.data()), CAIRO_FORMAT_ARGB32, s.width, s.height,
            s.width * 4);
        cr = painting().cairo_create(surface);
    }
    ~cairo_on() {
        // The flush finishes any pending drawing into the store, so that code reading the pixels
        // directly afterwards sees it.
        painting().cairo_destroy(cr);
        painting().cairo_surface_flush(surface);
        painting().cairo_surface_destroy(surface);
    }
    cairo_on(const cairo_on&) = delete;
    cairo_on& operator=(const cairo_on&) = delete;
};

// The common gate of draw() and pixels(). An empty visible region counts as not drawable, so such
// a call fails and leaves drew unset.
std::shared_ptr<dc_object> drawable(HDC dc) {
    auto d = find_dc(dc);
    if (!d || !d->target || d->target->width <= 0 || d->target->height <= 0 || d->visible.empty())
        return nullptr;
    if ((d->what == dc_object::type::window || d->what == dc_object::type::paint) && !live(d->hwnd))
        return nullptr;
    return d;
}

} // namespace

bool draw(HDC dc, const std::function<void(cairo_t*, dc_object&)>& fn) {
    std::shared_ptr<dc_object> d = drawable(dc);
    if (!d) return false;
    // Held, so that a resize meanwhile cannot free the pixels under cairo.
    std::shared_ptr<backing_store> target = d->target;
    cairo_on c(*target);
    // The clip is set before the translation because the region is in store pixels, while fn draws
    // in DC coordinates. With an origin of (10, 30), fn's point (0, 0) lands on pixel (10, 30).
    for (const RECT& r : d->visible.rects())
        painting().cairo_rectangle(c.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    painting().cairo_clip(c.cr);
    painting().cairo_translate(c.cr, d->origin.x, d->origin.y);
    d->drew = true;
    fn(c.cr, *d);
    return true;
}

// Unlike draw(), this applies neither clip nor origin: fn gets the raw store and has to honour
// d.visible and d.origin itself.
bool pixels(HDC dc, const std::function<void(dc_object&, backing_store&)>& fn) {
    std::shared_ptr<dc_object> d = drawable(dc);
    if (!d) return false;
    std::shared_ptr<backing_store> target = d->target;
    d->drew = true;
    fn(*d, *target);
    return true;
}

// Narrows the clip to r, given in DC coordinates, until the scope ends. The whole old region is
// put back then, which also undoes other clip changes made inside the scope.
clip_scope::clip_scope(HDC dc, const RECT& r) : dc_(find_dc(dc)) {
    if (!dc_) return;
    saved_ = dc_->visible;
    dc_->visible.clip(offset(r, dc_->origin.x, dc_->origin.y));
}

clip_scope::~clip_scope() {
    if (dc_) dc_->visible = std::move(saved_);
}

// Must run after any change to base, viewport_org or window_org, as origin is a stored sum. Base
// (10, 30), viewport (5, 0) and window (0, 20) give (15, 10).
void update_origin(dc_object& d) {
    d.origin = POINT{d.base.x + d.now.viewport_org.x - d.now.window_org.x,
                     d.base.y + d.now.viewport_org.y - d.now.window_org.y};
}

// Uses the first monitor listed, and 96 when the thread has no state or no monitor is reported.
int screen_dpi() {
    if (thread_state* st = state_if_any()) {
        const std::vector<monitor> m = st->backend().monitors();
        if (!m.empty()) return static_cast<int>(m.front().dpi);
    }
    return 96;
}

} // namespace ui::detail

namespace ui {

using namespace detail;

HDC GetDC(HWND hwnd) {
    // A screen DC belongs to no window, so it is not entered in t_window_dcs and ReleaseDC()
    // retires it directly.
    if (!hwnd) return reinterpret_cast<HDC>(issue(new_dc(dc_object::type::screen)));
    return window_dc(hwnd, dc_object::type::window, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
    window* w = live(hwnd);
    if (!w) return nullptr;
    // Made as an ordinary window DC so that ReleaseDC() handles it alike, then placed again over
    // the whole window.
    HDC dc = window_dc(hwnd, dc_object::type::window, nullptr);
    if (auto d = find_dc(dc)) place_whole(*d, *w);
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    auto d = find_dc(dc);
    if (!d) return 0;
    if (d->what == dc_object::type::window) {
        drop_window_dc(d->hwnd, d->handle);
        return 1;
    }
    if (d->what == dc_object::type::screen) {
        retire(d->handle);
        return 1;
    }
    return 0;
}

HDC CreateCompatibleDC(HDC dc) {
    // Null is accepted, but a handle that is not null must name a DC.
    if (dc && !find_dc(dc)) return nullptr;
    auto d = new_dc(dc_object::type::memory);
    hold(d->now.bitmap, default_bitmap());
    return reinterpret_cast<HDC>(issue(d));
}

BOOL DeleteDC(HDC dc) {
    auto d = find_dc(dc);
    if (!d || d->what != dc_object::type::memory) return FALSE;
    retire(d->handle);
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    // Zero sizes pass and give a bitmap without pixels, which drawable() refuses as a target.
    if (!find_dc(dc) || width < 0 || height < 0) return nullptr;
    // Guards against sizes whose pixel count overflows or cannot be held.
    if (static_cast<long long>(width) * height > (1LL << 28)) return nullptr;
    auto b = std::make_shared<bitmap_object>();
    b->pixels = std::make_shared<backing_store>();
    b->pixels->width = width;
    b->pixels->height = height;
    // Every pixel starts as opaque black.
    b->pixels->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000);
    return reinterpret_cast<HBITMAP>(issue(b));
}

LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) {
    if (count < 0 || !bits) return 0;
    auto b = find_as<bitmap_object>(bitmap, gdi_kind::bitmap);
    if (!b || !b->pixels) return 0;
    const std::size_t whole = b->pixels->pixels.size() * sizeof(uint32_t);
    // count is in bytes, not pixels: a 2 by 2 bitmap holds 16, so a count of 10 copies 10 and a
    // count of 100 copies 16. The result therefore always fits a LONG.
    const std::size_t n = std::min(whole, static_cast<std::size_t>(count));
    std::memcpy(bits, b->pixels->pixels.data(), n);
    return static_cast<LONG>(n);
}

} // namespace ui

namespace ui {

namespace {

int region_kind(const region& r) {
    if (r.empty()) return NULLREGION;
    return r.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
    auto d = detail::find_dc(dc);
    if (!d) return FALSE;
    if (old) *old = d->now.viewport_org;
    // Moves only later coordinates; the visible region is in store pixels and stays where it was.
    d->now.viewport_org = POINT{x, y};
    detail::update_origin(*d);
    return TRUE;
}

BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old) {
    auto d = detail::find_dc(dc);
    if (!d) return FALSE;
    if (old) *old = d->now.window_org;
    // The window origin is subtracted in update_origin(), so a positive dy moves later drawing up.
    d->now.window_org.x += dx;
    d->now.window_org.y += dy;
    detail::update_origin(*d);
    return TRUE;
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = detail::find_dc(dc);
    if (!d) return RGN_ERROR;
    // The rectangle is converted with the origin of this moment, so changing the origin later does
    // not move the clip.
    d->visible.clip(offset(RECT{left, top, right, bottom}, d->origin.x, d->origin.y));
    return region_kind(d->visible);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = detail::find_dc(dc);
    if (!d) return RGN_ERROR;
    // Cutting a hole out of a single rectangle leaves several, and the result turns from
    // SIMPLEREGION to COMPLEXREGION.
    d->visible.subtract(offset(RECT{left, top, right, bottom}, d->origin.x, d->origin.y));
    return region_kind(d->visible);
}

// Answers in DC coordinates: with origin (10, 30), pixel bounds {10, 30, 60, 50} come back as {0,
// 0, 50, 20}. An empty region gives a zero rectangle and NULLREGION, not an error.
int GetClipBox(HDC dc, RECT* rect) {
    auto d = detail::find_dc(dc);
    if (!d || !rect) return RGN_ERROR;
    *rect = d->visible.empty() ? RECT{} : offset(d->visible.bounds(), -d->origin.x, -d->origin.y);
    return region_kind(d->visible);
}

} // namespace ui
