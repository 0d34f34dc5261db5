// Candidate paths of external album art.
#include "player/properties/album_art/search_paths.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/properties/album_art/extern_art.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/exceptions.h"

namespace album_art {

namespace fs = tamberlyne_io;

namespace {

// Builds the ordered list of paths where external art for a set of tracks may lie.
// MakeSearchPaths_V2 compiles the pattern's lines, formats each one per track through three
// path_safe_field_filter variants and hands the text to candidateOf, which makes a full path of it
// with resolveRelative and makeSearchPath. Field values are cleaned during formatting, before the
// text is cut at separators, so a "/" inside a tag adds no folder level. Paths that some track
// lacks drop out, and the lowest sum of line numbers comes first.
std::string utf8Of(uint32_t cp) {
    char buffer[8];
    const std::size_t n = zcl::utf8_put_char(cp, buffer);
    return std::string(buffer, n);
}

bool isSeparator(char c) {
    return c == '/' || c == '\\' || c == '|';
}
// A colon ends a folder only where a track's location is cut; in pattern text it is a character to
// be replaced.
bool isFolderSeparator(char c) {
    return c == '/' || c == ':' || c == '\\' || c == '|';
}

// Empty lines are kept, because a line's position is its weight later on: "a\n\nb" gives three
// lines, with "b" as the third. Empty text gives one empty line.
std::vector<std::string> splitLines(const char* text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == 0) {
            if (!line.empty() && line.back() == '\r' && *p == '\n') line.pop_back();
            lines.push_back(line);
            line.clear();
            if (*p == 0) break;
        } else {
            line += *p;
        }
    }
    return lines;
}

std::string makeSearchPath(const std::string& base, const std::string& rest) {
    // Only the pattern's part is legalized and has its wildcards translated. The base keeps its
    // "://", and a "*" or "?" in a real folder name stays an ordinary character.
    std::string safe = legalize_path_keep_wildcards(rest, ascii_replacement_map);
    std::string out = base;
    for (char c : safe) {
        if (c == '*')
            out += anyRun;
        else if (c == '?')
            out += oneChar;
        else
            out += c;
    }
    return out;
}

// The folder that holds the last component of folder (which ends without a
// separator), or empty at the top.
std::string parentOf(const std::string& folder) {
    const std::size_t scheme = folder.find("://");
    const std::size_t top = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t cut = folder.find_last_of("/\\|");
    if (cut == std::string::npos || cut < top) return {};
    std::string parent = folder.substr(0, cut);
    // The root itself ("file:///") is a folder; what is above it is not.
    if (parent.size() <= top) return cut >= top ? folder.substr(0, cut + 1) : std::string();
    return parent;
}

// Changes both arguments: text loses its leading dot steps, and folder climbs by them and ends
// with a separator.
bool resolveRelative(std::string& folder, std::string& text) {
    int levels = 0;
    while (!text.empty() && text[0] == '.') {
        std::size_t dots = 0;
        while (dots < text.size() && text[dots] == '.')
            ++dots;
        // Dots count as a step only when a separator follows, so ".art/x.jpg" keeps its name.
        if (dots >= text.size() || !(text[dots] == '\\' || text[dots] == '/')) break;
        text.erase(0, dots + 1);
        // One dot climbs nothing, two climb one level and three climb two: "../../x.jpg" gives 2
        // levels and leaves "x.jpg".
        levels += int(dots) - 1;
    }
    const std::size_t scheme = folder.find("://");
    const std::size_t top = scheme == std::string::npos ? 0 : scheme + 3;
    while (folder.size() > top + 1 && isSeparator(folder.back()))
        folder.pop_back();
    for (int i = 0; i < levels; ++i) {
        folder = parentOf(folder);
        if (folder.empty()) return false;
    }
    if (folder.empty() || !isSeparator(folder.back())) folder += '/';
    return true;
}

// At most one candidate from a formatted line.
bool candidateOf(const std::string& text, const metadb_handle_ptr& track, std::string& out) {
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos || (!text.empty() && isSeparator(text[0]))) {
        std::size_t at = scheme != std::string::npos ? scheme + 3 : 0;
        while (at < text.size() && isSeparator(text[at]))
            ++at;
        std::string prefix = text.substr(0, at);
        if (scheme == std::string::npos) prefix = "file:///";
        out = makeSearchPath(prefix, text.substr(at));
        return true;
    }
    const char* path = track->get_location().get_path();
    // From here the line is relative and needs the track's folder. A location with a tab, without
    // a known file system or on a remote one gives no candidate, while absolute lines have already
    // returned.
    if (std::strchr(path, '\t')) return false;
    fs::filesystem::ptr owner = fs::filesystem::g_get_interface(path);
    if (owner.is_empty() || owner->is_remote(path)) return false;
    const std::string location = path;
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < location.size(); ++i)
        if (isFolderSeparator(location[i])) last = i;
    if (last == std::string::npos) return false;
    std::string folder = location.substr(0, last + 1);
    std::string rest = text;
    if (!resolveRelative(folder, rest)) return false;
    out = makeSearchPath(folder, rest);
    return true;
}

// A formatted line for literal == false, when script is set; otherwise text is used as it stands.
struct lineScript {
    bool literal = false;
    std::string text;
    service_ptr_t<titleformat_object> script;
};

} // namespace

std::string ascii_replacement_map(uint32_t c) {
    switch (c) {
    case '"':
        return "''";
    case '*':
        return "x";
    case '/':
    case ':':
    case '\\':
        return "-";
    case '?':
        return "";
    default:
        return "_";
    }
}

