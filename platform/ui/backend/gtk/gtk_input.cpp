// The GTK backend's input: keys turned into the layer's virtual keys (by key
// value, or by position where the layout's letters are not Latin), the input
// method's text, the pointer, its buttons, the wheel and the pointer's
// shapes, keys grabbed on the whole desktop, the caret given to the input
// method, and the desktop's pointer gestures (drag and double-click).
#include <gdk/gdkkeysyms.h>

#include <cmath>
#include <string>

#include "platform/ui/backend/gtk/gtk_backend_class.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"

namespace ui::gtk::desktop {

namespace {

// Key numbers that the layer's headers do not name yet.
constexpr UINT vk_pause = 0x13, vk_snapshot = 0x2C, vk_insert = 0x2D, vk_lwin = 0x5B, vk_numpad0 = 0x60,
               vk_multiply = 0x6A, vk_add = 0x6B, vk_subtract = 0x6D, vk_decimal = 0x6E, vk_divide = 0x6F,
               vk_f1 = 0x70, vk_numlock = 0x90, vk_scroll = 0x91;

// Evdev key codes (the X key code less 8) of the letter keys, by the letter
// they carry on a US keyboard: the key position for layouts whose letters are
// not Latin.
constexpr unsigned letter_codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

UINT vk_from_keyval(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return vk_f1 + (keyval - GDK_KEY_F1);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return vk_numpad0 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return VK_RETURN;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return VK_TAB;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: case GDK_KEY_KP_Space: return VK_SPACE;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return VK_LEFT;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return VK_RIGHT;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return VK_UP;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return VK_DOWN;
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return VK_HOME;
    case GDK_KEY_End: case GDK_KEY_KP_End: return VK_END;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_Insert: case GDK_KEY_KP_Insert: return vk_insert;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return VK_DELETE;
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L: case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R: return VK_MENU;
    case GDK_KEY_Caps_Lock: return VK_CAPITAL;
    case GDK_KEY_Num_Lock: return vk_numlock;
    case GDK_KEY_Scroll_Lock: return vk_scroll;
    case GDK_KEY_Pause: return vk_pause;
    case GDK_KEY_Print: return vk_snapshot;
    case GDK_KEY_Menu: return VK_APPS;
    case GDK_KEY_Super_L: return vk_lwin;
    case GDK_KEY_KP_Multiply: return vk_multiply;
    case GDK_KEY_KP_Add: return vk_add;
    case GDK_KEY_KP_Subtract: return vk_subtract;
    case GDK_KEY_KP_Decimal: case GDK_KEY_KP_Separator: return vk_decimal;
    case GDK_KEY_KP_Divide: return vk_divide;
    default: return 0;
    }
}

// The punctuation keys by position (evdev codes), as a US keyboard names them.
UINT vk_from_position(unsigned evdev) {
    for (unsigned i = 0; i < 26; ++i) {
        if (letter_codes[i] == evdev) return 'A' + i;
    }
    if (evdev >= 2 && evdev <= 10) return '1' + (evdev - 2);
    if (evdev == 11) return '0';
    switch (evdev) {
    case 12: return VK_OEM_MINUS;
    case 13: return VK_OEM_PLUS;
    case 26: return VK_OEM_4;
    case 27: return VK_OEM_6;
    case 39: return VK_OEM_1;
    case 40: return VK_OEM_7;
    case 41: return VK_OEM_3;
    case 43: return VK_OEM_5;
    case 51: return VK_OEM_COMMA;
    case 52: return VK_OEM_PERIOD;
    case 53: return VK_OEM_2;
    default: return 0;
    }
}

struct cursor_name {
    UINT id;
    const char* name;
};
// The layer's cursor identifiers and the desktop's cursor names.
constexpr cursor_name cursor_names[] = {
    {32512, "default"},     {32513, "text"},        {32514, "wait"},      {32515, "crosshair"},
    {32516, "default"},     {32640, "default"},     {32641, "default"},   {32642, "nwse-resize"},
    {32643, "nesw-resize"}, {32644, "ew-resize"},   {32645, "ns-resize"}, {32646, "move"},
    {32648, "not-allowed"}, {32649, "pointer"},     {32650, "progress"},  {32651, "help"},
};

} // namespace

