// Inside the window layer: window records, the per-thread window state that
// also generates the thread's input, paint and timer messages, and the call
// chain of a message (subclasses, then the window procedure). Not for users
// of the layer.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/system/window.h"
#include "platform/ui/core/backend.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/region.h"
#include "platform/ui/core/types.h"

namespace ui::detail {

struct window_class {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int wnd_extra = 0;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    ATOM atom = 0;
};

struct subclass_entry {
    SUBCLASSPROC proc;
    UINT_PTR id;
    DWORD_PTR ref_data;
    bool removed = false; // skipped from now on; freed once no call is running
};

// A window. Owner thread only; kept alive by shared pointers while calls to
// it are on the stack, so a window destroyed by its own procedure is freed
// only after the procedure has returned.
struct window {
    HWND hwnd = nullptr;
    std::shared_ptr<const window_class> cls;
    std::unique_ptr<platform::window> host;
    window* parent = nullptr; // null for top-level and message-only windows
    bool message_only = false;
    std::vector<window*> children; // z-order, top first
    DWORD style = 0;
    DWORD ex_style = 0;
    WNDPROC proc = nullptr;
    LONG_PTR user_data = 0;
    LONG_PTR id = 0;
    std::vector<LONG_PTR> extra; // the class's extra bytes, a pointer-sized slot per 8
    std::string text;
    RECT rect;     // window rectangle in the parent's client coordinates (screen for top-level)
    RECT normal;   // a maximised window's rectangle before it was maximised
    region update; // client coordinates
    bool erase = false;
    bool frame_invalid = false;
    std::vector<std::shared_ptr<subclass_entry>> subclasses; // installation order; the last is called first
    int calls = 0;                                           // chain calls on the stack
    bool destroying = false;                                 // WM_DESTROY is on its way or sent
    bool gone = false;                                       // WM_NCDESTROY has been handled
    // The window's own scroll bars (WS_HSCROLL, WS_VSCROLL) that show: each
    // takes its width off the client area at the bottom or the right.
    bool hscroll_shown = false;
    bool vscroll_shown = false;
    // The height of the menu bar row between the frame's top edge and the
    // client area; 0 without a bar.
    int menu_row = 0;
    // A layered window's colour key (LWA_COLORKEY), 0x00BBGGRR; -1: none.
    int64_t color_key = -1;
    // Its constant opacity (LWA_ALPHA, or UpdateLayeredWindow's constant
    // alpha), 255 when opaque.
    BYTE layered_alpha = 255;
    // Set once UpdateLayeredWindow gave the window its pixels: they are the
    // caller's, so the window is never painted, and with per_pixel_alpha
    // each pixel's own alpha blends it with what lies below.
    bool layered_pixels = false;
    bool per_pixel_alpha = false;
    // The window that owns a top-level window (GW_OWNER); read only while
    // it lives.
    HWND owner = nullptr;
    // Set for a top-level window whose frame the window system draws (a
    // caption on a desktop with a window manager): then its non-client edge
    // is frame_extents (thicknesses in left, top, right, bottom), not the
    // layer's own frame.
    bool desktop_frame = false;
    RECT frame_extents{0, 0, 0, 0};
    // A top-level window's caption is drawn flashed (FlashWindow).
    bool flashed = false;
    // A top-level window's control that had the focus when the window last
    // lost the activation, to have it again when the window is activated.
    HWND last_focus = nullptr;
    // The pan gestures the window asked for and refused (SetGestureConfig's
    // GC_PAN bits); without pan_configured it gets none.
    bool pan_configured = false;
    DWORD pan_wanted = 0;
    DWORD pan_blocked = 0;
    // A native subwindow was asked for (native_subwindow): its id, the
    // top-level window it was made in, and where and whether the backend
    // was last told to show it.
    bool native_child = false;
    unsigned long native_id = 0;
    HWND native_top = nullptr;
    RECT native_rect{0, 0, 0, 0};
    bool native_shown = false;
};

// The width of a window's own scroll bar.
inline constexpr int window_scroll_bar_size = 17;

struct timer {
    HWND hwnd;
    UINT_PTR id;
    uint64_t period;
    uint64_t due;
    // TrackMouseEvent(TME_HOVER): one WM_MOUSEHOVER when due (id 0, never a
    // window timer); hover_from is where the pointer rests, in screen
    // coordinates, and period the hover time.
    bool hover = false;
    POINT hover_from{0, 0};
};

struct hook {
    HOOKPROC proc;
    bool removed = false;
};

// Device input as it arrives from the window system (or the test driver).
struct input_event {
    enum class kind { key_down, key_up, character, mouse_move, button_down, button_up, wheel, hwheel };
    kind what;
    UINT code = 0; // virtual key, code point, button (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) or wheel distance
    POINT pt;      // screen position of the pointer
    uint64_t time = 0;
};

// The windows of one thread's loop and everything that follows them: focus,
// capture, key state, timers, hooks. The loop owns it as its message source;
// when the loop ends the windows are forgotten without messages.
class thread_state : public platform::message_source {
public:
    thread_state(std::unique_ptr<ui::backend> back, std::unique_ptr<ui::clock> clk);
    ~thread_state() override;

