// What a renderer that draws on a window of the window system's own asks of
// its canvas: the canvas's native subwindow (the window layer keeps it at
// the canvas's place) and the display to open for drawing on it.
#pragma once

#include "platform/ui/core/types.h"

namespace graph {

// Sent to the canvas window: wparam 1 makes its native subwindow and
// answers its id (0 where the window layer has none, as when headless);
// wparam 0 gives it back, so that the layer's painting shows again.
ui::UINT NativeSurfaceMessage();

} // namespace graph