// The look-alikes consist of UTF-8 bytes from 0x80 up, so the legalizer that runs on the formatted
// text later leaves them alone.
std::string lookalike_replacement_map(uint32_t c) {
    switch (c) {
    case '"':
        return "''";
    case '*':
        return utf8Of(0x2217);
    case '/':
        return utf8Of(0x2215);
    case ':':
        return utf8Of(0x2236);
    case '<':
        return utf8Of(0x02C2);
    case '>':
        return utf8Of(0x02C3);
    case '?':
        return utf8Of(0xFF1F);
    case '\\':
        return utf8Of(0x29F5);
    case '|':
        return utf8Of(0x2223);
    default:
        return "_";
    }
}

std::string legalize_path_keep_wildcards(const std::string& path,
                                         const std::function<std::string(uint32_t)>& map) {
    static const char forbidden[] = "\\/|:<>\"";
    std::vector<std::string> components;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) components.push_back(current);
        current.clear();
    };
    for (char c : path) {
        if (isSeparator(c)) {
            flush();
            continue;
        }
        // Unsigned on purpose: with a signed char, the bytes of UTF-8 text would be negative and
        // pass for control characters.
        const auto u = uint8_t(c);
        if (u < 0x20 || std::strchr(":<>\"", c)) {
            std::string replaced = map(u);
            // A replacement that itself holds a forbidden character becomes "_", so no map can
            // bring in a separator.
            if (replaced.find_first_of(forbidden) != std::string::npos) replaced = "_";
            current += replaced;
        } else {
            current += c;
        }
    }
    // The last component has no separator behind it and needs its own flush.
    flush();
    std::string out;
    for (std::size_t i = 0; i < components.size(); ++i)
        out += (i ? "/" : "") + components[i];
    return out;
}

void path_safe_field_filter::write(const GUID& input_kind, zcl::string_base& out, const char* text,
                                   std::size_t length) {
    // SIZE_MAX stands for null-terminated text; any other length is an upper bound, and an earlier
    // null ends the text.
    const std::size_t n = length == SIZE_MAX ? std::strlen(text) : strnlen(text, length);
    // The pattern's own text passes unchanged, so its separators and wildcards keep their meaning.
    if (!(input_kind == titleformat_inputtypes::meta)) {
        out.append_bounded(text, n);
        return;
    }
    // "." and ".." as a whole value would name this or the parent folder.
    if (n > 0 && std::all_of(text, text + n, [](char c) { return c == '.'; })) {
        // An empty value stays empty: all_of is true for an empty range, hence the test on n.
        out.append_bounded("_");
        return;
    }
    std::string safe;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        // Quotes and angle brackets pass here and are replaced later in makeSearchPath, by the
        // ASCII map in all three variants. strchr also matches the terminating null, hence the
        // second test.
        if (std::strchr("\\/|*:?", c) && c != 0)
            safe += m_map(uint8_t(c));
        else
            safe += c;
    }
    out.append_bounded(safe.data(), safe.size());
}

std::vector<std::string> MakeSearchPaths_V2(const zcl::list_base_const_t<metadb_handle_ptr>& tracks,
                                            const char* pattern, fs::abort_callback& abort) {
    std::vector<lineScript> lines;
    for (const std::string& text : splitLines(pattern)) {
        lineScript line;
        line.text = text;
        line.literal = text.find_first_of("%$") == std::string::npos && text.find('\'') != std::string::npos;
        // A line that does not compile is used as written, not dropped, which keeps the numbers of
        // the lines after it.
        if (!line.literal && !titleformat_compiler::get()->compile(line.script, text.c_str()))
            line.literal = true;
        lines.push_back(std::move(line));
    }
    // A field value "A/B" gives "A-B", "A" and "B" around U+2215, and "A_B", so a folder named in
    // any of these ways can match.
    path_safe_field_filter variants[3] = {path_safe_field_filter(ascii_replacement_map),
                                          path_safe_field_filter(lookalike_replacement_map),
                                          path_safe_field_filter([](uint32_t) { return std::string("_"); })};
    std::map<std::string, uint64_t> running;
    for (std::size_t t = 0; t < tracks.get_count(); ++t) {
        metadb_handle_ptr track;
        tracks.get_item(track, t);
        std::map<std::string, uint64_t> table;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            fs::throw_exception_aborted(abort);
            std::set<std::string> seen;
            for (path_safe_field_filter& filter : variants) {
                zcl::stringLite formatted;
                if (lines[k].literal)
                    formatted = lines[k].text.c_str();
                else
                    track->format_title(nullptr, formatted, lines[k].script.get_ptr(), &filter);
                std::string candidate;
                if (!candidateOf(formatted.c_str(), track, candidate)) continue;
                if (seen.insert(candidate).second) table[candidate] += k + 1;
            }
        }
        if (t == 0) {
            // The first track sets the candidates; later tracks can only remove some or add
            // weight.
            running = std::move(table);
        } else {
            for (auto it = running.begin(); it != running.end();) {
                auto other = table.find(it->first);
                if (other == table.end()) {
                    it = running.erase(it);
                } else {
                    it->second += other->second;
                    ++it;
                }
            }
        }
        // A path once gone does not come back, so the remaining tracks need no formatting.
        if (running.empty()) return {};
    }
    std::vector<std::pair<uint64_t, std::string>> ordered;
    for (const auto& [path, weight] : running)
        ordered.push_back({weight, path});
    // Equal weights fall back to the order of the path text, so the result does not depend on the
    // order of the tracks.
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> out;
    for (auto& entry : ordered)
        out.push_back(std::move(entry.second));
    return out;
}

} // namespace album_art
