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
// Flashes the caption of the window's top-level window once, or gives it
// back: invert TRUE turns it from plain to flashed or from flashed to plain,
// FALSE makes it plain. The window system draws the captions, so a backend
// that shows windows asks it to draw the user's attention to the window
// while flashed (the layer's own frame looks the same either way). Whether
// it was flashed before; FALSE for a window that is not one.
BOOL FlashWindow(HWND hwnd, BOOL invert);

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
// WH_CBT hooks of the calling thread: called with HCBT_ACTIVATE, the top-level
// window about to become active and a CBTACTIVATESTRUCT* before it is
// activated; a non-zero answer keeps the active window as it is. The newest
// hook is called first; CallNextHookEx passes on to the next of its kind.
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
// Touch: one finger's pan reaches the window under the place it touched
// first as WM_GESTURE (wParam the gesture's id, lParam a handle that
// GetGestureInfo reads while the message is handled), when that window (or
// the nearest parent that did) asked for pan gestures with
// SetGestureConfig. GID_BEGIN when the finger comes down; GID_PAN, the
// first with GF_BEGIN and the last with GF_END, once it has moved beyond
// the backend's drag distance, in a direction the window wants (a single
// finger pans vertically with GC_PAN_WITH_SINGLE_FINGER_VERTICALLY, sideways
// with GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY; the other direction pans
// nothing); GID_END when it lifts. A touch that lifts without having panned
// is a click of the left button at its place. The location is the finger's
// screen position. Other fingers of the same touch are ignored. Sent at
// once, not queued.
inline constexpr UINT WM_GESTURE = 0x0119;
inline constexpr DWORD GID_BEGIN = 1;
inline constexpr DWORD GID_END = 2;
inline constexpr DWORD GID_PAN = 4;
inline constexpr DWORD GF_BEGIN = 0x1;
inline constexpr DWORD GF_INERTIA = 0x2;
inline constexpr DWORD GF_END = 0x4;
inline constexpr DWORD GC_PAN = 0x1;
inline constexpr DWORD GC_PAN_WITH_SINGLE_FINGER_VERTICALLY = 0x2;
inline constexpr DWORD GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY = 0x4;
inline constexpr DWORD GC_PAN_WITH_GUTTER = 0x8;
inline constexpr DWORD GC_PAN_WITH_INERTIA = 0x10;

struct gesture_info_tag;
using HGESTUREINFO = gesture_info_tag*;

struct POINTS {
    SHORT x = 0;
    SHORT y = 0;
};

struct GESTURECONFIG {
    DWORD dwID = 0;
    DWORD dwWant = 0;
    DWORD dwBlock = 0;
};

struct GESTUREINFO {
    UINT cbSize = 0;
    DWORD dwFlags = 0;
    DWORD dwID = 0;
    HWND hwndTarget = nullptr;
    POINTS ptsLocation;
    DWORD dwInstanceID = 0;
    DWORD dwSequenceID = 0;
    uint64_t ullArguments = 0;
    UINT cbExtraArgs = 0;
};

// Takes the entries for GID_PAN (others are ignored): the window gets pan
// gestures with the wanted bits that are not blocked. FALSE for a window
// that is not one, a null array or a size other than GESTURECONFIG's.
BOOL SetGestureConfig(HWND hwnd, DWORD reserved, UINT count, const GESTURECONFIG* config, UINT size);
// Fills info (cbSize must be sizeof(GESTUREINFO)) for a handle of a
// WM_GESTURE being handled; FALSE with the last error EINVAL otherwise.
BOOL GetGestureInfo(HGESTUREINFO handle, GESTUREINFO* info);
// The handle reads no more; FALSE for one already closed or never given.
BOOL CloseGestureInfoHandle(HGESTUREINFO handle);

enum class touch_phase { begin, update, end, cancel };
// A finger (id the backend's, alike for the touch's events) came down,
// moved, lifted or was taken away, at a screen position. Returns whether
// the layer takes the touch (it began on a window that asked for pan
// gestures): a backend then hands none of it over as pointer input.
bool input_touch(touch_phase phase, int id, POINT screen);

// Another program's window became the active one on the desktop: the active
// window gets WM_ACTIVATE (WA_INACTIVE, lParam null), then the focus window
// WM_KILLFOCUS (wParam null); GetActiveWindow and GetFocus answer null until
// a window of the program is activated again (a click, SetActiveWindow).
// Sent at once, not queued; nothing without an active window or focus.
void input_deactivate();

} // namespace ui
