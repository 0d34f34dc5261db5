// The file-name template.
#include "encoders/frontend/metadata/file_name_template.h"

#include "encoders/sinks/tags/tag_keys.h"
#include "encoders/sources/strutil.h"

#include <cstdio>

namespace {

// Builds a relative file name from a template and a set of tags. formatFileName first turns
// backslashes into slashes, then expand replaces the ${...} fields, calling itself for the
// alternative after & or |, and finally each piece between slashes is trimmed and cut to this many
// bytes. Slashes in ordinary tag values are replaced before they are inserted, so they create no
// folders.
constexpr size_t kMaxPieceBytes = 250;

std::string lookUp(const std::string& name, const TagMap& tags) {
    std::string key = canonicalTagKey(name);
    auto it = tags.find(key);
    // A missing tag counts as empty, which is what & and | decide on.
    if (it == tags.end()) return std::string();
    if (key == "track number" || key == "DISC NUMBER") {
        unsigned number = 0;
        std::sscanf(it->second.c_str(), "%u", &number);
        return formatString("%02u", number);
    }
    return sanitizeFileName(it->second);
}

// Expands from pos up to the end, or, when nested, up to the '}' that closes
// the field, which is consumed.
std::string expand(const std::string& text, size_t& pos, const TagMap& tags, bool nested) {
    std::string out;
    while (pos < text.size()) {
        char c = text[pos];
        if (nested && c == '}') {
            ++pos;
            break;
        }
        if (c != '$' || pos + 1 >= text.size() || text[pos + 1] != '{') {
            out += c;
            ++pos;
            continue;
        }
        pos += 2;
        size_t nameEnd = text.find_first_of("&|}", pos);
        std::string name = text.substr(pos, nameEnd == std::string::npos ? std::string::npos : nameEnd - pos);
        // A field that the text ends in is treated as if it were closed there.
        char kind = nameEnd == std::string::npos ? '}' : text[nameEnd];
        pos = nameEnd == std::string::npos ? text.size() : nameEnd + 1;
        std::string value = lookUp(name, tags);
        if (kind == '}') {
            out += value;
            continue;
        }
        // Expanded even when its result is dropped, because this is what moves pos past the
        // closing brace.
        std::string alternative = expand(text, pos, tags, true);
        // With ARTIST set to "Bob", "${ARTIST&by }" gives "by " and "${ARTIST|Unknown}" gives
        // "Bob"; without it they give nothing and "Unknown".
        if (kind == '&')
            out += value.empty() ? std::string() : alternative;
        else
            out += value.empty() ? alternative : value;
    }
    return out;
}

std::string tidyPiece(const std::string& piece) {
    size_t first = piece.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = piece.find_last_not_of(" \t");
    std::string trimmed = piece.substr(first, last - first + 1);
    if (trimmed.size() <= kMaxPieceBytes) return trimmed;
    // Back off to the start of the character that byte 250 falls in: a
    // character that would reach past the limit is left out whole.
    size_t cut = kMaxPieceBytes;
    // UTF-8 continuation bytes have the form 10xxxxxx. For a character in bytes 249 to 251, byte
    // 250 is one, so the cut moves to 249.
    while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80)
        --cut;
    return trimmed.substr(0, cut);
}

} // namespace

std::string sanitizeFileName(std::string text) {
    for (char& c : text)
        if (std::string_view(":/\\?|<>*\"").find(c) != std::string_view::npos) c = '_';
    return text;
}

std::string formatFileName(const std::string& fileTemplate, const TagMap& tags) {
    std::string text = fileTemplate;
    for (char& c : text)
        if (c == '\\') c = '/';
    size_t pos = 0;
    std::string expanded = expand(text, pos, tags, false);
    std::string result;
    size_t begin = 0;
    for (;;) {
        size_t slash = expanded.find('/', begin);
        // Tidied piece by piece, so "a / b" becomes "a/b" and the limit applies to each folder
        // name separately.
        result +=
            tidyPiece(expanded.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (slash == std::string::npos) break;
        result += '/';
        begin = slash + 1;
    }
    return result;
}
