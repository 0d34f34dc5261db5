// The progress bar ("msctls_progress32"): a range, a position shown as the
// filled part of the bar, and a state that colours it. With PBS_MARQUEE it
// shows no position: PBM_SETMARQUEE runs a block across the bar instead.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr const char* PROGRESS_CLASS = "msctls_progress32";

// Each returns the previous value (PBM_SETRANGE32: the old range, low and
// high words). Positions outside the range are clamped into it.
inline constexpr DWORD PBS_MARQUEE = 0x08;

inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
// wParam TRUE starts the marquee, moving it every lParam ms (0: 30 ms), FALSE
// stops it; nothing without PBS_MARQUEE. Returns TRUE.
inline constexpr UINT PBM_SETMARQUEE = WM_USER + 10;
inline constexpr UINT PBM_SETSTATE = WM_USER + 16;
inline constexpr UINT PBM_GETSTATE = WM_USER + 17;
inline constexpr WPARAM PBST_NORMAL = 1;
inline constexpr WPARAM PBST_ERROR = 2;
inline constexpr WPARAM PBST_PAUSED = 3;

namespace detail {
void register_progress_bar();
} // namespace detail

} // namespace ui
