// The bridge's ATK objects: one per accessible object or simple element of
// the model, made when a client first asks for it and kept by its parent
// until the window goes. Each object's type carries only the interfaces its
// role answers (a slider has a value, an edit has text), so that a client
// asking for an interface learns what the control is. The application's
// children are GTK's windows and the layer's shown tool tips.
#include "platform/ui/backend/gtk/accessibility/atk_bridge.h"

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

const atk_api& at() {
    static const atk_api api;
    return api;
}

namespace {

constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

constexpr const char* node_key = "tamberlyne-node";
constexpr const char* hwnd_key = "tamberlyne-hwnd";

// What a node stands for: an object or simple element of the model, or
// what the bridge reads of a list view beyond the model's rows: a group of
// rows under its header, or one cell of a row.
enum class kind { model, group, cell };

struct node_data {
    AtkObject* self = nullptr;
    kind what = kind::model;
    // A group's and a cell's object and id are their list's and, for a
    // cell, its row's; group_id names the group, column the cell's column.
    int group_id = 0;
    int column = -1;
    // The element's own object; for a simple element, its parent's object,
    // which answers for it under id.
    com_ptr<IAccessible> object;
    LONG id = CHILDID_SELF;
    HWND hwnd = nullptr; // the window whose object `object` is
    HWND top = nullptr;  // its top-level window
    // A parent keeps its children, not the other way: a child's link to its
    // parent is cut when the parent goes, through made.
    AtkObject* parent = nullptr;
    node_data* parent_data = nullptr;
    std::set<node_data*> made; // the children this one made that are alive
    gint index = -1;
    LONG role = 0;
    gint header = -1;                    // a report list's child that holds the column headers
    gint count = 0;                      // children when last counted, for a change's signal
    std::map<gint, AtkObject*> children; // made so far, a reference each
    std::vector<AtkStateType> states;    // as last announced
    // What the const texts of ATK's getters point to until the next call.
    std::string name, description, action, keys;
    std::string text_told; // a label's or status bar's text, as readers last heard it
    bool dropped = false;
};

struct tam_node {
    AtkObject parent_instance;
    node_data* d;
};

GType g_node_type = 0, g_frame_type = 0, g_window_type = 0;
std::map<unsigned, GType> g_types;
GObjectClass* g_node_parent = nullptr;
AtkObjectClass* g_frame_parent = nullptr;
std::map<HWND, GtkWidget*> g_windows;
std::set<node_data*> g_nodes;
AtkObject* g_focused = nullptr; // the last object told focused; cleared when it goes
bool g_started = false;

GType type_of(gpointer instance) {
    return G_TYPE_FROM_INSTANCE(instance);
}

bool is_frame(AtkObject* o) {
    return g_frame_type && (at().g_type_is_a)(type_of(o), g_frame_type);
}

bool is_node(AtkObject* o) {
    return g_node_type && (at().g_type_is_a)(type_of(o), g_node_type);
}

void release_data(gpointer p);

// The frame's model: the client object of the top-level window it shows,
// read when first wanted.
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
    AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, IID_IAccessible,
                               reinterpret_cast<void**>(d->object.put()));
    VARIANT role;
    if (d->object && d->object->get_accRole(child_variant(CHILDID_SELF), &role) == S_OK) d->role = role.lVal;
    g_nodes.insert(d);
    at().g_object_set_data_full(reinterpret_cast<GObject*>(frame), node_key, d, release_data);
    return d;
}

node_data* data_of(gpointer p) {
    auto* o = static_cast<AtkObject*>(p);
    if (is_node(o)) return reinterpret_cast<tam_node*>(o)->d;
    if (is_frame(o)) return frame_data(o);
    return nullptr;
}

bool alive(const node_data* d) {
    return d && !d->dropped && d->object && IsWindow(d->hwnd);
}

VARIANT self_of(const node_data* d) {
    return child_variant(d->id);
}

// --- What a reader hears of a list view beyond its rows ---
// A report list's row holds one cell per column, in the order the columns
// show, each named by its text and under its column's header. With group
// view on, the list's children are its groups, named by their headers, in
// the order they show, each holding its rows as they show; the child
// windows (the header) follow. All of it is read from the list view itself.

bool is_list_view(HWND hwnd) {
    char name[32] = {};
    return hwnd && GetClassName(hwnd, name, sizeof name) > 0 && std::strcmp(name, WC_LISTVIEW) == 0;
}

// The list view's own object.
bool list_view_node(const node_data* d) {
    return d->what == kind::model && d->id == CHILDID_SELF && d->role == ROLE_SYSTEM_LIST && alive(d) &&
           is_list_view(d->hwnd);
}

bool grouped(const node_data* d) {
    return list_view_node(d) && SendMessage(d->hwnd, LVM_ISGROUPVIEWENABLED, 0, 0);
}

bool report_view(HWND list) {
    constexpr DWORD kViewMask = 0x0003; // icon, report, small icon or list
    return (static_cast<DWORD>(GetWindowLongPtr(list, GWL_STYLE)) & kViewMask) == LVS_REPORT &&
           SendMessage(list, LVM_GETVIEW, 0, 0) != static_cast<LRESULT>(LV_VIEW_TILE);
}

LONG row_total(HWND list) {
    return static_cast<LONG>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
}

// The groups' ids in the order they show.
std::vector<int> group_ids(HWND list) {
    std::vector<int> ids;
    LVGROUP g;
    g.mask = LVGF_GROUPID;
    for (WPARAM i = 0; SendMessage(list, LVM_GETGROUPINFOBYINDEX, i, reinterpret_cast<LPARAM>(&g)); ++i)
        ids.push_back(g.iGroupId);
    return ids;
}

int group_of_row(HWND list, LONG row) {
    LVITEM it;
    it.mask = LVIF_GROUPID;
    it.iItem = static_cast<int>(row);
    return SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it)) ? it.iGroupId : I_GROUPIDNONE;
}

// A group's rows in the order they show: the list's order.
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

// The columns (their sub-items) in the order they show.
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

// A row of a report list view: its cells are its children.
bool has_cells(const node_data* d) {
    return d->what == kind::model && d->id != CHILDID_SELF && d->role == ROLE_SYSTEM_LISTITEM && alive(d) &&
           is_list_view(d->hwnd) && report_view(d->hwnd);
}

