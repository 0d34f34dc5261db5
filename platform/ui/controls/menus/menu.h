// Popup menus: the menu model (handles, items, states, submenus) and
// TrackPopupMenu, which shows a menu as popup windows of this layer and runs
// the thread's message loop until the user chooses an item or dismisses it.
//
// The model and the tracking live beside the controls because the menu's
// windows paint text through the GDI. Threads: a menu handle may be used on
// any thread but by one at a time; tracking runs on the owner's thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {

inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MENUSELECT = 0x011F;

// Item flags of AppendMenu and the flags of WM_MENUSELECT.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
// The owner measures the item (WM_MEASUREITEM) and draws it (WM_DRAWITEM,
// ODT_MENU); AppendMenu's text argument is then the item's data.
inline constexpr UINT MF_OWNERDRAW = 0x0100;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_MOUSESELECT = 0x8000;
// The item starts a new column of its popup menu (not on the first item);
// the bar break draws a line between the columns.
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;

// Item states of MENUITEMINFO.
inline constexpr UINT MFS_GRAYED = 0x0003;
inline constexpr UINT MFS_CHECKED = 0x0008;
inline constexpr UINT MFS_DEFAULT = 0x1000;
inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_DATA = 0x0020;
inline constexpr UINT MIIM_STRING = 0x0040;
inline constexpr UINT MIIM_BITMAP = 0x0080;
inline constexpr UINT MIIM_FTYPE = 0x0100;
inline constexpr UINT MFT_OWNERDRAW = 0x0100;
// An item bitmap the owner draws: measured and drawn through
// WM_MEASUREITEM and WM_DRAWITEM (ODT_MENU) in the check column.
inline const HBITMAP HBMMENU_CALLBACK = reinterpret_cast<HBITMAP>(static_cast<intptr_t>(-1));

struct MENUITEMINFO {
    UINT cbSize = sizeof(MENUITEMINFO);
    UINT fMask = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    const char* dwTypeData = nullptr; // MIIM_STRING: the new text
    UINT fType = 0;                   // MIIM_FTYPE: MFT_*
    DWORD_PTR dwItemData = 0;         // MIIM_DATA
    HBITMAP hbmpItem = nullptr;       // MIIM_BITMAP: HBMMENU_CALLBACK
};

// TrackPopupMenu flags.
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
// Destroys the menu and its submenus. FALSE for an unknown menu.
BOOL DestroyMenu(HMENU menu);
// MF_STRING with the text ("Copy\tCtrl+C": a tab starts the shortcut
// column), MF_POPUP with the submenu as item, MF_SEPARATOR; MF_GRAYED and
// MF_CHECKED set the state; MF_MENUBREAK and MF_MENUBARBREAK start a column.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_submenu, const char* text);
// -1 for an unknown menu.
int GetMenuItemCount(HMENU menu);
// Removes the item at a position (MF_BYPOSITION) or the first item of the
// menu itself with the command id, destroying its submenu. FALSE when there
// is no such item.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
// MIIM_STATE, MIIM_ID, MIIM_SUBMENU and MIIM_STRING of the item by command
// id (searched through submenus) or by position.
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFO* info);
// Reads MIIM_STATE, MIIM_ID, MIIM_SUBMENU and MIIM_DATA of the item, found
// as SetMenuItemInfo finds it.
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL by_position, MENUITEMINFO* info);
// Checks the item and unchecks the others of the range first..last (by
// command or by position).
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);

// Shows the menu with its top left at (x, y) (screen coordinates), moved
// to the left of x or above y where it would leave the work area, and
// tracks it until an item is chosen, Escape or a click elsewhere dismisses
// it, or the owner goes. WM_INITMENUPOPUP goes to the owner before each menu
// shows and WM_MENUSELECT as items are highlighted, unless TPM_NONOTIFY.
// With TPM_RETURNCMD returns the chosen id (0: none); otherwise posts
// WM_COMMAND (id, high word 0) to the owner and returns TRUE. 0 for an
// unknown menu or an owner that is not a window, without showing anything.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
// The rectangle a popup menu keeps clear of (screen coordinates).
struct TPMPARAMS {
    UINT cbSize = sizeof(TPMPARAMS);
    RECT rcExclude{};
};
// As TrackPopupMenu. With params, a menu that does not fit below y within
// the work area ends at the excluded rectangle's top, so that it covers
// neither the rectangle nor leaves the work area (a menu opened at a drop-
// down's bottom-left corner opens above it near the screen's bottom edge).
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);

namespace detail {
// What a menu item shows, for tests and readers.
struct menu_item_view {
    std::string text; // without the shortcut column
    std::string shortcut;
    UINT id = 0;
    UINT state = 0; // MFS_*
    bool separator = false;
    HMENU submenu = nullptr;
    bool owner_draw = false;
    bool bitmap_callback = false;
    DWORD_PTR data = 0;
    SIZE size{};           // as the owner measured it
    UINT column_break = 0; // MF_MENUBREAK or MF_MENUBARBREAK
};
std::vector<menu_item_view> menu_items(HMENU menu);
// The windows of the menus shown by the tracking of this thread, top level
// first, and the menu each shows; empty when nothing tracks or the tracking
// has its answer.
std::vector<std::pair<HMENU, HWND>> open_menus();
// The item's rectangle in its menu window's client coordinates.
RECT menu_item_rect(HWND menu_window, int index);
// Called once by a tracking when its menu shows and waits for input; the
// test driver scripts menus through it. One per thread.
using menu_idle_hook = std::function<void(HMENU menu)>;
void set_menu_idle_hook(menu_idle_hook hook);
// The access key a menu text marks with a single "&" ("&Copy": 'c'),
// lower case; 0 when it marks none.
char menu_access_key(const std::string& text);
// A TrackPopupMenu flag for the popup of a menu bar's top item: Left in the
// top popup, Right on an item without a submenu, and the pointer moving onto
// another top item of the owner's bar end the tracking and leave where to go
// in menu_bar_exit(); Escape in the top popup ends it as a return to the bar.
inline constexpr UINT TPM_MENU_BAR = 0x40000000;
struct menu_bar_exit_view {
    int slide = 0;      // -1 to the left neighbour, +1 to the right one
    int slide_to = -1;  // the top item under the pointer
    bool escaped = false;
};
// How the last TPM_MENU_BAR tracking of this thread ended.
menu_bar_exit_view menu_bar_exit();
// Chooses the item at index of a menu the tracking of this thread shows,
// as a click on it does (an item with a submenu opens it); false when the
// menu is not shown.
bool choose_shown_item(HMENU menu, int index);
} // namespace detail

} // namespace ui
