// Metadata fields on the clipboard: a private format that keeps every
// track's values apart, written together with a readable text, and the rules
// for pasting either back into a field list.
//
// The private data is a byte stream of little-endian 32-bit counts and
// lengths: field count, then per field its track count, its name (length and
// UTF-8 bytes) and per track a value count and the values (length, bytes).
//
// Main thread; the clipboard calls run between the caller's open and close
// of the clipboard (clipboard_scope).
#pragma once

#include "platform/ui/core/types.h"
#include "player/properties/fields/field_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MultiProperties {

inline constexpr const char* field_clipboard_format_name = "{9E67E09D-115C-43d1-8359-6A4B0C1DAFE4}";

// The number of the private format, registered on first use; throws
// exception_win32 when the name cannot be registered.
ui::UINT field_clipboard_format();

// The private data of the fields. Throws zcl::exception_overflow when a
// count or length does not fit 32 bits.
std::vector<std::uint8_t> serialize_fields(const fieldList_t& fields);
// Parses private data; false, with out empty, when the data ends early,
// holds more than it should or names impossible counts. Never reads
// outside [data, data + size).
bool parse_fields(const std::uint8_t* data, std::size_t size, fieldList_t& out);

// One line per field, "name : value", joined by CR LF. With several fields
// each value is cut at its first line break, followed by " (...)".
std::string fields_text(const fieldList_t& fields, const fieldInfo_t& info);

// Clipboard open and emptied: puts the private data, then the text.
void copy_fields(const fieldList_t& fields, const fieldInfo_t& info);

// Clipboard open: the fields of the private data, or false with out empty
// when there is none or it cannot be read.
bool read_clipboard_fields(fieldList_t& out);

// Clipboard open: pastes into the selected rows (positions into fields, in
// row order). Private data goes field by field into the rows; without it
// the text goes whole into one row, or line by line into several (rows
// past the last line are cleared). Returns whether anything changed;
// failures are written to the console and change nothing.
bool paste_into_selection(fieldList_t& fields, const std::vector<std::size_t>& selection,
                          const fieldInfo_t& info);

// Clipboard open: replaces the rows named like the pasted fields (ignoring
// case) and appends the others with trackCount tracks. False when the
// clipboard holds no readable private data.
bool paste_fields(fieldList_t& fields, std::size_t trackCount);

// Whether the clipboard holds the private format, or text (for Paste).
bool clipboard_has_fields();
bool clipboard_has_fields_or_text();

// The first line of text, with " (...)" when there was more.
std::string cut_at_line_break(const std::string& text);

// Line breaks as edit boxes show them: every LF not after a CR gets one.
std::string with_crlf(const std::string& text);

} // namespace MultiProperties
