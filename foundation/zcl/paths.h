// Paths as UTF-8 text: splitting into folder, name and extension, joining,
// Win32 long-path forms (pure text, for paths that travel in that form),
// crash-dump names, and turning arbitrary text into a safe file name.
//
// Separators are '/', '\', ':' and '|' ('|' separates the parts of archive
// and virtual-file-system paths); in the file-name part, the text from the
// first '?' on is a URL query and belongs to neither name nor extension.
// Nothing here touches the file system; every function is safe on any thread
// and fails only with std::bad_alloc.
#pragma once

#include "foundation/zcl/stringLite.h"

#include <cstddef>

namespace zcl {

// Characters no file name may hold, and the same without the wildcards '*'
// and '?'.
inline constexpr const char* file_name_forbidden_chars = "\\/|:<>\"*?";
inline constexpr const char* file_name_forbidden_chars_wildcards = "\\/|:<>\"";
// The separators that end a folder part.
inline constexpr const char* path_separators = "\\/|";

bool is_path_separator(unsigned c);

// Byte offset of the file-name part (after the last separator; 0 when none).
std::size_t file_path_name_offset(const char* path);
std::size_t string_base_name_offset(const string_base& path);

// The file-name part up to its query part.
stringLite file_path_name_with_ext(const char* path);
// The file-name part without its extension: the text before its last '.'
// that comes before any '?'; with no such '.', or a leading one, the whole
// rest (query included).
stringLite file_path_split(const char* path);
// The text after the last '.' of the file-name part, up to the first '?' after
// it; empty when the name has no '.'.
stringLite file_path_ext(const char* path);
// The text before the last '.' anywhere in the text; all of it when none.
stringLite remove_ext_simple(const char* path);
// The text after the last separator byte ('\' when 0), or the whole text.
stringLite filename_part(const char* path, char separator = 0);
// The text after the last '\', '/' or '|', or the whole text.
stringLite file_path_filename_of(const char* path);

// Cuts the string to its folder part: 'C:\dir\file' to 'C:\dir', 'C:\file'
// to 'C:\', 'dir/file' to 'dir/'; empty when there is no separator.
void string_base_cut_to_parent(string_base& path);
// The parent folder: 'C:\dir' gives 'C:\', 'C:\' and 'file' give '',
// '/home/a' gives '/home', '/a' gives '/'.
stringLite file_path_parent(stringLite path);

// base + '/' + relative ('/' is left out when base ends with a separator); an
// empty base gives relative.
stringLite file_path_join(const char* base, const char* relative);
// Appends '/' unless the string ends with a separator (an empty string gets a
// leading '/'), then the component.
void path_append_component(string_base& path, const char* component);

// "C:\a" to "\\?\C:\a", "\\srv\share\f" to "\\?\UNC\srv\share\f"; paths that
// start with "..\", contain "\..\" or are already long stay as they are.
void win32_long_path(string_base& out, const char* path);
// The reverse: "\\?\UNC\" becomes "\\", "\\?\" is dropped.
void win32_short_path(string_base& out, const char* path);

// The path with the file name's extension replaced by "dmp", or ".dmp"
// appended when the file name has none.
stringLite path_replace_ext_dmp(const char* path);

// Replacement texts for characters that file names may not hold.
using file_name_replacement_func = const char* (*)(char c);
// Plain: '"' to "''", '*' to "x", '/', ':' and '\' to "-", '?' to nothing,
// anything else to "_".
const char* file_name_char_replacement(char c);
// Look-alike characters: '"' to "''", '*' to U+2217, '/' to U+2215, ':' to
// U+2236, '<' to U+02C2, '>' to U+02C3, '?' to U+FF1F, '\' to U+29F5, '|' to
// U+2223, anything else to "_".
const char* file_name_char_replacement_unicode(char c);

// Turns text (a title, a playlist name) into one safe file name:
//  - every byte of an ill-formed UTF-8 sequence becomes '_';
//  - the text is normalised to NFC;
//  - a name (before its extension when protect_extension) that is empty or
//    all '?' becomes "[unnamed]" (unless allow_wildcards);
//  - control characters and forbidden characters become replace(c), or "_"
//    when that text is itself not allowed;
//  - without protect_extension, ' ' and '.' are trimmed from both ends;
//  - the name is cut to 255 bytes on a character boundary, keeping a
//    protected extension;
//  - reserved device names get "-" appended; "." and ".." and an empty result
//    become "_".
// The result never holds a separator or a control character.
stringLite validate_file_name(const char* text, bool allow_wildcards, bool protect_extension,
                              file_name_replacement_func replace);

} // namespace zcl
