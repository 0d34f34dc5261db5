#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/x11_key_grabs.h"

#include <X11/Xatom.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/accessibility/atk_bridge.h"
#include "platform/ui/backend/gtk/desktop_flag.h"
#include "platform/ui/backend/gtk/gtk_api.h"
#include "platform/ui/backend/gtk/worker_windows.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/clipboard.h"
#include "platform/ui/core/data_object.h"
#include "platform/ui/core/drag_drop.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {
// The painting library's dark-mode flag, set when that library is in the
// program: a program that paints nothing does not link it for the backend's
// sake (nor the image libraries it brings).
[[gnu::weak]] void set_desktop_dark_mode(bool dark);
[[gnu::weak]] BOOL SetSysColors(int count, const int* elements, const COLORREF* values);
} // namespace ui

namespace ui::gtk {

namespace {

gulong connect(gpointer instance, const char* signal, GCallback handler, gpointer data) {
    return gt().g_signal_connect_data(instance, signal, handler, data, nullptr, static_cast<GConnectFlags>(0));
}

// Messages of desktop changes that the layer's headers do not name yet.
constexpr UINT wm_settingchange = 0x001A, wm_syscolorchange = 0x0015, wm_displaychange = 0x007E;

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

std::thread::id g_gtk_thread;
std::function<void()>& display_lost_handler() {
    static std::function<void()> fn;
    return fn;
}

// Replaces GDK's handler, which ends the process without a word to the
// program.
int display_lost(Display*) {
    static std::atomic<bool> once{false};
    if (!once.exchange(true)) {
        std::fprintf(stderr, "tamberlyne: the connection to the display was lost: exiting\n");
        std::fflush(stderr);
        if (display_lost_handler()) display_lost_handler()();
    }
    std::_Exit(1);
}
bool g_gtk_started = false;

class gtk_backend;
std::atomic<gtk_backend*> g_main_backend{nullptr};

// What other threads reach of the desktop backend: the tasks of its thread
// and the monitors it last read.
std::mutex g_desktop_mutex; // guards those below, shared with every thread that has windows
std::shared_ptr<thread_tasks> g_desktop_tasks;
std::vector<monitor> g_desktop_monitors;
bool g_desktop_managed = false;           // a window manager frames captions
RECT g_desktop_sizable{0, 0, 0, 0};       // the frame expected round a resizable window
RECT g_desktop_fixed{0, 0, 0, 0};         // and round one of fixed size

// Whether a window manager frames a top-level window of the style.
bool framed_style(DWORD style) {
    return !(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION;
}

class gtk_backend : public backend {
    struct shown; // what the backend keeps of each window it shows (below)

public:
    explicit gtk_backend(GdkDisplay* display) : display_(display) {
        g_main_backend = this;
        detail::desktop_flag() = true;
        // The windows of other threads are shown through this one.
        if (platform::message_loop::current()) {
            std::shared_ptr<thread_tasks> tasks = thread_tasks::for_this_thread();
            std::lock_guard<std::mutex> lock(g_desktop_mutex);
            g_desktop_tasks = std::move(tasks);
        }
        ui::detail::set_default_backend_maker(detail::make_worker_backend);
        monitors(); // read once for the other threads
        watch_manager();
        clipboard_ = gt().gtk_clipboard_get_for_display(display_, GDK_SELECTION_CLIPBOARD);
        owner_change_ = connect(clipboard_, "owner-change", G_CALLBACK(on_owner_change), this);
        clipboard_seen_ = clipboard_change_count();
        read_theme();
        GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
        theme_changes_[0] = connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
        theme_changes_[1] =
            connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), this);
        monitor_changes_[0] = connect(display_, "monitor-added", G_CALLBACK(on_monitors), this);
        monitor_changes_[1] = connect(display_, "monitor-removed", G_CALLBACK(on_monitors), this);
        // Screen readers see the windows only when the desktop asks for it;
        // otherwise nothing of the bridge is bound.
        if (a11y::wanted(std::getenv("NO_AT_BRIDGE"), std::getenv("GTK_A11Y")))
            accessible_ =
                a11y::start(this, [this](std::function<void()> fn) { deferred_.push_back(std::move(fn)); });
    }

    ~gtk_backend() override {
        if (g_main_backend == this) {
            ui::detail::set_default_backend_maker(nullptr);
            std::shared_ptr<thread_tasks> tasks;
            {
                std::lock_guard<std::mutex> lock(g_desktop_mutex);
                tasks = std::move(g_desktop_tasks);
                g_desktop_monitors.clear();
            }
            if (tasks) tasks->close();
            g_main_backend = nullptr;
            detail::desktop_flag() = false;
        }
        gt().gdk_window_remove_filter(nullptr, on_x_event, this);
        gt().g_signal_handler_disconnect(clipboard_, owner_change_);
        GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
        for (gulong id : theme_changes_)
            gt().g_signal_handler_disconnect(settings, id);
        for (gulong id : monitor_changes_)
            gt().g_signal_handler_disconnect(display_, id);
        if (gt().gtk_clipboard_get_owner(clipboard_) == reinterpret_cast<GObject*>(owner_token_)) gt().gtk_clipboard_clear(clipboard_);
        gt().g_object_unref(owner_token_);
        end_outgoing();
        for (auto& [hwnd, s] : shown_)
            destroy_widget(hwnd, s);
        shown_.clear();
        if (accessible_) a11y::stop(this);
        platform::message_loop* loop = platform::message_loop::current();
        for (const auto& [fd, events] : watched_) {
            if (loop) loop->unwatch_descriptor(fd);
        }
        if (timer_fd_ >= 0) {
            if (loop) loop->unwatch_descriptor(timer_fd_);
            ::close(timer_fd_);
        }
        if (pointer_shape_) gt().g_object_unref(pointer_shape_);
        if (theme_probe_) gt().gtk_widget_destroy(theme_probe_);
    }

