// Tooltips ("tooltips_class32"): a popup window of this layer that shows a
// tool's text when the pointer rests over the tool (after the initial delay
// on the layer's clock, hidden after the pop delay or when the pointer
// leaves), or, for tracked tools, where and while the program says.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* TOOLTIPS_CLASS = "tooltips_class32";

inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
// "&" shows as it is.
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr DWORD TTS_BALLOON = 0x40;

// The tool is the window uId (the whole of it); otherwise rect of hwnd.
inline constexpr UINT TTF_IDISHWND = 0x0001;
// Centred horizontally on the point it is shown at.
inline constexpr UINT TTF_CENTERTIP = 0x0002;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
// Shown only by TTM_TRACKACTIVATE, at TTM_TRACKPOSITION; never by hovering.
inline constexpr UINT TTF_TRACK = 0x0020;
// With TTF_TRACK: at the point itself rather than below it.
inline constexpr UINT TTF_ABSOLUTE = 0x0080;
inline constexpr UINT TTF_TRANSPARENT = 0x0100;

// The text comes from TTN_GETDISPINFO each time the tip shows.
inline char* const LPSTR_TEXTCALLBACK = reinterpret_cast<char*>(static_cast<intptr_t>(-1));

struct TOOLINFO {
    UINT cbSize = sizeof(TOOLINFO);
    UINT uFlags = 0;
    HWND hwnd = nullptr;
    UINT_PTR uId = 0;
    RECT rect;
    HINSTANCE hinst = nullptr;
    char* lpszText = nullptr;
    LPARAM lParam = 0;
};

// lParam TOOLINFO*. TRUE when added; a tool with the same hwnd and uId is
// replaced.
inline constexpr UINT TTM_ADDTOOL = WM_USER + 4;
// lParam TOOLINFO* (hwnd, uId). An unknown tool changes nothing.
inline constexpr UINT TTM_DELTOOL = WM_USER + 5;
// wParam TRUE shows, FALSE hides the tracked tool in lParam (TOOLINFO*).
inline constexpr UINT TTM_TRACKACTIVATE = WM_USER + 17;
// lParam MAKELPARAM(x, y) in screen coordinates.
inline constexpr UINT TTM_TRACKPOSITION = WM_USER + 18;
// lParam the width lines wrap at (-1: none); returns the previous one.
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;

inline constexpr UINT TTN_GETDISPINFO = static_cast<UINT>(-520);
inline constexpr UINT TTN_SHOW = static_cast<UINT>(-521);
inline constexpr UINT TTN_POP = static_cast<UINT>(-522);

struct NMTTDISPINFO {
    NMHDR hdr;
    char* lpszText = nullptr;
    char szText[80] = {};
    HINSTANCE hinst = nullptr;
    UINT uFlags = 0;
    LPARAM lParam = 0;
};

// The delays on the layer's clock.
inline constexpr UINT tooltip_initial_ms = 500;
inline constexpr UINT tooltip_pop_ms = 5000;

namespace detail {
void register_tooltip();
} // namespace detail

} // namespace ui
