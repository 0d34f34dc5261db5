// The multi-track value editor: a modeless dialog with one row per track and
// one column per field, whose cells edit the fields handed to it.
//
// Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "player/properties/fields/field_model.h"

#include <functional>
#include <string>
#include <vector>

class CListControlOwnerData;

namespace MultiProperties {

inline constexpr int value_editor_dialog_id = 233;
inline constexpr int value_editor_list_id = 1269;

// Opens the dialog on the fields (edited in place) with one item name per
// track. done gets 1 for OK after at least one edit, 2 for OK without edits
// and for Cancel, once the window is disabled and before it is destroyed.
// Throws exception_win32 when the window cannot be made.
ui::HWND value_editor_dialog(ui::HWND parent, const fieldList_t& fields, const fieldInfo_t& info,
                             std::vector<std::string> itemNames, std::function<void(int)> done);

// The dialog's list, for tests; null for other windows.
CListControlOwnerData* value_editor_list(ui::HWND dialog);

// The module handle of the dialog's template.
ui::HINSTANCE value_editor_module();

} // namespace MultiProperties
