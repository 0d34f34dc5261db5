// Text services of the helper library, over ICU: simple case mapping of
// characters and whole UTF-8 texts, case-insensitive comparison, the logical
// (linguistic, digits-as-numbers) order of names, NFC/NFD normalisation and
// conversion to and from legacy 8-bit code pages.
//
// Every function is safe to call from any thread and never blocks. UTF-8
// input that is ill-formed never throws: case mapping copies such bytes
// unchanged and comparisons order them after every valid character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The code page that stands for "the system's ANSI code page".
inline constexpr const char* kDefaultCodepage = "windows-1252";

// Whether the user's locale (LC_ALL, else LC_CTYPE, else LANG, as the C
// library picks them) names the UTF-8 character set: then the system's text
// is UTF-8 rather than the legacy code page.
bool uLocaleIsUtf8();

// Appends the UTF-8 form of code point c (at most 0x10FFFF; the caller
// replaces surrogates and larger values).
void uAppendUtf8(std::string& out, std::uint32_t c);

// Simple (one-to-one) lower- and upper-case mapping of one code point; values
// that are no Unicode code point come back unchanged.
std::uint32_t uCharLower(std::uint32_t c);
std::uint32_t uCharUpper(std::uint32_t c);

// The lower- or upper-cased form of len bytes of text (ending early at a NUL).
std::string uStringLower(const char* text, std::size_t len = SIZE_MAX);
std::string uStringUpper(const char* text, std::size_t len = SIZE_MAX);

// Appends the lower- or upper-cased form of text to out, any string with
// append_bounded (zcl::string_base and its kind).
template <typename String> void uAddStringLower(String& out, const char* text, std::size_t len = SIZE_MAX) {
    const std::string mapped = uStringLower(text, len);
    out.append_bounded(mapped.data(), mapped.size());
}
template <typename String> void uAddStringUpper(String& out, const char* text, std::size_t len = SIZE_MAX) {
    const std::string mapped = uStringUpper(text, len);
    out.append_bounded(mapped.data(), mapped.size());
}

// Appends the UTF-8 bytes of one code point.
void uAppendUtf8(std::string& out, char32_t c);

// Case-insensitive comparison by case-folded code points: negative, 0 or
// positive; a text that ends first sorts first.
int stricmp_utf8(const char* a, const char* b);
// The same over counted texts (each ends at its length or first NUL).
int stricmp_utf8_ex(const char* a, std::size_t alen, const char* b, std::size_t blen);
// Compares text with the first max_chars characters of prefix (all of it by
// default), ignoring case: 0 exactly when text begins with them.
int stricmp_utf8_partial(const char* text, const char* prefix, std::size_t max_chars = SIZE_MAX);

// The order in which names are sorted for people: linguistic, case ignored,
// digit runs compared as numbers. Negative, 0 or positive; different texts
// may compare 0, so callers that need a total order break ties themselves.
int uStringCompare(const char* a, const char* b);
// The same order over zero-terminated UTF-16 texts.
int uCompareLogical(const char16_t* a, const char16_t* b);

// The text in normalisation form C or D; empty when normalisation fails.
std::string uNormalizeNFC(std::string_view text);
std::string uNormalizeNFD(std::string_view text);

// Converts bytes in the named code page to UTF-8, and UTF-8 to the code page
// (characters it cannot hold become '?'). nullopt when the code page is
// unknown or the text is too long to convert (beyond 2^31 bytes).
std::optional<std::string> uConvertFromCodepage(std::string_view bytes,
                                                const char* codepage = kDefaultCodepage);
std::optional<std::string> uConvertToCodepage(std::string_view utf8, const char* codepage = kDefaultCodepage);
