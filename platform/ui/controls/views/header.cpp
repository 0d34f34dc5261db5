// The header control: items kept in insertion order and shown in their own
// display order; the mouse clicks items, drags dividers and, with
// HDS_DRAGDROP, drags items to a new place.
#include "platform/ui/controls/views/header.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/custom_draw.h"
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

// One header item. Its index in header::items is the number that messages and notices use; its
// place on screen is kept apart, in header::order. The defaults stand for whatever
// HDM_INSERTITEM's mask leaves out.
struct column {
    int width = 0;
    std::string text;
    int fmt = HDF_LEFT | HDF_STRING;
    LPARAM param = 0;
};

// The mouse gesture between button down and button up. A press starts as divider or press, and a
// press that moves far enough becomes item. start_x and start_width hold the values at the press,
// so a new width is worked out from them and rounding or missed moves never add up.
struct drag {
    enum class kind { none, press, divider, item } what = kind::none;
    int item = -1;
    int start_x = 0;
    int start_width = 0;
};

// State of one header window. order must hold each index from 0 to items.size() - 1 exactly once:
// rects() uses its entries as subscripts, so whatever changes items has to renumber order in the
// same step.
struct header {
    std::vector<column> items;
    std::vector<int> order; // item indices, left to right
    HFONT font = nullptr;
    drag d;
};

// Per thread, as the windows are.
thread_local std::map<HWND, header> headers;

// Pixels to either side of an item's right edge that count as its divider: an edge at 100 is
// caught from 96 to 104.
constexpr int divider_zone = 4;
// A move has to exceed this, so 4 pixels is still a click and 5 starts dragging the item.
constexpr int drag_threshold = 4;

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// Height the header asks for in HDM_LAYOUT: the font's height plus 8 pixels, so a 16-pixel font
// gives 24.
int height_of(HWND hwnd, const header& h) {
    HDC dc = GetDC(hwnd);
    if (h.font) SelectObject(dc, h.font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight + 8;
}

// Each item's rectangle, by item index.
std::vector<RECT> rects(HWND hwnd, const header& h) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    std::vector<RECT> out(h.items.size());
    int x = 0;
    // x runs along the display order while the result is filled by item index. Widths {50, 80}
    // shown in the order {1, 0} put item 1 at 0..80 and item 0 at 80..130.
    for (int index : h.order) {
        out[static_cast<size_t>(index)] =
            RECT{x, 0, x + h.items[static_cast<size_t>(index)].width, rc.bottom};
        x += h.items[static_cast<size_t>(index)].width;
    }
    return out;
}

// Returns the parent's answer. The detail passed here is a local of the caller, so the parent can
// use it just during the call.
LRESULT notify(HWND hwnd, UINT code, int item, HDITEM* detail = nullptr) {
    NMHEADER n;
    n.iItem = item;
    n.pitem = detail;
    return detail::notify_parent(hwnd, code, n.hdr);
}

// The item whose divider (right edge) is at x, or -1.
int divider_at(HWND hwnd, const header& h, int x) {
    // Both the press and the double-click ask this function, so one test turns off both; a press
    // near an edge then counts as a press on the item.
    if (style_of(hwnd) & HDS_NOSIZING) return -1;
    const auto r = rects(hwnd, h);
    // Searched from the right because items may share an edge. If one item ends at 100 and the
    // next has width 0, both end at 100, and the later one is returned, so a closed column can be
    // dragged open again.
    for (auto it = h.order.rbegin(); it != h.order.rend(); ++it) {
        if (std::abs(x - r[static_cast<size_t>(*it)].right) <= divider_zone) return *it;
    }
    return -1;
}

int item_at(HWND hwnd, const header& h, int x) {
    const auto r = rects(hwnd, h);
    for (int index : h.order) {
        // The right edge belongs to the next item, and an item of width 0 is never hit.
        if (x >= r[static_cast<size_t>(index)].left && x < r[static_cast<size_t>(index)].right) return index;
    }
    return -1;
}

// Stores the width, at least 0, and then tells the parent with the stored value rather than the
// requested one. The notice comes last, since its handler may change the header. The item must be
// a valid index.
void set_width(HWND hwnd, int item, int width) {
    header& h = headers[hwnd];
    h.items[static_cast<size_t>(item)].width = std::max(0, width);
    InvalidateRect(hwnd, nullptr, TRUE);
    HDITEM detail;
    detail.mask = HDI_WIDTH;
    detail.cxy = h.items[static_cast<size_t>(item)].width;
    notify(hwnd, HDN_ITEMCHANGED, item, &detail);
}

