// The bridge's ATK objects: one per accessible object or simple element of
// the model, made when a client first asks for it and kept by its parent
// until the window goes. Each object's type carries only the interfaces its
// role answers (a slider has a value, an edit has text), so that a client
// asking for an interface learns what the control is. The application's
// children are GTK's windows and the layer's shown tool tips.
#include "platform/ui/backend/gtk/accessibility/atk_bridge.h"
#include "platform/ui/backend/gtk/accessibility/atk_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/backend/gtk/accessibility/atk_api.h"
#include "platform/ui/backend/gtk/accessibility/atk_roles.h"
#include "platform/ui/controls/accessibility.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/menus/menu_accessible.h"
#include "platform/ui/controls/menus/menu_bar.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/controls/views/header.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/list_view_tiles.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

namespace ui::gtk::a11y {

// Presents the windows and IAccessible objects of the control layer to assistive tools as ATK
// objects, and turns the layer's events into ATK signals. Each ATK object is paired with a
// node_data record: ref_child_of makes them on demand, still_in_place decides whether a kept one
// still fits its place, and release_data unlinks it when the object ends. on_event finds records
// through g_nodes and tells clients what changed since the last telling. start registers the types
// first; attach then ties a GTK window to its HWND, and detach and stop undo this.
const atk_api& at() {
    static const atk_api api;
    return api;
}

namespace bridge {

namespace {

// The bridge's own state, kept to this file.
GType g_node_type = 0, g_frame_type = 0, g_window_type = 0;
// One registered type per combination of interface bits. GLib keeps static types for the life of
// the process, so this map stays filled across stop and start; registering the same name again
// would fail.
std::map<unsigned, GType> g_types;
GObjectClass* g_node_parent = nullptr;
AtkObjectClass* g_frame_parent = nullptr;
// Top-level windows by handle, filled by attach and emptied by detach. The climb through parent
// windows in find_or_make ends at an entry here.
std::map<HWND, GtkWidget*> g_windows;
// The records that still have an ATK object, without owning them: release_data takes a record out
// before deleting it.
std::set<node_data*> g_nodes;
AtkObject* g_focused = nullptr; // the last object told focused; cleared when it goes
bool g_started = false;
// GTK leaves windows that read as tool tips out of the application's
// children: its own tips are read through the widget they describe. A tip
// of the layer (a balloon under a control) has no such widget, so the
// application lists the shown ones after GTK's windows.
std::vector<GtkWidget*> g_tips; // shown tips' windows, in the order shown
// The root class's own methods, saved when list_tips_in_root puts replacements in. Being set also
// marks that as done: saving twice would store the replacements, which would then call themselves
// without end.
gint (*g_root_n_children)(AtkObject*) = nullptr;
AtkObject* (*g_root_ref_child)(AtkObject*, gint) = nullptr;

} // namespace

GType type_of(gpointer instance) {
    return G_TYPE_FROM_INSTANCE(instance);
}

bool is_frame(AtkObject* o) {
    return g_frame_type && (at().g_type_is_a)(type_of(o), g_frame_type);
}

bool is_node(AtkObject* o) {
    return g_node_type && (at().g_type_is_a)(type_of(o), g_node_type);
}

// The record of a frame, which GTK makes itself, so it is built on first use and hung on the
// object. release_data is its destroy notifier, so it goes with the frame. Null when the widget
// has gone or detach has cleared its handle; a record made before that is still returned, marked
// dropped.
node_data* frame_data(AtkObject* frame) {
    if (auto* d =
            static_cast<node_data*>(at().g_object_get_data(reinterpret_cast<GObject*>(frame), node_key)))
        return d;
    GtkWidget* widget = at().gtk_accessible_get_widget(reinterpret_cast<GtkAccessible*>(frame));
    if (!widget) return nullptr;
    HWND hwnd = static_cast<HWND>(at().g_object_get_data(reinterpret_cast<GObject*>(widget), hwnd_key));
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    auto* d = new node_data;
    d->self = frame;
    d->hwnd = d->top = hwnd;
    // When this yields no object the record is kept all the same; alive then answers false for it
    // and the readers return empty answers.
    AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, IID_IAccessible,
                               reinterpret_cast<void**>(d->object.put()));
    VARIANT role;
    if (d->object && d->object->get_accRole(child_variant(CHILDID_SELF), &role) == S_OK) d->role = role.lVal;
    g_nodes.insert(d);
    at().g_object_set_data_full(reinterpret_cast<GObject*>(frame), node_key, d, release_data);
    return d;
}

// Null for objects that are neither nodes nor frames, and for a frame without a usable window, so
// callers have to expect it.
node_data* data_of(gpointer p) {
    auto* o = static_cast<AtkObject*>(p);
    if (is_node(o)) return reinterpret_cast<tam_node*>(o)->d;
    if (is_frame(o)) return frame_data(o);
    return nullptr;
}

// Takes null. Code that is about to ask the model checks this first, because a client can hold an
// ATK object long after its window was destroyed or detached.
bool alive(const node_data* d) {
    return d && !d->dropped && d->object && IsWindow(d->hwnd);
}

VARIANT self_of(const node_data* d) {
    return child_variant(d->id);
}

bool is_list_view(HWND hwnd) {
    char name[32] = {};
    return hwnd && GetClassName(hwnd, name, sizeof name) > 0 && std::strcmp(name, WC_LISTVIEW) == 0;
}

// The role alone does not settle it: a list view's header answers with the list role too, as
// header_of relies on. The window class tells them apart.
bool list_view_node(const node_data* d) {
    return d->what == kind::model && d->id == CHILDID_SELF && d->role == ROLE_SYSTEM_LIST && alive(d) &&
           is_list_view(d->hwnd);
}

bool grouped(const node_data* d) {
    return list_view_node(d) && SendMessage(d->hwnd, LVM_ISGROUPVIEWENABLED, 0, 0);
}

// The two style bits are used up by the four older views, so tile view cannot show in them and is
// asked for separately.
bool report_view(HWND list) {
    constexpr DWORD kViewMask = 0x0003; // icon, report, small icon or list
    return (static_cast<DWORD>(GetWindowLongPtr(list, GWL_STYLE)) & kViewMask) == LVS_REPORT &&
           SendMessage(list, LVM_GETVIEW, 0, 0) != static_cast<LRESULT>(LV_VIEW_TILE);
}

LONG row_total(HWND list) {
    return static_cast<LONG>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
}

// Asks for index 0, 1, 2 and so on until the list answers no. The place of an id in the result is
// also the child index of that group's node.
std::vector<int> group_ids(HWND list) {
    std::vector<int> ids;
    LVGROUP g;
    g.mask = LVGF_GROUPID;
    for (WPARAM i = 0; SendMessage(list, LVM_GETGROUPINFOBYINDEX, i, reinterpret_cast<LPARAM>(&g)); ++i)
        ids.push_back(g.iGroupId);
    return ids;
}

// The row counts from zero. A row the list cannot answer for reads as having no group.
int group_of_row(HWND list, LONG row) {
    LVITEM it;
    it.mask = LVIF_GROUPID;
    it.iItem = static_cast<int>(row);
    return SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it)) ? it.iGroupId : I_GROUPIDNONE;
}

