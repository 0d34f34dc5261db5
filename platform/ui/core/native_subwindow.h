// A window of the window system's own inside a layer window: pixels that
// another connection to the display draws (video) go there, past the
// layer's painting. The layer keeps it at the window's rectangle, maps it
// while the window shows and destroys it with the window. It takes no
// input: the pointer and the keys still reach the layer window, and its
// pointer shape is its parent's, so a hidden pointer is hidden over it too.
#pragma once

#include <string>

#include "platform/ui/core/types.h"

namespace ui {

// Owner thread. Gives the window its native subwindow (made on the first
// call) and answers its id; 0 where the backend has no window system (the
// headless backend), for a message-only window, or for a handle that names
// no window.
unsigned long native_subwindow(HWND hwnd);
// Owner thread. Destroys the window's native subwindow, so that the layer's
// painting shows there again; nothing for a window without one.
void release_native_subwindow(HWND hwnd);
// Any thread: the id native_subwindow last answered for the window on its
// own thread, or 0 (never asked for, or the window is gone).
unsigned long native_subwindow_of(HWND hwnd);
// Any thread: the display name another connection opens to draw on the
// native subwindows; empty until one was made.
std::string native_display_name();

} // namespace ui
