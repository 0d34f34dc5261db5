// The picture viewer the Artwork tab opens on a row's picture, registered as
// the program's image_viewer service, and the drawing of a decoded bitmap
// that the viewer and the tab's thumbnails share.
//
// Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "sdk/service/service_values.h"
#include "sdk/ui/image.h"

namespace MultiProperties {

// Draws the bitmap at its own pixel size with its top left at (x, y),
// smoothing and blending over what is there; nothing when it cannot.
void draw_bitmap_at(ui::HDC dc, const tlyn::bitmap& source, int x, int y);

// Opens a viewer window owned by owner on the encoded picture; the window
// closes itself on Escape or a click. Returns the window.
ui::HWND open_image_viewer(ui::HWND owner, tlyn::memBlock::ptr data);

// The picture of an open viewer as drawn now: its size in pixels, 0 x 0
// when the data did not decode (the viewer then shows a notice).
ui::SIZE image_viewer_shown_size(ui::HWND viewer);

} // namespace MultiProperties
