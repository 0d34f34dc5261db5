// The playlist store's own file of one playlist's items: UTF-8 text with the
// byte-order mark, one line per item, "path" or "path<TAB>subsong" (subsong
// not 0), LF after each. In portable mode local files near the program are
// written as "./rest" or "../rest". The playlist store is the only user.
#pragma once

#include <cstddef>

#include "sdk/service/abort_callback.h"
#include "sdk/metadb/metadb.h"

namespace kblite {

// Writes the items to path through "<path>.new.tmp", which then replaces
// path (a sharing violation on the move is retried for up to a second). Every
// byte below 0x20 in a path is written as "_". Throws the file system's
// exceptions; the old file stays whole when writing fails. Any thread.
void save(const char* path, const metadb_handle_list_t& items, tamberlyne_io::abort_callback& abort);

// What a load did beside its result.
struct load_report {
    // Threads that converted lines, the calling thread included.
    std::size_t workers = 0;
    // Lines left out because their subsong is no 32-bit decimal number.
    std::size_t skipped = 0;
};

// The items of the file at path, in file order. Files of many lines are
// converted on up to four threads (the calling one included; max_workers
// lowers the limit). A line whose
// subsong is no 32-bit decimal number is left out with a console line naming
// the file and the line. A missing file throws exception_io_not_found, an
// unreadable one the file system's other exceptions. Blocks; any thread.
metadb_handle_list_t load(const char* path, tamberlyne_io::abort_callback& abort,
                          load_report* report = nullptr, std::size_t max_workers = 4);

// Threads that convert a file of so many lines on a machine with so many
// hardware threads: one below 10,000 lines, else one per 5,000 lines, at most
// the hardware threads and at most four.
std::size_t worker_count(std::size_t lines, std::size_t hardware_threads);

} // namespace kblite