// Text comes from the input method as input_text; only the keys that
// give control characters make characters of their own, and so do keys
// pressed with Alt (access keys), which the input method leaves alone.
char32_t gtk_backend::key_char(UINT vk, bool, bool) const {
    if (GetKeyState(VK_MENU) < 0) {
        auto it = key_chars_.find(vk);
        return it == key_chars_.end() ? 0 : it->second;
    }
    switch (vk) {
    case VK_RETURN: return U'\r';
    case VK_TAB: return U'\t';
    case VK_BACK: return U'\b';
    case VK_ESCAPE: return U'\x1b';
    default: return 0;
    }
}

UINT gtk_backend::scan_code(UINT vk) const {
    auto it = scan_codes_.find(vk);
    if (it != scan_codes_.end()) return it->second;
    return pc_keyboard_.scan_code(vk);
}

void gtk_backend::set_cursor_shape(UINT id) {
    if (id == cursor_id_ && pointer_shape_) return;
    cursor_id_ = id;
    if (pointer_shape_) gt().g_object_unref(pointer_shape_);
    pointer_shape_ = nullptr;
    if (id == 0) {
        pointer_shape_ = gt().gdk_cursor_new_for_display(display_, GDK_BLANK_CURSOR);
    } else {
        const char* name = "default";
        for (const cursor_name& c : cursor_names) {
            if (c.id == id) name = c.name;
        }
        pointer_shape_ = gt().gdk_cursor_new_from_name(display_, name);
    }
    for (auto& [hwnd, s] : shown_) {
        if (s.widget && gt().gtk_widget_get_window(s.widget))
            gt().gdk_window_set_cursor(gt().gtk_widget_get_window(s.widget), pointer_shape_);
    }
}

bool gtk_backend::grab_key(UINT vk, UINT modifiers, std::function<void()> on_press) {
    return key_grabs_.grab(vk, modifiers, std::move(on_press));
}

// The input method opens its candidate window at the caret: the caret's
// rectangle goes to the input context of its top-level window, in the
// coordinates of the part the toolkit shows (inside a manager's frame).
void gtk_backend::caret_changed(HWND hwnd, const RECT& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return; // the last place stays
    const ui::detail::window* top = ui::detail::live(hwnd);
    while (top && top->parent)
        top = top->parent;
    if (!top) return;
    shown* s = find(top->hwnd);
    if (!s) return;
    const RECT e = desktop_frame(top->hwnd);
    s->caret = GdkRectangle{rect.left - top->rect.left - e.left, rect.top - top->rect.top - e.top,
                            rect.right - rect.left, rect.bottom - rect.top};
    s->caret_known = true;
    if (s->im) gt().gtk_im_context_set_cursor_location(s->im, &s->caret);
}

void gtk_backend::foreign_caret(HWND hwnd, const RECT& r) {
    shown* s = find(hwnd);
    if (!s || !s->foreign) return;
    s->caret = GdkRectangle{r.left, r.top, r.right - r.left, r.bottom - r.top};
    s->caret_known = true;
    if (s->im) gt().gtk_im_context_set_cursor_location(s->im, &s->caret);
}

void gtk_backend::pointer_at(HWND hwnd, double x_root, double y_root) {
    const POINT p{static_cast<LONG>(std::floor(x_root)), static_cast<LONG>(std::floor(y_root))};
    if (is_foreign(hwnd)) deliver(hwnd, [p] { input_mouse_move(p); });
    else if (p.x != cursor_.x || p.y != cursor_.y) input_mouse_move(p);
}

