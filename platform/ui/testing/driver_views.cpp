// The driver's tree and list views: items found by their texts and used
// with the mouse where a user would click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace ui::test {

namespace {

bool is_class(HWND hwnd, const char* name) {
    const auto w = detail::find(hwnd);
    return w && detail::ascii_lower(w->cls->name) == detail::ascii_lower(name);
}

// from stays null for codes that start from the tree itself, such as TVGN_ROOT and TVGN_CARET;
// null is also the result when there is no such item, which ends the loops below.
HTREEITEM next(HWND tree, UINT code, HTREEITEM from = nullptr) {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
}

std::string text_of(HWND tree, HTREEITEM h) {
    // The buffer bounds the text at 1023 characters and a terminator; it starts zeroed, so it
    // reads as an empty string if the control writes nothing.
    std::vector<char> buffer(1024, '\0');
    TVITEM item;
    item.mask = TVIF_TEXT;
    item.hItem = h;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return buffer.data();
}

UINT state_of(HWND tree, HTREEITEM h, UINT mask) {
    TVITEM item;
    item.mask = TVIF_STATE;
    item.hItem = h;
    item.stateMask = mask;
    SendMessage(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return item.state & mask;
}

// TVM_GETITEMRECT: the item's handle goes in the rectangle's first bytes.
bool item_rect(HWND tree, HTREEITEM h, bool label, RECT& r) {
    r = RECT{};
    std::memcpy(static_cast<void*>(&r), &h, sizeof h);
    // label goes in as wParam: true asks for the rectangle of the text alone, false for that of
    // the whole row.
    return SendMessage(tree, TVM_GETITEMRECT, label, reinterpret_cast<LPARAM>(&r)) != 0;
}

// The item's path of texts from its root, joined with '/'.
std::string path_of(HWND tree, HTREEITEM h) {
    std::string path;
    // Climbs from the item to its root and puts each text in front: "c", then "b/c", then "a/b/c".
    for (HTREEITEM p = h; p; p = next(tree, TVGN_PARENT, p))
        path = text_of(tree, p) + (path.empty() ? "" : "/" + path);
    return path;
}

std::string cell_text(HWND list, int row, int sub) {
    std::vector<char> buffer(1024, '\0');
    LVITEM item;
    item.iSubItem = sub;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer.data();
}

void walk(HWND tree, HTREEITEM first, int level, std::vector<std::pair<HTREEITEM, int>>& out) {
    // Siblings are taken by the loop and children by recursion, each item before its children, so
    // out is in top-to-bottom order, with collapsed branches included.
    for (HTREEITEM h = first; h; h = next(tree, TVGN_NEXT, h)) {
        out.emplace_back(h, level);
        walk(tree, next(tree, TVGN_CHILD, h), level + 1, out);
    }
}

HTREEITEM find_item(HWND tree, std::string_view path) {
    // A name without '/' matches at any depth, and the first in walk's order wins; with a '/' the
    // path starts at a root and each part must match one level further down.
    if (path.find('/') == std::string_view::npos) {
        std::vector<std::pair<HTREEITEM, int>> all;
        walk(tree, next(tree, TVGN_ROOT), 0, all);
        for (const auto& [h, level] : all) {
            if (text_of(tree, h) == path) return h;
        }
        return nullptr;
    }
    HTREEITEM at = next(tree, TVGN_ROOT);
    HTREEITEM found = nullptr;
    size_t start = 0;
    // With "a/b" the parts end at 1 and 3, so start goes 0, 2, 4, and 4 > 3 ends the loop. Using
    // <= lets a path ending in '/' still look for a last, empty part.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        found = nullptr;
        for (HTREEITEM h = at; h; h = next(tree, TVGN_NEXT, h)) {
            // The first sibling with the name is final: a second one of the same name is not tried
            // if a later part is missing below the first.
            if (text_of(tree, h) == name) {
                found = h;
                break;
            }
        }
        if (!found) return nullptr;
        at = next(tree, TVGN_CHILD, found);
        start = end + 1;
    }
    return found;
}

// The client point of the part of the item the hit test names, on the
// item's row; false when the row shows no such part.
bool part_point(HWND tree, HTREEITEM h, UINT part, POINT& out) {
    RECT row;
    if (!item_rect(tree, h, false, row)) return false;
    const int y = (row.top + row.bottom) / 2;
    // Asks the control itself, pixel by pixel along the middle of the row, where the part lies, so
    // no indent or icon width is assumed here. The flags must equal part exactly.
    for (int x = 0; x < row.right; ++x) {
        TVHITTESTINFO hit;
        hit.pt = POINT{x, y};
        SendMessage(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.hItem == h && hit.flags == part) {
            out = POINT{x + 2, y};
            return true;
        }
    }
    return false;
}

} // namespace

