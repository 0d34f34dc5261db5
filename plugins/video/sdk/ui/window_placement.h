// Where the plug-in's windows reopen: the stored placement of a top-level
// window and its stored outer size, applied only while the player remembers
// window positions; and the six-field placement record of a dialog, applied
// relative to its owner, scaled for the DPI and kept strictly inside the work
// area (no frame sticks out). Main thread; nothing here blocks.
#pragma once

#include "platform/ui/core/types.h"
#include "plugins/video/sdk/window_records.h"
#include "uilib/dialog/dialog_helpers.h"

namespace deridod_sdk {

// The player's remember-window-positions switch. Throws
// exception_service_not_found when the player publishes no such object; a
// read that fails or delivers nothing counts as on.
bool RememberWindowPositions();

// The placement cfg_window_placement_read stores for the window: empty
// (all zero) when remembering is off or the window's place cannot be read;
// show command 0 for a hidden window. Throws as RememberWindowPositions.
WindowPlacement WindowPlacementOf(ui::HWND window);
// Applies a stored placement; false when remembering is off, the length
// field is not 44, the show command is 0, the normal rectangle lies on no
// monitor or is over four times wider or higher than all monitors together,
// or the window cannot be placed. Throws as RememberWindowPositions.
bool ApplyWindowPlacement(const WindowPlacement& placement, ui::HWND window);

// The stored placement variable (page_settings::cfg_window_placement):
// stores the window's placement; true when a valid one was stored.
template <class Var> bool cfg_window_placement_read(Var& variable, ui::HWND window) {
    variable.set(WindowPlacementOf(window));
    return variable.get().length == kWindowPlacementSize;
}
// True when the stored placement was applied.
template <class Var> bool cfg_window_placement_apply(const Var& variable, ui::HWND window) {
    return ApplyWindowPlacement(variable.get(), window);
}

// Stores the window's outer width and height, or 0 and 0 when remembering
// is off or the window rectangle cannot be read.
void cfg_window_size_read(cfg_window_size& variable, ui::HWND window);
// Resizes the window to the stored size without moving, reordering or
// activating it; false when remembering is off, nothing is stored or the
// window cannot be sized.
bool cfg_window_size_check(const cfg_window_size& variable, ui::HWND window);

// True when the record was unset (width and height -1) and now holds the
// defaults: 610 x 350 client pixels at 96 dpi, no position.
bool window_placement_default(window_position_t& record);
// Positions the window from the record (see window_position_apply), kept
// inside the work area by ClampToWorkArea; true when it was positioned.
bool window_placement_apply(const window_position_t& record, ui::HWND window);
// Moves rect into the work area of the monitor nearest to reference: right
// edge, then bottom, then left, then top, so that a rectangle larger than
// the area ends with its left and top edges on the area's. Nothing when the
// monitor cannot be read.
void ClampToWorkArea(ui::RECT& rect, const ui::RECT& reference);

// Fills the record from the window's client area (size, place relative to
// the owner's window rectangle or on the screen without owner, DPI) and
// forgets the window (window becomes null) in every case. Nothing is written
// for a null window or an empty client area.
void window_position_capture(ui::HWND& window, window_position_t& record);

} // namespace deridod_sdk
