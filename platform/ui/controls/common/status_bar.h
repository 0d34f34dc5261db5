// The status bar ("msctls_statusbar32"): a row of parts along the bottom of
// its parent, each with a text and an optional icon. The parent passes its
// WM_SIZE on, and the bar lays itself out again along the bottom.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* STATUSCLASSNAME = "msctls_statusbar32";
// A size grip at the right end; the last part stops short of it.
inline constexpr DWORD SBARS_SIZEGRIP = 0x0100;

// wParam part (low byte); lParam the UTF-8 text.
inline constexpr UINT SB_SETTEXT = WM_USER + 1;
// wParam part; lParam a buffer large enough (SB_GETTEXTLENGTH + 1).
// Returns the length in the low word.
inline constexpr UINT SB_GETTEXT = WM_USER + 2;
inline constexpr UINT SB_GETTEXTLENGTH = WM_USER + 3;
// wParam count (at most 256); lParam the right edges (client coordinates,
// -1: up to the right end).
inline constexpr UINT SB_SETPARTS = WM_USER + 4;
inline constexpr UINT SB_GETPARTS = WM_USER + 6;
// wParam part; lParam a RECT. FALSE for a part that does not exist.
inline constexpr UINT SB_GETRECT = WM_USER + 10;
// wParam part; lParam an HICON (theme/icons.h), null removes it.
inline constexpr UINT SB_SETICON = WM_USER + 15;
inline constexpr UINT SB_GETICON = WM_USER + 20;

namespace detail {
void register_status_bar();
} // namespace detail

} // namespace ui
