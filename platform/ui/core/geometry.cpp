// Positions, sizes, z-order, visibility and enabled state. Windows have no
// screen presence of their own: the backend is told where top-level windows
// stand, and what a move uncovers becomes a paint request.
#include "platform/ui/core/geometry.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "platform/system/window.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"

namespace ui {

namespace {

// Set by the system in WM_WINDOWPOSCHANGED when the client area kept its
// size or place, so that default processing sends no WM_SIZE or WM_MOVE.
constexpr UINT SWP_NOCLIENTSIZE = 0x0800;
constexpr UINT SWP_NOCLIENTMOVE = 0x1000;

// The smallest size a resizable window may be dragged to at 96 dpi.
constexpr POINT default_min_track{136, 39};

// Where a window stands in screen coordinates.
POINT window_origin(const detail::window& w) {
    if (!w.parent) return POINT{w.rect.left, w.rect.top};
    const POINT p = detail::client_origin(*w.parent);
    const RECT r = detail::shown_rect(w);
    return POINT{p.x + r.left, p.y + r.top};
}

RECT screen_rect(const detail::window& w) {
    const POINT o = window_origin(w);
    return RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
}

bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

struct position_request {
    std::shared_ptr<detail::window> w;
    WINDOWPOS wp;
};

void send_changing(position_request& r) {
    const detail::window& w = *r.w;
    if (r.wp.flags & SWP_NOMOVE) {
        r.wp.x = w.rect.left;
        r.wp.y = w.rect.top;
    }
    if (r.wp.flags & SWP_NOSIZE) {
        r.wp.cx = w.rect.right - w.rect.left;
        r.wp.cy = w.rect.bottom - w.rect.top;
    }
    if (!w.gone) detail::send(w.hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&r.wp));
}

void restack(detail::thread_state& st, detail::window& w, HWND after) {
    std::vector<detail::window*>& siblings = w.parent ? w.parent->children : st.top_levels;
    auto it = std::find(siblings.begin(), siblings.end(), &w);
    if (it == siblings.end()) return;
    siblings.erase(it);
    if (!w.parent && after == HWND_TOPMOST) w.ex_style |= WS_EX_TOPMOST;
    if (!w.parent && after == HWND_NOTOPMOST) w.ex_style &= ~WS_EX_TOPMOST;
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        siblings.insert(siblings.begin(), &w);
    } else if (after == HWND_BOTTOM) {
        siblings.push_back(&w);
    } else {
        auto pos = std::find_if(siblings.begin(), siblings.end(),
                                [&](detail::window* s) { return s->hwnd == after; });
        siblings.insert(pos == siblings.end() ? siblings.begin() : pos + 1, &w);
    }
    if (!w.parent) {
        detail::keep_owned_above(st, w);
        detail::keep_topmost_band(st);
        detail::stacking_changed(st);
    }
}

