// Text on a DC: fonts laid out by Pango, with the DC's font, text colour,
// background colour and background mode. Lengths are in bytes of UTF-8; −1
// means up to the terminating zero. Threads and bad handles as in gdi.h.
#pragma once

#include "platform/ui/gdi/gdi_types.h"

namespace ui {

// Draws the text in the rectangle: DT_LEFT, DT_CENTER, DT_RIGHT; DT_SINGLELINE
// with DT_VCENTER; DT_WORDBREAK wraps at word boundaries; DT_END_ELLIPSIS
// ends a line that does not fit with "…", DT_PATH_ELLIPSIS puts the "…" in
// its middle instead; "&x" underlines x and "&&" draws
// "&" unless DT_NOPREFIX; clipped to the rectangle unless DT_NOCLIP. With
// DT_CALCRECT nothing is drawn: the rectangle's right and bottom are set to
// the text's extent (lines × tmHeight high). Returns the text's height, 0
// on failure.
int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format);
// Draws the text with its top left at (x, y). ETO_OPAQUE fills rect with the
// background colour first; ETO_CLIPPED clips to rect. Advances (dx) are not
// supported: it must be null.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT length,
                const int* dx);
// The width and height (tmHeight) of a single line of text.
BOOL GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);

} // namespace ui
