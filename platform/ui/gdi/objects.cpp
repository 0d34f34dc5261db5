// The handle table and the objects behind it: brushes, pens, fonts and
// bitmaps, stock objects and the system colours, selection into DCs and the
// DC's saved states, and the DC's colours and modes.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"

namespace ui::detail {

namespace {

// A handle is (generation << 32) | (slot << 4) | kind: a deleted object's
// handle stops working when its slot is reused, and a handle of one kind
// is never taken for another.
struct slot {
    // Starts at 1 and skips 0 on wrapping, so each issued handle has a nonzero upper half and lies
    // above the small numbers that brush_color reads as system colours.
    uint32_t generation = 1;
    std::shared_ptr<gdi_object> object;
};

struct handle_table {
    std::mutex mutex;           // guards slots and free_slots
    std::vector<slot> slots{1}; // slot 0 is never used, so no handle is zero
    std::vector<uint32_t> free_slots;
};

handle_table& table() {
    static handle_table instance;
    return instance;
}

struct decoded {
    uint32_t generation;
    uint32_t index;
    uintptr_t kind;
};

// Undoes the packing in issue: 0x100000052 gives generation 1, slot 5 and kind 2. Nothing is
// checked here, so callers must test the index and generation against the table.
decoded decode(uintptr_t h) {
    return decoded{static_cast<uint32_t>(h >> 32), static_cast<uint32_t>((h >> 4) & 0x0FFFFFFF), h & 0xF};
}

} // namespace

// Puts the object into a free slot, or a new one, and writes the finished handle back into it,
// where handle_of and DeleteObject read it. The calling thread becomes the owner that lookup
// checks. The table's mutex is taken here and is not recursive, so no caller may hold it.
uintptr_t issue(std::shared_ptr<gdi_object> object) {
    object->owner = std::this_thread::get_id();
    handle_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uint32_t index;
    if (!t.free_slots.empty()) {
        index = t.free_slots.back();
        t.free_slots.pop_back();
    } else {
        // The index has 28 bits in the handle. This limit keeps it from spilling into the
        // generation, and the throw comes before the table has changed.
        if (t.slots.size() >= 0x0FFFFFFF) throw std::runtime_error("out of GDI handles");
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    slot& s = t.slots[index];
    s.object = std::move(object);
    const uintptr_t h = (static_cast<uintptr_t>(s.generation) << 32) | (static_cast<uintptr_t>(index) << 4) |
                        static_cast<uintptr_t>(s.object->kind);
    s.object->handle = h;
    return h;
}

// Returns null for a handle that is zero, stale, out of range or of the wrong kind, but throws
// when a live object that is not stock is used off its owner's thread. With no kind given, any
// kind is accepted. The shared pointer returned keeps the object alive even if its handle is
// retired meanwhile.
std::shared_ptr<gdi_object> lookup(uintptr_t handle, std::optional<gdi_kind> kind) {
    if (!handle) return nullptr;
    const decoded d = decode(handle);
    if (kind && d.kind != static_cast<uintptr_t>(*kind)) return nullptr;
    std::shared_ptr<gdi_object> object;
    {
        handle_table& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (d.index == 0 || d.index >= t.slots.size()) return nullptr;
        const slot& s = t.slots[d.index];
        if (s.generation != d.generation || !s.object) return nullptr;
        object = s.object;
    }
    // Needed when the caller named no kind: a handle whose low bits were altered still finds the
    // slot, but does not match the object in it.
    if (static_cast<uintptr_t>(object->kind) != d.kind) return nullptr;
    if (!object->stock && object->owner != std::this_thread::get_id())
        throw std::logic_error("a GDI object is used only on the thread that made it");
    return object;
}

// Raising the generation is what kills the old handle: after generation 1 is retired the slot
// holds 2, and lookup refuses the first handle. Retiring the same handle twice does nothing the
// second time, so a slot is not listed as free twice.
void retire(uintptr_t handle) {
    const decoded d = decode(handle);
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // released first, and a destructor run from here can use the table again.
    std::shared_ptr<gdi_object> gone; // destroyed outside the lock
    handle_table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (d.index == 0 || d.index >= t.slots.size()) return;
    slot& s = t.slots[d.index];
    if (s.generation != d.generation || !s.object) return;
    gone = std::move(s.object);
    s.object.reset();
    // A generation that wraps to 0 would let a very old handle match again.
    if (++s.generation == 0) s.generation = 1;
    t.free_slots.push_back(d.index);
}

std::shared_ptr<dc_object> find_dc(HDC dc) {
    return find_as<dc_object>(dc, gdi_kind::dc);
}

// Swaps what a DC slot holds and keeps the selected counts in step; DeleteObject relies on those
// counts. The new object is counted before the old one is dropped, so putting the same object back
// leaves its count unchanged.
void hold(std::shared_ptr<gdi_object>& slot_ref, std::shared_ptr<gdi_object> object) {
    if (object) ++object->selected;
    if (slot_ref) --slot_ref->selected;
    slot_ref = std::move(object);
}

// Copying a dc_values copies the pointers but not the counts. Each copy that is kept must be
// passed here once, and later to release_all.
void hold_all(dc_values& v) {
    for (auto* p : {&v.font, &v.brush, &v.pen, &v.bitmap}) {
        if (*p) ++(*p)->selected;
    }
}

// Clears each pointer as it gives up the count, so a second call on the same values takes nothing
// off twice.
void release_all(dc_values& v) {
    for (auto* p : {&v.font, &v.brush, &v.pen, &v.bitmap}) {
        if (*p) --(*p)->selected;
        p->reset();
    }
}

// The saved states hold counts of their own. Leaving them out would keep their objects marked as
// selected, and DeleteObject would go on refusing them.
dc_object::~dc_object() {
    release_all(now);
    for (auto& s : saved)
        release_all(s);
}

void set_source(cairo_t* cr, COLORREF c) {
    // Cairo takes channels from 0 to 1, so 255 becomes 1.0 and 120 about 0.47.
    painting().cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

namespace {

// The documented defaults of the light scheme.
constexpr COLORREF sys_colors[] = {
    RGB(200, 200, 200), // COLOR_SCROLLBAR
    RGB(0, 0, 0),       // COLOR_BACKGROUND
    RGB(153, 180, 209), // COLOR_ACTIVECAPTION
    RGB(191, 205, 219), // COLOR_INACTIVECAPTION
    RGB(240, 240, 240), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(100, 100, 100), // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(0, 0, 0),       // COLOR_CAPTIONTEXT
    RGB(180, 180, 180), // COLOR_ACTIVEBORDER
    RGB(244, 247, 252), // COLOR_INACTIVEBORDER
    RGB(171, 171, 171), // COLOR_APPWORKSPACE
    RGB(0, 120, 215),   // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(240, 240, 240), // COLOR_BTNFACE
    RGB(160, 160, 160), // COLOR_BTNSHADOW
    RGB(109, 109, 109), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(0, 0, 0),       // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(105, 105, 105), // COLOR_3DDKSHADOW
    RGB(227, 227, 227), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
    RGB(0, 0, 0),       // 25, unused
    RGB(0, 102, 204),   // COLOR_HOTLIGHT
    RGB(185, 209, 234), // COLOR_GRADIENTACTIVECAPTION
    RGB(215, 228, 242), // COLOR_GRADIENTINACTIVECAPTION
    RGB(0, 120, 215),   // COLOR_MENUHILIGHT
    RGB(240, 240, 240), // COLOR_MENUBAR
};
// Taken from the table, whose order is the index order. It bounds the index checks below and the
// range of small values that brush_color accepts, so an entry must be added at its own index.
constexpr int sys_color_count = static_cast<int>(sizeof sys_colors / sizeof sys_colors[0]);

// The system colours now: the defaults until SetSysColors (the desktop's
// theme) changes them. Any thread.
std::atomic<COLORREF>* current_colours() {
    static std::atomic<COLORREF> colours[sys_color_count];
    // The initializer of a local static runs once, even when threads race. The defaults therefore
    // go in before any caller gets the array, and never again over colours that SetSysColors has
    // stored.
    static const bool filled = [] {
        for (int i = 0; i < sys_color_count; ++i)
            colours[i].store(sys_colors[i]);
        return true;
    }();
    (void)filled;
    return colours;
}

// Holds handles, not objects: users go through lookup as they do for any other handle.
struct stock_set {
    std::vector<uintptr_t> sys_brushes;
    uintptr_t bitmap = 0;
    uintptr_t dc_brush = 0;
    uintptr_t dc_pen = 0;
};

uintptr_t issue_stock(std::shared_ptr<gdi_object> object) {
    // Must be set before issue makes the object reachable. The mark lets every thread use it, and
    // makes DeleteObject report success without removing it.
    object->stock = true;
    return issue(std::move(object));
}

// Built once, on first use. The brushes start from the colours current at that moment, so colours
// set earlier are already in them.
const stock_set& stock() {
    static const stock_set instance = [] {
        stock_set s;
        for (int i = 0; i < sys_color_count; ++i) {
            auto b = std::make_shared<brush_object>();
            b->color = current_colours()[i].load();
            s.sys_brushes.push_back(issue_stock(b));
        }
        // The 1x1 bitmap of a new memory DC: nothing to draw on.
        s.bitmap = issue_stock(std::make_shared<bitmap_object>());
        s.dc_brush = issue_stock(std::make_shared<brush_object>());
        s.dc_pen = issue_stock(std::make_shared<pen_object>());
        return s;
    }();
    return instance;
}

// Set only once the real font exists, so stock_font_made can answer without causing the font to be
// made. The cells-only font does not set it.
std::atomic<bool> g_stock_font_made{false};

uintptr_t make_stock_font() {
    auto f = std::make_shared<font_object>();
    f->lf = dialog_font_logfont();
    // Measurements taken ahead of time are used if there are any; only otherwise is the font
    // realized here, at the caller's cost.
    if (!take_font_measured_ahead(*f)) realize_font(*f);
    return issue_stock(f);
}

// The dialog font, made when first asked for: measuring a font waits for
// the font library's start, which the system colours (stock() above, set
// from the desktop's theme before any window is made) do not need. A thread
// whose windows are never seen measures in cells, so it has a stock font of
// its own kind.
uintptr_t stock_font() {
    if (cells_only()) {
        static const uintptr_t cells = make_stock_font();
        return cells;
    }
    static const uintptr_t real = [] {
        const uintptr_t handle = make_stock_font();
        g_stock_font_made = true;
        return handle;
    }();
    return real;
}

} // namespace

bool stock_font_made() {
    return g_stock_font_made;
}

LOGFONT dialog_font_logfont() {
    // The dialog font at 8 points; the DPI is fixed for the process.
    LOGFONT lf;
    // MulDiv(8, 96, 72) is 768 / 72 = 10.67, rounded to 11, so the height is -11. The minus sign
    // asks for character height, not cell height.
    lf.lfHeight = -MulDiv(8, 96, 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "MS Shell Dlg");
    return lf;
}

std::shared_ptr<gdi_object> default_font() {
    return lookup(stock_font(), gdi_kind::font);
}

std::shared_ptr<gdi_object> default_bitmap() {
    return lookup(stock().bitmap, gdi_kind::bitmap);
}

std::optional<COLORREF> brush_color(HBRUSH brush) {
    const auto value = reinterpret_cast<uintptr_t>(brush);
    // A system colour index + 1 stands for that colour's brush.
    if (value >= 1 && value <= static_cast<uintptr_t>(sys_color_count))
        return GetSysColor(static_cast<int>(value - 1));
    auto b = find_as<brush_object>(brush, gdi_kind::brush);
    if (!b) return std::nullopt;
    return b->color;
}

// The stock DC brush is one object shared by all DCs, so its colour has to come from the DC. This
// test must come before brush_color, which would give the shared object's own colour.
std::optional<COLORREF> brush_color_in(const dc_object& dc, HBRUSH brush) {
    if (reinterpret_cast<uintptr_t>(brush) == stock().dc_brush) return dc.now.dc_brush;
    return brush_color(brush);
}

std::optional<COLORREF> selected_brush_color(const dc_object& dc) {
    if (!dc.now.brush) return std::nullopt;
    if (dc.now.brush->handle == stock().dc_brush) return dc.now.dc_brush;
    if (auto b = std::dynamic_pointer_cast<brush_object>(dc.now.brush)) return b->color;
    return std::nullopt;
}

// An empty result means there is no pen to draw with: none is selected, or its style is PS_NULL.
// The stock DC pen takes its colour from the DC.
std::optional<COLORREF> selected_pen_color(const dc_object& dc) {
    if (!dc.now.pen) return std::nullopt;
    if (dc.now.pen->handle == stock().dc_pen) return dc.now.dc_pen;
    auto p = std::dynamic_pointer_cast<pen_object>(dc.now.pen);
    if (!p || p->style == PS_NULL) return std::nullopt;
    return p->color;
}

HGDIOBJ handle_of(const std::shared_ptr<gdi_object>& object) {
    return object ? reinterpret_cast<HGDIOBJ>(object->handle) : nullptr;
}

} // namespace ui::detail

namespace ui {

using namespace detail;

HGDIOBJ GetStockObject(int which) {
    if (which == DEFAULT_GUI_FONT) return reinterpret_cast<HGDIOBJ>(stock_font());
    if (which == DC_BRUSH) return reinterpret_cast<HGDIOBJ>(stock().dc_brush);
    if (which == DC_PEN) return reinterpret_cast<HGDIOBJ>(stock().dc_pen);
    return nullptr;
}

COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
    auto d = find_dc(dc);
    if (!d) return CLR_INVALID;
    return std::exchange(d->now.dc_brush, color);
}

COLORREF SetDCPenColor(HDC dc, COLORREF color) {
    auto d = find_dc(dc);
    if (!d) return CLR_INVALID;
    return std::exchange(d->now.dc_pen, color);
}

COLORREF GetSysColor(int index) {
    if (index < 0 || index >= sys_color_count) return 0;
    return current_colours()[index].load(std::memory_order_acquire);
}

BOOL SetSysColors(int count, const int* elements, const COLORREF* values) {
    if (count < 0 || (count > 0 && (!elements || !values))) return FALSE;
    // All indexes are checked before the first colour is stored, so one bad index leaves the whole
    // set unchanged. If an index appears twice, the later value wins.
    for (int i = 0; i < count; ++i) {
        if (elements[i] < 0 || elements[i] >= sys_color_count) return FALSE;
    }
    for (int i = 0; i < count; ++i) {
        const COLORREF c = values[i] & 0xFFFFFF;
        // Stored before stock() is called below: if that call is what first builds the brushes,
        // they already pick up the new colour.
        current_colours()[elements[i]].store(c, std::memory_order_release);
        // The stock brush of the colour paints it from now on.
        if (auto b = std::static_pointer_cast<brush_object>(
                lookup(stock().sys_brushes[static_cast<size_t>(elements[i])], gdi_kind::brush)))
            b->color = c;
    }
    return TRUE;
}

namespace {
std::atomic<bool> g_desktop_dark_mode{false};
} // namespace

bool desktop_dark_mode() {
    return g_desktop_dark_mode.load(std::memory_order_acquire);
}

// Only records the flag; the system colours are set separately through SetSysColors.
void set_desktop_dark_mode(bool dark) {
    g_desktop_dark_mode.store(dark, std::memory_order_release);
}

// Gives the same handle on each call for an index. SetSysColors recolours the object behind it, so
// a handle kept by a caller follows the theme.
HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= sys_color_count) return nullptr;
    return reinterpret_cast<HBRUSH>(stock().sys_brushes[static_cast<size_t>(index)]);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<brush_object>();
    b->color = color & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(issue(b));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID) return nullptr;
    auto p = std::make_shared<pen_object>();
    p->style = style;
    // Zero and negative widths become 1, so a pen always has a line to draw.
    p->width = std::max(width, 1);
    p->color = color & 0xFFFFFF;
    return reinterpret_cast<HPEN>(issue(p));
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return nullptr;
    auto f = std::make_shared<font_object>();
    f->lf = *lf;
    // A caller may fill the whole face name without a terminator. Ending it here keeps later
    // string reads inside the array.
    f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    realize_font(*f);
    return reinterpret_cast<HFONT>(issue(f));
}

