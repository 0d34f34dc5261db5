// Inside the controls: the vertical scroll bar a tree or list view shows at
// its right edge while its rows do not all fit. Not for users of the layer.
#pragma once

#include "platform/ui/core/types.h"

namespace ui::detail {

// The bar's width.
inline constexpr int view_scroll_width = 17;

// Shows the view's bar for rows 0..total-1 of which shown fit from top, or
// hides it when they all fit. The bar stands from y top_edge to the bottom.
void update_view_scroll(HWND view, int total, int shown, int top, int top_edge);
// The view's bar, or null while it has none.
HWND view_scroll_bar(HWND view);
// True when the bar is the view's and shows.
bool view_scroll_shown(HWND view);
// The first row after a WM_VSCROLL from the view's bar, kept inside the
// rows. A thumb drag reads the bar's track position, which is not bound to
// the message's 16 bits.
int view_scroll_top(HWND view, WPARAM code, int top, int total, int shown);
// The rows a WM_MOUSEWHEEL of delta moves a view showing shown rows by, as
// the system's wheel lines say (positive: down); rest keeps the part of a
// notch not yet turned into a row, for the next turn.
int view_wheel_rows(int& rest, int delta, int shown);

} // namespace ui::detail
