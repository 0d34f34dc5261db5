// What the window layer asks of the window system behind it: the monitors,
// the pointer, the keyboard layout, and where top-level windows are shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"

namespace ui {

class IDataObject;

struct monitor {
    RECT area;      // screen coordinates
    RECT work_area; // the area less panels and task bars
    UINT dpi = 96;
    // The window system's name of the output (GetMonitorInfo's szDevice).
    std::string name = {};
};

// The pixels of a top-level window, frame included: 32-bit premultiplied
// ARGB, one row after another without padding. Window paint handlers fill it
// through their device contexts; the backend shows it. Owner thread.
struct backing_store {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The modifier bits of grab_key.
inline constexpr UINT grab_alt = 1;
inline constexpr UINT grab_control = 2;
inline constexpr UINT grab_shift = 4;
inline constexpr UINT grab_win = 8;

// The desktop's rules for pointer gestures: how far a pressed pointer moves
// before the press is a drag, the time and distance within which a second
// press is a double click, and how long a resting pointer waits to hover.
struct pointer_gestures {
    int drag_distance = 4;
    UINT double_click_ms = 500;
    int double_click_distance = 4;
    UINT hover_ms = 400;
};

// One per thread that has windows, owned by that thread's window state.
class backend {
public:
    virtual ~backend() = default;

    virtual std::vector<monitor> monitors() const = 0;
    // Set by the thread's window state when it takes the backend: a
    // backend whose monitors change calls it (owner thread), and every
    // top-level window of the thread hears WM_DISPLAYCHANGE.
    void on_monitors_changed(std::function<void()> fn) { monitors_changed_ = std::move(fn); }
    // The pointer, in screen coordinates.
    virtual POINT cursor_pos() const = 0;
    virtual void set_cursor_pos(POINT p) = 0;
    // The character a key gives on the current layout with the modifiers
    // given, or 0 when it gives none. Control with a letter is the layer's
    // own business and never reaches here.
    virtual char32_t key_char(UINT vk, bool shift, bool caps_lock) const = 0;
    // The key's scan code, which key messages carry in bits 16-23 of lParam;
    // 0 when the backend does not know it.
    virtual UINT scan_code(UINT vk) const {
        (void)vk;
        return 0;
    }

    // A top-level window was created, moved, shown, hidden or given a new
    // text (its title; rect in screen coordinates), or is gone.
    virtual void top_level_changed(HWND window, const RECT& rect, bool visible) = 0;
    virtual void top_level_gone(HWND window) = 0;
    // A top-level window was minimized (ShowWindow's SW_MINIMIZE) or
    // restored from it: a backend that shows windows iconifies or gives the
    // window back.
    virtual void minimized_changed(HWND window, bool minimized) {
        (void)window;
        (void)minimized;
    }
    // The pixels of a top-level window the backend shows, sized with it; null
    // for a window it does not know. A resized window gets a new store (the
    // old pixels kept where they still fit); a store already handed out stays
    // valid for its holder.
    virtual std::shared_ptr<backing_store> store(HWND window) = 0;
    // The pointer shape shown over the windows (a cursor identifier such as
    // IDC_ARROW's number).
    virtual void set_cursor_shape(UINT id) = 0;

    // Runs what the window system has pending (its events become device
    // input here) and readies the thread's loop to wake for what comes next;
    // called each time the loop looks for a message. Owner thread.
    virtual void pump() {}
    // Pixels of a top-level window changed inside rect (window coordinates,
    // frame included): a backend that shows them presents that part again.
    virtual void painted(HWND window, const RECT& rect) {
        (void)window;
        (void)rect;
    }
    // No window of the thread has a paint left to come: a backend that
    // holds back what painted() reported presents it now, all together, so
    // that a change painted in several windows (a list, its header and its
    // scroll bar) shows in one frame. Called each time the loop looks for a
    // message and finds neither input nor a paint due. Owner thread.
    virtual void paints_done() {}

    // False for a backend whose pixels nobody can ever see (a program with
    // no display): fonts made on its thread load no font, are measured by a
    // fixed cell and draw no glyphs.
    virtual bool shows_pixels() const { return true; }

    // A layered top-level window's colour key or opacity changed
    // (SetLayeredWindowAttributes): a backend that shows windows applies it.
    virtual void layering_changed(HWND window) { (void)window; }
    // A top-level window's title bar turned dark or light
    // (DwmSetWindowAttribute): a backend that shows windows asks the window
    // system for that variant of its frame.
    virtual void title_bar_changed(HWND window, bool dark) {
        (void)window;
        (void)dark;
    }

    // A top-level window's caption was flashed or given back (FlashWindow):
    // a backend that shows windows asks the window system to draw the
    // user's attention to it while flashed, and stops when given back.
    virtual void flash_changed(HWND window, bool flashed) {
        (void)window;
        (void)flashed;
    }

