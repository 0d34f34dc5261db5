// What the cookie dialogs share: placing a dialog over its owner and the
// pop-up message they report failures with. Main thread.
#pragma once

#include <string>

#include "platform/ui/core/types.h"

namespace inet {

// Centres the dialog on its owner's window rectangle (nothing without one).
void CentreOnOwner(ui::HWND dialog);

// The message pop-up owned by the dialog, titled with the plug-in's display
// name.
void ShowDialogMessage(ui::HWND dialog, const std::string& text);

} // namespace inet