// Paints from a copy of the items: a custom-draw handler may change the
// header or destroy it.
void paint(HWND hwnd, const header& current) {
    const header h = current;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The window's theme gives the colours of the items and of the part
    // right of the last one (dark under a dark theme).
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    if (HTHEME theme = OpenThemeData(hwnd, "HEADER")) {
        GetThemeColor(theme, HP_HEADERITEM, HIS_NORMAL, TMT_FILLCOLOR, &face);
        GetThemeColor(theme, HP_HEADERITEM, HIS_NORMAL, TMT_TEXTCOLOR, &ink);
        CloseThemeData(theme);
    }
    HBRUSH background = CreateSolidBrush(face);
    // The whole client area is filled first, which also covers the stretch no item reaches.
    FillRect(dc, &rc, background);
    DeleteObject(background);
    if (h.font) SelectObject(dc, h.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    detail::custom_draw stages(hwnd, dc, rc);
    // Worked out from the copy, so boxes and items agree even when a handler changes widths or
    // order during the painting.
    const auto r = rects(hwnd, h);
    for (int index : h.order) {
        if (stages.gone()) break;
        const column& c = h.items[static_cast<size_t>(index)];
        RECT box = r[static_cast<size_t>(index)];
        NMCUSTOMDRAW item;
        item.rc = box;
        item.dwItemSpec = static_cast<DWORD_PTR>(index);
        item.lItemlParam = c.param;
        // The parent's custom draw may choose the item's text and background
        // colours; the defaults stand otherwise.
        SetTextColor(dc, ink);
        // The device context carries the colours both ways: defaults are set before the parent is
        // asked and read back afterwards. Setting them for each item keeps one item's colours from
        // reaching the next.
        SetBkColor(dc, face);
        const LRESULT answer = stages.item_prepaint(item);
        if (stages.gone()) break;
        // The parent has drawn the item itself; the stage after it is still passed on.
        if (answer & CDRF_SKIPDEFAULT) {
            stages.item_postpaint(item, answer);
            continue;
        }
        const COLORREF text_color = GetTextColor(dc);
        const COLORREF back = GetBkColor(dc);
        detail::draw_part(dc, "HEADER", HP_HEADERITEM, HIS_NORMAL, box, hwnd);
        // The themed part has its own background, so it is covered just when the parent chose
        // another colour. The fill stops one pixel short, which leaves the part's right edge in
        // view.
        if (back != face) {
            HBRUSH fill = CreateSolidBrush(back);
            const RECT inner{box.left, box.top, box.right - 1, box.bottom};
            FillRect(dc, &inner, fill);
            DeleteObject(fill);
        }
        SetTextColor(dc, text_color);
        const bool sorted = (c.fmt & (HDF_SORTUP | HDF_SORTDOWN)) != 0;
        // Room for the arrow comes off the text. A sorted item at 0..100 has its text at 6..82 and
        // its arrow at 86..95; unsorted, the text reaches 94.
        RECT text{box.left + 6, box.top, box.right - (sorted ? 18 : 6), box.bottom};
        UINT format = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
        // The low two bits hold the alignment; the mask keeps the sort and string bits out of the
        // comparison.
        if ((c.fmt & 3) == HDF_RIGHT) format |= DT_RIGHT;
        if ((c.fmt & 3) == HDF_CENTER) format |= DT_CENTER;
        DrawText(dc, c.text.c_str(), -1, &text, format);
        if (sorted)
            detail::draw_part(dc, "HEADER", HP_HEADERSORTARROW,
                              (c.fmt & HDF_SORTUP) ? HSAS_SORTEDUP : HSAS_SORTEDDOWN,
                              RECT{box.right - 14, box.top, box.right - 5, box.bottom});
        stages.item_postpaint(item, answer);
    }
    if (!stages.gone()) stages.finish();
    EndPaint(hwnd, &ps);
}

LRESULT header_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The first message for a window creates its state here. The reference stays good until the
    // entry is erased, whatever happens to other headers in the map.
    header& h = headers[hwnd];
    switch (msg) {
    case HDM_GETITEMCOUNT:
        return static_cast<LRESULT>(h.items.size());
    case HDM_INSERTITEM: {
        const auto* item = reinterpret_cast<const HDITEM*>(lparam);
        if (!item) return -1;
        column c;
        if (item->mask & HDI_WIDTH) c.width = item->cxy;
        if ((item->mask & HDI_TEXT) && item->pszText) c.text = item->pszText;
        if (item->mask & HDI_FORMAT) c.fmt = item->fmt;
        if (item->mask & HDI_LPARAM) c.param = item->lParam;
        // An index past the end appends: 99 with three items becomes 3.
        const int at = static_cast<int>(std::min<size_t>(wparam, h.items.size()));
        h.items.insert(h.items.begin() + at, c);
        // Indices at or after the new one move up before it joins the order. Inserting at 1 into
        // {0, 1, 2} gives {0, 2, 3}, and without HDI_ORDER the item is shown last: {0, 2, 3, 1}.
        for (int& o : h.order) {
            if (o >= at) ++o;
        }
        const int place = (item->mask & HDI_ORDER)
                              ? std::clamp(item->iOrder, 0, static_cast<int>(h.order.size()))
                              : static_cast<int>(h.order.size());
        h.order.insert(h.order.begin() + place, at);
        InvalidateRect(hwnd, nullptr, TRUE);
        return at;
    }
    case HDM_DELETEITEM: {
        if (wparam >= h.items.size()) return FALSE;
        const int at = static_cast<int>(wparam);
        h.items.erase(h.items.begin() + at);
        // The item leaves the order first, then higher indices close the gap: deleting 0 from {2,
        // 0, 1} leaves {2, 1}, which becomes {1, 0}.
        std::erase(h.order, at);
        for (int& o : h.order) {
            if (o > at) --o;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETITEM:
    case HDM_SETITEM: {
        auto* item = reinterpret_cast<HDITEM*>(lparam);
        if (!item || wparam >= h.items.size()) return FALSE;
        column& c = h.items[wparam];
        const auto place = static_cast<int>(
            std::find(h.order.begin(), h.order.end(), static_cast<int>(wparam)) - h.order.begin());
        if (msg == HDM_GETITEM) {
            if (item->mask & HDI_WIDTH) item->cxy = c.width;
            if (item->mask & HDI_FORMAT) item->fmt = c.fmt;
            if (item->mask & HDI_LPARAM) item->lParam = c.param;
            if (item->mask & HDI_ORDER) item->iOrder = place;
            if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0) {
                // A text too long is cut to leave room for the terminator: "Header" with
                // cchTextMax 4 comes back as "Hea".
                const size_t n = std::min(c.text.size(), static_cast<size_t>(item->cchTextMax - 1));
                std::memcpy(item->pszText, c.text.data(), n);
                item->pszText[n] = '\0';
            }
            return TRUE;
        }
        if (item->mask & HDI_WIDTH) c.width = item->cxy;
        if (item->mask & HDI_FORMAT) c.fmt = item->fmt;
        if (item->mask & HDI_LPARAM) c.param = item->lParam;
        if ((item->mask & HDI_TEXT) && item->pszText) c.text = item->pszText;
        if (item->mask & HDI_ORDER) {
            // Taken out before the place is clamped, so iOrder is the final position: moving item
            // 0 of {0, 1, 2} to 2 gives {1, 2} and then {1, 2, 0}.
            std::erase(h.order, static_cast<int>(wparam));
            const int to = std::clamp(item->iOrder, 0, static_cast<int>(h.order.size()));
            h.order.insert(h.order.begin() + to, static_cast<int>(wparam));
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case HDM_GETORDERARRAY: {
        auto* out = reinterpret_cast<int*>(lparam);
        // The count must match exactly, because the copy writes order.size() integers into the
        // caller's array.
        if (!out || wparam != h.order.size()) return FALSE;
        std::copy(h.order.begin(), h.order.end(), out);
        return TRUE;
    }
    case HDM_SETORDERARRAY: {
        const auto* in = reinterpret_cast<const int*>(lparam);
        if (!in || wparam != h.items.size()) return FALSE;
        std::vector<int> order(in, in + wparam);
        // Sorted, a valid order reads 0, 1, 2 and so on. {2, 0, 2} sorts to {0, 2, 2} and fails at
        // the second entry, so duplicates and indices out of range are refused before the current
        // order is touched.
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i] != static_cast<int>(i)) return FALSE; // not a permutation
        }
        h.order = std::move(order);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case HDM_LAYOUT: {
        auto* layout = reinterpret_cast<HDLAYOUT*>(lparam);
        if (!layout || !layout->prc || !layout->pwpos) return FALSE;
        // Just answers where the header should go; the caller moves the window. With a height of
        // 24, an area starting at 0 gives the header 0..24 and keeps what lies from 24 down.
        const int height = height_of(hwnd, h);
        RECT& area = *layout->prc;
        *layout->pwpos = WINDOWPOS{hwnd, nullptr, area.left, area.top, area.right - area.left, height, 0};
        area.top += height;
        return TRUE;
    }
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lparam);
        // With the capture, the moves and the release arrive even outside the window, which is how
        // a release left of the first item can have a negative x.
        SetCapture(hwnd);
        // The divider is tried first, since its zone lies over the items on both sides. A press
        // right of the last item stores -1, which later starts neither a click nor a drag.
        if (const int d = divider_at(hwnd, h, x); d >= 0) {
            h.d = drag{drag::kind::divider, d, x, h.items[static_cast<size_t>(d)].width};
        } else {
            h.d = drag{drag::kind::press, item_at(hwnd, h, x), x, 0};
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        if (const int d = divider_at(hwnd, h, GET_X_LPARAM(lparam)); d >= 0) {
            notify(hwnd, HDN_DIVIDERDBLCLICK, d);
            return 0;
        }
        // Away from a divider the second press of a quick pair counts as an ordinary one, so two
        // fast clicks on an item give two clicks.
        return header_proc(hwnd, WM_LBUTTONDOWN, wparam, lparam);
    }
    case WM_MOUSEMOVE: {
        const int x = GET_X_LPARAM(lparam);
        // Without HDS_FULLDRAG the width waits for the release. An item 80 wide pressed at 200 is
        // 110 wide with the pointer at 230.
        if (h.d.what == drag::kind::divider && (style_of(hwnd) & HDS_FULLDRAG)) {
            set_width(hwnd, h.d.item, h.d.start_width + x - h.d.start_x);
        } else if (h.d.what == drag::kind::press && h.d.item >= 0 && (style_of(hwnd) & HDS_DRAGDROP) &&
                   std::abs(x - h.d.start_x) > drag_threshold) {
            h.d.what = drag::kind::item;
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        const int x = GET_X_LPARAM(lparam);
        // The gesture is cleared before the capture goes and before the parent is told, so
        // messages handled meanwhile find none in progress.
        const drag d = std::exchange(h.d, drag{});
        if (GetCapture() == hwnd) ReleaseCapture();
        if (d.what == drag::kind::divider) {
            // A click needs the release over the item that was pressed.
            set_width(hwnd, d.item, d.start_width + x - d.start_x);
        } else if (d.what == drag::kind::press && d.item >= 0 && item_at(hwnd, h, x) == d.item &&
                   (style_of(hwnd) & HDS_BUTTONS)) {
            notify(hwnd, HDN_ITEMCLICK, d.item);
        } else if (d.what == drag::kind::item) {
            // The item goes where the pointer was let go; the parent may
            // refuse by answering TRUE.
            int target = item_at(hwnd, headers[hwnd], x);
            {
                // The notification carries the display position the item
                // would take (HDI_ORDER).
                const header& before = headers[hwnd];
                // A release outside the items means the first one on the left and the last one
                // otherwise. target itself stays -1 here, because the handler may change the order
                // and the end is then looked up afresh.
                const int t = target >= 0 ? target : x < 0 ? before.order.front() : before.order.back();
                HDITEM where;
                where.mask = HDI_ORDER;
                where.iOrder = static_cast<int>(std::find(before.order.begin(), before.order.end(), t) -
                                                before.order.begin());
                if (notify(hwnd, HDN_ENDDRAG, d.item, &where)) return 0;
            }
            header& now = headers[hwnd];
            if (target < 0) target = x < 0 ? now.order.front() : now.order.back();
            // The place is read before the dragged item is removed, so the item takes the position
            // the target had. In {0, 1, 2}, dropping 0 on 2 gives {1, 2, 0} and dropping 2 on 0
            // gives {2, 0, 1}. The minimum covers a target no longer in the order, whose place
            // would lie past the end.
            const auto place = std::find(now.order.begin(), now.order.end(), target) - now.order.begin();
            std::erase(now.order, d.item);
            now.order.insert(now.order.begin() + std::min<std::ptrdiff_t>(
                                                     place, static_cast<std::ptrdiff_t>(now.order.size())),
                             d.item);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &h.font, [&] { paint(hwnd, h); });
    }
}

} // namespace

namespace detail {

void register_header() {
    // The lambda drops the window's state. CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at
    // all, and with it the divider's double-click.
    register_control_class(
        WC_HEADER, header_proc, [](HWND hwnd) { headers.erase(hwnd); }, CS_DBLCLKS);
}

} // namespace detail

} // namespace ui
