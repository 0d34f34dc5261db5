// Scroll bars: the state every bar keeps, and the scroll bar control that
// shows it and tells its parent what the user does.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/view_scroll.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/classic.h"

namespace ui {

namespace {

// The state behind both kinds of bar: the control, keyed by its own window and SB_CTL, and a
// window's own bars, keyed by that window and SB_HORZ or SB_VERT. pos is the position last set
// through SetScrollInfo. track is where a drag has brought the thumb; it never becomes pos by
// itself, so the receiver of the scroll messages must set the position if it is to stay.
struct bar_state {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int track = 0;
    bool dragging = false;
    int grab = 0; // where in the thumb the pointer took it
};

// Per thread, as the windows are: the bars of windows and controls.
thread_local std::map<std::pair<HWND, int>, bar_state> bars;

// Finds a bar's state or creates it on first use. The reference stays good while other bars are
// added, but not once the window's entries are erased, so callers take care after sending messages
// that may destroy the window.
bar_state& bar_of(HWND hwnd, int bar) {
    auto [it, added] = bars.try_emplace({hwnd, bar});
    // A window's own bars start empty, so that they show only once asked.
    if (added && bar != SB_CTL) it->second.max = 0;
    return it->second;
}

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

bool vertical(HWND hwnd) {
    return (style_of(hwnd) & SBS_VERT) != 0;
}

bool grip(HWND hwnd) {
    return (style_of(hwnd) & SBS_SIZEGRIP) != 0;
}

// A size grip being dragged: where the press was and the size of the
// top-level window then.
struct grip_drag {
    HWND top;
    POINT press;
    SIZE size;
};
thread_local std::map<HWND, grip_drag> grip_drags;

HWND top_level_of(HWND hwnd) {
    HWND top = hwnd;
    for (HWND p = GetParent(top); p; p = GetParent(p))
        top = p;
    return top;
}

// Drags are measured in screen coordinates because the grip itself moves as its window grows,
// which would shift client coordinates under a still pointer.
POINT screen_point(HWND hwnd, LPARAM lparam) {
    POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ClientToScreen(hwnd, &p);
    return p;
}

// The grip resizes its top-level window by the distance the pointer moved
// since the press; the window's size limits apply.
LRESULT grip_proc(HWND hwnd, UINT msg, LPARAM lparam) {
    switch (msg) {
    case WM_LBUTTONDOWN: {
        const HWND top = top_level_of(hwnd);
        RECT r;
        // A grip with no parent has nothing to resize, and a maximized window keeps its size.
        if (top == hwnd || IsZoomed(top) || !GetWindowRect(top, &r)) return 0;
        grip_drags[hwnd] =
            grip_drag{top, screen_point(hwnd, lparam), SIZE{r.right - r.left, r.bottom - r.top}};
        SetCapture(hwnd);
        return 0;
    }
    case WM_MOUSEMOVE: {
        auto it = grip_drags.find(hwnd);
        // Moves count only between a recorded press and the loss of the capture; a plain hover
        // ends here.
        if (it == grip_drags.end() || GetCapture() != hwnd) return 0;
        // A copy, because SetWindowPos can send messages that end the drag and erase the entry.
        const grip_drag d = it->second;
        const POINT p = screen_point(hwnd, lparam);
        // The size is worked out from the press each time, not added up move by move, so a move
        // cut short by a size limit leaves no error behind. A 400 by 300 window pressed at (390,
        // 290) with the pointer now at (410, 280) becomes 420 by 290. SWP_NOMOVE makes the two
        // zeros before the size meaningless.
        SetWindowPos(d.top, nullptr, 0, 0, d.size.cx + p.x - d.press.x, d.size.cy + p.y - d.press.y,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_LBUTTONUP:
        // The entry is erased in the WM_CAPTURECHANGED case below, so a capture lost in some other
        // way ends the drag just the same.
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
    case WM_DESTROY:
        grip_drags.erase(hwnd);
        return 0;
    default:
        return 0;
    }
}

// The last position at which a whole page still shows.
int last_pos(const bar_state& b) {
    // The range includes both ends: 0 to 99 with a page of 10 stops at 99 - 9 = 90. A page of 0 or
    // 1 allows every position up to max, and a page larger than the range leaves only min.
    return std::max(b.min, b.max - std::max(0, static_cast<int>(b.page) - 1));
}

// Lengths along the bar: the arrow's, the track's, the thumb's and where it starts.
struct layout {
    int arrow;
    int length;
    int thumb;
    int thumb_start;
};

// Turns a state into pixels; painting and hit testing both use it, so they agree on where the
// parts lie. With length 200, across 16, range 0 to 99, page 10 and pos 45: the arrows take 16
// each, the track is 168, the thumb 168 * 10 / 100 = 16, and it starts at 16 + (168 - 16) * 45 /
// 90 = 92. The caller passes pos, so that a drag can show its own position.
layout layout_along(int length, int across, const bar_state& b, int pos) {
    // Arrows are square until the bar is shorter than two of them; then they share its length and
    // the track is 0.
    const int arrow = std::min(across, length / 2);
    const int track = std::max(0, length - 2 * arrow);
    const int range = b.max - b.min + 1;
    int thumb =
        b.page ? static_cast<int>(static_cast<long long>(track) * b.page / std::max(1, range)) : arrow;
    // The thumb keeps at least 8 pixels to grab, or the whole track where that is shorter. Taking
    // min(8, track) also keeps the lower bound from passing the upper one.
    thumb = std::clamp(thumb, std::min(8, track), track);
    const int span = last_pos(b) - b.min;
    const int start =
        arrow +
        (span > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (pos - b.min) / span) : 0);
    return {arrow, length, thumb, start};
}

layout layout_of(HWND hwnd, const bar_state& b, int pos) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    const bool v = vertical(hwnd);
    return layout_along(v ? rc.bottom : rc.right, v ? rc.right : rc.bottom, b, pos);
}

// Draws a bar's arrows and thumb along r.
void draw_bar(HDC dc, const RECT& r, bool v, const layout& l) {
    auto along = [&](int from, int to) {
        return v ? RECT{r.left, r.top + from, r.right, r.top + to}
                 : RECT{r.left + from, r.top, r.left + to, r.bottom};
    };
    RECT first = along(0, l.arrow);
    RECT second = along(l.length - l.arrow, l.length);
    RECT thumb = along(l.thumb_start, l.thumb_start + l.thumb);
    DrawFrameControl(dc, &first, DFC_BUTTON, DFCS_BUTTONPUSH);
    DrawFrameControl(dc, &second, DFC_BUTTON, DFCS_BUTTONPUSH);
    if (l.thumb > 0) DrawFrameControl(dc, &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
}

// Reports a request to the parent; the bar doesn't change its own position. MAKEWPARAM keeps only
// the low 16 bits of pos, so 70000 arrives as 4464; during a drag the full value can be read with
// SIF_TRACKPOS. The message is sent, not posted, so the parent's handler has run, and may have
// changed or destroyed the bar, by the time this returns.
void tell_parent(HWND hwnd, WORD code, int pos) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessage(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                reinterpret_cast<LPARAM>(hwnd));
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(grip(hwnd) ? COLOR_BTNFACE : COLOR_SCROLLBAR));
    if (grip(hwnd)) {
        // Three diagonal rows of dots in the bottom right corner.
        HBRUSH light = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
        HBRUSH dark = GetSysColorBrush(COLOR_BTNSHADOW);
        // Row 0 is the single dot nearest the corner and each further row has one dot more, 4
        // pixels farther out. In a 20 by 20 area row 2 has its dots at (8, 16), (12, 12) and (16,
        // 8), each a dark square with a light pixel at its upper left.
        for (int row = 0; row < 3; ++row) {
            for (int i = 0; i <= row; ++i) {
                const int x = rc.right - 4 - 4 * (row - i);
                const int y = rc.bottom - 4 - 4 * i;
                RECT d{x - 2, y - 2, x, y};
                FillRect(dc, &d, dark);
                RECT l{x - 3, y - 3, x - 2, y - 2};
                FillRect(dc, &l, light);
            }
        }
        EndPaint(hwnd, &ps);
        return;
    }
    const bar_state& b = bar_of(hwnd, SB_CTL);
    // During a drag the thumb is drawn at track, so it follows the pointer even if the parent
    // leaves pos alone.
    draw_bar(dc, rc, vertical(hwnd), layout_of(hwnd, b, b.dragging ? b.track : b.pos));
    EndPaint(hwnd, &ps);
}

int along_of(HWND hwnd, LPARAM lparam) {
    return vertical(hwnd) ? GET_Y_LPARAM(lparam) : GET_X_LPARAM(lparam);
}

LRESULT scroll_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (grip(hwnd)) {
        switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            return grip_proc(hwnd, msg, lparam);
        // Unlike the mouse messages, destruction goes on to the default handling after the grip
        // has dropped its drag.
        case WM_DESTROY:
            grip_proc(hwnd, msg, lparam);
            break;
        default:
            break;
        }
    }
    switch (msg) {
    case WM_LBUTTONDOWN: {
        if (grip(hwnd)) return 0;
        bar_state& b = bar_of(hwnd, SB_CTL);
        const layout l = layout_of(hwnd, b, b.pos);
        const int at = along_of(hwnd, lparam);
        // Captured before the parent is told, so that the release comes here even outside the bar
        // and SB_ENDSCROLL can follow.
        SetCapture(hwnd);
        if (at < l.arrow) {
            tell_parent(hwnd, SB_LINEUP, 0);
        } else if (at >= l.length - l.arrow) {
            tell_parent(hwnd, SB_LINEDOWN, 0);
        } else if (at < l.thumb_start) {
            tell_parent(hwnd, SB_PAGEUP, 0);
        } else if (at >= l.thumb_start + l.thumb) {
            tell_parent(hwnd, SB_PAGEDOWN, 0);
        } else {
            // A press on the thumb sends nothing until it moves to a new position. grab keeps the
            // offset within the thumb, so the thumb doesn't jump to put its start under the
            // pointer.
            b.dragging = true;
            b.track = b.pos;
            b.grab = at - l.thumb_start;
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        // Uses find, not bar_of, so that a pointer merely passing over creates no state.
        auto it = bars.find({hwnd, SB_CTL});
        if (it == bars.end() || !it->second.dragging) return 0;
        bar_state& b = it->second;
        const layout l = layout_of(hwnd, b, b.pos);
        // Here track is the room the thumb can move in, without the thumb's own length.
        const int track = l.length - 2 * l.arrow - l.thumb;
        const int span = last_pos(b) - b.min;
        const int offset = std::clamp(along_of(hwnd, lparam) - b.grab - l.arrow, 0, std::max(0, track));
        // The inverse of layout_along, rounded to the nearest position by adding half the track.
        // With 152 pixels of room and a span of 90, offset 77 gives (77 * 90 + 76) / 152 = 46.
        // Without room the position stays at min.
        const int pos = b.min + (track > 0 ? (offset * span + track / 2) / track : 0);
        if (pos != b.track) {
            // Stored before the parent is told, so that SIF_TRACKPOS already answers with the new
            // position inside the parent's handler.
            b.track = pos;
            InvalidateRect(hwnd, nullptr, TRUE);
            tell_parent(hwnd, SB_THUMBTRACK, pos);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (GetCapture() != hwnd) return 0;
        auto it = bars.find({hwnd, SB_CTL});
        const bool dragged = it != bars.end() && it->second.dragging;
        // Copied, and the drag ended, before ReleaseCapture and the parent's handler run, since
        // either may change or remove the entry.
        const int track = dragged ? it->second.track : 0;
        if (dragged) it->second.dragging = false;
        ReleaseCapture();
        if (dragged) tell_parent(hwnd, SB_THUMBPOSITION, track);
        // SB_ENDSCROLL comes last, after clicks and drags alike, unless the handler of
        // SB_THUMBPOSITION destroyed the bar.
        if (IsWindow(hwnd)) tell_parent(hwnd, SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_CAPTURECHANGED:
        if (auto it = bars.find({hwnd, SB_CTL}); it != bars.end()) it->second.dragging = false;
        return 0;
    // paint fills the whole client area itself; erasing first would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wparam, lparam);
    }
}

// A window's own bars (WS_HSCROLL, WS_VSCROLL) stand in its non-client area:
// the vertical one right of the client area, the horizontal one below it.

// Where the window's bar lies in its window coordinates (the frame's
// top-left is 0, 0); empty when the bar does not show.
RECT window_bar_rect(HWND hwnd, int bar) {
    const detail::window* w = detail::live(hwnd);
    if (!w || !(bar == SB_VERT ? w->vscroll_shown : w->hscroll_shown)) return RECT{};
    const RECT c = detail::client_rect(*w);
    const POINT o = detail::client_offset(*w);
    constexpr int size = detail::window_scroll_bar_size;
    return bar == SB_VERT ? RECT{o.x + c.right, o.y, o.x + c.right + size, o.y + c.bottom}
                          : RECT{o.x, o.y + c.bottom, o.x + c.right, o.y + c.bottom + size};
}

layout window_bar_layout(HWND hwnd, int bar, const bar_state& b, int pos) {
    const RECT r = window_bar_rect(hwnd, bar);
    const bool v = bar == SB_VERT;
    return layout_along(v ? r.bottom - r.top : r.right - r.left, v ? r.right - r.left : r.bottom - r.top, b,
                        pos);
}

// The pointer's distance along the bar from the bar's start.
int window_bar_along(HWND hwnd, int bar, LPARAM screen) {
    // Non-client mouse messages carry screen coordinates, while window_bar_rect counts from the
    // window's corner, so both origins are taken off.
    RECT wr;
    GetWindowRect(hwnd, &wr);
    const RECT r = window_bar_rect(hwnd, bar);
    return bar == SB_VERT ? GET_Y_LPARAM(screen) - wr.top - r.top : GET_X_LPARAM(screen) - wr.left - r.left;
}

// The press on a bar that is going on: which bar and the request that a
// held button repeats (none while the thumb is dragged).
struct window_bar_press {
    int bar = SB_VERT;
    // None is -1 and not 0, because 0 is SB_LINEUP.
    int repeat = -1;
};
thread_local std::map<HWND, window_bar_press> window_presses;

// A held arrow or track repeats its request at this pace after a first pause.
constexpr UINT repeat_delay_ms = 400;
constexpr UINT repeat_ms = 50;

void tell_window(HWND hwnd, int bar, WORD code, int pos) {
    // The zero LPARAM marks the window's own bar; a scroll bar control passes its handle there.
    SendMessage(hwnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), 0);
}

// The one-pixel line of WS_BORDER round the whole window.
void paint_border(HWND hwnd) {
    const detail::window* w = detail::live(hwnd);
    if (!w || !detail::thin_border(w->style)) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    const RECT whole{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    FrameRect(dc, &whole, GetSysColorBrush(COLOR_WINDOWFRAME));
    ReleaseDC(hwnd, dc);
}

void paint_window_bars(HWND hwnd) {
    // Comes before the test for bars, so a window with a border but no bars still gets its line.
    paint_border(hwnd);
    const detail::window* w = detail::live(hwnd);
    if (!w || (!w->hscroll_shown && !w->vscroll_shown)) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    for (int bar : {SB_HORZ, SB_VERT}) {
        const RECT r = window_bar_rect(hwnd, bar);
        if (is_empty(r)) continue;
        FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
        const bar_state& b = bar_of(hwnd, bar);
        draw_bar(dc, r, bar == SB_VERT, window_bar_layout(hwnd, bar, b, b.dragging ? b.track : b.pos));
    }
    // With both bars showing, the square where they would meet belongs to neither and is filled
    // here.
    if (w->hscroll_shown && w->vscroll_shown) {
        const RECT v = window_bar_rect(hwnd, SB_VERT);
        const RECT corner{v.left, v.bottom, v.right, v.bottom + detail::window_scroll_bar_size};
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    }
    ReleaseDC(hwnd, dc);
}

void invalidate_window_bars(HWND hwnd) {
    // Only marks the frame; nothing is drawn at this point.
    if (detail::window* w = detail::live(hwnd)) w->frame_invalid = true;
}

// Does for a window's own bars what scroll_proc does for the control, but with non-client messages
// and with a timer that repeats held arrows and tracks. The kind of press lives in window_presses,
// the dragged position in the bar's state.
LRESULT window_bar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    detail::thread_state& st = detail::state();
    switch (msg) {
    case WM_NCPAINT:
        paint_window_bars(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
        const int bar = wparam == HTVSCROLL ? SB_VERT : wparam == HTHSCROLL ? SB_HORZ : -1;
        if (bar < 0) return 0;
        bar_state& b = bar_of(hwnd, bar);
        const layout l = window_bar_layout(hwnd, bar, b, b.pos);
        const int at = window_bar_along(hwnd, bar, lparam);
        // Names this window as the one with a press under way until the release or the window's
        // end clears it.
        st.scroll_bar_tracking = hwnd;
        window_bar_press press{bar, -1};
        if (at < l.arrow) {
            press.repeat = SB_LINEUP;
        } else if (at >= l.length - l.arrow) {
            press.repeat = SB_LINEDOWN;
        } else if (at < l.thumb_start) {
            press.repeat = SB_PAGEUP;
        } else if (at >= l.thumb_start + l.thumb) {
            press.repeat = SB_PAGEDOWN;
        } else {
            b.dragging = true;
            b.track = b.pos;
            b.grab = at - l.thumb_start;
        }
        // Recorded before the first request is sent: should its handler destroy the window, the
        // clean-up on its end finds the entry and removes it.
        window_presses[hwnd] = press;
        if (press.repeat >= 0) {
            tell_window(hwnd, bar, static_cast<WORD>(press.repeat), 0);
            // The timer starts only after the first request has been handled, with the long pause;
            // its first tick switches to the short one.
            if (IsWindow(hwnd)) SetTimer(hwnd, detail::scroll_bar_timer_id, repeat_delay_ms);
        }
        return 0;
    }
    case WM_TIMER: {
        auto it = window_presses.find(hwnd);
        // A tick with no press left, or with the thumb held, stops the timer.
        if (it == window_presses.end() || it->second.repeat < 0) {
            KillTimer(hwnd, detail::scroll_bar_timer_id);
            return 0;
        }
        // Setting the same timer again changes its pace from 400 to 50 ms. It is done before the
        // request, whose handler may destroy the window and with it the entry that it points to.
        SetTimer(hwnd, detail::scroll_bar_timer_id, repeat_ms);
        tell_window(hwnd, it->second.bar, static_cast<WORD>(it->second.repeat), 0);
        return 0;
    }
    case WM_NCMOUSEMOVE: {
        auto it = window_presses.find(hwnd);
        if (it == window_presses.end()) return 0;
        const int bar = it->second.bar;
        bar_state& b = bar_of(hwnd, bar);
        if (!b.dragging) return 0;
        const layout l = window_bar_layout(hwnd, bar, b, b.pos);
        const int track = l.length - 2 * l.arrow - l.thumb;
        // 64 bits, because offset * span can pass the range of int when the bar covers many
        // positions.
        const long long span = last_pos(b) - b.min;
        const int offset =
            std::clamp(window_bar_along(hwnd, bar, lparam) - b.grab - l.arrow, 0, std::max(0, track));
        const int pos = b.min + (track > 0 ? static_cast<int>((offset * span + track / 2) / track) : 0);
        if (pos != b.track) {
            b.track = pos;
            invalidate_window_bars(hwnd);
            tell_window(hwnd, bar, SB_THUMBTRACK, pos);
        }
        return 0;
    }
    case WM_NCLBUTTONUP: {
        if (st.scroll_bar_tracking == hwnd) st.scroll_bar_tracking = nullptr;
        auto it = window_presses.find(hwnd);
        if (it == window_presses.end()) return 0;
        const int bar = it->second.bar;
        // The press, its timer and the drag all end before any message goes out, so a handler that
        // asks for the bar's state finds no drag under way.
        window_presses.erase(it);
        KillTimer(hwnd, detail::scroll_bar_timer_id);
        bar_state& b = bar_of(hwnd, bar);
        const bool dragged = b.dragging;
        b.dragging = false;
        if (dragged) tell_window(hwnd, bar, SB_THUMBPOSITION, b.track);
        if (IsWindow(hwnd)) tell_window(hwnd, bar, SB_ENDSCROLL, 0);
        if (IsWindow(hwnd)) invalidate_window_bars(hwnd);
        return 0;
    }
    default:
        return 0;
    }
}

// After a change of a window's own bar: shows or hides it by its range and
// page (a bar shows while its range exceeds its page), which may resize the
// client area and send WM_SIZE.
void window_bar_changed(HWND hwnd, int bar, bool redraw) {
    detail::window* w = detail::live(hwnd);
    if (!w) return;
    const DWORD style = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const bar_state& b = bar_of(hwnd, bar);
    // The style must allow the bar and the range must exceed the page: 0 to 99 shows with a page
    // of 99 and hides with one of 100. The sums are in 64 bits so that extreme limits compare
    // correctly.
    const bool shown = (w->style & style) && b.max > b.min &&
                       static_cast<long long>(b.page) < static_cast<long long>(b.max) - b.min + 1;
    if (redraw) w->frame_invalid = true;
    if (bar == SB_VERT)
        detail::show_scroll_bars(hwnd, w->hscroll_shown, shown);
    else
        detail::show_scroll_bars(hwnd, shown, w->vscroll_shown);
}

} // namespace

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    SCROLLINFO si;
    si.fMask = SIF_POS;
    si.nPos = pos;
    SCROLLINFO before;
    before.fMask = SIF_POS;
    // The old position is read before the new one is set, as it is the return value. A bad window
    // or bar gives 0, which is also a possible position.
    if (!GetScrollInfo(hwnd, bar, &before)) return 0;
    SetScrollInfo(hwnd, bar, &si, redraw);
    return before.nPos;
}

