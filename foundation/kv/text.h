// Text, number and URL helpers of the general library. All text is UTF-8 in
// byte strings; bad input throws KV::invalid_input, numbers beyond their width
// KV::overflow. Every function here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zcl {

// Hexadecimal digits of value, most significant first, padded with '0' to
// minDigits; 0 with minDigits 0 is the empty text.
std::string format_hex(uint64_t value, unsigned minDigits = 0, bool upperCase = false);
// Decimal digits padded with '0' to minDigits (0 counts as 1).
std::string format_uint(uint64_t value, unsigned minDigits = 0);
std::string format_int(int64_t value);

// Decodes one code point of at most maxLength bytes. Returns the bytes used,
// or 0 at a NUL, at the end, or on an invalid sequence (code point 0 then).
// Over-long forms, cut-off sequences and bad continuation bytes are invalid.
std::size_t utf8_get_char(const char* text, std::size_t maxLength, uint32_t& codePoint);

} // namespace zcl

namespace KV {

// Percent-encoding: letters, digits and bytes in `allowed` pass; every other
// byte becomes '%' and two upper-case hexadecimal digits.
std::string urlEncode(const char* text, const char* allowed);
// "%XX" with a non-zero value becomes that byte; any other '%' stays literal;
// '+' stays.
std::string urlDecode(std::string_view text);
// As urlDecode, but '+' becomes a space. rejectBadEscapes: a '%' without
// two hexadecimal digits after it, or "%00", throws invalid_input instead of
// staying literal (form fields that must decode exactly).
std::string urlDecodeForm(std::string_view text, bool rejectBadEscapes = false);
// Form encoding: a blank becomes '+'; letters, digits and "-._~" pass; every
// other byte becomes '%' and two upper-case hexadecimal digits.
std::string urlEncodeForm(const void* bytes, std::size_t length);

// UTF-16 to UTF-8, keeping what cannot be paired: a high surrogate followed
// by a low one is one code point, any other unit (a lone surrogate included)
// is written as its own three-byte sequence; the last unit is never paired.
// A unit 0 ends the text.
std::string utf16ToUtf8(const char16_t* units, std::size_t count);
std::string utf16ToUtf8(const std::u16string& text);
// UTF-8 to UTF-16 code point by code point; the text ends at its first NUL
// or invalid sequence.
std::u16string utf16FromUtf8(std::string_view text);

// One captured piece of a matchPattern text: its start and length.
struct patternCapture {
    std::size_t start = 0;
    std::size_t length = 0;
};
// Whether `text` fits `pattern` as a whole. Pattern bytes match ASCII
// case-insensitively; "%%" is a '%'; "%d" and "%u" one or more decimal digits,
// "%i" the same after an optional '-', "%x" one or more hexadecimal digits,
// "%s" the fewest bytes (at least one) after which the rest still fits. Each
// conversion fills the next capture. More conversions than `count` captures,
// an unknown conversion letter, or fewer conversions than `count` throw
// invalid_input; a text that does not fit gives false.
bool matchPattern(std::string_view text, std::string_view pattern, patternCapture* captures,
                  std::size_t count);

// The text with a-z turned into A-Z; other bytes unchanged.
std::string toUpperASCII(std::string_view text);
// Clock time of day: "H:MM:SS", the hours taken modulo 24 ("1:02:05").
std::string formatHMS(uint64_t seconds);

// Fixed-point text with `decimals` places, trailing zeros of the fraction cut
// (flag 4 keeps them); flag 1 writes '+' before positive values, flag 2 '±'
// before zero.
std::string formatFixed(double x, int minIntDigits, unsigned decimals, unsigned flags);
// General text for any magnitude: "123.25", "2.5e-10", "3e+10".
std::string formatDouble(double x);

// c - '0' for a decimal digit; anything else throws invalid_input.
unsigned digitValue(char c);
// "[-][+...]digits[.digits][e[+-]digits]"; a bad byte throws invalid_input, a
// part beyond 64 bits (the exponent beyond 32) throws overflow.
double parseDouble(std::string_view text);

// "59" -> "0:59", "1:00:00", "1d 1:01:01", "1wk 1d 1:01:01".
std::string formatDuration(uint64_t seconds);
// formatDuration of the whole seconds, '.', six digits of microseconds; '-'
// first for a negative value.
std::string formatDurationPrecise(double seconds);

// Whether text matches pattern byte for byte, where '*' in the pattern
// stands for any run of bytes (none included).
bool wildcardMatch(std::string_view text, std::string_view pattern);

// 16 random bytes as 32 lower-case hexadecimal digits, for unique names.
// Throws std::runtime_error when the system has no randomness to give.
std::string newGuidText();
// A decimal number of digits only (leading zeros allowed, no sign, no
// blanks): "" gives 0. Any other character throws invalid_input, a value
// over 4294967295 overflow ("overflow").
uint32_t parse_decimal_checked(const char* text, std::size_t length);

// Standard Base64 with '=' padding, no line breaks.
std::string base64Encode(const void* data, std::size_t length);

// Index of the last c within the first maxLength bytes (stopping at a NUL),
// or -1.
std::ptrdiff_t lastIndexOf(const char* text, std::size_t maxLength, char c);
// Pieces between separators, each trimmed of bytes <= 0x20; empty pieces go.
std::vector<std::string> splitTrimmed(std::string_view range, std::string_view separator);
// Non-empty pieces between '/' characters, untrimmed.
std::vector<std::string> splitPathSegments(const char* text);

// UTF-8 up to its end or first invalid sequence, in the ANSI code page
// (windows-1252); characters it cannot hold become '?'.
std::string utf8ToAnsi(std::string_view text);

// "Jan" ... "Dec" for 1..12, else the empty text.
const char* monthAbbrev(int month);

struct fileTimeFields {
    int year, month, day, hour, minute, second, dayOfWeek; // dayOfWeek 0 = Sunday
};
// A file time (100 ns units since 1601 UTC) split into UTC fields. Times past
// the year 30827 throw invalid_input.
fileTimeFields fileTimeToFields(uint64_t fileTime);
// UTC fields (year 1601 to 30827) as a file time; a date that cannot exist
// throws invalid_input.
uint64_t fieldsToFileTime(int year, int month, int day, int hour, int minute, int second);

// Without trailing '/' and '\'; a drive root ("C:\") and the root "/" keep
// their separator.
std::string stripTrailingSeparators(std::string_view path);

} // namespace KV
