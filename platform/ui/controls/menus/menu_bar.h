// A window's menu bar: the menu a top-level window shows across its top, in
// a non-client row between the frame's top edge and the client area (the
// client area starts below it). The default window procedure paints the bar
// with the frame (WM_NCPAINT) and takes the presses on it (WM_NCLBUTTONDOWN
// with HTMENU): the bar lays the top items out, paints them and opens a top
// item's popup through TrackPopupMenu (owner: the window), so the window gets WM_INITMENU before each opening (the moment to
// build the menu afresh with SetMenu), WM_INITMENUPOPUP, WM_MENUSELECT and
// WM_COMMAND with the chosen item's id. Owner thread of the window.
#pragma once

#include <string>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {

inline constexpr UINT WM_INITMENU = 0x0116;

// A menu for a window's bar; the same model as a popup menu.
HMENU CreateMenu();
// Gives the window its bar menu (null: none) and repaints the bar; when the
// bar comes or goes the client area shrinks or grows by its row (WM_MOVE and
// WM_SIZE). The previous menu is not destroyed: it stays the caller's. FALSE
// for a window that is not a window or a child window.
BOOL SetMenu(HWND hwnd, HMENU menu);
// The window's bar menu; null when it has none or is gone.
HMENU GetMenu(HWND hwnd);
// Repaints the bar after its items changed.
BOOL DrawMenuBar(HWND hwnd);

// The height of the bar's row above the client area; 0 for a window
// without a bar menu.
int menu_bar_height(HWND hwnd);

inline constexpr LONG OBJID_MENU = -3;
struct MENUBARINFO {
    DWORD cbSize = sizeof(MENUBARINFO);
    RECT rcBar{};          // screen coordinates
    HMENU hMenu = nullptr;
    HWND hwndMenu = nullptr; // the open popup's window; always null here
    BOOL fBarFocused = FALSE; // the keyboard is in the bar or a top popup is open
    BOOL fFocused = FALSE;    // the item asked for is the highlighted or open one
};
// The bar (item 0) or its top item (1 for the first) of a window's bar
// (object OBJID_MENU); FALSE for another object, an item out of range or a
// window without a bar.
BOOL GetMenuBarInfo(HWND hwnd, LONG object, LONG item, MENUBARINFO* info);

// A press at the client point (the bar's row has y from -height to -1):
// opens the popup of the top item under it and tracks it until it closes;
// true when the point was on the bar.
bool menu_bar_press(HWND hwnd, POINT client);
// Opens the popup of the top item at index as a press on it does; FALSE for
// an index without a popup. While it tracks, Left and Right (and the pointer
// onto another top item) move it to the neighbour's popup; Escape returns to
// the bar with the item highlighted (see menu_bar_key).
BOOL menu_bar_open(HWND hwnd, int index);
// The index of the top item at the client point; -1 off the items.
int menu_bar_item_at(HWND hwnd, POINT client);
// The bar's keyboard, for the key messages of the window and of its
// children (each offers its messages here first; only WM_KEYDOWN,
// WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR and WM_SYSCHAR can be the bar's): Alt pressed and released alone enters the bar
// with the first top item highlighted (again: leaves it); Alt+letter, or the
// letter while in the bar, opens the top item whose text marks it with "&";
// in the bar Left and Right move the highlight, Down, Up and Enter open the
// highlighted popup, Escape, Alt and F10 leave, and a
// Ctrl chord leaves and is not taken. The window's WM_ACTIVATE
// going inactive, and a WM_KILLFOCUS of the window or a child whose new
// focus lies outside the window, leave the bar too (never taken). True when
// the key was the bar's and the window must not handle it.
bool menu_bar_key(HWND hwnd, UINT msg, WPARAM wparam);
// Takes the keyboard out of the bar (a press elsewhere, a script's end).
void menu_bar_leave(HWND hwnd);

namespace detail {
// A menu text as shown: each "&" that marks an access key removed ("&&"
// shows one "&").
std::string menu_text_without_prefix(const std::string& text);
// The top item's rectangle in the window's client coordinates (above the
// client area: negative y); empty for an index out of range.
RECT menu_bar_item_rect(HWND hwnd, int index);
// The index of the top item whose popup is open now; -1 when none.
int menu_bar_open_index(HWND hwnd);
// The top item highlighted while the keyboard is in the bar without an open
// popup; -1 when it is not.
int menu_bar_hot_index(HWND hwnd);
} // namespace detail

} // namespace ui
