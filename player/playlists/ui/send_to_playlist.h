// Send to playlist: a context-menu command that copies the selected tracks
// into a playlist the user names in a small modeless dialog, creating the
// playlist when no unlocked one has that name. Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/metadb/metadb.h"

namespace tlyn_playlists {

// Opens a dialog (668) for a copy of the tracks, owned by owner; several may
// be open at once. The dialog frees itself with its window. Null when the
// window cannot be made.
ui::HWND show_send_to_playlist(const metadb_handle_list_t& tracks, ui::HWND owner);

} // namespace tlyn_playlists
