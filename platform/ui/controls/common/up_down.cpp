// The up-down control: a position in a range, shown in its buddy's text and
// read back from it before each step, since the user may have typed there.
#include "platform/ui/controls/common/up_down.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/classic.h"

namespace ui {

namespace {

// One up-down's state, made on first lookup and erased when its window goes. low may lie above
// high, so the clamps sort the two ends first. The buddy can be destroyed on its own, so its
// handle is checked with IsWindow before use.
struct spin {
    HWND buddy = nullptr;
    int low = 0;
    int high = 100;
    int pos = 0;
};

// Per thread, as the windows are.
thread_local std::map<HWND, spin> spins;

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// The number with "," between thousands unless the style says no.
std::string number_text(int value, bool thousands) {
    // Widened before it is negated, since the lowest int has no positive counterpart in int.
    std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    if (thousands) {
        // Works from the right, so that an inserted comma does not shift the places still to come:
        // 1234567 becomes 1234,567 and then 1,234,567.
        for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<size_t>(at), ",");
    }
    // The sign goes on last; counted as a digit it would turn -123 into "-,123".
    return value < 0 ? "-" + digits : digits;
}

// The buddy's number, separators skipped; nothing for text that is none.
bool read_buddy(const spin& s, int& value) {
    if (!IsWindow(s.buddy)) return false;
    std::string text;
    for (char c : get_window_text(s.buddy)) {
        if (c != ',') text += c;
    }
    // The whole text must be a number that fits an int: "1,250" gives 1250, while "12a", " 12" and
    // an empty text fail. A failure can still have changed value ("12a" leaves 12 in it), so
    // callers pass a copy of the position.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

void write_buddy(HWND hwnd, const spin& s) {
    if (!(style_of(hwnd) & UDS_SETBUDDYINT) || !IsWindow(s.buddy)) return;
    SetWindowText(s.buddy, number_text(s.pos, !(style_of(hwnd) & UDS_NOTHOUSANDS)).c_str());
}

void set_pos(HWND hwnd, int pos) {
    spin& s = spins[hwnd];
    // Values outside the range are pulled to the nearer end before the buddy shows them.
    s.pos = std::clamp(pos, std::min(s.low, s.high), std::max(s.low, s.high));
    write_buddy(hwnd, s);
}

// One step up (+1) or down (-1) from what the buddy shows; nothing at the
// end of the range.
void step(HWND hwnd, int delta) {
    spin& s = spins[hwnd];
    int current = s.pos;
    // Takes over what the user typed, so the parent sees that number in iPos. Text that is no
    // number leaves the stored position as the start.
    if ((style_of(hwnd) & UDS_SETBUDDYINT) && read_buddy(s, current)) s.pos = current;
    // The parent may change the step, or set the position first.
    NMUPDOWN change{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), UDN_DELTAPOS}, s.pos, delta};
    if (HWND parent = GetParent(hwnd)) {
        if (SendMessage(parent, WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<LPARAM>(&change)) != 0) return;
        // The parent's handler may have destroyed the up-down, and with it the entry s refers to,
        // so this check must come before s is used again.
        if (!IsWindow(hwnd)) return;
    }
    delta = change.iDelta;
    // Reads s.pos again instead of change.iPos, because the parent may have set a position while
    // it handled the message. From 98, an iDelta of 5 with a high end of 100 gives 100.
    const int next = std::clamp(s.pos + delta, std::min(s.low, s.high), std::max(s.low, s.high));
    if (next == s.pos) return;
    set_pos(hwnd, next);
}

