// The trackbar: keys and the mouse move the thumb and tell the parent; the
// program's own settings tell nobody.
#include "platform/ui/controls/common/trackbar.h"

#include <algorithm>
#include <map>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"

namespace ui {

namespace {

// One trackbar's state, made with these defaults the first time its window is looked up in tracks
// and erased when the window goes. pos is kept between low and high; with high below low it rests
// at low.
struct track {
    int low = 0;
    int high = 100;
    int pos = 0;
    bool dragging = false;
    int grab = 0; // where in the thumb the pointer took it
};

// Per thread, as the windows are.
thread_local std::map<HWND, track> tracks;

constexpr int thumb_width = 11;
constexpr int margin = 8;

int line_size(const track&) {
    return 1;
}

int page_size(const track& t) {
    // A fifth of the range, but at least 1 so that a page is never an empty step: 0 to 100 gives
    // 20, while 0 to 3 would give 3 / 5 = 0.
    return std::max(1, (t.high - t.low) / 5);
}

// The channel's usable length in pixels and where the thumb's centre is.
struct geometry {
    int left;
    int right;
};

// The ends are the limits for the thumb's centre, half a thumb inside the margins. A client area
// 200 wide gives 13 and 187. In a window too narrow for that, right falls back to left, so the
// length is never negative.
geometry geometry_of(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return geometry{margin + thumb_width / 2,
                    std::max<int>(margin + thumb_width / 2, rc.right - margin - thumb_width / 2)};
}

// Multiplies before dividing, in 64 bits, so that a large range does not overflow. With ends 13
// and 187, range 0 to 100 and position 50 this is 13 + 174 * 50 / 100 = 100.
int x_of(HWND hwnd, const track& t) {
    const geometry g = geometry_of(hwnd);
    // A range whose ends are equal would otherwise divide by zero.
    const int span = std::max(1, t.high - t.low);
    return g.left + static_cast<int>(static_cast<long long>(g.right - g.left) * (t.pos - t.low) / span);
}

// The reverse of x_of. Adding half the width before dividing rounds to the nearest position: x =
// 100 gives (87 * 100 + 87) / 174 = 50. A pointer beyond the channel is held at the nearer end.
int pos_at(HWND hwnd, const track& t, int x) {
    const geometry g = geometry_of(hwnd);
    const int width = std::max(1, g.right - g.left);
    const long long p = t.low + (static_cast<long long>(x - g.left) * (t.high - t.low) + width / 2) / width;
    return std::clamp(static_cast<int>(p), t.low, t.high);
}

RECT thumb_rect(HWND hwnd, const track& t) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int x = x_of(hwnd, t);
    return RECT{x - thumb_width / 2, rc.top + 2, x - thumb_width / 2 + thumb_width, rc.bottom - 2};
}

// With any code but the two thumb ones the high word is 0, so the parent has to ask for the
// position with TBM_GETPOS. The position must therefore be stored before this is called.
void tell(HWND hwnd, WORD code, int pos) {
    const bool with_pos = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
    SendMessage(GetParent(hwnd), WM_HSCROLL, MAKEWPARAM(code, with_pos ? pos : 0),
                reinterpret_cast<LPARAM>(hwnd));
}

// Stores and repaints but sends nothing, which is why TBM_SETPOS can share it; the paths that act
// for the user call tell afterwards.
void move_to(HWND hwnd, int pos) {
    track& t = tracks[hwnd];
    const int clamped = std::clamp(pos, t.low, std::max(t.low, t.high));
    if (clamped == t.pos) return;
    t.pos = clamped;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    const geometry g = geometry_of(hwnd);
    const int mid = (rc.top + rc.bottom) / 2;
    // The channel goes first, so that the thumb lies over it.
    detail::draw_part(dc, "TRACKBAR", TKP_TRACK, TRS_NORMAL, RECT{g.left - 2, mid - 2, g.right + 2, mid + 2});
    detail::draw_part(dc, "TRACKBAR", TKP_THUMB, TUS_NORMAL, thumb_rect(hwnd, tracks[hwnd]));
    if (GetFocus() == hwnd) {
        RECT focus{rc.left, rc.top, rc.right, rc.bottom};
        DrawFocusRect(dc, &focus);
    }
    EndPaint(hwnd, &ps);
}

LRESULT trackbar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // A map does not move its entries, so t stays valid while other trackbars are added. move_to
    // looks up the same entry, and t.pos shows what it stored.
    track& t = tracks[hwnd];
    switch (msg) {
    case TBM_GETPOS:
        return t.pos;
    case TBM_GETRANGEMIN:
        return t.low;
    case TBM_GETRANGEMAX:
        return t.high;
    case TBM_SETPOS:
        move_to(hwnd, static_cast<int>(lparam));
        return 0;
    case TBM_SETRANGE:
        t.low = GET_X_LPARAM(lparam);
        t.high = GET_Y_LPARAM(lparam);
        // A smaller range pulls the position in silently: 80 becomes 50 when the range shrinks to
        // 0 to 50.
        t.pos = std::clamp(t.pos, t.low, std::max(t.low, t.high));
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
        // Asks a dialog to leave the arrow keys to the trackbar instead of moving the focus with
        // them.
        return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
        WORD code;
        int pos = t.pos;
        switch (wparam) {
        case VK_RIGHT:
        case VK_DOWN:
            code = TB_LINEDOWN;
            pos += line_size(t);
            break;
        case VK_LEFT:
        case VK_UP:
            code = TB_LINEUP;
            pos -= line_size(t);
            break;
        case VK_NEXT:
            code = TB_PAGEDOWN;
            pos += page_size(t);
            break;
        case VK_PRIOR:
            code = TB_PAGEUP;
            pos -= page_size(t);
            break;
        case VK_HOME:
            code = TB_TOP;
            pos = t.low;
            break;
        case VK_END:
            code = TB_BOTTOM;
            pos = t.high;
            break;
        default:
            return 0;
        }
        move_to(hwnd, pos);
        // Sent even when the thumb was already at the end and move_to changed nothing.
        tell(hwnd, code, tracks[hwnd].pos);
        return 0;
    }
    case WM_KEYUP:
        switch (wparam) {
        case VK_RIGHT:
        case VK_DOWN:
        case VK_LEFT:
        case VK_UP:
        case VK_NEXT:
        case VK_PRIOR:
        case VK_HOME:
        case VK_END:
            // A held key may send many key-down messages, but this ends the run once, on release.
            tell(hwnd, TB_ENDTRACK, t.pos);
            break;
        default:
            break;
        }
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        const int x = GET_X_LPARAM(lparam);
        const RECT thumb = thumb_rect(hwnd, t);
        if (x >= thumb.left && x < thumb.right) {
            t.dragging = true;
            // Measured from the thumb's centre, so that the thumb does not jump to the pointer.
            // With the centre at 100, a press at 103 stores 3, and moving the pointer to 113 aims
            // the centre at 110.
            t.grab = x - x_of(hwnd, t);
            // Keeps the moves and the release coming here when the pointer leaves the window.
            SetCapture(hwnd);
        } else {
            // A click beside the thumb moves it a page that way.
            const bool down = x > x_of(hwnd, t);
            move_to(hwnd, t.pos + (down ? page_size(t) : -page_size(t)));
            tell(hwnd, down ? TB_PAGEDOWN : TB_PAGEUP, tracks[hwnd].pos);
            tell(hwnd, TB_ENDTRACK, tracks[hwnd].pos);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (t.dragging) {
            move_to(hwnd, pos_at(hwnd, t, GET_X_LPARAM(lparam) - t.grab));
            tell(hwnd, TB_THUMBTRACK, tracks[hwnd].pos);
        }
        return 0;
    case WM_LBUTTONUP:
        if (t.dragging) {
            t.dragging = false;
            ReleaseCapture();
            // The drag is already over when the parent hears of it: first the final position, then
            // the end of tracking.
            tell(hwnd, TB_THUMBPOSITION, tracks[hwnd].pos);
            tell(hwnd, TB_ENDTRACK, tracks[hwnd].pos);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, nullptr, [&] { paint(hwnd); });
    }
}

} // namespace

namespace detail {

void register_trackbar() {
    // The erase runs for windows of other controls too, and does nothing for a handle that is not
    // in the map.
    register_control_class(TRACKBAR_CLASS, trackbar_proc, [](HWND hwnd) { tracks.erase(hwnd); });
}

} // namespace detail

} // namespace ui
