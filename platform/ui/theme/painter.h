// Inside the theme module: the drawing pieces the classic frame controls
// and the themed parts share. Not for users of the layer.
#pragma once

#include "platform/ui/gdi/gdi_types.h"

namespace ui::detail {

// The square a check box or radio button is drawn in: 13 pixels at 96 dpi,
// at the left of the rectangle, centred vertically.
RECT glyph_square(const RECT& r);
// A check mark three pixels thick inside a 13-pixel box.
void check_mark(HDC dc, const RECT& box, COLORREF color);
// A filled circle with a one-pixel ring, anti-aliased.
void disc(HDC dc, const RECT& box, COLORREF fill, COLORREF ring);
// A one-pixel frame.
void frame(HDC dc, const RECT& r, COLORREF color);

} // namespace ui::detail
