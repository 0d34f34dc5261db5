// Character-level helpers shared by the evaluator and the built-in functions.
// Every walk over a text stops at its end, at a zero character, or at the first
// byte sequence that does not decode; what follows counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zcl {
class stringLite;
}

namespace titleformat_impl {

// Bytes of the character at p (at most avail bytes looked at) and its code
// point; 0 at the end, at a zero character and at an invalid sequence. An
// ASCII character is read here, the rest by utf8_next_multibyte.
std::size_t utf8_next_multibyte(const char* p, std::size_t avail, uint32_t& cp);
inline std::size_t utf8_next(const char* p, std::size_t avail, uint32_t& cp) {
    if (avail != 0 && static_cast<unsigned char>(*p) < 0x80) {
        cp = static_cast<unsigned char>(*p);
        return cp == 0 ? 0 : 1;
    }
    return utf8_next_multibyte(p, avail, cp);
}

// Appends the UTF-8 form of cp (up to six bytes); code point 0 and values of
// 2^31 and above append nothing.
void utf8_put(zcl::stringLite& out, uint32_t cp);

// Characters of the text, counted until the walk stops.
std::size_t utf8_count(const char* p, std::size_t len);

// Bytes taken by the first max_chars characters (fewer when the walk stops).
std::size_t utf8_bytes_for_chars(const char* p, std::size_t len, std::size_t max_chars);

// Single-character case mapping: ASCII through its own table, the rest
// through the platform's case functions.
uint32_t char_lower_other(uint32_t cp);
uint32_t char_upper_other(uint32_t cp);
inline uint32_t char_lower(uint32_t cp) {
    if (cp < 128) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
    return char_lower_other(cp);
}
inline uint32_t char_upper(uint32_t cp) {
    if (cp < 128) return (cp >= 'a' && cp <= 'z') ? cp - ('a' - 'A') : cp;
    return char_upper_other(cp);
}

// Whole-text case mapping appended to out.
void add_lower(zcl::stringLite& out, const char* p, std::size_t len);
void add_upper(zcl::stringLite& out, const char* p, std::size_t len);

// Case-insensitive equality of two whole texts.
bool equals_nocase(const char* a, std::size_t alen, const char* b, std::size_t blen);

// Case-insensitive test whether text begins with prefix.
bool starts_with_nocase(const char* text, std::size_t tlen, const char* prefix, std::size_t plen);

// ASCII-only case-insensitive equality, as used for names.
bool equals_ascii_nocase(const char* a, std::size_t alen, const char* b, std::size_t blen);

} // namespace titleformat_impl
