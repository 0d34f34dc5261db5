// Where the list view's rows, tiles, lines and columns lie.
#include "platform/ui/controls/views/list_view_layout.h"

#include <algorithm>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/view_scroll.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/text.h"

namespace ui::list_view_internal {

namespace {

thread_local std::map<HWND, list> lists;

} // namespace

std::map<HWND, list>& lists_of_thread() {
    return lists;
}

list* find(HWND hwnd) {
    auto it = lists.find(hwnd);
    return it == lists.end() ? nullptr : &it->second;
}

void repaint(HWND hwnd) {
    list* l = find(hwnd);
    if (!l) return;
    l->widest_text = -1;
    if (l->redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

bool valid(const list& l, WPARAM index) {
    return static_cast<int>(index) >= 0 && static_cast<size_t>(static_cast<int>(index)) < l.rows.size();
}

int text_width(HDC dc, const std::string& text) {
    SIZE extent{};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    return static_cast<int>(extent.cx);
}

int text_height(HWND hwnd, const list& l) {
    HDC dc = GetDC(hwnd);
    if (l.font) SelectObject(dc, l.font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight;
}

int row_height(HWND hwnd, const list& l) {
    return std::max<int>(text_height(hwnd, l) + 4, check_size + 1);
}

bool tiles(const list& l) {
    return l.view == LV_VIEW_TILE;
}

std::string cell(const row& r, int sub_item) {
    return static_cast<size_t>(sub_item) < r.cells.size() ? r.cells[static_cast<size_t>(sub_item)]
                                                          : std::string();
}

std::vector<std::pair<int, std::string>> tile_lines(const list& l, const row& r) {
    std::vector<std::pair<int, std::string>> out;
    for (UINT sub : r.tile_columns) {
        if (static_cast<int>(out.size()) >= l.tile.cLines) break;
        std::string text = cell(r, static_cast<int>(sub));
        if (!text.empty()) out.emplace_back(static_cast<int>(sub), std::move(text));
    }
    return out;
}

int view_width(HWND hwnd) {
    RECT client;
    GetClientRect(hwnd, &client);
    return std::max<int>(0, client.right - (detail::view_scroll_shown(hwnd) ? detail::view_scroll_width : 0));
}

SIZE tile_size(HWND hwnd, const list& l) {
    const RECT& margin = l.tile.rcLabelMargin;
    SIZE size{};
    const int text = text_height(hwnd, l);
    size.cy = (l.tile.dwFlags & LVTVIF_FIXEDHEIGHT)
                  ? l.tile.sizeTile.cy
                  : (1 + std::max(0, l.tile.cLines)) * text + 2 * tile_pad + margin.top + margin.bottom;
    if (l.tile.dwFlags & LVTVIF_FIXEDWIDTH) {
        size.cx = l.tile.sizeTile.cx;
    } else {
        if (l.widest_text < 0) {
            HDC dc = GetDC(hwnd);
            if (l.font) SelectObject(dc, l.font);
            auto measure = [dc](const std::string& s) { return text_width(dc, s); };
            int widest = 0;
            for (const row& r : l.rows) {
                widest = std::max(widest, measure(cell(r, 0)));
                for (const auto& line : tile_lines(l, r)) widest = std::max(widest, measure(line.second));
            }
            ReleaseDC(hwnd, dc);
            l.widest_text = widest;
        }
        RECT client;
        GetClientRect(hwnd, &client);
        size.cx = std::min<int>(l.widest_text + 2 * tile_pad + margin.left + margin.right, client.right);
    }
    size.cx = std::max<int>(size.cx, 1);
    size.cy = std::max<int>(size.cy, 1);
    return size;
}

int per_line(HWND hwnd, const list& l) {
    if (!tiles(l)) return 1;
    RECT client;
    GetClientRect(hwnd, &client);
    return std::max<int>(1, client.right / tile_size(hwnd, l).cx);
}

int line_height(HWND hwnd, const list& l) {
    return tiles(l) ? tile_size(hwnd, l).cy : row_height(hwnd, l);
}

std::vector<line> lines_of(const list& l) {
    std::vector<line> out;
    if (!l.group_view) {
        out.reserve(l.rows.size());
        for (size_t i = 0; i < l.rows.size(); ++i)
            out.push_back({-1, static_cast<int>(i)});
        return out;
    }
    for (size_t g = 0; g < l.groups.size(); ++g) {
        out.push_back({static_cast<int>(g), -1});
        for (size_t i = 0; i < l.rows.size(); ++i) {
            if (l.rows[i].group == l.groups[g].id) out.push_back({static_cast<int>(g), static_cast<int>(i)});
        }
    }
    return out;
}

int line_of(const list& l, int index) {
    if (!l.group_view) return index;
    const std::vector<line> all = lines_of(l);
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].row == index) return static_cast<int>(i);
    }
    return -1;
}

int line_count(const list& l) {
    return l.group_view ? static_cast<int>(lines_of(l).size()) : static_cast<int>(l.rows.size());
}

int line_count(HWND hwnd, const list& l) {
    if (!tiles(l)) return line_count(l);
    const int per = per_line(hwnd, l);
    return (static_cast<int>(l.rows.size()) + per - 1) / per;
}

int group_index(const list& l, int id) {
    for (size_t i = 0; i < l.groups.size(); ++i) {
        if (l.groups[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

int header_height(const list& l) {
    if (!(static_cast<DWORD>(GetWindowLongPtr(l.header, GWL_STYLE)) & WS_VISIBLE)) return 0;
    RECT r;
    GetWindowRect(l.header, &r);
    return r.bottom - r.top;
}

void repaint_rows(HWND hwnd) {
    const list* l = find(hwnd);
    if (!l || !l->redraw) return;
    RECT rows;
    GetClientRect(hwnd, &rows);
    rows.top = std::min<LONG>(header_height(*l), rows.bottom);
    InvalidateRect(hwnd, &rows, TRUE);
}

void layout_header(HWND hwnd, const list& l) {
    RECT area;
    GetClientRect(hwnd, &area);
    WINDOWPOS pos;
    HDLAYOUT layout{&area, &pos};
    SendMessage(l.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    const UINT show = (style_of(hwnd) & LVS_NOCOLUMNHEADER) || tiles(l) ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
    SetWindowPos(l.header, nullptr, pos.x, pos.y, pos.cx, pos.cy, SWP_NOZORDER | show);
}

std::vector<column_place> columns(const list& l) {
    const auto count = static_cast<int>(SendMessage(l.header, HDM_GETITEMCOUNT, 0, 0));
    std::vector<int> order(static_cast<size_t>(count));
    if (count > 0)
        SendMessage(l.header, HDM_GETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
    std::vector<column_place> out;
    int x = 0;
    for (int index : order) {
        HDITEM item;
        item.mask = HDI_WIDTH | HDI_FORMAT;
        SendMessage(l.header, HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        out.push_back({index, x, x + item.cxy, item.fmt});
        x += item.cxy;
    }
    return out;
}

RECT row_rect(HWND hwnd, const list& l, int index) {
    if (tiles(l)) {
        const SIZE tile = tile_size(hwnd, l);
        const int per = per_line(hwnd, l);
        const int left = (index % per) * tile.cx;
        const int top = (index / per - l.top) * tile.cy;
        return RECT{left, top, left + tile.cx, top + tile.cy};
    }
    const int at = line_of(l, index);
    if (at < 0) return RECT{0, 0, 0, 0};
    return report_places(hwnd, l).line_rect(l, at);
}

int visible_lines(HWND hwnd, const list& l) {
    RECT client;
    GetClientRect(hwnd, &client);
    return std::max(1, (client.bottom - header_height(l)) / line_height(hwnd, l));
}

} // namespace ui::list_view_internal
