// The text forms of the plug-in's named enumerations. Writing gives the
// canonical name; reading takes the whole text, lower-cases it (ASCII) and
// turns each space into "_", then compares it with each canonical name
// treated alike, in value order. Text left over (a line break and what
// follows) fails the read, so a blank before or after a word fails too.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace cr {

// The value whose name equals text under the rule above, or none.
std::optional<int> MatchEnumText(std::string_view text, std::span<const char* const> names);
// The name of value, or none outside the table.
std::optional<std::string_view> EnumTextOf(int value, std::span<const char* const> names);

// Stream forms for the operators: the read consumes up to a line end and
// sets failbit when nothing matches or when a line end follows; the write
// sets failbit for a value without a name.
bool ReadEnumText(std::istream& in, int& value, std::span<const char* const> names);
void WriteEnumText(std::ostream& out, int value, std::span<const char* const> names);

// The stream operators of an enumeration E over its names.
template <typename E> std::istream& ReadEnum(std::istream& in, E& value, std::span<const char* const> names) {
    int v = 0;
    if (ReadEnumText(in, v, names)) value = E(v);
    return in;
}
template <typename E>
std::ostream& WriteEnum(std::ostream& out, E value, std::span<const char* const> names) {
    WriteEnumText(out, int(value), names);
    return out;
}

// The value of text as E; boost::bad_lexical_cast when none matches.
int EnumFromText(std::string_view text, std::span<const char* const> names);
// The text of value; boost::bad_lexical_cast when it has none.
std::string EnumToText(int value, std::span<const char* const> names);

} // namespace cr