gboolean gtk_backend::on_motion(GtkWidget*, GdkEventMotion* e, signal_data* d) {
    if (!d->self->accepts_input(d->hwnd)) return TRUE;
    d->self->pointer_at(d->hwnd, e->x_root, e->y_root);
    return TRUE;
}

// The pointer left for another program's window: the layer sees it go
// there (and ends its leave tracking).
gboolean gtk_backend::on_leave(GtkWidget*, GdkEventCrossing* e, signal_data* d) {
    if (e->detail != GDK_NOTIFY_INFERIOR) d->self->pointer_at(d->hwnd, e->x_root, e->y_root);
    return FALSE;
}

gboolean gtk_backend::on_button(GtkWidget*, GdkEventButton* e, signal_data* d) {
    // Double and triple clicks are the layer's own to find.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    // X buttons 8 and 9 are the side buttons (back and forward).
    const UINT button = e->button == 1   ? VK_LBUTTON
                        : e->button == 2 ? VK_MBUTTON
                        : e->button == 3 ? VK_RBUTTON
                        : e->button == 8 ? VK_XBUTTON1
                        : e->button == 9 ? VK_XBUTTON2
                                         : 0;
    if (!button) return TRUE;
    if (!d->self->accepts_input(d->hwnd)) {
        const HWND hwnd = d->hwnd;
        gtk_backend* self = d->self;
        if (e->type == GDK_BUTTON_PRESS) self->deferred_.push_back([self, hwnd] { self->bring_owned_forward(hwnd); });
        return TRUE;
    }
    d->self->pointer_at(d->hwnd, e->x_root, e->y_root);
    const bool down = e->type == GDK_BUTTON_PRESS;
    d->self->deliver(d->hwnd, [button, down] { input_button(button, down); });
    return TRUE;
}

gboolean gtk_backend::on_scroll(GtkWidget*, GdkEventScroll* e, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    if (!s || !d->self->accepts_input(d->hwnd)) return TRUE;
    d->self->pointer_at(d->hwnd, e->x_root, e->y_root);
    auto wheel = [d](int distance) { d->self->deliver(d->hwnd, [distance] { input_wheel(distance); }); };
    auto hwheel = [d](int distance) { d->self->deliver(d->hwnd, [distance] { input_hwheel(distance); }); };
    switch (e->direction) {
    case GDK_SCROLL_UP: wheel(WHEEL_DELTA); break;
    case GDK_SCROLL_DOWN: wheel(-WHEEL_DELTA); break;
    // Sideways: positive distances scroll right.
    case GDK_SCROLL_LEFT: hwheel(-WHEEL_DELTA); break;
    case GDK_SCROLL_RIGHT: hwheel(WHEEL_DELTA); break;
    case GDK_SCROLL_SMOOTH: {
        // Smooth scrolling adds up to whole notches; the rest waits.
        s->wheel -= e->delta_y * WHEEL_DELTA;
        const int notches = static_cast<int>(s->wheel / WHEEL_DELTA);
        if (notches != 0) {
            wheel(notches * WHEEL_DELTA);
            s->wheel -= notches * WHEEL_DELTA;
        }
        s->hwheel += e->delta_x * WHEEL_DELTA;
        const int sideways = static_cast<int>(s->hwheel / WHEEL_DELTA);
        if (sideways != 0) {
            hwheel(sideways * WHEEL_DELTA);
            s->hwheel -= sideways * WHEEL_DELTA;
        }
        break;
    }
    default: break;
    }
    return TRUE;
}