    std::vector<monitor> monitors() const override {
        std::vector<monitor> out;
        const UINT dpi = xft_dpi();
        const int n = gt().gdk_display_get_n_monitors(display_);
        GdkMonitor* primary = gt().gdk_display_get_primary_monitor(display_);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gt().gdk_display_get_monitor(display_, i);
            GdkRectangle g, wa;
            gt().gdk_monitor_get_geometry(m, &g);
            gt().gdk_monitor_get_workarea(m, &wa);
            monitor mon{RECT{g.x, g.y, g.x + g.width, g.y + g.height},
                        RECT{wa.x, wa.y, wa.x + wa.width, wa.y + wa.height}, dpi};
            if (m == primary) out.insert(out.begin(), mon);
            else out.push_back(mon);
        }
        if (out.empty()) out.push_back(monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, dpi});
        if (g_main_backend == this) {
            std::lock_guard<std::mutex> lock(g_desktop_mutex);
            g_desktop_monitors = out;
        }
        return out;
    }

    POINT cursor_pos() const override { return cursor_; }
    // The layer records where input put the pointer; the pointer itself
    // stays where the desktop has it.
    void set_cursor_pos(POINT p) override { cursor_ = p; }

    // Text comes from the input method as input_text; only the keys that
    // give control characters make characters of their own, and so do keys
    // pressed with Alt (access keys), which the input method leaves alone.
    char32_t key_char(UINT vk, bool, bool) const override {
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

    UINT scan_code(UINT vk) const override {
        auto it = scan_codes_.find(vk);
        if (it != scan_codes_.end()) return it->second;
        return pc_keyboard_.scan_code(vk);
    }

    void top_level_changed(HWND hwnd, const RECT& rect, bool visible) override {
        shown& s = shown_[hwnd];
        const int width = std::max<int>(rect.right - rect.left, 0);
        const int height = std::max<int>(rect.bottom - rect.top, 0);
        if (!s.pixels || s.pixels->width != width || s.pixels->height != height) {
            s.pixels = resized_store(s.pixels, width, height);
            s.layering_due = true;
        }
        s.rect = rect;
        if (!s.widget) {
            if (!visible) return; // made when first shown
            create_widget(hwnd, s, facts_of(hwnd));
        }
        const ui::detail::window* w = ui::detail::live(hwnd);
        place(s, rect, visible, w ? w->text : std::string(), desktop_frame(hwnd));
    }

    // Shows a window at its place: e is the window manager's frame round it.
    // A place the window only follows (the window manager's, taken by
    // another thread) is not asked for again.
    void place(shown& s, const RECT& rect, bool visible, const std::string& title, const RECT& e,
               bool ask_place = true) {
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
        } else if (!visible && gt().gtk_widget_get_visible(s.widget)) {
            gt().gtk_widget_hide(s.widget);
        }
        gt().gtk_widget_queue_draw(s.widget);
    }

    // Another thread's window (see worker_windows.h): shown as the window
    // manager frames it, its input and the frame's thicknesses sent back to
    // its thread.
    void show_foreign(const detail::foreign_window& f) {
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
    }

    void foreign_painted(HWND hwnd, std::shared_ptr<backing_store> pixels) {
        shown* s = find(hwnd);
        if (!s || !s->foreign) return;
        s->pixels = std::move(pixels);
        if (s->widget) gt().gtk_widget_queue_draw(s->widget);
    }

    void foreign_limits(HWND hwnd, POINT min_track, POINT max_track) {
        shown* s = find(hwnd);
        if (!s || !s->foreign) return;
        s->limits_known = true;
        s->min_track = min_track;
        s->max_track = max_track;
        s->hints_due = s->user_sized;
    }

    void foreign_gone(HWND hwnd) {
        auto it = shown_.find(hwnd);
        if (it == shown_.end() || !it->second.foreign) return;
        destroy_widget(hwnd, it->second);
        shown_.erase(it);
    }

    void top_level_gone(HWND hwnd) override {
        auto it = shown_.find(hwnd);
        if (it == shown_.end()) return;
        destroy_widget(hwnd, it->second);
        shown_.erase(it);
    }

    std::shared_ptr<backing_store> store(HWND hwnd) override {
        auto it = shown_.find(hwnd);
        return it == shown_.end() ? nullptr : it->second.pixels;
    }

    void set_cursor_shape(UINT id) override {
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

    bool grab_key(UINT vk, UINT modifiers, std::function<void()> on_press) override {
        return key_grabs_.grab(vk, modifiers, std::move(on_press));
    }
    void release_key(UINT vk, UINT modifiers) override { key_grabs_.release(vk, modifiers); }

    void painted(HWND hwnd, const RECT& r) override {
        auto it = shown_.find(hwnd);
        if (it == shown_.end() || !it->second.widget) return;
        if (colour_key(hwnd) >= 0) it->second.layering_due = true;
        const RECT e = desktop_frame(hwnd);
        gt().gtk_widget_queue_draw_area(it->second.widget, r.left - e.left, r.top - e.top, r.right - r.left,
                                        r.bottom - r.top);
    }

    // The drag goes on as the toolkit's, from a window of the program that
    // shows: file lists as URIs, text as text.
    bool drag_outside(IDataObject* data, DWORD ok_effects, std::function<void(HRESULT, DWORD)> done) override {
        if (outgoing_.done || !data) return false;
        GtkWidget* from = nullptr;
        for (auto& [hwnd, s] : shown_) {
            if (s.widget && !s.grabs && !s.foreign && gt().gtk_widget_get_visible(s.widget)) from = s.widget;
        }
        if (!from) return false;
        GtkTargetList* list = gt().gtk_target_list_new(nullptr, 0);
        std::vector<BYTE> bytes;
        bool any = false;
        if (read_data(data, CF_HDROP, bytes)) {
            gt().gtk_target_list_add_uri_targets(list, CF_HDROP);
            any = true;
        }
        if (read_data(data, CF_UNICODETEXT, bytes)) {
            gt().gtk_target_list_add_text_targets(list, CF_UNICODETEXT);
            any = true;
        }
        int actions = 0;
        if (ok_effects & DROPEFFECT_COPY) actions |= GDK_ACTION_COPY;
        if (ok_effects & DROPEFFECT_MOVE) actions |= GDK_ACTION_MOVE;
        if (ok_effects & DROPEFFECT_LINK) actions |= GDK_ACTION_LINK;
        GdkDragContext* context = nullptr;
        if (any && actions)
            context = gt().gtk_drag_begin_with_coordinates(from, list, static_cast<GdkDragAction>(actions), 1, nullptr,
                                                          -1, -1);
        gt().gtk_target_list_unref(list);
        if (!context) return false;
        data->AddRef();
        outgoing_.data = data;
        outgoing_.done = std::move(done);
        outgoing_.widget = from;
        outgoing_.cancelled = false;
        outgoing_.handlers[0] = connect(from, "drag-data-get", G_CALLBACK(on_drag_get), this);
        outgoing_.handlers[1] = connect(from, "drag-failed", G_CALLBACK(on_drag_failed), this);
        outgoing_.handlers[2] = connect(from, "drag-end", G_CALLBACK(on_drag_end), this);
        return true;
    }

    // Windows with a caption get the window manager's frame where one runs.
    bool frames(DWORD style, DWORD, RECT& extents) const override {
        if (!framed_style(style)) return false;
        const bool managed = window_manager();
        publish_frames(managed);
        if (!managed) return false;
        extents = (style & WS_THICKFRAME) ? sizable_frame_ : fixed_frame_;
        return true;
    }

    // What frames() knows, for the windows of other threads.
    void publish_frames(bool managed) const {
        if (g_main_backend != this) return;
        std::lock_guard<std::mutex> lock(g_desktop_mutex);
        g_desktop_managed = managed;
        g_desktop_sizable = sizable_frame_;
        g_desktop_fixed = fixed_frame_;
    }

    // The desktop stacks the program's managed windows as the layer does
    // (pop-ups, menus and tips stay above, where the X server maps them).
    void stacking_changed() override {
        ui::detail::thread_state* st = ui::detail::state_if_any();
        if (!st) return;
        std::vector<GdkWindow*> order; // top first
        for (const ui::detail::window* w : st->top_levels) {
            const shown* s = find(w->hwnd);
            if (!s || !s->widget || s->popup || !gt().gtk_widget_get_visible(s->widget)) continue;
            if (GdkWindow* gw = gt().gtk_widget_get_window(s->widget)) order.push_back(gw);
        }
        if (order == stacked_) return;
        if (!order.empty() && (stacked_.empty() || stacked_.front() != order.front()))
            gt().gdk_window_raise(order.front());
        for (size_t i = 1; i < order.size(); ++i)
            gt().gdk_window_restack(order[i], order[i - 1], FALSE);
        stacked_ = std::move(order);
    }

    // The input method opens its candidate window at the caret: the caret's
    // rectangle goes to the input context of its top-level window, in the
    // coordinates of the part the toolkit shows (inside a manager's frame).
    void caret_changed(HWND hwnd, const RECT& rect) override {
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

    void foreign_caret(HWND hwnd, const RECT& r) {
        shown* s = find(hwnd);
        if (!s || !s->foreign) return;
        s->caret = GdkRectangle{r.left, r.top, r.right - r.left, r.bottom - r.top};
        s->caret_known = true;
        if (s->im) gt().gtk_im_context_set_cursor_location(s->im, &s->caret);
    }

    void layering_changed(HWND hwnd) override {
        if (shown* s = find(hwnd)) {
            s->layering_due = true;
            if (s->widget) gt().gtk_widget_queue_draw(s->widget);
        }
    }

    void pump() override {
        if (pumping_) return;
        pumping_ = true;
        GMainContext* ctx = gt().g_main_context_default();
        if (!gt().g_main_context_acquire(ctx)) {
            pumping_ = false;
            return;
        }
        bool busy = true;
        int timeout = -1;
        // Dispatching can make new work ready at once (idle handlers, the
        // frame clock); a bounded number of rounds, then the timer wakes the
        // loop again for the rest.
        for (int round = 0; round < 32 && busy; ++round) {
            gint priority = 0;
            gt().g_main_context_prepare(ctx, &priority);
            gint n;
            while ((n = gt().g_main_context_query(ctx, priority, &timeout, fds_.data(),
                                             static_cast<gint>(fds_.size()))) > static_cast<gint>(fds_.size()))
                fds_.resize(static_cast<size_t>(n));
            ::poll(reinterpret_cast<pollfd*>(fds_.data()), static_cast<nfds_t>(n), 0);
            busy = gt().g_main_context_check(ctx, priority, fds_.data(), n);
            if (busy) {
                gt().g_main_context_dispatch(ctx);
            } else {
                watch(n);
            }
        }
        gt().g_main_context_release(ctx);
        arm(busy ? 0 : timeout);
        pumping_ = false;
        run_deferred();
        for (auto& [hwnd, s] : shown_) {
            if (s.foreign) {
                // Another thread's window: its thread sent the limits.
                if (s.hints_due && s.limits_known && s.widget) {
                    s.hints_due = false;
                    give_limits(s, s.min_track, s.max_track, s.foreign_frame);
                }
                continue;
            }
            if (s.layering_due) apply_layering(hwnd, s);
            follow_window_state(hwnd, s);
        }
        publish_clipboard();
        if (no_window_shown_ && !any_shown()) {
            auto fn = std::move(no_window_shown_);
            no_window_shown_ = nullptr;
            fn();
        }
    }

    void when_no_window_shown(std::function<void()> fn) { no_window_shown_ = std::move(fn); }

    bool any_shown() const {
        return std::any_of(shown_.begin(), shown_.end(),
                           [](const auto& s) { return s.second.widget && gt().gtk_widget_get_visible(s.second.widget); });
    }

    unsigned long xid(HWND hwnd) const {
        auto it = shown_.find(hwnd);
        if (it == shown_.end() || !it->second.widget) return 0;
        GdkWindow* w = gt().gtk_widget_get_window(it->second.widget);
        return w ? gt().gdk_x11_window_get_xid(w) : 0;
    }

private:
    struct shown {
        RECT rect{};
        std::shared_ptr<backing_store> pixels;
        GtkWidget* widget = nullptr;
        GtkIMContext* im = nullptr;
        gulong im_commit = 0; // its "commit" handler
        std::deque<RECT> requested; // positions asked for whose configure events may still come
        std::deque<RECT> followed;  // another thread's window: the manager's places sent to it to take
        double wheel = 0;  // smooth scrolling short of a notch
        double hwheel = 0; // the same sideways
        // Menus and drop-down lists hold the pointer while shown, so that a
        // click outside every window of the program reaches the layer, which
        // closes them, and no other program.
        bool grabs = false;
        bool grabbed = false;
        // A layered window's colour key and opacity are still to be given
        // to the desktop (after a paint, a resize or a change of either).
        bool layering_due = true;
        bool keyed_shape = false; // a shape from the colour key is set
        BYTE alpha = 255;                // the opacity given to the desktop
        bool rgba = false;        // a visual with alpha: key pixels are drawn clear
        bool popup = false;       // a pop-up window (menus, tips, drop-downs), outside the window manager
        bool framed = false;      // the window manager's frame is round it
        bool mapped = false;      // the X server has mapped it (its map event came)
        bool user_sized = false;  // framed and resizable: the window manager's frame resizes it
        bool hints_due = false;   // its size limits are still to be given to the window manager
        bool accepts_focus = true;
        SIZE smallest{1, 1}; // of a resizable framed window's client part
        // Where the caret of a window inside it is, for the input method.
        GdkRectangle caret{0, 0, 0, 0};
        bool caret_known = false;
        // A window of another thread, which takes its input as tasks.
        bool foreign = false;
        std::shared_ptr<thread_tasks> owner;
        RECT foreign_frame{0, 0, 0, 0};  // the frame its thread last laid it out with
        RECT measured_frame{-1, -1, -1, -1}; // the frame last told to its thread
        bool limits_known = false;            // its thread sent its size limits:
        POINT min_track{0, 0}, max_track{0, 0}; // whole-window sizes
    };

    // What making a window's toolkit window asks of the layer's window.
    struct window_facts {
        std::string class_name;
        DWORD style = 0;
        DWORD ex_style = 0;
        bool desktop_frame = false;
        HWND owner = nullptr;
        std::string title;
    };

    static window_facts facts_of(HWND hwnd) {
        window_facts f;
        if (const ui::detail::window* w = ui::detail::live(hwnd)) {
            f = window_facts{w->cls->name, w->style, w->ex_style, w->desktop_frame, w->owner, w->text};
        }
        return f;
    }

    bool is_foreign(HWND hwnd) const {
        auto it = shown_.find(hwnd);
        return it != shown_.end() && it->second.foreign;
    }

    // Whether the desktop's input for a window reaches it (another thread's
    // window decides that on its own thread).
    bool accepts_input(HWND hwnd) const { return is_foreign(hwnd) || takes_input(hwnd); }

    // Desktop input for a window: the layer's own windows take it at once;
    // another thread's window gets it as a task on its thread.
    void deliver(HWND hwnd, std::function<void()> fn) {
        shown* s = find(hwnd);
        if (s && s->foreign) {
            if (s->owner) s->owner->post(std::move(fn));
            return;
        }
        fn();
    }

    // The thicknesses of the window manager's frame round a window, as the
    // layer keeps them (zero for a window without one).
    static RECT desktop_frame(HWND hwnd) {
        const ui::detail::window* w = ui::detail::live(hwnd);
        return w && w->desktop_frame ? w->frame_extents : RECT{0, 0, 0, 0};
    }

    // The same for any window shown, another thread's among them (whose
    // record only its own thread reads).
    RECT frame_of(HWND hwnd) {
        const shown* s = find(hwnd);
        if (s && s->foreign) return s->foreign_frame;
        return desktop_frame(hwnd);
    }

    // Whether a window manager runs now: its check window is named on the
    // root window and names itself (asked each time: one may start or end
    // while the program runs).
    bool window_manager() const { return manager_window() != 0; }

    // The running window manager's check window, or 0.
    Window manager_window() const {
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
    void watch_manager() {
        GdkWindow* root = gt().gdk_screen_get_root_window(gt().gdk_display_get_default_screen(display_));
        gt().gdk_window_set_events(root, static_cast<GdkEventMask>(gt().gdk_window_get_events(root) |
                                                                   GDK_PROPERTY_CHANGE_MASK));
        gt().gdk_window_add_filter(nullptr, on_x_event, this);
        manager_changed();
    }

    void manager_changed() {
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

    static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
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
    void follow_window_state(HWND hwnd, shown& s) {
        if (!s.widget || s.popup) return;
        const ui::detail::window* w = ui::detail::live(hwnd);
        if (!w) return;
        const bool accepts = !(w->style & WS_DISABLED);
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
    void give_limits(shown& s, POINT min_track, POINT max_track, const RECT& e) {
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
    void bring_owned_forward(HWND disabled) {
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

    static bool takes_input(HWND hwnd) {
        const ui::detail::window* w = ui::detail::live(hwnd);
        return w && !(w->style & WS_DISABLED);
    }

    // The colour key of a layered window, as the backing store holds that
    // colour (0xFFRRGGBB); -1 for none.
    static int64_t colour_key(HWND hwnd) {
        const ui::detail::window* w = ui::detail::live(hwnd);
        if (!w || !(w->ex_style & WS_EX_LAYERED) || w->color_key < 0) return -1;
        const uint32_t key = static_cast<uint32_t>(w->color_key);
        return 0xFF000000u | ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF);
    }

    // Where a colour-keyed window is not see-through: its pixels of other
    // colours, row by row in runs (sorted by y, then x).
    static std::vector<XRectangle> unkeyed_runs(const backing_store& store, uint32_t key) {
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
    void apply_layering(HWND hwnd, shown& s) {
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

    struct signal_data {
        gtk_backend* self;
        HWND hwnd;
    };

    static UINT xft_dpi_from(const char* resources) {
        if (!resources) return 0;
        const char* p = std::strstr(resources, "Xft.dpi:");
        if (!p) return 0;
        const double v = std::strtod(p + 8, nullptr);
        return v > 0 ? static_cast<UINT>(std::lround(v)) : 0;
    }

    UINT xft_dpi() const {
        Display* x = gt().gdk_x11_display_get_xdisplay(display_);
        const UINT dpi = xft_dpi_from(gt().XResourceManagerString(x));
        return dpi ? dpi : 96;
    }

    void create_widget(HWND hwnd, shown& s, const window_facts& w) {
        const std::string cls = ui::detail::ascii_lower(w.class_name);
        const bool popup = (w.style & WS_POPUP) && !(w.style & WS_CAPTION);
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
        s.grabs = hint == GDK_WINDOW_TYPE_HINT_POPUP_MENU || hint == GDK_WINDOW_TYPE_HINT_COMBO;
        gt().gtk_widget_add_events(s.widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                            GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK |
                                            GDK_SMOOTH_SCROLL_MASK | GDK_ENTER_NOTIFY_MASK |
                                            GDK_LEAVE_NOTIFY_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK |
                                            GDK_PROPERTY_CHANGE_MASK);
        auto* data = new signal_data{this, hwnd};
        gt().g_object_set_data_full(reinterpret_cast<GObject*>(s.widget), "tamberlyne-window", data,
                               [](gpointer p) { delete static_cast<signal_data*>(p); });
        connect(s.widget, "draw", G_CALLBACK(on_draw), data);
        connect(s.widget, "motion-notify-event", G_CALLBACK(on_motion), data);
        connect(s.widget, "button-press-event", G_CALLBACK(on_button), data);
        connect(s.widget, "button-release-event", G_CALLBACK(on_button), data);
        connect(s.widget, "scroll-event", G_CALLBACK(on_scroll), data);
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
        if (hint == GDK_WINDOW_TYPE_HINT_NORMAL || hint == GDK_WINDOW_TYPE_HINT_UTILITY) {
            // Drops from other programs: file lists and text.
            gt().gtk_drag_dest_set(s.widget, static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION),
                                   nullptr, 0,
                                   static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
            gt().gtk_drag_dest_add_uri_targets(s.widget);
            gt().gtk_drag_dest_add_text_targets(s.widget);
            connect(s.widget, "drag-drop", G_CALLBACK(on_drag_drop), data);
            connect(s.widget, "drag-data-received", G_CALLBACK(on_drag_data), data);
        }
        s.im = gt().gtk_im_multicontext_new();
        s.im_commit = connect(s.im, "commit", G_CALLBACK(on_commit), data);
        // The layer's edits draw no composition of their own: the input
        // method shows what is being composed in its own window.
        gt().gtk_im_context_set_use_preedit(s.im, FALSE);
        if (s.caret_known) gt().gtk_im_context_set_cursor_location(s.im, &s.caret);
    }

    static gboolean on_map(GtkWidget* widget, GdkEvent*, signal_data* d) {
        shown* s = d->self->find(d->hwnd);
        if (!s) return FALSE;
        s->layering_due = true;
        if (!s->mapped) {
            // Where the window stands now that it is mapped: the window
            // manager may have placed it while it was being mapped.
            s->mapped = true;
            if (GdkWindow* gw = gt().gtk_widget_get_window(widget); gw && !s->popup) {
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

    static gboolean on_unmap(GtkWidget*, GdkEvent*, signal_data* d) {
        if (shown* s = d->self->find(d->hwnd)) {
            s->mapped = false;
            d->self->ungrab(*s);
        }
        return FALSE;
    }

    void ungrab(shown& s) {
        if (!s.grabbed) return;
        s.grabbed = false;
        gt().gdk_seat_ungrab(gt().gdk_display_get_default_seat(display_));
    }

    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 signal_data*) {
        GdkAtom target = gt().gtk_drag_dest_find_target(widget, context, nullptr);
        if (target == GDK_NONE) return FALSE;
        gt().gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }

    // A file list (CF_HDROP's bytes) as file:// URIs.
    static void set_uris(GtkSelectionData* selection, const std::vector<BYTE>& hdrop) {
        std::vector<gchar*> uris;
        for (const std::string& path : paths_from_hdrop(hdrop)) {
            if (gchar* uri = gt().g_filename_to_uri(path.c_str(), nullptr, nullptr)) uris.push_back(uri);
        }
        uris.push_back(nullptr);
        gt().gtk_selection_data_set_uris(selection, uris.data());
        for (gchar* u : uris)
            gt().g_free(u);
    }

    // The other program asks for the data of the drag in one of its forms.
    static void on_drag_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint,
                            gtk_backend* self) {
        if (!self->outgoing_.data) return;
        std::vector<BYTE> bytes;
        if (!read_data(self->outgoing_.data, static_cast<CLIPFORMAT>(info), bytes)) return;
        if (info == CF_HDROP) {
            set_uris(selection, bytes);
        } else {
            const std::string text = text_from_unicode_bytes(bytes);
            gt().gtk_selection_data_set_text(selection, text.c_str(), static_cast<gint>(text.size()));
        }
    }

    // Escape ends the drag as cancelled; a drop nobody took is a drop with
    // no effect.
    static gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gtk_backend* self) {
        self->outgoing_.cancelled = result == GTK_DRAG_RESULT_USER_CANCELLED;
        self->outgoing_.failed = true;
        return TRUE; // no animation of the icon going back
    }

    static void on_drag_end(GtkWidget*, GdkDragContext* context, gtk_backend* self) {
        outgoing_drag& o = self->outgoing_;
        DWORD effect = DROPEFFECT_NONE;
        if (!o.failed) {
            const GdkDragAction action = gt().gdk_drag_context_get_selected_action(context);
            effect = action & GDK_ACTION_MOVE   ? DROPEFFECT_MOVE
                     : action & GDK_ACTION_LINK ? DROPEFFECT_LINK
                     : action & GDK_ACTION_COPY ? DROPEFFECT_COPY
                                                : DROPEFFECT_NONE;
        }
        const HRESULT result = o.cancelled ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
        auto done = std::move(o.done);
        self->end_outgoing();
        // Told once GTK's dispatch is over.
        self->deferred_.push_back([done, result, effect] { done(result, effect); });
    }

    void end_outgoing() {
        outgoing_drag& o = outgoing_;
        if (o.widget) {
            for (gulong id : o.handlers)
                gt().g_signal_handler_disconnect(o.widget, id);
        }
        if (o.data) o.data->Release();
        o = outgoing_drag{};
    }

    // The dropped data reaches the layer's drop target under the point once
    // GTK's dispatch is over; the effect it answers goes back to the source.
    static void on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                             guint time, signal_data* d) {
        shown* s = d->self->find(d->hwnd);
        memory_data_object* object = memory_data_object::create();
        bool any = false;
        if (gchar** uris = gt().gtk_selection_data_get_uris(data)) {
            std::vector<std::string> paths;
            for (gchar** u = uris; *u; ++u) {
                if (gchar* path = gt().g_filename_from_uri(*u, nullptr, nullptr)) {
                    paths.emplace_back(path);
                    gt().g_free(path);
                }
            }
            gt().g_strfreev(uris);
            if (!paths.empty()) {
                object->set(CF_HDROP, hdrop_bytes(paths));
                any = true;
            }
        } else if (guchar* text = gt().gtk_selection_data_get_text(data)) {
            object->set_text(reinterpret_cast<const char*>(text));
            gt().g_free(text);
            any = true;
        }
        if (!s || !any) {
            object->Release();
            gt().gtk_drag_finish(context, FALSE, FALSE, time);
            return;
        }
        const GdkDragAction actions = gt().gdk_drag_context_get_actions(context);
        DWORD effects = 0;
        if (actions & GDK_ACTION_COPY) effects |= DROPEFFECT_COPY;
        if (actions & GDK_ACTION_MOVE) effects |= DROPEFFECT_MOVE;
        if (actions & GDK_ACTION_LINK) effects |= DROPEFFECT_LINK;
        // The widget is the client part: the window manager's frame, if
        // any, lies round it.
        const RECT e = d->self->frame_of(d->hwnd);
        const POINT pt{s->rect.left + e.left + x, s->rect.top + e.top + y};
        (gt().g_object_ref)(context); // parenthesised: GLib also defines a macro of the name
        auto finish = [context, time](DWORD effect) {
            gt().gtk_drag_finish(context, effect != 0, effect == DROPEFFECT_MOVE, time);
            gt().g_object_unref(context);
        };
        if (s->foreign) {
            // Another thread's drop targets answer on that thread; the
            // answer comes back here to the drag.
            const bool posted = s->owner && s->owner->post([object, pt, effects, finish] {
                const DWORD effect = drop_from_outside(pt, object, effects);
                object->Release();
                // Without a desktop left, the drag went with it.
                detail::post_to_desktop([finish, effect] { finish(effect); });
            });
            if (!posted) {
                object->Release();
                finish(DROPEFFECT_NONE);
            }
            return;
        }
        d->self->deferred_.push_back([object, pt, effects, finish] {
            const DWORD effect = drop_from_outside(pt, object, effects);
            object->Release();
            finish(effect);
        });
    }

    void destroy_widget(HWND hwnd, shown& s) {
        if (accessible_ && !s.foreign) a11y::detach(hwnd);
        // A drag from the window ends with it, as cancelled.
        if (outgoing_.widget && outgoing_.widget == s.widget) {
            auto done = std::move(outgoing_.done);
            end_outgoing();
            deferred_.push_back([done] { done(DRAGDROP_S_CANCEL, DROPEFFECT_NONE); });
        }
        ungrab(s);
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

    shown* find(HWND hwnd) {
        auto it = shown_.find(hwnd);
        return it == shown_.end() ? nullptr : &it->second;
    }

    static gboolean on_realize(GtkWidget* widget, signal_data* d) {
        shown* s = d->self->find(d->hwnd);
        if (s && s->im) gt().gtk_im_context_set_client_window(s->im, gt().gtk_widget_get_window(widget));
        if (d->self->pointer_shape_) gt().gdk_window_set_cursor(gt().gtk_widget_get_window(widget), d->self->pointer_shape_);
        return FALSE;
    }

    static gboolean on_draw(GtkWidget*, cairo_t* cr, signal_data* d) {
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
        cairo_surface_t* surface = gt().cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, store->width, store->height,
            store->width * 4);
        gt().cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        const RECT e = d->self->frame_of(d->hwnd);
        gt().cairo_set_source_surface(cr, surface, -e.left, -e.top);
        gt().cairo_paint(cr);
        gt().cairo_surface_destroy(surface);

        return TRUE;
    }

    void pointer_at(HWND hwnd, double x_root, double y_root) {
        const POINT p{static_cast<LONG>(std::floor(x_root)), static_cast<LONG>(std::floor(y_root))};
        if (is_foreign(hwnd)) deliver(hwnd, [p] { input_mouse_move(p); });
        else if (p.x != cursor_.x || p.y != cursor_.y) input_mouse_move(p);
    }

    static gboolean on_motion(GtkWidget*, GdkEventMotion* e, signal_data* d) {
        if (!d->self->accepts_input(d->hwnd)) return TRUE;
        d->self->pointer_at(d->hwnd, e->x_root, e->y_root);
        return TRUE;
    }

    // The pointer left for another program's window: the layer sees it go
    // there (and ends its leave tracking).
    static gboolean on_leave(GtkWidget*, GdkEventCrossing* e, signal_data* d) {
        if (e->detail != GDK_NOTIFY_INFERIOR) d->self->pointer_at(d->hwnd, e->x_root, e->y_root);
        return FALSE;
    }

    static gboolean on_button(GtkWidget*, GdkEventButton* e, signal_data* d) {
        // Double and triple clicks are the layer's own to find.
        if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
        const UINT button = e->button == 1 ? VK_LBUTTON : e->button == 2 ? VK_MBUTTON : e->button == 3 ? VK_RBUTTON : 0;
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

    static gboolean on_scroll(GtkWidget*, GdkEventScroll* e, signal_data* d) {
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

    static gboolean on_key(GtkWidget*, GdkEventKey* e, signal_data* d) {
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

    static void on_commit(GtkIMContext*, const gchar* text, signal_data* d) {
        // Control characters come from their keys; the input method gives text.
        if (!text || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) return;
        if (d->self->filtering_ == d->hwnd) d->self->filtered_text_ += text;
        else d->self->deliver(d->hwnd, [t = std::string(text)] { input_text(t); });
    }

    static gboolean on_focus(GtkWidget*, GdkEventFocus* e, signal_data* d) {
        shown* s = d->self->find(d->hwnd);
        if (s && s->im) {
            if (e->in) gt().gtk_im_context_focus_in(s->im);
            else gt().gtk_im_context_focus_out(s->im);
        }
        return TRUE;
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* e, signal_data* d) {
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
    void take_place(GtkWidget* widget, signal_data* d, shown& s, RECT now) {
        if (s.framed) {
            // The window manager's frame round the client part: when its
            // thicknesses are new, the layer takes them and the place.
            const std::optional<RECT> measured = frame_round(widget);
            const RECT e_now = measured ? *measured : frame_of(d->hwnd);
            now = RECT{now.left - e_now.left, now.top - e_now.top, now.right + e_now.right, now.bottom + e_now.bottom};
            if (measured && frame_is_new(d->hwnd, s, e_now)) {
                tell_frame(d->hwnd, e_now, now);
                return;
            }
        }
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
    void follow_foreign(shown& s, HWND hwnd, const RECT& given, std::function<void()> take) {
        s.followed.push_back(given);
        if (s.followed.size() > 8) s.followed.pop_front();
        deliver(hwnd, std::move(take));
    }

    // Whether the frame's thicknesses measured round a framed window differ
    // from those the layer keeps (or, for another thread's window, from
    // those last told to it: its thread may not have taken them yet).
    bool frame_is_new(HWND hwnd, const shown& s, const RECT& measured) {
        if (s.foreign) return !(measured == s.measured_frame) && !(measured == s.foreign_frame);
        return !(measured == desktop_frame(hwnd));
    }

    // The layer takes a framed window's new frame thicknesses and its whole
    // rectangle, once GTK's dispatch is over; another thread's window takes
    // them on its thread.
    void tell_frame(HWND hwnd, const RECT& extents, const RECT& whole) {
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

    static gboolean on_delete(GtkWidget*, GdkEvent*, signal_data* d) {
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
    static gboolean on_property(GtkWidget* widget, GdkEventProperty* e, signal_data* d) {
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
    std::optional<RECT> frame_round(GtkWidget* widget) const {
        GdkWindow* gw = gt().gtk_widget_get_window(widget);
        if (!gw) return std::nullopt;
        Display* x = gt().gdk_x11_display_get_xdisplay(display_);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<RECT> found;
        gt().gdk_x11_display_error_trap_push(display_);
        if (gt().XGetWindowProperty(x, gt().gdk_x11_window_get_xid(gw),
                                    gt().XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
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
    void remember_frame(HWND hwnd, const RECT& extents) {
        shown* s = find(hwnd);
        if (!s) return;
        s->hints_due = s->user_sized;
        // Framed windows are resizable exactly when the user sizes them.
        (s->user_sized ? sizable_frame_ : fixed_frame_) = extents;
        publish_frames(window_manager());
    }

    // The desktop's clipboard follows the layer's when the program copied:
    // text, file lists as URIs, and private formats by name.
    void publish_clipboard() {
        const unsigned count = clipboard_change_count();
        if (count == clipboard_seen_) return;
        clipboard_seen_ = count;
        published_ = clipboard_contents();
        GtkTargetList* list = gt().gtk_target_list_new(nullptr, 0);
        for (guint i = 0; i < published_.size(); ++i) {
            const clipboard_format& f = published_[i];
            if (f.format == CF_UNICODETEXT) {
                gt().gtk_target_list_add_text_targets(list, i);
            } else if (f.format == CF_HDROP) {
                gt().gtk_target_list_add_uri_targets(list, i);
            } else if (!f.name.empty()) {
                const std::string target = "application/x-tamberlyne-" + f.name;
                gt().gtk_target_list_add(list, gt().gdk_atom_intern(target.c_str(), FALSE), 0, i);
            }
        }
        gint n = 0;
        GtkTargetEntry* targets = gt().gtk_target_table_new_from_list(list, &n);
        gt().gtk_target_list_unref(list);
        if (n > 0) {
            gt().gtk_clipboard_set_with_owner(clipboard_, targets, static_cast<guint>(n), on_clipboard_get,
                                         nullptr, reinterpret_cast<GObject*>(owner_token_));
        } else if (gt().gtk_clipboard_get_owner(clipboard_) == reinterpret_cast<GObject*>(owner_token_)) {
            gt().gtk_clipboard_clear(clipboard_);
        }
        gt().gtk_target_table_free(targets, n);
    }

    static void on_clipboard_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
        gtk_backend* self = g_main_backend.load();
        if (!self || info >= self->published_.size()) return;
        const clipboard_format& f = self->published_[info];
        if (f.format == CF_UNICODETEXT) {
            const std::string text = text_from_unicode_bytes(f.bytes);
            gt().gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()));
        } else if (f.format == CF_HDROP) {
            set_uris(data, f.bytes);
        } else {
            gt().gtk_selection_data_set(data, gt().gtk_selection_data_get_target(data), 8, f.bytes.data(),
                                   static_cast<gint>(f.bytes.size()));
        }
    }

    // Another program copied: its text becomes the layer's clipboard, as
    // another program's copy does there.
    static void on_owner_change(GtkClipboard* clipboard, GdkEvent*, gtk_backend* self) {
        if (gt().gtk_clipboard_get_owner(clipboard) == reinterpret_cast<GObject*>(self->owner_token_)) return;
        gt().gtk_clipboard_request_text(clipboard, on_desktop_text, nullptr);
    }

    static void on_desktop_text(GtkClipboard*, const gchar* text, gpointer) {
        gtk_backend* self = g_main_backend.load();
        if (!self || !text) return;
        std::vector<clipboard_format> contents{clipboard_format{CF_UNICODETEXT, "", unicode_text_bytes(text)}};
        if (replace_clipboard_contents(contents)) self->clipboard_seen_ = clipboard_change_count();
    }

    // The desktop's drag threshold and double-click distance are how far the
    // pointer may move each way; the layer's are the sides of a square around
    // the press. GTK has no hover time of its own: the layer's stays.
    pointer_gestures gestures() const override {
        GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
        gint drag = 0, double_click_time = 0, double_click_distance = 0;
        gt().g_object_get(settings, "gtk-dnd-drag-threshold", &drag, "gtk-double-click-time", &double_click_time,
                          "gtk-double-click-distance", &double_click_distance, nullptr);
        pointer_gestures rules;
        if (drag > 0) rules.drag_distance = 2 * drag;
        if (double_click_time > 0) rules.double_click_ms = static_cast<UINT>(double_click_time);
        if (double_click_distance > 0) rules.double_click_distance = 2 * double_click_distance;
        return rules;
    }

    // Dark windows when the theme says so: a name ending in "-dark", or the
    // preference for dark applications.
    void read_theme() {
        GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
        gchar* name = nullptr;
        gboolean prefer_dark = FALSE;
        gt().g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &prefer_dark,
                     nullptr);
        const std::string theme = name ? name : "";
        gt().g_free(name);
        const bool dark = prefer_dark || (theme.size() >= 5 && theme.compare(theme.size() - 5, 5, "-dark") == 0);
        if (&set_desktop_dark_mode != nullptr) set_desktop_dark_mode(dark);
        read_theme_colours();
    }

    // The system colours from the colours the theme names; a colour it
    // does not name keeps its value.
    void read_theme_colours() {
        if (&SetSysColors == nullptr) return;
        if (!theme_probe_) theme_probe_ = gt().gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkStyleContext* style = gt().gtk_widget_get_style_context(theme_probe_);
        struct named {
            const char* name;
            std::initializer_list<int> elements;
        };
        // COLOR_ indices: 4 menu, 5 window, 7 menu text, 8 window text,
        // 9 caption text, 13 highlight, 14 highlight text, 15 button face,
        // 16 button shadow, 17 grey text, 18 button text, 29 menu highlight,
        // 30 menu bar.
        const named table[] = {
            {"theme_bg_color", {4, 15, 30}},        {"theme_fg_color", {7, 9, 18}},
            {"theme_base_color", {5}},              {"theme_text_color", {8}},
            {"theme_selected_bg_color", {13, 29}},  {"theme_selected_fg_color", {14}},
            {"insensitive_fg_color", {17}},         {"borders", {16}},
        };
        std::vector<int> elements;
        std::vector<COLORREF> values;
        for (const named& n : table) {
            GdkRGBA c{};
            if (!gt().gtk_style_context_lookup_color(style, n.name, &c)) continue;
            auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            const COLORREF value = RGB(channel(c.red), channel(c.green), channel(c.blue));
            for (int e : n.elements) {
                elements.push_back(e);
                values.push_back(value);
            }
        }
        SetSysColors(static_cast<int>(elements.size()), elements.data(), values.data());
    }

    // Every top-level window hears of a change of the desktop.
    void tell_all(UINT msg, WPARAM wparam, LPARAM lparam) {
        for (const auto& [hwnd, s] : shown_)
            PostMessage(hwnd, msg, wparam, lparam);
    }

    static void on_theme(GObject*, GParamSpec*, gtk_backend* self) {
        self->read_theme();
        self->tell_all(wm_syscolorchange, 0, 0);
        self->tell_all(wm_settingchange, 0, 0);
        // Every window is painted again in the new colours.
        for (const auto& [hwnd, s] : self->shown_) {
            if (!s.foreign && ui::detail::live(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        }
    }

    static void on_monitors(GdkDisplay*, GdkMonitor*, gtk_backend* self) {
        const std::vector<monitor> ms = self->monitors();
        const RECT& primary = ms.front().area;
        self->tell_all(wm_displaychange, 32,
                       MAKELPARAM(primary.right - primary.left, primary.bottom - primary.top));
    }

    void run_deferred() {
        while (!deferred_.empty()) {
            auto next = std::move(deferred_.front());
            deferred_.erase(deferred_.begin());
            next();
        }
    }

    // The loop waits for GTK's descriptors as GTK asked for them.
    void watch(gint n) {
        std::map<int, uint32_t> wanted;
        for (gint i = 0; i < n; ++i) {
            uint32_t ev = 0;
            if (fds_[i].events & G_IO_IN) ev |= EPOLLIN;
            if (fds_[i].events & G_IO_OUT) ev |= EPOLLOUT;
            if (fds_[i].events & G_IO_PRI) ev |= EPOLLPRI;
            wanted[fds_[i].fd] |= ev;
        }
        platform::message_loop* loop = platform::message_loop::current();
        if (!loop) return;
        for (auto it = watched_.begin(); it != watched_.end();) {
            auto w = wanted.find(it->first);
            if (w == wanted.end() || w->second != it->second) {
                loop->unwatch_descriptor(it->first);
                it = watched_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [fd, ev] : wanted) {
            if (watched_.count(fd)) continue;
            // Ready descriptors are read by GTK's sources at the next pump.
            loop->watch_descriptor(fd, ev, [](uint32_t) {});
            watched_[fd] = ev;
        }
    }

    void arm(int timeout_ms) {
        platform::message_loop* loop = platform::message_loop::current();
        if (!loop) return;
        if (timer_fd_ < 0) {
            timer_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
            if (timer_fd_ < 0) return;
            const int fd = timer_fd_;
            loop->watch_descriptor(fd, EPOLLIN, [fd](uint32_t) {
                uint64_t expirations;
                [[maybe_unused]] ssize_t r = ::read(fd, &expirations, sizeof expirations);
            });
        }
        itimerspec when{};
        if (timeout_ms == 0) {
            when.it_value.tv_nsec = 1; // at once
        } else if (timeout_ms > 0) {
            when.it_value.tv_sec = timeout_ms / 1000;
            when.it_value.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000;
        }
        ::timerfd_settime(timer_fd_, 0, &when, nullptr);
    }

    GdkDisplay* display_;
    Window manager_ = 0; // the window manager's check window, watched for its end
    x11_key_grabs key_grabs_{display_};
    POINT cursor_{};
    std::map<HWND, shown> shown_;
    std::map<UINT, UINT> scan_codes_;
    std::map<UINT, char32_t> key_chars_; // what each key gave when last pressed
    // The window whose key is with its input method: the text that
    // context commits meanwhile is that key's.
    HWND filtering_ = nullptr;
    std::string filtered_text_;
    std::set<UINT> pressed_; // keys whose press the layer got and whose release it has not
    headless_backend pc_keyboard_; // scan codes of keys not pressed yet
    GdkCursor* pointer_shape_ = nullptr;
    UINT cursor_id_ = 0;
    std::vector<GPollFD> fds_ = std::vector<GPollFD>(16);
    std::map<int, uint32_t> watched_;
    int timer_fd_ = -1;
    bool pumping_ = false;
    std::vector<std::function<void()>> deferred_;
    GtkClipboard* clipboard_ = nullptr;
    gulong owner_change_ = 0;
    GObject* owner_token_ = reinterpret_cast<GObject*>(gt().g_object_new(G_TYPE_OBJECT, nullptr)); // owns what the program copied
    unsigned clipboard_seen_ = 0;
    std::vector<clipboard_format> published_;
    std::function<void()> no_window_shown_;
    gulong theme_changes_[2] = {};
    gulong monitor_changes_[2] = {};
    bool accessible_ = false; // the accessibility bridge is started
    std::vector<GdkWindow*> stacked_; // the managed windows as last stacked, top first
    RECT sizable_frame_{0, 0, 0, 0};  // the frame last seen round a resizable window
    RECT fixed_frame_{0, 0, 0, 0};    // and round one of fixed size
    GtkWidget* theme_probe_ = nullptr; // a window never shown, whose style names the theme's colours
    // A drag of the layer's that the toolkit carries on to other programs.
    struct outgoing_drag {
        IDataObject* data = nullptr; // held
        std::function<void(HRESULT, DWORD)> done;
        GtkWidget* widget = nullptr; // where it started
        gulong handlers[3] = {};
        bool failed = false;
        bool cancelled = false;
    } outgoing_;
};

bool nonempty(const char* s) {
    return s && *s;
}

} // namespace

backend_kind wanted_backend(const char* override_name, const char* display, const char* wayland_display) {
    if (nonempty(override_name)) {
        if (std::strcmp(override_name, "gtk") == 0) return backend_kind::gtk;
        if (std::strcmp(override_name, "headless") == 0) return backend_kind::headless;
    }
    return nonempty(display) || nonempty(wayland_display) ? backend_kind::gtk : backend_kind::headless;
}

std::unique_ptr<backend> open_backend(std::string& error) {
    if (g_gtk_started && g_gtk_thread != std::this_thread::get_id()) {
        error = "the desktop is used from the main thread only";
        return nullptr;
    }
    if (!g_gtk_started) {
        if (!gt().library.loaded()) {
            error = gt().library.error();
            return nullptr;
        }
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("GDK_SCALE", "1", 1);
        gt().gdk_set_allowed_backends("x11");
        // The program keeps the C locale of its numbers and texts.
        gt().gtk_disable_setlocale();
        if (!gt().gtk_init_check(nullptr, nullptr)) {
            const char* d = std::getenv("DISPLAY");
            error = std::string("cannot open the display \"") + (d ? d : "") + "\"";
            return nullptr;
        }
        g_gtk_started = true;
        g_gtk_thread = std::this_thread::get_id();
        gt().XSetIOErrorHandler(display_lost);
    }
    GdkDisplay* display = gt().gdk_display_get_default();
    if (!display) {
        error = "no display";
        return nullptr;
    }
    return std::make_unique<gtk_backend>(display);
}

bool use_desktop_backend() {
    const char* override_name = std::getenv("TAMBERLYNE_UI_BACKEND");
    if (wanted_backend(override_name, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")) ==
        backend_kind::headless)
        return false;
    std::string error;
    std::unique_ptr<backend> b = open_backend(error);
    if (!b) {
        std::fprintf(stderr, "tamberlyne: %s: windows are not shown\n", error.c_str());
        return false;
    }
    ui::detail::install_state(std::move(b), std::make_unique<monotonic_clock>());
    return true;
}

UINT vk_of_keyval(guint keyval) {
    return vk_from_keyval(keyval);
}

void on_display_lost(std::function<void()> fn) {
    display_lost_handler() = std::move(fn);
}

bool when_no_window_shown(std::function<void()> fn) {
    if (!g_main_backend || std::this_thread::get_id() != g_gtk_thread) return false;
    g_main_backend.load()->when_no_window_shown(std::move(fn));
    return true;
}

unsigned long native_window(HWND window) {
    if (!g_main_backend || std::this_thread::get_id() != g_gtk_thread) return 0;
    return g_main_backend.load()->xid(window);
}

} // namespace ui::gtk

namespace ui::gtk::detail {

bool desktop_runs_elsewhere() {
    return g_main_backend && std::this_thread::get_id() != g_gtk_thread;
}

bool post_to_desktop(std::function<void()> fn) {
    std::shared_ptr<thread_tasks> tasks;
    {
        std::lock_guard<std::mutex> lock(g_desktop_mutex);
        tasks = g_desktop_tasks;
    }
    return tasks && tasks->post(std::move(fn));
}

void show_foreign(const foreign_window& w) {
    if (gtk_backend* b = g_main_backend) b->show_foreign(w);
}

void foreign_painted(HWND hwnd, std::shared_ptr<backing_store> pixels) {
    if (gtk_backend* b = g_main_backend) b->foreign_painted(hwnd, std::move(pixels));
}

void foreign_gone(HWND hwnd) {
    if (gtk_backend* b = g_main_backend) b->foreign_gone(hwnd);
}

void foreign_caret(HWND top_level, const RECT& caret) {
    if (gtk_backend* b = g_main_backend) b->foreign_caret(top_level, caret);
}

void foreign_limits(HWND hwnd, POINT min_track, POINT max_track) {
    if (gtk_backend* b = g_main_backend) b->foreign_limits(hwnd, min_track, max_track);
}

std::vector<monitor> desktop_monitors() {
    std::lock_guard<std::mutex> lock(g_desktop_mutex);
    return g_desktop_monitors;
}

bool desktop_frames(DWORD style, RECT& extents) {
    if (!framed_style(style)) return false;
    std::lock_guard<std::mutex> lock(g_desktop_mutex);
    if (!g_main_backend || !g_desktop_managed) return false;
    extents = (style & WS_THICKFRAME) ? g_desktop_sizable : g_desktop_fixed;
    return true;
}

} // namespace ui::gtk::detail