// Applies one change; returns whether the window is to be activated.
bool apply(detail::thread_state& st, position_request& r) {
    detail::window& w = *r.w;
    if (w.gone) return false;
    const UINT flags = r.wp.flags;
    const RECT old_rect = w.rect;
    const RECT old_shown = detail::shown_rect(w);
    const RECT old_client = detail::client_rect(w);
    const bool was_visible = detail::visible_on_screen(w);
    if (!(flags & SWP_NOMOVE)) {
        w.rect = RECT{r.wp.x, r.wp.y, r.wp.x + (w.rect.right - w.rect.left),
                      r.wp.y + (w.rect.bottom - w.rect.top)};
    }
    if (!(flags & SWP_NOSIZE)) {
        w.rect.right = w.rect.left + std::max(r.wp.cx, 0);
        w.rect.bottom = w.rect.top + std::max(r.wp.cy, 0);
    }
    if (!(flags & SWP_NOZORDER)) restack(st, w, r.wp.hwndInsertAfter);
    if (flags & SWP_SHOWWINDOW) w.style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w.style &= ~WS_VISIBLE;
    if (flags & SWP_FRAMECHANGED) w.frame_invalid = true;

    const RECT new_client = detail::client_rect(w);
    const bool moved = old_rect.left != w.rect.left || old_rect.top != w.rect.top;
    const bool resized = !(old_client == new_client);
    // A border's right and bottom lines move with the size.
    if (resized && detail::thin_border(w.style)) w.frame_invalid = true;
    if (!resized) r.wp.flags |= SWP_NOCLIENTSIZE;
    if (!moved && old_client.left == new_client.left) r.wp.flags |= SWP_NOCLIENTMOVE;

    const bool now_visible = detail::visible_on_screen(w);
    if (now_visible) {
        // A mirrored window's children keep their distance from its right
        // edge: a new width moves them all.
        if (!was_visible || (flags & SWP_NOCOPYBITS) ||
            (resized && (w.cls->style & (CS_VREDRAW | CS_HREDRAW))) ||
            (resized && detail::mirrored(w) && !w.children.empty())) {
            detail::invalidate(w, nullptr, true, true, true);
        } else if (resized) {
            // Only what the new size uncovers needs painting.
            region uncovered(new_client);
            uncovered.subtract(old_client);
            for (const RECT& part : uncovered.rects())
                detail::invalidate(w, &part, true, false, false);
        }
    }
    // What the child covered before shows its parent now.
    // (A child's rectangle is in its parent's client coordinates already.)
    if (w.parent && was_visible && (moved || resized || !now_visible))
        detail::invalidate(*w.parent, &old_shown, true, false, false);
    if (!w.parent) detail::tell_backend(st, w);
    return !w.parent && !w.message_only && now_visible && !(flags & SWP_NOACTIVATE) &&
           (flags & SWP_SHOWWINDOW) && st.active != w.hwnd;
}

void send_changed(position_request& r) {
    if (!r.w->gone) detail::send(r.w->hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&r.wp));
}

bool run(std::vector<position_request>& requests) {
    detail::thread_state& st = detail::state();
    for (auto& r : requests)
        send_changing(r);
    std::vector<bool> activate(requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        activate[i] = apply(st, requests[i]);
    for (auto& r : requests)
        send_changed(r);
    if (!st.native_children.empty()) detail::follow_native_children(st);
    for (size_t i = 0; i < requests.size(); ++i) {
        if (activate[i] && !requests[i].w->gone) detail::activate(st, *requests[i].w);
    }
    return true;
}

struct defer_batch {
    std::vector<position_request> requests;
};

// The batches handed out and not yet ended, so that a stale or made-up
// handle is refused instead of followed.
thread_local std::set<defer_batch*> t_batches;

defer_batch* find_batch(HDWP h) {
    auto* b = reinterpret_cast<defer_batch*>(h);
    return t_batches.count(b) ? b : nullptr;
}

void drop_batch(defer_batch* b) {
    t_batches.erase(b);
    delete b;
}

detail::window* hit(detail::window& w, POINT p) {
    for (detail::window* child : w.children) {
        if (!(child->style & WS_VISIBLE) || !inside(screen_rect(*child), p)) continue;
        if (child->style & WS_DISABLED) return &w;
        return hit(*child, p);
    }
    return &w;
}

} // namespace

