// The tree view: items in a map by handle, each with its children in order;
// the rows shown are the items whose ancestors are all open.
#include "platform/ui/controls/views/tree_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/accessibility.h"
#include "platform/ui/controls/control_class.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/views/label_edit.h"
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
#include "platform/ui/theme/theme.h"

namespace ui {

namespace {

struct node {
    std::string text;
    LPARAM param = 0;
    UINT state = 0; // without the state image
    int image = -1; // the state image; -1 never set (a box when the tree has them)
    HTREEITEM parent = nullptr;
    std::vector<HTREEITEM> children;
    bool dying = false;
};

struct tree {
    std::map<HTREEITEM, node> nodes;
    std::vector<HTREEITEM> roots;
    HTREEITEM caret = nullptr;
    HTREEITEM drop = nullptr;
    uintptr_t next = 1;
    int indent = 19;
    int top = 0;
    int wheel_rest = 0; // the part of a wheel turn not yet a whole row
    DWORD ex_style = 0;
    HFONT font = nullptr;
    HTREEITEM pressed = nullptr;
    POINT press_at{};
    bool dragged = false;
    bool was_caret = false; // the pressed item held the caret before the press
    HTREEITEM editing = nullptr;
    bool redraw = true;
    // Colours set by the owner; -1: the system's.
    COLORREF back = static_cast<COLORREF>(-1);
    COLORREF text = static_cast<COLORREF>(-1);
    COLORREF line = static_cast<COLORREF>(-1);
    uint64_t changes = 0; // counts what may change the rows shown
    HIMAGELIST state_images = nullptr; // the caller's
};

thread_local std::map<HWND, tree> trees;

constexpr int min_indent = 12;
constexpr int box = 16;
constexpr int drag_threshold = 4;
// A click on the caret's label opens its edit once a double click can no
// longer follow.
constexpr UINT_PTR edit_timer = 1;
constexpr UINT edit_delay_ms = 500;

tree* find(HWND hwnd) {
    auto it = trees.find(hwnd);
    return it == trees.end() ? nullptr : &it->second;
}

// Marks the tree changed and, unless painting is held off, to be painted.
void repaint(HWND hwnd) {
    tree* t = find(hwnd);
    if (!t) return;
    ++t->changes;
    if (t->redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

DWORD style_of(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

node* item(tree& t, HTREEITEM h) {
    auto it = t.nodes.find(h);
    return it == t.nodes.end() || it->second.dying ? nullptr : &it->second;
}

// The state image list's picture when the tree has one with that image,
// centred in the place; else the check box the style draws.
void draw_state_image(HWND hwnd, HDC dc, const tree& t, int image, const RECT& r) {
    int cx = 0, cy = 0;
    if (image > 0 && image < ImageList_GetImageCount(t.state_images) &&
        ImageList_GetIconSize(t.state_images, &cx, &cy)) {
        ImageList_Draw(t.state_images, image, dc, r.left + (r.right - r.left - cx) / 2,
                       r.top + (r.bottom - r.top - cy) / 2, ILD_NORMAL);
        return;
    }
    detail::draw_state_image(hwnd, dc, image, r);
}

int image_of(HWND hwnd, const node& n) {
    if (n.image >= 0) return n.image;
    return (style_of(hwnd) & TVS_CHECKBOXES) ? 1 : 0;
}

UINT full_state(HWND hwnd, const node& n) {
    return n.state | (static_cast<UINT>(image_of(hwnd, n)) << 12);
}

std::vector<HTREEITEM>& siblings(tree& t, const node& n) {
    return n.parent ? t.nodes[n.parent].children : t.roots;
}

struct shown {
    HTREEITEM item;
    int level;
};

void collect(const tree& t, const std::vector<HTREEITEM>& items, int level, std::vector<shown>& out) {
    for (HTREEITEM h : items) {
        const node& n = t.nodes.at(h);
        out.push_back({h, level});
        if (n.state & TVIS_EXPANDED) collect(t, n.children, level + 1, out);
    }
}

std::vector<shown> rows(const tree& t) {
    std::vector<shown> out;
    collect(t, t.roots, 0, out);
    return out;
}

int row_height(HWND hwnd, const tree& t) {
    HDC dc = GetDC(hwnd);
    if (t.font) SelectObject(dc, t.font);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(hwnd, dc);
    return std::max<int>(tm.tmHeight + 3, box + 1);
}

int text_width(HWND hwnd, const tree& t, const std::string& s) {
    HDC dc = GetDC(hwnd);
    if (t.font) SelectObject(dc, t.font);
    SIZE size{};
    GetTextExtentPoint32(dc, s.c_str(), static_cast<int>(s.size()), &size);
    ReleaseDC(hwnd, dc);
    return size.cx;
}

// Where a shown row's parts are: the button cell, the state image, the label.
struct parts {
    RECT row;
    RECT button;
    RECT check;
    RECT label;
};

parts layout(HWND hwnd, tree& t, int index, const shown& s) {
    RECT client;
    GetClientRect(hwnd, &client);
    const int height = row_height(hwnd, t);
    const int y = (index - t.top) * height;
    const DWORD style = style_of(hwnd);
    const int root_cell = (style & TVS_LINESATROOT) && (style & (TVS_HASBUTTONS | TVS_HASLINES)) ? 1 : 0;
    const int x = (s.level + root_cell) * t.indent;
    parts p;
    p.row = RECT{0, y, client.right, y + height};
    p.button = RECT{x - t.indent, y, x, y + height};
    const node& n = t.nodes.at(s.item);
    int left = x;
    p.check = RECT{left, y, left, y + height};
    if (image_of(hwnd, n) > 0) {
        p.check.right = left + box;
        left += box + 2;
    }
    p.label = RECT{left, y, left + text_width(hwnd, t, n.text) + 6, y + height};
    return p;
}

int index_of(const std::vector<shown>& r, HTREEITEM h) {
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i].item == h) return static_cast<int>(i);
    }
    return -1;
}

TVITEM describe(HWND hwnd, tree& t, HTREEITEM h) {
    TVITEM out;
    out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    out.hItem = h;
    if (const node* n = h ? item(t, h) : nullptr) {
        out.state = full_state(hwnd, *n);
        out.lParam = n->param;
    }
    return out;
}

LRESULT notify(HWND hwnd, UINT code, NMTREEVIEW& n) {
    return detail::notify_parent(hwnd, code, n.hdr);
}

void ensure_visible(HWND hwnd, HTREEITEM h);

// Moves the caret to h (null: none) with TVN_SELCHANGING (TRUE refuses) and
// TVN_SELCHANGED. Choosing the caret again sends nothing.
bool select(HWND hwnd, HTREEITEM h, UINT action) {
    tree* t = find(hwnd);
    if (!t || (h && !item(*t, h))) return false;
    if (t->caret == h) return true;
    NMTREEVIEW n;
    n.action = action;
    n.itemOld = describe(hwnd, *t, t->caret);
    n.itemNew = describe(hwnd, *t, h);
    if (notify(hwnd, TVN_SELCHANGING, n)) return false;
    t = find(hwnd);
    if (!t || (h && !item(*t, h))) return false;
    if (node* old = t->caret ? item(*t, t->caret) : nullptr) old->state &= ~TVIS_SELECTED;
    t->caret = h;
    if (h) {
        item(*t, h)->state |= TVIS_SELECTED;
        ensure_visible(hwnd, h);
    }
    repaint(hwnd);
    if (!(t = find(hwnd))) return false;
    n.itemOld = describe(hwnd, *t, n.itemOld.hItem);
    n.itemNew = describe(hwnd, *t, h);
    notify(hwnd, TVN_SELCHANGED, n);
    if (h && IsWindow(hwnd)) {
        const LONG child = tree_item_child_id(hwnd, h);
        NotifyWinEvent(EVENT_OBJECT_SELECTION, hwnd, OBJID_CLIENT, child);
        if (GetFocus() == hwnd) NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, child);
    }
    return true;
}

bool within(tree& t, HTREEITEM h, HTREEITEM branch) {
    for (HTREEITEM p = h; p; p = t.nodes.count(p) ? t.nodes[p].parent : nullptr) {
        if (p == branch) return true;
    }
    return false;
}

// Opens or closes a branch with TVN_ITEMEXPANDING (TRUE keeps it as it is)
// and TVN_ITEMEXPANDED. Closing a branch that holds the caret moves the
// caret to the branch.
bool expand(HWND hwnd, HTREEITEM h, UINT code) {
    tree* t = find(hwnd);
    node* n = t ? item(*t, h) : nullptr;
    if (!n || n->children.empty()) return false;
    const bool open = (n->state & TVIS_EXPANDED) != 0;
    const bool want = code == TVE_TOGGLE ? !open : code == TVE_EXPAND;
    if (code != TVE_TOGGLE && code != TVE_EXPAND && code != TVE_COLLAPSE) return false;
    if (want == open) return true;
    NMTREEVIEW nm;
    nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew = describe(hwnd, *t, h);
    if (notify(hwnd, TVN_ITEMEXPANDING, nm)) return false;
    if (!(t = find(hwnd)) || !(n = item(*t, h))) return false;
    if (!want && t->caret && t->caret != h && within(*t, t->caret, h)) {
        if (!select(hwnd, h, TVC_UNKNOWN)) return false;
        if (!(t = find(hwnd)) || !(n = item(*t, h))) return false;
    }
    if (want)
        n->state |= TVIS_EXPANDED;
    else
        n->state &= ~TVIS_EXPANDED;
    repaint(hwnd);
    nm.itemNew = describe(hwnd, *t, h);
    notify(hwnd, TVN_ITEMEXPANDED, nm);
    if (IsWindow(hwnd)) {
        NotifyWinEvent(EVENT_OBJECT_STATECHANGE, hwnd, OBJID_CLIENT, tree_item_child_id(hwnd, h));
        NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
    return true;
}

int shown_rows(HWND hwnd, const tree& t) {
    RECT client;
    GetClientRect(hwnd, &client);
    return std::max(1, static_cast<int>(client.bottom / row_height(hwnd, t)));
}

void ensure_visible(HWND hwnd, HTREEITEM h) {
    tree* t = find(hwnd);
    if (!t || !item(*t, h)) return;
    for (HTREEITEM p = t->nodes[h].parent; p; p = t->nodes[p].parent)
        t->nodes[p].state |= TVIS_EXPANDED;
    const auto r = rows(*t);
    const int index = index_of(r, h);
    const int shown = shown_rows(hwnd, *t);
    if (index < t->top)
        t->top = index;
    else if (index >= t->top + shown)
        t->top = index - shown + 1;
    repaint(hwnd);
}

// Scrolls so that the item (its parents opened) is the top row, as far as
// the rows below it fill the view.
BOOL scroll_to_top(HWND hwnd, tree& t, HTREEITEM h) {
    if (!item(t, h)) return FALSE;
    ensure_visible(hwnd, h);
    const auto r = rows(t);
    const int index = index_of(r, h);
    if (index < 0) return FALSE;
    t.top = std::max(0, std::min(index, static_cast<int>(r.size()) - shown_rows(hwnd, t)));
    repaint(hwnd);
    return TRUE;
}

// Changes the state bits under mask; a state-image change is announced with
// TVN_ITEMCHANGING (TRUE keeps the old state) and TVN_ITEMCHANGED.
bool set_state(HWND hwnd, HTREEITEM h, UINT state, UINT mask) {
    tree* t = find(hwnd);
    node* n = t ? item(*t, h) : nullptr;
    if (!n) return false;
    const UINT old = full_state(hwnd, *n);
    const UINT now = (old & ~mask) | (state & mask);
    if (now == old) return true;
    NMTVITEMCHANGE change;
    change.uChanged = TVIF_STATE;
    change.hItem = h;
    change.uStateNew = now;
    change.uStateOld = old;
    change.lParam = n->param;
    if (detail::notify_parent(hwnd, TVN_ITEMCHANGING, change.hdr)) return false;
    if (!(t = find(hwnd)) || !(n = item(*t, h))) return false;
    if ((now ^ old) & TVIS_EXPANDED) {
        if (!expand(hwnd, h, (now & TVIS_EXPANDED) ? TVE_EXPAND : TVE_COLLAPSE)) return false;
        if (!(t = find(hwnd)) || !(n = item(*t, h))) return false;
    }
    n->state = (n->state & (TVIS_SELECTED | TVIS_EXPANDED)) |
               (now & ~(TVIS_STATEIMAGEMASK | TVIS_SELECTED | TVIS_EXPANDED));
    if (mask & TVIS_STATEIMAGEMASK) n->image = static_cast<int>((now & TVIS_STATEIMAGEMASK) >> 12);
    repaint(hwnd);
    detail::notify_parent(hwnd, TVN_ITEMCHANGED, change.hdr);
    return true;
}

void toggle_check(HWND hwnd, HTREEITEM h) {
    tree* t = find(hwnd);
    const node* n = t ? item(*t, h) : nullptr;
    if (!n) return;
    const int image = image_of(hwnd, *n);
    if (image == 0) return;
    set_state(hwnd, h, static_cast<UINT>(image == 2 ? 1 : 2) << 12, TVIS_STATEIMAGEMASK);
}

void subtree(tree& t, HTREEITEM h, std::vector<HTREEITEM>& out) {
    for (HTREEITEM c : t.nodes[h].children)
        subtree(t, c, out);
    out.push_back(h);
}

// Marks the items as going (refused from then on) and sends TVN_DELETEITEM
// for each in order; the tree afterwards, null when a handler destroyed it.
tree* doom(HWND hwnd, const std::vector<HTREEITEM>& doomed) {
    tree* t = find(hwnd);
    for (HTREEITEM d : doomed)
        t->nodes[d].dying = true;
    for (HTREEITEM d : doomed) {
        NMTREEVIEW n;
        n.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
        n.itemOld.hItem = d;
        n.itemOld.lParam = t->nodes[d].param;
        notify(hwnd, TVN_DELETEITEM, n);
        if (!(t = find(hwnd))) return nullptr;
    }
    return t;
}

// Deletes every item: TVN_DELETEITEM for each, children first, then the
// tree is empty with no caret. Items a handler adds meanwhile stay.
bool delete_all(HWND hwnd) {
    tree* t = find(hwnd);
    if (!t) return false;
    if (t->editing) {
        detail::end_label_edit(hwnd, true);
        if (!(t = find(hwnd))) return false;
    }
    std::vector<HTREEITEM> doomed;
    const std::vector<HTREEITEM> roots = t->roots;
    for (HTREEITEM r : roots) {
        if (item(*t, r)) subtree(*t, r, doomed);
    }
    if (!(t = doom(hwnd, doomed))) return true;
    for (HTREEITEM d : doomed)
        t->nodes.erase(d);
    std::erase_if(t->roots, [&](HTREEITEM r) { return !t->nodes.count(r); });
    if (t->caret && !t->nodes.count(t->caret)) t->caret = nullptr;
    if (t->drop && !t->nodes.count(t->drop)) t->drop = nullptr;
    t->top = 0;
    repaint(hwnd);
    return true;
}

// Deletes h and its subtree: TVN_DELETEITEM for each item, children first;
// an item already being deleted is refused.
bool delete_item(HWND hwnd, HTREEITEM h) {
    tree* t = find(hwnd);
    if (!t) return false;
    if (!h || h == TVI_ROOT) return delete_all(hwnd);
    if (!item(*t, h)) return false;
    std::vector<HTREEITEM> doomed;
    subtree(*t, h, doomed);
    if (t->editing && std::find(doomed.begin(), doomed.end(), t->editing) != doomed.end()) {
        detail::end_label_edit(hwnd, true);
        if (!(t = find(hwnd)) || !item(*t, h)) return false;
        doomed.clear();
        subtree(*t, h, doomed);
    }
    const bool caret_goes = t->caret && std::find(doomed.begin(), doomed.end(), t->caret) != doomed.end();
    if (!(t = doom(hwnd, doomed))) return true;
    node& gone = t->nodes[h];
    auto& from = siblings(*t, gone);
    const auto at = std::find(from.begin(), from.end(), h);
    HTREEITEM next = nullptr;
    if (at != from.end()) {
        if (at + 1 != from.end())
            next = *(at + 1);
        else if (at != from.begin())
            next = *(at - 1);
        else
            next = gone.parent;
        from.erase(at);
    }
    for (HTREEITEM d : doomed)
        t->nodes.erase(d);
    if (t->drop && !t->nodes.count(t->drop)) t->drop = nullptr;
    repaint(hwnd);
    if (caret_goes) {
        t->caret = nullptr;
        if (next) select(hwnd, next, TVC_UNKNOWN);
    }
    return true;
}

HTREEITEM insert(HWND hwnd, tree& t, const TVINSERTSTRUCT& in) {
    HTREEITEM parent = in.hParent == TVI_ROOT ? nullptr : in.hParent;
    if (parent && !item(t, parent)) return nullptr;
    std::vector<HTREEITEM>& list = parent ? t.nodes[parent].children : t.roots;
    auto at = list.end();
    if (in.hInsertAfter == TVI_FIRST) {
        at = list.begin();
    } else if (in.hInsertAfter != TVI_LAST && in.hInsertAfter) {
        at = std::find(list.begin(), list.end(), in.hInsertAfter);
        if (at == list.end()) return nullptr;
        ++at;
    }
    node n;
    n.parent = parent;
    if ((in.item.mask & TVIF_TEXT) && in.item.pszText) n.text = in.item.pszText;
    if (in.item.mask & TVIF_PARAM) n.param = in.item.lParam;
    if (in.item.mask & TVIF_STATE) {
        n.state = in.item.state & in.item.stateMask & (TVIS_EXPANDED | TVIS_DROPHILITED);
        if (in.item.stateMask & TVIS_STATEIMAGEMASK)
            n.image = static_cast<int>((in.item.state & TVIS_STATEIMAGEMASK) >> 12);
    }
    const auto h = reinterpret_cast<HTREEITEM>(t.next++);
    list.insert(at, h);
    t.nodes.emplace(h, n);
    repaint(hwnd);
    return h;
}

HTREEITEM next_item(tree& t, UINT code, HTREEITEM from) {
    switch (code) {
    case TVGN_ROOT:
        return t.roots.empty() ? nullptr : t.roots.front();
    case TVGN_CARET:
        return t.caret;
    case TVGN_DROPHILITE:
        return t.drop;
    case TVGN_FIRSTVISIBLE: {
        const auto r = rows(t);
        return t.top >= 0 && t.top < static_cast<int>(r.size()) ? r[static_cast<size_t>(t.top)].item
                                                                : nullptr;
    }
    default:
        break;
    }
    node* n = item(t, from);
    if (!n) return nullptr;
    switch (code) {
    case TVGN_CHILD:
        return n->children.empty() ? nullptr : n->children.front();
    case TVGN_PARENT:
        return n->parent;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        auto& list = siblings(t, *n);
        const auto at = std::find(list.begin(), list.end(), from);
        if (code == TVGN_NEXT) return at + 1 == list.end() ? nullptr : *(at + 1);
        return at == list.begin() ? nullptr : *(at - 1);
    }
    default:
        return nullptr;
    }
}

// Asks the parent with TVN_BEGINLABELEDIT (TRUE refuses) and opens an edit
// over the item's label. Its end sends TVN_ENDLABELEDIT with the new text
// (null when cancelled); a TRUE answer keeps the text.
HWND edit_label(HWND hwnd, HTREEITEM h);

TVHITTESTINFO hit_test(HWND hwnd, tree& t, POINT pt) {
    TVHITTESTINFO info;
    info.pt = pt;
    info.flags = TVHT_NOWHERE;
    const auto r = rows(t);
    const int index = t.top + (pt.y >= 0 ? pt.y / row_height(hwnd, t) : -1);
    if (pt.y < 0 || index < 0 || index >= static_cast<int>(r.size())) return info;
    const parts p = layout(hwnd, t, index, r[static_cast<size_t>(index)]);
    info.hItem = r[static_cast<size_t>(index)].item;
    if (pt.x >= p.label.left && pt.x < p.label.right)
        info.flags = TVHT_ONITEMLABEL;
    else if (pt.x >= p.check.left && pt.x < p.check.right)
        info.flags = TVHT_ONITEMSTATEICON;
    else if (pt.x >= p.button.left && pt.x < p.button.right && !t.nodes[info.hItem].children.empty() &&
             (style_of(hwnd) & TVS_HASBUTTONS))
        info.flags = TVHT_ONITEMBUTTON;
    else if (pt.x >= p.label.right)
        info.flags = TVHT_ONITEMRIGHT;
    else
        info.flags = TVHT_ONITEMINDENT;
    return info;
}

// An owner's colour, or the system colour for -1.
COLORREF colour_or(COLORREF set, int system) {
    return set == static_cast<COLORREF>(-1) ? GetSysColor(system) : set;
}

// Dotted lines from each item to its parent's line, and on past items whose
// branches go on below (TVS_HASLINES).
void draw_lines(HWND hwnd, HDC dc, tree& t, const shown& s, const parts& p) {
    const DWORD style = style_of(hwnd);
    if (!(style & TVS_HASLINES) || (s.level == 0 && !(style & TVS_LINESATROOT))) return;
    HBRUSH own = t.line == static_cast<COLORREF>(-1) ? nullptr : CreateSolidBrush(t.line);
    HBRUSH ink = own ? own : GetSysColorBrush(COLOR_BTNSHADOW);
    const auto dots = [&](int x0, int y0, int x1, int y1) {
        for (int x = x0, y = y0; x <= x1 && y <= y1; x += x0 == x1 ? 0 : 2, y += y0 == y1 ? 0 : 2) {
            const RECT dot{x, y, x + 1, y + 1};
            FillRect(dc, &dot, ink);
            if (x0 == x1 && y0 == y1) break;
        }
    };
    const int mid_y = (p.row.top + p.row.bottom) / 2;
    int cx = (p.button.left + p.button.right) / 2;
    dots(cx, mid_y, p.button.right - 1, mid_y);
    const bool more = next_item(t, TVGN_NEXT, s.item) != nullptr;
    const bool first_root = s.level == 0 && t.roots.front() == s.item;
    dots(cx, first_root ? mid_y : p.row.top, cx, more ? p.row.bottom - 1 : mid_y);
    for (HTREEITEM a = t.nodes[s.item].parent; a; a = t.nodes[a].parent) {
        cx -= t.indent;
        if (cx < 0) break;
        if (next_item(t, TVGN_NEXT, a)) dots(cx, p.row.top, cx, p.row.bottom - 1);
    }
    if (own) DeleteObject(own);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    if (const tree* t = find(hwnd); t && !t->redraw) {
        EndPaint(hwnd, &ps);
        return;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    const tree* colours = find(hwnd);
    const COLORREF back = colours ? colour_or(colours->back, COLOR_WINDOW) : GetSysColor(COLOR_WINDOW);
    const COLORREF ink = colours ? colour_or(colours->text, COLOR_WINDOWTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    HBRUSH background = CreateSolidBrush(back);
    FillRect(dc, &client, background);
    DeleteObject(background);
    SetBkMode(dc, TRANSPARENT);
    detail::custom_draw stages(hwnd, dc, client);
    const bool focused = GetFocus() == hwnd;
    // The rows are listed again only when a handler changed the tree.
    std::vector<shown> r;
    uint64_t listed = 0;
    for (int index = find(hwnd) ? find(hwnd)->top : 0; !stages.gone(); ++index) {
        tree* t = find(hwnd);
        if (!t) break;
        if (r.empty() || listed != t->changes) {
            r = rows(*t);
            listed = t->changes;
        }
        if (index >= static_cast<int>(r.size())) break;
        const shown s = r[static_cast<size_t>(index)];
        const parts p = layout(hwnd, *t, index, s);
        if (p.row.top >= client.bottom) break;
        const node n = t->nodes.at(s.item);
        const bool selected = (n.state & TVIS_SELECTED) != 0;
        const bool drop = t->drop == s.item;
        const bool highlight = drop || (selected && (focused || (style_of(hwnd) & TVS_SHOWSELALWAYS)));
        NMTVCUSTOMDRAW nm;
        nm.nmcd.rc = p.row;
        nm.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(s.item);
        nm.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | (selected && focused ? CDIS_FOCUS : 0);
        nm.nmcd.lItemlParam = n.param;
        nm.iLevel = s.level;
        const bool strong = drop || focused;
        nm.clrText = highlight && strong ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink;
        nm.clrTextBk = highlight ? GetSysColor(strong ? COLOR_HIGHLIGHT : COLOR_BTNFACE) : back;
        const LRESULT answer = stages.item_prepaint(nm.nmcd);
        if (stages.gone() || !(t = find(hwnd))) break;
        if (!(answer & CDRF_SKIPDEFAULT)) {
            if (item(*t, s.item)) draw_lines(hwnd, dc, *t, s, p);
            if (!n.children.empty() && (style_of(hwnd) & TVS_HASBUTTONS) && p.button.left >= 0)
                detail::draw_part(dc, "TREEVIEW", TVP_GLYPH,
                                  (n.state & TVIS_EXPANDED) ? GLPS_OPENED : GLPS_CLOSED, p.button, hwnd);
            draw_state_image(hwnd, dc, *t, image_of(hwnd, n), p.check);
            HBRUSH back = CreateSolidBrush(nm.clrTextBk);
            FillRect(dc, &p.label, back);
            DeleteObject(back);
            if (t->font) SelectObject(dc, t->font);
            SetTextColor(dc, nm.clrText);
            RECT text{p.label.left + 3, p.label.top, p.label.right, p.label.bottom};
            DrawText(dc, n.text.c_str(), -1, &text, DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            if (nm.nmcd.uItemState & CDIS_FOCUS) DrawFocusRect(dc, &p.label);
        }
        stages.item_postpaint(nm.nmcd, answer);
    }
    if (!stages.gone()) stages.finish();
    if (tree* t = stages.gone() ? nullptr : find(hwnd)) {
        const int total = static_cast<int>(rows(*t).size());
        detail::update_view_scroll(hwnd, total, shown_rows(hwnd, *t), t->top, 0);
    }
    EndPaint(hwnd, &ps);
}

NMTVDISPINFO disp_info(HWND hwnd, tree& t, HTREEITEM h, std::string& text) {
    NMTVDISPINFO info;
    info.item = describe(hwnd, t, h);
    info.item.mask |= TVIF_TEXT;
    info.item.pszText = text.data();
    info.item.cchTextMax = static_cast<int>(text.size()) + 1;
    return info;
}

HWND edit_label(HWND hwnd, HTREEITEM h) {
    detail::end_label_edit(hwnd, false);
    tree* t = find(hwnd);
    if (!t || !item(*t, h)) return nullptr;
    ensure_visible(hwnd, h);
    std::string text = t->nodes[h].text;
    NMTVDISPINFO begin = disp_info(hwnd, *t, h, text);
    if (detail::notify_parent(hwnd, TVN_BEGINLABELEDIT, begin.hdr)) return nullptr;
    if (!(t = find(hwnd)) || !item(*t, h)) return nullptr;
    const auto r = rows(*t);
    const int index = index_of(r, h);
    if (index < 0) return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    RECT label = layout(hwnd, *t, index, r[static_cast<size_t>(index)]).label;
    label.right = std::max<int>(label.right, std::min<int>(client.right, label.left + 80));
    HWND edit = detail::open_label_edit(
        hwnd, label, t->nodes[h].text, t->font, [hwnd, h](std::optional<std::string> text) {
            tree* t = find(hwnd);
            if (!t) return;
            t->editing = nullptr;
            if (!item(*t, h)) return;
            std::string buffer = text.value_or(std::string());
            NMTVDISPINFO end = disp_info(hwnd, *t, h, buffer);
            if (!text) end.item.pszText = nullptr;
            const bool keep = detail::notify_parent(hwnd, TVN_ENDLABELEDIT, end.hdr) != 0;
            if (!(t = find(hwnd)) || !item(*t, h)) return;
            if (text && keep) t->nodes[h].text = *text;
            repaint(hwnd);
        });
    if (tree* now = edit ? find(hwnd) : nullptr) now->editing = h;
    return edit;
}

LRESULT notify_plain(HWND hwnd, UINT code) {
    NMHDR n;
    return detail::notify_parent(hwnd, code, n);
}

void key(HWND hwnd, UINT vk) {
    NMTVKEYDOWN k;
    k.wVKey = static_cast<WORD>(vk);
    detail::notify_parent(hwnd, TVN_KEYDOWN, k.hdr);
    tree* t = find(hwnd);
    if (!t) return;
    const auto r = rows(*t);
    if (r.empty()) return;
    const int at = index_of(r, t->caret);
    HTREEITEM to = nullptr;
    switch (vk) {
    case VK_SPACE:
        if (t->caret) toggle_check(hwnd, t->caret);
        return;
    case VK_UP:
        to = r[static_cast<size_t>(std::max(0, at - 1))].item;
        break;
    case VK_DOWN:
        to = r[static_cast<size_t>(std::min(static_cast<int>(r.size()) - 1, at + 1))].item;
        break;
    case VK_HOME:
        to = r.front().item;
        break;
    case VK_END:
        to = r.back().item;
        break;
    case VK_LEFT:
        if (!t->caret) return;
        if (t->nodes[t->caret].state & TVIS_EXPANDED) {
            expand(hwnd, t->caret, TVE_COLLAPSE);
            return;
        }
        to = t->nodes[t->caret].parent;
        break;
    case VK_RIGHT:
        if (!t->caret || t->nodes[t->caret].children.empty()) return;
        if (!(t->nodes[t->caret].state & TVIS_EXPANDED)) {
            expand(hwnd, t->caret, TVE_EXPAND);
            return;
        }
        to = t->nodes[t->caret].children.front();
        break;
    default:
        return;
    }
    if (to) select(hwnd, to, TVC_BYKEYBOARD);
}

LRESULT tree_view_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    tree& t = trees[hwnd];
    switch (msg) {
    case TVM_INSERTITEM: {
        const auto* in = reinterpret_cast<const TVINSERTSTRUCT*>(lparam);
        return in ? reinterpret_cast<LRESULT>(insert(hwnd, t, *in)) : 0;
    }
    case TVM_DELETEITEM:
        return delete_item(hwnd, reinterpret_cast<HTREEITEM>(lparam));
    case TVM_EXPAND:
        return expand(hwnd, reinterpret_cast<HTREEITEM>(lparam), static_cast<UINT>(wparam) & 3);
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(t.nodes.size());
    case TVM_GETINDENT:
        return t.indent;
    case TVM_GETIMAGELIST:
        return wparam == TVSIL_STATE ? reinterpret_cast<LRESULT>(t.state_images) : 0;
    case TVM_SETIMAGELIST: {
        if (wparam != TVSIL_STATE) return 0;
        HIMAGELIST before = std::exchange(t.state_images, reinterpret_cast<HIMAGELIST>(lparam));
        repaint(hwnd);
        return reinterpret_cast<LRESULT>(before);
    }
    case TVM_SETINDENT:
        t.indent = std::max(min_indent, static_cast<int>(wparam));
        repaint(hwnd);
        return 0;
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(
            next_item(t, static_cast<UINT>(wparam), reinterpret_cast<HTREEITEM>(lparam)));
    case TVM_SELECTITEM: {
        const auto h = reinterpret_cast<HTREEITEM>(lparam);
        if (wparam == TVGN_CARET) return select(hwnd, h, TVC_UNKNOWN);
        if (wparam == TVGN_FIRSTVISIBLE) return scroll_to_top(hwnd, t, h);
        if (wparam == TVGN_DROPHILITE) {
            if (h && !item(t, h)) return FALSE;
            t.drop = h;
            repaint(hwnd);
            return TRUE;
        }
        return FALSE;
    }
    case TVM_GETITEM: {
        auto* it = reinterpret_cast<TVITEM*>(lparam);
        const node* n = it ? item(t, it->hItem) : nullptr;
        if (!n) return FALSE;
        if (it->mask & TVIF_TEXT) detail::copy_text(n->text, it->pszText, it->cchTextMax);
        if (it->mask & TVIF_PARAM) it->lParam = n->param;
        if (it->mask & TVIF_STATE)
            it->state = (full_state(hwnd, *n) | (t.drop == it->hItem ? TVIS_DROPHILITED : 0)) & it->stateMask;
        return TRUE;
    }
    case TVM_SETITEM: {
        const auto* it = reinterpret_cast<const TVITEM*>(lparam);
        node* n = it ? item(t, it->hItem) : nullptr;
        if (!n) return FALSE;
        if ((it->mask & TVIF_TEXT) && it->pszText) n->text = it->pszText;
        if (it->mask & TVIF_PARAM) n->param = it->lParam;
        repaint(hwnd);
        if (it->mask & TVIF_STATE)
            return set_state(hwnd, it->hItem, it->state, it->stateMask & ~TVIS_SELECTED);
        return TRUE;
    }
    case TVM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lparam);
        if (!rc) return FALSE;
        HTREEITEM h;
        std::memcpy(&h, rc, sizeof h);
        const auto r = rows(t);
        const int index = item(t, h) ? index_of(r, h) : -1;
        if (index < 0) return FALSE;
        const parts p = layout(hwnd, t, index, r[static_cast<size_t>(index)]);
        *rc = wparam ? p.label : p.row;
        return TRUE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lparam);
        if (!info) return 0;
        *info = hit_test(hwnd, t, info->pt);
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_ENSUREVISIBLE:
        if (!item(t, reinterpret_cast<HTREEITEM>(lparam))) return FALSE;
        ensure_visible(hwnd, reinterpret_cast<HTREEITEM>(lparam));
        return TRUE;
    case TVM_SETEXTENDEDSTYLE: {
        const DWORD mask = wparam ? static_cast<DWORD>(wparam) : 0xFFFFFFFF;
        t.ex_style = (t.ex_style & ~mask) | (static_cast<DWORD>(lparam) & mask);
        return 0;
    }
    case TVM_GETEXTENDEDSTYLE:
        return static_cast<LRESULT>(t.ex_style);
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR:
    case TVM_SETLINECOLOR: {
        COLORREF& slot = msg == TVM_SETBKCOLOR ? t.back : msg == TVM_SETTEXTCOLOR ? t.text : t.line;
        const COLORREF before = slot;
        slot = static_cast<COLORREF>(lparam);
        if (before != slot) InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(static_cast<int32_t>(before));
    }
    case TVM_GETBKCOLOR:
        return static_cast<LRESULT>(static_cast<int32_t>(t.back));
    case TVM_GETTEXTCOLOR:
        return static_cast<LRESULT>(static_cast<int32_t>(t.text));
    case TVM_GETLINECOLOR:
        return static_cast<LRESULT>(static_cast<int32_t>(t.line));
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        repaint(hwnd);
        return 0;
    case WM_KEYDOWN:
        key(hwnd, static_cast<UINT>(wparam));
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        tree* now = find(hwnd);
        if (!now) return 0;
        const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        const TVHITTESTINFO hit = hit_test(hwnd, *now, pt);
        if (hit.flags == TVHT_ONITEMBUTTON) {
            expand(hwnd, hit.hItem, TVE_TOGGLE);
        } else if (hit.flags == TVHT_ONITEMSTATEICON) {
            toggle_check(hwnd, hit.hItem);
        } else if (hit.flags == TVHT_ONITEMLABEL) {
            now->pressed = hit.hItem;
            now->press_at = pt;
            now->dragged = false;
            now->was_caret = hit.hItem == now->caret;
            SetCapture(hwnd);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!t.pressed || t.dragged) return 0;
        const POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        if (std::abs(pt.x - t.press_at.x) <= drag_threshold &&
            std::abs(pt.y - t.press_at.y) <= drag_threshold)
            return 0;
        t.dragged = true;
        if (style_of(hwnd) & TVS_DISABLEDRAGDROP) return 0;
        if (!item(t, t.pressed)) return 0;
        NMTREEVIEW n;
        n.action = 0;
        n.itemNew = describe(hwnd, t, t.pressed);
        n.ptDrag = t.press_at;
        notify(hwnd, TVN_BEGINDRAG, n);
        return 0;
    }
    case WM_LBUTTONUP: {
        const HTREEITEM pressed = std::exchange(t.pressed, nullptr);
        const bool dragged = t.dragged;
        if (GetCapture() == hwnd) ReleaseCapture();
        if (pressed && !dragged && t.was_caret && (style_of(hwnd) & TVS_EDITLABELS))
            SetTimer(hwnd, edit_timer, edit_delay_ms);
        if (pressed && !dragged) select(hwnd, pressed, TVC_BYMOUSE);
        if (IsWindow(hwnd)) notify_plain(hwnd, NM_CLICK);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        KillTimer(hwnd, edit_timer);
        const TVHITTESTINFO hit = hit_test(hwnd, t, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        if (hit.flags == TVHT_ONITEMLABEL) {
            notify_plain(hwnd, NM_DBLCLK);
            if (IsWindow(hwnd)) expand(hwnd, hit.hItem, TVE_TOGGLE);
            return 0;
        }
        return tree_view_proc(hwnd, WM_LBUTTONDOWN, wparam, lparam);
    }
    case WM_TIMER:
        if (wparam != edit_timer) return 0;
        KillTimer(hwnd, edit_timer);
        if (t.caret) edit_label(hwnd, t.caret);
        return 0;
    case WM_VSCROLL: {
        const int top =
            detail::view_scroll_top(hwnd, wparam, t.top, static_cast<int>(rows(t).size()), shown_rows(hwnd, t));
        if (top != t.top) {
            t.top = top;
            repaint(hwnd);
        }
        return 0;
    }
    case WM_MOUSEWHEEL: {
        const int shown = shown_rows(hwnd, t);
        const int move = detail::view_wheel_rows(t.wheel_rest, static_cast<short>(HIWORD(wparam)), shown);
        const int last = std::max(0, static_cast<int>(rows(t).size()) - shown);
        const int top = std::clamp(t.top + move, 0, last);
        if (top != t.top) {
            t.top = top;
            repaint(hwnd);
        }
        return 0;
    }
    case TVM_EDITLABEL:
        return reinterpret_cast<LRESULT>(edit_label(hwnd, reinterpret_cast<HTREEITEM>(lparam)));
    case TVM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(detail::label_edit_of(hwnd));
    case TVM_ENDEDITLABELNOW:
        return detail::end_label_edit(hwnd, wparam != 0);
    case WM_SETREDRAW:
        t.redraw = wparam != 0;
        if (t.redraw) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_RBUTTONUP:
        // A parent that took the right click (non-zero) wants no
        // WM_CONTEXTMENU after it.
        if (notify_plain(hwnd, NM_RCLICK) || !IsWindow(hwnd)) return 0;
        return DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        return detail::control_default(hwnd, msg, wparam, lparam, &t.font, [&] { paint(hwnd); });
    }
}

} // namespace

namespace detail {

void register_tree_view() {
    register_control_class(
        WC_TREEVIEW, tree_view_proc, [](HWND hwnd) { trees.erase(hwnd); }, CS_DBLCLKS);
}

} // namespace detail

} // namespace ui
