// What the bridge's parts share: a node's data and the model behind it, the
// node tree and the types, the globals of the bridge, and the interface
// tables each type is given. Only the bridge's own files include it.
#pragma once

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

namespace ui::gtk::a11y::bridge {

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

GType type_of(gpointer instance);

bool is_frame(AtkObject* o);

bool is_node(AtkObject* o);

// The frame's model: the client object of the top-level window it shows,
// read when first wanted.
node_data* frame_data(AtkObject* frame);

node_data* data_of(gpointer p);

bool alive(const node_data* d);

VARIANT self_of(const node_data* d);

bool is_list_view(HWND hwnd);

// The list view's own object.
bool list_view_node(const node_data* d);

bool grouped(const node_data* d);

bool report_view(HWND list);

LONG row_total(HWND list);

// The groups' ids in the order they show.
std::vector<int> group_ids(HWND list);

int group_of_row(HWND list, LONG row);

// A group's rows in the order they show: the list's order.
std::vector<LONG> rows_of_group(HWND list, int id);

std::string group_header(HWND list, int id);

HWND header_window(HWND list);

// The columns (their sub-items) in the order they show.
std::vector<int> column_order(HWND list);

std::string cell_text(HWND list, LONG row, int column);

// A row of a report list view: its cells are its children.
bool has_cells(const node_data* d);

void drop_children(node_data* d);

void release_data(gpointer p);

DWORD model_state(const node_data* d);

bool editable(const node_data* d);

// The model tells on each row whether rows may be selected together; a
// reader asks the list (or a group of its rows, which answers as the list).
bool multiselectable(const node_data* d);

std::vector<AtkStateType> states_now(const node_data* d);

// Announces what changed since the last announcement.
void announce_states(node_data* d);

using defer_fn = std::function<void(std::function<void()>)>;

// The backends that started the bridge, oldest first, with how each runs a
// function after GTK's dispatch; the newest runs the actions.
std::vector<std::pair<const void*, defer_fn>>& users();

defer_fn deferrer();

// A frame whose window has a menu bar shows the bar as its first child,
// before the client area's.
bool shows_bar(const node_data* d);

gint n_children(node_data* d);

// The model's child id of the node's child at index, or 0 when that child
// is the bridge's own (a group or a cell) or the menu bar.
LONG model_id(node_data* parent, gint index);

LONG role_of(IAccessible* object, LONG id);

// A list's column headers: a child window after its rows, a list of
// column headers. Its index among the model's children, or -1.
gint header_of(IAccessible* list);

// The header's index among the node's children, or -1.
gint header_index(node_data* d);

// The object the bridge makes: the type of its interfaces, its place under
// its parent.
AtkObject* finish_node(node_data* parent, node_data* c, unsigned bits, AtkRole role);

AtkObject* make_node(node_data* parent, gint index);

// Items are read by place, so an item's object answers for whatever row is
// at its place now; a child window's object is its window's. When rows come
// or go before the child windows, a place made for a window may now hold an
// item or another window, and the object made for it no longer answers.
bool still_in_place(node_data* parent, gint index, const node_data* c);

AtkObject* ref_child_of(node_data* d, gint i);

// The list view's row, made along the way: in its group when grouped, or
// null when it shows in none. The list keeps it.
node_data* row_node(node_data* list, LONG row);

AtkObject* ref_row(node_data* list, LONG row);

node_data* list_of(const node_data* d);

gint node_n_children(AtkObject* o);

AtkObject* node_ref_child(AtkObject* o, gint i);

const gchar* node_name(AtkObject* o);

const gchar* node_description(AtkObject* o);

// The element's object attributes: "live" with the politeness of a live
// region annotated on its window ("polite" or "assertive").
AtkAttributeSet* node_attributes(AtkObject* o);

AtkObject* node_parent(AtkObject* o);

gint node_index(AtkObject* o);

AtkStateSet* node_states(AtkObject* o);

void node_finalize(GObject* o);

void node_class_init(gpointer klass, gpointer);

// The frame keeps GTK's name (the title), role and window states; its
// children are the layer's.
AtkStateSet* frame_states(AtkObject* o);

// A tip's window reads as a tool tip; every other window keeps GTK's role.
// GTK asks for the role as it shows a window, read or not: a frame a client
// has read answers from its window's object, any other from its window's
// class, without asking the window for its object (only a client's read
// does that).
AtkRole frame_role(AtkObject* o);

// The shown tips GTK does not list itself.
std::vector<AtkObject*> tips_left_out(AtkObject* root);

gint root_n_children(AtkObject* root);

AtkObject* root_ref_child(AtkObject* root, gint i);

// The application object is GTK's: its class learns of the tips once.
void list_tips_in_root();

// The place of a left-out tip among the application's children, or -1.
gint root_index_of(AtkObject* root, AtkObject* tip);

// Only a tip's window is asked for its accessible object when it maps: the
// program's other windows are read when a client reads them.
bool tip_window(GtkWidget* w);

void on_map(GtkWidget* w, gpointer);

void on_unmap(GtkWidget* w, gpointer);

void frame_class_init(gpointer klass, gpointer);

void window_class_init(gpointer klass, gpointer);

GType derive(GType parent, const char* name, GClassInitFunc class_init, guint instance_size = 0);

void add_interface(GType type, GType iface, GInterfaceInitFunc init);

GType type_for(unsigned bits);

node_data* find(HWND hwnd, LONG id);

// The model of the window's frame when a client has read the frame, else
// null. Only a client's read asks the window for its client object: the
// program takes that for a client being present, and an event of a window
// nobody reads has no listener to reach.
node_data* read_frame(GtkWidget* window);

// The object of the window's element, made along the way from its
// top-level window's frame when no client has asked for it yet (but only
// under a frame a client has read).
node_data* find_or_make(HWND hwnd, LONG id, int depth = 0);

// An event names the state that changed: an object made to answer the event
// already holds the new state, so the change is told from the state before.
void announce_change(node_data* d, AtkStateType state, bool on);

void move_focus(node_data* d);

// Children came or went: one signal for the change, and the objects of
// places that no longer exist are let go.
void children_changed(node_data* d);

// A text read from the name (a status bar's) changed: readers that follow
// the text hear the old one go and the new one come.
void text_replaced(node_data* d);

void on_event(const acc::win_event& e);

void component_init(gpointer iface, gpointer);

bool is_expander(const node_data* d);

void action_init(gpointer iface, gpointer);

bool is_edit(const node_data* d);

bool is_drop_down(const node_data* d);

std::string text_of(node_data* d);

glong char_count(const std::string& s);

void text_init(gpointer iface, gpointer);

void editable_init(gpointer iface, gpointer);

void value_init(gpointer iface, gpointer);

void selection_init(gpointer iface, gpointer);

void table_cell_init(gpointer iface, gpointer);

void table_init(gpointer iface, gpointer);

} // namespace ui::gtk::a11y::bridge