void drop_children(node_data* d) {
    for (auto& [i, c] : d->children)
        at().g_object_unref(c);
    d->children.clear();
}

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
        for (LONG row : rows) {
            if (d->object->get_accState(child_variant(row + 1), &v) == S_OK &&
                !(static_cast<DWORD>(v.lVal) & STATE_SYSTEM_OFFSCREEN))
                return 0;
        }
        return rows.empty() ? 0 : STATE_SYSTEM_OFFSCREEN;
    }
    if (d->object->get_accState(self_of(d), &v) != S_OK) return 0;
    // A cell shows and is selected with its row; the row takes the focus.
    if (d->what == kind::cell)
        return static_cast<DWORD>(v.lVal) &
               ~(STATE_SYSTEM_FOCUSED | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_MULTISELECTABLE);
    return static_cast<DWORD>(v.lVal);
}

bool editable(const node_data* d) {
    if (d->role != ROLE_SYSTEM_TEXT || d->id != CHILDID_SELF || !alive(d)) return false;
    return !(GetWindowLongPtr(d->hwnd, GWL_STYLE) & ES_READONLY) && !(model_state(d) & STATE_SYSTEM_READONLY);
}

// The model tells on each row whether rows may be selected together; a
// reader asks the list.
bool multiselectable(const node_data* d) {
    if (!alive(d) || d->id != CHILDID_SELF || d->what != kind::model) return false;
    if (model_state(d) & STATE_SYSTEM_MULTISELECTABLE) return true;
    LONG n = 0;
    com_ptr<IAccessible> own;
    VARIANT v;
    return d->object->get_accChildCount(&n) == S_OK && n > 0 &&
           d->object->get_accChild(child_variant(1), own.put()) == S_FALSE &&
           d->object->get_accState(child_variant(1), &v) == S_OK &&
           (static_cast<DWORD>(v.lVal) & STATE_SYSTEM_MULTISELECTABLE);
}

std::vector<AtkStateType> states_now(const node_data* d) {
    DWORD state = model_state(d);
    if (interfaces_for(d->role, false, false) & has_selection && multiselectable(d))
        state |= STATE_SYSTEM_MULTISELECTABLE;
    return atk_states_for(state, d->role, editable(d), !alive(d));
}

// Announces what changed since the last announcement.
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

using defer_fn = std::function<void(std::function<void()>)>;

// The backends that started the bridge, oldest first, with how each runs a
// function after GTK's dispatch; the newest runs the actions.
std::vector<std::pair<const void*, defer_fn>>& users() {
    static std::vector<std::pair<const void*, defer_fn>> list;
    return list;
}

defer_fn deferrer() {
    return users().empty() ? defer_fn() : users().back().second;
}

// --- AtkObject ---

// A frame whose window has a menu bar shows the bar as its first child,
// before the client area's.
bool shows_bar(const node_data* d) {
    return is_frame(d->self) && d->id == CHILDID_SELF && GetMenu(d->hwnd);
}

gint header_index(node_data* d);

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
        const gint header = header_index(d);
        if (header >= 0) d->header = header;
    }
    d->count = count;
    return d->count;
}

// The model's child id of the node's child at index, or 0 when that child
// is the bridge's own (a group or a cell) or the menu bar.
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

GType type_for(unsigned bits);
bool is_expander(const node_data* d);
std::string text_of(node_data* d);

LONG role_of(IAccessible* object, LONG id) {
    VARIANT v;
    return object->get_accRole(child_variant(id), &v) == S_OK ? v.lVal : 0;
}

// A list's column headers: a child window after its rows, a list of
// column headers. Its index among the model's children, or -1.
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

// The header's index among the node's children, or -1.
gint header_index(node_data* d) {
    const gint at = header_of(d->object.get());
    if (at < 0 || !grouped(d)) return at;
    return at - static_cast<gint>(row_total(d->hwnd)) + static_cast<gint>(group_ids(d->hwnd).size());
}

// The object the bridge makes: the type of its interfaces, its place under
// its parent.
AtkObject* finish_node(node_data* parent, node_data* c, unsigned bits, AtkRole role) {
    auto* o = static_cast<AtkObject*>(at().g_object_new(type_for(bits), nullptr));
    reinterpret_cast<tam_node*>(o)->d = c;
    c->self = o;
    o->role = role;
    c->parent = parent->self;
    c->parent_data = parent;
    parent->made.insert(c);
    c->states = states_now(c);
    if (bits & has_text) c->text_told = text_of(c);
    g_nodes.insert(c);
    return o;
}

AtkObject* make_node(node_data* parent, gint index) {
    auto* c = new node_data;
    c->top = parent->top;
    c->index = index;
    if (parent->what == kind::model && parent->id != CHILDID_SELF) {
        // A cell of the row.
        const std::vector<int> order = column_order(parent->hwnd);
        c->what = kind::cell;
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
            return finish_node(parent, c, 0, ATK_ROLE_GROUPING);
        }
    }
    com_ptr<IAccessible> own;
    const bool bar = shows_bar(parent);
    const VARIANT child = child_variant(model_id(parent, index));
    if (bar && index == 0) {
        menu_accessible_object(parent->hwnd, GetMenu(parent->hwnd), true, c->object.put());
        c->hwnd = parent->hwnd;
    } else if (parent->object->get_accChild(child, own.put()) == S_OK && own) {
        c->object = own;
        HWND h = nullptr;
        c->hwnd = WindowFromAccessibleObject(own.get(), &h) == S_OK ? h : parent->hwnd;
    } else {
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
        c->header = c->object ? header_index(c) : -1;
        if (c->header >= 0) bits |= has_table;
    }
    return finish_node(parent, c, bits, atk_role_for(c->role));
}

