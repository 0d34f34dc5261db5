// The GTK backend's windows and frames: a toolkit window for each top-level
// window shown, placed, stacked and drawn from the window's backing store;
// the window manager's frame measured and followed (its places taken as the
// layer's); layered windows' opacity and colour-key shapes; and the windows
// of other threads shown through the main thread.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/backend/gtk/accessibility/atk_bridge.h"
#include "platform/ui/backend/gtk/gtk_backend_class.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"

namespace ui::gtk::desktop {

void gtk_backend::top_level_changed(HWND hwnd, const RECT& rect, bool visible) {
    shown& s = shown_[hwnd];
    const int width = std::max<int>(rect.right - rect.left, 0);
    const int height = std::max<int>(rect.bottom - rect.top, 0);
    // The pixels of the new size, made after the window is placed and
    // shown: nothing draws them before the loop runs again, and the map
    // request of a window shown now goes to the X server first.
    const auto size_pixels = [&] {
        if (s.pixels && s.pixels->width == width && s.pixels->height == height) return;
        s.pixels = resized_store(s.pixels, width, height);
        s.layering_due = true;
    };
    s.rect = rect;
    if (!s.widget) {
        if (!visible) {
            size_pixels();
            return; // made when first shown
        }
        create_widget(hwnd, s, facts_of(hwnd));
    }
    const ui::detail::window* w = ui::detail::live(hwnd);
    // A window leaving full screen is let go by the manager first: the
    // manager keeps a full-screen window where it is and, letting it go,
    // puts it back where it stood before, so a place asked for before that
    // would be lost whenever the manager came to it in time.
    if (s.full_screen) follow_full_screen(hwnd, s);
    place(s, rect, visible, w ? w->text : std::string(), desktop_frame(hwnd));
    follow_full_screen(hwnd, s);
    // GTK sets the variant itself when it realises the window.
    if (s.dark_title) apply_title_variant(s);
    apply_urgency(s);
    size_pixels();
}

// Shows a window at its place: e is the window manager's frame round it.
// A place the window only follows (the window manager's, taken by
// another thread) is not asked for again.
void gtk_backend::place(shown& s, const RECT& rect, bool visible, const std::string& title, const RECT& e,
                        bool ask_place) {
    const int width = std::max<int>(rect.right - rect.left, 0);
    const int height = std::max<int>(rect.bottom - rect.top, 0);
    GtkWindow* win = reinterpret_cast<GtkWindow*>(s.widget);
    gt().gtk_window_set_title(win, title.c_str());
    // A framed window shows its client part; the window manager's frame
    // stands where the layer keeps the frame's room.
    const int content_width = std::max<int>(width - e.left - e.right, 1);
    const int content_height = std::max<int>(height - e.top - e.bottom, 1);
    if (ask_place) {
        s.requested.push_back(rect);
        if (s.requested.size() > 8) s.requested.pop_front();
        const SIZE asked{content_width, content_height};
        if (s.asked_sizes.empty() || s.asked_sizes.back().cx != asked.cx || s.asked_sizes.back().cy != asked.cy) {
            s.asked_sizes.push_back(asked);
            if (s.asked_sizes.size() > 8) s.asked_sizes.pop_front();
            s.size_reported = false;
        }
        // A shown window is moved at once by gtk_window_move, and sized
        // later: the X server would report it at the new place in the old
        // size between the two, which reads as the window manager's
        // placing and is taken back by the layer. Both go in one request.
        GdkWindow* gw = gt().gtk_widget_get_window(s.widget);
        if (gw && gt().gtk_widget_get_mapped(s.widget))
            gt().gdk_window_move_resize(gw, rect.left, rect.top, content_width, content_height);
        else
            gt().gtk_window_move(win, rect.left, rect.top);
        gt().gtk_window_resize(win, content_width, content_height);
    }
    // The size asked for is also the smallest GTK allows: a window the
    // user resizes keeps its own smallest size (the size hints).
    if (s.user_sized) gt().gtk_widget_set_size_request(s.widget, s.smallest.cx, s.smallest.cy);
    else gt().gtk_widget_set_size_request(s.widget, content_width, content_height);
    if (visible && !gt().gtk_widget_get_visible(s.widget)) {
        gt().gtk_widget_show(s.widget);
        // The map request goes to the X server now, so that the window
        // manager frames and maps the window while the program goes on.
        gt().gdk_display_flush(display_);
        if (!s.im) make_input_context(s);
    } else if (!visible && gt().gtk_widget_get_visible(s.widget)) {
        gt().gtk_widget_hide(s.widget);
    }
    gt().gtk_widget_queue_draw(s.widget);
}

// Another thread's window (see worker_windows.h): shown as the window
// manager frames it, its input and the frame's thicknesses sent back to
// its thread.
void gtk_backend::show_foreign(const detail::foreign_window& f) {
    shown& s = shown_[f.hwnd];
    s.foreign = true;
    s.owner = f.owner;
    s.rect = f.rect;
    s.foreign_frame = f.desktop_frame ? f.frame_extents : RECT{0, 0, 0, 0};
    if (!s.widget) {
        if (!f.visible) return;
        create_widget(f.hwnd, s,
                      window_facts{f.class_name, f.style, f.ex_style, f.desktop_frame, f.owner_window, f.title});
    }
    // Its thread taking a place the window manager gave: the window is
    // there already, or the manager has moved it on since (and that
    // place is on its way to the thread). Asking for it again would
    // undo the manager's later move.
    auto given = std::find(s.followed.begin(), s.followed.end(), f.rect);
    const bool following = given != s.followed.end();
    if (following) s.followed.erase(s.followed.begin(), given + 1);
    place(s, f.rect, f.visible, f.title, s.foreign_frame, !following);
    apply_urgency(s);
}

void gtk_backend::foreign_painted(HWND hwnd, std::shared_ptr<backing_store> pixels) {
    shown* s = find(hwnd);
    if (!s || !s->foreign) return;
    s->pixels = std::move(pixels);
    if (s->widget) gt().gtk_widget_queue_draw(s->widget);
}

void gtk_backend::foreign_limits(HWND hwnd, POINT min_track, POINT max_track) {
    shown* s = find(hwnd);
    if (!s || !s->foreign) return;
    s->limits_known = true;
    s->min_track = min_track;
    s->max_track = max_track;
    s->hints_due = s->user_sized;
}

void gtk_backend::foreign_gone(HWND hwnd) {
    auto it = shown_.find(hwnd);
    if (it == shown_.end() || !it->second.foreign) return;
    destroy_widget(hwnd, it->second);
    shown_.erase(it);
}

void gtk_backend::top_level_gone(HWND hwnd) {
    auto it = shown_.find(hwnd);
    if (it == shown_.end()) return;
    destroy_widget(hwnd, it->second);
    shown_.erase(it);
}

std::shared_ptr<backing_store> gtk_backend::store(HWND hwnd) {
    auto it = shown_.find(hwnd);
    return it == shown_.end() ? nullptr : it->second.pixels;
}

void gtk_backend::painted(HWND hwnd, const RECT& r) {
    auto it = shown_.find(hwnd);
    if (it == shown_.end() || !it->second.widget) return;
    if (colour_key(hwnd) >= 0) it->second.layering_due = true;
    const RECT e = desktop_frame(hwnd);
    it->second.damage.add(offset(r, -e.left, -e.top));
    if (!painted_waiting_) rounds_waiting_ = 0;
    painted_waiting_ = true;
}

void gtk_backend::paints_done() {
    if (!painted_waiting_) return;
    painted_waiting_ = false;
    for (auto& [hwnd, s] : shown_) {
        if (s.widget) {
            for (const RECT& d : s.damage.rects())
                gt().gtk_widget_queue_draw_area(s.widget, d.left, d.top, d.right - d.left, d.bottom - d.top);
        }
        s.damage.clear();
    }
    // The frame the toolkit now asks for is dispatched from the loop's
    // next round, at once.
    if (!pumping_) arm(0);
}

// Windows with a caption get the window manager's frame where one runs.
bool gtk_backend::frames(DWORD style, DWORD, RECT& extents) const {
    if (!framed_style(style)) return false;
    const bool managed = window_manager();
    publish_frames(managed);
    if (!managed) return false;
    const bool sizable = (style & WS_THICKFRAME) != 0;
    ask_frame(sizable);
    extents = sizable ? sizable_frame_ : fixed_frame_;
    return true;
}

// Until a window of the kind has been framed, the frame the manager will
// give one is asked of it for a window never shown
// (_NET_REQUEST_FRAME_EXTENTS), so that the first window of the kind is
// placed with the frame it gets: a window kept inside a monitor stays
// inside it. Asked once; a manager that does not offer the request leaves
// the estimate as it was. The question is sent when the backend is made
// (send_frame_request), so that the manager answers while the program
// goes on starting; the first window of the kind reads the answer.
void gtk_backend::ask_frame(bool sizable) const {
    bool& asked = sizable ? sizable_asked_ : fixed_asked_;
    RECT& frame = sizable ? sizable_frame_ : fixed_frame_;
    Window& probe = sizable ? sizable_probe_ : fixed_probe_;
    if (asked || frame.left || frame.top || frame.right || frame.bottom) {
        drop_frame_probe(probe);
        return;
    }
    asked = true;
    if (!probe) send_frame_request(sizable);
    if (!probe) return;
    // The manager answers by setting the property; each look is a round
    // trip to the server, bounded to a quarter of a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    std::optional<RECT> said;
    while (!(said = frame_extents_of(probe)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (said) frame = *said;
    drop_frame_probe(probe);
    publish_frames(true);
}

// Asks the manager, if it offers the request, for the frame of a window of
// the kind never shown: a window of its own made for the question, kept
// until the answer is read.
void gtk_backend::send_frame_request(bool sizable) const {
    Window& probe = sizable ? sizable_probe_ : fixed_probe_;
    if (probe) return;
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    const Window root = DefaultRootWindow(x);
    const Atom request = gt().XInternAtom(x, "_NET_REQUEST_FRAME_EXTENTS", False);
    bool offered = false;
    {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        gt().gdk_x11_display_error_trap_push(display_);
        if (gt().XGetWindowProperty(x, root, gt().XInternAtom(x, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM,
                                    &type, &format, &n, &after, &data) == Success &&
            type == XA_ATOM && format == 32)
            offered = std::find(reinterpret_cast<const Atom*>(data), reinterpret_cast<const Atom*>(data) + n,
                                request) != reinterpret_cast<const Atom*>(data) + n;
        if (data) gt().XFree(data);
        gt().gdk_x11_display_error_trap_pop_ignored(display_);
    }
    if (!offered) return;
    gt().gdk_x11_display_error_trap_push(display_);
    XSetWindowAttributes a{};
    probe = gt().XCreateWindow(x, root, 0, 0, 200, 100, 0, CopyFromParent, InputOutput, CopyFromParent, 0, &a);
    if (probe) {
        if (!sizable) {
            XSizeHints hints{};
            hints.flags = PMinSize | PMaxSize;
            hints.min_width = hints.max_width = 200;
            hints.min_height = hints.max_height = 100;
            gt().XSetWMNormalHints(x, probe, &hints);
        }
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = probe;
        e.xclient.message_type = request;
        e.xclient.format = 32;
        gt().XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        gt().XFlush(x);
    }
    gt().gdk_x11_display_error_trap_pop_ignored(display_);
}

void gtk_backend::drop_frame_probe(Window& probe) const {
    if (!probe) return;
    gt().gdk_x11_display_error_trap_push(display_);
    gt().XDestroyWindow(gt().gdk_x11_display_get_xdisplay(display_), probe);
    gt().gdk_x11_display_error_trap_pop_ignored(display_);
    probe = 0;
}

// What frames() knows, for the windows of other threads.
void gtk_backend::publish_frames(bool managed) const {
    if (g_main_backend != this) return;
    std::lock_guard<std::mutex> lock(g_desktop_mutex);
    g_desktop_managed = managed;
    g_desktop_sizable = sizable_frame_;
    g_desktop_fixed = fixed_frame_;
}

// The desktop stacks the program's managed windows as the layer does
// (pop-ups, menus and tips stay above, where the X server maps them).
void gtk_backend::stacking_changed() {
    ui::detail::thread_state* st = ui::detail::state_if_any();
    if (!st) return;
    std::vector<GdkWindow*> order; // top first
    GtkWidget* front = nullptr;
    for (const ui::detail::window* w : st->top_levels) {
        shown* s = find(w->hwnd);
        // The topmost band is the window manager's keep-above state.
        if (s && s->widget && !s->popup && s->kept_above != ui::detail::in_topmost_band(*w)) {
            s->kept_above = !s->kept_above;
            gt().gtk_window_set_keep_above(reinterpret_cast<GtkWindow*>(s->widget), s->kept_above);
        }
        if (!s || !s->widget || s->popup || !gt().gtk_widget_get_visible(s->widget)) continue;
        if (GdkWindow* gw = gt().gtk_widget_get_window(s->widget)) {
            if (order.empty() && w->hwnd == st->active) front = s->widget;
            order.push_back(gw);
        }
    }
    // The layer's active window on top that the desktop does not hold
    // active was activated again while another program's window covered
    // it: the layer's own order is unchanged, and it is raised all the same.
    const bool raise_again = front && !gt().gtk_window_is_active(reinterpret_cast<GtkWindow*>(front));
    if (order == stacked_ && !raise_again) return;
    if (!order.empty() && (raise_again || stacked_.empty() || stacked_.front() != order.front()))
        gt().gdk_window_raise(order.front());
    for (size_t i = 1; i < order.size(); ++i)
        gt().gdk_window_restack(order[i], order[i - 1], FALSE);
    stacked_ = std::move(order);
}

void gtk_backend::apply_title_variant(shown& s) {
    // GDK takes the name as a mutable string and only copies it.
    static char dark[] = "dark";
    if (GdkWindow* gw = s.widget ? gt().gtk_widget_get_window(s.widget) : nullptr)
        gt().gdk_x11_window_set_theme_variant(gw, s.dark_title ? dark : nullptr);
}

void gtk_backend::title_bar_changed(HWND hwnd, bool dark) {
    shown& s = shown_[hwnd];
    s.dark_title = dark;
    apply_title_variant(s);
}

// X has no flashing caption of its own: the urgency hint is what window
// managers draw attention with (openbox flashes the title). A window not
// shown yet takes the hint when it is.
void gtk_backend::flash_changed(HWND hwnd, bool flashed) {
    shown& s = shown_[hwnd];
    s.urgent = flashed;
    apply_urgency(s);
}

void gtk_backend::foreign_flash(HWND hwnd, bool flashed) {
    shown* s = find(hwnd);
    if (!s) return; // gone before its thread's request came
    s->urgent = flashed;
    apply_urgency(*s);
}

// The hint goes on the realised window itself: the toolkit's own, given
// before the window was realised, never reaches it. One change of the
// window's hints for each change of the flash.
void gtk_backend::apply_urgency(shown& s) {
    GdkWindow* gw = s.widget ? gt().gtk_widget_get_window(s.widget) : nullptr;
    if (!gw || s.urgency_given == s.urgent) return;
    gt().gdk_window_set_urgency_hint(gw, s.urgent ? TRUE : FALSE);
    s.urgency_given = s.urgent;
}

void gtk_backend::layering_changed(HWND hwnd) {
    if (shown* s = find(hwnd)) {
        s->layering_due = true;
        if (s->widget) gt().gtk_widget_queue_draw(s->widget);
    }
}

gtk_backend::window_facts gtk_backend::facts_of(HWND hwnd) {
    window_facts f;
    if (const ui::detail::window* w = ui::detail::live(hwnd)) {
        f = window_facts{w->cls->name, w->style, w->ex_style, w->desktop_frame, w->owner, w->text};
    }
    return f;
}

// The thicknesses of the window manager's frame round a window, as the
// layer keeps them (zero for a window without one).
RECT gtk_backend::desktop_frame(HWND hwnd) {
    const ui::detail::window* w = ui::detail::live(hwnd);
    return w && w->desktop_frame ? w->frame_extents : RECT{0, 0, 0, 0};
}

// The same for any window shown, another thread's among them (whose
// record only its own thread reads).
RECT gtk_backend::frame_of(HWND hwnd) {
    const shown* s = find(hwnd);
    if (s && s->foreign) return s->foreign_frame;
    return desktop_frame(hwnd);
}

// The running window manager's check window, or 0.
Window gtk_backend::manager_window() const {
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    const Atom check = gt().XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    auto named = [&](Window on) -> Window {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        Window found = 0;
        if (gt().XGetWindowProperty(x, on, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) ==
                Success &&
            type == XA_WINDOW && format == 32 && n == 1)
            found = *reinterpret_cast<Window*>(data);
        if (data) gt().XFree(data);
        return found;
    };
    // A manager gone leaves its check window's id behind.
    gt().gdk_x11_display_error_trap_push(display_);
    const Window wm = named(DefaultRootWindow(x));
    const bool runs = wm && named(wm) == wm;
    gt().gdk_x11_display_error_trap_pop_ignored(display_);
    return runs ? wm : 0;
}

// Other threads' windows are laid out with what frames() last said: a
// window manager that starts (it names its check window on the root
// window) or ends (its check window goes) is told to them at once.
void gtk_backend::watch_manager() {
    GdkWindow* root = gt().gdk_screen_get_root_window(gt().gdk_display_get_default_screen(display_));
    gt().gdk_window_set_events(root, static_cast<GdkEventMask>(gt().gdk_window_get_events(root) |
                                                               GDK_PROPERTY_CHANGE_MASK));
    gt().gdk_window_add_filter(nullptr, on_x_event, this);
    manager_changed();
}

void gtk_backend::manager_changed() {
    const Window wm = manager_window();
    if (wm && wm != manager_) {
        Display* x = gt().gdk_x11_display_get_xdisplay(display_);
        gt().gdk_x11_display_error_trap_push(display_);
        gt().XSelectInput(x, wm, StructureNotifyMask);
        gt().gdk_x11_display_error_trap_pop_ignored(display_);
    }
    manager_ = wm;
    publish_frames(wm != 0);
}

GdkFilterReturn gtk_backend::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<gtk_backend*>(data);
    const XEvent* e = static_cast<const XEvent*>(xevent);
    Display* x = gt().gdk_x11_display_get_xdisplay(self->display_);
    if (e->type == PropertyNotify && e->xproperty.window == DefaultRootWindow(x) &&
        e->xproperty.atom == gt().XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False))
        self->manager_changed();
    else if (e->type == DestroyNotify && self->manager_ && e->xdestroywindow.window == self->manager_)
        self->manager_changed();
    return GDK_FILTER_CONTINUE;
}

// What the layer says of a shown window and the desktop must follow: a
// disabled window takes no focus from the window manager, and a
// resizable framed window's size limits are its WM_GETMINMAXINFO.
void gtk_backend::follow_window_state(HWND hwnd, shown& s) {
    if (!s.widget || s.popup) return;
    const ui::detail::window* w = ui::detail::live(hwnd);
    if (!w) return;
    const bool accepts = !(w->style & WS_DISABLED) && !(w->ex_style & WS_EX_NOACTIVATE);
    if (accepts != s.accepts_focus) {
        gt().gtk_window_set_accept_focus(reinterpret_cast<GtkWindow*>(s.widget), accepts);
        s.accepts_focus = accepts;
    }
    if (!s.hints_due) return;
    s.hints_due = false;
    const MINMAXINFO mmi = ui::detail::min_max_info(hwnd);
    give_limits(s, mmi.ptMinTrackSize, mmi.ptMaxTrackSize, desktop_frame(hwnd));
}

// Gives the window manager a resizable framed window's size limits
// (whole-window sizes; e is the frame round the part GTK shows).
void gtk_backend::give_limits(shown& s, POINT min_track, POINT max_track, const RECT& e) {
    if (!s.widget || s.popup) return;
    GdkGeometry limits{};
    limits.min_width = std::max<int>(min_track.x - e.left - e.right, 1);
    limits.min_height = std::max<int>(min_track.y - e.top - e.bottom, 1);
    limits.max_width = std::max<int>(max_track.x - e.left - e.right, limits.min_width);
    limits.max_height = std::max<int>(max_track.y - e.top - e.bottom, limits.min_height);
    gt().gtk_window_set_geometry_hints(reinterpret_cast<GtkWindow*>(s.widget), nullptr, &limits,
                                       static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    // GTK's smallest size is the size asked for.
    s.smallest = SIZE{limits.min_width, limits.min_height};
    gt().gtk_widget_set_size_request(s.widget, limits.min_width, limits.min_height);
}

// A press on a disabled window goes nowhere; the enabled window it owns
// (the modal dialog that disabled it) comes forward instead.
void gtk_backend::bring_owned_forward(HWND disabled) {
    ui::detail::thread_state* st = ui::detail::state_if_any();
    if (!st) return;
    for (const ui::detail::window* w : st->top_levels) {
        if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED) || w->destroying) continue;
        int depth = 0;
        for (HWND o = w->owner; o && depth < 64; ++depth) {
            if (o == disabled) {
                SetActiveWindow(w->hwnd);
                return;
            }
            const ui::detail::window* next = ui::detail::live(o);
            o = next ? next->owner : nullptr;
        }
    }
}

bool gtk_backend::takes_input(HWND hwnd) {
    const ui::detail::window* w = ui::detail::live(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// The colour key of a layered window, as the backing store holds that
// colour (0xFFRRGGBB); -1 for none.
int64_t gtk_backend::colour_key(HWND hwnd) {
    const ui::detail::window* w = ui::detail::live(hwnd);
    if (!w || !(w->ex_style & WS_EX_LAYERED) || w->color_key < 0) return -1;
    const uint32_t key = static_cast<uint32_t>(w->color_key);
    return 0xFF000000u | ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
}

// Where a colour-keyed window is not see-through: its pixels of other
// colours, row by row in runs (sorted by y, then x).
std::vector<XRectangle> gtk_backend::unkeyed_runs(const backing_store& store, uint32_t key) {
    std::vector<XRectangle> runs;
    for (int y = 0; y < store.height; ++y) {
        const uint32_t* row = store.pixels.data() + static_cast<size_t>(y) * store.width;
        int x = 0;
        while (x < store.width) {
            while (x < store.width && row[x] == key)
                ++x;
            const int from = x;
            while (x < store.width && row[x] != key)
                ++x;
            if (x > from)
                runs.push_back(XRectangle{static_cast<short>(from), static_cast<short>(y),
                                          static_cast<unsigned short>(x - from), 1});
        }
    }
    return runs;
}

// Gives the desktop a layered window's look: its opacity (which a
// compositor blends), and for a colour key a shape that leaves the key's
// pixels out. With a compositor the key's pixels are drawn clear and
// only the input shape is set; without one the X shape cuts them out.
void gtk_backend::apply_layering(HWND hwnd, shown& s) {
    GdkWindow* gw = s.widget ? gt().gtk_widget_get_window(s.widget) : nullptr;
    if (!gw || !s.pixels) return;
    s.layering_due = false;
    const ui::detail::window* w = ui::detail::live(hwnd);
    const bool layered = w && (w->ex_style & WS_EX_LAYERED);
    const BYTE alpha = layered ? w->layered_alpha : 255;
    if (alpha != s.alpha) {
        gt().gtk_widget_set_opacity(s.widget, alpha / 255.0);
        s.alpha = alpha;
    }
    // The shape goes to the X window itself (the shape extension), where
    // the toolkit's own bookkeeping of shapes cannot undo it.
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    const Window xid = gt().gdk_x11_window_get_xid(gw);
    const int kind = s.rgba ? ShapeInput : ShapeBounding;
    const int64_t key = colour_key(hwnd);
    if (key < 0) {
        if (s.keyed_shape) {
            gt().XShapeCombineMask(x, xid, kind, 0, 0, None, ShapeSet);
            s.keyed_shape = false;
        }
        return;
    }
    std::vector<XRectangle> runs = unkeyed_runs(*s.pixels, static_cast<uint32_t>(key));
    const RECT e = desktop_frame(hwnd);
    gt().XShapeCombineRectangles(x, xid, kind, -e.left, -e.top, runs.data(), static_cast<int>(runs.size()),
                                 ShapeSet, YXSorted);
    s.keyed_shape = true;
    // The program's own windows below show through the cut-out pixels at
    // once, drawn again from their pixels rather than left to the
    // server's exposures.
    for (auto& [other, below] : shown_) {
        if (other == hwnd || !below.widget || !gt().gtk_widget_get_visible(below.widget)) continue;
        const RECT& a = s.rect;
        const RECT& b = below.rect;
        const LONG left = std::max(a.left, b.left), top = std::max(a.top, b.top);
        const LONG right = std::min(a.right, b.right), bottom = std::min(a.bottom, b.bottom);
        if (left < right && top < bottom)
            gt().gtk_widget_queue_draw_area(below.widget, left - b.left, top - b.top, right - left, bottom - top);
    }
}

void gtk_backend::create_widget(HWND hwnd, shown& s, const window_facts& w) {
    const std::string cls = ui::detail::ascii_lower(w.class_name);
    // A border-less window kept on top, kept off the task bar or put on it
    // is the window manager's to stack and list; other pop-ups (menus,
    // tips, drop-down lists) stay outside it.
    const bool managed_kind = (w.ex_style & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_APPWINDOW)) != 0;
    const bool popup = (w.style & WS_POPUP) && !(w.style & WS_CAPTION) && !managed_kind;
    const GtkWindowType type = popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL;
    s.popup = popup;
    s.framed = w.desktop_frame;
    s.user_sized = s.framed && (w.style & WS_THICKFRAME);
    s.hints_due = s.user_sized;
    if (accessible_ && !s.foreign) {
        s.widget = static_cast<GtkWidget*>(gt().g_object_new(a11y::window_type(), "type", type, nullptr));
        a11y::attach(s.widget, hwnd);
    } else {
        s.widget = gt().gtk_window_new(type);
    }
    GtkWindow* win = reinterpret_cast<GtkWindow*>(s.widget);
    // Layered windows get a visual with alpha where a compositor blends
    // it, so that a colour key is drawn clear.
    GdkScreen* screen = gt().gdk_display_get_default_screen(display_);
    if ((w.ex_style & WS_EX_LAYERED) && gt().gdk_screen_is_composited(screen)) {
        if (GdkVisual* visual = gt().gdk_screen_get_rgba_visual(screen)) {
            gt().gtk_widget_set_visual(s.widget, visual);
            s.rgba = true;
        }
    }
    gt().gtk_window_set_decorated(win, s.framed);
    gt().gtk_window_set_resizable(win, !s.framed || s.user_sized);
    // Owned windows stay above their owners on the desktop too.
    if (w.owner) {
        if (const shown* o = find(w.owner); o && o->widget)
            gt().gtk_window_set_transient_for(win, reinterpret_cast<GtkWindow*>(o->widget));
    }
    gt().gtk_widget_set_app_paintable(s.widget, TRUE);
    gt().gtk_window_set_title(win, w.title.c_str());
    GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
    if (cls == "#32768") hint = GDK_WINDOW_TYPE_HINT_POPUP_MENU;
    else if (cls == "tooltips_class32") hint = GDK_WINDOW_TYPE_HINT_TOOLTIP;
    else if (cls == "combolbox") hint = GDK_WINDOW_TYPE_HINT_COMBO;
    else if (popup) hint = GDK_WINDOW_TYPE_HINT_UTILITY;
    gt().gtk_window_set_type_hint(win, hint);
    if (popup) gt().gtk_window_set_accept_focus(win, FALSE);
    // A window that is never activated neither takes the focus nor is
    // given it when mapped.
    if (w.ex_style & WS_EX_NOACTIVATE) {
        gt().gtk_window_set_accept_focus(win, FALSE);
        gt().gtk_window_set_focus_on_map(win, FALSE);
        s.accepts_focus = false;
    }
    if ((w.ex_style & WS_EX_TOOLWINDOW) && !(w.ex_style & WS_EX_APPWINDOW))
        gt().gtk_window_set_skip_taskbar_hint(win, TRUE);
    if (w.ex_style & WS_EX_TOPMOST) {
        gt().gtk_window_set_keep_above(win, TRUE);
        s.kept_above = true;
    }
    s.grabs = hint == GDK_WINDOW_TYPE_HINT_POPUP_MENU || hint == GDK_WINDOW_TYPE_HINT_COMBO;
    gt().gtk_widget_add_events(s.widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK |
                                        GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                        GDK_LEAVE_NOTIFY_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK |
                                        GDK_PROPERTY_CHANGE_MASK | GDK_TOUCH_MASK);
    auto* data = new signal_data{this, hwnd};
    gt().g_object_set_data_full(reinterpret_cast<GObject*>(s.widget), "tamberlyne-window", data,
                           [](gpointer p) { delete static_cast<signal_data*>(p); });
    connect(s.widget, "draw", G_CALLBACK(on_draw), data);
    connect(s.widget, "motion-notify-event", G_CALLBACK(on_motion), data);
    connect(s.widget, "button-press-event", G_CALLBACK(on_button), data);
    connect(s.widget, "button-release-event", G_CALLBACK(on_button), data);
    connect(s.widget, "scroll-event", G_CALLBACK(on_scroll), data);
    connect(s.widget, "touch-event", G_CALLBACK(on_touch), data);
    connect(s.widget, "leave-notify-event", G_CALLBACK(on_leave), data);
    connect(s.widget, "key-press-event", G_CALLBACK(on_key), data);
    connect(s.widget, "key-release-event", G_CALLBACK(on_key), data);
    connect(s.widget, "configure-event", G_CALLBACK(on_configure), data);
    connect(s.widget, "property-notify-event", G_CALLBACK(on_property), data);
    connect(s.widget, "delete-event", G_CALLBACK(on_delete), data);
    connect(s.widget, "focus-in-event", G_CALLBACK(on_focus), data);
    connect(s.widget, "focus-out-event", G_CALLBACK(on_focus), data);
    connect(s.widget, "realize", G_CALLBACK(on_realize), data);
    connect(s.widget, "map-event", G_CALLBACK(on_map), data);
    connect(s.widget, "unmap-event", G_CALLBACK(on_unmap), data);
    connect(s.widget, "window-state-event", G_CALLBACK(on_window_state), data);
    if (hint == GDK_WINDOW_TYPE_HINT_NORMAL || hint == GDK_WINDOW_TYPE_HINT_UTILITY) {
        // Drops from other programs: file lists and text. The toolkit asks
        // the session bus about file transfers as the targets are added, a
        // wait the window's first showing does not take.
        connect(s.widget, "drag-drop", G_CALLBACK(on_drag_drop), data);
        connect(s.widget, "drag-data-received", G_CALLBACK(on_drag_data), data);
        s.drops_due = true;
        drops_due_ = true;
    }
}

// The window's input method context, made once the window is shown (see
// place()): making it loads the input method's module, which the window
// manager's mapping need not wait for; no key or focus reaches the window
// before the loop runs again.
void gtk_backend::make_input_context(shown& s) {
    auto* data = static_cast<signal_data*>(gt().g_object_get_data(reinterpret_cast<GObject*>(s.widget),
                                                                  "tamberlyne-window"));
    s.im = gt().gtk_im_multicontext_new();
    s.im_commit = connect(s.im, "commit", G_CALLBACK(on_commit), data);
    // The layer's edits draw no composition of their own: the input
    // method shows what is being composed in its own window.
    gt().gtk_im_context_set_use_preedit(s.im, FALSE);
    if (s.caret_known) gt().gtk_im_context_set_cursor_location(s.im, &s.caret);
    // Made after the window was realised: on_realize did not see it.
    if (GdkWindow* gw = gt().gtk_widget_get_window(s.widget)) gt().gtk_im_context_set_client_window(s.im, gw);
}

// The windows made since the loop last had time take drops from other
// programs: run by the loop once GTK has nothing else ready, or once a
// window has drawn, so that a window is shown first and takes drops by the
// time its pixels are on the screen.
void gtk_backend::register_drops() {
    if (!drops_due_) return;
    drops_due_ = false;
    for (auto& [hwnd, s] : shown_) {
        if (!s.drops_due || !s.widget) continue;
        s.drops_due = false;
        gt().gtk_drag_dest_set(s.widget, static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION), nullptr, 0,
                               static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
        gt().gtk_drag_dest_add_uri_targets(s.widget);
        gt().gtk_drag_dest_add_text_targets(s.widget);
    }
}

gboolean gtk_backend::on_map(GtkWidget* widget, GdkEvent*, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    if (!s) return FALSE;
    s->layering_due = true;
    // A window the manager maps again is iconified no more, even where GDK
    // reported no change of state: GDK reads the manager's state when it
    // handles the notice of its change, so an iconify and a restore that
    // both come before it handles the first show it no change at all.
    if (s->iconified) d->self->take_iconified(d->hwnd, *s, false);
    // A window given back from its icon is where it was: the manager may
    // still be drawing its frame on the way from the icon (far from its
    // place), and following that would send the window there.
    const bool from_icon = s->iconified_unmapped;
    s->iconified_unmapped = false;
    if (!s->mapped) {
        // Where the window stands now that it is mapped: the window
        // manager may have placed it while it was being mapped.
        s->mapped = true;
        if (GdkWindow* gw = gt().gtk_widget_get_window(widget); gw && !s->popup && !from_icon) {
            gint x = 0, y = 0;
            gt().gdk_window_get_origin(gw, &x, &y);
            d->self->take_place(widget, d, *s,
                                RECT{x, y, x + gt().gdk_window_get_width(gw), y + gt().gdk_window_get_height(gw)});
        }
    }
    if (!s->grabs || s->grabbed) return FALSE;
    GdkSeat* seat = gt().gdk_display_get_default_seat(d->self->display_);
    s->grabbed = gt().gdk_seat_grab(seat, gt().gtk_widget_get_window(widget), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE,
                               nullptr, nullptr, nullptr, nullptr) == GDK_GRAB_SUCCESS;
    return FALSE;
}

gboolean gtk_backend::on_unmap(GtkWidget*, GdkEvent*, signal_data* d) {
    if (shown* s = d->self->find(d->hwnd)) {
        s->mapped = false;
        d->self->ungrab(*s);
    }
    return FALSE;
}

// The window manager iconified the window or gave it back (the user, a
// task bar, another program activating it): the layer takes the state once
// GTK's dispatch is over.
gboolean gtk_backend::on_window_state(GtkWidget*, GdkEventWindowState* e, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    if (!s || !(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    d->self->take_iconified(d->hwnd, *s, (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    return FALSE;
}

void gtk_backend::take_iconified(HWND hwnd, shown& s, bool iconified) {
    if (iconified == s.iconified) return;
    s.iconified = iconified;
    if (iconified) s.iconified_unmapped = true;
    auto take = [hwnd, iconified] { ui::detail::window_system_minimized(hwnd, iconified); };
    if (s.foreign) deliver(hwnd, take);
    else deferred_.push_back(take);
}

void gtk_backend::minimized_changed(HWND hwnd, bool minimized) {
    shown* s = find(hwnd);
    if (!s || s->iconified == minimized) return;
    s->iconified = minimized;
    if (minimized) s->iconified_unmapped = true;
    if (!s->widget) return;
    GtkWindow* win = reinterpret_cast<GtkWindow*>(s->widget);
    if (minimized) gt().gtk_window_iconify(win);
    else gt().gtk_window_deiconify(win);
}

// The move and size loop holds the pointer on the window for its length,
// so that a step or the release outside the program still reaches it.
void gtk_backend::size_move_changed(HWND hwnd, bool running) {
    GdkSeat* seat = gt().gdk_display_get_default_seat(display_);
    if (!running) {
        if (size_move_grab_ != hwnd) return;
        size_move_grab_ = nullptr;
        gt().gdk_seat_ungrab(seat);
        return;
    }
    const shown* s = find(hwnd);
    GdkWindow* gw = s && s->widget ? gt().gtk_widget_get_window(s->widget) : nullptr;
    if (!gw) return;
    if (gt().gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                           nullptr) == GDK_GRAB_SUCCESS)
        size_move_grab_ = hwnd;
}

void gtk_backend::ungrab(shown& s) {
    if (!s.grabbed) return;
    s.grabbed = false;
    gt().gdk_seat_ungrab(gt().gdk_display_get_default_seat(display_));
}

void gtk_backend::destroy_widget(HWND hwnd, shown& s) {
    park_native_children(hwnd);
    if (accessible_ && !s.foreign) a11y::detach(hwnd);
    // A drag from the window ends with it, as cancelled.
    if (outgoing_.widget && outgoing_.widget == s.widget) {
        auto done = std::move(outgoing_.done);
        end_outgoing();
        deferred_.push_back([done] { done(DRAGDROP_S_CANCEL, DROPEFFECT_NONE); });
    }
    ungrab(s);
    if (size_move_grab_ == hwnd) size_move_changed(hwnd, false);
    if (s.im) {
        // The context may outlive the window (an input method's
        // pending request holds it), and ending its focus may commit a
        // composition: nothing of it reaches the window's data, which
        // goes with the widget. A composition under way is dropped, so
        // that the input method starts afresh in the next window.
        gt().g_signal_handler_disconnect(s.im, s.im_commit);
        gt().gtk_im_context_reset(s.im);
        gt().gtk_im_context_focus_out(s.im);
        gt().gtk_im_context_set_client_window(s.im, nullptr);
        gt().g_object_unref(s.im);
        s.im = nullptr;
    }
    if (s.widget) {
        gt().gtk_widget_destroy(s.widget);
        s.widget = nullptr;
    }
}

gboolean gtk_backend::on_realize(GtkWidget* widget, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    if (s && s->im) gt().gtk_im_context_set_client_window(s->im, gt().gtk_widget_get_window(widget));
    if (d->self->pointer_shape_) gt().gdk_window_set_cursor(gt().gtk_widget_get_window(widget), d->self->pointer_shape_);
    return FALSE;
}

gboolean gtk_backend::on_draw(GtkWidget*, cairo_t* cr, signal_data* d) {
    d->self->drawn_ = true;
    shown* s = d->self->find(d->hwnd);
    if (!s || !s->pixels || s->pixels->width <= 0 || s->pixels->height <= 0) return TRUE;
    const std::shared_ptr<backing_store> store = s->pixels;
    uint32_t* pixels = store->pixels.data();
    std::vector<uint32_t> cleared;
    const int64_t key = s->rgba ? colour_key(d->hwnd) : -1;
    if (key >= 0) {
        cleared = store->pixels;
        std::replace(cleared.begin(), cleared.end(), static_cast<uint32_t>(key), 0u);
        pixels = cleared.data();
    }
    // Cairo uploads the pixels through blocks of a shared-memory pool, each
    // taken back once the X server is known to have read it. A frame drawn
    // while the last one's upload is still unconfirmed (two in one round
    // of the loop, as at a window's first show) would touch another block,
    // and every block touched stays resident for the life of the program:
    // such a frame first waits for the server.
    Display* x = gt().gdk_x11_display_get_xdisplay(d->self->display_);
    if (LastKnownRequestProcessed(x) < d->self->last_upload_) gt().XSync(x, False);
    cairo_surface_t* surface = gt().cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, store->width, store->height,
        store->width * 4);
    gt().cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    const RECT e = d->self->frame_of(d->hwnd);
    gt().cairo_set_source_surface(cr, surface, -e.left, -e.top);
    gt().cairo_paint(cr);
    gt().cairo_surface_destroy(surface);
    d->self->last_upload_ = NextRequest(x) - 1;
    return TRUE;
}

gboolean gtk_backend::on_configure(GtkWidget* widget, GdkEventConfigure* e, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    if (!s) return FALSE;
    s->layering_due = true; // GTK may have reshaped the window for its new size
    // Until the window is mapped, the X server's own reports of it are
    // GTK's staging (the window is made at 0,0 and sized before it goes
    // to its place), never the window manager's placing: following them
    // would send the window back to the corner. Its place is taken once
    // it is mapped; a manager's word (a synthetic report) counts at once.
    if (!s->mapped && !e->send_event) return FALSE;
    d->self->take_place(widget, d, *s, RECT{e->x, e->y, e->x + e->width, e->y + e->height});
    return FALSE;
}

// The client part of a shown window stands at `now` on the screen: the
// layer takes the frame's thicknesses when they are new, and a place it
// did not ask for as the window manager's.
void gtk_backend::take_place(GtkWidget* widget, signal_data* d, shown& s, RECT now) {
    // Until X reports the size the program asked for last, a report of a
    // size it asked for before comes from before that request (the window
    // manager's framing, the move of a move-and-size): following it would
    // undo what the program asked for since.
    const SIZE size{now.right - now.left, now.bottom - now.top};
    auto is = [&](const SIZE& a) { return a.cx == size.cx && a.cy == size.cy; };
    bool stale = false;
    if (!s.asked_sizes.empty() && is(s.asked_sizes.back()))
        s.size_reported = true;
    else if (!s.size_reported)
        stale = std::any_of(s.asked_sizes.begin(), s.asked_sizes.end(), is);
    if (s.framed) {
        // The window manager's frame round the client part: when its
        // thicknesses are new, the layer takes them and the place.
        const std::optional<RECT> measured = frame_round(widget);
        const RECT e_now = measured ? *measured : frame_of(d->hwnd);
        now = RECT{now.left - e_now.left, now.top - e_now.top, now.right + e_now.right, now.bottom + e_now.bottom};
        if (measured && frame_is_new(d->hwnd, s, e_now)) {
            tell_frame(d->hwnd, e_now, stale ? s.rect : now);
            return;
        }
    }
    if (stale) return;
    auto same = [&](const RECT& r) {
        return r.left == now.left && r.top == now.top && r.right == now.right && r.bottom == now.bottom;
    };
    if (same(s.rect) || std::any_of(s.requested.begin(), s.requested.end(), same)) return;
    // The window manager placed the window: the layer follows, once
    // GTK's dispatch is over (on the window's own thread for another
    // thread's window).
    const HWND hwnd = d->hwnd;
    auto follow = [hwnd, now] {
        SetWindowPos(hwnd, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (s.foreign) follow_foreign(s, hwnd, now, follow);
    else deferred_.push_back(follow);
}

// Another thread's window takes a place the window manager gave it.
void gtk_backend::follow_foreign(shown& s, HWND hwnd, const RECT& given, std::function<void()> take) {
    s.followed.push_back(given);
    if (s.followed.size() > 8) s.followed.pop_front();
    deliver(hwnd, std::move(take));
}

// Whether the frame's thicknesses measured round a framed window differ
// from those the layer keeps (or, for another thread's window, from
// those last told to it: its thread may not have taken them yet).
bool gtk_backend::frame_is_new(HWND hwnd, const shown& s, const RECT& measured) {
    if (s.foreign) return !(measured == s.measured_frame) && !(measured == s.foreign_frame);
    return !(measured == desktop_frame(hwnd));
}

// The layer takes a framed window's new frame thicknesses and its whole
// rectangle, once GTK's dispatch is over; another thread's window takes
// them on its thread.
void gtk_backend::tell_frame(HWND hwnd, const RECT& extents, const RECT& whole) {
    shown* s = find(hwnd);
    if (!s) return;
    remember_frame(hwnd, extents);
    auto take = [hwnd, extents, whole] { ui::detail::set_frame_extents(hwnd, extents, whole); };
    if (s->foreign) {
        s->measured_frame = extents;
        follow_foreign(*s, hwnd, whole, take);
    } else {
        deferred_.push_back(take);
    }
}

gboolean gtk_backend::on_delete(GtkWidget*, GdkEvent*, signal_data* d) {
    // A disabled window's close button does nothing (its modal dialog
    // comes forward).
    if (!d->self->accepts_input(d->hwnd)) {
        gtk_backend* self = d->self;
        const HWND hwnd = d->hwnd;
        self->deferred_.push_back([self, hwnd] { self->bring_owned_forward(hwnd); });
        return TRUE;
    }
    PostMessage(d->hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

// A change of the frame's thicknesses comes as a property of the window.
gboolean gtk_backend::on_property(GtkWidget* widget, GdkEventProperty* e, signal_data* d) {
    shown* s = d->self->find(d->hwnd);
    if (!s || !s->framed || e->atom != gt().gdk_atom_intern("_NET_FRAME_EXTENTS", FALSE)) return FALSE;
    GdkWindow* gw = gt().gtk_widget_get_window(widget);
    if (!gw) return FALSE;
    gint x = 0, y = 0;
    gt().gdk_window_get_origin(gw, &x, &y);
    const RECT content{x, y, x + gt().gdk_window_get_width(gw), y + gt().gdk_window_get_height(gw)};
    const std::optional<RECT> measured = d->self->frame_round(widget);
    if (!measured || !d->self->frame_is_new(d->hwnd, *s, *measured)) return FALSE;
    const RECT ext = *measured;
    const RECT whole{content.left - ext.left, content.top - ext.top, content.right + ext.right,
                     content.bottom + ext.bottom};
    d->self->tell_frame(d->hwnd, ext, whole);
    return FALSE;
}

// The thicknesses of the frame the window manager put round a window's
// client part, as the manager states them (_NET_FRAME_EXTENTS); none
// before it has framed the window. (The toolkit's own measure walks the
// window's parents, which give nonsense while the manager is still
// taking the window: a frame as thick as the window's distance from the
// screen's corner.)
std::optional<RECT> gtk_backend::frame_round(GtkWidget* widget) const {
    GdkWindow* gw = gt().gtk_widget_get_window(widget);
    if (!gw) return std::nullopt;
    return frame_extents_of(gt().gdk_x11_window_get_xid(gw));
}

// What the manager states in _NET_FRAME_EXTENTS of an X window, if anything.
std::optional<RECT> gtk_backend::frame_extents_of(Window xid) const {
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<RECT> found;
    gt().gdk_x11_display_error_trap_push(display_);
    if (gt().XGetWindowProperty(x, xid, gt().XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                                &type, &format, &n, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && n == 4) {
        // Left, right, top, bottom.
        const long* v = reinterpret_cast<const long*>(data);
        found = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[2]), static_cast<LONG>(v[1]),
                     static_cast<LONG>(v[3])};
    }
    if (data) gt().XFree(data);
    gt().gdk_x11_display_error_trap_pop_ignored(display_);
    return found;
}

// Windows made from now on expect the frame the last one of their kind
// got; the size limits count without the frame: they are given again.
void gtk_backend::remember_frame(HWND hwnd, const RECT& extents) {
    shown* s = find(hwnd);
    if (!s) return;
    s->hints_due = s->user_sized;
    // Framed windows are resizable exactly when the user sizes them.
    (s->user_sized ? sizable_frame_ : fixed_frame_) = extents;
    publish_frames(window_manager());
}

} // namespace ui::gtk::desktop

namespace ui::gtk::detail {

using desktop::g_main_backend;
using desktop::framed_style;
using desktop::g_desktop_fixed;
using desktop::g_desktop_managed;
using desktop::g_desktop_mutex;
using desktop::g_desktop_sizable;
using desktop::gtk_backend;

void show_foreign(const foreign_window& w) {
    if (gtk_backend* b = g_main_backend) b->show_foreign(w);
}

void foreign_painted(HWND hwnd, std::shared_ptr<backing_store> pixels) {
    if (gtk_backend* b = g_main_backend) b->foreign_painted(hwnd, std::move(pixels));
}

void foreign_gone(HWND hwnd) {
    if (gtk_backend* b = g_main_backend) b->foreign_gone(hwnd);
}

void foreign_minimized(HWND hwnd, bool minimized) {
    if (gtk_backend* b = g_main_backend) b->minimized_changed(hwnd, minimized);
}

void foreign_flash(HWND hwnd, bool flashed) {
    if (gtk_backend* b = g_main_backend) b->foreign_flash(hwnd, flashed);
}

void foreign_caret(HWND top_level, const RECT& caret) {
    if (gtk_backend* b = g_main_backend) b->foreign_caret(top_level, caret);
}

void foreign_limits(HWND hwnd, POINT min_track, POINT max_track) {
    if (gtk_backend* b = g_main_backend) b->foreign_limits(hwnd, min_track, max_track);
}

bool desktop_frames(DWORD style, RECT& extents) {
    if (!framed_style(style)) return false;
    std::lock_guard<std::mutex> lock(g_desktop_mutex);
    if (!g_main_backend || !g_desktop_managed) return false;
    extents = (style & WS_THICKFRAME) ? g_desktop_sizable : g_desktop_fixed;
    return true;
}

} // namespace ui::gtk::detail
