// The GTK backend's native subwindows and full screen: X children of a
// top-level window's X window, made on GDK's connection and drawn on by
// other connections (video), and a pop-up window that covers a monitor whole
// made the window manager's full-screen window there.
#include <X11/Xlib.h>

#include <algorithm>
#include <string>

#include "platform/ui/backend/gtk/gtk_backend_class.h"
#include "platform/ui/core/state.h"

namespace ui::gtk::desktop {

unsigned long gtk_backend::native_child(HWND child, HWND top, const RECT& rect, bool shown_now) {
    shown* t = find(top);
    if (!t || t->foreign) return 0;
    if (!t->widget) {
        // The top-level window was never shown: its toolkit window is made
        // now and shown later with it, so that the subwindow's id holds
        // from the start.
        create_widget(top, *t, facts_of(top));
    }
    if (!gt().gtk_widget_get_window(t->widget)) gt().gtk_widget_realize(t->widget);
    GdkWindow* parent = gt().gtk_widget_get_window(t->widget);
    if (!parent) return 0;
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    auto it = natives_.find(child);
    if (it != natives_.end() && it->second.top != top) {
        // Into the new top-level window, keeping its id.
        const RECT e = desktop_frame(top);
        gt().gdk_x11_display_error_trap_push(display_);
        gt().XReparentWindow(x, it->second.xid, gt().gdk_x11_window_get_xid(parent), rect.left - e.left,
                             rect.top - e.top);
        gt().gdk_x11_display_error_trap_pop_ignored(display_);
        it->second.top = top;
        it->second.mapped = false; // a reparented window comes unmapped
        it->second.rect = RECT{-1, -1, -1, -1};
    }
    if (it == natives_.end()) {
        XSetWindowAttributes a{};
        // Black until the first picture; no events of its own, so the
        // pointer and the keys reach the toolkit window; the pointer shape
        // is the parent's (None).
        a.background_pixel = 0;
        a.event_mask = 0;
        a.cursor = None;
        const int w = std::max<int>(rect.right - rect.left, 1), h = std::max<int>(rect.bottom - rect.top, 1);
        const RECT e = desktop_frame(top);
        gt().gdk_x11_display_error_trap_push(display_);
        const Window xid = gt().XCreateWindow(x, gt().gdk_x11_window_get_xid(parent), rect.left - e.left,
                                              rect.top - e.top, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                              CopyFromParent, InputOutput, CopyFromParent,
                                              CWBackPixel | CWEventMask | CWCursor, &a);
        gt().gdk_x11_display_error_trap_pop_ignored(display_);
        if (!xid) return 0;
        it = natives_.emplace(child, native_sub{top, xid, rect, false}).first;
    }
    native_sub& n = it->second;
    gt().gdk_x11_display_error_trap_push(display_);
    if (n.rect.left != rect.left || n.rect.top != rect.top || n.rect.right != rect.right ||
        n.rect.bottom != rect.bottom) {
        place_native(top, n.xid, rect);
        n.rect = rect;
    }
    if (shown_now && !n.mapped) gt().XMapWindow(x, n.xid);
    if (!shown_now && n.mapped) gt().XUnmapWindow(x, n.xid);
    n.mapped = shown_now;
    gt().gdk_x11_display_error_trap_pop_ignored(display_);
    gt().gdk_display_flush(display_);
    return n.xid;
}

void gtk_backend::place_native(HWND top, Window xid, const RECT& rect) const {
    // The toolkit window of a framed window is its client part.
    const RECT e = desktop_frame(top);
    gt().XMoveResizeWindow(gt().gdk_x11_display_get_xdisplay(display_), xid, rect.left - e.left, rect.top - e.top,
                           static_cast<unsigned>(std::max<int>(rect.right - rect.left, 1)),
                           static_cast<unsigned>(std::max<int>(rect.bottom - rect.top, 1)));
}

void gtk_backend::native_child_gone(HWND child) {
    auto it = natives_.find(child);
    if (it == natives_.end()) return;
    gt().gdk_x11_display_error_trap_push(display_);
    gt().XDestroyWindow(gt().gdk_x11_display_get_xdisplay(display_), it->second.xid);
    gt().gdk_x11_display_error_trap_pop_ignored(display_);
    gt().gdk_display_flush(display_);
    natives_.erase(it);
}

void gtk_backend::park_native_children(HWND top) {
    // Kept on the root window, unmapped, until the layer puts them into
    // their next top-level window: the X server would destroy them with
    // this one.
    Display* x = gt().gdk_x11_display_get_xdisplay(display_);
    gt().gdk_x11_display_error_trap_push(display_);
    for (auto& [child, n] : natives_) {
        if (n.top != top) continue;
        gt().XUnmapWindow(x, n.xid);
        gt().XReparentWindow(x, n.xid, DefaultRootWindow(x), 0, 0);
        n.top = nullptr;
        n.mapped = false;
    }
    gt().gdk_x11_display_error_trap_pop_ignored(display_);
}

std::string gtk_backend::display_name() const {
    const char* name = gt().gdk_display_get_name(display_);
    return name ? name : "";
}

void gtk_backend::follow_full_screen(HWND hwnd, shown& s) {
    if (!s.widget || s.foreign) return;
    const ui::detail::window* w = ui::detail::live(hwnd);
    const bool popup = w && !(w->style & WS_CHILD) && (w->style & WS_POPUP) && (w->style & WS_VISIBLE);
    int on = -1;
    if (popup) {
        const int n = gt().gdk_display_get_n_monitors(display_);
        for (int i = 0; i < n && on < 0; ++i) {
            GdkRectangle g;
            gt().gdk_monitor_get_geometry(gt().gdk_display_get_monitor(display_, i), &g);
            if (s.rect.left == g.x && s.rect.top == g.y && s.rect.right == g.x + g.width &&
                s.rect.bottom == g.y + g.height)
                on = i;
        }
    }
    GtkWindow* win = reinterpret_cast<GtkWindow*>(s.widget);
    if (on >= 0 && !s.full_screen) {
        gt().gtk_window_fullscreen_on_monitor(win, gt().gdk_display_get_default_screen(display_), on);
        s.full_screen = true;
    } else if (on < 0 && s.full_screen) {
        gt().gtk_window_unfullscreen(win);
        s.full_screen = false;
    }
}

} // namespace ui::gtk::desktop