// Items are read by place, so an item's object answers for whatever row is
// at its place now; a child window's object is its window's. When rows come
// or go before the child windows, a place made for a window may now hold an
// item or another window, and the object made for it no longer answers.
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
    if (c->what != kind::model) return false;
    const bool bar = shows_bar(parent);
    if (bar && index == 0) return true;
    const LONG id = model_id(parent, index);
    com_ptr<IAccessible> own;
    if (parent->object->get_accChild(child_variant(id), own.put()) == S_OK && own) {
        HWND h = nullptr;
        return c->id == CHILDID_SELF && WindowFromAccessibleObject(own.get(), &h) == S_OK && h == c->hwnd;
    }
    return c->id == id;
}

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

// The list view's row, made along the way: in its group when grouped, or
// null when it shows in none. The list keeps it.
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

// The list view a group or cell belongs to.
node_data* find(HWND hwnd, LONG id);
node_data* list_of(const node_data* d) {
    return find(d->hwnd, CHILDID_SELF);
}

gint node_n_children(AtkObject* o) {
    return n_children(data_of(o));
}

AtkObject* node_ref_child(AtkObject* o, gint i) {
    return ref_child_of(data_of(o), i);
}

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

// The element's object attributes: "live" with the politeness of a live
// region annotated on its window ("polite" or "assertive").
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

AtkStateSet* node_states(AtkObject* o) {
    AtkStateSet* set = at().atk_state_set_new();
    if (node_data* d = data_of(o)) {
        for (AtkStateType s : states_now(d))
            at().atk_state_set_add_state(set, s);
    }
    return set;
}

void node_finalize(GObject* o) {
    if (node_data* d = reinterpret_cast<tam_node*>(o)->d) release_data(d);
    reinterpret_cast<tam_node*>(o)->d = nullptr;
    g_node_parent->finalize(o);
}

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

// The frame keeps GTK's name (the title), role and window states; its
// children are the layer's.
AtkStateSet* frame_states(AtkObject* o) {
    node_data* d = data_of(o);
    AtkStateSet* set = g_frame_parent->ref_state_set(o);
    // GTK answers nothing for a window whose widget has gone.
    if (!set) set = at().atk_state_set_new();
    if (!at().gtk_accessible_get_widget(reinterpret_cast<GtkAccessible*>(o)) || (d && !alive(d)))
        at().atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
}

bool tip_window(GtkWidget* w);

// A tip's window reads as a tool tip; every other window keeps GTK's role.
// GTK asks for the role as it shows a window, read or not: a frame a client
// has read answers from its window's object, any other from its window's
// class, without asking the window for its object (only a client's read
// does that).
AtkRole frame_role(AtkObject* o) {
    const auto* d = static_cast<const node_data*>(at().g_object_get_data(reinterpret_cast<GObject*>(o), node_key));
    GtkWidget* w = at().gtk_accessible_get_widget(reinterpret_cast<GtkAccessible*>(o));
    const bool tip = d ? d->role == ROLE_SYSTEM_TOOLTIP : w && tip_window(w);
    return tip ? ATK_ROLE_TOOL_TIP : g_frame_parent->get_role(o);
}

// --- Tool tips among the program's windows ---

// GTK leaves windows that read as tool tips out of the application's
// children: its own tips are read through the widget they describe. A tip
// of the layer (a balloon under a control) has no such widget, so the
// application lists the shown ones after GTK's windows.
std::vector<GtkWidget*> g_tips; // shown tips' windows, in the order shown
gint (*g_root_n_children)(AtkObject*) = nullptr;
AtkObject* (*g_root_ref_child)(AtkObject*, gint) = nullptr;

// The shown tips GTK does not list itself.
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

AtkObject* root_ref_child(AtkObject* root, gint i) {
    const gint listed = g_root_n_children(root);
    if (i < listed) return g_root_ref_child(root, i);
    const std::vector<AtkObject*> tips = tips_left_out(root);
    const auto k = static_cast<size_t>(i - listed);
    return k < tips.size() ? static_cast<AtkObject*>((at().g_object_ref)(tips[k])) : nullptr;
}

// The application object is GTK's: its class learns of the tips once.
void list_tips_in_root() {
    AtkObject* root = at().atk_get_root();
    if (!root || g_root_n_children) return;
    auto* k = reinterpret_cast<AtkObjectClass*>(G_OBJECT_GET_CLASS(root));
    g_root_n_children = k->get_n_children;
    g_root_ref_child = k->ref_child;
    k->get_n_children = root_n_children;
    k->ref_child = root_ref_child;
}

// The place of a left-out tip among the application's children, or -1.
gint root_index_of(AtkObject* root, AtkObject* tip) {
    const std::vector<AtkObject*> tips = tips_left_out(root);
    const auto it = std::find(tips.begin(), tips.end(), tip);
    return it == tips.end() ? -1 : g_root_n_children(root) + static_cast<gint>(it - tips.begin());
}

// Only a tip's window is asked for its accessible object when it maps: the
// program's other windows are read when a client reads them.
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
    const gint at_index = root ? root_index_of(root, frame) : -1;
    g_tips.erase(std::find(g_tips.begin(), g_tips.end(), w));
    if (at_index >= 0) at().g_signal_emit_by_name(root, "children-changed::remove", at_index, frame);
}

void frame_class_init(gpointer klass, gpointer) {
    g_frame_parent = static_cast<AtkObjectClass*>(at().g_type_class_peek_parent(klass));
    auto* k = static_cast<AtkObjectClass*>(klass);
    k->get_n_children = node_n_children;
    k->ref_child = node_ref_child;
    k->ref_state_set = frame_states;
    k->get_role = frame_role;
}

void window_class_init(gpointer klass, gpointer) {
    at().gtk_widget_class_set_accessible_type(static_cast<GtkWidgetClass*>(klass), g_frame_type);
}

// --- AtkComponent ---

