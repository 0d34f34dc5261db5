// The trackbar ("msctls_trackbar32"), horizontal: a thumb on a channel
// between a minimum and a maximum. What the user does goes to the parent as
// WM_HSCROLL (low word the TB_* code, high word the position for
// TB_THUMBTRACK and TB_THUMBPOSITION, lParam the trackbar); what the
// program sets sends nothing.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* TRACKBAR_CLASS = "msctls_trackbar32";

inline constexpr UINT TBM_GETPOS = WM_USER;
// wParam: redraw; lParam: the position, clamped into the range.
inline constexpr UINT TBM_SETPOS = WM_USER + 5;
// wParam: redraw; lParam: MAKELPARAM(minimum, maximum).
inline constexpr UINT TBM_SETRANGE = WM_USER + 6;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;

inline constexpr WORD TB_LINEUP = 0;
inline constexpr WORD TB_LINEDOWN = 1;
inline constexpr WORD TB_PAGEUP = 2;
inline constexpr WORD TB_PAGEDOWN = 3;
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_THUMBTRACK = 5;
inline constexpr WORD TB_TOP = 6;
inline constexpr WORD TB_BOTTOM = 7;
inline constexpr WORD TB_ENDTRACK = 8;

namespace detail {
void register_trackbar();
} // namespace detail

} // namespace ui
