// Base64 in the standard alphabet, a URL-safe form ("-", "_" and "." in
// place of "+", "/" and "="), and the escaping of a text for a JSON string
// literal. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace util {

// No line breaks; "=" padding.
std::string Base64Encode(std::string_view bytes);
std::string Base64UrlEncode(std::string_view bytes);
// Padding is optional. Any character outside the alphabet and "=" (white
// space included) gives an empty result; never throws.
std::string Base64Decode(std::string_view text);
std::string Base64UrlDecode(std::string_view text);

// The text between the quotes of a JSON string: quotation mark, backslash
// and "/" escaped, the control characters as \b \t \n \f \r or \u00XX.
// Other bytes, those of multi-byte UTF-8 sequences included, stay as they
// are.
std::string JsonEscape(std::string_view text);

} // namespace util
