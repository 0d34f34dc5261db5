/*
 * Takes paths apart, joins them and makes file names out of arbitrary text, working on the
 * characters alone. Most functions that look for the last component go through
 * file_path_name_offset, while file_path_filename_of and file_path_parent search for the
 * separators in path_separators. validate_file_name is a pipeline whose order matters: ill-formed
 * bytes are replaced and the text normalised, then forbidden characters are replaced, the ends
 * trimmed, the length limited, and names with a special meaning changed last.
 */
#include "foundation/zcl/paths.h"

#include "platform/shared/text.h"

#include <cstring>
#include <string>
#include <string_view>

namespace zcl {
namespace {

std::size_t last_separator(std::string_view path, const char* set) {
    std::size_t pos = path.find_last_of(set);
    return pos;
}

// Control characters, NUL included, are forbidden whatever the set holds. Callers cast to unsigned
// char first; with a signed char the bytes of a multi-byte character would otherwise be negative.
bool is_forbidden(unsigned char c, const char* set) {
    return c < 32 || (c != 0 && std::strchr(set, c) != nullptr);
}

// Length of the well-formed UTF-8 sequence at p (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte at p does not start one.
// Stricter than the general decoder on purpose: a file name must not let an
// overlong form stand in for '/' or '\'.
std::size_t well_formed_length(const unsigned char* p) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    // A terminating NUL fails this test and the range tests below, and && stops there, so a
    // sequence cut off by the end of the text is not read past its NUL.
    auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only start overlong forms of ASCII; C0 AF, for
    // instance, would stand for '/'.
    if (b >= 0xC2 && b <= 0xDF) return cont(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F
        // would be a surrogate.
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return (p[1] >= lo && p[1] <= hi && cont(p[2])) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would lie
        // beyond U+10FFFF.
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return (p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3])) ? 4 : 0;
    }
    return 0;
}

