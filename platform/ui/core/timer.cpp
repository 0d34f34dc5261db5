// Window timers on the thread's clock.
#include "platform/ui/core/timer.h"

#include <algorithm>

#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"

namespace ui {

namespace {

// Shorter periods are raised to this minimum, so that a period of 0 cannot spin.
constexpr UINT minimum_period_ms = 10;

} // namespace

namespace detail {

// Picks the timer that has been due longest and writes its message to out, or returns false and
// leaves out alone when none is due. Without remove the list is unchanged, so the next call can
// find the same timer again.
bool thread_state::take_timer(platform::message& out, bool remove) {
    const uint64_t now = clock().now_ms();
    timer* due = nullptr;
    for (timer& t : timers) {
        // The strict comparison lets the earlier entry in the list win when two are due at the
        // same time.
        if (t.due <= now && (!due || t.due < due->due)) due = &t;
    }
    if (!due) return false;
    if (due->hover) {
        POINT p = backend().cursor_pos();
        ScreenToClient(due->hwnd, &p);
        out = platform::message{to_handle(due->hwnd), WM_MOUSEHOVER, mouse_key_flags(*this), MAKELPARAM(p.x, p.y)};
        if (remove) {
            // One message per request.
            const HWND hwnd = due->hwnd;
            // hwnd is a copy because erase_if moves entries within the vector, after which due no
            // longer points at the entry it was found at.
            std::erase_if(timers, [&](const timer& t) { return t.hover && t.hwnd == hwnd; });
            generated = true;
            message_time = static_cast<DWORD>(now);
            message_pos = backend().cursor_pos();
            timers_changed();
        }
        return true;
    }
    out = platform::message{to_handle(due->hwnd), WM_TIMER, due->id, 0};
    if (remove) {
        // Ticks missed while the thread was busy merge into this one.
        due->due = now + due->period;
        generated = true;
        message_time = static_cast<DWORD>(now);
        message_pos = backend().cursor_pos();
        timers_changed();
    }
    return true;
}

} // namespace detail

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms) {
    detail::window* w = detail::live(hwnd);
    // Since 0 reports failure, it cannot also serve as an id. A window being destroyed gets no new
    // timers.
    if (!w || w->destroying || id == 0) return 0;
    detail::thread_state& st = detail::state();
    const uint64_t period = std::max(elapse_ms, minimum_period_ms);
    const uint64_t due = st.clock().now_ms() + period;
    // Hover requests share this list, so they are skipped here and in KillTimer; otherwise one
    // could be taken for a timer with the same id.
    auto it = std::find_if(st.timers.begin(), st.timers.end(),
                           [&](const detail::timer& t) { return !t.hover && t.hwnd == hwnd && t.id == id; });
    if (it != st.timers.end()) {
        it->period = period;
        it->due = due;
    } else {
        st.timers.push_back(detail::timer{hwnd, id, period, due});
    }
    st.timers_changed();
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    if (!detail::live(hwnd)) return FALSE;
    detail::thread_state& st = detail::state();
    const size_t n =
        std::erase_if(st.timers, [&](const detail::timer& t) { return !t.hover && t.hwnd == hwnd && t.id == id; });
    if (n) st.timers_changed();
    return n ? TRUE : FALSE;
}

DWORD GetTickCount() {
    // The thread's own clock comes first, so ticks agree with its timers. The cast keeps the low
    // 32 bits, which wrap after about 49.7 days.
    if (detail::thread_state* st = detail::state_if_any()) return static_cast<DWORD>(st->clock().now_ms());
    return static_cast<DWORD>(monotonic_clock().now_ms());
}

} // namespace ui
