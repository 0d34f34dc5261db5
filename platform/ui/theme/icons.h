// The system icons (information, question, warning, error), drawn by the
// classic painter at 32 x 32 pixels. Owner thread of the DC.
#pragma once

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {

struct icon_tag;
using HICON = icon_tag*;

// Resource names of the system icons, as LoadIcon takes them.
inline const char* const IDI_HAND = reinterpret_cast<const char*>(32513);
inline const char* const IDI_QUESTION = reinterpret_cast<const char*>(32514);
inline const char* const IDI_EXCLAMATION = reinterpret_cast<const char*>(32515);
inline const char* const IDI_ASTERISK = reinterpret_cast<const char*>(32516);
inline const char* const IDI_ERROR = IDI_HAND;
inline const char* const IDI_WARNING = IDI_EXCLAMATION;
inline const char* const IDI_INFORMATION = IDI_ASTERISK;

// Any thread. A system icon for a null instance and one of the names above;
// null for anything else (modules carry no icon resources here). The handle
// lives for the whole process.
HICON LoadIcon(HINSTANCE instance, const char* name);
// Draws the icon with its top left at (x, y); FALSE for an unknown icon or
// an invalid DC.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// Draws the icon scaled to cx x cy with its top left at (x, y); a size of 0
// is the icon's own. FALSE for an unknown icon or an invalid DC.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy);
// 32 at 96 dpi.
inline constexpr int system_icon_size = 32;

} // namespace ui
