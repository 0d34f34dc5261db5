// The GTK backend's class, shared by the files that define its operations by
// concern: gtk_backend.cpp (start, the thread's loop and GTK's main context),
// gtk_windows.cpp (windows and frames, the window manager, layering),
// gtk_input.cpp (keys, the input method, the pointer and its shapes),
// gtk_clipboard_drag.cpp (the clipboard, drags to and from other programs),
// gtk_monitors.cpp (monitors and scale) and gtk_theme.cpp (the theme's
// colours). Only those files include it; the rest of the program reaches the
// backend through gtk_backend.h and the layer's backend seam.
//
// The class and everything it holds belong to the GTK thread (the main
// thread); what other threads read of it is published under
// g_desktop_mutex below.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gtk/gtk.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/backend/gtk/gtk_api.h"
#include "platform/ui/backend/gtk/thread_tasks.h"
#include "platform/ui/backend/gtk/worker_windows.h"
#include "platform/ui/backend/gtk/x11_key_grabs.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/dialog.h" // the window styles
#include "platform/ui/core/backend.h"
#include "platform/ui/core/region.h"
#include "platform/ui/core/exchange/clipboard.h"

namespace ui::gtk::desktop {

// A GLib signal handler without a destroy notification; its handler id.
inline gulong connect(gpointer instance, const char* signal, GCallback handler, gpointer data) {
    return gt().g_signal_connect_data(instance, signal, handler, data, nullptr,
                                      static_cast<GConnectFlags>(0));
}

// Whether a window manager frames a top-level window of the style.
inline bool framed_style(DWORD style) {
    return !(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION;
}

// The backend's state is its module's own: a program and a library that
// both carry the backend (a test program beside the shared window layer a
// component brings) each keep theirs, and the dynamic linker never joins
// them.
#define TAM_GTK_BACKEND_STATE __attribute__((visibility("hidden")))

class gtk_backend;
extern TAM_GTK_BACKEND_STATE std::atomic<gtk_backend*> g_main_backend; // the main thread's backend, or null

// What other threads reach of the desktop backend: the tasks of its thread
// and the monitors and frames it last read.
extern TAM_GTK_BACKEND_STATE std::mutex g_desktop_mutex; // guards those below, shared with every thread that has windows
extern TAM_GTK_BACKEND_STATE std::shared_ptr<thread_tasks> g_desktop_tasks;
extern TAM_GTK_BACKEND_STATE std::vector<monitor> g_desktop_monitors;
extern TAM_GTK_BACKEND_STATE bool g_desktop_managed; // a window manager frames captions
extern TAM_GTK_BACKEND_STATE RECT g_desktop_sizable; // the frame expected round a resizable window
extern TAM_GTK_BACKEND_STATE RECT g_desktop_fixed;   // and round one of fixed size

class gtk_backend : public backend {
    struct shown; // what the backend keeps of each window it shows (below)

public:
    // Start and end (gtk_backend.cpp).
    explicit gtk_backend(GdkDisplay* display);
    ~gtk_backend() override;
    void pump() override;
    void when_no_window_shown(std::function<void()> fn) { no_window_shown_ = std::move(fn); }
    bool any_shown() const;
    unsigned long xid(HWND hwnd) const;

    // Windows and frames (gtk_windows.cpp).
    void top_level_changed(HWND hwnd, const RECT& rect, bool visible) override;
    void top_level_gone(HWND hwnd) override;
    void minimized_changed(HWND hwnd, bool minimized) override;
    std::shared_ptr<backing_store> store(HWND hwnd) override;
    void painted(HWND hwnd, const RECT& r) override;
    void paints_done() override;
    bool frames(DWORD style, DWORD, RECT& extents) const override;
    void stacking_changed() override;
    void layering_changed(HWND hwnd) override;
    void title_bar_changed(HWND hwnd, bool dark) override;
    void flash_changed(HWND hwnd, bool flashed) override;
    void foreign_flash(HWND hwnd, bool flashed);
    void size_move_changed(HWND hwnd, bool running) override;
    void clipboard_closed() override { publish_clipboard(); }
    void show_foreign(const detail::foreign_window& f);
    void foreign_painted(HWND hwnd, std::shared_ptr<backing_store> pixels);
    void foreign_limits(HWND hwnd, POINT min_track, POINT max_track);
    void foreign_gone(HWND hwnd);

    // Input and the input method (gtk_input.cpp).
    POINT cursor_pos() const override { return cursor_; }
    // The layer records where input put the pointer; the pointer itself
    // stays where the desktop has it.
    void set_cursor_pos(POINT p) override { cursor_ = p; }
    char32_t key_char(UINT vk, bool, bool) const override;
    UINT scan_code(UINT vk) const override;
    void set_cursor_shape(UINT id) override;
    bool grab_key(UINT vk, UINT modifiers, std::function<void()> on_press) override;
    void release_key(UINT vk, UINT modifiers) override { key_grabs_.release(vk, modifiers); }
    void caret_changed(HWND hwnd, const RECT& rect) override;
    void foreign_caret(HWND hwnd, const RECT& r);
    pointer_gestures gestures() const override;

    // Drags to other programs (gtk_clipboard_drag.cpp).
    bool drag_outside(IDataObject* data, DWORD ok_effects, std::function<void(HRESULT, DWORD)> done) override;

    // The drag image above the windows (gtk_drag_image.cpp).
    void drag_image_changed(const RECT& rect, const std::vector<uint32_t>& pixels) override;

    // Monitors (gtk_monitors.cpp).
    std::vector<monitor> monitors() const override;

    // Native subwindows (gtk_subwindows.cpp).
    unsigned long native_child(HWND child, HWND top, const RECT& rect, bool shown_now) override;
    void native_child_gone(HWND child) override;
    std::string display_name() const override;

private:
    struct shown {
        RECT rect{};
        std::shared_ptr<backing_store> pixels;
        region damage; // painted, not yet presented (widget coordinates)
        GtkWidget* widget = nullptr;
        GtkIMContext* im = nullptr;
        gulong im_commit = 0;       // its "commit" handler
        std::deque<RECT> requested; // positions asked for whose configure events may still come
        // The client part's last sizes asked for, oldest first, and whether
        // X has reported the last one since it was asked for: before that,
        // a report of an earlier one is stale.
        std::deque<SIZE> asked_sizes;
        bool size_reported = false;
        std::deque<RECT> followed;  // another thread's window: the manager's places sent to it to take
        double wheel = 0;           // smooth scrolling short of a notch
        double hwheel = 0;          // the same sideways
        // Menus and drop-down lists hold the pointer while shown, so that a
        // click outside every window of the program reaches the layer, which
        // closes them, and no other program.
        bool grabs = false;
        bool grabbed = false;
        // A layered window's colour key and opacity are still to be given
        // to the desktop (after a paint, a resize or a change of either).
        bool layering_due = true;
        // The frame variant asked of the window manager: "dark" or the
        // default; set again once the window is realised.
        bool dark_title = false;
        bool urgent = false;        // the caption flashed: the urgency hint is to be set
        bool urgency_given = false; // what the realised window has of it
        bool keyed_shape = false; // a shape from the colour key is set
        // It takes drops from other programs once the loop first has time
        // for it (register_drops).
        bool drops_due = false;
        BYTE alpha = 255;         // the opacity given to the desktop
        bool rgba = false;        // a visual with alpha: key pixels are drawn clear
        bool popup = false;       // a pop-up window (menus, tips, drop-downs), outside the window manager
        bool framed = false;      // the window manager's frame is round it
        bool mapped = false;      // the X server has mapped it (its map event came)
        bool iconified = false;   // as the layer last asked or the window manager last said
        bool iconified_unmapped = false; // iconified since its last map event
        bool user_sized = false;  // framed and resizable: the window manager's frame resizes it
        bool hints_due = false;   // its size limits are still to be given to the window manager
        bool accepts_focus = true;
        bool has_focus = false;   // the desktop's focus is in it, as its last focus event said
        bool kept_above = false; // the window manager keeps it above the others (topmost)
        bool full_screen = false; // covers a monitor, asked of the window manager as full screen
        SIZE smallest{1, 1}; // of a resizable framed window's client part
        // Where the caret of a window inside it is, for the input method.
        GdkRectangle caret{0, 0, 0, 0};
        bool caret_known = false;
        // A window of another thread, which takes its input as tasks.
        bool foreign = false;
        std::shared_ptr<thread_tasks> owner;
        RECT foreign_frame{0, 0, 0, 0};         // the frame its thread last laid it out with
        RECT measured_frame{-1, -1, -1, -1};    // the frame last told to its thread
        bool limits_known = false;              // its thread sent its size limits:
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

    // What each toolkit window's signal handlers are given.
    struct signal_data {
        gtk_backend* self;
        HWND hwnd;
    };

    // The loop and GTK's main context (gtk_backend.cpp).
    shown* find(HWND hwnd);
    bool is_foreign(HWND hwnd) const;
    // Whether the desktop's input for a window reaches it (another thread's
    // window decides that on its own thread).
    bool accepts_input(HWND hwnd) const { return is_foreign(hwnd) || takes_input(hwnd); }
    void deliver(HWND hwnd, std::function<void()> fn);
    void run_deferred();
    void watch(gint n);
    void arm(int timeout_ms);

    // Windows and frames (gtk_windows.cpp).
    // Asks the window manager for the frame variant the window keeps.
    void apply_title_variant(shown& s);
    // Gives the window the urgency hint it is to have (urgent), once it is
    // realised.
    void apply_urgency(shown& s);
    void place(shown& s, const RECT& rect, bool visible, const std::string& title, const RECT& e,
               bool ask_place = true);
    // Gives a shown window its input method context (once).
    void make_input_context(shown& s);
    void publish_frames(bool managed) const;
    static window_facts facts_of(HWND hwnd);
    static RECT desktop_frame(HWND hwnd);
    RECT frame_of(HWND hwnd);
    // Whether a window manager runs now: its check window is named on the
    // root window and names itself (asked each time: one may start or end
    // while the program runs).
    bool window_manager() const { return manager_window() != 0; }
    Window manager_window() const;
    void watch_manager();
    void manager_changed();
    static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer data);
    void follow_window_state(HWND hwnd, shown& s);
    void give_limits(shown& s, POINT min_track, POINT max_track, const RECT& e);
    void bring_owned_forward(HWND disabled);
    static bool takes_input(HWND hwnd);
    static int64_t colour_key(HWND hwnd);
    static std::vector<XRectangle> unkeyed_runs(const backing_store& store, uint32_t key);
    void apply_layering(HWND hwnd, shown& s);
    void create_widget(HWND hwnd, shown& s, const window_facts& w);
    void register_drops();
    void destroy_widget(HWND hwnd, shown& s);
    static gboolean on_map(GtkWidget* widget, GdkEvent*, signal_data* d);
    static gboolean on_unmap(GtkWidget*, GdkEvent*, signal_data* d);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, signal_data* d);
    // Takes the desktop's iconified state of the window into the layer, once
    // GTK's dispatch is over; nothing when it is the state known.
    void take_iconified(HWND hwnd, shown& s, bool iconified);
    void ungrab(shown& s);
    static gboolean on_realize(GtkWidget* widget, signal_data* d);
    static gboolean on_draw(GtkWidget*, cairo_t* cr, signal_data* d);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* e, signal_data* d);
    void take_place(GtkWidget* widget, signal_data* d, shown& s, RECT now);
    void follow_foreign(shown& s, HWND hwnd, const RECT& given, std::function<void()> take);
    bool frame_is_new(HWND hwnd, const shown& s, const RECT& measured);
    void tell_frame(HWND hwnd, const RECT& extents, const RECT& whole);
    static gboolean on_delete(GtkWidget*, GdkEvent*, signal_data* d);
    static gboolean on_property(GtkWidget* widget, GdkEventProperty* e, signal_data* d);
    std::optional<RECT> frame_round(GtkWidget* widget) const;
    std::optional<RECT> frame_extents_of(Window xid) const;
    void ask_frame(bool sizable) const;
    void send_frame_request(bool sizable) const;
    void drop_frame_probe(Window& probe) const;
    void remember_frame(HWND hwnd, const RECT& extents);