// A finger on a window of this thread that takes pan gestures is the
// layer's; any other touch is left to GTK, which makes pointer input of the
// first finger's. Another thread's windows take touch as the pointer only:
// whether the layer takes a touch is answered on the window's own thread,
// after GTK needs to know.
gboolean gtk_backend::on_touch(GtkWidget*, GdkEventTouch* e, signal_data* d) {
    if (d->self->is_foreign(d->hwnd)) return FALSE;
    if (!d->self->accepts_input(d->hwnd)) return TRUE;
    touch_phase phase;
    switch (e->type) {
    case GDK_TOUCH_BEGIN: phase = touch_phase::begin; break;
    case GDK_TOUCH_UPDATE: phase = touch_phase::update; break;
    case GDK_TOUCH_END: phase = touch_phase::end; break;
    case GDK_TOUCH_CANCEL: phase = touch_phase::cancel; break;
    default: return FALSE;
    }
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(e->sequence));
    const POINT p{static_cast<LONG>(std::floor(e->x_root)), static_cast<LONG>(std::floor(e->y_root))};
    return input_touch(phase, id, p) ? TRUE : FALSE;
}

gboolean gtk_backend::on_key(GtkWidget*, GdkEventKey* e, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    const bool down = e->type == GDK_KEY_PRESS;
    const unsigned evdev = e->hardware_keycode >= 8 ? e->hardware_keycode - 8u : 0u;
    // The key as the layout names it without modifiers, so that Shift or
    // AltGr do not change which virtual key it is.
    guint plain = e->keyval;
    gt().gdk_keymap_translate_keyboard_state(gt().gdk_keymap_get_for_display(d->self->display_), e->hardware_keycode,
                                        static_cast<GdkModifierType>(0), e->group, &plain, nullptr, nullptr,
                                        nullptr);
    // The keypad keeps what Num Lock made of it.
    if (e->keyval >= GDK_KEY_KP_Space && e->keyval <= GDK_KEY_KP_9) plain = e->keyval;
    // Digits, and keys whose letters are not Latin, are known by position.
    UINT vk = evdev >= 2 && evdev <= 11 ? vk_from_position(evdev) : vk_from_keyval(plain);
    if (!vk) vk = vk_from_position(evdev);
    // The input method sees the key first. A key it takes without
    // giving text at once is its own: it composes with it, or it holds
    // the key while it asks its daemon and hands it back (as the same
    // event) when it has no use for it. Such a key reaches the layer
    // once, when the input method lets it go, and a key it took to
    // choose or end a composition (Space, Return, Escape) never does.
    // A key the layer saw go down always comes up there, so that none
    // stays held.
    d->self->filtering_ = d->hwnd;
    d->self->filtered_text_.clear();
    const bool taken = s && s->im && gt().gtk_im_context_filter_keypress(s->im, e);
    d->self->filtering_ = nullptr;
    const std::string text = std::move(d->self->filtered_text_);
    if (vk && (!taken || !text.empty() || (!down && d->self->pressed_.count(vk)))) {
        // The desktop sends a key to the window it focuses: when the layer
        // has another of the program's windows active (the desktop did not
        // follow an activation, or its report came late), the focused one
        // is activated first, so that Escape or Enter never act on a window
        // the user does not see focused.
        if (down && s && !s->foreign && !s->popup && s->has_focus && s->accepts_focus &&
            d->self->takes_input(d->hwnd) && GetActiveWindow() != d->hwnd)
            SetActiveWindow(d->hwnd);
        // Codes below 89 are the PC keyboard's own.
        if (evdev > 0 && evdev < 89) d->self->scan_codes_[vk] = evdev;
        if (down) d->self->key_chars_[vk] = gt().gdk_keyval_to_unicode(e->keyval);
        if (down) d->self->pressed_.insert(vk);
        else d->self->pressed_.erase(vk);
        d->self->deliver(d->hwnd, [vk, down] { input_key(vk, down); });
    }
    // The key's text follows the key, as its character message does.
    if (!text.empty()) d->self->deliver(d->hwnd, [text] { input_text(text); });
    return TRUE;
}

void gtk_backend::on_commit(GtkIMContext*, const gchar* text, signal_data* d) {
    // Control characters come from their keys; the input method gives text.
    if (!text || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) return;
    if (d->self->filtering_ == d->hwnd) d->self->filtered_text_ += text;
    else d->self->deliver(d->hwnd, [t = std::string(text)] { input_text(t); });
}

