// The list box: items in order, one chosen at most, a scroll position in
// whole items. The mouse and the arrow keys choose; the program's choice
// (LB_SETCURSEL) is not announced.
#include "platform/ui/controls/list_box.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"

namespace ui {

namespace {

struct box {
    std::vector<std::string> items;
    int current = -1;
    int top = 0;
    HFONT font = nullptr;
};

thread_local std::unordered_map<HWND, box> boxes;

box* find(HWND hwnd) {
    auto it = boxes.find(hwnd);
    return it == boxes.end() ? nullptr : &it->second;
}

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

int item_height(HWND hwnd, const box& b) {
    HDC dc = GetDC(hwnd);
    if (b.font) SelectObject(dc, b.font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(hwnd, dc);
    return std::max<int>(1, tm.tmHeight + 2);
}

int shown_items(HWND hwnd, const box& b) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    return std::max(1, (rc.bottom - rc.top) / item_height(hwnd, b));
}

void notify(HWND hwnd, WORD code) {
    if (!(style_of(hwnd) & LBS_NOTIFY)) return;
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), code),
                    reinterpret_cast<LPARAM>(hwnd));
}

void keep_visible(HWND hwnd, box& b) {
    if (b.current < 0) return;
    const int shown = shown_items(hwnd, b);
    if (b.current < b.top) b.top = b.current;
    if (b.current >= b.top + shown) b.top = b.current - shown + 1;
}

// The user's choice: announced only when it moves.
void choose(HWND hwnd, int index) {
    box* b = find(hwnd);
    if (!b || index < 0 || index >= static_cast<int>(b->items.size()) || index == b->current) return;
    b->current = index;
    keep_visible(hwnd, *b);
    InvalidateRect(hwnd, nullptr, TRUE);
    notify(hwnd, LBN_SELCHANGE);
}

// MAKELONG(item, outside) for a point in client coordinates.
LRESULT item_from_point(HWND hwnd, const box& b, POINT p) {
    if (b.items.empty()) return MAKELPARAM(0, 1);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int h = item_height(hwnd, b);
    const int row = p.y < 0 ? -1 : p.y / h;
    const int index = b.top + row;
    const int last = static_cast<int>(b.items.size()) - 1;
    const bool outside = p.y < 0 || p.x < 0 || p.x >= rc.right || p.y >= rc.bottom || index > last;
    return MAKELPARAM(std::clamp(index, 0, last), outside ? 1 : 0);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    const box* b = find(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    if (b) {
        if (b->font) SelectObject(dc, b->font);
        SetBkMode(dc, TRANSPARENT);
        const int h = item_height(hwnd, *b);
        for (int i = b->top; i < static_cast<int>(b->items.size()); ++i) {
            const int y = (i - b->top) * h;
            if (y >= rc.bottom) break;
            RECT row{rc.left, y, rc.right, y + h};
            const bool chosen = i == b->current;
            if (chosen) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(chosen ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            RECT text{row.left + 2, row.top, row.right - 2, row.bottom};
            DrawText(dc, b->items[static_cast<size_t>(i)].c_str(), -1, &text,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
    }
    EndPaint(hwnd, &ps);
}

void click(HWND hwnd, LPARAM lparam) {
    const box* b = find(hwnd);
    if (!b) return;
    const LRESULT hit = item_from_point(hwnd, *b, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    if (HIWORD(hit)) return;
    choose(hwnd, LOWORD(hit));
}

LRESULT list_box_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    box& b = boxes[hwnd];
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
        if (!(GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) SetFocus(hwnd);
        click(hwnd, lparam);
        return 0;
    case WM_LBUTTONDBLCLK:
        click(hwnd, lparam);
        notify(hwnd, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN: {
        if (b.items.empty()) return 0;
        const int last = static_cast<int>(b.items.size()) - 1;
        int to = b.current;
        switch (wparam) {
        case VK_UP:
            to = b.current < 0 ? 0 : std::max(0, b.current - 1);
            break;
        case VK_DOWN:
            to = std::min(last, b.current + 1);
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = last;
            break;
        default:
            return 0;
        }
        choose(hwnd, to);
        return 0;
    }
    case LB_ADDSTRING: {
        const auto* text = reinterpret_cast<const char*>(lparam);
        b.items.emplace_back(text ? text : "");
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(b.items.size() - 1);
    }
    case LB_RESETCONTENT:
        b.items.clear();
        b.current = -1;
        b.top = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LB_SETCURSEL: {
        const auto index = static_cast<int>(wparam);
        const bool there = index >= 0 && index < static_cast<int>(b.items.size());
        b.current = there ? index : -1;
        keep_visible(hwnd, b);
        InvalidateRect(hwnd, nullptr, TRUE);
        return there ? index : LB_ERR;
    }
    case LB_GETCURSEL:
        return b.current;
    case LB_GETCOUNT:
        return static_cast<LRESULT>(b.items.size());
    case LB_GETTOPINDEX:
        return b.top;
    case LB_GETTEXTLEN:
        if (wparam >= b.items.size()) return LB_ERR;
        return static_cast<LRESULT>(b.items[wparam].size());
    case LB_GETTEXT: {
        if (wparam >= b.items.size()) return LB_ERR;
        const std::string& text = b.items[wparam];
        if (auto* out = reinterpret_cast<char*>(lparam)) {
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = '\0';
        }
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETITEMHEIGHT:
        return item_height(hwnd, b);
    case LB_ITEMFROMPOINT:
        return item_from_point(hwnd, b, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &b.font, [&] { paint(hwnd); });
    }
}

} // namespace

namespace detail {

void register_list_box() {
    register_control_class(
        WC_LISTBOX, list_box_proc, [](HWND hwnd) { boxes.erase(hwnd); }, CS_DBLCLKS);
}

} // namespace detail

} // namespace ui