    // Takes a key for this thread while any window of the desktop has the
    // focus: each press of vk with exactly these modifiers (grab_alt,
    // grab_control, grab_shift, grab_win) calls on_press on the owner thread,
    // from pump. False when the window system refuses it (another program
    // holds it) or has no such key; nothing is kept then. A key grabbed again
    // replaces its handler.
    virtual bool grab_key(UINT vk, UINT modifiers, std::function<void()> on_press) {
        (void)vk;
        (void)modifiers;
        (void)on_press;
        return false;
    }
    // Gives back a key grab_key took; nothing for a key not held.
    virtual void release_key(UINT vk, UINT modifiers) {
        (void)vk;
        (void)modifiers;
    }
    // Read at each use, so a change of the desktop's settings holds from the
    // next press on.
    virtual pointer_gestures gestures() const { return {}; }

    // Whether the window system draws the frame of a top-level window of
    // these styles itself (a caption where a window manager runs), and the
    // thicknesses it is expected to have (left, top, right, bottom); the
    // layer then keeps no frame of its own for it. Such a backend reports
    // the frame's real thicknesses through detail::set_frame_extents.
    virtual bool frames(DWORD style, DWORD ex_style, RECT& extents) const {
        (void)style;
        (void)ex_style;
        (void)extents;
        return false;
    }
    // The order of the top-level windows may have changed (the thread's
    // window state holds it, top first): a backend that shows them stacks
    // them so.
    virtual void stacking_changed() {}

    // The layer's move and size loop started on a top-level window, or
    // ended (running false): a backend whose pointer another program could
    // take holds it on the window for the loop's length, so that each step
    // and the release reach the layer wherever the pointer goes.
    virtual void size_move_changed(HWND window, bool running) {
        (void)window;
        (void)running;
    }

    // The thread's caret was made, moved or destroyed: the window it belongs
    // to and its rectangle in screen coordinates (empty once the window has
    // none). A backend with an input method opens the method's candidate
    // window there.
    virtual void caret_changed(HWND window, const RECT& rect) {
        (void)window;
        (void)rect;
    }

    // The thread's drag image (ImageList_DragEnter to ImageList_EndDrag)
    // shows at rect (screen coordinates) with these pixels (0x00RRGGBB, row
    // by row), or is hidden (pixels empty). A backend that shows windows
    // draws it above every window, the pointer passing through it to what
    // lies below.
    virtual void drag_image_changed(const RECT& rect, const std::vector<uint32_t>& pixels) {
        (void)rect;
        (void)pixels;
    }

    // The thread closed the clipboard after changing it. A backend that
    // shares the clipboard with other programs offers the new contents at
    // once, so that a program started right after the copy reads them.
    virtual void clipboard_closed() {}

    // A drag of the layer's (DoDragDrop) left every window of the program:
    // a backend that can carries it on to other programs, offering the data
    // object's formats with the effects allowed, and calls done on the owner
    // thread, from pump, once it ended: DRAGDROP_S_DROP with the effect the
    // other side took (DROPEFFECT_NONE where nobody took it), or
    // DRAGDROP_S_CANCEL (Escape). False, keeping nothing, where it cannot.
    virtual bool drag_outside(IDataObject* data, DWORD ok_effects, std::function<void(HRESULT, DWORD)> done) {
        (void)data;
        (void)ok_effects;
        (void)done;
        return false;
    }

    // A layer window asked for a window of the window system's own inside
    // its top-level window, for pixels another connection to the display
    // draws (video): made on the first call, kept at rect (the top-level's
    // window coordinates, frame included) and mapped while shown. It takes
    // no input and has its parent's pointer shape. Answers its id; 0 where
    // the backend has none. A child moved into another top-level window
    // keeps its native window (and its id), which moves with it. Owner
    // thread.
    virtual unsigned long native_child(HWND child, HWND top, const RECT& rect, bool shown) {
        (void)child;
        (void)top;
        (void)rect;
        (void)shown;
        return 0;
    }
    // The child's native window goes (the child is destroyed or left its
    // top-level window).
    virtual void native_child_gone(HWND child) { (void)child; }
    // The name another connection opens the window system's display with;
    // empty where there is none.
    virtual std::string display_name() const { return {}; }

protected:
    void tell_monitors_changed() {
        if (monitors_changed_) monitors_changed_();
    }

private:
    std::function<void()> monitors_changed_;
};

namespace detail {
// The backend a thread gets when nothing else was chosen: what the maker
// set below makes, else (no maker, or it made none) headless.
std::unique_ptr<backend> make_default_backend();
// Sets the maker of the threads' default backends (null: headless), for a
// window system that shows the windows of every thread; any thread. Called
// on the thread that gets the backend.
using backend_maker = std::unique_ptr<backend> (*)();
void set_default_backend_maker(backend_maker maker);
} // namespace detail

} // namespace ui
