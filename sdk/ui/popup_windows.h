// Two window helpers that dialogs and pages of any component use: the
// top-level window a control lives in, which owns the dialogs the control
// opens, and bringing an existing window to the front instead of opening a
// second one. Main thread. Header only, so that only the modules that make
// windows reach the window layer.
#pragma once

#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"

// The top-level window that holds the window: the window itself when it is
// not a child; null for null or a window that is gone.
inline ui::HWND FindOwningPopup(ui::HWND window) {
    if (!ui::IsWindow(window)) return nullptr;
    while (ui::GetWindowLongPtr(window, ui::GWL_STYLE) & ui::WS_CHILD) {
        const ui::HWND parent = ui::GetParent(window);
        if (!parent) break;
        window = parent;
    }
    return window;
}

// Brings the window (or the top-level window holding it) to the front and
// makes it the active one; nothing for a window that is gone.
inline void PokeWindow(ui::HWND window) {
    ui::SetForegroundWindow(window);
}