// A DC is refused. A stock object reports success but stays, and an object still selected in a DC
// or in one of its saved states is refused until it is released there.
BOOL DeleteObject(HGDIOBJ object) {
    std::shared_ptr<gdi_object> o = lookup(reinterpret_cast<uintptr_t>(object), std::nullopt);
    if (!o || o->kind == gdi_kind::dc) return FALSE;
    if (o->stock) return TRUE;
    if (o->selected > 0) return FALSE;
    retire(o->handle);
    return TRUE;
}

int GetObject(HGDIOBJ object, int size, void* buffer) {
    auto f = find_as<font_object>(object, gdi_kind::font);
    if (!f) return 0;
    // A null buffer asks for the size needed. With a buffer that is too small nothing is written
    // and the result is 0.
    if (!buffer) return static_cast<int>(sizeof(LOGFONT));
    if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
    std::memcpy(buffer, &f->lf, sizeof(LOGFONT));
    return static_cast<int>(sizeof(LOGFONT));
}

// Returns the handle that was selected before, which callers pass back to undo the change. Null
// means nothing changed.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = find_dc(dc);
    std::shared_ptr<gdi_object> o = lookup(reinterpret_cast<uintptr_t>(object), std::nullopt);
    if (!d || !o) return nullptr;
    std::shared_ptr<gdi_object>* slot_ref = nullptr;
    switch (o->kind) {
    case gdi_kind::font:
        slot_ref = &d->now.font;
        break;
    case gdi_kind::brush:
        slot_ref = &d->now.brush;
        break;
    case gdi_kind::pen:
        slot_ref = &d->now.pen;
        break;
    case gdi_kind::bitmap: {
        if (d->what != dc_object::type::memory) return nullptr;
        // Must come before the test below: a bitmap already in this DC has a count above zero and
        // would be refused as being in use.
        if (d->now.bitmap == o) return object;
        // A bitmap is selected into one DC at a time (the stock one into any).
        if (!o->stock && o->selected > 0) return nullptr;
        slot_ref = &d->now.bitmap;
        break;
    }
    case gdi_kind::dc:
        return nullptr;
    }
    // Read before hold overwrites the slot.
    const HGDIOBJ before = handle_of(*slot_ref);
    hold(*slot_ref, o);
    if (o->kind == gdi_kind::bitmap) {
        auto b = std::static_pointer_cast<bitmap_object>(o);
        // Drawing goes to the target, so it must follow the bitmap. The visible region restarts as
        // the whole bitmap, which drops any earlier clip, and stays empty if the bitmap has no
        // pixels.
        d->target = b->pixels;
        d->visible.clear();
        if (b->pixels) d->visible.add(RECT{0, 0, b->pixels->width, b->pixels->height});
    }
    return before;
}

