// The interfaces of the bridge's objects as ATK asks for them: component,
// action, text and editable text, value, selection, table and table cell,
// each read from (and done through) the model behind the node.
#include "platform/ui/backend/gtk/accessibility/atk_nodes.h"

namespace ui::gtk::a11y::bridge {

// Where the node is on the screen. A cell lies in its row under its
// column's header; a group from its header's line, one row high above its
// first row, down to its last row.
bool location_of(node_data* d, LONG& l, LONG& t, LONG& wd, LONG& ht) {
    if (!alive(d)) return false;
    if (d->what == kind::group) {
        // Rows count from 0 while the model's child ids count from 1, hence the + 1 on both ends.
        // A group with no rows has no place at all, so the call fails.
        const std::vector<LONG> rows = rows_of_group(d->hwnd, d->group_id);
        if (rows.empty()) return false;
        LONG fl, ft, fw, fh, ll, lt, lw, lh;
        if (d->object->accLocation(&fl, &ft, &fw, &fh, child_variant(rows.front() + 1)) != S_OK ||
            d->object->accLocation(&ll, &lt, &lw, &lh, child_variant(rows.back() + 1)) != S_OK || fh <= 0)
            return false;
        // With a first row at top 100, 20 high, and a last row at top 140, 20 high, t is 80 and ht
        // is 140 + 20 - 80 = 80: the header's line and three rows. The width is the first row's.
        l = fl;
        t = ft - fh;
        wd = fw;
        ht = lt + lh - t;
        return true;
    }
    // For a cell this is the row's box. Its top and height are kept, and the left and width are
    // replaced below by those of the column's header.
    if (d->object->accLocation(&l, &t, &wd, &ht, self_of(d)) != S_OK) return false;
    if (d->what == kind::cell) {
        com_ptr<IAccessible> header;
        LONG hl, ht2, hw, hh;
        // Without a header window a cell has no horizontal place, so it reports failure rather
        // than the whole row's box.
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

// Failure shows as -1 in all four numbers. Each out pointer may be null.
void component_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
    node_data* d = data_of(c);
    LONG l = 0, t = 0, wd = 0, ht = 0;
    if (!location_of(d, l, t, wd, ht))
        l = t = wd = ht = -1;
    else if (coords == ATK_XY_WINDOW) {
        // The model answers in screen coordinates, so only the window-relative request needs a
        // shift: with the top window at (200, 100), an object at (250, 160) comes out at (50, 60).
        // The size is the same either way.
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

// Slots not assigned here keep what the interface already holds; the same goes for the other init
// functions below.
void component_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkComponentIface*>(iface);
    i->get_extents = component_extents;
    i->grab_focus = component_grab_focus;
}

// A leaf carries neither state, so it is no expander and offers its model's default action
// instead.
bool is_expander(const node_data* d) {
    return d->role == ROLE_SYSTEM_OUTLINEITEM && d->id != CHILDID_SELF &&
           (model_state(d) & (STATE_SYSTEM_EXPANDED | STATE_SYSTEM_COLLAPSED));
}

// The tree's item shown under the child id, or null.
HTREEITEM tree_item_of(HWND tree, LONG id) {
    // A depth-first walk with its own stack, so a deep tree costs no recursion.
    std::vector<HTREEITEM> pending;
    if (auto root = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)))
        pending.push_back(root);
    while (!pending.empty()) {
        HTREEITEM h = pending.back();
        pending.pop_back();
        // An item that is not shown has the id CHILDID_SELF. Callers must not search for that id,
        // or the first hidden item would match; action_do keeps to this because is_expander
        // refuses it.
        const LONG shown = tree_item_child_id(tree, h);
        if (shown == id) return h;
        // The sibling goes on the stack before the first child, so the child is popped first and
        // items are visited in the order they are displayed. A hidden item's sibling is still
        // followed.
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

// An empty name means there is no action; the count, the name and action_do all rest on that. An
// expander is named for what would happen next, so an expanded item says "Collapse".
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
    // The caller gets a bare pointer, so the string is kept in the node. It holds until the next
    // request for this node's action name, which overwrites it.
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
        // The closure copies the window, id and direction rather than the node, which may be gone
        // by the time it runs. The direction is settled now, so an item the user has collapsed
        // meanwhile is not opened again by a late "Collapse".
        const HWND tree = d->hwnd;
        const LONG id = d->id;
        const WPARAM how = (model_state(d) & STATE_SYSTEM_EXPANDED) ? TVE_COLLAPSE : TVE_EXPAND;
        run = [tree, id, how] {
            // Both the window and the item are looked up again at run time, since either may have
            // vanished while the call waited; then nothing happens.
            if (HTREEITEM h = IsWindow(tree) ? tree_item_of(tree, id) : nullptr)
                SendMessage(tree, TVM_EXPAND, how, reinterpret_cast<LPARAM>(h));
        };
    } else {
        // The copied com_ptr holds its own reference, which keeps the model object alive until the
        // action has run.
        com_ptr<IAccessible> object = d->object;
        const LONG id = d->id;
        run = [object, id] { object->accDoDefaultAction(child_variant(id)); };
    }
    // With no deferrer set the action runs before this returns. TRUE therefore says the action was
    // accepted, not that it succeeded.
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
    // Like the action name, the keys live in the node because only a pointer is returned; the next
    // call replaces them.
    d->keys.clear();
    if (d->object->get_accKeyboardShortcut(self_of(d), &d->keys) != S_OK) return nullptr;
    return d->keys.c_str();
}

void action_init(gpointer iface, gpointer) {
    auto* i = static_cast<AtkActionIface*>(iface);
    i->get_keybinding = action_keys;
    i->get_n_actions = action_count;
    i->get_name = action_name;
    // One function serves name, description and localized name, so a client reads the same word
    // for all three.
    i->get_description = action_name;
    i->get_localized_name = action_name;
    i->do_action = action_do;
}

// Only the control's own node counts. An element inside another control can have the text role
// too, but the edit messages sent to d->hwnd need a real edit window.
bool is_edit(const node_data* d) {
    return d->role == ROLE_SYSTEM_TEXT && d->id == CHILDID_SELF;
}

bool is_drop_down(const node_data* d) {
    return d->role == ROLE_SYSTEM_COMBOBOX && d->id == CHILDID_SELF;
}

// The text functions below all read through here, so offsets and counts refer to this same string.
// Nodes that are neither an edit nor a drop-down give their name as text.
std::string text_of(node_data* d) {
    if (!alive(d)) return {};
    if (is_edit(d)) {
        // A password box gives a reader what it draws, one mask character
        // per byte, never the text itself.
        if (GetWindowLongPtr(d->hwnd, GWL_STYLE) & ES_PASSWORD)
            return std::string(static_cast<size_t>(GetWindowTextLength(d->hwnd)), '*');
        // GetWindowText also writes a terminating null, hence the extra byte. The resize then cuts
        // the string to what was really copied: "abc" takes a buffer of 4 and ends at 3.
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

// ATK counts characters while the controls count UTF-8 bytes; this function, byte_at and char_at
// convert between the two.
glong char_count(const std::string& s) {
    return at().g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size()));
}

// The byte offset of a character offset, clamped into the text; -1 is the end.
size_t byte_at(const std::string& s, gint chars) {
    // In "aéb", which is 3 characters in 4 bytes, offset 2 gives byte 3, and both -1 and 9 give
    // byte 4. The clamp is needed because GLib's pointer walk does not stop at the end of the text
    // by itself.
    const glong n = char_count(s);
    if (chars < 0 || chars > n) chars = static_cast<gint>(n);
    return static_cast<size_t>(at().g_utf8_offset_to_pointer(s.c_str(), chars) - s.c_str());
}

// The reverse of byte_at: byte 3 of "aéb" is character 2. The byte offset is clamped so the walk
// stays inside the string.
gint char_at(const std::string& s, size_t bytes) {
    bytes = std::min(bytes, s.size());
    return static_cast<gint>(at().g_utf8_pointer_to_offset(s.c_str(), s.c_str() + bytes));
}

gchar* text_get(AtkText* t, gint start, gint end) {
    const std::string s = text_of(data_of(t));
    // The end is never taken before the start, so a reversed range gives an empty string instead
    // of an unsigned difference that wraps to a huge length. The caller frees the result.
    const size_t a = byte_at(s, start), b = std::max(a, byte_at(s, end));
    return at().g_strndup(s.c_str() + a, b - a);
}

gint text_count(AtkText* t) {
    return static_cast<gint>(char_count(text_of(data_of(t))));
}

gunichar text_char(AtkText* t, gint offset) {
    const std::string s = text_of(data_of(t));
    // The range is checked here because byte_at would clamp a bad offset to the end of the text
    // instead of refusing it.
    if (offset < 0 || offset >= char_count(s)) return 0;
    return at().g_utf8_get_char(s.c_str() + byte_at(s, offset));
}

// The edit's selection in characters: anchor side first.
bool selection_of(node_data* d, gint& start, gint& end) {
    if (!alive(d) || !is_edit(d)) return false;
    DWORD a = 0, b = 0;
    // The edit answers in bytes, so both ends are converted against its current text before they
    // go to ATK.
    SendMessage(d->hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    const std::string s = text_of(d);
    start = char_at(s, a);
    end = char_at(s, b);
    return true;
}

// The second end of the selection is taken as the caret. Anything that is not an edit reports 0.
gint text_caret(AtkText* t) {
    gint a = 0, b = 0;
    return selection_of(data_of(t), a, b) ? b : 0;
}

// A bare caret, where both ends are equal, does not count as a selection.
gint text_n_selections(AtkText* t) {
    gint a = 0, b = 0;
    return selection_of(data_of(t), a, b) && a != b ? 1 : 0;
}

gchar* text_selection(AtkText* t, gint n, gint* start, gint* end) {
    gint a = 0, b = 0;
    // The out values are set even when there is nothing selected, so a client never reads
    // leftovers.
    if (n != 0 || !selection_of(data_of(t), a, b) || a == b) {
        if (start) *start = 0;
        if (end) *end = 0;
        return nullptr;
    }
    // The anchor may lie after the caret, while ATK expects start before end, so the two are put
    // in order.
    if (start) *start = std::min(a, b);
    if (end) *end = std::max(a, b);
    return text_get(t, std::min(a, b), std::max(a, b));
}

bool select_chars(node_data* d, gint start, gint end) {
    if (!alive(d) || !is_edit(d)) return false;
    const std::string s = text_of(d);
    // Offsets pass through byte_at, so an end of -1 means the end of the text. A raw -1 would have
    // a meaning of its own to EM_SETSEL.
    SendMessage(d->hwnd, EM_SETSEL, byte_at(s, start), static_cast<LPARAM>(byte_at(s, end)));
    return true;
}

gboolean text_set_selection(AtkText* t, gint n, gint start, gint end) {
    return n == 0 && select_chars(data_of(t), start, end);
}

// An edit has a single selection, so adding one replaces the one before.
gboolean text_add_selection(AtkText* t, gint start, gint end) {
    return select_chars(data_of(t), start, end);
}

gboolean text_remove_selection(AtkText* t, gint n) {
    // Removing the selection folds it onto the caret; the text stays as it is.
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
    // Editability is tested before selecting, so a refused edit leaves the user's selection where
    // it was.
    if (!editable(d) || !select_chars(d, start, end)) return;
    // TRUE makes the replacement undoable.
    SendMessage(d->hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(with.c_str()));
}

void edit_set_contents(AtkEditableText* t, const gchar* text) {
    // The range 0 to -1 covers the whole text, and a null text empties the edit.
    replace_chars(data_of(t), 0, -1, text ? text : "");
}

void edit_insert(AtkEditableText* t, const gchar* text, gint length, gint* position) {
    node_data* d = data_of(t);
    if (!text || !position) return;
    // The length counts bytes, and a negative one means the text ends at its null. The position
    // moves on by characters: inserting "éa", 3 bytes, at 3 leaves it at 5.
    const std::string s = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
    // replace_chars refuses such a node as well, but returns nothing. Without this test the
    // position would move on though no text went in.
    if (!editable(d)) return;
    replace_chars(d, *position, *position, s);
    *position += static_cast<gint>(char_count(s));
}

void edit_delete(AtkEditableText* t, gint start, gint end) {
    replace_chars(data_of(t), start, end, "");
}

void edit_clipboard(AtkEditableText* t, gint start, gint end, UINT msg) {
    node_data* d = data_of(t);
    // Copying works on a read-only edit, while cutting and pasting need an editable one. The
    // clipboard messages act on the selection, so the range is selected first and the user's own
    // selection is lost.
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

// The defaults are what value_and_text and value_step report for a node without a range, since
// both ignore range_of's result: a value of 0 and a step of 1.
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
        // An up-down control may be set up with its lower limit above its upper one, as in 100 to
        // 0 for reversed arrows. Sorting gives ATK 0 to 100.
        int low = 0, high = 0;
        SendMessage(d->hwnd, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
        r.low = std::min(low, high);
        r.high = std::max(low, high);
        // The cast through int keeps the sign of a 32-bit position, so -5 does not turn into a
        // large positive number.
        r.now = static_cast<double>(static_cast<int>(SendMessage(d->hwnd, UDM_GETPOS32, 0, 0)));
        return true;
    }
    case ROLE_SYSTEM_PROGRESSBAR:
        // The bar cannot be asked for its range; the layer's default.
        r.low = 0;
        r.high = 100;
        r.now = static_cast<double>(SendMessage(d->hwnd, PBM_GETPOS, 0, 0));
        // A step of 0 goes with value_set's refusal to move a progress bar.
        r.step = 0;
        return true;
    default:
        return false;
    }
}

// g_value_init accepts only a zeroed value, so the GValue is cleared first. Whatever it held is
// not released.
void set_double(GValue* v, double x) {
    *v = G_VALUE_INIT;
    at().g_value_init(v, G_TYPE_DOUBLE);
    at().g_value_set_double(v, x);
}

// For a node without a range the GValue is left untouched; the three getters after this one do the
// same.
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

// The caller owns the new range, or gets null when the node has none.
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
    // NaN compares false with both limits and would slip through them, so finiteness is tested
    // first. The limits are whole numbers, so rounding cannot leave the range: 99.6 in 0 to 100
    // becomes 100.
    if (!std::isfinite(x) || x < r.low || x > r.high) return FALSE;
    const int pos = static_cast<int>(std::lround(x));
    if (d->role == ROLE_SYSTEM_SLIDER) {
        // TBM_SETPOS moves the thumb without telling the parent, so the scroll messages a drag
        // would cause are sent by hand, ending with TB_ENDTRACK.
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

// The result holds model ids, counted from 1. The model answers with a single id or an enumerator
// of several; other answers give an empty list.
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
                // Entries that are objects rather than ids are skipped, yet still cleared so that
                // their reference is released.
                if (item.vt == VT_I4) ids.push_back(item.lVal);
                VariantClear(&item);
            }
        }
    }
    VariantClear(&v);
    // A group's are those of its rows.
    if (d->what == kind::group) {
        const std::vector<LONG> rows = rows_of_group(d->hwnd, d->group_id);
        // The ids are matched to rows by id - 1. With ids {2, 5, 9} selected and a group of rows
        // {4, 5, 8}, ids 5 and 9 remain.
        std::erase_if(ids,
                      [&](LONG id) { return std::find(rows.begin(), rows.end(), id - 1) == rows.end(); });
    }
    return ids;
}