bool Driver::view_rows(HWND control, std::vector<std::string>& out) {
    if (is_class(control, WC_TREEVIEW)) {
        std::vector<std::pair<HTREEITEM, int>> all;
        walk(control, next(control, TVGN_ROOT), 0, all);
        for (const auto& [h, level] : all)
            out.push_back(std::string(static_cast<size_t>(level) * 2, ' ') + text_of(control, h));
        return true;
    }
    if (is_class(control, WC_LISTVIEW)) {
        HWND header = reinterpret_cast<HWND>(SendMessage(control, LVM_GETHEADER, 0, 0));
        const auto columns = static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0));
        // order[c] is the subitem shown at place c, so the line reads as the columns stand on
        // screen, after any reordering. std::max keeps a negative count from becoming a huge size.
        std::vector<int> order(static_cast<size_t>(std::max(columns, 0)));
        if (columns > 0)
            SendMessage(control, LVM_GETCOLUMNORDERARRAY, order.size(),
                        reinterpret_cast<LPARAM>(order.data()));
        const auto count = static_cast<int>(SendMessage(control, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            std::string line;
            for (size_t c = 0; c < order.size(); ++c)
                line += (c ? " | " : "") + cell_text(control, row, order[c]);
            out.push_back(std::move(line));
        }
        return true;
    }
    return false;
}

std::vector<std::vector<std::string>> Driver::cells(int id) {
    std::vector<std::vector<std::string>> out;
    HWND control = item(id);
    if (!is_class(control, WC_LISTVIEW)) {
        ADD_FAILURE() << "cells: control " << id << " is not a list view";
        return out;
    }
    HWND header = reinterpret_cast<HWND>(SendMessage(control, LVM_GETHEADER, 0, 0));
    const auto columns = static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0));
    const auto count = static_cast<int>(SendMessage(control, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        out.emplace_back();
        // Cells come in subitem order, whatever order the columns are shown in; view_rows follows
        // the shown order instead.
        for (int sub = 0; sub < columns; ++sub)
            out.back().push_back(cell_text(control, row, sub));
    }
    return out;
}

namespace {

// The tree control for an action, and the item; null when either is
// missing (the test has failed then).
std::pair<HWND, HTREEITEM> target(Driver& d, HWND tree, int id, std::string_view item, const char* action) {
    if (!tree) return {nullptr, nullptr};
    if (!is_class(tree, WC_TREEVIEW)) {
        ADD_FAILURE() << action << ": control " << id << " is not a tree view";
        return {nullptr, nullptr};
    }
    const HTREEITEM h = find_item(tree, item);
    if (!h) ADD_FAILURE() << action << ": no item \"" << item << "\" in tree " << id;
    (void)d;
    // A missing item still returns the tree, so callers must test the item, which is null after
    // every failure here.
    return {tree, h};
}

void click_at(Driver& d, HWND hwnd, POINT p) {
    d.mouse_move(hwnd, p.x, p.y);
    d.mouse_down();
    d.mouse_up();
    d.pump();
}

} // namespace

void Tree::expand(std::string_view name, bool open) {
    const auto [tree, h] = target(driver_, driver_.usable(id_, "expand"), id_, name, "expand");
    if (!h) return;
    // A click on the button toggles the branch, so one already in the wanted state must not be
    // clicked.
    if ((state_of(tree, h, TVIS_EXPANDED) != 0) == open) return;
    // The branches above open first, so that the item shows.
    if (HTREEITEM parent = next(tree, TVGN_PARENT, h);
        parent && open && !state_of(tree, parent, TVIS_EXPANDED))
        expand(path_of(tree, parent), true);
    // Scrolling moves the rows, so this and the pump come before part_point asks for positions.
    SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(h));
    driver_.pump();
    POINT button;
    if (!part_point(tree, h, TVHT_ONITEMBUTTON, button)) {
        ADD_FAILURE() << "expand: item \"" << name << "\" shows no button";
        return;
    }
    click_at(driver_, tree, button);
}

void Tree::select(std::string_view name) {
    const auto [tree, h] = target(driver_, driver_.usable(id_, "select"), id_, name, "select");
    if (!h) return;
    // An item under a collapsed branch has no label to click; expand opens the parent, and through
    // its own recursion the branches above.
    if (HTREEITEM parent = next(tree, TVGN_PARENT, h); parent && !state_of(tree, parent, TVIS_EXPANDED))
        expand(path_of(tree, parent), true);
    RECT label;
    if (!item_rect(tree, h, true, label)) return;
    RECT client;
    GetClientRect(tree, &client);
    if (label.top < 0 || label.bottom > client.bottom) {
        // Scrolled out of view: brought back as the scroll bar would.
        SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(h));
        driver_.pump();
        item_rect(tree, h, true, label);
    }
    click_at(driver_, tree, POINT{label.left + 4, (label.top + label.bottom) / 2});
}

void Tree::check(std::string_view name, bool on) {
    // One click moves the box to its next state, and a box may have more than two, so up to three
    // clicks are made. The item is looked up again in each round, since a click can make the
    // program change the tree.
    for (int tries = 0; tries < 3; ++tries) {
        const auto [tree, h] = target(driver_, driver_.usable(id_, "check"), id_, name, "check");
        if (!h) return;
        if (checked(name) == on) return;
        SendMessage(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(h));
        driver_.pump();
        POINT box;
        if (!part_point(tree, h, TVHT_ONITEMSTATEICON, box)) {
            ADD_FAILURE() << "check: item \"" << name << "\" shows no check box";
            return;
        }
        click_at(driver_, tree, box);
    }
    if (checked(name) != on) ADD_FAILURE() << "check: item \"" << name << "\" does not take the state";
}

