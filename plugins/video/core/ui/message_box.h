// The plug-in's message boxes on the window layer: the player's modal box
// under the owner window, its first dialog window placed by
// PlaceMessageBox (program_services.h) as it is activated. The window module
// makes this the program services' way of showing a box as it loads.
// Main thread.
#pragma once

#include <string>

namespace deridod_ui {

// Shows the box and returns the button pressed once it closed. owner is a
// window of the layer, or null for the player's main window.
int RunMessageBox(const std::string& text, unsigned style, void* owner, const std::string& caption);

} // namespace deridod_ui
