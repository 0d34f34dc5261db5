// Auto-complete for edits: as the user types a path, a drop-down list under
// the edit offers the names in that folder that start with what follows the
// last "/". Up and Down pick one, Enter puts its path in the edit, Escape
// closes the list; while it is open those keys belong to the edit, not to
// the dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/types.h"

namespace ui {

using HRESULT = int32_t;

// Files and folders of the file system only.
inline constexpr DWORD SHACF_FILESYS_ONLY = 0x00000010;

// Owner thread of the edit. 0 (S_OK) when the edit now completes; a
// negative error for a window that is not one of this thread's.
HRESULT SHAutoComplete(HWND edit, DWORD flags);

namespace detail {
// The names the edit's list shows now; empty while it is closed.
std::vector<std::string> auto_complete_items(HWND edit);
} // namespace detail

} // namespace ui
