// Drawing functions that the list and the dialogs share: the check-box and
// radio glyph, colour blending, the soft selection rectangle, anti-aliased
// lines and the separator label. They keep no state and put back the DC
// colours they change. Owner thread of the DC.
#pragma once

#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/theme/theme.h"

// Cell state bits of cell_paint_args and draw_check_glyph.
inline constexpr unsigned cell_state_hot = 1;
inline constexpr unsigned cell_state_pressed = 2; // a check box or radio: checked
inline constexpr unsigned cell_state_disabled = 4;

// The check box (or radio) glyph for the state bits: the theme's part
// centred in rect when it fits; otherwise the classic glyph, 13 × 13 at 96
// dpi scaled to the DC's dpi, centred (rect is changed to it) when rect is
// that large, else drawn in rect as it is.
void draw_check_glyph(ui::HTHEME theme, ui::HDC dc, ui::RECT& rect, unsigned state, bool radio);
// Per channel a + (b − a) × percent / 100, rounded half away from zero.
ui::COLORREF blend_colors(ui::COLORREF a, ui::COLORREF b, int percent);
// A tenth of the height at top and bottom fades from edge to middle; the
// rest is middle.
void draw_soft_rect(ui::HDC dc, ui::RECT rect, ui::COLORREF edge, ui::COLORREF middle);
// A soft rectangle whose middle is three steps lighter (light look) or darker
// (dark look) than its base edges.
void draw_selection_rect(ui::HDC dc, ui::RECT rect, bool dark, ui::COLORREF base);
// The middle colour draw_selection_rect uses.
ui::COLORREF selection_middle(bool dark, ui::COLORREF base);
// An anti-aliased line of the width; any failure (a null DC) draws nothing.
void draw_line_antialiased(ui::HDC dc, ui::POINT from, ui::POINT to, ui::COLORREF color, float width);
// The WM_PAINT handler of a label that shows its text followed by a
// horizontal etched line to its right edge.
void paint_separator_label(ui::HWND label);
