// Focus, activation, capture, key state, mouse hooks and leave tracking, and
// the device input a backend (or the test driver) feeds in. Owner thread.
//
// Device input waits in the thread's input queue and becomes messages when
// taken: keys go to the focus window, the mouse to the capture window or the
// window under the pointer. The key state follows the messages taken.
// Double clicks: a second press of the same button on the same window of a
// CS_DBLCLKS class within 500 ms and inside a 4x4 rectangle centred on the
// first.
#pragma once

#include <string_view>

#include "platform/ui/core/types.h"

namespace ui {

// Sends WM_KILLFOCUS (wParam the new window) to the old focus window, then
// WM_SETFOCUS (wParam the old one) to the new; activates the new window's
// top-level window first when it is not active. Null takes the focus away.
// Returns the previous focus window; null without a change for an invalid or
// disabled window.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
// Makes the window's top-level window the active one (WM_ACTIVATE to the one
// before and to it); a focus window outside it loses the focus. The previous
// active window; null, changing nothing, for a window that is not one.
HWND SetActiveWindow(HWND hwnd);
// The program's windows are the only ones this layer knows, so bringing a
// window to the foreground is activating it. FALSE for a window that is not
// one.
BOOL SetForegroundWindow(HWND hwnd);

// Gives the mouse to the window; the previous capture window, if another,
// gets WM_CAPTURECHANGED (lParam the new one). Returns the previous one.
HWND SetCapture(HWND hwnd);
// Sends WM_CAPTURECHANGED (lParam 0) to the capture window.
BOOL ReleaseCapture();
HWND GetCapture();

// The pointer's screen position now.
BOOL GetCursorPos(POINT* p);

// Negative while the key is down; bit 0 toggles at each press.
SHORT GetKeyState(int vk);

// WH_MOUSE hooks of the calling thread (thread 0 or the caller's id; module
// ignored): called with HC_ACTION, the message number and a MOUSEHOOKSTRUCT*
// for each mouse message (the wheel included) as it is taken, before the window; a non-zero
// answer drops the message. The newest hook is called first.
HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE module, DWORD thread_id);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wparam, LPARAM lparam);
BOOL UnhookWindowsHookEx(HHOOK hook);

// TME_LEAVE: one WM_MOUSELEAVE is posted when the pointer leaves the
// window's client area (at once when it is not over it now).
// TME_HOVER: one WM_MOUSEHOVER once the pointer has rested dwHoverTime ms
// (HOVER_DEFAULT: the backend's hover time, 400 so far) on the layer's clock
// inside a 4x4 rectangle over the client area; moving beyond it starts the time again, leaving the client
// area ends the request. Each mouse message taken while no window has the
// capture is preceded by WM_SETCURSOR to the window it goes to.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);

// Device input, in arrival order. Positions are screen coordinates; button
// is VK_LBUTTON, VK_RBUTTON or VK_MBUTTON; text is UTF-8, one WM_CHAR per
// code point. Owner thread.
void input_key(UINT vk, bool down);
void input_text(std::string_view text);
void input_mouse_move(POINT screen);
void input_button(UINT button, bool down);
// A turn of the wheel by distance (WHEEL_DELTA a notch): WM_MOUSEWHEEL to
// the window under the pointer, or to the capture window.
void input_wheel(int distance);
// A turn of the horizontal wheel (positive to the right): WM_MOUSEHWHEEL.
void input_hwheel(int distance);
// Another program's window became the active one on the desktop: the active
// window gets WM_ACTIVATE (WA_INACTIVE, lParam null), then the focus window
// WM_KILLFOCUS (wParam null); GetActiveWindow and GetFocus answer null until
// a window of the program is activated again (a click, SetActiveWindow).
// Sent at once, not queued; nothing without an active window or focus.
void input_deactivate();

} // namespace ui
