// ASX playlists (also WAX and WVX): XML documents rooted in "asx" whose
// "entry" elements name alternative stream references, with titles, authors
// and the like at the playlist and the entry level. Nested playlists are
// followed through "entryref" elements and references to ".asx" and ".wax"
// files, at most two levels below the file opened.
#pragma once

#include <exception>

#include "sdk/playlist/playlist_loader.h"

namespace asx {

// Nesting went deeper than two levels below the file opened. No I/O error:
// it ends the whole read.
class exception_asx_recursions : public std::exception {
public:
    const char* what() const noexcept override { return "Too many recursions"; }
};

// Reads the playlist at path (from f when given, rewound first; else opened
// here) at nesting depth depth, handing every entry to callback. Files of
// 256 KiB or more and files without an "asx" element:
// exception_io_unsupported_format. A nested playlist that cannot be read is
// reported on the console and skipped. From a remote file system, references
// that lead off its server to anything but a web or streaming address are
// dropped, and nested playlists are followed only over http and https or on
// the same server. Blocks; the caller's thread.
void parse_file(const char* path, const tamberlyne_io::file_ptr& f, playlist_loader_callback& callback,
                tamberlyne_io::abort_callback& abort, unsigned depth);

} // namespace asx
