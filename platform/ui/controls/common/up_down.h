// The up-down control ("msctls_updown32"): two arrows that step a value in
// a range, written into a buddy window (an edit) as a number.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* UPDOWN_CLASS = "msctls_updown32";

inline constexpr DWORD UDS_SETBUDDYINT = 0x0002;
// Placed at the right edge of the buddy, which is narrowed by its width.
inline constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
// Up and Down in the buddy step the value.
inline constexpr DWORD UDS_ARROWKEYS = 0x0020;
// Without it, thousands are separated with ",".
inline constexpr DWORD UDS_NOTHOUSANDS = 0x0080;

// wParam the buddy; returns the previous one.
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
// wParam the low end, lParam the high end.
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
// wParam, lParam: int* for the low and high ends.
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
// lParam the position, clamped into the range; returns the previous one.
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;

// Sent to the parent (WM_NOTIFY) before a step: iPos the position, iDelta
// the step, which the parent may change; a non-zero answer cancels it.
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};

namespace detail {
void register_up_down();
} // namespace detail

} // namespace ui
