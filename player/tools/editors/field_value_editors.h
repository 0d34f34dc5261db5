// The editors of one metadata field of the Properties dialog: the one-track
// editor (a value box) and the many-track editor (a common value, or one row
// per track). Both edit a working copy of the field, which the caller adopts
// when done gets 1.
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

namespace editor_res {
inline constexpr int single_dialog = 110;
inline constexpr int multi_dialog = 688;
inline constexpr int name_box = 1019;
inline constexpr int single_value_box = 1020;
inline constexpr int multi_value_hint = 1168;
inline constexpr int pages = 1255;
inline constexpr int multi_value_box = 1077;
inline constexpr int multi_list = 1254;
inline constexpr int accelerators = 234;
inline constexpr int next_page = 40067;
inline constexpr int previous_page = 40068;
} // namespace editor_res

// A value text as the editors' list and summary show it: cut at its first
// line break, or after 500 characters, with " (...)" when cut.
std::string editor_cell_text(const std::string& text);

// Opens the one-track editor on field (its track 0). done gets 1 after OK
// with a change, 2 otherwise, before the window goes. Throws exception_win32
// when the window cannot be made.
ui::HWND CFieldValueEditorSingle_open(ui::HWND parent, metaFieldPtr field, const fieldInfo_t& info,
                                      std::function<void(int)> done);

// Opens the many-track editor on field, with one label per track for the
// item column. Values change as the user edits; done gets 1 after OK with a
// change, 2 otherwise.
ui::HWND CFieldValueEditorMulti_open(ui::HWND parent, metaFieldPtr field, const fieldInfo_t& info,
                                     std::vector<std::string> labels, std::function<void(int)> done);

// The many-track editor's list, for tests; null for other windows.
CListControlOwnerData* field_value_editor_list(ui::HWND dialog);

// Whether a key message belongs to an open many-track editor and was turned
// into one of its page commands.
bool field_value_editor_translate(const ui::MSG& msg);

} // namespace MultiProperties