namespace detail {

RECT shown_rect(const window& child) {
    if (!child.parent || !mirrored(*child.parent)) return child.rect;
    const LONG width = client_rect(*child.parent).right;
    return RECT{width - child.rect.right, child.rect.top, width - child.rect.left, child.rect.bottom};
}

int frame_width(DWORD style, DWORD ex_style) {
    int f = 0;
    if (ex_style & WS_EX_STATICEDGE) f += 1;
    if (style & WS_THICKFRAME) f += 4;
    if (thin_border(style)) f += 1;
    return f;
}

int frame_width(const window& w) {
    return frame_width(w.style, w.ex_style);
}

RECT frame_insets(const window& w) {
    if (w.desktop_frame) return w.frame_extents;
    const int f = frame_width(w);
    return RECT{f, f, f, f};
}

RECT client_rect(const window& w) {
    const RECT e = frame_insets(w);
    const int right = w.vscroll_shown ? window_scroll_bar_size : 0;
    const int bottom = w.hscroll_shown ? window_scroll_bar_size : 0;
    return RECT{0, 0, std::max<LONG>(w.rect.right - w.rect.left - e.left - e.right - right, 0),
                std::max<LONG>(w.rect.bottom - w.rect.top - e.top - e.bottom - w.menu_row - bottom, 0)};
}

POINT client_offset(const window& w) {
    const RECT e = frame_insets(w);
    return POINT{e.left, e.top + w.menu_row};
}

void set_frame_extents(HWND hwnd, const RECT& extents, const RECT& window_rect) {
    window* w = live(hwnd);
    if (!w || w->parent || w->message_only || !w->desktop_frame) return;
    // The client area stays where it is while the frame takes its new
    // thicknesses; then the window goes where the desktop shows it, with
    // the messages of any move or size of the client area.
    const RECT old = frame_insets(*w);
    w->frame_extents = extents;
    w->rect = RECT{w->rect.left + old.left - extents.left, w->rect.top + old.top - extents.top,
                   w->rect.right - old.right + extents.right, w->rect.bottom - old.bottom + extents.bottom};
    SetWindowPos(hwnd, nullptr, window_rect.left, window_rect.top, window_rect.right - window_rect.left,
                 window_rect.bottom - window_rect.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // What was painted stood at the old thicknesses' offset: all of it is
    // painted again.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

namespace {
// The window takes the minimized state or leaves it, WM_SIZE telling it (a
// minimized window has no client size to give). The backend is asked only
// when the change is the layer's own, not one the window system reported.
void take_minimized(window& w, bool minimized, bool ask_backend) {
    if (((w.style & WS_MINIMIZE) != 0) == minimized) return;
    const HWND hwnd = w.hwnd;
    if (minimized) w.style |= WS_MINIMIZE;
    else w.style &= ~WS_MINIMIZE;
    if (ask_backend) state().backend().minimized_changed(hwnd, minimized);
    if (minimized) {
        send(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        return;
    }
    window* again = live(hwnd);
    if (!again) return;
    const RECT c = client_rect(*again);
    send(hwnd, WM_SIZE, (again->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
}
} // namespace

void window_system_minimized(HWND hwnd, bool minimized) {
    window* w = live(hwnd);
    if (!w || w->parent || w->message_only) return;
    take_minimized(*w, minimized, false);
}

namespace {
scroll_bar_proc g_scroll_bar_proc = nullptr;
} // namespace

void set_scroll_bar_proc(scroll_bar_proc proc) {
    g_scroll_bar_proc = proc;
}

namespace {
scroll_bar_proc g_menu_bar_proc = nullptr;
} // namespace

void set_menu_bar_proc(scroll_bar_proc proc) {
    g_menu_bar_proc = proc;
}

scroll_bar_proc get_menu_bar_proc() {
    return g_menu_bar_proc;
}

void set_menu_row(HWND hwnd, int height) {
    window* w = live(hwnd);
    height = std::max(height, 0);
    if (!w || w->menu_row == height) return;
    const RECT old_client = client_rect(*w);
    w->menu_row = height;
    // A window on its way out hears nothing more of it.
    if (w->destroying) return;
    const RECT new_client = client_rect(*w);
    // The client area and the children in it moved on the screen.
    if (visible_on_screen(*w)) invalidate(*w, nullptr, true, true, true);
    const POINT offset = client_offset(*w);
    if (!w->parent) send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + offset.x, w->rect.top + offset.y));
    if (!(old_client == new_client) && live(hwnd))
        send(hwnd, WM_SIZE, (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MAKELPARAM(new_client.right, new_client.bottom));
}

int menu_row_hit(const window& w, POINT screen) {
    if (w.menu_row <= 0) return 0;
    const POINT o = client_origin(w);
    const RECT c = client_rect(w);
    const int x = screen.x - o.x;
    const int y = screen.y - o.y;
    return x >= 0 && x < c.right + (w.vscroll_shown ? window_scroll_bar_size : 0) && y >= -w.menu_row && y < 0
               ? HTMENU
               : 0;
}

scroll_bar_proc get_scroll_bar_proc() {
    return g_scroll_bar_proc;
}

void show_scroll_bars(HWND hwnd, bool horizontal, bool vertical) {
    window* w = live(hwnd);
    if (!w || (w->hscroll_shown == horizontal && w->vscroll_shown == vertical)) return;
    const RECT old_client = client_rect(*w);
    w->hscroll_shown = horizontal;
    w->vscroll_shown = vertical;
    const RECT new_client = client_rect(*w);
    w->frame_invalid = true;
    if (visible_on_screen(*w)) {
        region uncovered(new_client);
        uncovered.subtract(old_client);
        for (const RECT& part : uncovered.rects())
            invalidate(*w, &part, true, false, false);
    }
    if (!(old_client == new_client))
        send(hwnd, WM_SIZE, (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
             MAKELPARAM(new_client.right, new_client.bottom));
}

int scroll_bar_hit(const window& w, POINT screen) {
    if (!w.hscroll_shown && !w.vscroll_shown) return 0;
    const POINT o = client_origin(w);
    const RECT c = client_rect(w);
    const int x = screen.x - o.x;
    const int y = screen.y - o.y;
    if (w.vscroll_shown && x >= c.right && x < c.right + window_scroll_bar_size && y >= 0 && y < c.bottom)
        return 7; // HTVSCROLL
    if (w.hscroll_shown && y >= c.bottom && y < c.bottom + window_scroll_bar_size && x >= 0 && x < c.right)
        return 6; // HTHSCROLL
    return 0;
}

POINT client_origin(const window& w) {
    const POINT o = window_origin(w);
    const POINT c = client_offset(w);
    return POINT{o.x + c.x, o.y + c.y};
}

bool visible_on_screen(const window& w) {
    const window* x = &w;
    for (; x; x = x->parent) {
        if (!(x->style & WS_VISIBLE) || x->gone) return false;
        if (!x->parent) break;
    }
    return x && !x->message_only;
}

bool is_descendant(const window& ancestor, const window& w) {
    for (const window* x = w.parent; x; x = x->parent) {
        if (x == &ancestor) return true;
    }
    return false;
}

void tell_backend(thread_state& st, const window& w) {
    if (w.parent || w.message_only || w.gone) return;
    st.backend().top_level_changed(w.hwnd, w.rect, (w.style & WS_VISIBLE) != 0);
}

MINMAXINFO min_max_info(HWND hwnd) {
    MINMAXINFO mmi{};
    const window* w = live(hwnd);
    if (!w) return mmi;
    const RECT e = frame_insets(*w);
    RECT screen{};
    for (const monitor& m : state().backend().monitors()) {
        screen.left = std::min(screen.left, m.area.left);
        screen.top = std::min(screen.top, m.area.top);
        screen.right = std::max(screen.right, m.area.right);
        screen.bottom = std::max(screen.bottom, m.area.bottom);
    }
    mmi.ptMaxSize = POINT{screen.right - screen.left + e.left + e.right, screen.bottom - screen.top + e.top + e.bottom};
    mmi.ptMaxPosition = POINT{-e.left, -e.top};
    mmi.ptMinTrackSize = default_min_track;
    mmi.ptMaxTrackSize = mmi.ptMaxSize;
    send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    return mmi;
}

LRESULT default_window_pos(HWND hwnd, UINT msg, WINDOWPOS* wp) {
    window* w = live(hwnd);
    if (!w || !wp) return 0;
    if (msg == WM_WINDOWPOSCHANGING) {
        const bool resizable = (w->style & WS_THICKFRAME) || !(w->style & (WS_POPUP | WS_CHILD));
        if ((wp->flags & SWP_NOSIZE) || !resizable) return 0;
        const MINMAXINFO mmi = min_max_info(hwnd);
        wp->cx = std::max<int>(std::min<int>(wp->cx, mmi.ptMaxTrackSize.x), mmi.ptMinTrackSize.x);
        wp->cy = std::max<int>(std::min<int>(wp->cy, mmi.ptMaxTrackSize.y), mmi.ptMinTrackSize.y);
        return 0;
    }
    if (!(wp->flags & (SWP_NOMOVE | SWP_NOCLIENTMOVE))) {
        POINT origin = client_origin(*w);
        if (w->parent) {
            const POINT p = client_origin(*w->parent);
            origin = POINT{origin.x - p.x, origin.y - p.y};
        }
        send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
    if (!(wp->flags & (SWP_NOSIZE | SWP_NOCLIENTSIZE))) {
        if (window* again = live(hwnd)) {
            const RECT client = client_rect(*again);
            send(hwnd, WM_SIZE, (again->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(client.right, client.bottom));
        }
    }
    return 0;
}

} // namespace detail

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    std::shared_ptr<detail::window> w = detail::find(hwnd);
    if (!w || w->gone) return FALSE;
    std::vector<position_request> one{{w, WINDOWPOS{hwnd, after, x, y, cx, cy, flags}}};
    return run(one) ? TRUE : FALSE;
}

HDWP BeginDeferWindowPos(int count) {
    if (count < 0) return nullptr;
    auto* b = new defer_batch;
    b->requests.reserve(static_cast<size_t>(count));
    t_batches.insert(b);
    return reinterpret_cast<HDWP>(b);
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    defer_batch* b = find_batch(batch);
    if (!b) return nullptr;
    std::shared_ptr<detail::window> w = detail::find(hwnd);
    if (!w || w->gone) {
        drop_batch(b);
        return nullptr;
    }
    b->requests.push_back(position_request{w, WINDOWPOS{hwnd, after, x, y, cx, cy, flags}});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
    defer_batch* b = find_batch(batch);
    if (!b) return FALSE;
    std::vector<position_request> requests = std::move(b->requests);
    drop_batch(b);
    return run(requests) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    detail::window* w = detail::live(hwnd);
    if (!w || !rect) return FALSE;
    *rect = screen_rect(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    detail::window* w = detail::live(hwnd);
    if (!w || !rect) return FALSE;
    *rect = detail::client_rect(*w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* p) {
    detail::window* w = detail::live(hwnd);
    if (!w || !p) return FALSE;
    const POINT o = detail::client_origin(*w);
    // A mirrored window's client x counts leftwards from its right edge.
    p->x = detail::mirrored(*w) ? o.x + detail::client_rect(*w).right - p->x : p->x + o.x;
    p->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* p) {
    detail::window* w = detail::live(hwnd);
    if (!w || !p) return FALSE;
    const POINT o = detail::client_origin(*w);
    p->x = detail::mirrored(*w) ? o.x + detail::client_rect(*w).right - p->x : p->x - o.x;
    p->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    if (!points || (from && !detail::live(from)) || (to && !detail::live(to))) return 0;
    const POINT before = count ? points[0] : POINT{0, 0};
    for (UINT i = 0; i < count; ++i) {
        if (from) ClientToScreen(from, &points[i]);
        if (to) ScreenToClient(to, &points[i]);
    }
    // Two points are a rectangle: where mirroring swapped its sides, they
    // are put back, so that left stays left of right.
    if (count == 2 && points[0].x > points[1].x) std::swap(points[0].x, points[1].x);
    const POINT after = count ? points[0] : POINT{0, 0};
    return MAKELPARAM(after.x - before.x, after.y - before.y);
}

HWND WindowFromPoint(POINT p) {
    detail::thread_state& st = detail::state();
    for (detail::window* top : st.top_levels) {
        if (!(top->style & WS_VISIBLE) || (top->style & WS_DISABLED) || (top->ex_style & WS_EX_TRANSPARENT) ||
            !inside(screen_rect(*top), p))
            continue;
        return hit(*top, p)->hwnd;
    }
    return nullptr;
}

BOOL ShowWindow(HWND hwnd, int command) {
    detail::window* w = detail::live(hwnd);
    if (!w) return FALSE;
    const BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    switch (command) {
    case SW_HIDE:
        if (was_visible) SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_HIDEWINDOW | SWP_NOACTIVATE);
        break;
    case SW_SHOW:
    case SW_SHOWNORMAL:
        if (!was_visible) {
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW);
        } else if (detail::window* again = detail::live(hwnd);
                   again && !again->parent && !again->message_only) {
            detail::activate(detail::state(), *again);
        }
        break;
    case SW_MAXIMIZE: {
        if (w->parent || w->message_only || (w->style & WS_MAXIMIZE)) {
            if (!was_visible) ShowWindow(hwnd, SW_SHOW);
            break;
        }
        MONITORINFO mi;
        if (!GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) break;
        w->normal = w->rect;
        w->style |= WS_MAXIMIZE;
        const RECT& a = mi.rcWork;
        SetWindowPos(hwnd, nullptr, a.left, a.top, a.right - a.left, a.bottom - a.top,
                     SWP_NOZORDER | SWP_FRAMECHANGED | (was_visible ? 0 : SWP_SHOWWINDOW));
        break;
    }
    case SW_MINIMIZE:
        if (w->parent || w->message_only) break;
        if (!was_visible) ShowWindow(hwnd, SW_SHOWNA);
        if (detail::window* again = detail::live(hwnd)) detail::take_minimized(*again, true, true);
        break;
    case SW_RESTORE:
        if (w->style & WS_MINIMIZE) {
            // Back to the state it had: a maximized window stays so.
            detail::take_minimized(*w, false, true);
            if (!was_visible) ShowWindow(hwnd, SW_SHOW);
            break;
        }
        if (w->style & WS_MAXIMIZE) {
            w->style &= ~WS_MAXIMIZE;
            const RECT r = w->normal;
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_FRAMECHANGED | (was_visible ? 0 : SWP_SHOWWINDOW));
        } else if (!was_visible) {
            ShowWindow(hwnd, SW_SHOW);
        }
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
        if (!was_visible) SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, keep | SWP_SHOWWINDOW | SWP_NOACTIVATE);
        break;
    default:
        return was_visible;
    }
    return was_visible;
}

BOOL IsIconic(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    return w && detail::visible_on_screen(*w) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    detail::window* w = detail::live(hwnd);
    if (!w) return FALSE;
    const BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if ((enable != FALSE) != (was_disabled != FALSE)) return was_disabled;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        detail::thread_state& st = detail::state();
        if (detail::window* focus = detail::live(st.focus);
            focus && (focus == w || detail::is_descendant(*w, *focus)))
            SetFocus(nullptr);
    }
    detail::send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

namespace {

LONG distance(const RECT& r, const RECT& w) {
    const LONG dx = std::max<LONG>({r.left - w.right, w.left - r.right, 0});
    const LONG dy = std::max<LONG>({r.top - w.bottom, w.top - r.bottom, 0});
    return dx + dy;
}

HMONITOR monitor_handle(size_t index) {
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1));
}

// The monitor that holds the largest part of the rectangle; for one on
// none (or no rectangle: a window outside this layer), as flags say.
HMONITOR monitor_from(const std::optional<RECT>& rect, DWORD flags) {
    const std::vector<monitor> monitors = detail::state().backend().monitors();
    if (monitors.empty()) return nullptr;
    size_t best = monitors.size();
    LONG best_area = 0;
    if (rect) {
        for (size_t i = 0; i < monitors.size(); ++i) {
            const RECT& m = monitors[i].area;
            const LONG w = std::min(m.right, rect->right) - std::max(m.left, rect->left);
            const LONG h = std::min(m.bottom, rect->bottom) - std::max(m.top, rect->top);
            if (w > 0 && h > 0 && w * h > best_area) {
                best = i;
                best_area = w * h;
            }
        }
    }
    if (best < monitors.size()) return monitor_handle(best);
    switch (flags) {
    case MONITOR_DEFAULTTOPRIMARY:
        return monitor_handle(0);
    case MONITOR_DEFAULTTONEAREST: {
        if (!rect) return monitor_handle(0);
        size_t nearest = 0;
        for (size_t i = 1; i < monitors.size(); ++i) {
            if (distance(monitors[i].area, *rect) < distance(monitors[nearest].area, *rect)) nearest = i;
        }
        return monitor_handle(nearest);
    }
    default:
        return nullptr;
    }
}

} // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    std::optional<RECT> rect;
    if (std::shared_ptr<detail::window> w = detail::find(hwnd)) {
        rect = screen_rect(*w);
    } else if (!platform::is_window(detail::to_handle(hwnd))) {
        return nullptr;
    }
    return monitor_from(rect, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect) return nullptr;
    // An empty rectangle stands for the point at its corner.
    RECT r = *rect;
    if (r.right <= r.left) r.right = r.left + 1;
    if (r.bottom <= r.top) r.bottom = r.top + 1;
    return monitor_from(r, flags);
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC fn, LPARAM param) {
    if (dc || !fn) return FALSE;
    const std::vector<monitor> monitors = detail::state().backend().monitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        RECT area = monitors[i].area;
        if (clip) {
            area = RECT{std::max(area.left, clip->left), std::max(area.top, clip->top),
                        std::min(area.right, clip->right), std::min(area.bottom, clip->bottom)};
            if (area.left >= area.right || area.top >= area.bottom) continue;
        }
        if (!fn(monitor_handle(i), nullptr, &area, param)) return FALSE;
    }
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
    if (!rect) return FALSE;
    const int f = detail::frame_width(style, ex_style);
    RECT e{f, f, f, f};
    if (detail::thread_state* st = detail::state_if_any()) {
        RECT desktop{};
        if (st->backend().frames(style, ex_style, desktop)) e = desktop;
    }
    rect->left -= e.left;
    rect->top -= e.top + (menu ? detail::menu_row_height : 0);
    rect->right += e.right;
    rect->bottom += e.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    const std::vector<monitor> monitors = detail::state().backend().monitors();
    if (monitors.empty()) return nullptr;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i].area;
        if (point.x >= m.left && point.x < m.right && point.y >= m.top && point.y < m.bottom)
            return monitor_handle(i);
    }
    switch (flags) {
    case MONITOR_DEFAULTTOPRIMARY:
        return monitor_handle(0);
    case MONITOR_DEFAULTTONEAREST: {
        const RECT at{point.x, point.y, point.x + 1, point.y + 1};
        size_t nearest = 0;
        for (size_t i = 1; i < monitors.size(); ++i) {
            if (distance(monitors[i].area, at) < distance(monitors[nearest].area, at)) nearest = i;
        }
        return monitor_handle(nearest);
    }
    default:
        return nullptr;
    }
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
    if (!info || !monitor) return FALSE;
    if (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEX)) return FALSE;
    const auto index = reinterpret_cast<uintptr_t>(monitor) - 1;
    const std::vector<ui::monitor> monitors = detail::state().backend().monitors();
    if (index >= monitors.size()) return FALSE;
    info->rcMonitor = monitors[index].area;
    info->rcWork = monitors[index].work_area;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEX)) {
        char* device = static_cast<MONITORINFOEX*>(info)->szDevice;
        const std::string& name = monitors[index].name;
        const size_t n = std::min(name.size(), static_cast<size_t>(CCHDEVICENAME - 1));
        std::copy_n(name.begin(), n, device);
        device[n] = '\0';
    }
    return TRUE;
}

} // namespace ui
