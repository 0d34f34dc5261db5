// The progress bar: a sunken frame filled from the left in the colour of its
// state.
#include "platform/ui/controls/common/progress_bar.h"

#include <algorithm>
#include <map>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"

namespace ui {

namespace {

// Holds a range, a position, a state and the marquee's progress per window, and paints from them.
// progress_proc changes the values and invalidates the window; paint only reads them. The window's
// style picks one of two ways to paint: the filled share of the range, or a block that WM_TIMER
// moves along once PBM_SETMARQUEE has started the timer.
struct bar {
    int low = 0;
    int high = 100;
    int pos = 0;
    WPARAM state = PBST_NORMAL;
    bool marquee = false; // running
    int marquee_at = 0;   // the block's left edge, in pixels from the left
};

// WM_TIMER compares against this id, so ticks of other timers go on to control_default.
constexpr UINT_PTR marquee_timer = 1;
// The marquee block's width as a share of the bar.
constexpr int marquee_share = 4;

bool has_marquee_style(HWND hwnd) {
    return (static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & PBS_MARQUEE) != 0;
}

// Per thread, as the windows are.
thread_local std::map<HWND, bar> bars;

void paint(HWND hwnd, const bar& b) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    detail::draw_part(dc, "PROGRESS", PP_BAR, 0, rc);
    // One pixel on each side is left to the frame; WM_TIMER subtracts the same 2 pixels for its
    // inner width, and the two must agree.
    RECT inside{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    const int span = b.high - b.low;
    if (has_marquee_style(hwnd)) {
        if (b.marquee) {
            const int inner = inside.right - inside.left;
            const int block = std::max(inner / marquee_share, 1);
            // marquee_at is the block's right end here. With 200 pixels inside the block is 50
            // wide: at 20 it covers -30 to 20 and is cut to 0 to 20, at 220 it covers 170 to 220
            // and is cut to 170 to 200.
            RECT filled{inside.left + b.marquee_at - block, inside.top, inside.left + b.marquee_at,
                        inside.bottom};
            filled.left = std::max(filled.left, inside.left);
            filled.right = std::min(filled.right, inside.right);
            if (filled.right > filled.left)
                detail::draw_part(dc, "PROGRESS", PP_FILL, static_cast<int>(b.state), filled);
        }
    } else if (span > 0 && b.pos > b.low) {
        // Multiplied in long long before dividing, as width times position can exceed an int. With
        // 200 pixels, range 0 to 100 and position 30 the fill is 200 * 30 / 100 = 60 wide. The
        // test above keeps span from being 0.
        const int width =
            static_cast<int>(static_cast<long long>(inside.right - inside.left) * (b.pos - b.low) / span);
        RECT filled{inside.left, inside.top, inside.left + width, inside.bottom};
        // The bar's states and the fill's share their numbers.
        detail::draw_part(dc, "PROGRESS", PP_FILL, static_cast<int>(b.state), filled);
    }
    EndPaint(hwnd, &ps);
}

LRESULT progress_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    bar& b = bars[hwnd];
    switch (msg) {
    case PBM_SETPOS: {
        const int old = b.pos;
        // std::clamp needs its bounds in order, hence the max: if high lies below low, the
        // position becomes low.
        b.pos = std::clamp(static_cast<int>(wparam), b.low, std::max(b.low, b.high));
        if (b.pos != old) InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case PBM_GETPOS:
        return b.pos;
    case PBM_SETRANGE32: {
        // Packed before low and high are overwritten; MAKELPARAM keeps 16 bits of each.
        const LRESULT old = MAKELPARAM(b.low, b.high);
        b.low = static_cast<int>(wparam);
        b.high = static_cast<int>(lparam);
        // The position must follow a narrower range: 80 in 0 to 100 becomes 50 when the range is
        // set to 0 to 50.
        b.pos = std::clamp(b.pos, b.low, std::max(b.low, b.high));
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case PBM_SETSTATE: {
        const WPARAM old = b.state;
        // An unknown state is ignored, so paint passes only these three on as the fill's state.
        if (wparam == PBST_NORMAL || wparam == PBST_ERROR || wparam == PBST_PAUSED) b.state = wparam;
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case PBM_GETSTATE:
        return static_cast<LRESULT>(b.state);
    case PBM_SETMARQUEE:
        if (!has_marquee_style(hwnd)) return TRUE;
        if (wparam) {
            b.marquee = true;
            SetTimer(hwnd, marquee_timer, lparam > 0 ? static_cast<UINT>(lparam) : 30);
        } else {
            b.marquee = false;
            // The next start lets the block enter from the left again. Starting while it already
            // runs keeps its place and only sets the interval.
            b.marquee_at = 0;
            KillTimer(hwnd, marquee_timer);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case WM_TIMER:
        // The flag keeps a tick that arrives after the stop from moving the block.
        if (wparam == marquee_timer && b.marquee) {
            // The block enters at the left, leaves at the right and starts again.
            RECT rc;
            GetClientRect(hwnd, &rc);
            const int inner = std::max<int>(rc.right - rc.left - 2, 1);
            const int step = std::max(inner / 50, 1);
            b.marquee_at += step;
            // The block must have left completely before it starts again. With inner 200 the step
            // is 4 and the limit 200 + 50, so the 63rd tick reaches 252 and goes back to 0.
            if (b.marquee_at > inner + std::max(inner / marquee_share, 1)) b.marquee_at = 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        return detail::control_default(hwnd, msg, wparam, lparam, nullptr, [&] { paint(hwnd, b); });
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, nullptr, [&] { paint(hwnd, b); });
    }
}

} // namespace

namespace detail {

void register_progress_bar() {
    register_control_class(PROGRESS_CLASS, progress_proc, [](HWND hwnd) { bars.erase(hwnd); });
}

} // namespace detail

} // namespace ui
