// Whole-file writes that a reader never sees half done: the new content goes
// to a new file beside the target, which is then renamed over it.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace platform {

// Writes all size bytes to fd, going on after interruptions. 0 or the errno
// value of the failing write.
int write_all(int fd, const void* data, std::size_t size);

// Replaces target's content with bytes: a new file "<target>.XXXXXX" with the
// permission bits mode (flushed to the disk first when sync is set), renamed
// over target. 0 or the errno value of the failing step; on failure target is
// as it was and the new file is gone. Blocks on file I/O; any thread.
int replace_file_contents(const std::string& target, const std::string& bytes, mode_t mode,
                          bool sync = false);

// The process's file mode creation mask, read without setting it (setting it
// to read it would change it for every other thread meanwhile); 022 when it
// cannot be read. Any thread.
mode_t creation_mask();

} // namespace platform