gint selection_count(AtkSelection* s) {
    return static_cast<gint>(selected_ids(data_of(s)).size());
}

// A grouped list's selected rows are its groups' children.
AtkObject* selection_ref(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    // The index counts selected items, not children: with ids {3, 7} selected, i = 1 is the
    // element with id 7, row 6.
    const std::vector<LONG> ids = selected_ids(d);
    if (i < 0 || static_cast<size_t>(i) >= ids.size()) return nullptr;
    const LONG row = ids[static_cast<size_t>(i)] - 1;
    if (d->what == kind::group) {
        node_data* list = list_of(d);
        return list ? ref_row(list, row) : nullptr;
    }
    // In a grouped list a child index names a group, so a row has to be fetched as a row.
    // Otherwise the row number is the child index.
    return grouped(d) ? ref_row(d, row) : ref_child_of(d, static_cast<gint>(row));
}

// The element the child at the index stands for: a group's row, or 0 for a
// grouped list's group (never selected).
LONG selectable_id(node_data* d, gint i) {
    if (d->what == kind::group) return model_id(d, i);
    // Model ids start at 1, so 0 is free to mean "not selectable", and the callers test for it.
    return grouped(d) ? 0 : i + 1;
}

// Children by their index.
gboolean selection_is_selected(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    const LONG id = d ? selectable_id(d, i) : 0;
    const std::vector<LONG> ids = id ? selected_ids(d) : std::vector<LONG>{};
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The model's element id, one of the rows.
gboolean select_element(node_data* d, LONG id, LONG flags) {
    LONG n = 0;
    // An id below 1 would address the control itself rather than an element, so it is refused
    // along with ids past the last child.
    if (!alive(d) || id < 1 || d->object->get_accChildCount(&n) != S_OK || id > n) return FALSE;
    return d->object->accSelect(flags, child_variant(id)) == S_OK;
}

gboolean select_child(node_data* d, gint i, LONG flags) {
    // The index is checked before it is turned into an id, because selectable_id does no checking
    // of its own.
    if (!alive(d) || i < 0 || i >= n_children(d)) return FALSE;
    const LONG id = selectable_id(d, i);
    return id && select_element(d, id, flags);
}

gboolean selection_add(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    const bool many = multiselectable(d);
    // In a single-selection list the new row replaces the old one and takes the focus too. With
    // multiple selection the row is added and the focus stays put.
    return select_child(d, i, many ? SELFLAG_ADDSELECTION : SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS);
}

gboolean selection_remove(AtkSelection* s, gint i) {
    node_data* d = data_of(s);
    // The index is a place among the selected items, as in selection_ref, whereas selection_add
    // takes a child index.
    const std::vector<LONG> ids = selected_ids(d);
    if (i < 0 || static_cast<size_t>(i) >= ids.size()) return FALSE;
    return select_element(d, ids[static_cast<size_t>(i)], SELFLAG_REMOVESELECTION);
}

gboolean selection_clear(AtkSelection* s) {
    node_data* d = data_of(s);
    bool ok = true;
    // The loop runs over a list taken beforehand, so deselecting does not disturb it.
    // select_element stands before && ok, so one failure does not stop the rest. With nothing
    // selected the result is TRUE.
    for (LONG id : selected_ids(d))
        ok = select_element(d, id, SELFLAG_REMOVESELECTION) && ok;
    return ok;
}

gboolean selection_all(AtkSelection* s) {
    node_data* d = data_of(s);
    if (!multiselectable(d)) return FALSE;
    bool ok = true;
    if (d->what == kind::group) {
        for (LONG row : rows_of_group(d->hwnd, d->group_id))
            ok = select_element(d, row + 1, SELFLAG_ADDSELECTION) && ok;
        return ok;
    }
    // A grouped list's children are its groups, so its rows are counted from the window instead.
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

// The rows come first among the model's children, then the child windows:
// the first child with an object of its own ends them.
gint row_count(node_data* d) {
    LONG n = 0;
    if (!alive(d) || d->object->get_accChildCount(&n) != S_OK) return 0;
    // A binary search, so a long list costs a few probes. With 5 rows and 2 child windows, n is 7;
    // ids 4, 6 and 5 are probed and the answer is 5. It relies on rows never following a child
    // window.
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

// The result is borrowed: the reference is dropped at once and the pointer stays good only while
// the list keeps its header. Null means there is no header to read.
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
    // A list without a header still has one column, so column 0 passes the bounds check in
    // table_ref_at.
    return std::max(n_children(header_data(data_of(t))), 1);
}

bool has_cell_rows(node_data* d) {
    return d && list_view_node(d) && report_view(d->hwnd);
}

AtkObject* table_ref_at(AtkTable* t, gint row, gint column) {
    node_data* d = data_of(t);
    if (row < 0 || row >= row_count(d) || column < 0 || column >= table_columns(t)) return nullptr;
    // Without cells the row itself stands at the asked place. In report view the cell is a child
    // of the row, not of the table.
    if (!has_cell_rows(d)) return ref_child_of(d, row);
    node_data* r = row_node(d, row);
    return r ? ref_child_of(r, column) : nullptr;
}

gint table_index_at(AtkTable* t, gint row, gint column) {
    // The table's children are rows, so an index names a row: (2, 0) and (2, 3) both give 2. That
    // is why table_column_at can only answer 0 for a valid index.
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
        // ATK's column is the place on screen, while the header's children go by column number.
        // With the order {2, 0, 1}, place 0 leads to header child 2, and shown_column turns column
        // 2 back into 0.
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

// The place its column shows at.
gint shown_column(const node_data* d) {
    const std::vector<int> order = column_order(d->hwnd);
    // This local hides the bridge's at() for the rest of the function, so GLib calls cannot be
    // made here.
    const auto at = std::find(order.begin(), order.end(), d->column);
    return at == order.end() ? -1 : static_cast<gint>(at - order.begin());
}

gint cell_span(AtkTableCell*) {
    return 1;
}

gboolean cell_position(AtkTableCell* c, gint* row, gint* column) {
    node_data* d = data_of(c);
    if (!alive(d)) return FALSE;
    // A cell carries its row's model id, counted from 1, while ATK counts rows from 0.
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
    // The array owns its elements: freeing it drops one reference on each, so whatever is added
    // must bring its own.
    return at().g_ptr_array_new_full(1, reinterpret_cast<GDestroyNotify>(at().g_object_unref));
}

// Its column's header, read by the column's title.
GPtrArray* cell_column_headers(AtkTableCell* c) {
    GPtrArray* out = new_object_array();
    node_data* d = data_of(c);
    if (!alive(d)) return out;
    node_data* list = list_of(d);
    // column_header lends its object, so a reference is taken for the array. The parentheses
    // around the member keep GLib's g_object_ref macro from expanding there.
    if (AtkObject* h = list ? column_header(list, shown_column(d)) : nullptr)
        at().g_ptr_array_add(out, (at().g_object_ref)(h));
    return out;
}

GPtrArray* cell_row_headers(AtkTableCell*) {
    // Rows have no headers, which is told by an empty array rather than null.
    return new_object_array();
}

AtkObject* cell_table(AtkTableCell* c) {
    node_data* d = data_of(c);
    node_data* list = d && alive(d) ? list_of(d) : nullptr;
    // The caller receives a reference of its own to the list's object.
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

} // namespace ui::gtk::a11y::bridge