// Sets the parts named in the mask and returns the position that results. Range, page and position
// are settled in that order because each is limited by the ones before: range 0 to 99, page 10 and
// pos 95 end at 90. Parts not in the mask keep their values but are still cut to fit, so shrinking
// the range alone can move the position.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
    if (!info || !IsWindow(hwnd) || bar < SB_HORZ || bar > SB_CTL) return 0;
    bar_state& b = bar_of(hwnd, bar);
    if (info->fMask & SIF_RANGE) {
        // A max below min is raised to min, which leaves a range of one position.
        b.min = info->nMin;
        b.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) b.page = info->nPage;
    b.page = std::min<UINT>(b.page, static_cast<UINT>(b.max - b.min + 1));
    if (info->fMask & SIF_POS) b.pos = info->nPos;
    b.pos = std::clamp(b.pos, b.min, last_pos(b));
    // Taken now, because window_bar_changed may send WM_SIZE, and a handler of that may set this
    // bar again or destroy the window.
    const int pos = b.pos;
    if (bar != SB_CTL) {
        window_bar_changed(hwnd, bar, redraw != FALSE);
    } else if (redraw) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
    if (!info || !IsWindow(hwnd) || bar < SB_HORZ || bar > SB_CTL) return FALSE;
    // A tree or list view answers for the bar it keeps as a child; hidden,
    // it has no page.
    if (bar == SB_VERT && !(style_of(hwnd) & WS_VSCROLL)) {
        if (HWND own = detail::view_scroll_bar(hwnd)) {
            if (!GetScrollInfo(own, SB_CTL, info)) return FALSE;
            if (!IsWindowVisible(own) && (info->fMask & SIF_PAGE)) info->nPage = 0;
            return TRUE;
        }
    }
    const bar_state& b = bar_of(hwnd, bar);
    // Only the fields asked for are written; the rest of info keeps what the caller had in it.
    if (info->fMask & SIF_RANGE) {
        info->nMin = b.min;
        info->nMax = b.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = b.page;
    if (info->fMask & SIF_POS) info->nPos = b.pos;
    // Outside a drag the track position is simply pos, so track's leftover value from an earlier
    // drag is never seen.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.dragging ? b.track : b.pos;
    return TRUE;
}

namespace detail {

void register_scroll_bar() {
    // A window's bars go with it.
    on_window_gone([](HWND hwnd) {
        for (int bar : {SB_HORZ, SB_VERT, SB_CTL})
            bars.erase({hwnd, bar});
        window_presses.erase(hwnd);
        if (thread_state* st = state_if_any(); st && st->scroll_bar_tracking == hwnd)
            st->scroll_bar_tracking = nullptr;
    });
    // A window's own bars have no window to receive messages, so theirs are handled by this
    // procedure, while the control gets a window class.
    set_scroll_bar_proc(window_bar_proc);
    WNDCLASS wc;
    wc.lpfnWndProc = scroll_proc;
    wc.lpszClassName = "ScrollBar";
    RegisterClass(&wc);
}

} // namespace detail

} // namespace ui
