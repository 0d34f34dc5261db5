// The value types, handles and numbers of the window layer: the names and
// values that window code written for the system expects, defined here by our own layer.
// Text is UTF-8 throughout.
#pragma once

#include <cstdint>

namespace ui {

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using SHORT = int16_t;
using ATOM = uint16_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ULONG = uint32_t;
using HRESULT = int32_t;

// Other libraries (GLib) may define these as macros of the same values.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif

// Results of the functions and interfaces that report with an HRESULT:
// negative values are failures.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// Handles are opaque; a window handle carries the value of the window's
// platform::window_handle, which is never reused.
struct window_tag;
struct instance_tag;
struct menu_tag;
struct cursor_tag;
// GDI objects share a base, so that any of them passes where a generic
// object handle (HGDIOBJ) is taken, as window code expects.
struct gdiobj_tag {};
struct brush_tag : gdiobj_tag {};
struct dc_tag;
struct region_tag;
struct hook_tag;
struct defer_tag;
using HWND = window_tag*;
using HINSTANCE = instance_tag*;
using HMENU = menu_tag*;
using HCURSOR = cursor_tag*;
using HBRUSH = brush_tag*;
using HGDIOBJ = gdiobj_tag*;
using HDC = dc_tag*;
using HRGN = region_tag*;
using HHOOK = hook_tag*;
using HDWP = defer_tag*;

struct POINT {
    LONG x = 0;
    LONG y = 0;
    friend bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using SUBCLASSPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM, UINT_PTR id, DWORD_PTR ref_data);
using HOOKPROC = LRESULT (*)(int code, WPARAM, LPARAM);

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const char* lpszClassName = nullptr;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

// WM_STYLECHANGING's and WM_STYLECHANGED's lParam: the style before and
// after; a window may alter styleNew while the change is coming.
struct STYLESTRUCT {
    DWORD styleOld = 0;
    DWORD styleNew = 0;
};

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
};

// WM_HELP's lParam: what help is asked about (F1 asks about the window with
// the focus).
inline constexpr int HELPINFO_WINDOW = 1;
struct HELPINFO {
    UINT cbSize = sizeof(HELPINFO);
    int iContextType = HELPINFO_WINDOW;
    int iCtrlId = 0;
    HWND hItemHandle = nullptr;
    DWORD_PTR dwContextId = 0;
    POINT MousePos{};
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    BOOL fErase = FALSE;
    RECT rcPaint;
};

// What a WH_CBT hook gets with HCBT_ACTIVATE: whether a click activates, and
// the window active until now.
struct CBTACTIVATESTRUCT {
    BOOL fMouse = FALSE;
    HWND hWndActive = nullptr;
};

struct MOUSEHOOKSTRUCT {
    POINT pt;
    HWND hwnd = nullptr;
    UINT wHitTestCode = 0;
    UINT_PTR dwExtraInfo = 0;
};

// What a WH_MOUSE hook gets for the wheel: the distance in the high word of
// mouseData.
struct MOUSEHOOKSTRUCTEX : MOUSEHOOKSTRUCT {
    DWORD mouseData = 0;
};

struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = 0;
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
// wParam TRUE when the program is activated, FALSE when another program is:
// sent to each top-level window of the thread after the active window's
// WM_ACTIVATE when another program's window becomes the active one.
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
// Sent by the program itself: the layer's ShowWindow does not send it.
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
// The monitors changed: wParam the bits per pixel, lParam the primary
// monitor's width (low word) and height (high word).
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_TIMER = 0x0113;
// wParam FALSE: the control stops painting changes; TRUE: it paints again.
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
// wParam: the window clicked; lParam: the pointer's screen position, or -1
// when the keyboard asked (Shift+F10, the menu key).
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// wParam: GWL_EXSTYLE; lParam: STYLESTRUCT*. Sent by SetWindowLongPtr before
// the extended style changes (styleNew may be altered) and after it.
inline constexpr UINT WM_STYLECHANGING = 0x007C;
inline constexpr UINT WM_STYLECHANGED = 0x007D;
// lParam: HELPINFO*. Sent for F1 to the window with the focus; unhandled, a
// child passes it to its parent.
inline constexpr UINT WM_HELP = 0x0053;
// Posted by TranslateMessage for F1 pressed, to the window with the focus,
// whatever that window does with the key itself; DefWindowProc sends WM_HELP.
inline constexpr UINT WM_KEYF1 = 0x004D;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// The side buttons: the high word of wParam says which (XBUTTON1 or
// XBUTTON2), the low word holds the key flags.
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
inline constexpr WORD XBUTTON1 = 0x0001;
inline constexpr WORD XBUTTON2 = 0x0002;
// wParam: key flags in the low word, the signed distance in the high word
// (WHEEL_DELTA a notch, positive away from the user); lParam: the pointer's
// screen position.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr int WHEEL_DELTA = 120;
// The same for a horizontal wheel: a positive distance is a turn to the right.
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_MOUSELAST = 0x020A;
// The mouse over a window's own scroll bars or its menu bar: wParam the hit
// code, lParam the pointer's screen position.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
// Sent before each mouse message while no window has the capture: lParam
// the pointer's screen position; the answer (HT*) says what part of the
// window it is over. The default: HTCLIENT in the client area, HTHSCROLL,
// HTVSCROLL and HTMENU on the window's own bars, HTLEFT ... HTBOTTOMRIGHT
// on a WS_THICKFRAME window's own frame (a corner code within the frame's
// thickness of a corner), HTBORDER on another frame, HTNOWHERE outside.
// Non-client codes make the mouse messages non-client ones (WM_NCMOUSEMOVE,
// WM_NCLBUTTONDOWN, WM_NCLBUTTONUP with the code); a left press on
// HTCAPTION or an edge code moves or sizes the window under the layer's
// loop. HTNOWHERE, the answer of a procedure that answers nothing, counts
// as the client area.
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr int HTERROR = -2;
inline constexpr int HTTRANSPARENT = -1;
inline constexpr int HTNOWHERE = 0;
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
inline constexpr int HTMENU = 5;
inline constexpr int HTHSCROLL = 6;
inline constexpr int HTVSCROLL = 7;
inline constexpr int HTLEFT = 10;
inline constexpr int HTRIGHT = 11;
inline constexpr int HTTOP = 12;
inline constexpr int HTTOPLEFT = 13;
inline constexpr int HTTOPRIGHT = 14;
inline constexpr int HTBOTTOM = 15;
inline constexpr int HTBOTTOMLEFT = 16;
inline constexpr int HTBOTTOMRIGHT = 17;
inline constexpr int HTBORDER = 18;
// The layer's move and size loop: WM_ENTERSIZEMOVE when it starts, then at
// each pointer step WM_MOVING (wParam 0) or WM_SIZING (wParam the WMSZ_
// edge) with lParam a RECT* of the proposed window rectangle in screen
// coordinates, which the window may change (answer TRUE); the window is
// then moved or sized there, within its WM_GETMINMAXINFO track sizes. The
// left button's release ends it; Escape puts the window back where it was.
// WM_EXITSIZEMOVE ends it either way. The mouse input of the loop reaches
// no window.
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
inline constexpr WPARAM WMSZ_LEFT = 1;
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;
inline constexpr UINT WM_THEMECHANGED = 0x031A;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
// wParam the mouse key flags, lParam the client point.
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
// Sent before a mouse message: wParam the window under the pointer, lParam
// the hit code (low word) and the mouse message (high word). TRUE stops the
// processing (the cursor is set).
inline constexpr UINT WM_SETCURSOR = 0x0020;
// Sent before a button press in a window whose top-level window is not the
// active one: wParam that top-level window, lParam the hit code (low word)
// and the press's message (high word). The answer (MA_*) says whether the
// press activates the top-level window and whether the press goes on to the
// window; the default asks a child's parent first, and answers MA_NOACTIVATE
// for a WS_EX_NOACTIVATE window, else MA_ACTIVATE.
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;
// A command of the window's frame: wParam the command (SC_*), lParam the
// point or -1 from the keyboard. The desktop draws the frame, so these come
// from the program itself (the help key, say).
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr WPARAM SC_CONTEXTHELP = 0xF180;
// The layer's move and size loop on the window, from where the pointer is
// (SC_SIZE with a WMSZ_ edge in its low four bits).
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
// A one-pixel line round the window (in the window-frame colour). With
// WS_DLGFRAME it is half of WS_CAPTION, whose frame the window system draws.
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
// A top-level window the mouse passes through to what lies below (a tip
// laid over what it explains).
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
// A window whose pixels of its colour key show what lies below it, or that
// is translucent as a whole (SetLayeredWindowAttributes with LWA_COLORKEY,
// LWA_ALPHA).
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
// A top-level window that a click does not activate and that takes no
// focus from the desktop, not even when shown.
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;
// A top-level window in the topmost band: above every other top-level
// window of the program, whatever is activated later (SetWindowPos with
// HWND_TOPMOST sets it, HWND_NOTOPMOST clears it). A window owned by one
// stands in the band with it.
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
// A window with no entry in the desktop's task bar.
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
// A window with an entry in the task bar even when owned.
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
// The window's client area runs from the right: its origin is at the right
// edge, and its children's x counts leftwards (a child at x with width w
// shows at client width - x - w). Children take the style unless they carry
// WS_EX_NOINHERITLAYOUT. Text and pictures are drawn unmirrored.
inline constexpr DWORD WS_EX_LAYOUTRTL = 0x00400000;
inline constexpr DWORD WS_EX_NOINHERITLAYOUT = 0x00100000;
// The window offers context help (WM_SYSCOMMAND SC_CONTEXTHELP).
inline constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
inline constexpr DWORD LWA_COLORKEY = 0x00000001;
inline constexpr DWORD LWA_ALPHA = 0x00000002;