// Where the node is on the screen. A cell lies in its row under its
// column's header; a group from its header's line, one row high above its
// first row, down to its last row.
bool location_of(node_data* d, LONG& l, LONG& t, LONG& wd, LONG& ht) {
    if (!alive(d)) return false;
    if (d->what == kind::group) {
        const std::vector<LONG> rows = rows_of_group(d->hwnd, d->group_id);
        if (rows.empty()) return false;
        LONG fl, ft, fw, fh, ll, lt, lw, lh;
        if (d->object->accLocation(&fl, &ft, &fw, &fh, child_variant(rows.front() + 1)) != S_OK ||
            d->object->accLocation(&ll, &lt, &lw, &lh, child_variant(rows.back() + 1)) != S_OK || fh <= 0)
            return false;
        l = fl;
        t = ft - fh;
        wd = fw;
        ht = lt + lh - t;
        return true;
    }
    if (d->object->accLocation(&l, &t, &wd, &ht, self_of(d)) != S_OK) return false;
    if (d->what == kind::cell) {
        com_ptr<IAccessible> header;
        LONG hl, ht2, hw, hh;
        const HWND window = header_window(d->hwnd);
        if (!window ||
            AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible,
                                       reinterpret_cast<void**>(header.put())) != S_OK ||
            !header || header->accLocation(&hl, &ht2, &hw, &hh, child_variant(d->column + 1)) != S_OK)
            return false;
        l = hl;
        wd = hw;
    }
    return true;
}

void component_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    node_data* d = data_of(c);
    LONG l = 0, t = 0, wd = 0, ht = 0;
    if (!location_of(d, l, t, wd, ht))
        l = t = wd = ht = -1;
    else if (coords == ATK_XY_WINDOW) {
        RECT top{};
        GetWindowRect(d->top, &top);
        l -= top.left;
        t -= top.top;
    }
    if (x) *x = l;
    if (y) *y = t;
    if (w) *w = wd;
    if (h) *h = ht;
}

gboolean component_grab_focus(AtkComponent* c) {
    node_data* d = data_of(c);
    // A cell's row takes the focus; a group has none to take.
    return alive(d) && d->what != kind::group && d->object->accSelect(SELFLAG_TAKEFOCUS, self_of(d)) == S_OK;
}

void component_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkComponentIface*>(iface);
    i->get_extents = component_extents;
    i->grab_focus = component_grab_focus;
}

// --- AtkAction ---
// A branch of a tree opens and closes by its expander: the model gives its
// items no default action, the expander is theirs.

bool is_expander(const node_data* d) {
    return d->role == ROLE_SYSTEM_OUTLINEITEM && d->id != CHILDID_SELF &&
           (model_state(d) & (STATE_SYSTEM_EXPANDED | STATE_SYSTEM_COLLAPSED));
}

// The tree's item shown under the child id, or null.
HTREEITEM tree_item_of(HWND tree, LONG id) {
    std::vector<HTREEITEM> pending;
    if (auto root = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)))
        pending.push_back(root);
    while (!pending.empty()) {
        HTREEITEM h = pending.back();
        pending.pop_back();
        const LONG shown = tree_item_child_id(tree, h);
        if (shown == id) return h;
        if (auto next = reinterpret_cast<HTREEITEM>(
                SendMessage(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(h))))
            pending.push_back(next);
        // Only a shown item's children can be shown.
        if (shown == CHILDID_SELF) continue;
        if (auto first = reinterpret_cast<HTREEITEM>(
                SendMessage(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(h))))
            pending.push_back(first);
    }
    return nullptr;
}

std::string action_of(const node_data* d) {
    std::string name;
    if (!alive(d)) return name;
    if (is_expander(d)) return (model_state(d) & STATE_SYSTEM_EXPANDED) ? "Collapse" : "Expand";
    if (d->object->get_accDefaultAction(self_of(d), &name) != S_OK) name.clear();
    return name;
}

gint action_count(AtkAction* a) {
    return action_of(data_of(a)).empty() ? 0 : 1;
}

const gchar* action_name(AtkAction* a, gint i) {
    node_data* d = data_of(a);
    if (i != 0 || !d) return nullptr;
    d->action = action_of(d);
    return d->action.empty() ? nullptr : d->action.c_str();
}

// The action runs once GTK's dispatch is over, as a click would: it may
// open a dialog whose loop needs the desktop's events.
gboolean action_do(AtkAction* a, gint i) {
    node_data* d = data_of(a);
    if (i != 0 || !d || action_of(d).empty()) return FALSE;
    std::function<void()> run;
    if (is_expander(d)) {
        const HWND tree = d->hwnd;
        const LONG id = d->id;
        const WPARAM how = (model_state(d) & STATE_SYSTEM_EXPANDED) ? TVE_COLLAPSE : TVE_EXPAND;
        run = [tree, id, how] {
            if (HTREEITEM h = IsWindow(tree) ? tree_item_of(tree, id) : nullptr)
                SendMessage(tree, TVM_EXPAND, how, reinterpret_cast<LPARAM>(h));
        };
    } else {
        com_ptr<IAccessible> object = d->object;
        const LONG id = d->id;
        run = [object, id] { object->accDoDefaultAction(child_variant(id)); };
    }
    if (const defer_fn defer = deferrer())
        defer(run);
    else
        run();
    return TRUE;
}

// The access key and shortcut, as the model writes them ("Alt+F",
// "O, Ctrl+O").
const gchar* action_keys(AtkAction* a, gint i) {
    node_data* d = data_of(a);
    if (i != 0 || !alive(d)) return nullptr;
    d->keys.clear();
    if (d->object->get_accKeyboardShortcut(self_of(d), &d->keys) != S_OK) return nullptr;
    return d->keys.c_str();
}

void action_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkActionIface*>(iface);
    i->get_keybinding = action_keys;
    i->get_n_actions = action_count;
    i->get_name = action_name;
    i->get_description = action_name;
    i->get_localized_name = action_name;
    i->do_action = action_do;
}

// --- AtkText, AtkEditableText ---
// Offsets count characters of the UTF-8 text; the edit's own positions are
// byte offsets.

bool is_edit(const node_data* d) {
    return d->role == ROLE_SYSTEM_TEXT && d->id == CHILDID_SELF;
}

bool is_drop_down(const node_data* d) {
    return d->role == ROLE_SYSTEM_COMBOBOX && d->id == CHILDID_SELF;
}