    // Input first, then paint requests, then due timers.
    bool next(platform::message& out, bool remove) override;

    ui::backend& backend() { return *backend_; }
    ui::clock& clock() { return *clock_; }

    std::vector<std::shared_ptr<window>> windows; // creation order
    std::vector<std::shared_ptr<window>> dead;    // freed once no procedure runs
    std::vector<window*> top_levels;              // z-order, top first
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND tracking = nullptr; // TrackMouseEvent(TME_LEAVE)
    // While set (a popup menu tracks the keyboard), key and character
    // messages go to it instead of the focus, which stays where it is.
    HWND key_target = nullptr;
    BYTE keys[256] = {}; // 0x80 down, 0x01 toggled
    std::deque<input_event> input;
    std::vector<timer> timers;
    std::vector<std::shared_ptr<hook>> mouse_hooks; // installation order; the last is called first
    std::vector<std::shared_ptr<hook>> cbt_hooks;   // the same for WH_CBT
    DWORD message_time = 0;
    POINT message_pos;
    // The last button press, for double clicks.
    struct press {
        HWND hwnd = nullptr;
        UINT button = 0;
        POINT pt;
        uint64_t time = 0;
    } last_press;
    // While set, each window gets at most one WM_PAINT (the test driver's
    // pump: a window that never validates must not hold it forever).
    std::optional<std::set<HWND>> painted_once;
    // The window whose own scroll bar the left button is pressed on: its
    // mouse input comes as non-client messages until the button goes up.
    HWND scroll_bar_tracking = nullptr;
    // Set when the message last taken was made here (input, paint, timer).
    bool generated = false;
    // The layer's move and size loop while it runs: the window, what it
    // does (HTCAPTION or an edge code), where the pointer and the window
    // stood when it started (screen coordinates), and the window's track
    // sizes then.
    struct size_move {
        HWND hwnd = nullptr;
        HWND top = nullptr; // its top-level window, which the backend was told of
        int hit = 0;
        POINT from{0, 0};
        RECT start{0, 0, 0, 0};
        MINMAXINFO limits{};
    };
    std::optional<size_move> sizing;
    // The windows with a native subwindow, followed after each change of
    // the window tree.
    std::vector<window*> native_children;

    // Where key and character messages go.
    HWND key_window() const;

    // Re-arms the descriptor that wakes the loop for the earliest timer.
    void timers_changed();
    // Frees the dead windows when no procedure is running.
    void bury();

private:
    bool take_input(platform::message& out, bool remove);
    bool take_paint(platform::message& out, bool remove);
    bool take_timer(platform::message& out, bool remove);

