/*
 * Scrolls a window by itself after a middle click, through a window subclass whose state is
 * allocated in attach_middle_button_scroll and freed at WM_NCDESTROY. The middle click records the
 * origin, takes the mouse capture and starts a timer. Timer steps compare the pointer with that
 * origin and send line-scroll messages for both axes until a click or a lost capture leads to
 * stop.
 */
#include "player/shell/ui/middle_button_scroll.h"

#include <cstdlib>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"

namespace tlyn_shell {

namespace {

constexpr ui::UINT_PTR subclass_id = 0x4D425343;
constexpr ui::UINT step_ms = 50;
// Pixels of pointer distance per line scrolled at each step.
constexpr int pixels_per_line = 24;

struct scroll_state {
    bool active = false;
    ui::POINT origin{};
};

void stop(ui::HWND hwnd, scroll_state& s) {
    // The flag is cleared before the capture goes, because ReleaseCapture sends WM_CAPTURECHANGED
    // straight back into the subclass, which would otherwise call stop again.
    if (!s.active) return;
    s.active = false;
    ui::KillTimer(hwnd, middle_button_scroll_timer);
    // Another window may already hold the capture, and it must keep it.
    if (ui::GetCapture() == hwnd) ui::ReleaseCapture();
}

// Lines to scroll for a distance: none inside the dead zone, then one more
// per pixels_per_line.
int lines_for(int distance) {
    // With a dead zone of 8, a distance of 8 gives 0 lines, 9 gives 1, 32 gives 2 (1 + 24 / 24)
    // and -32 gives -2.
    const int beyond = std::abs(distance) - middle_button_scroll_dead_zone;
    if (beyond <= 0) return 0;
    const int lines = 1 + beyond / pixels_per_line;
    return distance < 0 ? -lines : lines;
}

void scroll(ui::HWND hwnd, ui::UINT msg, int lines) {
    const ui::WPARAM code = lines < 0 ? ui::SB_LINEUP : ui::SB_LINEDOWN;
    for (int i = 0; i < std::abs(lines) && ui::IsWindow(hwnd); ++i)
        ui::SendMessage(hwnd, msg, code, 0);
}

ui::LRESULT subclass(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                     ui::DWORD_PTR data) {
    auto& s = *reinterpret_cast<scroll_state*>(data);
    switch (msg) {
    case ui::WM_MBUTTONDOWN:
        if (s.active) {
            stop(hwnd, s);
            return 0;
        }
        s.active = true;
        s.origin = {ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        ui::SetCapture(hwnd);
        ui::SetTimer(hwnd, middle_button_scroll_timer, step_ms);
        return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
        // The click that ends the scroll does nothing else.
        if (!s.active) break;
        stop(hwnd, s);
        return 0;
    case ui::WM_CAPTURECHANGED:
        // lparam names the window that gains the capture, so this window taking it again does not
        // end the scroll.
        if (s.active && reinterpret_cast<ui::HWND>(lparam) != hwnd) stop(hwnd, s);
        break;
    case ui::WM_TIMER: {
        if (wparam != middle_button_scroll_timer) break;
        // KillTimer leaves an already queued WM_TIMER in place, so a late step can arrive after
        // stop.
        if (!s.active) return 0;
        ui::POINT at{};
        ui::GetCursorPos(&at);
        ui::ScreenToClient(hwnd, &at);
        scroll(hwnd, ui::WM_VSCROLL, lines_for(at.y - s.origin.y));
        scroll(hwnd, ui::WM_HSCROLL, lines_for(at.x - s.origin.x));
        return 0;
    }
    case ui::WM_NCDESTROY:
        stop(hwnd, s);
        ui::RemoveWindowSubclass(hwnd, subclass, subclass_id);
        delete &s;
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    default:
        break;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

} // namespace

void attach_middle_button_scroll(ui::HWND window) {
    if (!ui::IsWindow(window)) return;
    auto* state = new scroll_state();
    // Once installed, the subclass owns the state; if installing fails, nobody else would free it.
    if (!ui::SetWindowSubclass(window, subclass, subclass_id, reinterpret_cast<ui::DWORD_PTR>(state)))
        delete state;
}

} // namespace tlyn_shell
