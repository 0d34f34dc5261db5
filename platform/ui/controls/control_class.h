// Inside the controls: what the common controls do alike. Not for users of
// the layer.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"

namespace ui::detail {

// Registers the control's class; gone is called with every window of the
// thread that goes, so the control drops the state it keeps for it.
void register_control_class(const char* name, WNDPROC proc, void (*gone)(HWND), UINT style = 0);
// Fills the header's window, id and code and sends WM_NOTIFY to the
// control's parent; returns the parent's answer.
LRESULT notify_parent(HWND control, UINT code, NMHDR& header);

} // namespace ui::detail
