// Finding and removing the ID3v2 tags that precede the audio data of a file
// (several may follow each other), for the tag sanitizer.
//
// Calls on the file are not cancellable (they pass the no-op abort token);
// one thread at a time per file.
#pragma once

#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

// The size of the ID3v2 tag starting at offset, header (and trailer) included;
// 0 when there is none or when it would run past the end of the file. The
// file is left after the tag, or back at offset when there is none.
t_filesize id3v2_tag_size_at(file* f, t_filesize offset);

// Supplies the file the audio after the tags is copied into.
class id3v2_destination_provider {
public:
    // True with out set when the caller wants the result in a file of its own
    // (it replaces the original with it afterwards); false to rewrite the
    // original in place.
    virtual bool get_destination(file_ptr& out, abort_callback& abort) = 0;

protected:
    ~id3v2_destination_provider() = default;
};

// Removes every ID3v2 tag at the start of f and sets removed to their total
// size. Nothing is moved when there is no tag or when the file is only tags.
// In place, the rest of the file goes through "tempmem://" (up to 16 MiB) or
// "tempfile://" and is written back over f, which is emptied in between: a
// failure then leaves f cut short. Throws exception_io_object_not_seekable
// and exception_io_no_length for streams.
void id3v2_strip_leading(id3v2_destination_provider& destination, file_ptr& f, t_filesize& removed);

} // namespace tamberlyne_io
