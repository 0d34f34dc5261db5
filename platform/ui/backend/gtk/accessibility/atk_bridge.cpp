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

struct node_data {
    AtkObject* self = nullptr;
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
    if (!alive(d) || d->object->get_accState(self_of(d), &v) != S_OK) return 0;
    return static_cast<DWORD>(v.lVal);
}

bool editable(const node_data* d) {
    if (d->role != ROLE_SYSTEM_TEXT || d->id != CHILDID_SELF || !alive(d)) return false;
    return !(GetWindowLongPtr(d->hwnd, GWL_STYLE) & ES_READONLY) && !(model_state(d) & STATE_SYSTEM_READONLY);
}

// The model tells on each row whether rows may be selected together; a
// reader asks the list.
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

gint header_of(IAccessible* list);

gint n_children(node_data* d) {
    LONG n = 0;
    if (!alive(d) || d->id != CHILDID_SELF || d->object->get_accChildCount(&n) != S_OK) return 0;
    const gint count = static_cast<gint>(n) + (shows_bar(d) ? 1 : 0);
    // The header follows the rows: its place moves when they come or go.
    if (count != d->count && d->header >= 0) {
        const gint header = header_of(d->object.get());
        if (header >= 0) d->header = header;
    }
    d->count = count;
    return d->count;
}

GType type_for(unsigned bits);
bool is_expander(const node_data* d);
std::string text_of(node_data* d);

LONG role_of(IAccessible* object, LONG id) {
    VARIANT v;
    return object->get_accRole(child_variant(id), &v) == S_OK ? v.lVal : 0;
}

// A list's column headers: a child window after its rows, a list of
// column headers. Its index, or -1.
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

AtkObject* make_node(node_data* parent, gint index) {
    auto* c = new node_data;
    c->top = parent->top;
    c->index = index;
    com_ptr<IAccessible> own;
    const bool bar = shows_bar(parent);
    const VARIANT child = child_variant(index + (bar ? 0 : 1));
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
        c->header = header_of(c->object.get());
        if (c->header >= 0) bits |= has_table;
    }
    auto* o = static_cast<AtkObject*>(at().g_object_new(type_for(bits), nullptr));
    reinterpret_cast<tam_node*>(o)->d = c;
    c->self = o;
    o->role = atk_role_for(c->role);
    c->parent = parent->self;
    c->parent_data = parent;
    parent->made.insert(c);
    c->states = states_now(c);
    if (bits & has_text) c->text_told = text_of(c);
    g_nodes.insert(c);
    return o;
}

// Items are read by place, so an item's object answers for whatever row is
// at its place now; a child window's object is its window's. When rows come
// or go before the child windows, a place made for a window may now hold an
// item or another window, and the object made for it no longer answers.
bool still_in_place(node_data* parent, gint index, const node_data* c) {
    const bool bar = shows_bar(parent);
    if (bar && index == 0) return true;
    const LONG id = index + (bar ? 0 : 1);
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
    d->object->get_accName(self_of(d), &d->name);
    return d->name.c_str();
}

const gchar* node_description(AtkObject* o) {
    node_data* d = data_of(o);
    if (!alive(d)) return nullptr;
    d->description.clear();
    d->object->get_accDescription(self_of(d), &d->description);
    return d->description.c_str();
}

// The element's object attributes: "live" with the politeness of a live
// region annotated on its window ("polite" or "assertive").
AtkAttributeSet* node_attributes(AtkObject* o) {
    node_data* d = data_of(o);
    if (!alive(d) || d->id != CHILDID_SELF || !d->hwnd) return nullptr;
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

void component_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    node_data* d = data_of(c);
    LONG l = 0, t = 0, wd = 0, ht = 0;
    if (!alive(d) || d->object->accLocation(&l, &t, &wd, &ht, self_of(d)) != S_OK)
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
    return alive(d) && d->object->accSelect(SELFLAG_TAKEFOCUS, self_of(d)) == S_OK;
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

AtkObject* selection_ref(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    const std::vector<LONG> ids = selected_ids(d);
    if (i < 0 || static_cast<size_t>(i) >= ids.size()) return nullptr;
    return ref_child_of(d, static_cast<gint>(ids[static_cast<size_t>(i)] - 1));
}

gboolean selection_is_selected(AtkSelection* s, gint i) {
    const std::vector<LONG> ids = selected_ids(data_of(s));
    return std::find(ids.begin(), ids.end(), static_cast<LONG>(i + 1)) != ids.end();
}

gboolean select_child(node_data* d, gint i, LONG flags) {
    if (!alive(d) || i < 0 || i >= n_children(d)) return FALSE;
    return d->object->accSelect(flags, child_variant(i + 1)) == S_OK;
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
    return select_child(d, static_cast<gint>(ids[static_cast<size_t>(i)] - 1), SELFLAG_REMOVESELECTION);
}

gboolean selection_clear(AtkSelection* s) {
    node_data* d = data_of(s);
    bool ok = true;
    for (LONG id : selected_ids(d))
        ok = select_child(d, static_cast<gint>(id - 1), SELFLAG_REMOVESELECTION) && ok;
    return ok;
}

gboolean selection_all(AtkSelection* s) {
    node_data* d = data_of(s);
    if (!multiselectable(d)) return FALSE;
    bool ok = true;
    for (gint i = 0, n = n_children(d); i < n; ++i)
        ok = select_child(d, i, SELFLAG_ADDSELECTION) && ok;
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
// The model has rows and column titles but no cells of their own: every
// cell of a row reads as the row.

// The rows come first among the children, then the child windows: the
// first child with an object of its own ends them.
gint row_count(node_data* d) {
    if (!alive(d)) return 0;
    gint low = 0, high = n_children(d);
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
    if (!alive(d) || d->header < 0) return nullptr;
    AtkObject* h = ref_child_of(d, d->header);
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

AtkObject* table_ref_at(AtkTable* t, gint row, gint column) {
    node_data* d = data_of(t);
    if (row < 0 || row >= row_count(d) || column < 0 || column >= table_columns(t)) return nullptr;
    return ref_child_of(d, row);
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

AtkObject* table_column_header(AtkTable* t, gint column) {
    node_data* h = header_data(data_of(t));
    AtkObject* o = h ? ref_child_of(h, column) : nullptr;
    if (o) at().g_object_unref(o); // the header keeps it; ATK's getter gives no reference
    return o;
}

const gchar* table_column_description(AtkTable* t, gint column) {
    AtkObject* o = table_column_header(t, column);
    return o ? node_name(o) : nullptr;
}

gint table_extent(AtkTable*, gint, gint) {
    return 1;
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
    g_types.emplace(bits, t);
    return t;
}

// --- events ---

node_data* find(HWND hwnd, LONG id) {
    for (node_data* d : g_nodes) {
        if (d->hwnd == hwnd && d->id == id && !d->dropped) return d;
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
            const LONG id = i + (shows_bar(parent) ? 0 : 1);
            if (id < 1 || parent->object->get_accChild(child_variant(id), own.put()) != S_OK) continue;
            AtkObject* made = ref_child_of(parent, i);
            if (!made) continue;
            at().g_object_unref(made);
            it = parent->children.find(i);
        }
        node_data* c = data_of(it->second);
        if (c && c->hwnd == hwnd && c->id == CHILDID_SELF) return c;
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
    // readers that follow it.
    if (d->id != CHILDID_SELF && d->parent && d->parent_data && alive(d->parent_data))
        at().g_signal_emit_by_name(d->parent, "active-descendant-changed", d->self);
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
        if (node_data* d = find(e.hwnd, CHILDID_SELF)) children_changed(d);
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