std::string text_of(node_data* d) {
    if (!alive(d)) return {};
    if (is_edit(d)) {
        // A password box gives a reader what it draws, one mask character
        // per byte, never the text itself.
        if (GetWindowLongPtr(d->hwnd, GWL_STYLE) & ES_PASSWORD)
            return std::string(static_cast<size_t>(GetWindowTextLength(d->hwnd)), '*');
        std::string s(static_cast<size_t>(GetWindowTextLength(d->hwnd)) + 1, '\0');
        s.resize(static_cast<size_t>(GetWindowText(d->hwnd, s.data(), static_cast<int>(s.size()))));
        return s;
    }
    // A drop-down's text is its choice.
    if (is_drop_down(d)) {
        std::string value;
        d->object->get_accValue(self_of(d), &value);
        return value;
    }
    std::string name;
    d->object->get_accName(self_of(d), &name);
    return name;
}

glong char_count(const std::string& s) {
    return at().g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size()));
}

// The byte offset of a character offset, clamped into the text; -1 is the end.
size_t byte_at(const std::string& s, gint chars) {
    const glong n = char_count(s);
    if (chars < 0 || chars > n) chars = static_cast<gint>(n);
    return static_cast<size_t>(at().g_utf8_offset_to_pointer(s.c_str(), chars) - s.c_str());
}

gint char_at(const std::string& s, size_t bytes) {
    bytes = std::min(bytes, s.size());
    return static_cast<gint>(at().g_utf8_pointer_to_offset(s.c_str(), s.c_str() + bytes));
}

gchar* text_get(AtkText* t, gint start, gint end) {
    const std::string s = text_of(data_of(t));
    const size_t a = byte_at(s, start), b = std::max(a, byte_at(s, end));
    return at().g_strndup(s.c_str() + a, b - a);
}

gint text_count(AtkText* t) {
    return static_cast<gint>(char_count(text_of(data_of(t))));
}

gunichar text_char(AtkText* t, gint offset) {
    const std::string s = text_of(data_of(t));
    if (offset < 0 || offset >= char_count(s)) return 0;
    return at().g_utf8_get_char(s.c_str() + byte_at(s, offset));
}

// The edit's selection in characters: anchor side first.
bool selection_of(node_data* d, gint& start, gint& end) {
    if (!alive(d) || !is_edit(d)) return false;
    DWORD a = 0, b = 0;
    SendMessage(d->hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    const std::string s = text_of(d);
    start = char_at(s, a);
    end = char_at(s, b);
    return true;
}

gint text_caret(AtkText* t) {
    gint a = 0, b = 0;
    return selection_of(data_of(t), a, b) ? b : 0;
}

gint text_n_selections(AtkText* t) {
    gint a = 0, b = 0;
    return selection_of(data_of(t), a, b) && a != b ? 1 : 0;
}

gchar* text_selection(AtkText* t, gint n, gint* start, gint* end) {
    gint a = 0, b = 0;
    if (n != 0 || !selection_of(data_of(t), a, b) || a == b) {
        if (start) *start = 0;
        if (end) *end = 0;
        return nullptr;
    }
    if (start) *start = std::min(a, b);
    if (end) *end = std::max(a, b);
    return text_get(t, std::min(a, b), std::max(a, b));
}

bool select_chars(node_data* d, gint start, gint end) {
    if (!alive(d) || !is_edit(d)) return false;
    const std::string s = text_of(d);
    SendMessage(d->hwnd, EM_SETSEL, byte_at(s, start), static_cast<LPARAM>(byte_at(s, end)));
    return true;
}

gboolean text_set_selection(AtkText* t, gint n, gint start, gint end) {
    return n == 0 && select_chars(data_of(t), start, end);
}

gboolean text_add_selection(AtkText* t, gint start, gint end) {
    return select_chars(data_of(t), start, end);
}

gboolean text_remove_selection(AtkText* t, gint n) {
    const gint caret = text_caret(t);
    return n == 0 && select_chars(data_of(t), caret, caret);
}

gboolean text_set_caret(AtkText* t, gint offset) {
    return select_chars(data_of(t), offset, offset);
}

void text_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkTextIface*>(iface);
    i->get_text = text_get;
    i->get_character_count = text_count;
    i->get_character_at_offset = text_char;
    i->get_caret_offset = text_caret;
    i->set_caret_offset = text_set_caret;
    i->get_n_selections = text_n_selections;
    i->get_selection = text_selection;
    i->set_selection = text_set_selection;
    i->add_selection = text_add_selection;
    i->remove_selection = text_remove_selection;
}

// Editing goes through the edit's selection and replacement, as typing
// does, so the edit tells its parent (EN_CHANGE) as it would for a user.
void replace_chars(node_data* d, gint start, gint end, const std::string& with) {
    if (!editable(d) || !select_chars(d, start, end)) return;
    SendMessage(d->hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(with.c_str()));
}

void edit_set_contents(AtkEditableText* t, const gchar* text) {
    replace_chars(data_of(t), 0, -1, text ? text : "");
}

void edit_insert(AtkEditableText* t, const gchar* text, gint length, gint* position) {
    node_data* d = data_of(t);
    if (!text || !position) return;
    const std::string s = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    if (!editable(d)) return;
    replace_chars(d, *position, *position, s);
    *position += static_cast<gint>(char_count(s));
}

void edit_delete(AtkEditableText* t, gint start, gint end) {
    replace_chars(data_of(t), start, end, "");
}

void edit_clipboard(AtkEditableText* t, gint start, gint end, UINT msg) {
    node_data* d = data_of(t);
    if ((msg != WM_COPY && !editable(d)) || !select_chars(d, start, end)) return;
    SendMessage(d->hwnd, msg, 0, 0);
}

void edit_copy(AtkEditableText* t, gint start, gint end) {
    edit_clipboard(t, start, end, WM_COPY);
}
void edit_cut(AtkEditableText* t, gint start, gint end) {
    edit_clipboard(t, start, end, WM_CUT);
}
void edit_paste(AtkEditableText* t, gint position) {
    edit_clipboard(t, position, position, WM_PASTE);
}

void editable_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkEditableTextIface*>(iface);
    i->set_text_contents = edit_set_contents;
    i->insert_text = edit_insert;
    i->delete_text = edit_delete;
    i->copy_text = edit_copy;
    i->cut_text = edit_cut;
    i->paste_text = edit_paste;
}

// --- AtkValue ---

struct value_range {
    double low = 0, high = 0, now = 0, step = 1;
};