bool Tree::checked(std::string_view name) {
    HWND tree = driver_.item(id_);
    const HTREEITEM h = tree ? find_item(tree, name) : nullptr;
    // The state image index sits in bits 12 to 15, where 1 is an empty box and 2 a checked one:
    // 0x2000 >> 12 is 2. A missing item reads as unchecked, without a failure.
    return h && (state_of(tree, h, TVIS_STATEIMAGEMASK) >> 12) == 2;
}

std::string Tree::selected() {
    HWND tree = driver_.item(id_);
    const HTREEITEM h = tree ? next(tree, TVGN_CARET) : nullptr;
    return h ? text_of(tree, h) : std::string();
}

void Tree::drag(std::string_view from, std::string_view to) {
    const auto [tree, a] = target(driver_, driver_.usable(id_, "drag"), id_, from, "drag");
    const HTREEITEM b = tree ? find_item(tree, to) : nullptr;
    // target has already reported a missing tree or first item, so b is reported only when a was
    // found.
    if (!a) return;
    if (!b) {
        ADD_FAILURE() << "drag: no item \"" << to << "\" in tree " << id_;
        return;
    }
    RECT ra, rb;
    item_rect(tree, a, true, ra);
    item_rect(tree, b, true, rb);
    const POINT start{ra.left + 4, (ra.top + ra.bottom) / 2};
    const POINT end{rb.left + 4, (rb.top + rb.bottom) / 2};
    driver_.mouse_move(tree, start.x, start.y);
    driver_.mouse_down();
    // Past the threshold first, then on in steps to the target.
    driver_.mouse_move(tree, start.x + 8, start.y + 8);
    // Multiplying before dividing makes the last step land on the target: from x = 10 to 51 the
    // moves go to 20, 30, 40 and 51.
    for (int step = 1; step <= 4; ++step)
        driver_.mouse_move(tree, start.x + (end.x - start.x) * step / 4,
                           start.y + (end.y - start.y) * step / 4);
    driver_.mouse_up();
    driver_.pump();
}

namespace {

HWND list_target(Driver& d, HWND list, int id, int row, const char* action) {
    if (!list) return nullptr;
    if (!is_class(list, WC_LISTVIEW)) {
        ADD_FAILURE() << action << ": control " << id << " is not a list view";
        return nullptr;
    }
    if (row < 0 || row >= static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0))) {
        ADD_FAILURE() << action << ": no row " << row << " in list " << id;
        return nullptr;
    }
    // Scrolls the row in fully, as FALSE rules out a partly shown one, and pumps so that row_point
    // meets the settled view.
    SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    d.pump();
    return list;
}

// The client point of the row's first shown column where the hit test
// names the part.
bool row_point(HWND list, int row, UINT part, POINT& out) {
    // LVM_GETITEMRECT reads the wanted part from r.left; zero there is LVIR_BOUNDS, the whole row.
    RECT r{};
    if (!SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)))
        return false;
    const int y = (r.top + r.bottom) / 2;
    for (int x = 0; x < r.right; ++x) {
        LVHITTESTINFO hit;
        hit.pt = POINT{x, y};
        SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.iItem == row && hit.flags == part) {
            // The label is entered by 8 pixels and other parts by 4: a label first hit at x = 20
            // gives 28.
            out = POINT{x + (part == LVHT_ONITEMLABEL ? 8 : 4), y};
            return true;
        }
    }
    return false;
}

} // namespace

void List::select(int row) {
    HWND list = list_target(driver_, driver_.usable(id_, "select"), id_, row, "select");
    POINT p;
    if (!list || !row_point(list, row, LVHT_ONITEMLABEL, p)) return;
    click_at(driver_, list, p);
}

void List::check(int row, bool on) {
    // A row already in the wanted state is not clicked, as a click would change it; otherwise the
    // box is read again after each of at most three clicks.
    for (int tries = 0; tries < 3 && checked(row) != on; ++tries) {
        HWND list = list_target(driver_, driver_.usable(id_, "check"), id_, row, "check");
        if (!list) return;
        POINT p;
        if (!row_point(list, row, LVHT_ONITEMSTATEICON, p)) {
            ADD_FAILURE() << "check: row " << row << " shows no check box";
            return;
        }
        click_at(driver_, list, p);
    }
    if (checked(row) != on) ADD_FAILURE() << "check: row " << row << " does not take the state";
}

bool List::checked(int row) {
    HWND list = driver_.item(id_);
    return list &&
           ((SendMessage(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) == 2);
}

std::vector<int> List::selected() {
    std::vector<int> out;
    HWND list = driver_.item(id_);
    if (!list) return out;
    // -1 starts the search before row 0; each row found is the start of the next search, which
    // looks only after it, so the rows come out in rising order until -1 ends the loop.
    for (int i = static_cast<int>(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         i >= 0;
         i = static_cast<int>(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED)))
        out.push_back(i);
    return out;
}

} // namespace ui::test
