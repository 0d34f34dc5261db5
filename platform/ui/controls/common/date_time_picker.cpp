// The date picker: its state per window, the keyboard and the painting.
#include "platform/ui/controls/common/date_time_picker.h"

#include <algorithm>
#include <cstdio>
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
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

namespace ui {

namespace {

// Keeps one date per window in a map and lets messages, arrow keys and typed digits change it.
// picker_proc looks up the window's entry and hands Up/Down to step and digits to digit; both edit
// the field that Left, Right, a separator or a click last chose. These edits and DTM_SETSYSTEMTIME
// leave y, m and d as a day that exists, so paint and DTM_GETSYSTEMTIME use them unchecked.
// Changes to the date or the check box end in changed, which has the window painted again.
enum Field { day = 0, month = 1, year = 2 };

// The starting values must form an existing day, since step and digit work from whatever is here.
// checked can only be cleared while the window has DTS_SHOWNONE.
struct picker {
    int y = 2000, m = 1, d = 1;
    bool checked = true;
    Field field = day;
    int typed = 0; // digits typed into the field so far
    HFONT font = nullptr;
};
std::map<HWND, picker> pickers; // main thread only

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
// m must be 1 to 12, as it indexes the table; valid tests the month before it calls this.
int days_in(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}
bool valid(int y, int m, int d) {
    return y >= 1601 && y <= 30827 && m >= 1 && m <= 12 && d >= 1 && d <= days_in(y, m);
}

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}
bool shows_none(HWND hwnd) {
    return (style_of(hwnd) & DTS_SHOWNONE) != 0;
}

void changed(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
}

// by is 1 or -1 here. Day and month wrap within themselves without carrying into the next field,
// while the year stops at its limits. A cleared check box blocks the edit.
void step(HWND hwnd, picker& p, int by) {
    if (!p.checked) return;
    switch (p.field) {
    case day:
        // The length of the month is added before the remainder so that it can't go negative: in
        // January, day 1 with -1 gives (0 - 1 + 31) % 31 + 1 = 31.
        p.d = (p.d - 1 + by + days_in(p.y, p.m)) % days_in(p.y, p.m) + 1;
        break;
    case month:
        p.m = (p.m - 1 + by + 12) % 12 + 1;
        break;
    case year:
        p.y = std::clamp(p.y + by, 1601, 30827);
        break;
    }
    // A new month or year can be shorter: 31 January stepped to February becomes 28 or 29.
    p.d = std::min(p.d, days_in(p.y, p.m));
    p.typed = 0;
    changed(hwnd);
}

// A number out of range leaves the field as it was, but its digits still count: in February, 3
// then 1 sets day 3, then 31 is refused and typed starts again from 0.
void digit(HWND hwnd, picker& p, int value) {
    if (!p.checked) return;
    p.typed = p.typed * 10 + value;
    switch (p.field) {
    case day:
        if (p.typed >= 1 && p.typed <= days_in(p.y, p.m)) p.d = p.typed;
        if (p.typed >= 10) p.typed = 0;
        break;
    case month:
        if (p.typed >= 1 && p.typed <= 12) p.m = p.typed;
        if (p.typed >= 10) p.typed = 0;
        p.d = std::min(p.d, days_in(p.y, p.m));
        break;
    case year:
        // The year is taken only once four digits are there, so y keeps its old value while 2, 20
        // and 202 are typed. 1500 would become 1601.
        if (p.typed >= 1000) {
            p.y = std::clamp(p.typed, 1601, 30827);
            p.typed = 0;
        }
        p.d = std::min(p.d, days_in(p.y, p.m));
        break;
    }
    changed(hwnd);
}

void paint(HWND hwnd, const picker& p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    RECT edge = rc;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    int left = 4;
    HGDIOBJ old_font = p.font ? SelectObject(dc, p.font) : nullptr;
    if (shows_none(hwnd)) {
        // The box is 8 to 13 pixels high: a client height of 22 gives min(13, 16) = 13, a height
        // of 12 gives 8.
        const int size = std::max<int>(8, std::min<int>(13, rc.bottom - 6));
        RECT box{left, (rc.bottom - size) / 2, left + size, (rc.bottom - size) / 2 + size};
        detail::draw_state_image(hwnd, dc, p.checked ? 2 : 1, box);
        left += size + 4;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", p.d, p.m, p.y);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(p.checked && IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    RECT area{left, 0, rc.right - 2, rc.bottom};
    DrawText(dc, text, -1, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (old_font) SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

LRESULT picker_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The first message for a window creates its entry with the default date. References into a
    // std::map stay valid when other windows add theirs.
    picker& p = pickers[hwnd];
    switch (msg) {
    case DTM_GETSYSTEMTIME: {
        auto* out = reinterpret_cast<SYSTEMTIME*>(lparam);
        if (!out) return GDT_ERROR;
        if (shows_none(hwnd) && !p.checked) return GDT_NONE;
        *out = SYSTEMTIME{};
        out->wYear = static_cast<WORD>(p.y);
        out->wMonth = static_cast<WORD>(p.m);
        out->wDay = static_cast<WORD>(p.d);
        return GDT_VALID;
    }
    case DTM_SETSYSTEMTIME: {
        // Handled before lparam is looked at, because clearing the box needs no SYSTEMTIME. The
        // date itself is kept and shows again in grey.
        if (wparam == static_cast<WPARAM>(GDT_NONE)) {
            if (!shows_none(hwnd)) return FALSE;
            p.checked = false;
            changed(hwnd);
            return TRUE;
        }
        const auto* in = reinterpret_cast<const SYSTEMTIME*>(lparam);
        // Tested as a whole before anything is stored, so a refused date leaves the old one
        // untouched.
        if (wparam != static_cast<WPARAM>(GDT_VALID) || !in || !valid(in->wYear, in->wMonth, in->wDay))
            return FALSE;
        p.y = in->wYear;
        p.m = in->wMonth;
        p.d = in->wDay;
        p.checked = true;
        p.typed = 0;
        changed(hwnd);
        return TRUE;
    }
    case WM_GETDLGCODE:
        // Without these codes a dialog would take the arrow keys for moving between its controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        p.field = day;
        p.typed = 0;
        return 0;
    case WM_KEYDOWN:
        switch (wparam) {
        case VK_LEFT:
            // Adding 2 modulo 3 is one step back without a negative value: from day (0) to year
            // (2).
            p.field = static_cast<Field>((p.field + 2) % 3);
            p.typed = 0;
            return 0;
        case VK_RIGHT:
            p.field = static_cast<Field>((p.field + 1) % 3);
            p.typed = 0;
            return 0;
        case VK_UP:
            step(hwnd, p, 1);
            return 0;
        case VK_DOWN:
            step(hwnd, p, -1);
            return 0;
        case VK_SPACE:
            if (shows_none(hwnd)) {
                p.checked = !p.checked;
                changed(hwnd);
            }
            return 0;
        default:
            break;
        }
        break;
    case WM_CHAR:
        if (wparam >= '0' && wparam <= '9') {
            digit(hwnd, p, static_cast<int>(wparam - '0'));
            return 0;
        }
        if (wparam == '/' || wparam == '.' || wparam == '-') {
            // Unlike VK_RIGHT, a separator stops at the year, so typing 24/12/2025 fills the
            // fields in turn.
            p.field = static_cast<Field>(std::min<int>(p.field + 1, year));
            p.typed = 0;
            return 0;
        }
        return 0;
    default:
        break;
    }
    return detail::control_default(hwnd, msg, wparam, lparam, &p.font, [&] { paint(hwnd, p); });
}

} // namespace

namespace detail {

void register_date_time_picker() {
    register_control_class(DATETIMEPICK_CLASS, picker_proc, [](HWND hwnd) { pickers.erase(hwnd); });
}

} // namespace detail

} // namespace ui
