// UTF-8 decoding and encoding, conversion to and from UTF-16, case folding,
// case-insensitive comparison, wildcard matching of file names, natural and
// logical ordering, and NFC normalisation.
//
// Code points are unsigned 32-bit values up to 0x7FFFFFFF (the decoder accepts
// the old five- and six-byte forms and makes no range or surrogate check).
// Invalid UTF-8 never throws: decoders return 0 and the converting and
// comparing functions stop there, as at the end of the text. All functions are
// safe to call from any thread and never block.
#pragma once

#include "foundation/zcl/containers/alloc.h"
#include "foundation/zcl/stringLite.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zcl {

// ---- Decoding and encoding ----

// Decodes one character. Returns the bytes used (1-6) and stores the code
// point; returns 0 with code point 0 at the terminator or for an invalid
// sequence. Every overlong form is invalid.
std::size_t utf8_decode(const char* text, std::uint32_t& cp);
// As utf8_decode, never looking at more than max bytes; max 0 gives 0.
std::size_t utf8_decode_bounded(const char* text, std::uint32_t& cp, std::size_t max);
// Writes the UTF-8 form of cp (no terminator) and returns its length (1-6), or
// only returns the length when out is null; 0 for a code point above
// 0x7FFFFFFF.
std::size_t utf8_put_char(std::uint32_t cp, char* out);

// Characters decoded in the first bytes of text, stopping at a terminator or an
// invalid sequence; a character that would run past bytes is not counted.
std::size_t utf8_char_count(const char* text, std::size_t bytes);
// Byte offset after chars characters (earlier at a terminator or invalid
// sequence).
std::size_t utf8_offset_of_char(const char* text, std::size_t chars);
// True when every character up to bytes (or a NUL inside them) decodes and
// none runs past bytes.
bool utf8_is_valid(const char* text, std::size_t bytes);

// ---- UTF-16 ----

// UTF-16 units needed for the text, including the terminator.
std::size_t utf16_length_of_utf8(const char* text);
std::size_t utf16_length_from_utf8(const char* text, std::size_t bytes);
// UTF-8 bytes needed for the UTF-16 text, including the terminator.
std::size_t utf8_length_from_utf16(const char16_t* text, std::size_t units);

// Converts into out, which must hold utf16_length_of_utf8(text) units; returns
// the units written (without the terminator). Code points from 0x110000 on
// become '?'.
std::size_t utf16_from_utf8(char16_t* out, const char* text);
// Converts at most bytes of text into capacity units of out; always
// terminated inside the capacity (nothing written for capacity 0).
std::size_t utf16_from_utf8_bounded(char16_t* out, std::size_t capacity, const char* text, std::size_t bytes);
// Converts units of UTF-16 (ending early at a 0 unit) into capacity bytes of
// out; lone surrogates are encoded as their own code points; always
// terminated inside the capacity. Returns the bytes written.
std::size_t utf8_from_utf16(char* out, std::size_t capacity, const char16_t* text, std::size_t units);

stringLite stringLite_from_utf16(const char16_t* text, std::size_t units);
// The UTF-16 form with its terminator.
std::vector<char16_t> wide_array_from_utf8(const char* text);
// The UTF-16 form of bytes of text, without terminator.
std::u16string wstring_from_utf8(const char* text, std::size_t bytes);
// A zero-terminated UTF-16 copy.
std::unique_ptr<char16_t[]> wide_copy_from_utf8(const char* text);
// Sets the array's size to strlen(text) + 1 (an upper bound of the units
// needed) and converts text into it; unused units are zero.
void array_append_cstr(std::vector<char16_t>& array, const char* text);

// Text in the legacy 8-bit code page (windows-1252) up to max bytes or its
// first NUL, as a block sized exactly for its UTF-8 form with terminator.
// Throws zcl::exception_overflow for texts beyond 32-bit lengths.
mem_block utf8_from_ansi(const char* text, std::size_t max);

// ---- Case ----

// ASCII through a fold table, U+0080-U+FFFF through the platform's simple case
// mapping, above that unchanged.
std::uint32_t char_lower(std::uint32_t cp);
std::uint32_t char_upper(std::uint32_t cp);
// Case-mapped copies, code point by code point, ending at the first invalid
// sequence.
stringLite string_lower(const char* text);
stringLite string_upper(const char* text);
// Appends the lower-cased form of bytes of text.
void string_base_add_lower(string_base& out, const char* text, std::size_t bytes);

// Equality ignoring case (ASCII by table, other characters lower-cased).
bool stricmp_ascii(const char* a, const char* b);
// Equality ignoring ASCII case only; bytes 0x80 and above compare exactly.
bool stricmp_ascii_equal(const char* a, const char* b);
// Equality ignoring case of 'A'-'Z' only; bytes past a length count as 0.
bool equals_nocase_ascii_counted(const char* a, std::size_t alen, const char* b, std::size_t blen);
// -1, 0, 1: ASCII folded, bytes 0x80 and above compared as signed values.
int strcmp_nocase_ascii(const char* a, const char* b);
// -1, 0, 1 by lower-cased code points; a text that ends first sorts first.
int stricmp_utf8(const char* a, const char* b);
// Pointer into text just past a case-insensitive match of the whole prefix,
// or null.
const char* utf8_prefix_nocase(const char* text, const char* prefix);
// Whether ".rtf" occurs, ignoring case, at any character position.
bool contains_rtf_extension(const char* text);

// ---- Wildcards ----

// Matches name against pattern ('*' any run, '?' one character, others equal
// ignoring case). In list mode the pattern ends at its first ';'.
bool wildcard_match(const char* name, const char* pattern, bool list_mode);
// In list mode tries each ';'-separated alternative (spaces after a ';' are
// skipped); an empty list matches nothing. Otherwise one wildcard_match.
bool wildcard_match_any(const char* name, const char* patterns, bool list_mode);
// wildcard_match_any on the file-name part of path (after the last '/', '\',
// ':' or '|').
bool wildcard_match_filename(const char* path, const char* patterns, bool list_mode);
bool has_wildcards(const char* text);

// ---- Ordering ----

// Digit runs compare as numbers ("track2" < "track10", "a007" < "a7"); Latin
// letters with accents order by their base letter first. -1, 0, 1.
int compare_natural(const char* a, const char* b, bool ignore_case);
// Natural ignoring case; then with case; then unsigned bytes.
int compare_natural_full(const char* a, const char* b);
// Logical order of names (case ignored, digits as numbers) on the UTF-16
// forms; may be 0 for different texts.
int compare_logical_utf8(const char* a, const char* b);
// Logical order; when that is equal the first differing unit decides, so only
// identical texts compare equal.
int compare_logical_wide(const char16_t* a, const char16_t* b);

// The text in Unicode normalisation form C; empty for null or empty input or
// when normalisation fails.
stringLite normalize_nfc(const char* text);

} // namespace zcl
