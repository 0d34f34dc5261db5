// Replacing the playlists' entries of files whose subsongs changed: after a
// file was re-scanned, every playlist that holds its old tracks gets its
// current ones instead, in their place.
#pragma once

#include "sdk/metadb/metadb.h"

class playlist_manager;

// Groups handles by path; in every playlist, each run of consecutive entries
// of one of those paths is replaced by that path's handles, in the order
// given. A playlist whose lock refuses the change keeps its entries. Main
// thread.
void playlist_refresh_subsongs(playlist_manager& manager, const metadb_handle_list_t& handles);
