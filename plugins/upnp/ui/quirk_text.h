// The quirk file as the streaming page edits it: read whole for display,
// written back as UTF-8 with a byte-order mark through a temporary file, so
// that a failed write leaves the old file as it was.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tlyn::UPnP {

// The file's text as UTF-8; the default quirk text when it cannot be read
// (missing, above 128 MiB, unreadable). Never throws for the file's sake.
std::string readQuirkText(const std::string& path);

// Writes one block to a descriptor: bytes written, or -1 with errno set.
using quirkWriter = std::function<long(int fd, const char* data, std::size_t size)>;

// Writes EF BB BF and the text to "<path>.tmp", flushes it to the disk and
// renames it over path. On failure the temporary is removed, path is left as
// it was and tamberlyne_io::exception_io is thrown. The writer is the system
// call unless a test puts in its own. Main thread.
void writeQuirkFile(const std::string& path, const std::string& text, const quirkWriter& writer = {});

} // namespace tlyn::UPnP
