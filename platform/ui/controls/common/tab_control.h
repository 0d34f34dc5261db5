// The tab control ("SysTabControl32"): a row of tabs above a display area.
// A tab chosen with the mouse or the arrow keys is announced to the parent
// with WM_NOTIFY (TCN_SELCHANGING, which may refuse, then TCN_SELCHANGE);
// TCM_SETCURSEL announces nothing. The class takes double clicks.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* WC_TABCONTROL = "SysTabControl32";

inline constexpr UINT TCM_GETITEMCOUNT = 0x1304;
// wParam index; lParam TCITEM* (TCIF_TEXT copies at most cchTextMax - 1
// bytes into pszText).
inline constexpr UINT TCM_GETITEM = 0x1305;
// wParam the index to insert at; lParam TCITEM*. Returns the index, -1 on
// failure. The first tab inserted is selected.
inline constexpr UINT TCM_INSERTITEM = 0x1307;
// wParam index. FALSE for an index out of range; the selection stays on the
// same tab, none when it was the one deleted.
inline constexpr UINT TCM_DELETEITEM = 0x1308;
inline constexpr UINT TCM_DELETEALLITEMS = 0x1309;
// wParam index; lParam RECT* (client coordinates) receives the tab's
// rectangle. FALSE for an index out of range.
inline constexpr UINT TCM_GETITEMRECT = 0x130A;
inline constexpr UINT TCM_GETCURSEL = 0x130B;
// Returns the previous selection, -1 for an index out of range.
inline constexpr UINT TCM_SETCURSEL = 0x130C;
// wParam FALSE: lParam (a RECT, window rectangle) becomes the display area;
// TRUE: the display area becomes the window rectangle.
inline constexpr UINT TCM_ADJUSTRECT = 0x1328;

inline constexpr UINT TCIF_TEXT = 0x0001;
inline constexpr UINT TCIF_PARAM = 0x0008;

struct TCITEM {
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    char* pszText = nullptr;
    int cchTextMax = 0;
    int iImage = -1;
    LPARAM lParam = 0;
};

inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr UINT TCN_SELCHANGING = static_cast<UINT>(-552);

namespace detail {
void register_tab_control();
// Chooses the tab as a click on it would, announced to the parent (which
// may refuse); nothing for a window that is no tab control or an index out
// of range. Owner thread of the control.
void choose_tab(HWND hwnd, int index);
} // namespace detail

} // namespace ui
