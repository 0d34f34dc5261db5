// The caret: one per thread, owned by a window of it, at a place in that
// window's client coordinates. Owner thread.
//
// The layer keeps where the caret is and whether it shows; the control that
// owns it draws it (the edit draws its own bar), so pictures do not depend on
// a blink. The backend hears of each change, so that an input method opens
// its candidate window at the caret.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

struct bitmap_tag;
using HBITMAP = bitmap_tag*;

// Makes the thread's caret for the window, replacing (destroying) the one
// the thread had; it starts hidden at (0, 0). A width or height of 0 is the
// border width, 1. The bitmap is a shape for a caret drawn by the system:
// this layer draws none, so only width and height count. FALSE for a window
// that is not one of the thread's.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
// Destroys the thread's caret; FALSE when it has none. A window being
// destroyed takes its caret with it.
BOOL DestroyCaret();
// Moves the caret (client coordinates of its window), shown or hidden;
// FALSE without a caret.
BOOL SetCaretPos(int x, int y);
// Where the caret is, in its window's client coordinates; FALSE without a
// caret.
BOOL GetCaretPos(POINT* p);
// Hiding counts: each HideCaret needs a ShowCaret before the caret shows
// again, and a ShowCaret of a caret that shows changes nothing. Null means
// the caret's own window; FALSE without a caret or for another window.
BOOL HideCaret(HWND hwnd);
BOOL ShowCaret(HWND hwnd);

namespace detail {
// The thread's caret: its window (null without one), its rectangle in the
// window's client coordinates, and whether it shows.
struct caret_info {
    HWND window = nullptr;
    RECT rect{0, 0, 0, 0};
    bool shown = false;
};
caret_info caret();
} // namespace detail

} // namespace ui
