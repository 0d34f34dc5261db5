// The list view in report and tile views: rows kept in order, each with its
// cells, parameter and state; the columns live in the header child, which
// also keeps their display order. In the tile view a "line" is a band of
// tiles side by side; in the report view it is one row.
#include "platform/ui/controls/views/list_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/label_edit.h"
#include "platform/ui/controls/views/list_view_layout.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/controls/views/view_scroll.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/theme/classic.h"

namespace ui {

namespace {

using namespace list_view_internal;

// Returns the parent's answer. The handler may change or destroy the list, so a caller has to
// fetch it again with find() before using it further.
LRESULT notify(HWND hwnd, UINT code, NMLISTVIEW& n) {
    return detail::notify_parent(hwnd, code, n.hdr);
}

// Reports a row's selection and focus changes to accessibility clients.
void tell_clients(HWND hwnd, int index, UINT old, UINT now) {
    // The LVN_ITEMCHANGED handler ran just before this and may have destroyed the window.
    if (!IsWindow(hwnd)) return;
    // Child ids start at 1, as 0 is CHILDID_SELF, the list itself: row 0 is reported as child 1.
    const LONG child = index + 1;
    // Sent just when the selected bit turned over. A single-selection list reports the new
    // selection as a whole, a multiple one reports an addition.
    if ((old ^ now) & LVIS_SELECTED) {
        const bool single = (style_of(hwnd) & LVS_SINGLESEL) != 0;
        const DWORD event = (now & LVIS_SELECTED)
                                ? (single ? EVENT_OBJECT_SELECTION : EVENT_OBJECT_SELECTIONADD)
                                : EVENT_OBJECT_SELECTIONREMOVE;
        NotifyWinEvent(event, hwnd, OBJID_CLIENT, child);
    }
    // Needs the bit newly set and the keyboard focus in the list; a row may be marked as focused
    // while the focus is in another window.
    if ((now & ~old & LVIS_FOCUSED) && GetFocus() == hwnd)
        NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, child);
}

// Changes the state bits under mask of one row, with LVN_ITEMCHANGING (a
// TRUE answer keeps the old state) and LVN_ITEMCHANGED. Nothing is sent
// when nothing changes, so a handler setting the same state again ends it.
bool set_state(HWND hwnd, int index, UINT state, UINT mask) {
    list* l = find(hwnd);
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return false;
    const UINT old = l->rows[static_cast<size_t>(index)].state;
    // Bits outside the mask are kept. A focused row (1) given LVIS_SELECTED (2) under the mask 2
    // ends with 3.
    const UINT now = (old & ~mask) | (state & mask);
    if (now == old) return true;
    // One focused row; one selected row in a single-selection list.
    const bool single = (style_of(hwnd) & LVS_SINGLESEL) != 0;
    // The other rows give up their bit before this one takes it, so handlers don't meet two
    // focused rows. The inner calls just clear bits, and clearing makes no further row drop
    // anything, so they go one level deep. The list is fetched again after each, and the loop ends
    // if it is gone.
    for (size_t i = 0; l && i < l->rows.size(); ++i) {
        if (static_cast<int>(i) == index) continue;
        UINT drop = 0;
        if ((now & ~old & LVIS_FOCUSED) && (l->rows[i].state & LVIS_FOCUSED)) drop |= LVIS_FOCUSED;
        if (single && (now & ~old & LVIS_SELECTED) && (l->rows[i].state & LVIS_SELECTED))
            drop |= LVIS_SELECTED;
        if (!drop) continue;
        // Its handlers may change the list, or destroy it.
        set_state(hwnd, static_cast<int>(i), 0, drop);
        l = find(hwnd);
    }
    // The handlers of the other rows may have removed this one.
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return false;
    NMLISTVIEW n;
    n.iItem = index;
    n.uNewState = now;
    n.uOldState = old;
    n.uChanged = LVIF_STATE;
    n.lParam = l->rows[static_cast<size_t>(index)].param;
    if (notify(hwnd, LVN_ITEMCHANGING, n)) return false;
    l = find(hwnd);
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return false;
    row& r = l->rows[static_cast<size_t>(index)];
    // A handler of LVN_ITEMCHANGING set the state itself, and that nested call has already sent
    // its own LVN_ITEMCHANGED. Writing now here would undo its choice.
    if (r.state != old) return true; // the handler changed it already
    r.state = now;
    repaint_rows(hwnd);
    // Read again, since the handler may have given the row another parameter.
    n.lParam = r.param;
    notify(hwnd, LVN_ITEMCHANGED, n);
    tell_clients(hwnd, index, old, now);
    return true;
}

// Selects and focuses one row (the others lose their selection) and makes it
// the selection mark, as a click or an arrow key does.
void choose(HWND hwnd, int index) {
    // set_state drops other selected rows just in a single-selection list, so the clearing is done
    // here for both kinds.
    list* l = find(hwnd);
    for (size_t i = 0; l && i < l->rows.size(); ++i) {
        if (static_cast<int>(i) == index || !(l->rows[i].state & LVIS_SELECTED)) continue;
        // Its handlers may change the list, or destroy it.
        set_state(hwnd, static_cast<int>(i), 0, LVIS_SELECTED);
        l = find(hwnd);
    }
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return;
    // The mark is set before the notices go out: if a handler inserts or deletes rows, the mark is
    // moved along with them.
    l->mark = index;
    set_state(hwnd, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// The state image number sits in the bits from 12 up: 1 is the empty box, 2 the checked one, and 0
// means the row has no box. The change goes through set_state, so the parent can refuse it.
void toggle_check(HWND hwnd, int index) {
    list* l = find(hwnd);
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return;
    const UINT image = (l->rows[static_cast<size_t>(index)].state & LVIS_STATEIMAGEMASK) >> 12;
    if (image == 0) return;
    set_state(hwnd, index, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

void ensure_visible(HWND hwnd, list& l, int index) {
    const int shown = visible_lines(hwnd, l);
    const int top = l.top;
    if (tiles(l)) {
        const int line = index / per_line(hwnd, l);
        if (line < l.top)
            l.top = line;
        else if (line >= l.top + shown)
            l.top = line - shown + 1;
    } else {
        // Negative when the row has no line in the group view; there is then nothing to scroll to.
        int at = line_of(l, index);
        if (at < 0) return;
        // The first row of a group brings its header into view with it.
        if (l.group_view && at > 0 && lines_of(l)[static_cast<size_t>(at - 1)].row < 0) --at;
        if (at < l.top)
            l.top = at;
        else if (line_of(l, index) >= l.top + shown)
            l.top = line_of(l, index) - shown + 1;
    }
    // The scroll bar needs no update here, as paint() sets it from top.
    if (l.top != top) repaint_rows(hwnd);
}

// Finds the row, cell and part under a client point. Where no row is hit, the result keeps its
// default iItem, which callers test for being negative. Nothing is changed and nobody is notified.
LVHITTESTINFO hit_test(HWND hwnd, const list& l, POINT pt) {
    LVHITTESTINFO info;
    info.pt = pt;
    info.flags = LVHT_NOWHERE;
    const int head = header_height(l);
    if (pt.y < head || pt.x < 0) return info;
    if (tiles(l)) {
        const SIZE tile = tile_size(hwnd, l);
        const int per = per_line(hwnd, l);
        // Right of the last tile in a band. Without this test the column number would run on into
        // the next band.
        if (pt.x >= per * tile.cx) return info;
        // Band first, then the tile in it. With 100 by 50 tiles, three to a band and band 2 on
        // top, the point (250, 60) is in band 3, tile 2: row 3 * 3 + 2 = 11.
        const int index = (l.top + pt.y / tile.cy) * per + pt.x / tile.cx;
        if (!valid(l, static_cast<WPARAM>(index))) return info;
        info.iItem = index;
        info.flags = LVHT_ONITEMLABEL;
        return info;
    }
    int index = l.top + (pt.y - head) / row_height(hwnd, l);
    if (l.group_view) {
        const std::vector<line> all = lines_of(l);
        // In the group view that number counts group headers too, so it is turned into the row. A
        // header line has a negative row and ends as no hit.
        index =
            index >= 0 && static_cast<size_t>(index) < all.size() ? all[static_cast<size_t>(index)].row : -1;
    }
    if (!valid(l, static_cast<WPARAM>(index))) return info;
    const auto cols = columns(l);
    // The columns are in display order, so the last one marks where the rows end; right of it
    // nothing is hit.
    if (cols.empty() || pt.x >= cols.back().right) return info;
    info.iItem = index;
    for (const column_place& c : cols) {
        if (pt.x >= c.left && pt.x < c.right) info.iSubItem = c.sub_item;
    }
    const bool checks = (l.rows[static_cast<size_t>(index)].state & LVIS_STATEIMAGEMASK) != 0;
    // The box belongs to the column shown first, whichever sub-item that is, and the zone matches
    // where draw_row puts it: 2 pixels in, check_size wide.
    info.flags =
        checks && pt.x < cols.front().left + check_size + 2 ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
    return info;
}

// Draws one row of the report from the colours left in nm after the parent's prepaint. box gives
// the row's place, cols the columns from left to right, so i counts display positions and
// c.sub_item names the cell.
void draw_row(HWND hwnd, HDC dc, const row& r, const RECT& box, const std::vector<column_place>& cols,
              const NMLVCUSTOMDRAW& nm, bool highlight, bool full_row, bool focus,
              const std::function<COLORREF(int sub_item)>& cell_colour = {}) {
    RECT fill = box;
    // Without full-row selection the background covers just the first column shown; the focus
    // rectangle uses the same area.
    if (!full_row && !cols.empty()) fill.right = cols.front().right;
    HBRUSH back = CreateSolidBrush(nm.clrTextBk);
    FillRect(dc, &fill, back);
    DeleteObject(back);
    SetTextColor(dc, nm.clrText);
    for (size_t i = 0; i < cols.size(); ++i) {
        const column_place& c = cols[i];
        // A margin of 6 pixels on both sides; auto_width and info_tip_of count on the same 12 in
        // all.
        RECT text{box.left + c.left + 6, box.top, box.left + c.right - 6, box.bottom};
        if (i == 0 && (r.state & LVIS_STATEIMAGEMASK)) {
            const RECT check{box.left + c.left + 2, box.top, box.left + c.left + 2 + check_size, box.bottom};
            detail::draw_state_image(hwnd, dc, static_cast<int>((r.state & LVIS_STATEIMAGEMASK) >> 12),
                                     check);
            text.left += check_size;
        }
        // These cells lie outside the filled highlight, on the window's own background, where
        // highlight text could be unreadable.
        if (i > 0 && !full_row && highlight) SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // Applied last, so the parent's colour for a cell wins over the choices above.
        if (cell_colour) SetTextColor(dc, cell_colour(c.sub_item));
        UINT format = DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
        if ((c.fmt & 3) == HDF_RIGHT) format |= DT_RIGHT;
        if ((c.fmt & 3) == HDF_CENTER) format |= DT_CENTER;
        const std::string t = cell(r, c.sub_item);
        DrawText(dc, t.c_str(), -1, &text, format);
    }
    if (focus) DrawFocusRect(dc, &fill);
}

// A tile: its title in the row's text colour, its lines below in the grey of
// secondary text unless the tile shows selected. Texts end where the bar
// begins, so a fixed width as wide as the list still shows their ends.
void draw_tile(HWND hwnd, HDC dc, const list& l, const row& r, const RECT& box, const NMLVCUSTOMDRAW& nm,
               bool highlight, bool focus, const std::function<COLORREF(int sub_item)>& cell_colour) {
    HBRUSH back = CreateSolidBrush(nm.clrTextBk);
    FillRect(dc, &box, back);
    DeleteObject(back);
    const RECT& margin = l.tile.rcLabelMargin;
    const int text = text_height(hwnd, l);
    // A tile may be wider than the view; its text is cut at the view's edge, so the ellipsis stays
    // visible.
    const int right = std::min<int>(box.right, view_width(hwnd)) - tile_pad - margin.right;
    RECT place{box.left + tile_pad + margin.left, box.top + tile_pad + margin.top, right, 0};
    const UINT format = DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_LEFT | DT_TOP;
    // Draws one line of text and moves down by one. The line is cut at the tile's bottom, and one
    // with no room left is skipped.
    auto line = [&](int sub_item, const std::string& t, COLORREF colour) {
        place.bottom = std::min<int>(place.top + text, box.bottom);
        SetTextColor(dc, cell_colour ? cell_colour(sub_item) : colour);
        if (place.bottom > place.top) DrawText(dc, t.c_str(), -1, &place, format);
        place.top += text;
    };
    line(0, cell(r, 0), nm.clrText);
    for (const auto& [sub_item, t] : tile_lines(l, r))
        line(sub_item, t, highlight ? nm.clrText : GetSysColor(COLOR_GRAYTEXT));
    if (focus) DrawFocusRect(dc, &box);
}

// A group's header: its text in the highlight colour over a rule.
void draw_group_header(HDC dc, const std::string& text, const RECT& box) {
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    RECT at{box.left + 6, box.top, box.right - 6, box.bottom};
    DrawText(dc, text.c_str(), -1, &at, DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    SIZE size{};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The rule starts 6 pixels after the text. In a box of 0..200 a text 50 wide runs from 6 to 56
    // and the rule from 62 to 194. A text that fills the width leaves no rule.
    const int left = std::min<int>(at.right, at.left + size.cx + 6);
    if (left < at.right) {
        const int middle = (box.top + box.bottom) / 2;
        const RECT rule{left, middle, at.right, middle + 1};
        FillRect(dc, &rule, GetSysColorBrush(COLOR_BTNSHADOW));
    }
}

// Draws from the first visible line down until the rows or the client area end. Each turn fetches
// the list again, because the custom-draw handlers it calls may change or destroy it.
void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    // BeginPaint and EndPaint still run with redrawing off: they mark the area as painted, and
    // without that WM_PAINT would keep coming. WM_SETREDRAW invalidates the whole list when
    // drawing is turned on again.
    if (const list* l = find(hwnd); l && !l->redraw) {
        EndPaint(hwnd, &ps);
        return;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    detail::custom_draw stages(hwnd, dc, client);
    const bool focused = GetFocus() == hwnd;
    // top counts lines, so it is turned into the first index to draw: band 2 with three tiles to a
    // band starts at row 6.
    const int first = find(hwnd) ? find(hwnd)->top * per_line(hwnd, *find(hwnd)) : 0;
    // Column places are worked out once, at the first row that needs them, and shared by the rows
    // of this painting.
    std::optional<report_places> places;
    for (int at = first; !stages.gone(); ++at) {
        const list* l = find(hwnd);
        if (!l) break;
        int index = at;
        if (l->group_view) {
            // Here at counts lines, and a line with a negative row is a group's header. It is
            // drawn without asking the parent and takes up one line like a row.
            const std::vector<line> all = lines_of(*l);
            if (at < 0 || static_cast<size_t>(at) >= all.size()) break;
            index = all[static_cast<size_t>(at)].row;
            if (index < 0) {
                const int height = row_height(hwnd, *l);
                const int top = header_height(*l) + (at - l->top) * height;
                if (top >= client.bottom) break;
                draw_group_header(dc,
                                  l->groups[static_cast<size_t>(all[static_cast<size_t>(at)].group)].header,
                                  RECT{0, top, client.right, top + height});
                continue;
            }
        }
        if (!valid(*l, static_cast<WPARAM>(index))) break;
        if (!tiles(*l) && !places) places.emplace(hwnd, *l);
        const RECT box = tiles(*l) ? row_rect(hwnd, *l, index) : places->line_rect(*l, at);
        if (box.top >= client.bottom) break;
        const row r = l->rows[static_cast<size_t>(index)]; // handlers may change the list
        const bool selected = (r.state & LVIS_SELECTED) != 0;
        // Without the focus a selected row shows just with LVS_SHOWSELALWAYS, and then in the
        // button face colour with ordinary text instead of the highlight.
        const bool highlight = selected && (focused || (style_of(hwnd) & LVS_SHOWSELALWAYS));
        NMLVCUSTOMDRAW nm;
        nm.nmcd.rc = box;
        nm.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index);
        nm.nmcd.uItemState =
            (selected ? CDIS_SELECTED : 0) | ((r.state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
        nm.nmcd.lItemlParam = r.param;
        nm.clrText =
            GetSysColor(highlight ? (focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT) : COLOR_WINDOWTEXT);
        nm.clrTextBk = GetSysColor(highlight ? (focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE) : COLOR_WINDOW);
        // The parent is handed the start of nm and may write clrText and clrTextBk in it; the
        // drawing below reads them from there.
        const LRESULT answer = stages.item_prepaint(nm.nmcd);
        if (stages.gone()) break;
        if (!(answer & CDRF_SKIPDEFAULT)) {
            // The view or the extended style may have changed in the handler, so they are read
            // afresh, while the row's contents come from the copy r.
            const list* now = find(hwnd);
            if (!now) break;
            // The parent may colour each cell of the row on its own.
            std::function<COLORREF(int)> cell_colour;
            if (answer & CDRF_NOTIFYSUBITEMDRAW)
                cell_colour = [&](int sub_item) {
                    NMLVCUSTOMDRAW cell = nm;
                    cell.iSubItem = sub_item;
                    stages.subitem_prepaint(cell.nmcd);
                    return cell.clrText;
                };
            if (tiles(*now)) {
                draw_tile(hwnd, dc, *now, r, box, nm, highlight, (nm.nmcd.uItemState & CDIS_FOCUS) != 0,
                          cell_colour);
            } else {
                if (!places) places.emplace(hwnd, *now); // a handler left the tiles
                draw_row(hwnd, dc, r, box, places->cols, nm, highlight,
                         (now->ex_style & LVS_EX_FULLROWSELECT) != 0, (nm.nmcd.uItemState & CDIS_FOCUS) != 0,
                         cell_colour);
            }
        }
        stages.item_postpaint(nm.nmcd, answer);
    }
    if (!stages.gone()) stages.finish();
    // The scroll bar is brought up to date here, with the counts as they are after the handlers.
    // That is why code that scrolls or changes rows just sets top and asks for a repaint.
    if (const list* l = stages.gone() ? nullptr : find(hwnd))
        detail::update_view_scroll(hwnd, line_count(hwnd, *l), visible_lines(hwnd, *l), l->top,
                                   header_height(*l));
    EndPaint(hwnd, &ps);
}

// The width that shows the column's widest cell whole (and its header text
// with use_header); the last column with use_header also fills the list.
int auto_width(HWND hwnd, const list& l, int column, bool use_header) {
    // Measures the cell of each row in the list's font, so the time grows with the number of rows.
    HDC dc = GetDC(hwnd);
    if (l.font) SelectObject(dc, l.font);
    auto measure = [dc](const std::string& s) { return text_width(dc, s); };
    int widest = 0;
    bool checks = false;
    for (const row& r : l.rows) {
        widest = std::max(widest, measure(cell(r, column)));
        checks = checks || (r.state & LVIS_STATEIMAGEMASK) != 0;
    }
    widest += 12; // the cell's margins
    // draw_row moves the text of a row with a box right by check_size; one such row is enough to
    // need the room.
    if (column == 0 && checks) widest += check_size;
    if (use_header) {
        // Takes up to 255 bytes of the header's text; a longer one is measured by its beginning.
        char text[256] = {};
        HDITEM item;
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessage(l.header, HDM_GETITEM, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
        widest = std::max(widest, measure(text) + 12);
        const auto cols = columns(l);
        if (!cols.empty() && cols.back().sub_item == column) {
            RECT client;
            GetClientRect(hwnd, &client);
            // With the last column starting at 300 in a client area 400 wide, a text needing 80
            // still gives 100.
            widest = std::max<int>(widest, client.right - cols.back().left);
        }
    }
    ReleaseDC(hwnd, dc);
    return widest;
}

void insert_column(const list& l, WPARAM at, const LVCOLUMN& c) {
    // A column inserted before others also shows before them.
    HDITEM item;
    // HDI_ORDER is needed because the header shows an item inserted without it last, whatever its
    // index.
    item.mask = HDI_FORMAT | HDI_WIDTH | HDI_ORDER;
    item.iOrder = static_cast<int>(at);
    // Of the column's format just the two alignment bits are passed on.
    item.fmt = HDF_STRING | (c.mask & LVCF_FMT ? (c.fmt & 3) : HDF_LEFT);
    item.cxy = c.mask & LVCF_WIDTH ? c.cx : 0;
    if ((c.mask & LVCF_TEXT) && c.pszText) {
        item.mask |= HDI_TEXT;
        item.pszText = c.pszText;
    }
    SendMessage(l.header, HDM_INSERTITEM, at, reinterpret_cast<LPARAM>(&item));
}

LRESULT insert_item(HWND hwnd, const LVITEM& item) {
    list* l = find(hwnd);
    // Rows are made by their first cell; the others are set afterwards with LVM_SETITEM or
    // LVM_SETITEMTEXT. A negative index is refused, one past the end appends.
    if (!l || item.iSubItem != 0 || item.iItem < 0) return -1;
    row r;
    r.cells.push_back((item.mask & LVIF_TEXT) && item.pszText ? item.pszText : "");
    if (item.mask & LVIF_PARAM) r.param = item.lParam;
    if (item.mask & LVIF_STATE) r.state = item.state & item.stateMask;
    if (item.mask & LVIF_GROUPID) r.group = item.iGroupId;
    // With check boxes on, a new row starts with the empty box unless the caller gave it a state
    // image.
    if ((l->ex_style & LVS_EX_CHECKBOXES) && !(r.state & LVIS_STATEIMAGEMASK))
        r.state |= INDEXTOSTATEIMAGEMASK(1);
    const int at = std::min(item.iItem, static_cast<int>(l->rows.size()));
    l->rows.insert(l->rows.begin() + at, r);
    // The mark follows its row: marked row 3 becomes 4 when a row goes in at 3 or before. A mark
    // of -1 stays, since at is never negative.
    if (l->mark >= at) ++l->mark;
    repaint(hwnd);
    NMLISTVIEW n;
    n.iItem = at;
    n.lParam = r.param;
    // Sent once the row is in place, so the handler can already read and change it.
    notify(hwnd, LVN_INSERTITEM, n);
    return at;
}

BOOL delete_item(HWND hwnd, int index) {
    list* l = find(hwnd);
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return FALSE;
    // The open edit remembers its row by index, which the removal could shift. It is cancelled
    // first, and as that calls the parent, the list and the row are checked again.
    if (l->editing >= 0) {
        detail::end_label_edit(hwnd, true);
        if (!(l = find(hwnd)) || !valid(*l, static_cast<WPARAM>(index))) return FALSE;
    }
    NMLISTVIEW n;
    n.iItem = index;
    n.lParam = l->rows[static_cast<size_t>(index)].param;
    // Sent while the row still exists, so the parent can look at it and release what its parameter
    // stands for. The row is checked again afterwards because the handler may have deleted rows
    // itself.
    notify(hwnd, LVN_DELETEITEM, n);
    l = find(hwnd);
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return FALSE;
    l->rows.erase(l->rows.begin() + index);
    // A mark on the deleted row is lost, one below moves up with its row: mark 5 becomes 4 when
    // row 2 goes.
    if (l->mark == index)
        l->mark = -1;
    else if (l->mark > index)
        --l->mark;
    // With fewer lines top could point past the last one; it is held between 0 and the last line.
    l->top = std::clamp(l->top, 0, std::max(0, line_count(hwnd, *l) - 1));
    repaint(hwnd);
    return TRUE;
}

BOOL delete_all(HWND hwnd) {
    // Ended before anything else, so its closing notice reaches the parent while the rows are
    // still there.
    detail::end_label_edit(hwnd, true);
    NMLISTVIEW n;
    // A TRUE answer means the parent wants no LVN_DELETEITEM for each row; the rows are then
    // dropped at once.
    const bool quiet = notify(hwnd, LVN_DELETEALLITEMS, n) != 0;
    // Goes from the last row to the first, so the indices of the remaining rows hold during the
    // notices. The list is fetched on each turn, and a row that can't be deleted ends the loop
    // instead of repeating it.
    while (list* l = find(hwnd)) {
        if (l->rows.empty()) break;
        if (quiet) {
            l->rows.clear();
        } else if (!delete_item(hwnd, static_cast<int>(l->rows.size()) - 1)) {
            break;
        }
    }
    if (list* l = find(hwnd)) {
        l->top = 0;
        l->mark = -1;
        repaint(hwnd);
    }
    return TRUE;
}

// The result points into text, so text must outlive it and stay unchanged in size. cchTextMax
// counts the terminator.
NMLVDISPINFO disp_info(const row& r, int index, std::string& text) {
    NMLVDISPINFO info;
    info.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
    info.item.iItem = index;
    info.item.state = r.state;
    info.item.lParam = r.param;
    info.item.pszText = text.data();
    info.item.cchTextMax = static_cast<int>(text.size()) + 1;
    return info;
}

// Asks the parent with LVN_BEGINLABELEDIT (TRUE refuses) and opens an edit
// over the row's first cell. Its end sends LVN_ENDLABELEDIT with the new
// text (null when cancelled); a TRUE answer keeps the text.
HWND edit_label(HWND hwnd, int index) {
    detail::end_label_edit(hwnd, false);
    list* l = find(hwnd);
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return nullptr;
    // Scrolled into view before the box is worked out, since the edit is placed at the row's
    // position on screen.
    ensure_visible(hwnd, *l, index);
    std::string text = cell(l->rows[static_cast<size_t>(index)], 0);
    NMLVDISPINFO begin = disp_info(l->rows[static_cast<size_t>(index)], index, text);
    if (detail::notify_parent(hwnd, LVN_BEGINLABELEDIT, begin.hdr)) return nullptr;
    // The parent's handler ran in between, so the list and the row are looked up again before the
    // box and the label are read.
    if (!(l = find(hwnd)) || !valid(*l, static_cast<WPARAM>(index))) return nullptr;
    const row& r = l->rows[static_cast<size_t>(index)];
    RECT box = row_rect(hwnd, *l, index);
    if (tiles(*l)) {
        // Over the tile's title line.
        const RECT& margin = l->tile.rcLabelMargin;
        // Two pixels wider on each side than the title that draw_tile draws, and starting two
        // above it; a change to the tile's padding has to be made in both.
        box.left += tile_pad + margin.left - 2;
        box.right = std::min<int>(box.right, view_width(hwnd)) - tile_pad - margin.right + 2;
        box.top += tile_pad + margin.top - 2;
        box.bottom = box.top + row_height(hwnd, *l);
    } else {
        // Cell 0 is looked for by its number, as its column may have been dragged to any place.
        // The edit starts right of the check box when the row has one.
        for (const column_place& c : columns(*l)) {
            if (c.sub_item != 0) continue;
            box.left = c.left + ((r.state & LVIS_STATEIMAGEMASK) ? check_size + 2 : 0);
            box.right = c.right;
        }
    }
    // The row is followed by its parameter, since rows before it may come
    // and go while the edit is open.
    const LPARAM param = r.param;
    HWND edit = detail::open_label_edit(
        hwnd, box, cell(r, 0), l->font, [hwnd, index, param](std::optional<std::string> text) {
            // Runs when the edit ends, perhaps long after this function returned, so it captures
            // the window and the index and no pointer into the list, which may be gone or
            // rearranged by then.
            list* l = find(hwnd);
            if (!l) return;
            // Cleared before the parent is told, so a handler that deletes rows finds no edit to
            // cancel.
            l->editing = -1;
            // Another parameter at this index means another row has taken the place; the text is
            // then dropped and the parent hears nothing.
            if (!valid(*l, static_cast<WPARAM>(index)) || l->rows[static_cast<size_t>(index)].param != param)
                return;
            std::string buffer = text.value_or(std::string());
            NMLVDISPINFO end = disp_info(l->rows[static_cast<size_t>(index)], index, buffer);
            // A null text tells the parent that the edit was cancelled, as against one left empty.
            if (!text) end.item.pszText = nullptr;
            const bool keep = detail::notify_parent(hwnd, LVN_ENDLABELEDIT, end.hdr) != 0;
            if (!(l = find(hwnd)) || !valid(*l, static_cast<WPARAM>(index))) return;
            row& now = l->rows[static_cast<size_t>(index)];
            // The text is stored just when the parent answered TRUE; otherwise the row keeps its
            // old label.
            if (text && keep) {
                if (now.cells.empty()) now.cells.resize(1);
                now.cells[0] = *text;
            }
            repaint(hwnd);
        });
    // delete_item goes by this to cancel the edit. The list is fetched again because opening the
    // edit moves the focus, and handlers may run on that.
    if (list* now = edit ? find(hwnd) : nullptr) now->editing = index;
    return edit;
}

// Also sent for a click on empty space; the parent tells the two apart by iItem.
void notify_click(HWND hwnd, UINT code, LPARAM lparam) {
    const list* l = find(hwnd);
    if (!l) return;
    const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    const LVHITTESTINFO hit = hit_test(hwnd, *l, pt);
    NMITEMACTIVATE n;
    n.iItem = hit.iItem;
    n.iSubItem = hit.iSubItem;
    n.ptAction = pt;
    detail::notify_parent(hwnd, code, n.hdr);
}

// Shift+click: the rows from the selection mark to the row are selected (the
// others too with Ctrl, else only they); the mark stays where it was, so a
// second Shift+click ranges from the same row.
void extend_to(HWND hwnd, int index, bool keep_others) {
    list* l = find(hwnd);
    if (!l) return;
    // Without a usable mark the range is just the row itself. With the mark at 2, a click on 5
    // selects 2 to 5, and a click on 0 after that selects 0 to 2.
    const int from = valid(*l, static_cast<WPARAM>(l->mark)) ? l->mark : index;
    const int lo = std::min(from, index), hi = std::max(from, index);
    for (size_t i = 0; l && i < l->rows.size(); ++i) {
        const int at = static_cast<int>(i);
        if (at >= lo && at <= hi)
            set_state(hwnd, at, LVIS_SELECTED, LVIS_SELECTED);
        else if (!keep_others && (l->rows[i].state & LVIS_SELECTED))
            set_state(hwnd, at, 0, LVIS_SELECTED);
        l = find(hwnd);
    }
    if (!l) return;
    // Written back because it may have been unset until now, in which case the clicked row starts
    // the next range.
    l->mark = from;
    set_state(hwnd, index, LVIS_FOCUSED, LVIS_FOCUSED);
}

// Ctrl+click: the row's selection turns over, the others keep theirs, and the
// row takes the focus and the mark.
void toggle_selected(HWND hwnd, int index) {
    // The index must be a valid row, as it is straight after the hit test in press(); no handler
    // runs between the two.
    list* l = find(hwnd);
    if (!l) return;
    const UINT was = l->rows[static_cast<size_t>(index)].state;
    l->mark = index;
    // The exclusive or turns the selected bit over, while the focus bit is set in either case.
    // Both go in one call, so the parent gets one change for this row.
    set_state(hwnd, index, ((was & LVIS_SELECTED) ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void press(HWND hwnd, WPARAM keys, LPARAM lparam) {
    // Taking the focus ends an open label edit and may run the parent's handlers, so the list is
    // looked up after it and the hit test sees the rows as they then are.
    SetFocus(hwnd);
    const list* l = find(hwnd);
    if (!l) return;
    const LVHITTESTINFO hit = hit_test(hwnd, *l, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    const bool multi = !(style_of(hwnd) & LVS_SINGLESEL);
    // A click on the box turns it over and leaves selection, focus and mark alone.
    if (hit.flags == LVHT_ONITEMSTATEICON) {
        toggle_check(hwnd, hit.iItem);
    } else if (hit.iItem >= 0 && multi && (keys & (MK_SHIFT | MK_CONTROL))) {
        if (keys & MK_SHIFT)
            extend_to(hwnd, hit.iItem, (keys & MK_CONTROL) != 0);
        else
            toggle_selected(hwnd, hit.iItem);
        // A click with Shift or Ctrl must not lead to a label edit on release.
        if (list* now = find(hwnd)) now->press_edit = -1;
    } else if (hit.iItem >= 0) {
        const UINT was = l->rows[static_cast<size_t>(hit.iItem)].state;
        // A press on a row already selected and focused may open its label for editing. This has
        // to be read before choose(), which sets those same bits.
        const bool again = (was & LVIS_SELECTED) && (was & LVIS_FOCUSED) && (style_of(hwnd) & LVS_EDITLABELS);
        int selected = 0;
        for (const row& r : l->rows) selected += (r.state & LVIS_SELECTED) ? 1 : 0;
        // Pressing one of several selected rows keeps them all for now, so they can be dragged
        // together. If no drag follows, WM_LBUTTONUP narrows the selection to this row.
        const bool keep = multi && (was & LVIS_SELECTED) && selected > 1;
        if (!keep) choose(hwnd, hit.iItem);
        if (list* now = find(hwnd)) {
            // The press is remembered for the messages that follow: WM_MOUSEMOVE measures the drag
            // from press_at, and WM_LBUTTONUP decides on the narrowing and the label edit.
            now->press_edit = again && !keep ? hit.iItem : -1;
            now->press_row = hit.iItem;
            now->press_at = POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            now->press_keeps = keep;
            now->dragged = false;
        }
    } else if (!(style_of(hwnd) & LVS_SINGLESEL)) {
        for (size_t i = 0; l && i < l->rows.size(); ++i) {
            if (l->rows[i].state & LVIS_SELECTED) set_state(hwnd, static_cast<int>(i), 0, LVIS_SELECTED);
            l = find(hwnd);
        }
    }
}

void key(HWND hwnd, UINT vk) {
    list* l = find(hwnd);
    if (!l || l->rows.empty()) return;
    // The keys move through the rows as they show, so by their places in
    // that order; without group view it is the rows' own.
    const shown_order order(*l);
    if (order.size() == 0) return;
    int focus = -1;
    for (int i = 0; i < order.size(); ++i) {
        // focus is a place in the shown order, not a row index, and stays -1 when no shown row has
        // the focus.
        if (l->rows[static_cast<size_t>(order.row(i))].state & LVIS_FOCUSED) focus = i;
    }
    if (vk == VK_SPACE) {
        if (focus >= 0) toggle_check(hwnd, order.row(focus));
        return;
    }
    const int last = order.size() - 1;
    // Up and down go a line of tiles; left and right a tile.
    const int per = per_line(hwnd, *l);
    int to = -1;
    switch (vk) {
    case VK_UP:
        // On the first line the focus stays where it is; with no focus yet it goes to the first
        // place.
        to = focus - per >= 0 ? focus - per : std::max(focus, 0);
        break;
    case VK_DOWN:
        // Moves down as long as a line follows, even one too short for the same column. With 8
        // tiles in threes, tile 5 goes to min(7, 8) = 7, while tile 6, already on the last line,
        // stays.
        to = focus < 0 ? 0 : (focus / per < last / per ? std::min(last, focus + per) : focus);
        break;
    case VK_LEFT:
    case VK_RIGHT:
        // Left and right have a meaning just among tiles; in the report the keys do nothing.
        if (!tiles(*l)) return;
        to = std::clamp(focus < 0 ? 0 : focus + (vk == VK_RIGHT ? 1 : -1), 0, last);
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = last;
        break;
    case VK_PRIOR:
    case VK_NEXT: {
        // First to the page's edge row, then a page further on.
        const int shown = visible_lines(hwnd, *l);
        // The first row shown at or below the top line, by its place.
        int top = l->top;
        // top counts group headers as well, so the rows above it are counted to get a place. With
        // the lines header, row, row, header, row and top 3, two rows come before, so the place is
        // 2.
        if (l->group_view) {
            const std::vector<line> all = lines_of(*l);
            top = 0;
            for (int i = 0; i < l->top && static_cast<size_t>(i) < all.size(); ++i) {
                if (all[static_cast<size_t>(i)].row >= 0) ++top;
            }
            top = std::min(top, last);
        }
        // The last or first place on the page. Tiles in threes, top 1 and two lines shown give 8
        // for page down and 3 for page up; a report with top 10 and 5 lines gives 14 and 10.
        const int edge = tiles(*l) ? (vk == VK_NEXT ? std::min(last, (l->top + shown) * per - 1) : l->top * per)
                                   : (vk == VK_NEXT ? std::min(last, top + shown - 1) : top);
        // Short of the edge the key goes to the edge; already there, it goes a page on, from 14 to
        // 19 in that report, held within the rows.
        if (focus < 0 || (vk == VK_NEXT ? focus < edge : focus > edge))
            to = edge;
        else
            to = std::clamp(vk == VK_NEXT ? focus + shown * per : focus - shown * per, 0, last);
        break;
    }
    default:
        return;
    }
    // Back from a place in the shown order to a row index, which choose() and ensure_visible()
    // expect.
    to = order.row(to);
    choose(hwnd, to);
    // The handlers called by choose() may have changed the rows, so the list and the index are
    // checked once more.
    if (list* now = find(hwnd); now && valid(*now, static_cast<WPARAM>(to))) ensure_visible(hwnd, *now, to);
}

TOOLINFO row_tool(HWND hwnd, int row) {
    TOOLINFO ti;
    ti.hwnd = hwnd;
    // One more than the row, so row 0 has an id other than 0; tip_text() takes the one off again.
    // The text is asked for when the tip is about to show.
    ti.uId = static_cast<UINT_PTR>(row) + 1;
    ti.lpszText = LPSTR_TEXTCALLBACK;
    return ti;
}

// The tip window lives while LVS_EX_INFOTIP is on.
void keep_tips(HWND hwnd, list& l) {
    const bool on = (l.ex_style & LVS_EX_INFOTIP) != 0;
    // Called after each change of the extended style; a window that already matches is left as it
    // is.
    if (on && !l.tips) {
        l.tips = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                hwnd, nullptr, nullptr, nullptr);
    } else if (!on && l.tips) {
        // tips is null before the window goes, so a message handled meanwhile no longer takes it
        // for a live tip. Clearing tip_row lets the next pointer move start anew when tips return.
        DestroyWindow(std::exchange(l.tips, nullptr));
        l.tip_row = -1;
    }
}

// One tool covers the row under the pointer; moving to another row makes
// a new tool, so its tip waits for the pointer to rest again.
void follow_pointer(HWND hwnd, WPARAM wparam, LPARAM lparam) {
    list* l = find(hwnd);
    if (!l || !l->tips) return;
    const LVHITTESTINFO hit = hit_test(hwnd, *l, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    // Still on the same row, or still on none: the current tool stays and its wait goes on.
    if (hit.iItem == l->tip_row) return;
    HWND tips = l->tips;
    if (l->tip_row >= 0) {
        TOOLINFO old = row_tool(hwnd, l->tip_row);
        SendMessage(tips, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&old));
    }
    // Looked up again after the message to the tip window.
    l = find(hwnd);
    if (!l) return;
    // Must be set before the move is sent again below: that message comes back into this function,
    // finds the row unchanged and returns, which ends the recursion.
    l->tip_row = hit.iItem;
    if (hit.iItem < 0) return;
    TOOLINFO ti = row_tool(hwnd, hit.iItem);
    ti.rect = row_rect(hwnd, *l, hit.iItem);
    SendMessage(tips, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
    // The tip watches the list's pointer moves from now on; this one
    // starts its wait.
    SendMessage(hwnd, WM_MOUSEMOVE, wparam, lparam);
}

// The row's info tip as the list's parent gives it (LVN_GETINFOTIP): the
// parent finds the label in pszText when the label is cut (dwFlags 0) and
// appends to it, and an empty text with LVGIT_UNFOLDED when the label shows
// whole. Empty when it gives none, or when there is no such row.
std::string info_tip_of(HWND hwnd, int index) {
    list* l = find(hwnd);
    if (!l || !valid(*l, static_cast<WPARAM>(index))) return {};
    const std::string label = cell(l->rows[static_cast<size_t>(index)], 0);
    // The parent writes its text here, at most 1023 bytes and the terminator.
    std::vector<char> buffer(1024, '\0');
    NMLVGETINFOTIP ask;
    ask.pszText = buffer.data();
    ask.cchTextMax = static_cast<int>(buffer.size());
    ask.iItem = index;
    ask.lParam = l->rows[static_cast<size_t>(index)].param;
    HDC dc = GetDC(hwnd);
    if (l->font) SelectObject(dc, l->font);
    SIZE size{};
    GetTextExtentPoint32(dc, label.c_str(), static_cast<int>(label.size()), &size);
    ReleaseDC(hwnd, dc);
    if (tiles(*l)) {
        const RECT box = row_rect(hwnd, *l, index);
        const RECT& margin = l->tile.rcLabelMargin;
        // Same margins as in draw_tile, so the label counts as whole exactly when the tile can
        // show it without an ellipsis.
        const int room = std::min<int>(box.right, view_width(hwnd)) - box.left - 2 * tile_pad - margin.left -
                         margin.right;
        if (size.cx <= room) ask.dwFlags |= LVGIT_UNFOLDED;
    } else {
        for (const column_place& c : columns(*l)) {
            // 12 is the cell's margins on both sides: a label 88 wide just fits a column of 100.
            if (c.sub_item == 0 && size.cx + 12 <= c.right - c.left) ask.dwFlags |= LVGIT_UNFOLDED;
        }
    }
    if (!(ask.dwFlags & LVGIT_UNFOLDED)) detail::copy_text(label, buffer.data(), static_cast<int>(buffer.size()));
    detail::notify_parent(hwnd, LVN_GETINFOTIP, ask.hdr);
    // Ends the text even if the parent filled the buffer to its last byte; the return below reads
    // up to the terminator.
    buffer.back() = '\0';
    return buffer.data();
}

// The tip's text: what the parent gives for the row.
void tip_text(HWND hwnd, NMTTDISPINFO& info) {
    const int index = static_cast<int>(info.hdr.idFrom) - 1;
    std::string text = info_tip_of(hwnd, index);
    // Fetched after info_tip_of(), which calls the parent.
    list* l = find(hwnd);
    if (!l) return;
    // Kept in the list because the tip window reads the text after this function has returned; it
    // holds until the next tip replaces it.
    l->tip_text = std::move(text);
    info.lpszText = l->tip_text.data();
}

LRESULT list_view_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // The first message for a window creates its state. l may be used directly until a call that
    // can reach the parent's handlers; after one, the cases here turn to find(), which gives null
    // for a list that is gone.
    list& l = lists_of_thread()[hwnd];
    switch (msg) {
    case WM_CREATE: {
        // Without HDS_BUTTONS the header sends no HDN_ITEMCLICK, so the parent gets no
        // LVN_COLUMNCLICK. HDS_FULLDRAG makes the columns follow a divider while it is dragged.
        const DWORD buttons = (style_of(hwnd) & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS;
        l.header = CreateWindowEx(0, WC_HEADER, "", WS_CHILD | WS_VISIBLE | HDS_FULLDRAG | buttons, 0, 0, 0,
                                  0, hwnd, nullptr, nullptr, nullptr);
        layout_header(hwnd, l);
        return 0;
    }
    case WM_SIZE:
        layout_header(hwnd, l);
        return 0;
    case WM_SETFONT:
        l.font = reinterpret_cast<HFONT>(wparam);
        // The header's height depends on its font, so it gets the font before it is laid out
        // again.
        SendMessage(l.header, WM_SETFONT, wparam, lparam);
        layout_header(hwnd, l);
        repaint(hwnd);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Highlight colours and the focus rectangle depend on the focus.
        repaint(hwnd);
        return 0;
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<NMHDR*>(lparam);
        // Notices of the tip window are handled here and not passed to the parent, which gets
        // LVN_GETINFOTIP instead.
        if (n && l.tips && n->hwndFrom == l.tips) {
            if (n->code == TTN_GETDISPINFO) tip_text(hwnd, *reinterpret_cast<NMTTDISPINFO*>(lparam));
            return 0;
        }
        if (!n || n->hwndFrom != l.header) return 0;
        // Both notices also go on to the parent below, whose answer is returned to the header; a
        // TRUE on HDN_ENDDRAG thus refuses the move.
        if (n->code == HDN_ITEMCHANGED || n->code == HDN_ENDDRAG) repaint(hwnd);
        if (n->code == HDN_ITEMCLICK) {
            NMLISTVIEW click;
            // The header's item index is the sub-item number, wherever the column is shown.
            click.iSubItem = reinterpret_cast<NMHEADER*>(lparam)->iItem;
            notify(hwnd, LVN_COLUMNCLICK, click);
            return 0;
        }
        // The rest of the header's notices go on to the list's parent.
        return SendMessage(GetParent(hwnd), WM_NOTIFY, wparam, lparam);
    }
    case WM_LBUTTONDOWN:
        press(hwnd, wparam, lparam);
        return 0;
    case WM_MOUSEMOVE:
        follow_pointer(hwnd, wparam, lparam);
        // Following the pointer sends messages, so the list is looked up again before the press is
        // examined.
        if (!find(hwnd)) return 0;
        if (list* now = find(hwnd); now && now->press_row >= 0 && !now->dragged && (wparam & MK_LBUTTON)) {
            constexpr int drag_threshold = 4;
            const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            // More than 4 pixels along either axis makes a drag. dragged is set before the notice,
            // so LVN_BEGINDRAG goes out once for a press, and the pending label edit is dropped.
            if (std::abs(pt.x - now->press_at.x) > drag_threshold || std::abs(pt.y - now->press_at.y) > drag_threshold) {
                now->dragged = true;
                now->press_edit = -1;
                NMLISTVIEW begin;
                begin.iItem = now->press_row;
                begin.ptAction = now->press_at;
                notify(hwnd, LVN_BEGINDRAG, begin);
                return 0;
            }
        }
        if (!find(hwnd)) return 0;
        return detail::control_default(hwnd, msg, wparam, lparam, &l.font, [&] { paint(hwnd); });
    case WM_DESTROY:
        // The tip is a popup and no child of the list, so it is destroyed here.
        if (l.tips) DestroyWindow(std::exchange(l.tips, nullptr));
        return detail::control_default(hwnd, msg, wparam, lparam, nullptr, [&] { paint(hwnd); });
    case WM_LBUTTONUP: {
        // The state of the press is cleared first, so whatever the handlers below do starts
        // without an old press.
        const int pressed = std::exchange(l.press_row, -1);
        const bool dragged = std::exchange(l.dragged, false);
        // The narrowing that press() put off: no drag came, so the click chooses the pressed row
        // alone.
        if (std::exchange(l.press_keeps, false) && !dragged && valid(l, static_cast<WPARAM>(pressed)))
            choose(hwnd, pressed);
        list* now = find(hwnd);
        if (!now) return 0;
        // The edit waits for the timer, so the second click of a double-click can still stop it.
        if (now->press_edit >= 0) SetTimer(hwnd, edit_timer, edit_delay_ms);
        // The end of a drag is no click.
        if (!dragged) notify_click(hwnd, NM_CLICK, lparam);
        return 0;
    }
    case WM_TIMER: {
        if (wparam != edit_timer) return 0;
        KillTimer(hwnd, edit_timer);
        // Used once and cleared, so a timer message without a pending row does nothing: -1 is no
        // valid row.
        const int row = std::exchange(l.press_edit, -1);
        if (valid(l, static_cast<WPARAM>(row))) edit_label(hwnd, row);
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        KillTimer(hwnd, edit_timer);
        // The second click selects like a first one. It may mark the row for editing again, as the
        // row is selected and focused by now, so that is undone right after.
        press(hwnd, wparam, lparam);
        if (list* now = find(hwnd)) now->press_edit = -1;
        notify_click(hwnd, NM_DBLCLK, lparam);
        return 0;
    case WM_RBUTTONDOWN: {
        SetFocus(hwnd);
        const LVHITTESTINFO hit = hit_test(hwnd, l, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        // A right click on a selected row keeps the whole selection, so a context menu can act on
        // all of it.
        if (hit.iItem >= 0 && !(l.rows[static_cast<size_t>(hit.iItem)].state & LVIS_SELECTED))
            choose(hwnd, hit.iItem);
        return 0;
    }
    case WM_RBUTTONUP:
        notify_click(hwnd, NM_RCLICK, lparam);
        if (!IsWindow(hwnd)) return 0;
        // The default handling turns the release into WM_CONTEXTMENU, so it has to run unless the
        // NM_RCLICK handler destroyed the list.
        return DefWindowProc(hwnd, msg, wparam, lparam);
    case WM_KEYDOWN:
        key(hwnd, static_cast<UINT>(wparam));
        return 0;
    case LVM_GETITEMCOUNT:
        return static_cast<LRESULT>(l.rows.size());
    case LVM_SETVIEW: {
        if (wparam != LV_VIEW_DETAILS && wparam != LV_VIEW_TILE) return -1;
        // The first row shown stays in view.
        const int first = l.top * per_line(hwnd, l);
        l.view = static_cast<DWORD>(wparam);
        l.top = first / per_line(hwnd, l);
        layout_header(hwnd, l);
        repaint(hwnd);
        return 1;
    }
    case LVM_GETVIEW:
        return static_cast<LRESULT>(l.view);
    case LVM_SETTILEVIEWINFO: {
        const auto* info = reinterpret_cast<const LVTILEVIEWINFO*>(lparam);
        if (!info) return FALSE;
        if (info->dwMask & LVTVIM_TILESIZE) {
            l.tile.dwFlags = info->dwFlags & LVTVIF_FIXEDSIZE;
            l.tile.sizeTile = info->sizeTile;
        }
        if (info->dwMask & LVTVIM_COLUMNS) l.tile.cLines = std::max(0, info->cLines);
        if (info->dwMask & LVTVIM_LABELMARGIN) l.tile.rcLabelMargin = info->rcLabelMargin;
        // Another tile size or margin may fit more tiles side by side and so leave fewer bands.
        l.top = std::clamp(l.top, 0, std::max(0, line_count(hwnd, l) - 1));
        repaint(hwnd);
        return TRUE;
    }
    case LVM_GETTILEVIEWINFO: {
        auto* info = reinterpret_cast<LVTILEVIEWINFO*>(lparam);
        if (!info) return FALSE;
        const DWORD mask = info->dwMask;
        *info = l.tile;
        // The stored structure is copied whole, so the caller's own mask is put back.
        info->dwMask = mask;
        return TRUE;
    }
    case LVM_SETTILEINFO: {
        const auto* info = reinterpret_cast<const LVTILEINFO*>(lparam);
        // A null array is accepted with a count of 0, which clears the row's tile columns.
        if (!info || !valid(l, static_cast<WPARAM>(info->iItem)) || (info->cColumns && !info->puColumns))
            return FALSE;
        l.rows[static_cast<size_t>(info->iItem)].tile_columns.assign(info->puColumns,
                                                                     info->puColumns + info->cColumns);
        repaint(hwnd);
        return TRUE;
    }
    case LVM_GETTILEINFO: {
        auto* info = reinterpret_cast<LVTILEINFO*>(lparam);
        if (!info || !valid(l, static_cast<WPARAM>(info->iItem))) return FALSE;
        const std::vector<UINT>& has = l.rows[static_cast<size_t>(info->iItem)].tile_columns;
        // Copies no more than the caller has room for, but reports how many there are: with three
        // stored and room for two, two are copied and cColumns becomes 3.
        if (info->puColumns) std::copy_n(has.begin(), std::min<size_t>(has.size(), info->cColumns), info->puColumns);
        info->cColumns = static_cast<UINT>(has.size());
        return TRUE;
    }
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(l.header);
    case LVM_INSERTCOLUMN: {
        const auto* c = reinterpret_cast<const LVCOLUMN*>(lparam);
        if (!c) return -1;
        // The header holds the count of columns; an index past it appends.
        const auto count = static_cast<WPARAM>(SendMessage(l.header, HDM_GETITEMCOUNT, 0, 0));
        const WPARAM at = std::min(wparam, count);
        insert_column(l, at, *c);
        // The cells move with their column, and the tiles follow them.
        for (row& r : l.rows) {
            // A row may have fewer cells than there are columns, and the missing ones need no gap.
            // Inserting at 1 turns {a, b, c} into {a, "", b, c} and tile columns {1, 2} into {2,
            // 3}.
            if (at < r.cells.size())
                r.cells.insert(r.cells.begin() + static_cast<std::ptrdiff_t>(at), std::string());
            for (UINT& sub : r.tile_columns) {
                if (sub >= at) ++sub;
            }
        }
        repaint(hwnd);
        return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN: {
        // The header checks the index; when it refuses, the rows are left as they were.
        if (!SendMessage(l.header, HDM_DELETEITEM, wparam, 0)) return FALSE;
        for (row& r : l.rows) {
            if (wparam < r.cells.size()) r.cells.erase(r.cells.begin() + static_cast<std::ptrdiff_t>(wparam));
            // The deleted column leaves the tiles before the higher numbers close up: deleting 2
            // from {1, 2, 3} gives {1, 2}.
            std::erase(r.tile_columns, static_cast<UINT>(wparam));
            for (UINT& sub : r.tile_columns) {
                if (sub > wparam) --sub;
            }
        }
        repaint(hwnd);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        HDITEM item;
        item.mask = HDI_WIDTH;
        if (!SendMessage(l.header, HDM_GETITEM, wparam, reinterpret_cast<LPARAM>(&item))) return 0;
        return item.cxy;
    }
    case LVM_SETCOLUMNWIDTH: {
        HDITEM item;
        item.mask = HDI_WIDTH;
        // The width is a signed 16-bit value in the low word. Without the cast to short the
        // negative automatic widths would come out as large positive numbers.
        item.cxy = static_cast<int>(static_cast<short>(LOWORD(lparam)));
        if (item.cxy == LVSCW_AUTOSIZE || item.cxy == LVSCW_AUTOSIZE_USEHEADER)
            item.cxy = auto_width(hwnd, l, static_cast<int>(wparam), item.cxy == LVSCW_AUTOSIZE_USEHEADER);
        const BOOL ok = SendMessage(l.header, HDM_SETITEM, wparam, reinterpret_cast<LPARAM>(&item)) != 0;
        repaint(hwnd);
        return ok;
    }
    case LVM_SETCOLUMNORDERARRAY: {
        const LRESULT ok = SendMessage(l.header, HDM_SETORDERARRAY, wparam, lparam);
        repaint(hwnd);
        return ok;
    }
    case LVM_GETCOLUMNORDERARRAY:
        return SendMessage(l.header, HDM_GETORDERARRAY, wparam, lparam);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = l.ex_style;
        // A mask of 0 means all bits, so the given style replaces the old one whole.
        const DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFF;
        l.ex_style = (old & ~mask) | (static_cast<DWORD>(lparam) & mask);
        // Check boxes exist as state images of the rows. Turning the style on gives an empty box
        // to rows without an image, turning it off removes them all; the states are written
        // directly, so no LVN_ITEMCHANGED goes out.
        if ((l.ex_style & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
            for (row& r : l.rows) {
                if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
            }
        } else if (!(l.ex_style & LVS_EX_CHECKBOXES) && (old & LVS_EX_CHECKBOXES)) {
            for (row& r : l.rows)
                r.state &= ~LVIS_STATEIMAGEMASK;
        }
        // Columns are dragged by the header itself, so the bit is handed on to its window style.
        if ((l.ex_style ^ old) & LVS_EX_HEADERDRAGDROP) {
            const auto header_style = static_cast<DWORD>(GetWindowLongPtr(l.header, GWL_STYLE));
            SetWindowLongPtr(l.header, GWL_STYLE,
                             static_cast<LONG_PTR>((l.ex_style & LVS_EX_HEADERDRAGDROP) ? header_style | HDS_DRAGDROP
                                                                                        : header_style & ~HDS_DRAGDROP));
        }
        keep_tips(hwnd, l);
        repaint(hwnd);
        return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return static_cast<LRESULT>(l.ex_style);
    case LVM_INSERTITEM: {
        const auto* item = reinterpret_cast<const LVITEM*>(lparam);
        return item ? insert_item(hwnd, *item) : -1;
    }
    case LVM_DELETEITEM:
        return delete_item(hwnd, static_cast<int>(wparam));
    case LVM_DELETEALLITEMS:
        return delete_all(hwnd);
    case LVM_GETITEM: {
        auto* item = reinterpret_cast<LVITEM*>(lparam);
        if (!item || !valid(l, static_cast<WPARAM>(item->iItem))) return FALSE;
        const row& r = l.rows[static_cast<size_t>(item->iItem)];
        if (item->mask & LVIF_TEXT)
            detail::copy_text(cell(r, item->iSubItem), item->pszText, item->cchTextMax);
        if (item->mask & LVIF_PARAM) item->lParam = r.param;
        if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
        if (item->mask & LVIF_GROUPID) item->iGroupId = r.group;
        return TRUE;
    }
    case LVM_SETITEM: {
        const auto* item = reinterpret_cast<const LVITEM*>(lparam);
        if (!item || !valid(l, static_cast<WPARAM>(item->iItem)) || item->iSubItem < 0) return FALSE;
        row& r = l.rows[static_cast<size_t>(item->iItem)];
        if (item->mask & LVIF_PARAM) r.param = item->lParam;
        if (item->mask & LVIF_GROUPID) r.group = item->iGroupId;
        if ((item->mask & LVIF_TEXT) && item->pszText) {
            // Cells are made when first written: setting sub-item 3 of a row with one cell adds
            // empty cells 1 and 2.
            if (r.cells.size() <= static_cast<size_t>(item->iSubItem))
                r.cells.resize(static_cast<size_t>(item->iSubItem) + 1);
            r.cells[static_cast<size_t>(item->iSubItem)] = item->pszText;
        }
        repaint(hwnd);
        // Left to the end because set_state calls the parent, after which neither r nor l may be
        // used. Its refusal becomes the answer, though the other fields are already stored.
        if (item->mask & LVIF_STATE) return set_state(hwnd, item->iItem, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_SETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lparam);
        if (!item) return FALSE;
        // Works on a copy, so the caller's mask and index stay as they were, and then goes the way
        // of LVM_SETITEM.
        LVITEM set = *item;
        set.mask = LVIF_TEXT;
        set.iItem = static_cast<int>(wparam);
        return list_view_proc(hwnd, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&set));
    }
    case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lparam);
        if (!item || !valid(l, wparam)) return 0;
        const std::string t = cell(l.rows[wparam], item->iSubItem);
        detail::copy_text(t, item->pszText, item->cchTextMax);
        // The length of what was copied, which is less than the cell's when the buffer is short.
        return item->pszText && item->cchTextMax > 0 ? static_cast<LRESULT>(std::strlen(item->pszText)) : 0;
    }
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEM*>(lparam);
        if (!item) return FALSE;
        const int index = static_cast<int>(wparam);
        if (index == -1) {
            // The count is read again on each turn, since the handlers may delete rows or the
            // list. In this form the answer is TRUE whether or not rows refused.
            for (size_t i = 0; i < (find(hwnd) ? find(hwnd)->rows.size() : 0); ++i)
                set_state(hwnd, static_cast<int>(i), item->state, item->stateMask);
            return TRUE;
        }
        if (!valid(l, wparam)) return FALSE;
        return set_state(hwnd, index, item->state, item->stateMask);
    }
    case LVM_GETITEMSTATE:
        return valid(l, wparam) ? static_cast<LRESULT>(l.rows[wparam].state & static_cast<UINT>(lparam)) : 0;
    case LVM_GETNEXTITEM: {
        const auto flags = static_cast<UINT>(lparam);
        // Starts after the given row, so -1 begins at row 0. With both flags a row must be
        // selected and focused; the search goes by row index, also in the group view.
        for (int i = static_cast<int>(wparam) + 1; i < static_cast<int>(l.rows.size()); ++i) {
            const UINT s = l.rows[static_cast<size_t>(i)].state;
            if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
            if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
            return i;
        }
        return -1;
    }
    case LVM_GETSELECTIONMARK:
        return l.mark;
    case LVM_SETSELECTIONMARK: {
        const int old = l.mark;
        // Any index that is no row clears the mark. The old one is returned.
        l.mark = valid(l, static_cast<WPARAM>(lparam)) ? static_cast<int>(lparam) : -1;
        return old;
    }
    case LVM_ENSUREVISIBLE:
        if (!valid(l, wparam)) return FALSE;
        ensure_visible(hwnd, l, static_cast<int>(wparam));
        return TRUE;
    case WM_VSCROLL: {
        const int top =
            detail::view_scroll_top(hwnd, wparam, l.top, line_count(hwnd, l), visible_lines(hwnd, l));
        if (top != l.top) {
            l.top = top;
            repaint_rows(hwnd);
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int shown = visible_lines(hwnd, l);
        const int move = detail::view_wheel_rows(l.wheel_rest, static_cast<short>(HIWORD(wparam)), shown);
        // The last top that still fills the view: 50 lines with 20 shown stop at 30. A list
        // shorter than the view stays at 0.
        const int last = std::max(0, line_count(hwnd, l) - shown);
        const int top = std::clamp(l.top + move, 0, last);
        if (top != l.top) {
            l.top = top;
            repaint_rows(hwnd);
        }
        return 0;
    }
    case LVM_EDITLABEL:
        // Index -1 ends an open edit and keeps its text, unlike LVM_CANCELEDITLABEL.
        if (static_cast<int>(wparam) == -1) {
            detail::end_label_edit(hwnd, false);
            return 0;
        }
        return reinterpret_cast<LRESULT>(edit_label(hwnd, static_cast<int>(wparam)));
    case LVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(detail::label_edit_of(hwnd));
    case LVM_CANCELEDITLABEL:
        detail::end_label_edit(hwnd, true);
        return 0;
    case WM_SETREDRAW:
        l.redraw = wparam != 0;
        if (l.redraw) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case LVM_GETTOPINDEX:
        return l.top;
    case LVM_INSERTGROUP: {
        const auto* g = reinterpret_cast<const LVGROUP*>(lparam);
        // Rows name their group by id, so a group needs one and no two may share it.
        if (!g || !(g->mask & LVGF_GROUPID) || group_index(l, g->iGroupId) >= 0) return -1;
        const auto at =
            static_cast<size_t>(std::clamp(static_cast<int>(wparam), -1, static_cast<int>(l.groups.size())));
        // A negative index appends and one past the end is brought back to it: 99 with two groups
        // gives 2.
        const size_t place = static_cast<int>(wparam) < 0 ? l.groups.size() : at;
        l.groups.insert(l.groups.begin() + static_cast<std::ptrdiff_t>(place),
                        group{g->iGroupId, (g->mask & LVGF_HEADER) && g->pszHeader ? g->pszHeader : ""});
        repaint(hwnd);
        return static_cast<LRESULT>(place);
    }
    case LVM_SETGROUPINFO: {
        const auto* g = reinterpret_cast<const LVGROUP*>(lparam);
        // wparam is the group's id here, not its place, and the id is returned on success.
        const int at = group_index(l, static_cast<int>(wparam));
        if (!g || at < 0) return -1;
        if ((g->mask & LVGF_HEADER) && g->pszHeader) l.groups[static_cast<size_t>(at)].header = g->pszHeader;
        repaint(hwnd);
        return static_cast<int>(wparam);
    }
    case LVM_GETGROUPINFO: {
        auto* g = reinterpret_cast<LVGROUP*>(lparam);
        const int at = group_index(l, static_cast<int>(wparam));
        if (!g || at < 0) return -1;
        if (g->mask & LVGF_HEADER)
            detail::copy_text(l.groups[static_cast<size_t>(at)].header, g->pszHeader, g->cchHeader);
        if (g->mask & LVGF_GROUPID) g->iGroupId = static_cast<int>(wparam);
        return static_cast<int>(wparam);
    }
    case LVM_REMOVEGROUP: {
        const int at = group_index(l, static_cast<int>(wparam));
        if (at < 0) return -1;
        l.groups.erase(l.groups.begin() + at);
        // The rows stay in the list and just lose their group.
        for (row& r : l.rows) {
            if (r.group == static_cast<int>(wparam)) r.group = I_GROUPIDNONE;
        }
        // Without the group's lines top may lie past the end.
        l.top = std::clamp(l.top, 0, std::max(0, line_count(l) - 1));
        repaint(hwnd);
        return at;
    }
    case LVM_REMOVEALLGROUPS:
        l.groups.clear();
        for (row& r : l.rows)
            r.group = I_GROUPIDNONE;
        l.top = std::clamp(l.top, 0, std::max(0, line_count(l) - 1));
        repaint(hwnd);
        return 0;
    case LVM_GETGROUPCOUNT:
        return static_cast<LRESULT>(l.groups.size());
    case LVM_GETGROUPINFOBYINDEX: {
        auto* g = reinterpret_cast<LVGROUP*>(lparam);
        if (!g || wparam >= l.groups.size()) return FALSE;
        const group& at = l.groups[wparam];
        if (g->mask & LVGF_HEADER) detail::copy_text(at.header, g->pszHeader, g->cchHeader);
        if (g->mask & LVGF_GROUPID) g->iGroupId = at.id;
        return TRUE;
    }
    case LVM_HASGROUP:
        return group_index(l, static_cast<int>(wparam)) >= 0 ? TRUE : FALSE;
    case LVM_ENABLEGROUPVIEW: {
        const bool on = wparam != 0;
        if (on == l.group_view) return 0;
        l.group_view = on;
        // Lines are numbered differently with group headers among them, so the old top would point
        // at some other row.
        l.top = 0;
        repaint(hwnd);
        return 1;
    }
    case LVM_ISGROUPVIEWENABLED:
        return l.group_view ? TRUE : FALSE;
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lparam);
        if (!r || !valid(l, wparam)) return FALSE;
        *r = row_rect(hwnd, l, static_cast<int>(wparam));
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lparam);
        if (!info) return -1;
        *info = hit_test(hwnd, l, info->pt);
        return info->iItem;
    }
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &l.font, [&] { paint(hwnd); });
    }
}

} // namespace

namespace detail {

// Gives the tip's text to other controls code without a pointer resting on the row; the parent is
// asked just as for a real tip.
std::string list_view_info_tip(HWND hwnd, int index) { return info_tip_of(hwnd, index); }

void register_list_view() {
    // The lambda drops the list's state, after which find() gives null. CS_DBLCLKS is needed for
    // WM_LBUTTONDBLCLK, from which NM_DBLCLK is sent.
    register_control_class(
        WC_LISTVIEW, list_view_proc, [](HWND hwnd) { lists_of_thread().erase(hwnd); }, CS_DBLCLKS);
}

} // namespace detail

} // namespace ui
