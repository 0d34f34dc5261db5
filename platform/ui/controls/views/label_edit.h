// Inside the controls: the edit a tree or list view opens over an item's
// label. Not for users of the layer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui::detail {

// Called once when the edit ends: the text on Enter or when the edit loses
// the focus, nothing on Escape or when the control ends it cancelled. The
// edit is gone by then.
using label_edit_done = std::function<void(std::optional<std::string> text)>;

// Opens an edit child of control over label holding text (all selected) and
// gives it the focus. One per control: an open one is ended first (kept).
HWND open_label_edit(HWND control, const RECT& label, const std::string& text, HFONT font, label_edit_done done);
// The control's open edit; null when none is.
HWND label_edit_of(HWND control);
// Ends the control's open edit, keeping or cancelling its text. FALSE when
// none is open.
BOOL end_label_edit(HWND control, bool cancel);

} // namespace ui::detail
