// Small text forms of values that many parts of the program show or store:
// GUIDs, 16-byte digests, base64, form escaping, durations, file sizes,
// Windows file times, system error texts and a case-insensitive text hash.
// Every function is safe on any thread and fails only with std::bad_alloc.
#pragma once

#include "foundation/zcl/containers/alloc.h"
#include "foundation/zcl/guid.h"
#include "foundation/zcl/stringLite.h"

#include <cstddef>
#include <cstdint>

namespace zcl {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, no braces.
stringLite guid_to_text(const GUID& guid);
// The length of that text.
constexpr std::size_t guid_text_length = 36;
// The same text into out, NUL-terminated; allocates nothing, for the many
// keys made from GUIDs while the program loads.
void guid_to_text(const GUID& guid, char (&out)[guid_text_length + 1]) noexcept;
// Parses a GUID with or without braces and dashes, in either case; a
// non-hexadecimal digit counts as 0. A text too short gives zcl::guid_null.
GUID text_to_guid(const char* text);
// The same for text that may stop early: the groups the text does not reach
// stay zero, a group it reaches in part holds the digits there
// ("1C0802F7" is 1C0802F7-0000-0000-0000-000000000000). Never fails.
GUID text_to_guid_partial(const char* text);

// 32 upper-case hexadecimal digits, two per byte in byte order.
stringLite bytes16_to_hex(const uint8_t bytes[16]);

// Replaces out's text with the base64 form of the bytes (standard alphabet,
// '=' padding, no line breaks).
void base64_encode(string_base& out, const void* bytes, std::size_t count);
// Appends the base64 form to out.
void base64_encode_append(string_base& out, const void* bytes, std::size_t count);
// (Alphabet characters in text) * 3 / 4.
std::size_t base64_decoded_size(const char* text);
// Decodes text, skipping every byte outside the alphabet (line breaks,
// spaces, '='); the block holds base64_decoded_size(text) bytes.
mem_block base64_decode(const char* text);

// Appends text form-escaped: ' ' as '+', letters, digits and '_' as they are,
// every other byte as '%' and two upper-case hexadecimal digits.
void string_base_add_escaped(string_base& out, const char* text);

// "1000 B", "1.5 KB", "117 MB": up to three significant digits, truncated.
// The unit's size in bytes goes to *divisor when given.
stringLite format_file_size(uint64_t bytes, uint64_t* divisor = nullptr);
// "0:00", "1:02:05", "1d 1:01:01", "1wk 1d 2:26:40".
stringLite format_time_span(uint64_t seconds);
// The same text held in the object, for callers that format many and keep
// none (a length column): no allocation.
stringInline format_time_span_inline(uint64_t seconds);
// format_time_span of the whole seconds, '.', and decimals digits of the
// fraction (rounded); a negative value gets '-'.
stringLite format_time_span_fraction(double seconds, unsigned decimals);

// A file time (100 ns units since 1601-01-01 UTC) as "YYYY-MM-DD hh:mm:ss" in
// local time, with ".mmm" milliseconds, or in UTC. Zero or an unconvertible
// value gives "<invalid timestamp>".
stringLite filetime_to_text(uint64_t filetime);
stringLite filetime_to_text_ms(uint64_t filetime);
stringLite filetime_to_text_utc(uint64_t filetime);

// The system's text for an error number (errno here), or "Unknown error code",
// then " (0x" + the code as 8 upper-case hexadecimal digits + ")".
stringLite format_win32_error(uint32_t code);

// CRC-32 of the text lower-cased character by character, over at most length
// bytes, ending at a NUL or an ill-formed sequence.
uint32_t crc32_nocase(const char* text, std::size_t length = SIZE_MAX);

} // namespace zcl