gboolean gtk_backend::on_focus(GtkWidget*, GdkEventFocus* e, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    if (s) s->has_focus = e->in;
    if (s && s->im) {
        if (e->in) gt().gtk_im_context_focus_in(s->im);
        else gt().gtk_im_context_focus_out(s->im);
    }
    // What the activation does is the layer's to decide, once GTK's
    // dispatch is over; another thread's window keeps its own state.
    if (s && !s->foreign) {
        gtk_backend* self = d->self;
        const HWND hwnd = d->hwnd;
        if (e->in) self->deferred_.push_back([self, hwnd] { self->focus_came(hwnd); });
        else self->deferred_.push_back([self] { self->focus_left(); });
    }
    return TRUE;
}

// The desktop gave a window of the program the focus: the user came back
// from another program, or the window manager focused another of the
// program's windows (a click on it, a window gone full screen). The window
// is activated, so its keys reach the control that had the focus in it, or
// the window itself. A focus the desktop has moved on from by now is a late
// report, and the layer's own activation since stands; so it does where
// the focus only follows the pointer (no window manager gave it), and for
// a window that is never activated.
void gtk_backend::focus_came(HWND hwnd) {
    if (!takes_input(hwnd) || GetActiveWindow() == hwnd) return;
    if (GetActiveWindow()) {
        const shown* s = find(hwnd);
        if (!s || !s->has_focus || !s->accepts_focus || s->popup) return;
        const Window own = xid(hwnd);
        Display* x = gt().gdk_x11_display_get_xdisplay(display_);
        Window focus = 0;
        int revert = 0;
        gt().XGetInputFocus(x, &focus, &revert);
        // The toolkit gives the focus to its own child of the window.
        Window parent = 0;
        if (focus != None && focus != PointerRoot && focus != own) {
            Window root = 0, *children = nullptr;
            unsigned n = 0;
            gt().gdk_x11_display_error_trap_push(display_);
            if (!gt().XQueryTree(x, focus, &root, &parent, &children, &n)) parent = 0;
            gt().gdk_x11_display_error_trap_pop_ignored(display_);
            if (children) gt().XFree(children);
        }
        if (!own || (focus != own && parent != own)) return;
    }
    SetActiveWindow(hwnd);
}

// A window of the program lost the focus: when the desktop's focus is now in
// another program's window, the program is deactivated. Focus that moved to
// another window of the program, or to no window yet (a window closing, the
// window manager between two windows), changes nothing.
void gtk_backend::focus_left() {
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    Window focus = 0;
    int revert = 0;
    gt().XGetInputFocus(x, &focus, &revert);
    if (focus == None || focus == PointerRoot) return;
    if (gt().gdk_x11_window_lookup_for_display(display_, focus)) return;
    input_deactivate();
}

// The desktop's drag threshold is how far the pointer may move each way
// before a press is a drag, as the layer's is (SM_CXDRAG counts on either
// side of the press). Its double-click distance is also how far each way,
// where the layer's is the side of a square around the first press. GTK has
// no hover time of its own: the layer's stays.
pointer_gestures gtk_backend::gestures() const {
    GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
    gint drag = 0, double_click_time = 0, double_click_distance = 0;
    gt().g_object_get(settings, "gtk-dnd-drag-threshold", &drag, "gtk-double-click-time", &double_click_time,
                      "gtk-double-click-distance", &double_click_distance, nullptr);
    pointer_gestures rules;
    if (drag > 0) rules.drag_distance = drag;
    if (double_click_time > 0) rules.double_click_ms = static_cast<UINT>(double_click_time);
    if (double_click_distance > 0) rules.double_click_distance = 2 * double_click_distance;
    return rules;
}

} // namespace ui::gtk::desktop

namespace ui::gtk {

UINT vk_of_keyval(guint keyval) {
    return desktop::vk_from_keyval(keyval);
}

} // namespace ui::gtk