int SaveDC(HDC dc) {
    auto d = find_dc(dc);
    if (!d) return 0;
    d->saved.push_back(d->now);
    // The clip in force lives in visible, outside the values just copied, so it is stored with
    // them for RestoreDC.
    d->saved.back().clip = d->visible;
    hold_all(d->saved.back());
    // The new depth doubles as the level to restore: the first save returns 1.
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    auto d = find_dc(dc);
    if (!d) return FALSE;
    const int depth = static_cast<int>(d->saved.size());
    // Negative numbers count back from the latest save. With three saved, -1 gives level 3 and -3
    // gives level 1, while -4 gives 0 and is refused.
    const int level = saved < 0 ? depth + 1 + saved : saved;
    if (saved == 0 || level < 1 || level > depth) return FALSE;
    dc_values back = d->saved[static_cast<size_t>(level - 1)];
    // The copy takes its own counts before the saved states give theirs up. Those counts pass to
    // now with the move below, so they are not raised again there.
    hold_all(back);
    // Restoring a level also discards every save made after it: going back to 1 of 3 drops all
    // three.
    for (size_t i = static_cast<size_t>(level - 1); i < d->saved.size(); ++i)
        release_all(d->saved[i]);
    d->saved.resize(static_cast<size_t>(level - 1));
    release_all(d->now);
    std::optional<region> clip = std::move(back.clip);
    back.clip.reset();
    d->now = std::move(back);
    // The saved values name the bitmap but not the drawing target, so the target is worked out
    // again as SelectObject does. The saved clip then replaces the full-bitmap region.
    if (d->what == dc_object::type::memory) {
        auto b = std::static_pointer_cast<bitmap_object>(d->now.bitmap);
        d->target = b ? b->pixels : nullptr;
        d->visible.clear();
        if (d->target) d->visible.add(RECT{0, 0, d->target->width, d->target->height});
    }
    // The clip and the origins come back as they were saved.
    if (clip) d->visible = std::move(*clip);
    update_origin(*d);
    return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    auto d = find_dc(dc);
    if (!d) return CLR_INVALID;
    // The mask keeps stored colours to 24 bits, so a previous colour returned here cannot be
    // mistaken for CLR_INVALID.
    return std::exchange(d->now.text, color & 0xFFFFFF);
}

