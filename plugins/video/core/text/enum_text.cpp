// Matching and writing of named enumeration texts.
#include "plugins/video/core/text/enum_text.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

namespace cr {

namespace {

std::string Normalised(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == ' ')
            c = '_';
    }
    return out;
}

} // namespace

std::optional<int> MatchEnumText(std::string_view text, std::span<const char* const> names) {
    const std::string wanted = Normalised(text);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (Normalised(names[i]) == wanted) return int(i);
    return std::nullopt;
}

std::optional<std::string_view> EnumTextOf(int value, std::span<const char* const> names) {
    if (value < 0 || std::size_t(value) >= names.size()) return std::nullopt;
    return std::string_view(names[std::size_t(value)]);
}

bool ReadEnumText(std::istream& in, int& value, std::span<const char* const> names) {
    std::string text;
    std::getline(in, text);
    // A line end means more text followed the token.
    const bool more = !in.eof();
    const auto found = MatchEnumText(text, names);
    if (!found || more) {
        in.setstate(std::ios::failbit);
        return false;
    }
    value = *found;
    return true;
}

void WriteEnumText(std::ostream& out, int value, std::span<const char* const> names) {
    if (const auto text = EnumTextOf(value, names))
        out << *text;
    else
        out.setstate(std::ios::failbit);
}

int EnumFromText(std::string_view text, std::span<const char* const> names) {
    if (text.find('\n') != std::string_view::npos) throw boost::bad_lexical_cast();
    const auto found = MatchEnumText(text, names);
    if (!found) throw boost::bad_lexical_cast();
    return *found;
}

std::string EnumToText(int value, std::span<const char* const> names) {
    const auto text = EnumTextOf(value, names);
    if (!text) throw boost::bad_lexical_cast();
    return std::string(*text);
}

} // namespace cr