    // Input and the input method (gtk_input.cpp).
    void pointer_at(HWND hwnd, double x_root, double y_root);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* e, signal_data* d);
    static gboolean on_leave(GtkWidget*, GdkEventCrossing* e, signal_data* d);
    static gboolean on_button(GtkWidget*, GdkEventButton* e, signal_data* d);
    static gboolean on_scroll(GtkWidget*, GdkEventScroll* e, signal_data* d);
    static gboolean on_touch(GtkWidget*, GdkEventTouch* e, signal_data* d);
    static gboolean on_key(GtkWidget*, GdkEventKey* e, signal_data* d);
    static void on_commit(GtkIMContext*, const gchar* text, signal_data* d);
    static gboolean on_focus(GtkWidget*, GdkEventFocus* e, signal_data* d);
    void focus_came(HWND hwnd);
    void focus_left();

    // The clipboard and drag and drop (gtk_clipboard_drag.cpp).
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                 signal_data*);
    static void set_uris(GtkSelectionData* selection, const std::vector<BYTE>& hdrop);
    static void on_drag_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint,
                            gtk_backend* self);
    static gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gtk_backend* self);
    static void on_drag_end(GtkWidget*, GdkDragContext* context, gtk_backend* self);
    void end_outgoing();
    static void on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                             guint, guint time, signal_data* d);
    void publish_clipboard();
    static void on_clipboard_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer);
    static void on_owner_change(GtkClipboard* clipboard, GdkEvent*, gtk_backend* self);
    static void on_desktop_text(GtkClipboard*, const gchar* text, gpointer);

    // Monitors and scale (gtk_monitors.cpp).
    static UINT xft_dpi_from(const char* resources);
    UINT xft_dpi() const;
    // The screen as the windows last heard of it: a change of its size, its
    // bits per pixel or its monitors' rectangles is told once, whichever of
    // GDK's signals brings it first.
    struct screen_shape {
        UINT bits_per_pixel = 0;
        int width = 0, height = 0;
        std::vector<RECT> monitors;
        bool operator==(const screen_shape&) const = default;
    };
    screen_shape read_screen_shape() const;
    static void on_screen_change(GdkScreen*, gtk_backend* self);

    // Native subwindows and full screen (gtk_subwindows.cpp).
    // Moves the native subwindows out of a window whose toolkit window goes.
    void park_native_children(HWND top);
    void place_native(HWND top, Window xid, const RECT& rect) const;
    // A pop-up window covering a monitor whole is full screen on it.
    void follow_full_screen(HWND hwnd, shown& s);

    // The theme (gtk_theme.cpp).
    void read_theme();
    void read_theme_colours();
    void tell_all(UINT msg, WPARAM wparam, LPARAM lparam);
    static void on_theme(GObject*, GParamSpec*, gtk_backend* self);

    GdkDisplay* display_;
    // The native subwindows made, by the layer window they belong to.
    struct native_sub {
        HWND top = nullptr;
        Window xid = 0;
        RECT rect{0, 0, 0, 0}; // in the top-level's window coordinates
        bool mapped = false;
    };
    std::map<HWND, native_sub> natives_;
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
    std::set<UINT> pressed_;       // keys whose press the layer got and whose release it has not
    headless_backend pc_keyboard_; // scan codes of keys not pressed yet
    GdkCursor* pointer_shape_ = nullptr;
    UINT cursor_id_ = 0;
    std::vector<GPollFD> fds_ = std::vector<GPollFD>(16);
    std::map<int, uint32_t> watched_;
    int timer_fd_ = -1;
    bool pumping_ = false;
    // What painted() reported waits for paints_done() (the other paints of
    // the same change), for a bounded number of the loop's rounds.
    bool painted_waiting_ = false;
    bool drops_due_ = false; // a window's drops are still to be registered
    bool drawn_ = false;     // a window drew in this pass of the loop
    int rounds_waiting_ = 0;
    std::vector<std::function<void()>> deferred_;
    GtkClipboard* clipboard_ = nullptr;
    gulong owner_change_ = 0;
    GObject* owner_token_ =
        reinterpret_cast<GObject*>(gt().g_object_new(G_TYPE_OBJECT, nullptr)); // owns what the program copied
    unsigned clipboard_seen_ = 0;
    std::vector<clipboard_format> published_;
    std::function<void()> no_window_shown_;
    gulong theme_changes_[2] = {};
    gulong screen_changes_[2] = {};
    screen_shape told_shape_;
    bool accessible_ = false;          // the accessibility bridge is started
    HWND size_move_grab_ = nullptr;    // the window whose move and size loop holds the pointer
    std::vector<GdkWindow*> stacked_;  // the managed windows as last stacked, top first
    // The frame last seen round a resizable window, and round one of fixed
    // size; before any, the frame the manager said it would give one.
    mutable RECT sizable_frame_{0, 0, 0, 0};
    mutable RECT fixed_frame_{0, 0, 0, 0};
    mutable bool sizable_asked_ = false, fixed_asked_ = false; // the manager asked for the frame of each
    unsigned long last_upload_ = 0;    // the X request that ended the last frame's upload of pixels
    // The windows the manager was asked about, until their answers are read.
    mutable Window sizable_probe_ = 0, fixed_probe_ = 0;
    // The drag image: a pop-up kept above the windows, the pointer passing
    // through it, and the pixels it shows (0x00RRGGBB); made at the first
    // drag and kept hidden between drags.
    GtkWidget* drag_image_ = nullptr;
    std::vector<uint32_t> drag_pixels_;
    int drag_cx_ = 0;
    int drag_cy_ = 0;
    static gboolean on_drag_image_draw(GtkWidget* widget, cairo_t* cr, gtk_backend* self);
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

} // namespace ui::gtk::desktop