COLORREF GetTextColor(HDC dc) {
    auto d = find_dc(dc);
    return d ? d->now.text : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    auto d = find_dc(dc);
    if (!d) return CLR_INVALID;
    return std::exchange(d->now.background, color & 0xFFFFFF);
}

COLORREF GetBkColor(HDC dc) {
    auto d = find_dc(dc);
    return d ? d->now.background : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
    auto d = find_dc(dc);
    // Zero is neither of the two modes, so it can serve as the failure result.
    if (!d || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    return std::exchange(d->now.bk_mode, mode);
}

int GetBkMode(HDC dc) {
    auto d = find_dc(dc);
    return d ? d->now.bk_mode : 0;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!find_dc(dc)) return 0;
    if (index == LOGPIXELSX || index == LOGPIXELSY) return screen_dpi();
    return 0;
}

// The mapping only shifts and never scales: with a viewport origin of 10 and a window origin of 4,
// x = 5 becomes 11. A count of zero succeeds even with null points.
BOOL LPtoDP(HDC dc, POINT* points, int count) {
    auto d = find_dc(dc);
    if (!d || (!points && count != 0) || count < 0) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x += d->now.viewport_org.x - d->now.window_org.x;
        points[i].y += d->now.viewport_org.y - d->now.window_org.y;
    }
    return TRUE;
}

// Returns -1 for a zero divisor or a result outside int, which callers cannot tell from a true -1.
// The 64-bit product holds any two ints without overflow.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    long long q = product / c;
    const long long r = product % c;
    // Half away from zero: compare twice the remainder with the divisor.
    if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c))) q += ((product < 0) != (c < 0)) ? -1 : 1;
    if (q > INT_MAX || q < INT_MIN) return -1;
    return static_cast<int>(q);
}

} // namespace ui
