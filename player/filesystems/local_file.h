// The file object of the "file://" file system: one open descriptor with its
// own 64-bit position, reads and writes at that position, and stats, times
// and flushing from the descriptor.
//
// Sharing: an open for reading lets others read but not write, and an open
// for writing (which only lets others read) therefore keeps out every open
// that asks to read or write as well. This platform has no sharing modes, so the
// object holds an advisory lock (flock) that follows them - shared for
// reading, exclusive for writing - and a conflicting open fails with
// exception_io_sharing_violation, as other programs' holds do elsewhere, so
// the timed opens have something to wait out.
//
// One caller at a time; only the reference count may be touched from
// several threads.
#pragma once

#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

// How an open for writing finds its file.
enum class local_create_mode {
    open_existing, // the file must exist
    create_always, // created, or emptied when it exists
};

// Opens path (a native path) for reading. Missing: exception_io_not_found; a
// folder: exception_io_denied; held for writing: exception_io_sharing_violation.
file_ptr local_file_open_read(const char* native_path, const t_filestats2& stats_hint);
// Opens for reading and writing. A file that nobody may write to:
// exception_io_denied_readonly. Emptying an existing file happens only once
// the lock is held, so a refused open leaves the content alone.
file_ptr local_file_open_write(const char* native_path, local_create_mode mode,
                               const t_filestats2& stats_hint);
// Takes over an open descriptor (for a file made by other means, such as a
// temporary file), for reading and writing.
file_ptr local_file_from_descriptor(int fd, const char* native_path, const t_filestats2& stats_hint);

} // namespace tamberlyne_io
