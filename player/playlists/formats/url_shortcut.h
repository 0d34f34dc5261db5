// Internet shortcut files (".url"): an ini-style text whose "URL" key in the
// "InternetShortcut" section names an address, opened as if the address
// itself had been opened.
#pragma once

#include "sdk/playlist/playlist_loader.h"

namespace url_shortcut {

// Reads the shortcut in f (the file at path) and processes its target as a
// playlist, else as tracks, a folder or an archive, handing the entries to
// callback as entries from a playlist. No f, or no such key:
// exception_io_data. A shortcut from a remote file system is followed only
// to a web or streaming address or on its own server; otherwise it gives
// nothing and says so on the console. Blocks; the caller's thread.
void open(const char* path, const tamberlyne_io::file_ptr& f, playlist_loader_callback& callback,
          tamberlyne_io::abort_callback& abort);

} // namespace url_shortcut