std::string replace_ill_formed(const char* text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const std::size_t n = well_formed_length(p);
        if (n == 0) {
            // Only one byte is given up before trying again, so a good character right after a
            // broken one survives: E2 88 followed by 'a' becomes "__a".
            out += '_';
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

// The longest prefix of text (well-formed UTF-8) of at most max bytes that
// ends on a character boundary.
std::size_t cut_on_boundary(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text.size();
    std::size_t n = max;
    // text[n] is the first byte to be cut off. If it is a continuation byte the cut would split a
    // character, so n moves back to that character's first byte. For 'a' E2 88 95 and a limit of
    // 3, n goes from 3 to 1.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

bool is_reserved_device_name(std::string_view name) {
    static const char* const reserved[] = {"con", "aux", "lst", "prn", "nul", "eof", "inp", "out"};
    // Only a complete three-letter name matches, in either ASCII case: "CON" does, "con.txt" does
    // not.
    if (name.size() != 3) return false;
    for (const char* r : reserved) {
        bool same = true;
        for (std::size_t i = 0; i < 3 && same; ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            same = c == r[i];
        }
        if (same) return true;
    }
    return false;
}

constexpr std::size_t max_name_bytes = 255;

} // namespace

bool is_path_separator(unsigned c) {
    return c == '/' || c == '\\' || c == ':' || c == '|';
}

// The name starts after the last separator: 5 for 'C:\a\b.txt'. It is 0 without a separator, and
// the full length after a trailing one, which makes the name empty.
std::size_t file_path_name_offset(const char* path) {
    std::size_t offset = 0;
    for (std::size_t i = 0; path[i] != 0; ++i)
        if (is_path_separator(static_cast<unsigned char>(path[i]))) offset = i + 1;
    return offset;
}

std::size_t string_base_name_offset(const string_base& path) {
    return file_path_name_offset(path.c_str());
}

stringLite file_path_name_with_ext(const char* path) {
    std::string_view name(path + file_path_name_offset(path));
    return stringLite(name.substr(0, name.find('?')));
}

stringLite file_path_split(const char* path) {
    std::string_view name(path + file_path_name_offset(path));
    const std::size_t dot = name.substr(0, name.find('?')).rfind('.');
    // A dot in first place does not start an extension, so ".profile" stays whole. A name without
    // a usable dot is returned uncut, including any part from '?' on.
    if (dot == std::string_view::npos || dot == 0) return stringLite(name);
    return stringLite(name.substr(0, dot));
}

stringLite file_path_ext(const char* path) {
    std::string_view name(path + file_path_name_offset(path));
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return stringLite();
    std::string_view ext = name.substr(dot + 1);
    return stringLite(ext.substr(0, ext.find('?')));
}

stringLite remove_ext_simple(const char* path) {
    std::string_view text(path);
    // Without a dot rfind gives npos, and substr then returns the whole text.
    return stringLite(text.substr(0, text.rfind('.')));
}

stringLite filename_part(const char* path, char separator) {
    std::string_view text(path);
    // A separator of 0 selects the backslash.
    const std::size_t pos = text.rfind(separator != 0 ? separator : '\\');
    return stringLite(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

stringLite file_path_filename_of(const char* path) {
    std::string_view text(path);
    const std::size_t pos = last_separator(text, path_separators);
    return stringLite(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

void string_base_cut_to_parent(string_base& path) {
    std::string_view text = path.view();
    std::size_t pos = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (is_path_separator(static_cast<unsigned char>(text[i]))) pos = i;
    if (pos == std::string_view::npos) {
        path.shorten(0);
        return;
    }
    std::size_t j = pos + 1;
    // Drops the whole run of backslashes that ends at the last separator, so 'C:\dir\file' becomes
    // 'C:\dir'. Other separators stay: '/a/b' becomes '/a/'.
    while (j > 0 && text[j - 1] == '\\')
        --j;
    // A drive root keeps its one backslash: 'C:\file' gives 'C:\', not 'C:'.
    if (j > 0 && text[j - 1] == ':' && j < text.size() && text[j] == '\\') ++j;
    path.shorten(j);
}

stringLite file_path_parent(stringLite path) {
    std::string_view text = path.view();
    const std::size_t a = last_separator(text, path_separators);
    if (a == std::string_view::npos) return stringLite();
    // A separator right after a drive, a scheme or another separator, or a
    // leading '/', starts a root: the parent keeps it ('C:\dir' to 'C:\',
    // '/a' to '/'), and the root itself has no parent.
    const bool root =
        a == 0 || is_forbidden(static_cast<unsigned char>(text[a - 1]), file_name_forbidden_chars);
    if (root) {
        // With text after the root's separator the result is the root itself; without any, path
        // already is the root.
        if (a + 1 < text.size()) {
            path.shorten(a + 1);
            return path;
        }
        return stringLite();
    }
    // Drops the last separator and what follows it. path was taken by value, so the caller's text
    // is unaffected.
    path.shorten(a);
    return path;
}

stringLite file_path_join(const char* base, const char* relative) {
    // Besides leaving relative without a slash in front, this keeps length() - 1 below from
    // wrapping around for an empty base.
    if (*base == 0) return stringLite(relative);
    stringLite out(base);
    const char last = out.c_str()[out.length() - 1];
    if (last != '\\' && last != '/' && last != '|') out.append("/", 1);
    out.add_string(relative);
    return out;
}

void path_append_component(string_base& path, const char* component) {
    const std::size_t len = path.length();
    const char last = len > 0 ? path.c_str()[len - 1] : 0;
    // Unlike file_path_join, an empty path gets a slash too, so appending "a" to it gives "/a".
    if (len == 0 || (last != '/' && last != '\\')) path.append_bounded("/", 1);
    path.add_string(component);
}

void win32_long_path(string_base& out, const char* path) {
    std::string_view text(path);
    // Windows does not resolve ".." behind the long-path prefix, so paths with such a step are
    // copied as they are, like those that already have the prefix.
    if (text.starts_with("..\\") || text.find("\\..\\") != std::string_view::npos ||
        text.starts_with("\\\\?\\")) {
        out.set_bounded(path);
        return;
    }
    out.shorten(0);
    if (text.starts_with("\\\\")) {
        out.add_string("\\\\?\\UNC\\");
        // The two leading backslashes are replaced by the prefix: '\\server\share' becomes
        // '\\?\UNC\server\share'.
        out.add_string(path + 2);
    } else {
        out.add_string("\\\\?\\");
        out.add_string(path);
    }
}

void win32_short_path(string_base& out, const char* path) {
    std::string_view text(path);
    // The UNC form must be tested first because it also starts with the shorter prefix. Its 8
    // characters are replaced by the two backslashes of a network path; the plain prefix is 4
    // characters long.
    if (text.starts_with("\\\\?\\UNC\\")) {
        out.set_bounded("\\\\");
        out.add_string(path + 8);
    } else if (text.starts_with("\\\\?\\")) {
        out.set_bounded(path + 4);
    } else {
        out.set_bounded(path);
    }
}

stringLite path_replace_ext_dmp(const char* path) {
    std::string_view text(path);
    const std::size_t name = file_path_name_offset(path);
    const std::size_t dot = text.rfind('.');
    stringLite out;
    // A dot before the name belongs to a folder and is no extension: 'a.b/c' gives 'a.b/c.dmp',
    // while 'a/c.exe' keeps its dot and gives 'a/c.dmp'.
    if (dot != std::string_view::npos && dot >= name) {
        out.set(path, dot + 1);
        out.add_string("dmp");
    } else {
        out.set(path, text.size());
        out.add_string(".dmp");
    }
    return out;
}

const char* file_name_char_replacement(char c) {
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
        // The empty text removes the character, which is why validate_file_name looks for names
        // made only of '?' before it replaces anything.
        return "";
    default:
        return "_";
    }
}

const char* file_name_char_replacement_unicode(char c) {
    switch (c) {
    case '"':
        return "''";
    case '*':
        return "\xE2\x88\x97"; // U+2217 asterisk operator
    case '/':
        return "\xE2\x88\x95"; // U+2215 division slash
    case ':':
        return "\xE2\x88\xB6"; // U+2236 ratio
    case '<':
        return "\xCB\x82"; // U+02C2 modifier letter left arrowhead
    case '>':
        return "\xCB\x83"; // U+02C3 modifier letter right arrowhead
    case '?':
        return "\xEF\xBC\x9F"; // U+FF1F fullwidth question mark
    case '\\':
        return "\xE2\xA7\xB5"; // U+29F5 reverse solidus operator
    case '|':
        return "\xE2\x88\xA3"; // U+2223 divides
    default:
        return "_";
    }
}

stringLite validate_file_name(const char* text, bool allow_wildcards, bool protect_extension,
                              file_name_replacement_func replace) {
    const char* forbidden = allow_wildcards ? file_name_forbidden_chars_wildcards : file_name_forbidden_chars;

    // Clean and normalise before anything is replaced: normalising last could
    // turn text that passed the replacement into a separator, and ill-formed
    // bytes would otherwise end the name early.
    std::string name = replace_ill_formed(text);
    if (!name.empty()) {
        std::string nfc = uNormalizeNFC(name);
        // An empty result from the normaliser is ignored and the cleaned text kept.
        if (!nfc.empty()) name = std::move(nfc);
    }

    if (!allow_wildcards) {
        std::size_t n = name.size();
        if (protect_extension) {
            const std::size_t dot = name.rfind('.');
            if (dot != std::string::npos) n = dot;
        }
        if (n == 0 || name.find_first_not_of('?') >= n) name.replace(0, n, "[unnamed]");
    }

    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (!is_forbidden(static_cast<unsigned char>(c), forbidden)) {
            out += c;
            continue;
        }
        const char* with = replace != nullptr ? replace(c) : "_";
        bool usable = true;
        // A replacement is checked against the same set, so the callback cannot bring a forbidden
        // character back in; '_' is used instead. An empty replacement passes and drops the
        // character.
        for (const char* p = with; *p != 0 && usable; ++p)
            usable = !is_forbidden(static_cast<unsigned char>(*p), forbidden);
        out += usable ? with : "_";
    }

    if (!allow_wildcards && !out.empty() && !protect_extension) {
        // Spaces and dots go from both ends, so " .a. " becomes "a". A name of nothing else is
        // emptied here and becomes "_" at the end.
        const std::size_t first = out.find_first_not_of(" .");
        if (first == std::string::npos) {
            out.clear();
        } else {
            out.erase(out.find_last_not_of(" .") + 1);
            out.erase(0, first);
        }
    }

    // File systems here limit a name to 255 bytes (not characters).
    if (out.size() > max_name_bytes) {
        const std::size_t dot = out.rfind('.');
        bool kept_extension = false;
        if (protect_extension && dot != std::string::npos) {
            const std::size_t ext_bytes = out.size() - dot;
            // The extension is kept and the base shortened. For 300 bytes followed by ".mp3", e is
            // 5 and the base is cut to at most 250, giving at most 254 bytes. An extension of 254
            // bytes or more leaves no room for a base, so the name is then cut as a whole.
            const std::size_t e = ext_bytes + 1;
            if (e < max_name_bytes) {
                std::string_view base(out.data(), dot);
                // base points into out; the new string is complete before it is assigned, so the
                // view is not read after out changes.
                out =
                    std::string(base.substr(0, cut_on_boundary(base, max_name_bytes - e))) + out.substr(dot);
                kept_extension = true;
            }
        }
        if (!kept_extension) out.resize(cut_on_boundary(out, max_name_bytes));
    }

    // Comes after replacing and trimming because both can produce such a name: " con." is trimmed
    // to "con" and ends as "con-".
    if (is_reserved_device_name(out)) out += '-';
    // "." and ".." name the folder itself and its parent, never a file.
    if (out.empty() || out == "." || out == "..") out = "_";
    return stringLite(out);
}

} // namespace zcl
