// The auto-fill values dialog: a pattern read out of each track's file name,
// clipboard line or script result, previewed with one row per track, and on
// OK written into a working copy of the Properties dialog's field list.
//
// Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "player/properties/fields/field_model.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_io.h"

#include <functional>
#include <memory>

class CListControlOwnerData;

namespace autofill {

namespace dialog_res {
inline constexpr int dialog = 232;
inline constexpr int source = 1275;
inline constexpr int script = 1077;
inline constexpr int paste = 1270;
inline constexpr int pattern = 1265;
inline constexpr int list = 1111;
inline constexpr int capitalize = 1267;
inline constexpr int source_separator = 1303;
inline constexpr int pattern_separator = 1304;
inline constexpr int preview_separator = 1307;
// The timer of the pending preview refresh and its pause.
inline constexpr unsigned refresh_timer = 666;
inline constexpr unsigned refresh_ms = 200;
} // namespace dialog_res

// Opens the dialog. fields is the working copy that OK fills; done gets 1
// after OK, 2 after Cancel or closing. infoSource applies the pending edits
// for the other-fields source and may be empty. Throws exception_win32 when
// the window cannot be made.
ui::HWND CAutoFillDialog_open(ui::HWND parent, metadb_handle_list_t tracks, service_ptr_t<file_info_filter> infoSource,
                              std::shared_ptr<MultiProperties::fieldList_t> fields,
                              const MultiProperties::fieldInfo_t& info, std::function<void(int)> done);

// The dialog's preview list, for tests; null for other windows.
CListControlOwnerData* autofill_dialog_list(ui::HWND dialog);

} // namespace autofill
