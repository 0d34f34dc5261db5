/*
 * Splits media type texts into a type and its parameters, and compares such texts. parseMediaType
 * cuts at the semicolons with splitOutsideQuotes and trims the pieces, and mediaTypeMatches
 * compares two texts parsed that way. mediaTypeIn does not parse; it walks its list in place.
 */
#include "plugins/upnp/upnplib/media_type.h"

#include <vector>

namespace KV {

namespace {

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> splitOutsideQuotes(std::string_view text) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ';' && !quoted) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last separator is a piece too, so even an empty text yields one;
    // parseMediaType relies on that for pieces[0].
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace

bool equalNoCaseASCII(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

mediaType parseMediaType(std::string_view text) {
    mediaType out;
    const auto pieces = splitOutsideQuotes(text);
    out.type = std::string(trim(pieces[0]));
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const std::size_t equals = piece.find('=');
        // Without "=" the position is npos, and substr then takes the whole piece as the name.
        std::string name(trim(piece.substr(0, equals)));
        std::string value;
        if (equals != std::string_view::npos) {
            for (char c : trim(piece.substr(equals + 1)))
                if (c != '"') value += c;
        }
        // A repeated name keeps its last value.
        out.params[name] = value;
    }
    return out;
}

bool mediaTypeMatches(std::string_view a, std::string_view b) {
    const mediaType first = parseMediaType(a);
    const mediaType second = parseMediaType(b);
    if (!equalNoCaseASCII(first.type, second.type)) return false;
    // Not symmetric: "audio/L16;rate=44100" matches "audio/L16", but not the other way round.
    // Names and values, unlike the type, must agree in case.
    for (const auto& [name, value] : second.params) {
        const auto found = first.params.find(name);
        if (found == first.params.end() || found->second != value) return false;
    }
    return true;
}

bool mediaTypeIn(std::string_view type, std::string_view list) {
    std::string_view bare = type.substr(0, type.find(';'));
    while (!bare.empty() && bare.back() == ' ')
        bare.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = list.find(';', start);
        if (equalNoCaseASCII(bare, list.substr(start, end == std::string_view::npos ? end : end - start)))
            return true;
        // Tested after the comparison, so the last entry, which no separator follows, is compared
        // as well.
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

} // namespace KV
