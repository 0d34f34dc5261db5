// Pointer shapes: the system's shared cursors and the one shown now.
// Owner thread of the windows (the backend shows the shape).
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

// Resource names of the shared cursors, as LoadCursor takes them.
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(32512);
inline const char* const IDC_HAND = reinterpret_cast<const char*>(32649);
inline const char* const IDC_SIZEALL = reinterpret_cast<const char*>(32646);
// The sizing arrows: north-west to south-east, north-east to south-west,
// west-east, north-south.
inline const char* const IDC_SIZENWSE = reinterpret_cast<const char*>(32642);
inline const char* const IDC_SIZENESW = reinterpret_cast<const char*>(32643);
inline const char* const IDC_SIZEWE = reinterpret_cast<const char*>(32644);
inline const char* const IDC_SIZENS = reinterpret_cast<const char*>(32645);

// A shared cursor (instance null) by its identifier; null for one the layer
// does not have or a named resource.
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
// Shows the cursor (null hides the pointer: the backend is told shape 0)
// and returns the one before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

} // namespace ui