bool range_of(node_data* d, value_range& r) {
    if (!alive(d) || d->id != CHILDID_SELF) return false;
    switch (d->role) {
    case ROLE_SYSTEM_SLIDER:
        r.low = static_cast<double>(SendMessage(d->hwnd, TBM_GETRANGEMIN, 0, 0));
        r.high = static_cast<double>(SendMessage(d->hwnd, TBM_GETRANGEMAX, 0, 0));
        r.now = static_cast<double>(SendMessage(d->hwnd, TBM_GETPOS, 0, 0));
        return true;
    case ROLE_SYSTEM_SPINBUTTON: {
        int low = 0, high = 0;
        SendMessage(d->hwnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
        r.low = std::min(low, high);
        r.high = std::max(low, high);
        r.now = static_cast<double>(static_cast<int>(SendMessage(d->hwnd, UDM_GETPOS32, 0, 0)));
        return true;
    }
    case ROLE_SYSTEM_PROGRESSBAR:
        // The bar cannot be asked for its range; the layer's default.
        r.low = 0;
        r.high = 100;
        r.now = static_cast<double>(SendMessage(d->hwnd, PBM_GETPOS, 0, 0));
        r.step = 0;
        return true;
    default:
        return false;
    }
}

void set_double(GValue* v, double x) {
    *v = G_VALUE_INIT;
    at().g_value_init(v, G_TYPE_DOUBLE);
    at().g_value_set_double(v, x);
}

void value_current(AtkValue* v, GValue* out) {
    value_range r;
    if (range_of(data_of(v), r)) set_double(out, r.now);
}
void value_minimum(AtkValue* v, GValue* out) {
    value_range r;
    if (range_of(data_of(v), r)) set_double(out, r.low);
}
void value_maximum(AtkValue* v, GValue* out) {
    value_range r;
    if (range_of(data_of(v), r)) set_double(out, r.high);
}
void value_increment(AtkValue* v, GValue* out) {
    value_range r;
    if (range_of(data_of(v), r)) set_double(out, r.step);
}

void value_and_text(AtkValue* v, gdouble* value, gchar** text) {
    value_range r;
    range_of(data_of(v), r);
    if (value) *value = r.now;
    if (text) *text = nullptr;
}

AtkRange* value_range_of(AtkValue* v) {
    value_range r;
    if (!range_of(data_of(v), r)) return nullptr;
    return at().atk_range_new(r.low, r.high, nullptr);
}

gdouble value_step(AtkValue* v) {
    value_range r;
    range_of(data_of(v), r);
    return r.step;
}

// Moves the control as the user's drag would: the position, then the
// parent hears of it as from the thumb's release. Values outside the range
// are refused, and the progress bar is not the user's to move.
gboolean value_set(AtkValue* v, const GValue* value) {
    node_data* d = data_of(v);
    value_range r;
    if (!value || !range_of(d, r) || d->role == ROLE_SYSTEM_PROGRESSBAR) return FALSE;
    double x = 0;
    if (G_VALUE_TYPE(value) == G_TYPE_DOUBLE)
        x = at().g_value_get_double(value);
    else if (G_VALUE_TYPE(value) == G_TYPE_INT)
        x = at().g_value_get_int(value);
    else
        return FALSE;
    if (!std::isfinite(x) || x < r.low || x > r.high) return FALSE;
    const int pos = static_cast<int>(std::lround(x));
    if (d->role == ROLE_SYSTEM_SLIDER) {
        SendMessage(d->hwnd, TBM_SETPOS, TRUE, pos);
        const HWND parent = GetParent(d->hwnd);
        const LPARAM self = reinterpret_cast<LPARAM>(d->hwnd);
        SendMessage(parent, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, pos), self);
        SendMessage(parent, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), self);
    } else {
        SendMessage(d->hwnd, UDM_SETPOS32, 0, pos);
    }
    return TRUE;
}

void value_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkValueIface*>(iface);
    i->get_current_value = value_current;
    i->get_maximum_value = value_maximum;
    i->get_minimum_value = value_minimum;
    i->get_minimum_increment = value_increment;
    i->set_current_value = value_set;
    i->get_value_and_text = value_and_text;
    i->get_range = value_range_of;
    i->get_increment = value_step;
}

// --- AtkSelection ---

std::vector<LONG> selected_ids(node_data* d) {
    std::vector<LONG> ids;
    VARIANT v;
    if (!alive(d) || d->object->get_accSelection(&v) != S_OK) return ids;
    if (v.vt == VT_I4 && v.lVal != CHILDID_SELF) {
        ids.push_back(v.lVal);
    } else if (v.vt == VT_UNKNOWN && v.punkVal) {
        com_ptr<IEnumVARIANT> e;
        if (v.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(e.put())) == S_OK) {
            VARIANT item;
            ULONG got = 0;
            while (e->Next(1, &item, &got) == S_OK && got == 1) {
                if (item.vt == VT_I4) ids.push_back(item.lVal);
                VariantClear(&item);
            }
        }
    }
    VariantClear(&v);
    return ids;
}

gint selection_count(AtkSelection* s) {
    return static_cast<gint>(selected_ids(data_of(s)).size());
}

// A grouped list's selected rows are its groups' children.
AtkObject* selection_ref(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    const std::vector<LONG> ids = selected_ids(d);
    if (i < 0 || static_cast<size_t>(i) >= ids.size()) return nullptr;
    const LONG row = ids[static_cast<size_t>(i)] - 1;
    return grouped(d) ? ref_row(d, row) : ref_child_of(d, static_cast<gint>(row));
}

// Children by their index: a grouped list's are its groups, never selected.
gboolean selection_is_selected(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    if (!d || grouped(d)) return FALSE;
    const std::vector<LONG> ids = selected_ids(d);
    return std::find(ids.begin(), ids.end(), static_cast<LONG>(i + 1)) != ids.end();
}

// The model's element id, one of the rows.
gboolean select_element(node_data* d, LONG id, LONG flags) {
    LONG n = 0;
    if (!alive(d) || id < 1 || d->object->get_accChildCount(&n) != S_OK || id > n) return FALSE;
    return d->object->accSelect(flags, child_variant(id)) == S_OK;
}

