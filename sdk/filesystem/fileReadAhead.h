// Two wrappers that stand between a decoder and the file it reads, so that
// a slow disc or network does not stall decoding:
//
// - fileReadAhead keeps a bounded buffer filled ahead of the reader by a
//   worker thread of its own, for local files and network streams alike, and
//   hands the stream's changing info to the reader together with the byte
//   offset at which it was read;
// - file_memMirrorAsync copies a whole local file into memory on a thread of
//   its own while the reader already reads the part copied so far.
//
// Both are read-only files (write and resize: exception_io_denied), used by
// one reader thread at a time like any file. The wrapped file belongs to the
// wrapper's worker from creation on.
#pragma once

#include <cstddef>

#include "sdk/filesystem/file.h"
#include "sdk/threads/main_thread_calls.h"

namespace tamberlyne_io {

class fileReadAhead {
public:
    // Wraps f behind a read-ahead of size bytes; a size of 0 gives f itself,
    // as a read-ahead of nothing is no read-ahead. The wrapper copies
    // f's stats, content type, seekability, position and extra object, and
    // its static and dynamic info when f offers them; it answers file_v2,
    // file_dynamicinfo_v2 and stream_receive. The worker runs as a background
    // task the program's exit waits for (exception_aborted when the program
    // is already shutting down) and reads in pieces of 64 KiB from a remote
    // file and 256 KiB from a local one.
    //
    // A failure of f reaches the reader once the bytes read before it have
    // been consumed, and again at every later hard seek. A seek ahead by less
    // than size bytes skips buffered data; any other seek restarts the worker
    // at the new position. Throws what f throws while being copied.
    static file_ptr create(const file_ptr& f, std::size_t size, abort_callback& abort);
};

class file_memMirrorAsync {
public:
    // Copies f into memory (1 MiB blocks, allocated for the whole size up
    // front) on a thread of its own; f is rewound first when it is not at its
    // start. Reads wait until the bytes they want are copied. When the copy
    // ends early (a read failure, or a file shorter than its stats said), a
    // waiting read gets the bytes that are there, or, when there are none,
    // the copier's failure (end of file when it had none). notify, when
    // given, is signalled on the main thread when the copy ends: code 1 when
    // all of it was copied, else 0. Destroying the mirror stops the copy and
    // waits for the thread. Throws exception_io_no_length when f's size is
    // unknown, std::bad_alloc when the memory cannot be had.
    static file_ptr open(const file_ptr& f, const completion_notify::ptr& notify, abort_callback& abort);
};

} // namespace tamberlyne_io
