// Window timers. A due timer gives WM_TIMER (wParam its id) once input and
// paint requests are taken; ticks missed meanwhile merge into one, and the
// next is due one period after the message was taken. Owner thread.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

// Starts the timer, or restarts it with the new period when the window has
// one with this id. Periods under 10 ms are 10 ms. Returns the id (non-zero)
// or 0 for an invalid window or an id of 0.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Milliseconds on the clock of the calling thread's windows (the test
// driver's clock in tests), wrapping at 2^32; CLOCK_MONOTONIC on a thread
// without windows.
DWORD GetTickCount();

} // namespace ui