gboolean select_child(node_data* d, gint i, LONG flags) {
    if (!alive(d) || i < 0 || i >= n_children(d) || grouped(d)) return FALSE;
    return select_element(d, i + 1, flags);
}

gboolean selection_add(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    const bool many = multiselectable(d);
    return select_child(d, i, many ? SELFLAG_ADDSELECTION : SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS);
}

gboolean selection_remove(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    const std::vector<LONG> ids = selected_ids(d);
    if (i < 0 || static_cast<size_t>(i) >= ids.size()) return FALSE;
    return select_element(d, ids[static_cast<size_t>(i)], SELFLAG_REMOVESELECTION);
}

gboolean selection_clear(AtkSelection* s) {
    node_data* d = data_of(s);
    bool ok = true;
    for (LONG id : selected_ids(d))
        ok = select_element(d, id, SELFLAG_REMOVESELECTION) && ok;
    return ok;
}

gboolean selection_all(AtkSelection* s) {
    node_data* d = data_of(s);
    if (!multiselectable(d)) return FALSE;
    bool ok = true;
    const LONG n = grouped(d) ? row_total(d->hwnd) : n_children(d);
    for (LONG id = 1; id <= n; ++id)
        ok = select_element(d, id, SELFLAG_ADDSELECTION) && ok;
    return ok;
}

void selection_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkSelectionIface*>(iface);
    i->add_selection = selection_add;
    i->clear_selection = selection_clear;
    i->ref_selection = selection_ref;
    i->get_selection_count = selection_count;
    i->is_child_selected = selection_is_selected;
    i->remove_selection = selection_remove;
    i->select_all_selection = selection_all;
}

// --- AtkTable ---
// A report list view's cells are its rows' children; other lists have rows
// and column titles but no cells of their own, and every cell of a row
// reads as the row.

// The rows come first among the model's children, then the child windows:
// the first child with an object of its own ends them.
gint row_count(node_data* d) {
    LONG n = 0;
    if (!alive(d) || d->object->get_accChildCount(&n) != S_OK) return 0;
    gint low = 0, high = static_cast<gint>(n);
    while (low < high) {
        const gint mid = low + (high - low) / 2;
        com_ptr<IAccessible> own;
        if (d->object->get_accChild(child_variant(mid + 1), own.put()) == S_OK)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

node_data* header_data(node_data* d) {
    if (!d || !alive(d) || d->header < 0) return nullptr;
    const gint place = header_index(d);
    if (place < 0) return nullptr;
    AtkObject* h = ref_child_of(d, place);
    if (!h) return nullptr;
    at().g_object_unref(h); // the list keeps it
    return data_of(h);
}

gint table_rows(AtkTable* t) {
    return row_count(data_of(t));
}

gint table_columns(AtkTable* t) {
    return std::max(n_children(header_data(data_of(t))), 1);
}

bool has_cell_rows(node_data* d) {
    return d && list_view_node(d) && report_view(d->hwnd);
}

AtkObject* table_ref_at(AtkTable* t, gint row, gint column) {
    node_data* d = data_of(t);
    if (row < 0 || row >= row_count(d) || column < 0 || column >= table_columns(t)) return nullptr;
    if (!has_cell_rows(d)) return ref_child_of(d, row);
    node_data* r = row_node(d, row);
    return r ? ref_child_of(r, column) : nullptr;
}

gint table_index_at(AtkTable* t, gint row, gint column) {
    return row >= 0 && row < table_rows(t) && column >= 0 && column < table_columns(t) ? row : -1;
}

gint table_row_at(AtkTable* t, gint index) {
    return index >= 0 && index < table_rows(t) ? index : -1;
}

gint table_column_at(AtkTable* t, gint index) {
    return index >= 0 && index < table_rows(t) ? 0 : -1;
}

// The header of the column shown at that place; the header keeps it (ATK's
// getter gives no reference).
AtkObject* column_header(node_data* d, gint column) {
    node_data* h = header_data(d);
    if (h && list_view_node(d)) {
        const std::vector<int> order = column_order(d->hwnd);
        if (column < 0 || static_cast<size_t>(column) >= order.size()) return nullptr;
        column = order[static_cast<size_t>(column)];
    }
    AtkObject* o = h ? ref_child_of(h, column) : nullptr;
    if (o) at().g_object_unref(o); // the header keeps it
    return o;
}

AtkObject* table_column_header(AtkTable* t, gint column) {
    return column_header(data_of(t), column);
}

const gchar* table_column_description(AtkTable* t, gint column) {
    AtkObject* o = table_column_header(t, column);
    return o ? node_name(o) : nullptr;
}

gint table_extent(AtkTable*, gint, gint) {
    return 1;
}

// --- AtkTableCell ---

// The place its column shows at.
gint shown_column(const node_data* d) {
    const std::vector<int> order = column_order(d->hwnd);
    const auto at = std::find(order.begin(), order.end(), d->column);
    return at == order.end() ? -1 : static_cast<gint>(at - order.begin());
}

gint cell_span(AtkTableCell*) {
    return 1;
}

gboolean cell_position(AtkTableCell* c, gint* row, gint* column) {
    node_data* d = data_of(c);
    if (!alive(d)) return FALSE;
    if (row) *row = static_cast<gint>(d->id - 1);
    if (column) *column = shown_column(d);
    return TRUE;
}

gboolean cell_row_column_span(AtkTableCell* c, gint* row, gint* column, gint* row_span, gint* column_span) {
    if (row_span) *row_span = 1;
    if (column_span) *column_span = 1;
    return cell_position(c, row, column);
}

GPtrArray* new_object_array() {
    return at().g_ptr_array_new_full(1, reinterpret_cast<GDestroyNotify>(at().g_object_unref));
}

// Its column's header, read by the column's title.
GPtrArray* cell_column_headers(AtkTableCell* c) {
    GPtrArray* out = new_object_array();
    node_data* d = data_of(c);
    if (!alive(d)) return out;
    node_data* list = list_of(d);
    if (AtkObject* h = list ? column_header(list, shown_column(d)) : nullptr)
        at().g_ptr_array_add(out, (at().g_object_ref)(h));
    return out;
}

GPtrArray* cell_row_headers(AtkTableCell*) {
    return new_object_array();
}

AtkObject* cell_table(AtkTableCell* c) {
    node_data* d = data_of(c);
    node_data* list = d && alive(d) ? list_of(d) : nullptr;
    return list ? static_cast<AtkObject*>((at().g_object_ref)(list->self)) : nullptr;
}

void table_cell_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkTableCellIface*>(iface);
    i->get_column_span = cell_span;
    i->get_row_span = cell_span;
    i->get_position = cell_position;
    i->get_row_column_span = cell_row_column_span;
    i->get_column_header_cells = cell_column_headers;
    i->get_row_header_cells = cell_row_headers;
    i->get_table = cell_table;
}

void table_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkTableIface*>(iface);
    i->ref_at = table_ref_at;
    i->get_index_at = table_index_at;
    i->get_column_at_index = table_column_at;
    i->get_row_at_index = table_row_at;
    i->get_n_columns = table_columns;
    i->get_n_rows = table_rows;
    i->get_column_extent_at = table_extent;
    i->get_row_extent_at = table_extent;
    i->get_column_description = table_column_description;
    i->get_column_header = table_column_header;
}