    std::unique_ptr<ui::backend> backend_;
    std::unique_ptr<ui::clock> clock_;
    int timer_fd_ = -1;
};

// Names of classes, messages, fonts and themes compare without regard to
// ASCII case: this is the form they are compared in.
std::string ascii_lower(std::string_view s);

// The name a registered message or clipboard format number was first
// registered with; empty for a number never issued.
std::string registered_name(UINT number);

// The calling thread's window state, made (headless, real clock) on first
// use. Throws std::logic_error on a thread without a message loop.
thread_state& state();
// Replaces the calling thread's state (forgetting its windows without
// messages); the thread must have a loop.
void install_state(std::unique_ptr<backend> back, std::unique_ptr<clock> clk);
// The calling thread's state when it has one, else null.
thread_state* state_if_any();

// The live window behind a handle, or null (never issued, destroyed, not of
// this layer). Throws std::logic_error when it belongs to another thread.
std::shared_ptr<window> find(HWND hwnd);
// Like find, but also null once WM_NCDESTROY has been handled.
window* live(HWND hwnd);
HWND to_hwnd(platform::window_handle h);
platform::window_handle to_handle(HWND hwnd);

// Registers a new window and its host platform window (owner thread).
void add_window(thread_state& st, const std::shared_ptr<window>& w);
// Unlinks a window whose WM_NCDESTROY has been handled: its handle becomes
// invalid; the record waits among the dead.
void remove_window(thread_state& st, window& w);
// Whether a window of the class has a handle, on any thread. Any thread.
bool class_has_windows(const window_class* cls);
// Records the owner of a top-level window made without a parent (a pop-up
// dialog of an owner).
void set_owner(HWND hwnd, HWND owner);

// What the default WM_NCHITTEST answers for a screen point.
int default_hit_test(const window& w, POINT screen);
// Starts the move and size loop on the window (hit HTCAPTION or an edge
// code) from the screen point where the pointer was: WM_ENTERSIZEMOVE, the
// capture to the window, and the backend told. Nothing while a loop runs
// or for another code.
void begin_size_move(HWND hwnd, int hit, POINT from);
// Takes a device event for a running loop (removing it from the queue is
// the caller's): steps, the release or Escape. False when no loop runs or
// the event is not the loop's.
bool size_move_input(thread_state& st, const input_event& ev);
// The capture left the loop's window (another took it, it was released):
// the loop ends there, with WM_EXITSIZEMOVE. Nothing when no loop runs.
void size_move_capture_lost(thread_state& st);

// The default WM_ERASEBKGND: fills the client area through the DC with the
// class brush; 1 when there is a brush, else 0.
LRESULT default_erase(HWND hwnd, HDC dc, HBRUSH brush);
// Calls fn with every window that is unlinked (its handle invalid), on the
// window's thread; for layers above (device contexts, themes) that keep state
// per window. Registered once per process, never removed.
void on_window_gone(void (*fn)(HWND));

// What the default window procedure does with WM_NCPAINT and the non-client
// mouse messages over a window's own scroll bars; the controls register it.
using scroll_bar_proc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
void set_scroll_bar_proc(scroll_bar_proc proc);
// The timer a held scroll-bar arrow repeats on; its WM_TIMER goes to the
// same procedure.
inline constexpr UINT_PTR scroll_bar_timer_id = 0x5CB0A11;
scroll_bar_proc get_scroll_bar_proc();
// Shows or hides a window's own bars; when the client area changes, the
// frame is repainted, what the bars uncover is invalidated and WM_SIZE is
// sent (re-entering the window's procedure).
void show_scroll_bars(HWND hwnd, bool horizontal, bool vertical);
// The hit code (HTHSCROLL, HTVSCROLL) of a screen point over a window's own
// bar, else 0.
int scroll_bar_hit(const window& w, POINT screen);
// Gives a window a menu row of the height (0: none) above its client area;
// when the client area changes, the whole window is repainted and WM_SIZE
// and WM_MOVE are sent (re-entering the window's procedure).
void set_menu_row(HWND hwnd, int height);
// HTMENU for a screen point on the window's menu row, else 0.
int menu_row_hit(const window& w, POINT screen);
// What the default window procedure does with WM_NCPAINT (after the border
// and scroll bars) and with the non-client mouse messages whose hit code is
// HTMENU; the menu bar registers it.
void set_menu_bar_proc(scroll_bar_proc proc);
scroll_bar_proc get_menu_bar_proc();
// The height of a menu bar's row.
inline constexpr int menu_row_height = 20;
// The MK_ flags of the buttons and keys held now.
WPARAM mouse_key_flags(const thread_state& st);

// Sends a message through the window's chain on this thread (hooks for
// sends are not part of this layer): subclasses newest first, then the
// window procedure. Nesting deeper than 128 calls returns 0 calling nothing.
LRESULT send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Entry of the host platform window's procedure.
LRESULT deliver(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Whether the window lays its children out from the right
// (WS_EX_LAYOUTRTL); its own client coordinates then run leftwards from
// its client area's right edge in the mapping functions and mouse input.
// Painting is never mirrored.
inline bool mirrored(const window& w) {
    return (w.ex_style & WS_EX_LAYOUTRTL) != 0;
}
// Where a child stands in its parent's client area as it shows, left to
// right (its rect mirrored when the parent is): the rectangle that painting
// and clipping use.
RECT shown_rect(const window& child);
// The screen position of the window's client area's top-left corner (as it
// shows; painting starts there), and its client size.
POINT client_origin(const window& w);
RECT client_rect(const window& w);
// Where the client area starts in the window's own coordinates (the frame's
// top-left is 0, 0): the frame on the left, the frame and the menu row on top.
POINT client_offset(const window& w);
// The non-client edge on each side that the styles give.
int frame_width(const window& w);
int frame_width(DWORD style, DWORD ex_style);
// The window's non-client edge on each side (thicknesses in left, top,
// right, bottom; the menu row and the scroll bars not counted): the window
// system's frame or the layer's own.
RECT frame_insets(const window& w);
// The window system's frame of a top-level window with desktop_frame took
// these thicknesses and shows the window at window_rect (screen): the client
// area follows, with WM_MOVE and WM_SIZE where it moved or changed size.
void set_frame_extents(HWND hwnd, const RECT& extents, const RECT& window_rect);
// What the window's WM_GETMINMAXINFO answers, starting from the layer's
// defaults (the screen, the smallest caption window).
MINMAXINFO min_max_info(HWND hwnd);
// WS_BORDER without WS_DLGFRAME: a one-pixel line (a caption's frame is the
// window system's and takes no room).
inline bool thin_border(DWORD style) {
    return (style & (WS_BORDER | WS_DLGFRAME)) == WS_BORDER;
}
bool visible_on_screen(const window& w);
bool is_descendant(const window& ancestor, const window& w);

// The window system iconified a top-level window or gave it back by itself
// (the user, a task bar): the layer takes the state with WM_SIZE, without
// asking the backend again. Nothing for a state the window has. Owner thread.
void window_system_minimized(HWND hwnd, bool minimized);

// Puts a top-level window's new position, visibility or title before the
// backend.
void tell_backend(thread_state& st, const window& w);

// Puts each native subwindow's place and visibility before the backend
// where they changed; after any move, size, show, hide or re-parenting.
void follow_native_children(thread_state& st);
// The window goes: its native subwindow with it.
void drop_native_child(thread_state& st, window& w);

// The default processing of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
LRESULT default_window_pos(HWND hwnd, UINT msg, WINDOWPOS* wp);
// Makes a top-level window the active one: WM_ACTIVATE (WA_INACTIVE) to the
// one before, then WM_ACTIVATE (how: WA_ACTIVE, or WA_CLICKACTIVE for a
// click) to it.
// False when a CBT hook refused the activation.
bool activate(thread_state& st, window& top, WORD how = WA_ACTIVE);
// Notes the focus control inside top (its last_focus), as top loses the
// activation.
void keep_focus_of(const thread_state& st, window& top);
// Whether a top-level window stands in the topmost band: WS_EX_TOPMOST
// itself, or owned (directly or through others) by a window that is.
bool in_topmost_band(const window& w);
// Puts the topmost band's windows above the others, keeping the order
// within each part.
void keep_topmost_band(thread_state& st);
// Tells the backend that the top-level windows' order (top_levels) may
// have changed.
void stacking_changed(thread_state& st);
// Puts the top-level windows that `owner` owns, directly or through others,
// just above it, keeping their order among themselves: an owned window is
// never below its owner.
void keep_owned_above(thread_state& st, window& owner);
// Adds to the update region (client coordinates; null: all of it) and to the
// children's unless clipped away.
void invalidate(window& w, const RECT* rect, bool erase, bool frame, bool all_children);

} // namespace ui::detail
