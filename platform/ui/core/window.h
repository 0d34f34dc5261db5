// Window classes, creating and destroying windows, their procedures, longs,
// subclasses and text, and registered message numbers.
//
// Threads: a window belongs to the thread whose message loop created it. Only
// PostMessage, SendMessage and IsWindow may be called with it from other
// threads; any other function called with another thread's window throws
// std::logic_error and changes nothing. A function called with a handle that
// names no window of this layer (null, destroyed, never issued) returns its
// failure value (0, FALSE or null) and touches nothing.
#pragma once

#include <string>

#include "platform/ui/core/types.h"

namespace ui {

// Any thread. Registers a class for the whole process. The name compares
// without regard to ASCII case. Returns 0 when the name is missing or already
// registered.
ATOM RegisterClass(const WNDCLASS* wc);
// Any thread. Removes the class with this atom, so that its name can be
// registered again. Returns FALSE, changing nothing, for an atom that names no
// class (last error ENOENT), or while a window of the class exists on any
// thread (EBUSY). The instance is not compared.
BOOL UnregisterClass(ATOM atom, HINSTANCE instance);

// Owner thread: the calling thread, which must have a message loop
// (std::logic_error otherwise). Sends WM_NCCREATE (lParam CREATESTRUCT*;
// 0 fails the call), then WM_CREATE (-1 destroys the window and the call
// returns null), then WM_SIZE and WM_MOVE. A parent of HWND_MESSAGE makes a
// message-only window, which is never shown nor found by position. Returns
// null for an unknown class (last error ENOENT), or for a parent that is not
// a window of this thread or a child style without a parent (EINVAL).
// A child's menu argument is its identifier.
HWND CreateWindowEx(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);

// Sends WM_DESTROY to the window, then to its descendants (parents first,
// siblings top of the z-order first), then WM_NCDESTROY to the descendants
// (children first) and last to the window; after its WM_NCDESTROY a handle
// is invalid. Focus and capture inside the tree are taken away first.
// Returns FALSE, sending nothing, when the window is invalid or already on
// its way out.
BOOL DestroyWindow(HWND hwnd);

// Any thread.
BOOL IsWindow(HWND hwnd);
// The parent of a child window; null for top-level and message-only windows.
HWND GetParent(HWND hwnd);
// Moves the window into new_parent's children, on top of them, or out of its
// parent to the top of the top-level windows when new_parent is null. Its
// rectangle keeps its numbers (now in the new parent's client coordinates,
// or on the screen); the style is the caller's to change (WS_CHILD,
// WS_POPUP). Both the old and the new place are painted again. Returns the
// old parent (null for a window that was top-level) and sets no error; null
// with ERROR_INVALID_PARAMETER (EINVAL) for an invalid window, a parent that
// is the window itself or inside it, or a message-only window.
HWND SetParent(HWND hwnd, HWND new_parent);
// A window's neighbours in its parent's z-order, or for a top-level window
// in the order of the thread's top-level windows (GW_HWNDNEXT below it,
// GW_HWNDPREV above it), its topmost child (GW_CHILD) and the window that
// owns a top-level window (GW_OWNER); null when none.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND hwnd, UINT relation);
// A window's ancestor: GA_PARENT its parent (null for a top-level window),
// GA_ROOT the top-level window at the top of its parent chain, GA_ROOTOWNER
// the window at the end of the chain of parents and owners (a child's
// parent, a top-level window's owner). The window itself when it has none;
// null for an invalid window or another flag.
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT GA_ROOTOWNER = 3;
HWND GetAncestor(HWND hwnd, UINT flags);
// Calls fn with each top-level window of the calling thread, topmost first,
// until it returns FALSE; the thread id is not used (windows live on the
// thread that made them). FALSE when fn stopped the walk.
using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM param);
BOOL EnumThreadWindows(DWORD thread_id, WNDENUMPROC fn, LPARAM param);
// LWA_COLORKEY: the pixels of the key colour show what lies below the
// WS_EX_LAYERED window; LWA_ALPHA: the whole window is that opaque (0 clear,
// 255 opaque), where the desktop can blend windows. A flag left out turns its
// effect off. FALSE for a window without the style, no flag or another flag.
// A window that UpdateLayeredWindow (gdi.h) gave its pixels is painted by its
// messages again.
BOOL SetLayeredWindowAttributes(HWND hwnd, DWORD key, BYTE alpha, DWORD flags); // key: a COLORREF

// The default processing of messages a procedure does not handle.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Calls a procedure that an earlier SetWindowLongPtr(GWLP_WNDPROC) returned.
// Counts as a nested call for the bound on nesting.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// GWL_STYLE, GWL_EXSTYLE, GWLP_WNDPROC, GWLP_USERDATA, GWLP_ID, or a byte
// offset into the class's extra window bytes (a multiple of 8). Set returns
// the previous value; both return 0 for an invalid window or index. Setting
// GWL_EXSTYLE sends WM_STYLECHANGING first (the window may alter the style
// to come) and WM_STYLECHANGED after; every other index changes silently.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

// Subclasses: the newest is called first and passes a message on with
// DefSubclassProc; the window procedure comes last. Installing the same
// procedure and id again only replaces its data. A subclass removed while
// messages are on their way sees none of them afterwards. All are removed
// after WM_NCDESTROY.
BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR ref_data);
BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id);
LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// UTF-8 text through WM_SETTEXT and WM_GETTEXT. GetWindowText copies at most
// size - 1 bytes (never cutting a character) and returns the bytes copied.
BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int size);
int GetWindowTextLength(HWND hwnd);
// The name of the window's class as registered, cut to size - 1 bytes; its
// length, 0 for a window that is not one.
int GetClassName(HWND hwnd, char* buffer, int size);
// The whole text; empty for an invalid window.
std::string get_window_text(HWND hwnd);

// Any thread. One number in 0xC000-0xFFFF per name (names compare without
// regard to ASCII case) for the life of the process; 0 for an empty name or
// when the numbers are used up.
UINT RegisterWindowMessage(const char* name);

} // namespace ui
