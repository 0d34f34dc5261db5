// Playlists of older profiles, taken over into the playlist manager: layout
// 1.4 ("playlists-v1.4") and the earlier layouts ("playlists-v1.3",
// "playlists"), each an "index.dat" listing the playlists (names, properties,
// which KBL files hold the items) beside those KBL files. The old folders are
// only read.
//
// The imports read on the calling thread (a worker of the import job) and
// then replace every playlist of the manager on the main thread, waiting for
// that step. What they cannot read they skip or give up silently.
#pragma once

#include "sdk/filesystem/filesystem.h"

namespace playlist_import {

// Layout 1.4 from folder (a path of fs). A missing or damaged index leaves
// the playlists as they are; part files that cannot be read are skipped.
// False when the index is there but cannot be read.
// abort: exception_aborted before a playlist is read, nothing changed.
bool import_v14(tamberlyne_io::filesystem& fs, const char* folder, tamberlyne_io::abort_callback& abort);
// The earlier layouts (index versions 1 to 4) from folder; at most 4096
// playlists. Any failure of the index leaves the playlists as they are and
// answers false; a folder without an index answers true.
bool import_old(tamberlyne_io::filesystem& fs, const char* folder, tamberlyne_io::abort_callback& abort);

// What an old profile holds, taken over: playlists from "playlists-v1.4",
// else "playlists-v1.3", else "playlists" (the first that is a folder), then
// the index data of "index-data" when that folder is there. profile is a
// local path or "file://" URL. Blocks; a worker thread or the main thread.
void import_old_config(const char* profile, tamberlyne_io::abort_callback& abort);

} // namespace playlist_import
