// How the standard controls answer accessibility clients: their roles,
// names, states and values, and the rows of list views and the shown items
// of tree views as children. Everything is read through the controls' own
// messages.
#include "platform/ui/controls/accessibility.h"

#include <string>
#include <vector>

#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/common/tooltip.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

namespace ui {

namespace {

// Read afresh for each question, so a style changed at run time shows in the next answer.
DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// For window classes whose role is the same for all their windows. The flag says whether the
// window's text serves as its name; a list box, for one, is registered without it.
class fixed_role : public acc::provider {
public:
    fixed_role(LONG role, bool by_caption) : role_(role), by_caption_(by_caption) {}
    LONG role(HWND) const override { return role_; }
    bool named_by_caption(HWND) const override { return by_caption_; }

private:
    LONG role_;
    bool by_caption_;
};

// One window class covers push buttons, check boxes, radio buttons and group boxes, so the role is
// worked out from the style, and the default action is chosen from that role.
class button_answers : public acc::provider {
public:
    LONG role(HWND hwnd) const override {
        // The type bits hold one number and not separate flags, so they are masked and compared as
        // a whole. A default push button lands in the default case and differs only in its state.
        switch (style_of(hwnd) & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            return ROLE_SYSTEM_CHECKBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return ROLE_SYSTEM_RADIOBUTTON;
        case BS_GROUPBOX:
            return ROLE_SYSTEM_GROUPING;
        default:
            return ROLE_SYSTEM_PUSHBUTTON;
        }
    }
    DWORD state(HWND hwnd) const override {
        DWORD s = 0;
        if (SendMessage(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED) s |= STATE_SYSTEM_CHECKED;
        if ((style_of(hwnd) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) s |= STATE_SYSTEM_DEFAULT;
        return s;
    }
    // Names what the action would do from the present state: a checked box answers "Uncheck", an
    // unchecked one "Check". A group box has nothing to press and gives no action, in step with
    // do_default_action, which refuses it.
    std::optional<std::string> default_action(HWND hwnd) const override {
        const LONG r = role(hwnd);
        if (r == ROLE_SYSTEM_GROUPING) return std::nullopt;
        if (r == ROLE_SYSTEM_CHECKBUTTON)
            return std::string(state(hwnd) & STATE_SYSTEM_CHECKED ? "Uncheck" : "Check");
        return std::string(r == ROLE_SYSTEM_RADIOBUTTON ? "Check" : "Press");
    }
    bool do_default_action(HWND hwnd) const override {
        if (role(hwnd) == ROLE_SYSTEM_GROUPING || !IsWindowEnabled(hwnd)) return false;
        // The click goes through the control itself, so it takes the same path as any other
        // BM_CLICK. It is sent and not posted: the control has dealt with it before true is
        // returned.
        SendMessage(hwnd, BM_CLICK, 0, 0);
        return true;
    }
};

class edit_answers : public acc::provider {
public:
    LONG role(HWND) const override { return ROLE_SYSTEM_TEXT; }
    // The window text is what the user typed, not a label, so it is given as the value below and
    // must not be taken for the name.
    bool named_by_caption(HWND) const override { return false; }
    DWORD state(HWND hwnd) const override {
        // The two flags are independent: a read-only password box reports both.
        return ((style_of(hwnd) & ES_READONLY) ? STATE_SYSTEM_READONLY : 0) |
               ((style_of(hwnd) & ES_PASSWORD) ? STATE_SYSTEM_PROTECTED : 0);
    }
    // A password box keeps its text to itself, as it does from the clipboard.
    std::optional<std::string> value(HWND hwnd) const override {
        if (style_of(hwnd) & ES_PASSWORD) return std::nullopt;
        return get_window_text(hwnd);
    }
};

// As with an edit box, the window text counts as the content of the control and is reported as its
// value, not its name.
class combo_answers : public acc::provider {
public:
    LONG role(HWND) const override { return ROLE_SYSTEM_COMBOBOX; }
    bool named_by_caption(HWND) const override { return false; }
    std::optional<std::string> value(HWND hwnd) const override { return get_window_text(hwnd); }
};

// For controls whose value is a single number that one message without parameters returns. The
// trackbar and the progress bar share it, each with its own message; a position of 40 is reported
// as "40".
class position_answers : public acc::provider {
public:
    position_answers(LONG role, UINT get_pos) : role_(role), get_pos_(get_pos) {}
    LONG role(HWND) const override { return role_; }
    bool named_by_caption(HWND) const override { return false; }
    std::optional<std::string> value(HWND hwnd) const override {
        return std::to_string(SendMessage(hwnd, get_pos_, 0, 0));
    }

private:
    LONG role_;
    UINT get_pos_;
};

// An item's title, read with the control's get-item message into a struct
// with the text mask, pszText and cchTextMax.
template <class Item> std::string item_text(HWND hwnd, UINT get, UINT text_mask, LONG item) {
    // Zero-filled, so that a message that fails or writes nothing yields an empty title. There is
    // room for 255 bytes and the terminator.
    char buf[256] = {};
    Item it;
    it.mask = text_mask;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessage(hwnd, get, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
    return buf;
}

// A header's columns, named by their titles.
class header_answers : public acc::provider {
public:
    LONG role(HWND) const override { return ROLE_SYSTEM_LIST; }
    bool named_by_caption(HWND) const override { return false; }
    LONG item_count(HWND hwnd) const override {
        return static_cast<LONG>(SendMessage(hwnd, HDM_GETITEMCOUNT, 0, 0));
    }
    LONG item_role(HWND, LONG) const override { return ROLE_SYSTEM_COLUMNHEADER; }
    std::string item_name(HWND hwnd, LONG item) const override {
        return item_text<HDITEM>(hwnd, HDM_GETITEM, HDI_TEXT, item);
    }
    // A column's place: after the widths of the columns left of it in the
    // header's order, as wide as the column, as high as the header.
    bool item_rect(HWND hwnd, LONG item, RECT& r) const override {
        // The index is checked before any message is sent; with no columns, each index is refused
        // here.
        const LONG count = item_count(hwnd);
        if (item < 0 || item >= count) return false;
        std::vector<int> order(static_cast<size_t>(count));
        RECT client;
        // Filled with column indexes by place, leftmost first. Without this order the widths could
        // not be summed, because a column's index does not tell where it stands once columns have
        // been moved.
        if (!SendMessage(hwnd, HDM_GETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data())) ||
            !GetClientRect(hwnd, &client))
            return false;
        int x = 0;
        // With widths 100, 50 and 80 for columns 0, 1 and 2 and the order 2, 0, 1, column 0 starts
        // after the 80 of column 2 and spans 80 to 180, and column 1 spans 180 to 230.
        for (int index : order) {
            HDITEM it;
            it.mask = HDI_WIDTH;
            SendMessage(hwnd, HDM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
            if (index == item) {
                r = RECT{x, client.top, x + it.cxy, client.bottom};
                return true;
            }
            x += it.cxy;
        }
        // Reached only when the order does not contain the column.
        return false;
    }
};

// A scroll bar, or the size grip in a window's corner.
class scroll_bar_answers : public acc::provider {
public:
    LONG role(HWND hwnd) const override {
        return (style_of(hwnd) & SBS_SIZEGRIP) ? ROLE_SYSTEM_GRIP : ROLE_SYSTEM_SCROLLBAR;
    }
    bool named_by_caption(HWND) const override { return false; }
};

// A list view's rows, named by their first cell.
class list_view_answers : public acc::provider {
public:
    LONG role(HWND) const override { return ROLE_SYSTEM_LIST; }
    bool named_by_caption(HWND) const override { return false; }
    LONG item_count(HWND hwnd) const override {
        return static_cast<LONG>(SendMessage(hwnd, LVM_GETITEMCOUNT, 0, 0));
    }
    LONG item_role(HWND, LONG) const override { return ROLE_SYSTEM_LISTITEM; }
    std::string item_name(HWND hwnd, LONG item) const override {
        char buf[512] = {};
        LVITEM it;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        SendMessage(hwnd, LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
        return buf;
    }
    // In tile view the lines the row's tile shows. Otherwise the row's info
    // tip, which the list's parent gives when asked; without one, in report
    // view, the row's other cells under their column titles
    // ("Title: text, ..." in the order shown, empty cells left out), so that
    // a reader hears more of the row than its first cell.
    // With group view on, the row's group header leads, so that a reader
    // hears which group the row stands under.
    std::optional<std::string> item_description(HWND hwnd, LONG item) const override {
        // A row in the group "Today" whose own description is "Size: 4 KB" reads "Today, Size: 4
        // KB". Either half may be missing, and without both there is no description.
        const std::string group = group_header(hwnd, item);
        std::optional<std::string> rest = own_description(hwnd, item);
        if (group.empty()) return rest;
        return rest ? group + ", " + *rest : group;
    }
    // An empty result stands for no group: group view is off, the row cannot be read, its group is
    // unknown, or the header has no text. The caller treats these alike.
    std::string group_header(HWND hwnd, LONG item) const {
        if (!SendMessage(hwnd, LVM_ISGROUPVIEWENABLED, 0, 0)) return {};
        LVITEM it;
        it.mask = LVIF_GROUPID;
        it.iItem = static_cast<int>(item);
        if (!SendMessage(hwnd, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it))) return {};
        char header[256] = {};
        LVGROUP g;
        g.mask = LVGF_HEADER;
        g.pszHeader = header;
        g.cchHeader = sizeof header;
        // The message answers with the group's id, or -1 on failure. The test is for a negative
        // value because 0 is a possible id.
        if (SendMessage(hwnd, LVM_GETGROUPINFO, static_cast<WPARAM>(it.iGroupId), reinterpret_cast<LPARAM>(&g)) < 0)
            return {};
        return header;
    }
    // Tries the sources in turn and stops at the first that has text: tile lines, then the info
    // tip, then the cells of a report row.
    std::optional<std::string> own_description(HWND hwnd, LONG item) const {
        // A tile says what it shows; a tip only stands in for lines it has
        // none of.
        const bool tiles = SendMessage(hwnd, LVM_GETVIEW, 0, 0) == static_cast<LRESULT>(LV_VIEW_TILE);
        if (tiles)
            if (std::optional<std::string> lines = tile_description(hwnd, item)) return lines;
        const auto ex = static_cast<DWORD>(SendMessage(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        // The tip is asked for only when the list has the info tip style; an empty tip falls
        // through to the cells.
        if (ex & LVS_EX_INFOTIP) {
            std::string tip = detail::list_view_info_tip(hwnd, static_cast<int>(item));
            if (!tip.empty()) return tip;
        }
        // A tile must stop here: the two style bits tested next can say icon, report, small icon
        // or list, but have no value for tiles.
        if (tiles) return std::nullopt;
        constexpr DWORD kViewMask = 0x0003; // icon, report, small icon or list
        if ((style_of(hwnd) & kViewMask) != LVS_REPORT) return std::nullopt;
        HWND header = reinterpret_cast<HWND>(SendMessage(hwnd, LVM_GETHEADER, 0, 0));
        const auto columns = header ? static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        // A single column is already the row's name, so there would be nothing to add.
        if (columns <= 1) return std::nullopt;
        // Starts as all zeros. Should the order message fill in nothing, each entry is column 0,
        // the loop skips them all and the row simply has no description.
        std::vector<int> order(static_cast<size_t>(columns));
        SendMessage(hwnd, LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(order.data()));
        std::string out;
        for (int column : order) {
            // Column 0 is left out because item_name already gives it. The upper bound keeps out
            // an index the header has no title for.
            if (column <= 0 || column >= columns) continue;
            char cell[512] = {};
            LVITEM it;
            it.iSubItem = column;
            it.pszText = cell;
            it.cchTextMax = sizeof cell;
            SendMessage(hwnd, LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
            if (!cell[0]) continue;
            char title[256] = {};
            HDITEM h;
            h.mask = HDI_TEXT;
            h.pszText = title;
            h.cchTextMax = sizeof title;
            SendMessage(header, HDM_GETITEM, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&h));
            if (!out.empty()) out += ", ";
            // With the columns Name, Size and Date shown in the order 0, 2, 1, a row holding "4
            // KB" and "May" gives "Date: May, Size: 4 KB".
            out += std::string(title) + ": " + cell;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    // A tile is described by the lines it shows below its title, in their
    // order ("line, line"): the cells of its tile columns that hold text,
    // as many as the tiles have lines.
    static std::optional<std::string> tile_description(HWND hwnd, LONG item) {
        LVTILEVIEWINFO view;
        view.dwMask = LVTVIM_COLUMNS;
        SendMessage(hwnd, LVM_GETTILEVIEWINFO, 0, reinterpret_cast<LPARAM>(&view));
        LVTILEINFO tile;
        tile.iItem = static_cast<int>(item);
        SendMessage(hwnd, LVM_GETTILEINFO, 0, reinterpret_cast<LPARAM>(&tile));
        // Two queries are needed: the count from the first sizes this buffer, and the second fills
        // it with column indexes. With a count of zero the loop below does not run and the tile
        // has no description.
        std::vector<UINT> columns(tile.cColumns);
        tile.puColumns = columns.data();
        SendMessage(hwnd, LVM_GETTILEINFO, 0, reinterpret_cast<LPARAM>(&tile));
        std::string out;
        int lines = 0;
        for (UINT column : columns) {
            // Counts lines with text, not columns tried, so an empty cell uses up no line. With
            // two lines, columns 1, 2 and 3 and an empty cell 1, the cells of 2 and 3 are read
            // out.
            if (lines >= view.cLines) break;
            char cell[512] = {};
            LVITEM it;
            it.iSubItem = static_cast<int>(column);
            it.pszText = cell;
            it.cchTextMax = sizeof cell;
            SendMessage(hwnd, LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
            if (!cell[0]) continue;
            if (!out.empty()) out += ", ";
            out += cell;
            ++lines;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    DWORD item_state(HWND hwnd, LONG item) const override {
        const auto s = static_cast<UINT>(SendMessage(hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item),
                                                     LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK));
        DWORD out = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        // Tells a client that more than one row can be selected, which holds unless the list has
        // the single selection style.
        if (!(style_of(hwnd) & LVS_SINGLESEL)) out |= STATE_SYSTEM_MULTISELECTABLE;
        if (s & LVIS_SELECTED) out |= STATE_SYSTEM_SELECTED;
        // The list remembers its focused row while another window has the keyboard, so the row
        // counts as focused only while the list itself has the focus.
        if ((s & LVIS_FOCUSED) && GetFocus() == hwnd) out |= STATE_SYSTEM_FOCUSED;
        // Bits 12 to 15 hold the number of the state image, and in a list with check boxes image 2
        // is the ticked one. The whole field is compared with 0x2000, since testing a single bit
        // would also accept image 3.
        if ((s & LVIS_STATEIMAGEMASK) == (2u << 12)) out |= STATE_SYSTEM_CHECKED;
        if (!on_screen(hwnd, item)) out |= STATE_SYSTEM_OFFSCREEN;
        return out;
    }
    bool item_rect(HWND hwnd, LONG item, RECT& r) const override {
        return SendMessage(hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r)) !=
               0;
    }
    // Whether any of the row lies in the rows' area: the client area below
    // the column headers. A row scrolled above or below it is not shown.
    bool on_screen(HWND hwnd, LONG item) const {
        RECT r, client;
        // A row whose rectangle cannot be had is reported as off screen.
        if (!item_rect(hwnd, item, r) || !GetClientRect(hwnd, &client)) return false;
        int top = client.top;
        if (auto header = reinterpret_cast<HWND>(SendMessage(hwnd, LVM_GETHEADER, 0, 0))) {
            RECT h;
            // A hidden header takes no room. Only its height is used, so its screen coordinates
            // need no conversion to the list's.
            if (IsWindowVisible(header) && GetWindowRect(header, &h)) top += h.bottom - h.top;
        }
        // Both tests are strict, so a row that merely touches the edge is not shown: under a
        // header 24 high, a row ending at 24 is off screen and one ending at 25 is on.
        return r.bottom > top && r.top < client.bottom;
    }
    LONG item_at(HWND hwnd, POINT p) const override {
        LVHITTESTINFO info;
        info.pt = p;
        // The message's own result is the row's index, or -1 when the point hits none.
        return static_cast<LONG>(SendMessage(hwnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // Works in two steps: taking the selection first clears it everywhere, then one message
    // applies all wanted changes to the row. The clearing has to come first, or it would undo the
    // row's own selection.
    bool select_item(HWND hwnd, LONG item, LONG flags) const override {
        LVITEM it;
        if (flags & SELFLAG_TAKESELECTION) {
            it.state = 0;
            it.stateMask = LVIS_SELECTED;
            // Index -1 addresses all rows at once.
            SendMessage(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it));
        }
        // The struct is used again for the row itself, so what the clearing step left in it must
        // go.
        it.stateMask = 0;
        it.state = 0;
        if (flags & (SELFLAG_TAKESELECTION | SELFLAG_ADDSELECTION)) {
            it.stateMask |= LVIS_SELECTED;
            it.state |= LVIS_SELECTED;
        }
        // The mask names the bit and the state leaves it at 0, which deselects. If adding is asked
        // for as well, the bit is already set in the state and the row ends up selected.
        if (flags & SELFLAG_REMOVESELECTION) it.stateMask |= LVIS_SELECTED;
        if (flags & SELFLAG_TAKEFOCUS) {
            it.stateMask |= LVIS_FOCUSED;
            it.state |= LVIS_FOCUSED;
        }
        // No flag this control understands was given, for example only a request to extend the
        // selection; the row is left alone.
        if (!it.stateMask) return false;
        return SendMessage(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                           reinterpret_cast<LPARAM>(&it)) != 0;
    }
};

// A tab control's tabs, named by their titles; choosing one switches the
// page as a click would.
class tab_answers : public acc::provider {
public:
    LONG role(HWND) const override { return ROLE_SYSTEM_PAGETABLIST; }
    bool named_by_caption(HWND) const override { return false; }
    LONG item_count(HWND hwnd) const override {
        return static_cast<LONG>(SendMessage(hwnd, TCM_GETITEMCOUNT, 0, 0));
    }
    LONG item_role(HWND, LONG) const override { return ROLE_SYSTEM_PAGETAB; }
    std::string item_name(HWND hwnd, LONG item) const override {
        return acc::strip_mnemonic(item_text<TCITEM>(hwnd, TCM_GETITEM, TCIF_TEXT, item));
    }
    DWORD item_state(HWND hwnd, LONG item) const override {
        DWORD out = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        // Only the current tab can have the focus, and only while the tab control has the
        // keyboard.
        if (SendMessage(hwnd, TCM_GETCURSEL, 0, 0) == item) {
            out |= STATE_SYSTEM_SELECTED;
            if (GetFocus() == hwnd) out |= STATE_SYSTEM_FOCUSED;
        }
        return out;
    }
    bool item_rect(HWND hwnd, LONG item, RECT& r) const override {
        return SendMessage(hwnd, TCM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r)) !=
               0;
    }
    LONG item_at(HWND hwnd, POINT p) const override {
        for (LONG i = 0, n = item_count(hwnd); i < n; ++i) {
            RECT r;
            // Right and bottom edges are outside, so a point on a shared edge belongs to one tab:
            // with tabs spanning 0 to 60 and 60 to 120, x = 60 gives the second.
            if (item_rect(hwnd, i, r) && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
                return i;
        }
        return -1;
    }
    bool select_item(HWND hwnd, LONG item, LONG flags) const override {
        // One tab is current at a time, so taking the focus and taking the selection both mean
        // switching to it. Adding to or removing from a selection alone is refused.
        if (!(flags & (SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS))) return false;
        if (item < 0 || item >= item_count(hwnd)) return false;
        detail::choose_tab(hwnd, static_cast<int>(item));
        // Success is read back from the control, not assumed: true means the tab is current now,
        // also when it was so before.
        return SendMessage(hwnd, TCM_GETCURSEL, 0, 0) == item;
    }
};

// A status bar reads as the texts of its parts.
class status_answers : public acc::provider {
public:
    LONG role(HWND) const override { return ROLE_SYSTEM_STATUSBAR; }
    std::optional<std::string> name(HWND hwnd) const override {
        std::string out;
        for (LONG i = 0, n = static_cast<LONG>(SendMessage(hwnd, SB_GETPARTS, 0, 0)); i < n; ++i) {
            const auto length =
                static_cast<size_t>(SendMessage(hwnd, SB_GETTEXTLENGTH, static_cast<WPARAM>(i), 0) & 0xFFFF);
            if (length == 0) continue;
            // The extra byte takes the terminator that SB_GETTEXT writes; the resize after it cuts
            // that off again.
            std::string buf(length + 1, '\0');
            SendMessage(hwnd, SB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
            buf.resize(length);
            if (!out.empty()) out += "  ";
            out += buf;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
};

// A tree view's shown items (those whose branches are open), depth first;
// the value of an item is its level.
class tree_view_answers : public acc::provider {
public:
    LONG role(HWND) const override { return ROLE_SYSTEM_OUTLINE; }
    bool named_by_caption(HWND) const override { return false; }
    // An item's number is its place in the list shown() builds, and that list is built anew for
    // each question. Opening or closing a branch renumbers the items below it, so a number must
    // not be kept across such a change.
    LONG item_count(HWND hwnd) const override { return static_cast<LONG>(shown(hwnd).size()); }
    LONG item_role(HWND, LONG) const override { return ROLE_SYSTEM_OUTLINEITEM; }
    std::string item_name(HWND hwnd, LONG item) const override {
        const HTREEITEM h = at(hwnd, item).first;
        char buf[512] = {};
        TVITEM it;
        it.mask = TVIF_TEXT;
        it.hItem = h;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        // For a number outside the list there is no handle, nothing is asked, and the name stays
        // empty.
        if (h) SendMessage(hwnd, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
        return buf;
    }
    std::optional<std::string> item_value(HWND hwnd, LONG item) const override {
        return std::to_string(at(hwnd, item).second);
    }
    DWORD item_state(HWND hwnd, LONG item) const override {
        const HTREEITEM h = at(hwnd, item).first;
        if (!h) return 0;
        DWORD out = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        const UINT s = state(hwnd, h);
        // Only an item with children is called expanded or collapsed; a leaf gets neither.
        if (first_child(hwnd, h)) out |= (s & TVIS_EXPANDED) ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED;
        if (s & TVIS_SELECTED) {
            out |= STATE_SYSTEM_SELECTED;
            if (GetFocus() == hwnd) out |= STATE_SYSTEM_FOCUSED;
        }
        // The same state image field as in a list view: image 2 is the ticked box.
        if ((s & TVIS_STATEIMAGEMASK) == (2u << 12)) out |= STATE_SYSTEM_CHECKED;
        return out;
    }
    bool item_rect(HWND hwnd, LONG item, RECT& r) const override {
        const HTREEITEM h = at(hwnd, item).first;
        if (!h) return false;
        *reinterpret_cast<HTREEITEM*>(&r) = h;
        // The message finds the item's handle in the memory of the rectangle it is to fill, so the
        // handle must be stored there just before and is overwritten by the answer. TRUE asks for
        // the rectangle of the item's text, not of the whole line.
        return SendMessage(hwnd, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r)) != 0;
    }
    LONG item_at(HWND hwnd, POINT p) const override {
        TVHITTESTINFO info;
        info.pt = p;
        SendMessage(hwnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
        // The hit test gives a handle, while clients count items by place, so the handle is looked
        // up in the shown list. A point on no item leaves it null, which must not match.
        const auto items = shown(hwnd);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].first == info.hItem && info.hItem) return static_cast<LONG>(i);
        return -1;
    }
    bool select_item(HWND hwnd, LONG item, LONG flags) const override {
        if (!(flags & (SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS))) return false;
        const HTREEITEM h = at(hwnd, item).first;
        // The caret item is both the selected and the focused one, so one message serves both
        // flags.
        return h && SendMessage(hwnd, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(h)) != 0;
    }

    // The one source of the numbering: the count, the lookup by number and tree_item_child_id all
    // use it, so they agree with each other.
    static std::vector<std::pair<HTREEITEM, int>> shown(HWND hwnd) {
        std::vector<std::pair<HTREEITEM, int>> out;
        add(hwnd, first_child(hwnd, nullptr), 0, out);
        return out;
    }

private:
    static HTREEITEM first_child(HWND hwnd, HTREEITEM h) {
        // With a null handle there is no parent to ask about, and the first top-level item is
        // fetched instead.
        return reinterpret_cast<HTREEITEM>(
            SendMessage(hwnd, TVM_GETNEXTITEM, h ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(h)));
    }
    static UINT state(HWND hwnd, HTREEITEM h) {
        TVITEM it;
        it.mask = TVIF_STATE;
        it.hItem = h;
        it.stateMask = TVIS_EXPANDED | TVIS_SELECTED | TVIS_STATEIMAGEMASK;
        SendMessage(hwnd, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
        return it.state;
    }
    // Siblings are walked by the loop and only open branches by recursion. An open A with the
    // children A1 and A2, followed by B, gives A at level 0, A1 and A2 at 1, and B at 0; with A
    // closed, only A and B are listed.
    static void add(HWND hwnd, HTREEITEM h, int level, std::vector<std::pair<HTREEITEM, int>>& out) {
        for (; h; h = reinterpret_cast<HTREEITEM>(
                      SendMessage(hwnd, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(h)))) {
            out.emplace_back(h, level);
            if (state(hwnd, h) & TVIS_EXPANDED) add(hwnd, first_child(hwnd, h), level + 1, out);
        }
    }
    // Turns a client's number into a handle and level. A number out of range gives a null handle,
    // which callers have to test before using it in a message, because null means the root to some
    // of them.
    static std::pair<HTREEITEM, int> at(HWND hwnd, LONG item) {
        const auto items = shown(hwnd);
        return item >= 0 && static_cast<std::size_t>(item) < items.size()
                   ? items[static_cast<std::size_t>(item)]
                   : std::pair<HTREEITEM, int>{nullptr, 0};
    }
};

} // namespace

// Child ids count from 1, as 0 is CHILDID_SELF: the third shown item has the id 3. An item inside
// a closed branch is not in the list, so the answer is CHILDID_SELF, the tree itself.
LONG tree_item_child_id(HWND tree, HTREEITEM item) {
    const auto items = tree_view_answers::shown(tree);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].first == item) return static_cast<LONG>(i) + 1;
    return CHILDID_SELF;
}

namespace detail {

void register_accessibility() {
    // The initializer of a local static runs once, even when several threads arrive together, so
    // later calls register nothing again.
    static const bool done = [] {
        // The registry is handed plain pointers, so these objects are static and outlive this
        // call.
        static const button_answers button;
        static const fixed_role label(ROLE_SYSTEM_STATICTEXT, true);
        static const edit_answers edit;
        static const combo_answers combo;
        static const fixed_role list_box(ROLE_SYSTEM_LIST, false);
        static const fixed_role dialog(ROLE_SYSTEM_DIALOG, true);
        static const list_view_answers list_view;
        static const tree_view_answers tree_view;
        static const position_answers trackbar(ROLE_SYSTEM_SLIDER, TBM_GETPOS);
        static const position_answers progress(ROLE_SYSTEM_PROGRESSBAR, PBM_GETPOS);
        static const tab_answers tabs;
        static const fixed_role link(ROLE_SYSTEM_LINK, true);
        static const status_answers status;
        static const fixed_role spin(ROLE_SYSTEM_SPINBUTTON, false);
        static const scroll_bar_answers scroll;
        static const header_answers header;
        static const fixed_role tip(ROLE_SYSTEM_TOOLTIP, true);
        // Each object is registered under the name of a window class and serves all windows of
        // that class. It keeps no state of its own about a window, which is why the methods take
        // the window as a parameter.
        acc::register_provider("Button", &button);
        acc::register_provider("Static", &label);
        acc::register_provider("Edit", &edit);
        acc::register_provider("ComboBox", &combo);
        acc::register_provider("ListBox", &list_box);
        acc::register_provider(WC_DIALOG, &dialog);
        acc::register_provider(WC_LISTVIEW, &list_view);
        acc::register_provider(WC_TREEVIEW, &tree_view);
        acc::register_provider(TRACKBAR_CLASS, &trackbar);
        acc::register_provider(PROGRESS_CLASS, &progress);
        acc::register_provider(WC_TABCONTROL, &tabs);
        acc::register_provider(WC_LINK, &link);
        acc::register_provider(STATUSCLASSNAME, &status);
        acc::register_provider(UPDOWN_CLASS, &spin);
        acc::register_provider("ScrollBar", &scroll);
        acc::register_provider(WC_HEADER, &header);
        acc::register_provider(TOOLTIPS_CLASS, &tip);
        return true;
    }();
    (void)done;
}

} // namespace detail

} // namespace ui
