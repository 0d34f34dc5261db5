// The flows behind the File and Edit commands that need a dialog or work in
// the background. Each starts on the main thread, returns at once and
// finishes from the dialog's or the worker's completion on the main thread.
#pragma once

#include "sdk/metadb/metadb.h"

namespace tlyn_shell::file_flows {

enum class open_mode { replace_and_play = 0, add = 1 };

// Open... and Add files...: the chosen files into the insertion target.
void open_files(open_mode mode);
// Add folder...: the contents of the chosen folders.
void add_folder();
// Add location...: the URL or path typed into the location prompt.
void add_location();
// Load playlist...: one new playlist per chosen file, named after it.
void load_playlist();
// Rename playlist: dialog 185 for the active playlist.
void rename_active_playlist();
// Edit clean-up on the current edit context.
void remove_dead_items();
void remove_duplicates();

} // namespace tlyn_shell::file_flows

namespace tlyn {

// Save playlist...: the tracks into a playlist file of a chosen format.
void menuSavePlaylist(const metadb_handle_list_t& tracks);
// Save all playlists...: every playlist into a chosen folder.
void menuFileSaveAllPlaylists();

} // namespace tlyn
