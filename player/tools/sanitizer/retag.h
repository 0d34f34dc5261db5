// The tag sanitizer's rewrite of one file: its fields filtered through the
// keep filter and, for a file of one track, every tag removed before the
// kept fields are written again.
//
// A file whose tags can be removed is never changed in place: the new file
// is made beside it as "temp-<32 hex digits>.tmp.<extension>" (created
// exclusively; the extension keeps the file's type, so its own tag writer
// handles the copy), stripped, given its kept fields, and only then moved
// over the original under the file lock manager's write lock. Any failure
// before the move leaves the original untouched and removes the copy.
//
// Threads: the job's worker thread, one file at a time.
#pragma once

#include <string>

#include "player/tools/sanitizer/field_filter.h"
#include "sdk/input/input.h"

namespace tag_sanitizer {

struct retag_timing {
    // How long creating the copy waits for another copy of the same name to
    // go away.
    double create_seconds = 1.0;
    // How long the move waits while the original is busy (its write lock not
    // granted, or the file held by another program).
    double move_seconds = 10.0;
};

// The path of the copy made beside path.
std::string retag_temp_path(const char* path);

// Filters and rewrites the tags of the file at path; allStripped tells
// whether every tag was removed on the way. Returns the file's info writer
// when it is still open (files of several tracks, and formats whose tags
// cannot be removed), else none. Errors propagate: std::runtime_error
// "Invalid subsong count" and "Unexpected subsong count change!", the
// exception_io family, exception_aborted.
service_ptr_t<input_info_writer> retag_file(const char* path, const keep_filter& filter, bool& allStripped,
                                            tamberlyne_io::abort_callback& abort,
                                            const retag_timing& timing = {});

} // namespace tag_sanitizer
