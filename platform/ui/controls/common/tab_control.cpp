// The tab control: tabs laid out left to right in one row, the selected one
// raised, the display area framed below.
#include "platform/ui/controls/common/tab_control.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/theme.h"

namespace ui {

namespace {

// Keeps the tabs of a tab control in a per-thread map keyed by window and answers its messages
// from there. tab_proc is the entry point: program messages change the state directly and ask for
// a repaint, while a mouse press or an arrow key goes through choose, which asks the parent before
// it moves the selection. Painting, hit testing and TCM_GETITEMRECT take their geometry from
// tab_rects, so they share one layout. The state appears with the first message handled for a
// window and is erased by the callback given to register_tab_control.
struct tab {
    std::string text;
    LPARAM param = 0;
};

// selected is an index into items, or -1 for none. Code that inserts or erases items must shift it
// too, or the selection slides to a neighbouring tab.
struct tabs {
    std::vector<tab> items;
    int selected = -1;
    HFONT font = nullptr;
};

// Per thread, as the windows are.
thread_local std::map<HWND, tabs> controls;

constexpr int row_height = 21;
constexpr int padding = 6;

// Measures the texts afresh at each call, so a new font or text needs no cached layout to be
// dropped. A text 40 pixels wide gives a tab 52 wide: the first spans x 2 to 54 and the next
// starts at 54. The rectangles come in the order of items, one for each.
std::vector<RECT> tab_rects(HWND hwnd, const tabs& t) {
    std::vector<RECT> out;
    HDC dc = GetDC(hwnd);
    if (t.font) SelectObject(dc, t.font);
    int x = 2;
    for (const tab& item : t.items) {
        RECT r{0, 0, 0, 0};
        DrawText(dc, item.text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE);
        const int w = r.right + 2 * padding;
        out.push_back(RECT{x, 2, x + w, row_height});
        x += w;
    }
    ReleaseDC(hwnd, dc);
    return out;
}

LRESULT notify(HWND hwnd, UINT code) {
    NMHDR header;
    return detail::notify_parent(hwnd, code, header);
}

// The user's choice: announced, and refused when the parent says so.
void choose(HWND hwnd, int index) {
    tabs& t = controls[hwnd];
    // This also stops the arrow keys at both ends: left of tab 0 asks for -1, right of the last
    // asks for items.size(). Choosing the selected tab again announces nothing.
    if (index < 0 || index >= static_cast<int>(t.items.size()) || index == t.selected) return;
    if (notify(hwnd, TCN_SELCHANGING)) return;
    // The parent's handler may have destroyed the control. Its entry is then gone, and indexing
    // the map would create a new one for a dead window; for the same reason the entry is looked up
    // again below instead of using t.
    if (!IsWindow(hwnd)) return;
    controls[hwnd].selected = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    // A reader follows the tab chosen as the one page tab selected.
    NotifyWinEvent(EVENT_OBJECT_SELECTION, hwnd, OBJID_CLIENT, index + 1);
    // Sent after the selection is stored, so a parent that asks TCM_GETCURSEL here gets the new
    // tab; during TCN_SELCHANGING it still gets the old one.
    notify(hwnd, TCN_SELCHANGE);
}

void paint(HWND hwnd, const tabs& t) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    detail::draw_part(dc, "TAB", TABP_PANE, 0, RECT{rc.left, row_height, rc.right, rc.bottom});
    if (t.font) SelectObject(dc, t.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const std::vector<RECT> rects = tab_rects(hwnd, t);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        const bool selected = static_cast<int>(i) == t.selected;
        // The selected tab is drawn larger than its layout rectangle: {2, 2, 54, 21} becomes {0,
        // 0, 56, 22}, one pixel over the top of the pane at row_height. Hit testing keeps the
        // smaller rectangle.
        if (selected) r = RECT{r.left - 2, r.top - 2, r.right + 2, r.bottom + 1};
        detail::draw_part(dc, "TAB", TABP_TABITEM, selected ? TIS_SELECTED : TIS_NORMAL, r);
        RECT text = r;
        DrawText(dc, t.items[i].text.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (selected && GetFocus() == hwnd) {
            RECT focus{r.left + 3, r.top + 3, r.right - 3, r.bottom - 2};
            DrawFocusRect(dc, &focus);
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT tab_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    tabs& t = controls[hwnd];
    switch (msg) {
    case TCM_GETITEMCOUNT:
        return static_cast<LRESULT>(t.items.size());
    case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lparam);
        if (!item) return -1;
        tab added;
        if ((item->mask & TCIF_TEXT) && item->pszText) added.text = item->pszText;
        if (item->mask & TCIF_PARAM) added.param = item->lParam;
        // An index past the end appends: with 3 tabs, inserting at 10 puts the tab at 3, and 3 is
        // returned.
        const size_t at = std::min<size_t>(wparam, t.items.size());
        t.items.insert(t.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
        // With nothing selected, index 0 becomes selected. Otherwise a tab inserted at or before
        // the selected one pushes it right: with 1 selected, inserting at 1 makes it 2, still the
        // same tab.
        if (t.selected < 0)
            t.selected = 0;
        else if (static_cast<int>(at) <= t.selected)
            ++t.selected;
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(at);
    }
    case TCM_DELETEITEM: {
        if (wparam >= t.items.size()) return FALSE;
        const int at = static_cast<int>(wparam);
        t.items.erase(t.items.begin() + at);
        if (t.selected == at)
            t.selected = -1;
        else if (t.selected > at)
            --t.selected;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        t.items.clear();
        t.selected = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEM: {
        auto* item = reinterpret_cast<TCITEM*>(lparam);
        if (!item || wparam >= t.items.size()) return FALSE;
        const tab& found = t.items[wparam];
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            // One byte is kept for the terminator: with cchTextMax 5, "General" is copied as
            // "Gene".
            const size_t n = std::min(found.text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::memcpy(item->pszText, found.text.data(), n);
            item->pszText[n] = '\0';
        }
        if (item->mask & TCIF_PARAM) item->lParam = found.param;
        return TRUE;
    }
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lparam);
        if (!r || wparam >= t.items.size()) return FALSE;
        *r = tab_rects(hwnd, t)[wparam];
        return TRUE;
    }
    case TCM_GETCURSEL:
        return t.selected;
    case TCM_SETCURSEL: {
        // wparam is unsigned, so -1 arrives as a huge value and is refused here; this message
        // cannot clear the selection.
        if (wparam >= t.items.size()) return -1;
        const int old = t.selected;
        t.selected = static_cast<int>(wparam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return old;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(lparam);
        if (!r) return 0;
        // The sign turns one set of insets both ways. With wparam 0, {0, 0, 200, 100} becomes {4,
        // 23, 196, 96}; with wparam nonzero, the second becomes the first again.
        const int d = wparam ? -1 : 1;
        r->left += d * 4;
        r->top += d * (row_height + 2);
        r->right -= d * 4;
        r->bottom -= d * 4;
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The second press of a double click chooses as the first did.
        const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        const std::vector<RECT> rects = tab_rects(hwnd, t);
        for (size_t i = 0; i < rects.size(); ++i) {
            const RECT& r = rects[i];
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
                SetFocus(hwnd);
                choose(hwnd, static_cast<int>(i));
                break;
            }
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (wparam == VK_RIGHT || wparam == VK_LEFT) choose(hwnd, t.selected + (wparam == VK_RIGHT ? 1 : -1));
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // paint draws the focus rectangle only while the control has the focus, so gaining or
        // losing it needs a repaint.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &t.font, [&] { paint(hwnd, t); });
    }
}

} // namespace

namespace detail {

void choose_tab(HWND hwnd, int index) {
    // The lookup must not use operator[], which would add an entry for a window that is no tab
    // control. The map is per thread, so a call from another thread finds nothing.
    if (controls.count(hwnd)) choose(hwnd, index);
}

void register_tab_control() {
    register_control_class(WC_TABCONTROL, tab_proc, [](HWND hwnd) { controls.erase(hwnd); }, CS_DBLCLKS);
}

} // namespace detail

} // namespace ui
