// Inside the desktop backend: the windows of threads other than the
// desktop's own. The toolkit is touched on the main thread only, so such a
// thread gets a worker backend that keeps its windows' pixels, hands a copy
// to the main thread after each paint, and takes back the desktop's input
// for them as tasks on its own loop. The main thread shows each such window
// as a toolkit window of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/backend/gtk/thread_tasks.h"
#include "platform/ui/core/backend.h"

namespace ui::gtk::detail {

// What the main thread needs to show another thread's top-level window.
struct foreign_window {
    HWND hwnd = nullptr;
    RECT rect{}; // screen coordinates
    bool visible = false;
    DWORD style = 0;
    DWORD ex_style = 0;
    std::string class_name;
    std::string title;
    std::shared_ptr<thread_tasks> owner; // the window's thread, for its input
    HWND owner_window = nullptr;         // the window it stays above
    // The window manager's frame the window's thread lays it out with (see
    // backend::frames); its real thicknesses go back to that thread.
    bool desktop_frame = false;
    RECT frame_extents{0, 0, 0, 0};
};

// Whether the desktop backend runs, on a thread other than the caller's.
bool desktop_runs_elsewhere();
// Runs fn on the main thread of the desktop; false, dropping it, when the
// desktop backend is gone. Any thread.
bool post_to_desktop(std::function<void()> fn);
// Main thread, from tasks posted above: shows, moves or hides the window;
// replaces its pixels (frame included) and presents them; forgets it.
void show_foreign(const foreign_window& w);
void foreign_painted(HWND hwnd, std::shared_ptr<backing_store> pixels);
void foreign_gone(HWND hwnd);
// Iconifies the window or gives it back, as its thread's ShowWindow asked.
void foreign_minimized(HWND hwnd, bool minimized);
// Sets or clears the window's attention request, as its thread's
// FlashWindow asked.
void foreign_flash(HWND hwnd, bool flashed);
// The caret of another thread's window, where the input method opens its
// candidates: in the coordinates of the part the toolkit shows of its
// top-level window.
void foreign_caret(HWND top_level, const RECT& caret);
// The size limits of another thread's resizable framed window, as its
// WM_GETMINMAXINFO gives them (whole-window sizes, frame included), for the
// window manager.
void foreign_limits(HWND hwnd, POINT min_track, POINT max_track);
// The desktop's monitors as the main thread last read them. Any thread.
std::vector<monitor> desktop_monitors();
// backend::frames as the main thread last answered it: whether the window
// manager frames a top-level window of the style, and the thicknesses it
// is expected to have. Any thread.
bool desktop_frames(DWORD style, RECT& extents);
// The backend of a thread other than the desktop's; null on the desktop's
// own thread or without a desktop. The calling thread's loop must exist.
std::unique_ptr<backend> make_worker_backend();

} // namespace ui::gtk::detail
