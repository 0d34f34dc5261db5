// The combo-box half of a drop-down history: filling a box with the items,
// adding what was typed, and the box's context menu. The list itself is
// cfg_dropdown_history (sdk/dropdown_history.h). Main thread; the context
// menu blocks while it shows.
#pragma once

#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/sdk/dropdown_history.h"

// Empties the box's list and fills it with the items, newest first; the
// box's text stays.
void dropdown_history_setup(cfg_dropdown_history& history, ui::HWND combo);
// Adds text to the history and refills the box; true when it was known.
bool dropdown_history_add(cfg_dropdown_history& history, ui::HWND combo, const std::string& text);
// Removes the item equal to the box's text and refills the list; true when
// one was removed.
bool dropdown_history_remove_current(cfg_dropdown_history& history, ui::HWND combo);
// Shows "Wipe history" (and "Remove this history item" while the box holds
// text) at (x, y), or at the box's centre for a keyboard request (x and y
// -1), and runs the choice; true when it acted.
bool dropdown_history_on_context_menu(cfg_dropdown_history& history, ui::HWND combo, int x, int y);
