// Small text files through the file-system layer (playlist text formats,
// settings exports, report texts): reading a file of unknown encoding into
// UTF-8, cutting such a text into lines, writing UTF-8 with a byte-order mark,
// and turning a path built from user data into one whose every component is
// a valid file name.
//
// Every function may block on the file and is called by one thread at a time
// per file; failures are the exception_io kinds of the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/zcl/paths.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

// Texts are read whole into memory; a larger file (or stream) is refused.
inline constexpr t_filesize text_file_max_size = 128 * 1024 * 1024;

// Reads the whole file from its start (it is reopened first) into out as
// UTF-8. A file starting with the UTF-8 byte-order mark is UTF-8 and the mark
// is dropped; without the mark, assume_utf8 decides, and a file not taken as
// UTF-8 is converted from windows-1252. The text ends at the first NUL byte.
// is_utf8 tells whether the bytes were taken as UTF-8. More than
// text_file_max_size bytes throw exception_io_data (a file of known size
// before anything is read).
void text_file_read(file* f, abort_callback& abort, zcl::string_base& out, bool& is_utf8, bool assume_utf8);

// Replaces the file's content with the byte-order mark EF BB BF and the text.
// Not cancellable.
void text_file_write_utf8(file* f, const char* text);

// A text file cut into lines in place.
struct text_file_lines {
    // How a file without byte-order mark is read (see text_file_read).
    bool assumeUtf8 = true;
    // The starts of the non-empty lines inside text.
    std::vector<const char*> lines;
    // The whole file as UTF-8, every CR and LF overwritten by NUL.
    std::string text;

    // Reads the file and fills lines; CR LF and LF ends give the same lines
    // and blank lines are not reported. The file is released afterwards.
    void load(file_ptr f, abort_callback& abort = g_abort_dummy);
};

// The path with every component made a valid file name: components are split
// at '\', '/' and '|' (empty ones dropped), each passes
// zcl::validate_file_name with wildcards allowed (the last one keeps its
// extension) and replace, and a component that would be "." or ".." becomes
// "_", so the result never climbs out of the folder it is joined to.
zcl::stringLite path_make_valid(const char* path, zcl::file_name_replacement_func replace);

} // namespace tamberlyne_io