LRESULT buddy_keys(HWND buddy, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
    // The subclass id carries the up-down's handle, which is how the buddy's keys find their way
    // back to it.
    const auto updown = reinterpret_cast<HWND>(id);
    switch (msg) {
    case WM_GETDLGCODE:
        // Adds to the buddy's own answer, so that a dialog lets the arrow keys through and the
        // edit keeps its other wishes.
        return DefSubclassProc(buddy, msg, wparam, lparam) | DLGC_WANTARROWS;
    case WM_KEYDOWN:
        if ((wparam == VK_UP || wparam == VK_DOWN) && IsWindow(updown)) {
            step(updown, wparam == VK_UP ? 1 : -1);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        // The hook is taken off before the buddy is gone, and the message still goes on to the
        // procedures below.
        RemoveWindowSubclass(buddy, buddy_keys, id);
        break;
    default:
        break;
    }
    return DefSubclassProc(buddy, msg, wparam, lparam);
}

void attach(HWND hwnd, HWND buddy) {
    spin& s = spins[hwnd];
    // The former buddy gives up its hook first, or its arrow keys would go on stepping this
    // control.
    if (IsWindow(s.buddy)) RemoveWindowSubclass(s.buddy, buddy_keys, reinterpret_cast<UINT_PTR>(hwnd));
    s.buddy = buddy;
    if (!IsWindow(buddy)) return;
    if (style_of(hwnd) & UDS_ARROWKEYS)
        SetWindowSubclass(buddy, buddy_keys, reinterpret_cast<UINT_PTR>(hwnd), 0);
    if (style_of(hwnd) & UDS_ALIGNRIGHT) {
        RECT own;
        GetWindowRect(hwnd, &own);
        const int width = own.right - own.left;
        RECT b;
        GetWindowRect(buddy, &b);
        POINT top_left{b.left, b.top};
        ScreenToClient(GetParent(buddy), &top_left);
        // A buddy 100 wide at x = 20 and an up-down 18 wide: the buddy becomes 82 wide and the
        // up-down goes to x = 102, with the buddy's height. The place is in the coordinates of the
        // buddy's parent, so both windows need the same one.
        const int narrowed = std::max<int>(0, (b.right - b.left) - width);
        SetWindowPos(buddy, nullptr, 0, 0, narrowed, b.bottom - b.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(hwnd, nullptr, top_left.x + narrowed, top_left.y, width, b.bottom - b.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int mid = rc.bottom / 2;
    for (RECT half : {RECT{0, 0, rc.right, mid}, RECT{0, mid, rc.right, rc.bottom}}) {
        FillRect(dc, &half, GetSysColorBrush(COLOR_BTNFACE));
        RECT edge = half;
        DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    }
    // Small arrow heads, one pixel row at a time.
    const int cx = rc.right / 2;
    // The rows are 1, 3 and 5 pixels wide; the upper head grows downwards and the lower one
    // upwards from its tip.
    for (int row = 0; row < 3; ++row) {
        RECT up{cx - row, mid / 2 - 1 + row, cx + row + 1, mid / 2 + row};
        RECT down{cx - row, mid + (rc.bottom - mid) / 2 + 1 - row, cx + row + 1,
                  mid + (rc.bottom - mid) / 2 + 2 - row};
        FillRect(dc, &up, GetSysColorBrush(COLOR_BTNTEXT));
        FillRect(dc, &down, GetSysColorBrush(COLOR_BTNTEXT));
    }
    EndPaint(hwnd, &ps);
}

LRESULT up_down_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    spin& s = spins[hwnd];
    switch (msg) {
    case UDM_SETBUDDY: {
        // Kept before attach, which overwrites the same entry.
        const HWND old = s.buddy;
        attach(hwnd, reinterpret_cast<HWND>(wparam));
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(s.buddy);
    case UDM_SETRANGE32:
        s.low = static_cast<int>(wparam);
        s.high = static_cast<int>(lparam);
        s.pos = std::clamp(s.pos, std::min(s.low, s.high), std::max(s.low, s.high));
        return 0;
    case UDM_GETRANGE32:
        if (wparam) *reinterpret_cast<int*>(wparam) = s.low;
        if (lparam) *reinterpret_cast<int*>(lparam) = s.high;
        return 0;
    case UDM_SETPOS32: {
        const int old = s.pos;
        set_pos(hwnd, static_cast<int>(lparam));
        return old;
    }
    case UDM_GETPOS32: {
        int value = s.pos;
        // Reports the typed number without storing it; the stored position answers when the text
        // is no number.
        if ((style_of(hwnd) & UDS_SETBUDDYINT) && read_buddy(s, value)) return value;
        return s.pos;
    }
    case WM_LBUTTONDOWN: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The halves meet at the same height as in paint: above it steps up, from it downwards
        // steps down.
        step(hwnd, GET_Y_LPARAM(lparam) < rc.bottom / 2 ? 1 : -1);
        return 0;
    }
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, nullptr, [&] { paint(hwnd); });
    }
}

} // namespace

namespace detail {

void register_up_down() {
    register_control_class(UPDOWN_CLASS, up_down_proc, [](HWND hwnd) { spins.erase(hwnd); });
}

} // namespace detail

} // namespace ui
