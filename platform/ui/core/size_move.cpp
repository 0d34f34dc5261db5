// The default hit test, and the layer's move and size loop: a window whose
// hit test answers HTCAPTION or an edge code moves or sizes with the left
// button held, telling its procedure each step. The loop is no nested
// message loop: it is a state of the thread's input, so that whatever feeds
// the input (the desktop, the test driver) drives it step by step.
#include <algorithm>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"

namespace ui::detail {

namespace {

bool is_edge(int hit) {
    return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

bool moves_left(int hit) {
    return hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT;
}
bool moves_right(int hit) {
    return hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT;
}
bool moves_top(int hit) {
    return hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT;
}
bool moves_bottom(int hit) {
    return hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT;
}

// The window's rectangle in screen coordinates.
RECT screen_rect_of(HWND hwnd) {
    RECT r{0, 0, 0, 0};
    GetWindowRect(hwnd, &r);
    return r;
}

// Moves or sizes the window to a screen rectangle; a child's place is in
// its parent's client coordinates.
void put(HWND hwnd, const RECT& r, bool size) {
    POINT at{r.left, r.top};
    if (HWND parent = GetParent(hwnd)) ScreenToClient(parent, &at);
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (size ? 0 : SWP_NOSIZE);
    SetWindowPos(hwnd, nullptr, at.x, at.y, r.right - r.left, r.bottom - r.top, flags);
}

// The size within the track sizes, the edges that do not move kept.
RECT within_limits(RECT r, int hit, const MINMAXINFO& mmi) {
    const LONG min_w = std::max<LONG>(mmi.ptMinTrackSize.x, 0),
               min_h = std::max<LONG>(mmi.ptMinTrackSize.y, 0);
    const LONG max_w = std::max<LONG>(mmi.ptMaxTrackSize.x, min_w),
               max_h = std::max<LONG>(mmi.ptMaxTrackSize.y, min_h);
    const LONG w = std::clamp<LONG>(r.right - r.left, min_w, max_w);
    const LONG h = std::clamp<LONG>(r.bottom - r.top, min_h, max_h);
    if (moves_left(hit))
        r.left = r.right - w;
    else
        r.right = r.left + w;
    if (moves_top(hit))
        r.top = r.bottom - h;
    else
        r.bottom = r.top + h;
    return r;
}

void end(thread_state& st, bool restore) {
    const thread_state::size_move loop = *st.sizing;
    st.sizing.reset();
    if (!live(loop.hwnd)) {
        // The window went during the loop: nobody is left to hear its end.
        if (st.capture == loop.hwnd) st.capture = nullptr;
        if (loop.top) st.backend().size_move_changed(loop.top, false);
        return;
    }
    if (loop.top) st.backend().size_move_changed(loop.top, false);
    if (restore) put(loop.hwnd, loop.start, true);
    if (st.capture == loop.hwnd) ReleaseCapture();
    if (live(loop.hwnd)) send(loop.hwnd, WM_EXITSIZEMOVE, 0, 0);
}

void step(thread_state& st, POINT pt) {
    const thread_state::size_move loop = *st.sizing;
    const LONG dx = pt.x - loop.from.x, dy = pt.y - loop.from.y;
    RECT r = loop.start;
    const bool sizing = is_edge(loop.hit);
    if (!sizing) {
        r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    } else {
        if (moves_left(loop.hit)) r.left += dx;
        if (moves_right(loop.hit)) r.right += dx;
        if (moves_top(loop.hit)) r.top += dy;
        if (moves_bottom(loop.hit)) r.bottom += dy;
        r = within_limits(r, loop.hit, loop.limits);
    }
    if (sizing)
        send(loop.hwnd, WM_SIZING, static_cast<WPARAM>(loop.hit - HTLEFT + WMSZ_LEFT),
             reinterpret_cast<LPARAM>(&r));
    else
        send(loop.hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
    // The window may have gone, or ended the loop itself (taking the
    // capture elsewhere), while it heard of the step.
    if (!st.sizing || st.sizing->hwnd != loop.hwnd) return;
    if (!live(loop.hwnd) || st.capture != loop.hwnd) {
        end(st, false);
        return;
    }
    if (sizing) {
        r = within_limits(r, loop.hit, loop.limits);
        put(loop.hwnd, r, true);
    } else {
        put(loop.hwnd, r, false);
    }
    if (st.sizing && !live(loop.hwnd)) end(st, false);
}

} // namespace

int default_hit_test(const window& w, POINT screen) {
    if (const int bar = scroll_bar_hit(w, screen)) return bar;
    if (const int menu = menu_row_hit(w, screen)) return menu;
    RECT whole{0, 0, 0, 0};
    GetWindowRect(w.hwnd, &whole);
    if (screen.x < whole.left || screen.x >= whole.right || screen.y < whole.top || screen.y >= whole.bottom)
        return HTNOWHERE;
    // As the client area shows, whatever way its coordinates run.
    const POINT o = client_origin(w);
    const POINT in_client{screen.x - o.x, screen.y - o.y};
    const RECT c = client_rect(w);
    if (in_client.x >= 0 && in_client.y >= 0 && in_client.x < c.right && in_client.y < c.bottom)
        return HTCLIENT;
    if (!(w.style & WS_THICKFRAME) || w.desktop_frame) return HTBORDER;
    // Within the frame's thickness of a side, that side; of two, their
    // corner.
    const RECT e = frame_insets(w);
    const bool left = screen.x < whole.left + e.left, right = screen.x >= whole.right - e.right;
    const bool top = screen.y < whole.top + e.top, bottom = screen.y >= whole.bottom - e.bottom;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTBORDER; // the corner between the scroll bars
}

void begin_size_move(HWND hwnd, int hit, POINT from) {
    thread_state& st = state();
    window* w = live(hwnd);
    if (!w || w->destroying || st.sizing || (hit != HTCAPTION && !is_edge(hit))) return;
    thread_state::size_move loop;
    loop.hwnd = hwnd;
    loop.hit = hit;
    loop.from = from;
    loop.start = screen_rect_of(hwnd);
    loop.limits = min_max_info(hwnd);
    if (!live(hwnd)) return;
    st.sizing = loop;
    SetCapture(hwnd);
    send(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    if (!st.sizing || st.sizing->hwnd != hwnd) return;
    if (!live(hwnd) || st.capture != hwnd) {
        end(st, false);
        return;
    }
    window* top = live(hwnd);
    while (top && top->parent)
        top = top->parent;
    if (!top || top->message_only) return;
    st.sizing->top = top->hwnd;
    st.backend().size_move_changed(top->hwnd, true);
}

void size_move_capture_lost(thread_state& st) {
    if (st.sizing && st.capture != st.sizing->hwnd) end(st, false);
}

bool size_move_input(thread_state& st, const input_event& ev) {
    if (!st.sizing) return false;
    // Another window took the capture (or the window went): the loop is
    // over, and the event goes on as any other.
    if (!live(st.sizing->hwnd) || st.capture != st.sizing->hwnd) {
        end(st, false);
        return false;
    }
    switch (ev.what) {
    case input_event::kind::mouse_move:
        step(st, ev.pt);
        return true;
    case input_event::kind::button_up:
        st.keys[ev.code & 0xFF] &= static_cast<BYTE>(~0x80);
        if (ev.code == VK_LBUTTON) end(st, false);
        return true;
    case input_event::kind::button_down:
        st.keys[ev.code & 0xFF] |= 0x80; // its release clears it
        return true;
    case input_event::kind::wheel:
    case input_event::kind::hwheel:
        return true; // the loop holds the mouse
    case input_event::kind::key_down:
        if (ev.code != VK_ESCAPE) return false;
        st.keys[VK_ESCAPE] |= 0x80; // its release reaches the focus as usual
        end(st, true);
        return true;
    default:
        return false;
    }
}

} // namespace ui::detail
