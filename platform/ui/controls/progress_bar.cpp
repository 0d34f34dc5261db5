// The progress bar: a sunken frame filled from the left in the colour of its
// state.
#include "platform/ui/controls/progress_bar.h"

#include <algorithm>
#include <map>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"

namespace ui {

namespace {

// What one bar keeps between messages. Both setters hold pos within low..high, and a range whose
// high lies below its low pins pos to low.
struct bar {
    int low = 0;
    int high = 100;
    int pos = 0;
    WPARAM state = PBST_NORMAL;
};

// Per thread, as the windows are.
thread_local std::map<HWND, bar> bars;

void paint(HWND hwnd, const bar& b) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    detail::draw_part(dc, "PROGRESS", PP_BAR, 0, rc);
    RECT inside{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    const int span = b.high - b.low;
    // An empty or reversed range draws the frame alone, which also keeps the division below from
    // meeting a zero span.
    if (span > 0 && b.pos > b.low) {
        // Multiplied in 64 bits before dividing, so wide ranges don't overflow and little is lost
        // to rounding: 200 pixels inside, range 0 to 100 and pos 25 give 200 * 25 / 100 = 50.
        const int width =
            static_cast<int>(static_cast<long long>(inside.right - inside.left) * (b.pos - b.low) / span);
        RECT filled{inside.left, inside.top, inside.left + width, inside.bottom};
        // The bar's states and the fill's share their numbers.
        detail::draw_part(dc, "PROGRESS", PP_FILL, static_cast<int>(b.state), filled);
    }
    EndPaint(hwnd, &ps);
}

LRESULT progress_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The first message from a window creates its entry with the defaults. Map entries don't move,
    // so the reference holds while other bars come and go.
    bar& b = bars[hwnd];
    switch (msg) {
    case PBM_SETPOS: {
        const int old = b.pos;
        // std::clamp needs its upper bound no lower than its lower one, hence the max for a
        // reversed range.
        b.pos = std::clamp(static_cast<int>(wparam), b.low, std::max(b.low, b.high));
        if (b.pos != old) InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case PBM_GETPOS:
        return b.pos;
    case PBM_SETRANGE32: {
        const LRESULT old = MAKELPARAM(b.low, b.high);
        b.low = static_cast<int>(wparam);
        b.high = static_cast<int>(lparam);
        b.pos = std::clamp(b.pos, b.low, std::max(b.low, b.high));
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case PBM_SETSTATE: {
        const WPARAM old = b.state;
        // An unknown state is ignored, but the old state is still returned.
        if (wparam == PBST_NORMAL || wparam == PBST_ERROR || wparam == PBST_PAUSED) b.state = wparam;
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case PBM_GETSTATE:
        return static_cast<LRESULT>(b.state);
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
