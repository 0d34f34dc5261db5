// The three small dialogs that choose the fields (and, for the main menu's
// export, the records) of a statistics export or import, and the runs behind
// their OK buttons. The dialogs are modeless, owned by the main window, and
// delete themselves when destroyed. Main thread.
#pragma once

#include <cstdint>

#include "platform/ui/core/types.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/metadb.h"

namespace playcount {

// Templates and controls of the dialogs.
namespace stats_dialog_res {
inline constexpr int export_dialog = 101;
inline constexpr int import_dialog = 102;
inline constexpr int export_selected_dialog = 103;
inline constexpr int separator_type = 1001;
inline constexpr int separator_fields = 1002;
inline constexpr int library_only = 1003;
inline constexpr int full_backup = 1004;
// The field boxes 1005..1009: count, first played, last played, added,
// rating.
inline constexpr int first_field = 1005;
inline constexpr int last_field = 1009;
// The module the templates are registered under.
ui::HINSTANCE module();
} // namespace stats_dialog_res

// Main menu: the export of the library's records or of every record. A
// dialog that cannot be made is told in a popup; null then.
ui::HWND open_export_dialog();
// Context menu: the export of the tracks' records; as above.
ui::HWND open_export_selected_dialog(const metadb_handle_list_t& tracks);
// Main menu: asks for a file, opens it and shows the import dialog for it;
// the dialog, or null when none was shown.
ui::HWND startStatsImport();
// The import dialog for an opened file; throws exception_io (or the window
// layer's failure) when it cannot be made.
ui::HWND open_import_dialog(tamberlyne_io::file_ptr file);

} // namespace playcount
