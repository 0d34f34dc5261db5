// Update regions, WM_PAINT requests and painting at once.
#include "platform/ui/core/paint.h"

#include <utility>

#include "platform/ui/core/state.h"

namespace ui {

namespace {

// A hidden window keeps its update region and flags; the request is held back here and counts
// again once the window shows.
bool needs_paint(const detail::window& w) {
    // A window whose pixels UpdateLayeredWindow gives keeps them as given.
    return !w.gone && !w.layered_pixels && (!w.update.empty() || w.frame_invalid) && detail::visible_on_screen(w);
}

// Sent directly, past the queue. The request is not cleared here: BeginPaint or ValidateRect in
// the handler does that.
void paint_now(detail::window& w) {
    if (needs_paint(w)) detail::send(w.hwnd, WM_PAINT, 0, 0);
}

// Paints the parent before its children, and reads the child list after the parent's WM_PAINT,
// which may have changed it.
void paint_tree(const std::shared_ptr<detail::window>& w, bool children) {
    paint_now(*w);
    if (!children || w->gone) return;
    std::vector<std::shared_ptr<detail::window>> kids;
    // Owning pointers, because painting one child may destroy another or alter the list being
    // walked. A window destroyed meanwhile stays readable, and its gone flag makes paint_now pass
    // over it.
    for (detail::window* child : w->children)
        kids.push_back(detail::find(child->hwnd));
    for (auto& child : kids)
        paint_tree(child, true);
}

// Not owned and shared by all threads without a lock. While it is null, painting still runs its
// messages, with placeholder DCs.
detail::dc_provider* g_provider = nullptr;

// The window handle's own value serves as a non-null DC, so a caller that tests BeginPaint's
// result for null goes on painting.
HDC placeholder_dc(HWND hwnd) {
    return reinterpret_cast<HDC>(hwnd);
}

} // namespace

namespace detail {

void set_dc_provider(dc_provider* provider) {
    g_provider = provider;
}

// Without a brush the answer is 0, which BeginPaint turns into fErase TRUE when the window passes
// it on. With a brush it is 1 even if no provider draws.
LRESULT default_erase(HWND hwnd, HDC dc, HBRUSH brush) {
    if (!brush) return 0;
    if (g_provider) g_provider->erase(hwnd, dc, brush);
    return 1;
}

namespace {
// A rectangle in a window's client coordinates, in those of one of its
// children.
RECT in_child_client(const window& child, const RECT& r) {
    // Takes off the child's position and then its frame: with the child shown at left 10 and a
    // client offset of 2, x 15 becomes 3.
    const POINT c = client_offset(child);
    const RECT shown = shown_rect(child);
    return offset(r, -shown.left - c.x, -shown.top - c.y);
}
} // namespace

void invalidate(window& w, const RECT* rect, bool erase, bool frame, bool all_children) {
    const RECT client = client_rect(w);
    const RECT area = rect ? intersect(*rect, client) : client;
    if (!is_empty(area)) {
        w.update.add(area);
        if (erase) w.erase = true;
    }
    if (frame) w.frame_invalid = true;
    // Children that are clipped out keep their own pixels, so the request stops here unless all
    // children were asked for.
    if (!all_children && (w.style & WS_CLIPCHILDREN)) return;
    for (window* child : w.children) {
        const RECT over = intersect(area, shown_rect(*child));
        // A frame request goes on to children outside the area: their rectangle is empty, so with
        // all_children they get frame_invalid and no update area.
        if (is_empty(over) && !frame) continue;
        const RECT in_child = in_child_client(*child, over);
        invalidate(*child, &in_child, erase, frame && all_children, all_children);
    }
}

// Paint requests are not queued but found by looking through the windows. Taking one leaves the
// update region in place, so a window whose handler never validates is found again at the next
// call.
bool thread_state::take_paint(platform::message& out, bool remove) {
    for (const auto& w : windows) {
        if (w->destroying || !needs_paint(*w)) continue;
        // While this set exists, each window gets one WM_PAINT at most, even if it stays invalid.
        if (painted_once && painted_once->count(w->hwnd)) continue;
        out = platform::message{to_handle(w->hwnd), WM_PAINT, 0, 0};
        if (remove) {
            if (painted_once) painted_once->insert(w->hwnd);
            // Tells stamp to keep the time and position set here. A look without removal changes
            // none of this.
            generated = true;
            message_time = static_cast<DWORD>(clock().now_ms());
            message_pos = backend().cursor_pos();
        }
        return true;
    }
    return false;
}

} // namespace detail

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    detail::window* w = detail::live(hwnd);
    if (!w) return FALSE;
    detail::invalidate(*w, rect, erase != FALSE, false, false);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    detail::window* w = detail::live(hwnd);
    if (!w) return FALSE;
    if (rect) {
        // Validating a part leaves a pending frame request alone, so WM_PAINT may still come with
        // an empty update region.
        w->update.subtract(*rect);
    } else {
        w->update.clear();
        w->frame_invalid = false;
    }
    if (w->update.empty()) w->erase = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
    detail::window* w = detail::live(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->update.bounds();
    if (w->update.empty()) return FALSE;
    if (erase && w->erase) {
        // Cleared before the send, so that the next BeginPaint does not erase a second time. The
        // update region itself stays.
        w->erase = false;
        HDC dc = g_provider ? g_provider->paint_dc(hwnd, w->update) : placeholder_dc(hwnd);
        detail::send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        if (g_provider) g_provider->end_paint(dc);
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    // Held for the whole walk, since a WM_PAINT handler may destroy the window.
    std::shared_ptr<detail::window> w = detail::find(hwnd);
    if (!w || w->gone) return FALSE;
    paint_tree(w, true);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    std::shared_ptr<detail::window> w = detail::find(hwnd);
    if (!w || w->gone || region) return FALSE;
    const bool all_children = (flags & RDW_ALLCHILDREN) != 0;
    if (flags & RDW_INVALIDATE)
        detail::invalidate(*w, rect, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0, all_children);
    // Descends under the same condition as invalidate, so the children just invalidated are the
    // ones painted now.
    if (flags & RDW_UPDATENOW) paint_tree(w, all_children || !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    detail::window* w = detail::live(hwnd);
    if (!w || !ps) return nullptr;
    // Validated first: what the messages below invalidate is a new request.
    ps->rcPaint = w->update.bounds();
    const bool erase = w->erase;
    const bool frame = w->frame_invalid;
    const region update = std::move(w->update);
    // A moved-from region has no guaranteed content, so it is emptied explicitly.
    w->update.clear();
    w->erase = false;
    w->frame_invalid = false;
    // A window that does not clip its children paints over them: what it
    // covers of them paints again after it. A child shown and painted at
    // once since this update was asked for would stay painted over.
    if (!(w->style & WS_CLIPCHILDREN)) {
        for (detail::window* child : w->children) {
            if (!(child->style & WS_VISIBLE)) continue;
            for (const RECT& part : update.rects()) {
                const RECT over = intersect(part, detail::shown_rect(*child));
                if (is_empty(over)) continue;
                const RECT in_child = detail::in_child_client(*child, over);
                detail::invalidate(*child, &in_child, true, true, true);
            }
        }
    }
    // Uses the region moved out above; the window's own is empty by now, or holds just newer
    // requests.
    ps->hdc = g_provider ? g_provider->paint_dc(hwnd, update) : placeholder_dc(hwnd);
    ps->fErase = FALSE;
    if (frame) detail::send(hwnd, WM_NCPAINT, 1, 0);
    // The WM_NCPAINT handler may have destroyed the window, so the handle is looked up again and w
    // is not touched after the sends.
    if (erase && detail::live(hwnd)) {
        ps->fErase =
            detail::send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) == 0 ? TRUE : FALSE;
    }
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    // The DC goes even when the window went during the paint.
    if (g_provider && ps->hdc) g_provider->end_paint(ps->hdc);
    return detail::live(hwnd) ? TRUE : FALSE;
}

// A copy. Between BeginPaint and EndPaint it lacks the area being painted, which BeginPaint has
// already taken out.
region get_update_region(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    return w ? w->update : region{};
}

} // namespace ui
