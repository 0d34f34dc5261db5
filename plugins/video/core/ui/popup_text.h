// A long text in the player's popup message window (its read-only text box),
// in a font of the caller's choice: aligned tables in a fixed-pitch font.
// Main thread.
#pragma once

#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace deridod_ui {

// Shows the UTF-8 text under the owner (null: the player's main window)
// titled title. With a font, the popup's text box shows the text in a copy
// of it, which the box keeps until it goes: the caller's font may go first.
void ShowPopupText(ui::HWND owner, const std::string& text, const std::string& title, ui::HFONT font);

} // namespace deridod_ui
