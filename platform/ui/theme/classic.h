// The classic look: frame controls and 3-D edges in the system colours,
// drawn without visual styles. Owner thread of the DC; an invalid DC or a
// type not listed returns FALSE and draws nothing.
#pragma once

#include "platform/ui/gdi/gdi_types.h"

namespace ui {

// DrawFrameControl.
inline constexpr UINT DFC_BUTTON = 4;
inline constexpr UINT DFCS_BUTTONCHECK = 0x0000;
inline constexpr UINT DFCS_BUTTONRADIO = 0x0004;
inline constexpr UINT DFCS_BUTTONPUSH = 0x0010;
inline constexpr UINT DFCS_INACTIVE = 0x0100;
inline constexpr UINT DFCS_PUSHED = 0x0200;
inline constexpr UINT DFCS_CHECKED = 0x0400;
inline constexpr UINT DFCS_HOT = 0x1000;

// DrawEdge.
inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;

// DFC_BUTTON with DFCS_BUTTONPUSH, DFCS_BUTTONCHECK or DFCS_BUTTONRADIO, and
// the DFCS_CHECKED, DFCS_PUSHED, DFCS_HOT and DFCS_INACTIVE states. A check
// box or radio button is drawn in a square at the left of the rectangle.
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
// Up to two one-pixel borders on the sides named, the outer one first.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

} // namespace ui
