// Native subwindows: asked for by a window, followed through the window
// tree's changes, published for the threads that draw on them.
#include "platform/ui/core/native_subwindow.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/core/state.h"

namespace ui {

namespace {

// The ids for other threads: a renderer thread asks for the window it was
// given. One lock for the map and the display name.
std::mutex g_published_mutex;
std::map<HWND, unsigned long> g_published; // guarded by g_published_mutex
std::string g_display_name;                // guarded by g_published_mutex

void publish(HWND hwnd, unsigned long id) {
    std::lock_guard<std::mutex> lock(g_published_mutex);
    if (id) g_published[hwnd] = id;
    else g_published.erase(hwnd);
}

detail::window* top_of(detail::window& w) {
    detail::window* x = &w;
    while (x->parent)
        x = x->parent;
    return x;
}

// The window's rectangle in its top-level window's window coordinates.
RECT rect_in_top(const detail::window& w, const detail::window& top) {
    const POINT o = detail::client_origin(w);
    const POINT c = detail::client_offset(w);
    const LONG left = o.x - c.x - top.rect.left, topy = o.y - c.y - top.rect.top;
    return RECT{left, topy, left + (w.rect.right - w.rect.left), topy + (w.rect.bottom - w.rect.top)};
}

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Tells the backend where the window's subwindow stands; force: even when
// nothing changed (the first time).
void follow(detail::thread_state& st, detail::window& w, bool force) {
    detail::window* top = top_of(w);
    if (top->message_only) return;
    // Moved into another top-level window, the subwindow goes with it and
    // keeps its id: whoever draws on it goes on drawing.
    if (w.native_top && w.native_top != top->hwnd) force = true;
    const RECT rect = rect_in_top(w, *top);
    const bool shown = detail::visible_on_screen(w);
    if (!force && w.native_id && same(rect, w.native_rect) && shown == w.native_shown) return;
    w.native_top = top->hwnd;
    w.native_rect = rect;
    w.native_shown = shown;
    const unsigned long id = st.backend().native_child(w.hwnd, top->hwnd, rect, shown);
    if (id != w.native_id) {
        w.native_id = id;
        publish(w.hwnd, id);
    }
}

} // namespace

unsigned long native_subwindow(HWND hwnd) {
    detail::window* w = detail::live(hwnd);
    if (!w || w->message_only || w->destroying) return 0;
    detail::thread_state& st = detail::state();
    if (!w->native_child) {
        w->native_child = true;
        st.native_children.push_back(w);
    }
    follow(st, *w, w->native_id == 0);
    if (w->native_id) {
        std::string name = st.backend().display_name();
        std::lock_guard<std::mutex> lock(g_published_mutex);
        g_display_name = std::move(name);
    }
    return w->native_id;
}

void release_native_subwindow(HWND hwnd) {
    if (detail::window* w = detail::live(hwnd)) detail::drop_native_child(detail::state(), *w);
}

unsigned long native_subwindow_of(HWND hwnd) {
    std::lock_guard<std::mutex> lock(g_published_mutex);
    auto it = g_published.find(hwnd);
    return it == g_published.end() ? 0 : it->second;
}

std::string native_display_name() {
    std::lock_guard<std::mutex> lock(g_published_mutex);
    return g_display_name;
}

namespace detail {

void follow_native_children(thread_state& st) {
    // A copy: the backend may call back into the layer.
    const std::vector<window*> children = st.native_children;
    for (window* w : children)
        if (!w->gone) follow(st, *w, false);
}

void drop_native_child(thread_state& st, window& w) {
    if (!w.native_child) return;
    w.native_child = false;
    std::erase(st.native_children, &w);
    if (w.native_top) st.backend().native_child_gone(w.hwnd);
    w.native_id = 0;
    w.native_top = nullptr;
    publish(w.hwnd, 0);
}

} // namespace detail

} // namespace ui