// Asks for every row afresh, so the result is current but costs one message per row. Rows come in
// ascending order: with group ids 7, 9, 7 on rows 0 to 2, group 7 gives {0, 2}. A row's place in
// this result is its child index in the group.
std::vector<LONG> rows_of_group(HWND list, int id) {
    std::vector<LONG> rows;
    for (LONG i = 0, n = row_total(list); i < n; ++i) {
        if (group_of_row(list, i) == id) rows.push_back(i);
    }
    return rows;
}

std::string group_header(HWND list, int id) {
    char header[256] = {};
    LVGROUP g;
    g.mask = LVGF_HEADER;
    g.pszHeader = header;
    g.cchHeader = sizeof header;
    if (SendMessage(list, LVM_GETGROUPINFO, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&g)) < 0)
        return {};
    return header;
}

HWND header_window(HWND list) {
    return reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
}

// Maps a place on the screen to a column number. With the order {2, 0, 1}, the first cell of a row
// shows column 2. Empty when the list has no header, so its rows then have no cells.
std::vector<int> column_order(HWND list) {
    const HWND header = header_window(list);
    const auto count = header ? static_cast<int>(SendMessage(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    std::vector<int> order(static_cast<size_t>(std::max(count, 0)));
    if (count > 0)
        SendMessage(header, HDM_GETORDERARRAY, order.size(), reinterpret_cast<LPARAM>(order.data()));
    return order;
}

std::string cell_text(HWND list, LONG row, int column) {
    char cell[512] = {};
    LVITEM it;
    it.iSubItem = column;
    it.pszText = cell;
    it.cchTextMax = sizeof cell;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return cell;
}

// Only rows of a list view in report view have cells; in the other views a row is a leaf.
bool has_cells(const node_data* d) {
    return d->what == kind::model && d->id != CHILDID_SELF && d->role == ROLE_SYSTEM_LISTITEM && alive(d) &&
           is_list_view(d->hwnd) && report_view(d->hwnd);
}

// Gives up the parent's references. A child nobody else holds ends at once and runs release_data,
// which changes the parent's made set but not this map, so the loop stays valid. A child held by a
// client lives on.
void drop_children(node_data* d) {
    for (auto& [i, c] : d->children)
        at().g_object_unref(c);
    d->children.clear();
}

// Runs from node_finalize for nodes and as the data's destroy notifier for frames. Children a
// client still holds outlive this record, and their parent links are not references, so they are
// cleared here; such a child then reports no parent and index -1. The links go before
// drop_children, so that children ending there no longer reach into made.
void release_data(gpointer p) {
    auto* d = static_cast<node_data*>(p);
    g_nodes.erase(d);
    if (d->parent_data) d->parent_data->made.erase(d);
    for (node_data* c : d->made) {
        c->parent = nullptr;
        c->parent_data = nullptr;
    }
    d->made.clear();
    if (g_focused == d->self) g_focused = nullptr;
    drop_children(d);
    delete d;
}

DWORD model_state(const node_data* d) {
    VARIANT v;
    if (!alive(d)) return 0;
    if (d->what == kind::group) {
        // Off the screen when it has rows and none of them shows.
        const std::vector<LONG> rows = rows_of_group(d->hwnd, d->group_id);
        // Element ids count from one and rows from zero. For rows {3, 5} the ids 4 and 6 are
        // asked, and the first one on the screen settles it.
        for (LONG row : rows) {
            if (d->object->get_accState(child_variant(row + 1), &v) == S_OK &&
                !(static_cast<DWORD>(v.lVal) & STATE_SYSTEM_OFFSCREEN))
                return 0;
        }
        // A group without rows is not called off the screen, since there is nothing to judge it
        // by.
        return rows.empty() ? 0 : STATE_SYSTEM_OFFSCREEN;
    }
    if (d->object->get_accState(self_of(d), &v) != S_OK) return 0;
    // A cell shows and is selected with its row; the row takes the focus.
    if (d->what == kind::cell)
        return static_cast<DWORD>(v.lVal) &
               ~(STATE_SYSTEM_FOCUSED | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_MULTISELECTABLE);
    return static_cast<DWORD>(v.lVal);
}

// Both the window style and the model's state have to allow writing; either one marking the text
// read-only is enough to refuse.
bool editable(const node_data* d) {
    if (d->role != ROLE_SYSTEM_TEXT || d->id != CHILDID_SELF || !alive(d)) return false;
    return !(GetWindowLongPtr(d->hwnd, GWL_STYLE) & ES_READONLY) && !(model_state(d) & STATE_SYSTEM_READONLY);
}

// Some lists report multiple selection on their items and not on themselves. When the container's
// own state lacks it, the first item is asked, but only if accChild answers S_FALSE, meaning a
// simple element and not an object of its own.
bool multiselectable(const node_data* d) {
    if (!alive(d) || d->id != CHILDID_SELF) return false;
    if (model_state(d) & STATE_SYSTEM_MULTISELECTABLE) return true;
    LONG n = 0;
    com_ptr<IAccessible> own;
    VARIANT v;
    return d->object->get_accChildCount(&n) == S_OK && n > 0 &&
           d->object->get_accChild(child_variant(1), own.put()) == S_FALSE &&
           d->object->get_accState(child_variant(1), &v) == S_OK &&
           (static_cast<DWORD>(v.lVal) & STATE_SYSTEM_MULTISELECTABLE);
}

// Works for dead nodes as well: model_state is then 0 and the last argument is true. detach counts
// on this to tell clients that a node has gone.
std::vector<AtkStateType> states_now(const node_data* d) {
    DWORD state = model_state(d);
    if ((d->what == kind::group || interfaces_for(d->role, false, false) & has_selection) &&
        multiselectable(d))
        state |= STATE_SYSTEM_MULTISELECTABLE;
    return atk_states_for(state, d->role, editable(d), !alive(d));
}

// Compares the states with those last told and signals only the differences, losses first. Told
// {enabled, focused} and now {enabled, selected}, it sends focused off, then selected on. The new
// list is stored as the base for the next call.
void announce_states(node_data* d) {
    // A frame's states are GTK's, and GTK tells them (its going included).
    if (!is_node(d->self)) return;
    std::vector<AtkStateType> now = states_now(d);
    for (AtkStateType s : d->states) {
        if (std::find(now.begin(), now.end(), s) == now.end())
            at().atk_object_notify_state_change(d->self, s, FALSE);
    }
    for (AtkStateType s : now) {
        if (std::find(d->states.begin(), d->states.end(), s) == d->states.end())
            at().atk_object_notify_state_change(d->self, s, TRUE);
    }
    d->states = std::move(now);
}

// Who has started the bridge, each with its way to put off work. start adds an entry and stop
// removes the owner's; the bridge runs until the list is empty.
std::vector<std::pair<const void*, defer_fn>>& users() {
    static std::vector<std::pair<const void*, defer_fn>> list;
    return list;
}

// The most recent starter's function, or an empty one when nobody is left, which must not be
// called.
defer_fn deferrer() {
    return users().empty() ? defer_fn() : users().back().second;
}

// A frame whose window has a menu shows the menu bar as child 0, which moves its other children up
// by one. n_children, model_id, make_node and still_in_place must agree on this.
bool shows_bar(const node_data* d) {
    return is_frame(d->self) && d->id == CHILDID_SELF && GetMenu(d->hwnd);
}

// Also stores the count in the record, so children_changed has to read the old one before calling
// this. Cells have no children, and a row has one per column.
gint n_children(node_data* d) {
    LONG n = 0;
    if (!alive(d) || d->what == kind::cell) return 0;
    if (d->what == kind::group) return static_cast<gint>(rows_of_group(d->hwnd, d->group_id).size());
    if (d->id != CHILDID_SELF) return has_cells(d) ? static_cast<gint>(column_order(d->hwnd).size()) : 0;
    if (d->object->get_accChildCount(&n) != S_OK) return 0;
    gint count = static_cast<gint>(n) + (shows_bar(d) ? 1 : 0);
    // Grouped, the groups stand in the rows' place.
    if (grouped(d))
        count += static_cast<gint>(group_ids(d->hwnd).size()) - static_cast<gint>(row_total(d->hwnd));
    // The header follows the rows: its place moves when they come or go.
    if (count != d->count && d->header >= 0) {
        // When the header cannot be found the last known place is kept, so a table does not lose
        // its header mark here.
        const gint header = header_index(d);
        if (header >= 0) d->header = header;
    }
    d->count = count;
    return d->count;
}

// Turns a child's place into the model's id, which counts from one; 0 means the place has no such
// id. Plainly, index 0 is id 1; beside a menu bar, index 1 is id 1. In a list of 10 rows in 3
// groups, indexes 0 to 2 are groups and give 0, and index 3 gives 10 + 0 + 1 = 11, the first child
// window.
LONG model_id(node_data* parent, gint index) {
    if (parent->what == kind::group) {
        const std::vector<LONG> rows = rows_of_group(parent->hwnd, parent->group_id);
        return index >= 0 && static_cast<size_t>(index) < rows.size() ? rows[static_cast<size_t>(index)] + 1
                                                                      : 0;
    }
    if (parent->what == kind::cell || parent->id != CHILDID_SELF) return 0;
    if (grouped(parent)) {
        const auto groups = static_cast<gint>(group_ids(parent->hwnd).size());
        return index < groups ? 0 : row_total(parent->hwnd) + (index - groups) + 1;
    }
    return shows_bar(parent) ? index : index + 1;
}

LONG role_of(IAccessible* object, LONG id) {
    VARIANT v;
    return object->get_accRole(child_variant(id), &v) == S_OK ? v.lVal : 0;
}

// The header's place in the ungrouped numbering, counted from zero, or -1. With 12 children, ids
// 12 down to 9 are tried, and a header at id 12 gives 11. The search ends at the first child
// without an object of its own, since that is already a row.
gint header_of(IAccessible* list) {
    LONG n = 0;
    if (list->get_accChildCount(&n) != S_OK) return -1;
    // Child windows follow the rows; only the last few can be it.
    for (LONG id = n; id >= 1 && id > n - 4; --id) {
        com_ptr<IAccessible> child;
        if (list->get_accChild(child_variant(id), child.put()) != S_OK || !child) break;
        LONG count = 0;
        if (role_of(child.get(), CHILDID_SELF) == ROLE_SYSTEM_LIST &&
            child->get_accChildCount(&count) == S_OK && count > 0 &&
            role_of(child.get(), 1) == ROLE_SYSTEM_COLUMNHEADER)
            return static_cast<gint>(id - 1);
    }
    return -1;
}

// Moves the place into the grouped numbering, the reverse of model_id. With 10 rows and 3 groups,
// a header at place 10 ends up at 10 - 10 + 3 = 3.
gint header_index(node_data* d) {
    const gint at = header_of(d->object.get());
    if (at < 0 || !grouped(d)) return at;
    return at - static_cast<gint>(row_total(d->hwnd)) + static_cast<gint>(group_ids(d->hwnd).size());
}

// Joins record and object and returns the object with its creation reference, which ref_child_of
// stores in the parent's children. The parent links and made are plain pointers that release_data
// clears.
AtkObject* finish_node(node_data* parent, node_data* c, unsigned bits, AtkRole role) {
    auto* o = static_cast<AtkObject*>(at().g_object_new(type_for(bits), nullptr));
    reinterpret_cast<tam_node*>(o)->d = c;
    c->self = o;
    o->role = role;
    c->parent = parent->self;
    c->parent_data = parent;
    parent->made.insert(c);
    // What is true at the start is recorded without a signal, so that later announcements carry
    // only what changed after the object was made.
    c->states = states_now(c);
    if (bits & has_text) c->text_told = text_of(c);
    g_nodes.insert(c);
    return o;
}

// Makes the node for one place; ref_child_of has checked the range. The parent decides the kind: a
// row has cells, a grouped list has groups before its child windows, and a frame may have a menu
// bar first. A row inside a group takes the last path, where model_id turns its place in the group
// into the list's row id.
AtkObject* make_node(node_data* parent, gint index) {
    auto* c = new node_data;
    c->top = parent->top;
    c->index = index;
    if (parent->what == kind::model && parent->id != CHILDID_SELF) {
        // A cell of the row.
        const std::vector<int> order = column_order(parent->hwnd);
        c->what = kind::cell;
        // A cell keeps its row's object, window and id and differs only in kind and column.
        // Searches by window and id must therefore look at the kind too, as find does.
        c->object = parent->object;
        c->id = parent->id;
        c->hwnd = parent->hwnd;
        c->column = static_cast<size_t>(index) < order.size() ? order[static_cast<size_t>(index)] : index;
        return finish_node(parent, c, has_table_cell, ATK_ROLE_TABLE_CELL);
    }
    if (grouped(parent)) {
        const std::vector<int> ids = group_ids(parent->hwnd);
        if (static_cast<size_t>(index) < ids.size()) {
            c->what = kind::group;
            c->object = parent->object;
            c->hwnd = parent->hwnd;
            c->group_id = ids[static_cast<size_t>(index)];
            return finish_node(parent, c, has_selection, ATK_ROLE_GROUPING);
        }
    }
    com_ptr<IAccessible> own;
    const bool bar = shows_bar(parent);
    const VARIANT child = child_variant(model_id(parent, index));
    if (bar && index == 0) {
        menu_accessible_object(parent->hwnd, GetMenu(parent->hwnd), true, c->object.put());
        c->hwnd = parent->hwnd;
    } else if (parent->object->get_accChild(child, own.put()) == S_OK && own) {
        // The child has an object of its own and is addressed as itself. When its window cannot be
        // told, the parent's is used.
        c->object = own;
        HWND h = nullptr;
        c->hwnd = WindowFromAccessibleObject(own.get(), &h) == S_OK ? h : parent->hwnd;
    } else {
        // No object of its own: the child is a simple element, reached through the parent's object
        // by id.
        c->object = parent->object;
        c->id = child.lVal;
        c->hwnd = parent->hwnd;
    }
    VARIANT role;
    if (c->object && c->object->get_accRole(self_of(c), &role) == S_OK) c->role = role.lVal;
    std::string action;
    const bool acts =
        c->object && c->object->get_accDefaultAction(self_of(c), &action) == S_OK && !action.empty();
    unsigned bits = interfaces_for(c->role, acts || is_expander(c), editable(c));
    if (c->role == ROLE_SYSTEM_LIST && c->id == CHILDID_SELF) {
        // A list becomes a table only if it has a header now. The interfaces are part of the
        // object's type, which is settled when the object is made.
        c->header = c->object ? header_index(c) : -1;
        if (c->header >= 0) bits |= has_table;
    }
    return finish_node(parent, c, bits, atk_role_for(c->role));
}

// Tells whether the node kept for a place still stands for what is there: cells are compared by
// column, groups by id, and objects of their own by window. Without it, a client would go on
// reading the old column after columns were moved.
bool still_in_place(node_data* parent, gint index, const node_data* c) {
    if (parent->what == kind::model && parent->id != CHILDID_SELF) {
        const std::vector<int> order = column_order(parent->hwnd);
        return c->what == kind::cell && static_cast<size_t>(index) < order.size() &&
               c->column == order[static_cast<size_t>(index)];
    }
    if (grouped(parent)) {
        const std::vector<int> ids = group_ids(parent->hwnd);
        if (static_cast<size_t>(index) < ids.size())
            return c->what == kind::group && c->group_id == ids[static_cast<size_t>(index)];
    }
    // A group node left over from when the list was grouped does not fit a row or a child window.
    if (c->what != kind::model) return false;
    const bool bar = shows_bar(parent);
    if (bar && index == 0) return true;
    const LONG id = model_id(parent, index);
    com_ptr<IAccessible> own;
    if (parent->object->get_accChild(child_variant(id), own.put()) == S_OK && own) {
        HWND h = nullptr;
        return c->id == CHILDID_SELF && WindowFromAccessibleObject(own.get(), &h) == S_OK && h == c->hwnd;
    }
    // Simple elements match by number, not by content: in a plain list the node at place 4 answers
    // for id 5, whichever row that now is.
    return c->id == id;
}

// Returns a new reference that the caller has to release, or null out of range. The children map
// holds a reference of its own, so a node stays the same object between calls until still_in_place
// rejects it or the parent lets go.
AtkObject* ref_child_of(node_data* d, gint i) {
    if (!d || i < 0 || i >= n_children(d)) return nullptr;
    auto it = d->children.find(i);
    if (it != d->children.end() && !still_in_place(d, i, data_of(it->second))) {
        at().g_object_unref(it->second);
        d->children.erase(it);
        it = d->children.end();
    }
    if (it == d->children.end()) it = d->children.emplace(i, make_node(d, i)).first;
    return static_cast<AtkObject*>((at().g_object_ref)(it->second));
}

// Finds or makes the node of a row counted from zero. In a grouped list it goes through the group:
// if that group holds rows {0, 2}, row 2 is its child 1. Null when the row belongs to no group.
// The references are dropped at once, since the parent's children keep the nodes, so the result is
// borrowed.
node_data* row_node(node_data* list, LONG row) {
    node_data* parent = list;
    gint index = static_cast<gint>(row);
    if (grouped(list)) {
        const std::vector<int> ids = group_ids(list->hwnd);
        const auto g = std::find(ids.begin(), ids.end(), group_of_row(list->hwnd, row));
        if (g == ids.end()) return nullptr;
        AtkObject* group = ref_child_of(list, static_cast<gint>(g - ids.begin()));
        if (!group) return nullptr;
        at().g_object_unref(group);
        parent = data_of(group);
        const std::vector<LONG> rows = rows_of_group(list->hwnd, *g);
        index = static_cast<gint>(std::find(rows.begin(), rows.end(), row) - rows.begin());
    }
    AtkObject* o = ref_child_of(parent, index);
    if (!o) return nullptr;
    at().g_object_unref(o);
    return data_of(o);
}

AtkObject* ref_row(node_data* list, LONG row) {
    node_data* d = row_node(list, row);
    return d ? static_cast<AtkObject*>((at().g_object_ref)(d->self)) : nullptr;
}

// From a row, cell or group to the record of the list itself, which shares their window. Null when
// that record has not been made.
node_data* list_of(const node_data* d) {
    return find(d->hwnd, CHILDID_SELF);
}

gint node_n_children(AtkObject* o) {
    return n_children(data_of(o));
}

AtkObject* node_ref_child(AtkObject* o, gint i) {
    return ref_child_of(data_of(o), i);
}

// The text is kept in the record because ATK expects a string the object owns; the pointer holds
// until the name is next read. A cell's row is its id less one, as ids count from one.
const gchar* node_name(AtkObject* o) {
    node_data* d = data_of(o);
    if (!alive(d)) return nullptr;
    d->name.clear();
    if (d->what == kind::group)
        d->name = group_header(d->hwnd, d->group_id);
    else if (d->what == kind::cell)
        d->name = cell_text(d->hwnd, d->id - 1, d->column);
    else
        d->object->get_accName(self_of(d), &d->name);
    return d->name.c_str();
}

const gchar* node_description(AtkObject* o) {
    node_data* d = data_of(o);
    if (!alive(d)) return nullptr;
    d->description.clear();
    if (d->what == kind::model) d->object->get_accDescription(self_of(d), &d->description);
    return d->description.c_str();
}

// Offers one attribute, for live regions: a setting of 1 becomes "polite" and 2 "assertive";
// anything else, or no annotation, gives none. List and strings come from GLib's allocator because
// ATK callers free the set with GLib.
AtkAttributeSet* node_attributes(AtkObject* o) {
    node_data* d = data_of(o);
    if (!alive(d) || d->what != kind::model || d->id != CHILDID_SELF || !d->hwnd) return nullptr;
    const std::optional<acc::annotation> live =
        acc::window_annotation(d->hwnd, OBJID_CLIENT, CHILDID_SELF, PROPID_UIA_LIVESETTING);
    const LONG* level = live ? std::get_if<LONG>(&*live) : nullptr;
    if (!level || (*level != 1 && *level != 2)) return nullptr;
    auto* attribute = static_cast<AtkAttribute*>(at().g_malloc0(sizeof(AtkAttribute)));
    attribute->name = at().g_strdup("live");
    attribute->value = at().g_strdup(*level == 2 ? "assertive" : "polite");
    return at().g_slist_prepend(nullptr, attribute);
}

AtkObject* node_parent(AtkObject* o) {
    node_data* d = data_of(o);
    return d ? d->parent : nullptr;
}

gint node_index(AtkObject* o) {
    node_data* d = data_of(o);
    return d && d->parent ? d->index : -1;
}

// Hands out a fresh set that belongs to the caller.
AtkStateSet* node_states(AtkObject* o) {
    AtkStateSet* set = at().atk_state_set_new();
    if (node_data* d = data_of(o)) {
        for (AtkStateType s : states_now(d))
            at().atk_state_set_add_state(set, s);
    }
    return set;
}

// The record goes before the parent class's finalize, which takes the ATK object apart.
void node_finalize(GObject* o) {
    if (node_data* d = reinterpret_cast<tam_node*>(o)->d) release_data(d);
    reinterpret_cast<tam_node*>(o)->d = nullptr;
    g_node_parent->finalize(o);
}

// Runs once, for the base node type. The types made by type_for pass no class_init and inherit
// these methods, so g_node_parent stays ATK's own class. Were it to run for them too,
// node_finalize would chain to itself.
void node_class_init(gpointer klass, gpointer) {
    g_node_parent = static_cast<GObjectClass*>(at().g_type_class_peek_parent(klass));
    static_cast<GObjectClass*>(klass)->finalize = node_finalize;
    auto* k = static_cast<AtkObjectClass*>(klass);
    k->get_name = node_name;
    k->get_description = node_description;
    k->get_attributes = node_attributes;
    k->get_parent = node_parent;
    k->get_n_children = node_n_children;
    k->ref_child = node_ref_child;
    k->get_index_in_parent = node_index;
    k->ref_state_set = node_states;
}

AtkStateSet* frame_states(AtkObject* o) {
    node_data* d = data_of(o);
    AtkStateSet* set = g_frame_parent->ref_state_set(o);
    // GTK answers nothing for a window whose widget has gone.
    if (!set) set = at().atk_state_set_new();
    if (!at().gtk_accessible_get_widget(reinterpret_cast<GtkAccessible*>(o)) || (d && !alive(d)))
        at().atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
}

AtkRole frame_role(AtkObject* o) {
    // Reads the stored record directly, since data_of would build one just because somebody asked
    // for a role. Without a record the window's class name decides.
    const auto* d = static_cast<const node_data*>(at().g_object_get_data(reinterpret_cast<GObject*>(o), node_key));
    GtkWidget* w = at().gtk_accessible_get_widget(reinterpret_cast<GtkAccessible*>(o));
    const bool tip = d ? d->role == ROLE_SYSTEM_TOOLTIP : w && tip_window(w);
    return tip ? ATK_ROLE_TOOL_TIP : g_frame_parent->get_role(o);
}

// The shown tips that GTK does not list itself, so that none appears twice. It has to use the
// saved root methods, as the replaced ones call back into this. The objects returned are borrowed.
std::vector<AtkObject*> tips_left_out(AtkObject* root) {
    std::vector<AtkObject*> out;
    const gint listed = g_root_n_children(root);
    for (GtkWidget* w : g_tips) {
        AtkObject* tip = at().gtk_widget_get_accessible(w);
        bool found = false;
        for (gint i = 0; i < listed && !found; ++i) {
            AtkObject* c = g_root_ref_child(root, i);
            found = c == tip;
            if (c) at().g_object_unref(c);
        }
        if (!found) out.push_back(tip);
    }
    return out;
}

gint root_n_children(AtkObject* root) {
    return g_root_n_children(root) + static_cast<gint>(tips_left_out(root).size());
}

// GTK's own children keep their places and the tips come after. With 2 windows listed, index 2 is
// the first tip left out.
AtkObject* root_ref_child(AtkObject* root, gint i) {
    const gint listed = g_root_n_children(root);
    if (i < listed) return g_root_ref_child(root, i);
    const std::vector<AtkObject*> tips = tips_left_out(root);
    const auto k = static_cast<size_t>(i - listed);
    return k < tips.size() ? static_cast<AtkObject*>((at().g_object_ref)(tips[k])) : nullptr;
}

// Replaces methods in the class of the root, not in one object, and does so once for the process.
// stop does not undo it; with no tips in g_tips the replacements answer just what GTK does.
void list_tips_in_root() {
    AtkObject* root = at().atk_get_root();
    if (!root || g_root_n_children) return;
    auto* k = reinterpret_cast<AtkObjectClass*>(G_OBJECT_GET_CLASS(root));
    g_root_n_children = k->get_n_children;
    g_root_ref_child = k->ref_child;
    k->get_n_children = root_n_children;
    k->ref_child = root_ref_child;
}

// The tip's place among the application's children, or -1 when it is not in g_tips or GTK lists it
// already.
gint root_index_of(AtkObject* root, AtkObject* tip) {
    const std::vector<AtkObject*> tips = tips_left_out(root);
    const auto it = std::find(tips.begin(), tips.end(), tip);
    return it == tips.end() ? -1 : g_root_n_children(root) + static_cast<gint>(it - tips.begin());
}

bool tip_window(GtkWidget* w) {
    const HWND hwnd = static_cast<HWND>(at().g_object_get_data(reinterpret_cast<GObject*>(w), hwnd_key));
    char name[32] = {};
    return hwnd && GetClassName(hwnd, name, sizeof name) > 0 && std::strcmp(name, "tooltips_class32") == 0;
}

void on_map(GtkWidget* w, gpointer) {
    if (!g_started || !g_root_n_children || !tip_window(w) ||
        std::find(g_tips.begin(), g_tips.end(), w) != g_tips.end())
        return;
    AtkObject* frame = at().gtk_widget_get_accessible(w);
    AtkObject* root = at().atk_get_root();
    if (!root || !is_frame(frame) || frame_role(frame) != ATK_ROLE_TOOL_TIP) return;
    // The tip has to be in the list before its index is asked for, as root_index_of looks there.
    // With -1 GTK lists the window itself and no signal is added.
    g_tips.push_back(w);
    const gint at_index = root_index_of(root, frame);
    if (at_index < 0) return;
    at().atk_object_set_parent(frame, root);
    at().g_signal_emit_by_name(root, "children-changed::add", at_index, frame);
}

void on_unmap(GtkWidget* w, gpointer) {
    const auto it = std::find(g_tips.begin(), g_tips.end(), w);
    if (it == g_tips.end()) return;
    AtkObject* frame = at().gtk_widget_get_accessible(w);
    AtkObject* root = at().atk_get_root();
    // Read while the tip is still listed, so that the signal names the place it had. The entry
    // goes before the signal, so that a client asking back no longer finds it.
    const gint at_index = root ? root_index_of(root, frame) : -1;
    g_tips.erase(std::find(g_tips.begin(), g_tips.end(), w));
    if (at_index >= 0) at().g_signal_emit_by_name(root, "children-changed::remove", at_index, frame);
}

// Replaces only the children, states and role; name and the rest stay as GTK answers them.
void frame_class_init(gpointer klass, gpointer) {
    g_frame_parent = static_cast<AtkObjectClass*>(at().g_type_class_peek_parent(klass));
    auto* k = static_cast<AtkObjectClass*>(klass);
    k->get_n_children = node_n_children;
    k->ref_child = node_ref_child;
    k->ref_state_set = frame_states;
    k->get_role = frame_role;
}

// Makes GTK create frame objects for windows of this type. GLib runs it when the class is first
// used, by which time start has registered g_frame_type.
void window_class_init(gpointer klass, gpointer) {
    at().gtk_widget_class_set_accessible_type(static_cast<GtkWidgetClass*>(klass), g_frame_type);
}

// Registers a subtype whose sizes are read from the parent at run time. GLib refuses an instance
// smaller than the parent's, and the larger of the two sizes prevents that when the caller asks
// for less.
GType derive(GType parent, const char* name, GClassInitFunc class_init, guint instance_size) {
    GTypeQuery q;
    at().g_type_query(parent, &q);
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(q.class_size);
    info.class_init = class_init;
    info.instance_size = static_cast<guint16>(std::max(q.instance_size, instance_size));
    return at().g_type_register_static(parent, name, &info, static_cast<GTypeFlags>(0));
}

void add_interface(GType type, GType iface, GInterfaceInitFunc init) {
    GInterfaceInfo info{init, nullptr, nullptr};
    at().g_type_add_interface_static(type, iface, &info);
}

// The bits are part of the name, as GLib type names must be unique. Every type gets the component
// interface; the others follow the bits. All are added before the first object of the type is
// made.
GType type_for(unsigned bits) {
    auto it = g_types.find(bits);
    if (it != g_types.end()) return it->second;
    const std::string name = "TamberlyneAccessible" + std::to_string(bits);
    const GType t = derive(g_node_type, name.c_str(), nullptr);
    add_interface(t, at().atk_component_get_type(), component_init);
    if (bits & has_action) add_interface(t, at().atk_action_get_type(), action_init);
    if (bits & has_text) add_interface(t, at().atk_text_get_type(), text_init);
    if (bits & has_editable_text) add_interface(t, at().atk_editable_text_get_type(), editable_init);
    if (bits & has_value) add_interface(t, at().atk_value_get_type(), value_init);
    if (bits & has_selection) add_interface(t, at().atk_selection_get_type(), selection_init);
    if (bits & has_table) add_interface(t, at().atk_table_get_type(), table_init);
    if (bits & has_table_cell) add_interface(t, at().atk_table_cell_get_type(), table_cell_init);
    g_types.emplace(bits, t);
    return t;
}

// Looks only among records already made, so null usually means that no client has asked for this
// element and nothing needs telling. Cells share window and id with their row and are passed over.
node_data* find(HWND hwnd, LONG id) {
    for (node_data* d : g_nodes) {
        if (d->hwnd == hwnd && d->id == id && d->what == kind::model && !d->dropped) return d;
    }
    return nullptr;
}

// Unlike frame_data, this does not build a record. Until a client has read the frame it gives
// null, and events below that window make no nodes.
node_data* read_frame(GtkWidget* window) {
    auto* frame = reinterpret_cast<GObject*>(at().gtk_widget_get_accessible(window));
    return frame ? static_cast<node_data*>(at().g_object_get_data(frame, node_key)) : nullptr;
}

// For events that must reach a client even if the element was not read before. An item goes
// through its window's node; a window climbs its parents to an attached one, and the nodes in
// between are made on the way back down. Null when the top frame has no record. The depth limit
// bounds the climb.
node_data* find_or_make(HWND hwnd, LONG id, int depth) {
    if (node_data* d = find(hwnd, id)) return d;
    if (!IsWindow(hwnd) || depth > 64) return nullptr;
    if (id != CHILDID_SELF) {
        node_data* owner = find_or_make(hwnd, CHILDID_SELF, depth + 1);
        if (!owner || owner->id != CHILDID_SELF) return nullptr;
        if (grouped(owner)) return row_node(owner, id - 1);
        AtkObject* c = ref_child_of(owner, static_cast<gint>(id - 1));
        if (!c) return nullptr;
        at().g_object_unref(c); // the parent keeps it
        return data_of(c);
    }
    auto w = g_windows.find(hwnd);
    if (w != g_windows.end()) return read_frame(w->second);
    const HWND parent_window = GetParent(hwnd);
    if (!parent_window) return nullptr;
    node_data* parent = find_or_make(parent_window, CHILDID_SELF, depth + 1);
    if (!parent) return nullptr;
    for (gint i = 0, n = n_children(parent); i < n; ++i) {
        auto it = parent->children.find(i);
        if (it == parent->children.end()) {
            // Items (rows) come before child windows and have no window of
            // their own: only what answers with an object of its own is made.
            com_ptr<IAccessible> own;
            const LONG id = model_id(parent, i);
            if (id < 1 || parent->object->get_accChild(child_variant(id), own.put()) != S_OK) continue;
            AtkObject* made = ref_child_of(parent, i);
            if (!made) continue;
            // The parent's children keep the node, so the loop can go on with the borrowed
            // pointer.
            at().g_object_unref(made);
            it = parent->children.find(i);
        }
        node_data* c = data_of(it->second);
        if (c && c->hwnd == hwnd && c->id == CHILDID_SELF && c->what == kind::model) return c;
    }
    return nullptr;
}

// Makes sure the named change is told even when it is already on record, say because the node was
// made after the state was set. The record is first bent to the opposite, and announce_states then
// sees a difference. If the model does not agree with the event, no difference remains and nothing
// is said about that state.
void announce_change(node_data* d, AtkStateType state, bool on) {
    if (on)
        std::erase(d->states, state);
    else if (std::find(d->states.begin(), d->states.end(), state) == d->states.end())
        d->states.push_back(state);
    announce_states(d);
}

// The old holder gives up its focus first, so that clients do not see two focused objects at once.
void move_focus(node_data* d) {
    if (g_focused && g_focused != d->self) {
        if (node_data* old = data_of(g_focused); old && alive(old)) announce_states(old);
    }
    announce_change(d, ATK_STATE_FOCUSED, true);
    // An item (a row) takes the focus inside its container, which tells
    // readers that follow it (a grouped list, not the row's group).
    if (d->id != CHILDID_SELF && d->parent && d->parent_data && alive(d->parent_data)) {
        node_data* owner = d->parent_data->what == kind::group ? list_of(d) : d->parent_data;
        if (owner) at().g_signal_emit_by_name(owner->self, "active-descendant-changed", d->self);
    }
    g_focused = d->self; // let go of when its object goes
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    at().atk_focus_tracker_notify(d->self);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Tells of a changed child count with a single signal. From 5 children to 3, the nodes at places 3
// and 4 are let go and a removal at 3 is sent, with the first of those nodes that had been made,
// or null. The old count is read first, as n_children overwrites it.
void children_changed(node_data* d) {
    const gint before = std::max(d->count, d->children.empty() ? 0 : d->children.rbegin()->first + 1);
    const gint now = n_children(d);
    AtkObject* gone = nullptr;
    for (auto it = d->children.lower_bound(now); it != d->children.end();) {
        // Held until the signal has been sent; the parent's reference goes in the next line and
        // could be the last.
        if (!gone) gone = static_cast<AtkObject*>((at().g_object_ref)(it->second));
        at().g_object_unref(it->second);
        it = d->children.erase(it);
    }
    if (now < before || gone) {
        at().g_signal_emit_by_name(d->self, "children-changed::remove", now, gone);
    } else if (now > before) {
        AtkObject* added = ref_child_of(d, now - 1);
        at().g_signal_emit_by_name(d->self, "children-changed::add", now - 1, added);
        if (added) at().g_object_unref(added);
    }
    // The same number in another order: the elements are read by place, so
    // every object already answers for what is now there.
    if (gone) at().g_object_unref(gone);
}

void text_replaced(node_data* d) {
    std::string now = text_of(d);
    if (now == d->text_told) return;
    // The new text is stored before the signals, so that a client's answer to them cannot make the
    // same change be told again. Lengths are in characters, as ATK's text offsets are, not in
    // bytes.
    const std::string old = std::exchange(d->text_told, now);
    if (!old.empty())
        at().g_signal_emit_by_name(d->self, "text-remove", 0, static_cast<gint>(char_count(old)), old.c_str());
    if (!now.empty())
        at().g_signal_emit_by_name(d->self, "text-insert", 0, static_cast<gint>(char_count(now)), now.c_str());
}

// Most events use find: an element without a node has no client waiting. Focus and selection use
// find_or_make, since a reader follows them to elements it has not seen.
void on_event(const acc::win_event& e) {
    if (!g_started || e.object_id != OBJID_CLIENT) return;
    switch (e.event) {
    case EVENT_OBJECT_FOCUS:
        if (node_data* d = find_or_make(e.hwnd, e.child_id)) move_focus(d);
        break;
    case EVENT_OBJECT_STATECHANGE:
        if (node_data* d = find(e.hwnd, e.child_id)) announce_states(d);
        break;
    case EVENT_OBJECT_NAMECHANGE:
        if (node_data* d = find(e.hwnd, e.child_id)) {
            at().g_object_notify(reinterpret_cast<GObject*>(d->self), "accessible-name");
            if (!is_edit(d) && interfaces_for(d->role, false, false) & has_text) text_replaced(d);
        }
        break;
    case EVENT_OBJECT_VALUECHANGE:
        if (node_data* d = find(e.hwnd, e.child_id)) {
            at().g_object_notify(reinterpret_cast<GObject*>(d->self), "accessible-value");
            // A reader hears a drop-down's new choice as its new text.
            if (is_drop_down(d)) text_replaced(d);
        }
        break;
    case EVENT_OBJECT_SELECTION:
    case EVENT_OBJECT_SELECTIONADD:
    case EVENT_OBJECT_SELECTIONREMOVE:
    case EVENT_OBJECT_SELECTIONWITHIN:
        // Every item named gets its own event, made or not before: a reader
        // that follows the selection item by item has seen none of them.
        if (node_data* item = e.child_id != CHILDID_SELF ? find_or_make(e.hwnd, e.child_id) : nullptr) {
            // This event does not say which way the item went, so only a real difference is told.
            // The others name the direction and go through announce_change.
            if (e.event == EVENT_OBJECT_SELECTIONWITHIN)
                announce_states(item);
            else
                announce_change(item, ATK_STATE_SELECTED, e.event != EVENT_OBJECT_SELECTIONREMOVE);
        }
        if (node_data* d = find(e.hwnd, CHILDID_SELF))
            at().g_signal_emit_by_name(d->self, "selection-changed");
        if (node_data* item = e.child_id != CHILDID_SELF ? find(e.hwnd, e.child_id) : nullptr;
            item && item->parent_data && item->parent_data->what == kind::group)
            at().g_signal_emit_by_name(item->parent_data->self, "selection-changed");
        break;
    case EVENT_OBJECT_REORDER:
        if (node_data* d = find(e.hwnd, CHILDID_SELF)) {
            // A grouped list's groups hold its rows.
            std::vector<node_data*> groups;
            // Gathered before any signal is sent: a client answering one may ask for children
            // again and so change the map this loop walks.
            for (const auto& [i, c] : d->children) {
                if (node_data* g = data_of(c); g && g->what == kind::group) groups.push_back(g);
            }
            for (node_data* g : groups)
                children_changed(g);
            children_changed(d);
        }
        break;
    case EVENT_OBJECT_CREATE:
    case EVENT_OBJECT_DESTROY:
        if (e.child_id == CHILDID_SELF) {
            // A window coming or going changes the children of its parent, so the parent's node is
            // the one to tell.
            if (node_data* d = find(GetParent(e.hwnd), CHILDID_SELF)) children_changed(d);
        }
        break;
    default:
        break;
    }
}

} // namespace bridge

using namespace bridge;

// The bridge is on unless one of the two settings turns it off. Null stands for unset, and other
// values change nothing: "0" for the first still gives true.
bool wanted(const char* no_at_bridge, const char* gtk_a11y) {
    if (no_at_bridge && std::strcmp(no_at_bridge, "1") == 0) return false;
    if (gtk_a11y && std::strcmp(gtk_a11y, "none") == 0) return false;
    return true;
}

// Every successful call has to be matched by a stop with the same owner. False means that the
// library could not be loaded; the owner is then not recorded.
bool start(const void* owner, std::function<void(std::function<void()>)> defer) {
    if (g_started) {
        users().emplace_back(owner, std::move(defer));
        return true;
    }
    if (!at().library.loaded()) return false;
    // The types outlive stop, so a later start reuses them.
    if (!g_node_type) {
        g_node_type =
            derive(at().atk_object_get_type(), "TamberlyneAccessible", node_class_init, sizeof(tam_node));
        g_frame_type =
            derive(at().gtk_window_accessible_get_type(), "TamberlyneFrameAccessible", frame_class_init);
        g_window_type = derive(at().gtk_window_get_type(), "TamberlyneWindow", window_class_init);
    }
    users().emplace_back(owner, std::move(defer));
    acc::set_event_sink(on_event);
    list_tips_in_root();
    g_started = true;
    return true;
}

// Removes the owner's entries and takes the bridge down only when no user is left. The event sink
// goes first, so that no event arrives while nodes are being let go.
void stop(const void* owner) {
    std::erase_if(users(), [owner](const auto& u) { return u.first == owner; });
    if (!g_started || !users().empty()) return;
    acc::set_event_sink(nullptr);
    // The handles are copied because detach erases from g_windows, which would upset a loop over
    // it.
    std::vector<HWND> windows;
    for (const auto& [hwnd, widget] : g_windows)
        windows.push_back(hwnd);
    for (HWND hwnd : windows)
        detach(hwnd);
    g_started = false;
}

// Zero, GLib's invalid type, while the bridge is not running; no window can be made from it.
GType window_type() {
    return g_started ? g_window_type : 0;
}

// Counts the records now alive, frames included; it falls again as objects end.
std::size_t objects_made() {
    return g_nodes.size();
}

// Has to come before the window is shown, or on_map misses a tip. The handle is stored on the
// widget because frame_data and tip_window start from there; it is not owned, hence no destroy
// notifier.
void attach(GtkWidget* window, HWND hwnd) {
    at().g_object_set_data_full(reinterpret_cast<GObject*>(window), hwnd_key, hwnd, nullptr);
    g_windows[hwnd] = window;
    at().g_signal_connect_data(window, "map", G_CALLBACK(on_map), nullptr, nullptr, GConnectFlags{});
    at().g_signal_connect_data(window, "unmap", G_CALLBACK(on_unmap), nullptr, nullptr, GConnectFlags{});
}

// An unknown or already detached handle is ignored, so calling twice does no harm.
void detach(HWND hwnd) {
    auto w = g_windows.find(hwnd);
    if (w == g_windows.end()) return;
    // A frame asked after this reads nothing: children made while GTK
    // takes the window down would outlive their parent.
    at().g_object_set_data_full(reinterpret_cast<GObject*>(w->second), hwnd_key, nullptr, nullptr);
    std::erase(g_tips, w->second);
    g_windows.erase(w);
    std::vector<node_data*> gone;
    for (node_data* d : g_nodes) {
        if (d->top == hwnd) gone.push_back(d);
    }
    // Held while they turn defunct: letting go of one's children may end
    // another of the list.
    for (node_data* d : gone)
        (at().g_object_ref)(d->self);
    for (node_data* d : gone) {
        // Set before announcing, so that alive fails and clients hear the node turn defunct.
        // Objects that clients keep holding answer empty from here on, and find no longer returns
        // them.
        d->dropped = true;
        d->object.reset();
        if (is_node(d->self)) announce_states(d);
        drop_children(d);
    }
    for (node_data* d : gone)
        at().g_object_unref(d->self);
}

} // namespace ui::gtk::a11y
