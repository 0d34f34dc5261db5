// The format-from-other-fields dialog: a new value of one field for every
// track from a title-formatting script run on the tracks' other fields (with
// the Properties dialog's pending edits), previewed as it is typed.
//
// Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "player/properties/tabs/field_tools.h"
#include "sdk/titleformat/titleformat.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CListControlOwnerData;

namespace MultiProperties {

namespace format_res {
inline constexpr int dialog = 240;
inline constexpr int script = 1265;
inline constexpr int syntax_help = 1024;
inline constexpr int list = 1111;
} // namespace format_res

// "%list_index%" (row index + 1, zero-padded to the digits of the count) and
// "%list_total%" over the row's info; other fields go through to the info.
std::string format_row_text(const format_row& row, std::size_t index, std::size_t count,
                            const titleformat_object& script);

// Opens the dialog for the field named title. done gets 1 after OK (the
// values are in the rows), 0 after Cancel, closing, or a window that could
// not be made (then logged).
ui::HWND format_from_other_fields_dialog(ui::HWND parent, std::shared_ptr<format_rows> rows, std::string title,
                                         std::function<void(int)> done);

// The dialog's preview list, for tests; null for other windows.
CListControlOwnerData* format_dialog_list(ui::HWND dialog);

} // namespace MultiProperties
