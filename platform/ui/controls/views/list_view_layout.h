// The list view's rows, columns and groups as the control keeps them, and
// where they lie: the measures of rows and tiles, the lines the view shows
// and the columns' places. Shared by the control's parts; nothing outside
// the list view includes it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

namespace ui::list_view_internal {

struct row {
    std::vector<std::string> cells; // by sub-item
    LPARAM param = 0;
    UINT state = 0;
    std::vector<UINT> tile_columns; // the sub-items its tile shows below the title
    int group = I_GROUPIDNONE;
};

struct group {
    int id = 0;
    std::string header;
};

struct list {
    std::vector<row> rows;
    std::vector<group> groups; // in the order they show
    bool group_view = false;
    HWND header = nullptr;
    HFONT font = nullptr;
    DWORD ex_style = 0;
    int top = 0;
    int mark = -1;
    int editing = -1;
    bool redraw = true;
    int press_edit = -1; // the row whose label a click on it will edit
    int press_row = -1;  // the row a left press is on, until the release
    POINT press_at{};    // where that press was
    bool press_keeps = false; // the press left a selection of several as it was
    bool dragged = false;     // that press began a drag
    int wheel_rest = 0;  // the part of a wheel turn not yet a whole row
    HWND tips = nullptr; // LVS_EX_INFOTIP: the tip of the row under the pointer
    int tip_row = -1;    // the row its one tool covers
    std::string tip_text;
    DWORD view = LV_VIEW_DETAILS;
    LVTILEVIEWINFO tile; // the tiles' size, lines and margins
    // An automatic tile width's widest title or line, -1 until measured: a
    // tile's size is asked for each row painted or hit.
    mutable int widest_text = -1;
};

// The calling thread's lists, by window.
std::map<HWND, list>& lists_of_thread();

constexpr int check_size = 16;

// Room between a tile's edge and its texts, besides its label margin.
constexpr int tile_pad = 4;

// A click on the selected row's label opens its edit once a double click
// can no longer follow.
constexpr UINT_PTR edit_timer = 1;

constexpr UINT edit_delay_ms = 500;

list* find(HWND hwnd);

// Marks the list to be painted, unless painting is held off. Every change
// of rows, texts, font or layout comes here, so the tiles' measure of their
// widest text is dropped here too.
void repaint(HWND hwnd);

DWORD style_of(HWND hwnd);

bool valid(const list& l, WPARAM index);

// The width of text in the font selected into dc.
int text_width(HDC dc, const std::string& text);

int text_height(HWND hwnd, const list& l);

int row_height(HWND hwnd, const list& l);

bool tiles(const list& l);

std::string cell(const row& r, int sub_item);

// The text lines a tile shows below its title: its columns' cells that hold
// text, as many as the tiles have lines.
std::vector<std::pair<int, std::string>> tile_lines(const list& l, const row& r);

// The width the rows can use: the bar, while it shows, covers the right edge.
int view_width(HWND hwnd);

SIZE tile_size(HWND hwnd, const list& l);

// The rows one line holds. The bar lies over the tiles as it lies over the
// rows of the report view: were the tiles to make room for it, a list just
// long enough to need it would no longer need it once they had.
int per_line(HWND hwnd, const list& l);

int line_height(HWND hwnd, const list& l);

// One line of what the list shows: a group's header (row -1) or a row.
struct line {
    int group = -1; // index into the groups
    int row = -1;
};

// The lines top to bottom: the rows in order, or with group view each
// group's header followed by its rows.
std::vector<line> lines_of(const list& l);

// The line a row shows on; -1 when it is not shown.
int line_of(const list& l, int index);

// The shown rows top to bottom, by their places. Without group view a row's
// place is its index, and no list of them is made: the keys ask for it on
// every press, and a list can hold many thousands of rows.
struct shown_order {
    explicit shown_order(const list& l) : count(static_cast<int>(l.rows.size())) {
        if (!l.group_view) return;
        grouped.emplace();
        for (const line& at : lines_of(l)) {
            if (at.row >= 0) grouped->push_back(at.row);
        }
        count = static_cast<int>(grouped->size());
    }
    int size() const { return count; }
    int row(int place) const { return grouped ? (*grouped)[static_cast<size_t>(place)] : place; }

private:
    std::optional<std::vector<int>> grouped;
    int count;
};

int line_count(const list& l);

// The lines the view scrolls through: lines of tiles, or the report's
// lines (group headers among them with group view on).
int line_count(HWND hwnd, const list& l);

int group_index(const list& l, int id);

// A list without a column header keeps its columns in a hidden header, and
// its rows start at the top.
int header_height(const list& l);

// Marks the rows to be painted, not the column header above them, unless
// painting is held off: a scroll or a row's new state changes nothing the
// header shows, and as the list does not clip its children, marking the
// whole list would paint the header again too.
void repaint_rows(HWND hwnd);

void layout_header(HWND hwnd, const list& l);

struct column_place {
    int sub_item;
    int left;
    int right;
    int fmt;
};

// The columns left to right.
std::vector<column_place> columns(const list& l);

// Where the report view's lines lie. Each of its measures asks the font or
// the header, so a paint takes them once for all the lines it draws.
struct report_places {
    int head;
    int height;
    std::vector<column_place> cols;
    int right; // the columns' right edge, or the client's when it is further
    report_places(HWND hwnd, const list& l)
        : head(header_height(l)), height(row_height(hwnd, l)), cols(columns(l)) {
        RECT client;
        GetClientRect(hwnd, &client);
        right = cols.empty() ? client.right : std::max<int>(cols.back().right, client.right);
    }
    // The rectangle of line `at`, counted from the list's first line.
    RECT line_rect(const list& l, int at) const {
        const int top = head + (at - l.top) * height;
        return RECT{0, top, right, top + height};
    }
};

RECT row_rect(HWND hwnd, const list& l, int index);

// The whole lines that fit.
int visible_lines(HWND hwnd, const list& l);

} // namespace ui::list_view_internal