// --- types ---

GType derive(GType parent, const char* name, GClassInitFunc class_init, guint instance_size = 0) {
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

// --- events ---

node_data* find(HWND hwnd, LONG id) {
    for (node_data* d : g_nodes) {
        if (d->hwnd == hwnd && d->id == id && d->what == kind::model && !d->dropped) return d;
    }
    return nullptr;
}

// The model of the window's frame when a client has read the frame, else
// null. Only a client's read asks the window for its client object: the
// program takes that for a client being present, and an event of a window
// nobody reads has no listener to reach.
node_data* read_frame(GtkWidget* window) {
    auto* frame = reinterpret_cast<GObject*>(at().gtk_widget_get_accessible(window));
    return frame ? static_cast<node_data*>(at().g_object_get_data(frame, node_key)) : nullptr;
}

// The object of the window's element, made along the way from its
// top-level window's frame when no client has asked for it yet (but only
// under a frame a client has read).
node_data* find_or_make(HWND hwnd, LONG id, int depth = 0) {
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
            at().g_object_unref(made);
            it = parent->children.find(i);
        }
        node_data* c = data_of(it->second);
        if (c && c->hwnd == hwnd && c->id == CHILDID_SELF && c->what == kind::model) return c;
    }
    return nullptr;
}

// An event names the state that changed: an object made to answer the event
// already holds the new state, so the change is told from the state before.
void announce_change(node_data* d, AtkStateType state, bool on) {
    if (on)
        std::erase(d->states, state);
    else if (std::find(d->states.begin(), d->states.end(), state) == d->states.end())
        d->states.push_back(state);
    announce_states(d);
}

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

// Children came or went: one signal for the change, and the objects of
// places that no longer exist are let go.
void children_changed(node_data* d) {
    const gint before = std::max(d->count, d->children.empty() ? 0 : d->children.rbegin()->first + 1);
    const gint now = n_children(d);
    AtkObject* gone = nullptr;
    for (auto it = d->children.lower_bound(now); it != d->children.end();) {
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

// A text read from the name (a status bar's) changed: readers that follow
// the text hear the old one go and the new one come.
void text_replaced(node_data* d) {
    std::string now = text_of(d);
    if (now == d->text_told) return;
    const std::string old = std::exchange(d->text_told, now);
    if (!old.empty())
        at().g_signal_emit_by_name(d->self, "text-remove", 0, static_cast<gint>(char_count(old)), old.c_str());
    if (!now.empty())
        at().g_signal_emit_by_name(d->self, "text-insert", 0, static_cast<gint>(char_count(now)), now.c_str());
}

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
            if (e.event == EVENT_OBJECT_SELECTIONWITHIN)
                announce_states(item);
            else
                announce_change(item, ATK_STATE_SELECTED, e.event != EVENT_OBJECT_SELECTIONREMOVE);
        }
        if (node_data* d = find(e.hwnd, CHILDID_SELF))
            at().g_signal_emit_by_name(d->self, "selection-changed");
        break;
    case EVENT_OBJECT_REORDER:
        if (node_data* d = find(e.hwnd, CHILDID_SELF)) {
            // A grouped list's groups hold its rows.
            std::vector<node_data*> groups;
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
            if (node_data* d = find(GetParent(e.hwnd), CHILDID_SELF)) children_changed(d);
        }
        break;
    default:
        break;
    }
}

} // namespace

bool wanted(const char* no_at_bridge, const char* gtk_a11y) {
    if (no_at_bridge && std::strcmp(no_at_bridge, "1") == 0) return false;
    if (gtk_a11y && std::strcmp(gtk_a11y, "none") == 0) return false;
    return true;
}

bool start(const void* owner, std::function<void(std::function<void()>)> defer) {
    if (g_started) {
        users().emplace_back(owner, std::move(defer));
        return true;
    }
    if (!at().library.loaded()) return false;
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

void stop(const void* owner) {
    std::erase_if(users(), [owner](const auto& u) { return u.first == owner; });
    if (!g_started || !users().empty()) return;
    acc::set_event_sink(nullptr);
    std::vector<HWND> windows;
    for (const auto& [hwnd, widget] : g_windows)
        windows.push_back(hwnd);
    for (HWND hwnd : windows)
        detach(hwnd);
    g_started = false;
}

GType window_type() {
    return g_started ? g_window_type : 0;
}

std::size_t objects_made() {
    return g_nodes.size();
}

void attach(GtkWidget* window, HWND hwnd) {
    at().g_object_set_data_full(reinterpret_cast<GObject*>(window), hwnd_key, hwnd, nullptr);
    g_windows[hwnd] = window;
    at().g_signal_connect_data(window, "map", G_CALLBACK(on_map), nullptr, nullptr, GConnectFlags{});
    at().g_signal_connect_data(window, "unmap", G_CALLBACK(on_unmap), nullptr, nullptr, GConnectFlags{});
}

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
        d->dropped = true;
        d->object.reset();
        if (is_node(d->self)) announce_states(d);
        drop_children(d);
    }
    for (node_data* d : gone)
        at().g_object_unref(d->self);
}

} // namespace ui::gtk::a11y
