// Positions, sizes, visibility and enabled state of windows. A child's
// position is in its parent's client coordinates, a top-level window's in
// screen coordinates. Owner thread of the window (see window.h).
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

// Sends WM_WINDOWPOSCHANGING (whose default processing applies the limits
// of WM_GETMINMAXINFO to a resizable top-level window), applies the change,
// then sends WM_WINDOWPOSCHANGED (whose default processing sends WM_MOVE and
// WM_SIZE unless SWP_NOMOVE or SWP_NOSIZE). after is HWND_TOP, HWND_BOTTOM
// or a sibling (ignored with SWP_NOZORDER).
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
// Several SetWindowPos at once: every WM_WINDOWPOSCHANGING first, then all
// the changes, then every WM_WINDOWPOSCHANGED. DeferWindowPos returns the
// handle to use next, or null (the whole batch dropped) for an invalid
// window.
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);

// Grows a client rectangle to the window rectangle of the styles: the
// layer's frames are WS_THICKFRAME (4 pixels a side), WS_BORDER without
// WS_DLGFRAME (1) and WS_EX_STATICEDGE (1); a menu bar (menu TRUE) takes
// its row of 20 on top; captions take no room here.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);

BOOL GetWindowRect(HWND hwnd, RECT* rect); // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect); // (0, 0) to the client size
// A mirrored window's (WS_EX_LAYOUTRTL) client x counts leftwards from
// its client area's right edge.
BOOL ClientToScreen(HWND hwnd, POINT* p);
BOOL ScreenToClient(HWND hwnd, POINT* p);
// From one window's client coordinates to another's (null: the screen).
// Two points are taken as a rectangle: where a mirrored window swapped its
// sides, left is kept left of right. The offset of the first point (x low
// word, y high word); 0 for an invalid window or null points.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// The deepest visible, enabled window of this thread under the screen point
// (a disabled child gives its parent); null when none.
HWND WindowFromPoint(POINT p);

// Returns whether the window was visible before. Showing a top-level window
// with SW_SHOW or SW_SHOWNORMAL also activates it.
// SW_MAXIMIZE (top-level windows only) remembers the window's place and fills
// the work area of its monitor, WM_SIZE saying SIZE_MAXIMIZED; SW_RESTORE
// puts it back. SW_MINIMIZE (top-level windows only) keeps the window's
// place and asks the window system to iconify it, WM_SIZE saying
// SIZE_MINIMIZED with a size of 0; SW_RESTORE (or the window system giving
// it back) ends that first, WM_SIZE telling the state it returns to.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsZoomed(HWND hwnd);
BOOL IsIconic(HWND hwnd);
// Visible itself and every ancestor visible; message-only windows never are.
BOOL IsWindowVisible(HWND hwnd);
// Sends WM_ENABLE when the state changes; returns TRUE when the window was
// disabled before. Disabling takes the focus away from the window and its
// descendants.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// Monitors. A monitor handle names one of the backend's monitors by its
// place in the list; the first is the primary one.
struct monitor_tag;
using HMONITOR = monitor_tag*;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0;
};
// With its cbSize, GetMonitorInfo also gives the monitor's name: the
// window system's name of the output (cut to 31 bytes).
inline constexpr int CCHDEVICENAME = 32;
struct MONITORINFOEX : MONITORINFO {
    MONITORINFOEX() { cbSize = sizeof(MONITORINFOEX); }
    char szDevice[CCHDEVICENAME] = {};
};
// The monitor that holds the largest part of the window; for a window that
// lies on none, the nearest (MONITOR_DEFAULTTONEAREST), the primary one
// (MONITOR_DEFAULTTOPRIMARY) or null. A window made outside this layer lies
// on none. Null for an invalid window of this layer.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// The monitor that holds the screen point; for a point on none, the
// nearest (MONITOR_DEFAULTTONEAREST), the primary one
// (MONITOR_DEFAULTTOPRIMARY) or null.
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// The monitor that holds the largest part of the screen rectangle; for one
// on none as MonitorFromWindow does. Null for a null rectangle.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// Calls fn once per monitor, the primary first, with its handle, null and
// its area (screen coordinates), until fn returns FALSE. A clip limits the
// walk to the monitors it meets, each given with its part inside the clip.
// FALSE when fn stopped the walk, or for a device context (not supported:
// the layer's monitors are screen areas only).
using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* area, LPARAM param);
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC fn, LPARAM param);
// FALSE for an unknown monitor, a null info or a cbSize of neither
// structure.
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

} // namespace ui