// WM_PRINTCLIENT.
inline constexpr LPARAM PRF_CHECKVISIBLE = 0x0001;
inline constexpr LPARAM PRF_CLIENT = 0x0004;
inline constexpr LPARAM PRF_ERASEBKGND = 0x0008;

// Class styles.
inline constexpr UINT CS_DBLCLKS = 0x0008;
// A window of the class is repainted whole when its height or width changes.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

// Window long indexes; zero and above address the window's extra bytes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// SetWindowPos.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;

inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
// A top-level window goes into the topmost band (WS_EX_TOPMOST), at its
// top; a child goes to the top of its siblings.
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
// A top-level window leaves the topmost band, to the top of the others.
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// The parent of a message-only window: never shown, never found by position.
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(-3);

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
// A top-level window fills the work area of its monitor until restored.
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
// A top-level window goes to the desktop's task list until restored.
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// WM_SIZE.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_ACTIVATE.
inline constexpr WORD WA_INACTIVE = 0;
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;

// RedrawWindow.
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_FRAME = 0x0400;

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Hooks.
inline constexpr int WH_CBT = 5;
inline constexpr int WH_MOUSE = 7;
inline constexpr int HC_ACTION = 0;
inline constexpr int HCBT_ACTIVATE = 5;

// TrackMouseEvent.
inline constexpr DWORD TME_HOVER = 0x00000001;
inline constexpr DWORD TME_LEAVE = 0x00000002;
// dwHoverTime: the system's hover time (400 ms).
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

// Mouse message key flags.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr WPARAM MK_XBUTTON1 = 0x0020;
inline constexpr WPARAM MK_XBUTTON2 = 0x0040;

// Virtual keys; letters and digits are their upper-case ASCII codes.
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_XBUTTON1 = 0x05;
inline constexpr UINT VK_XBUTTON2 = 0x06;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_RWIN = 0x5C;
inline constexpr UINT VK_APPS = 0x5D;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
// The numeric pad's plus.
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_LSHIFT = 0xA0;
inline constexpr UINT VK_RSHIFT = 0xA1;
inline constexpr UINT VK_LCONTROL = 0xA2;
inline constexpr UINT VK_RCONTROL = 0xA3;
inline constexpr UINT VK_LMENU = 0xA4;
inline constexpr UINT VK_RMENU = 0xA5;
inline constexpr UINT VK_OEM_1 = 0xBA;
inline constexpr UINT VK_OEM_PLUS = 0xBB;
inline constexpr UINT VK_OEM_COMMA = 0xBC;
inline constexpr UINT VK_OEM_MINUS = 0xBD;
inline constexpr UINT VK_OEM_PERIOD = 0xBE;
inline constexpr UINT VK_OEM_2 = 0xBF;
inline constexpr UINT VK_OEM_3 = 0xC0;
inline constexpr UINT VK_OEM_4 = 0xDB;
inline constexpr UINT VK_OEM_5 = 0xDC;
inline constexpr UINT VK_OEM_6 = 0xDD;
inline constexpr UINT VK_OEM_7 = 0xDE;

constexpr WORD LOWORD(uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(
        static_cast<DWORD>((static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)));
}
// The signed coordinates packed in a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM v) {
    return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(v)));
}
constexpr int GET_Y_LPARAM(LPARAM v) {
    return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(v)));
}

} // namespace ui
