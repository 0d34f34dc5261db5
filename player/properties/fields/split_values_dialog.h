// The small modeless dialog that asks how to split values: the separators,
// one per line, and whether line breaks split as well. Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "player/properties/fields/value_transforms.h"

#include <functional>
#include <memory>

namespace MultiProperties {

inline constexpr int split_values_dialog_id = 694;
inline constexpr int split_separators_edit = 1077;
inline constexpr int split_lines_check = 1165;

// Opens the dialog with the stored settings. On OK the request is filled,
// the settings stored and done gets 1; Cancel gives 2. Throws
// exception_win32 when the window cannot be made.
ui::HWND split_values_dialog(ui::HWND parent, std::shared_ptr<split_settings> request,
                             std::function<void(int)> done);

} // namespace MultiProperties
