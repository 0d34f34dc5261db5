// The tag sanitizer's command and its options dialog: the fields to keep,
// what happens to the embedded pictures, and three field fixes. OK stores
// the options and starts the job behind a progress window.
//
// Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/metadb/metadb.h"

namespace tag_sanitizer {

namespace dialog_res {
inline constexpr int dialog = 708;
inline constexpr int fields = 1002;
inline constexpr int remove_all = 1007;
inline constexpr int keep_front = 1008;
inline constexpr int move_front = 1009;
inline constexpr int cover_names = 1010;
inline constexpr int keep_replaygain = 1004;
inline constexpr int shorten_dates = 1005;
inline constexpr int drop_single_disc = 1006;
} // namespace dialog_res

// The command of the track context menu.
inline constexpr GUID sanitizer_command_guid = {
    0xC24B5125, 0xAD58, 0x4DFD, {0x99, 0x76, 0xFF, 0xBE, 0xBA, 0xAD, 0xC9, 0x79}};

// The context-menu group that holds the command.
inline constexpr GUID sanitizer_group_guid = {
    0x72F171A8, 0x2145, 0x4C49, {0x80, 0xD4, 0x9D, 0x71, 0xDB, 0xBE, 0x08, 0x0E}};

// Opens the dialog for the tracks. Throws exception_win32 when the window
// cannot be made.
ui::HWND sanitizer_dialog(ui::HWND parent, metadb_handle_list_t tracks);

} // namespace tag_sanitizer
