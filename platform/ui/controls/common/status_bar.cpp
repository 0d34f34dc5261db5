// The status bar: parts laid out from their right edges, painted sunken with
// their texts and icons.
#include "platform/ui/controls/common/status_bar.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"
#include "platform/ui/theme/icons.h"

namespace ui {

namespace {

// Stores a list of parts per window, each knowing only its right edge, and derives the rectangles
// when they are needed. part_rect does this for both paint and SB_GETRECT, so what is drawn and
// what is reported agree. status_proc checks part numbers before it touches the list, and
// set_part_text is the common path for new text from SB_SETTEXT and WM_SETTEXT.
struct part {
    int right = -1;
    std::string text;
    HICON icon = nullptr;
};

// There is at least one part: the list starts with one and SB_SETPARTS refuses a count of 0.
// WM_CREATE and WM_SETTEXT rely on this when they use part 0 unchecked.
struct bar {
    std::vector<part> parts = {part{}};
    HFONT font = nullptr;
};

// Per thread, as the windows are.
thread_local std::map<HWND, bar> bars;

constexpr int bar_height = 22;
constexpr int icon_size = 16;

bool has_grip(HWND hwnd) {
    return (GetWindowLongPtr(hwnd, GWL_STYLE) & SBARS_SIZEGRIP) != 0;
}

// index must be below the number of parts. A part begins where the one before it ends, and nothing
// reaches past end.
RECT part_rect(HWND hwnd, const bar& b, size_t index) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The grip takes a square as wide as the bar is high. In a client area of 300 by 22 end is
    // 278, so right edges of 100 and -1 give the parts 0 to 100 and 100 to 278.
    const int end = rc.right - (has_grip(hwnd) ? rc.bottom : 0);
    const int left =
        index == 0 ? 0 : std::min(b.parts[index - 1].right < 0 ? end : b.parts[index - 1].right, end);
    const int right = b.parts[index].right < 0 ? end : std::min(b.parts[index].right, end);
    // A right edge that lies before the left one gives an empty part instead of a reversed
    // rectangle; paint skips it.
    return RECT{left, 0, std::max(left, right), rc.bottom};
}

// Along the bottom of the parent, as wide as it.
void lay_out(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    RECT client;
    GetClientRect(parent, &client);
    // The position and width the window was created with don't last, since WM_CREATE already comes
    // through here when there is a parent.
    SetWindowPos(hwnd, nullptr, 0, client.bottom - bar_height, client.right, bar_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void paint(HWND hwnd, const bar& b) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    if (b.font) SelectObject(dc, b.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (size_t i = 0; i < b.parts.size(); ++i) {
        RECT r = part_rect(hwnd, b, i);
        if (r.right <= r.left) continue;
        RECT edge = r;
        DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
        RECT text{r.left + 3, r.top + 1, r.right - 2, r.bottom - 1};
        if (b.parts[i].icon) {
            // Drawn at full size, clipped to the part.
            DrawIcon(dc, text.left, text.top + (text.bottom - text.top - icon_size) / 2, b.parts[i].icon);
            // The text starts after the icon and a gap of 2, so 18 pixels further right.
            text.left += icon_size + 2;
        }
        DrawText(dc, b.parts[i].text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (has_grip(hwnd)) {
        // Three diagonal ridges in the bottom right corner.
        for (int k = 0; k < 3; ++k) {
            // The ridges have 4, 8 and 12 dots. Each runs from the bottom edge up to the right
            // edge, one pixel across and one up per dot.
            const int o = 4 + 4 * k;
            for (int j = 0; j < o; ++j) {
                RECT dot{rc.right - o + j, rc.bottom - 2 - j, rc.right - o + j + 1, rc.bottom - 1 - j};
                FillRect(dc, &dot, GetSysColorBrush(COLOR_BTNSHADOW));
            }
        }
    }
    EndPaint(hwnd, &ps);
}

// A part's new text; a reader is told when the text differs.
void set_part_text(HWND hwnd, bar& b, size_t index, const char* value) {
    // A null value counts as empty text. Setting the same text again sends no event, so a reader
    // doesn't repeat it.
    if (std::string text = value ? value : ""; text != b.parts[index].text) {
        b.parts[index].text = std::move(text);
        // The bar's name is its text: a reader tells the news.
        NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT status_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    bar& b = bars[hwnd];
    // Only the low byte names the part. SB_SETPARTS reads the whole wparam instead, as its count
    // may be 256.
    const size_t index = wparam & 0xFF;
    switch (msg) {
    case WM_CREATE: {
        // The window's text is the first part's, from the start on.
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
        if (cs && cs->lpszName) b.parts[0].text = cs->lpszName;
        lay_out(hwnd);
        return 0;
    }
    case WM_SETTEXT:
        set_part_text(hwnd, b, 0, reinterpret_cast<const char*>(lparam));
        // The message is still passed on after part 0 has taken the text.
        return detail::control_default(hwnd, msg, wparam, lparam, &b.font, [&] { paint(hwnd, b); });
    case WM_SIZE:
        // The parent's own size, passed on: follow it.
        lay_out(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case SB_SETPARTS: {
        if (wparam == 0 || wparam > 256 || !lparam) return FALSE;
        const auto* edges = reinterpret_cast<const int*>(lparam);
        // Parts that remain keep their text and icon, added ones start empty, and those beyond the
        // new count lose theirs.
        b.parts.resize(wparam);
        for (size_t i = 0; i < wparam; ++i)
            b.parts[i].right = edges[i];
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case SB_GETPARTS: {
        auto* edges = reinterpret_cast<int*>(lparam);
        // With a null lparam nothing is copied and the call just returns the count; otherwise no
        // more than wparam edges are written.
        for (size_t i = 0; edges && i < std::min<size_t>(wparam, b.parts.size()); ++i)
            edges[i] = b.parts[i].right;
        return static_cast<LRESULT>(b.parts.size());
    }
    case SB_SETTEXT:
        if (index >= b.parts.size()) return FALSE;
        set_part_text(hwnd, b, index, reinterpret_cast<const char*>(lparam));
        return TRUE;
    case SB_GETTEXT:
    case SB_GETTEXTLENGTH: {
        if (index >= b.parts.size()) return 0;
        const std::string& text = b.parts[index].text;
        // The terminating zero is copied too, so the buffer needs the length plus 1.
        // SB_GETTEXTLENGTH takes the same path without copying.
        if (msg == SB_GETTEXT && lparam)
            std::memcpy(reinterpret_cast<char*>(lparam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size() & 0xFFFF);
    }
    case SB_GETRECT:
        if (index >= b.parts.size() || !lparam) return FALSE;
        *reinterpret_cast<RECT*>(lparam) = part_rect(hwnd, b, index);
        return TRUE;
    case SB_SETICON:
        if (index >= b.parts.size()) return FALSE;
        // Just the handle is stored, and nothing here destroys an icon: it must stay valid while
        // the part shows it.
        b.parts[index].icon = reinterpret_cast<HICON>(lparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case SB_GETICON:
        return index < b.parts.size() ? reinterpret_cast<LRESULT>(b.parts[index].icon) : 0;
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &b.font, [&] { paint(hwnd, b); });
    }
}

} // namespace

namespace detail {

void register_status_bar() {
    // CS_DBLCLKS makes the window receive double-click messages.
    register_control_class(
        STATUSCLASSNAME, status_proc, [](HWND hwnd) { bars.erase(hwnd); }, CS_DBLCLKS);
}

} // namespace detail

} // namespace ui
