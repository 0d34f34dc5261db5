// Where dialogs open: a remembered size and position relative to the owner,
// scaled for the window's DPI, cascaded away from windows already at that
// place and kept inside the work area. Main thread.
#pragma once

#include <cstdint>

#include "platform/ui/core/types.h"

// A dialog's remembered placement, 24 bytes as the dialog-position settings
// store it: the client size (-1: not remembered), the client area's place
// relative to the owner's top-left corner, or the screen without owner
// (position_unset: not remembered), and the DPI the values were taken at
// (0: unknown, never scaled).
struct window_position_t {
    static constexpr int32_t position_unset = INT32_MIN;
    int32_t width = -1;
    int32_t height = -1;
    int32_t x = position_unset;
    int32_t y = position_unset;
    uint32_t dpiX = 0;
    uint32_t dpiY = 0;
};
static_assert(sizeof(window_position_t) == 24);

// Places the window as the record says (a size only for a window with a
// thick frame); false when the window has an empty client area or a call
// fails.
bool window_position_apply(const window_position_t& record, ui::HWND window);
// The record of the window as it stands: its client size, the client area's
// place relative to the owner's window rectangle (the screen without owner)
// and the window's DPI. False when the window has an empty client area.
bool window_position_capture(ui::HWND window, window_position_t& out);
// The window rectangle.
bool window_rect_restored(ui::HWND window, ui::RECT& out);
// The client rectangle on the screen; false when it is empty.
bool window_client_rect_on_screen(ui::HWND window, ui::RECT& out);
// The window rectangle around a client rectangle, with the window's styles.
bool window_adjust_for_frame(ui::HWND window, ui::RECT& rect);
// Moves the rectangle into the work area of the monitor nearest to the
// reference rectangle, the window's frame allowed beyond it; the left and
// top edges win when the rectangle is larger than the area. Nothing when the
// monitor cannot be read.
void window_clamp_to_work_area(ui::RECT& rect, const ui::RECT& reference, ui::HWND window);
