// Splitting, capitalizing, cleaning up and numbering field values.
#include "player/properties/fields/value_transforms.h"

#include "foundation/zcl/utf8.h"
#include "platform/shared/text.h"
#include "sdk/config/cfg_var.h"
#include "sdk/metadb/metadb_handle.h"

#include <algorithm>
#include <cstdint>

namespace MultiProperties {

namespace {

// Rewrites field values in bulk and keeps the split dialog's settings in two configuration
// variables. For a split, split_field_values turns the settings into a separator list, runs each
// value through split_text and stores the parts track by track. Splitting and capitalizing both
// walk the text with char_at, which moves on by at least one byte even over malformed UTF-8, so
// their loops end. Numbering reduces track handles to paths and then works on runs of equal
// folders.
constexpr GUID split_separators_guid = {
    0x31CADE7B, 0x918E, 0x46E6, {0xBA, 0xE2, 0x7C, 0x70, 0x8A, 0xBB, 0x2F, 0x13}};
constexpr GUID split_lines_guid = {
    0x153F164F, 0x1F4A, 0x49BC, {0x82, 0xCD, 0x56, 0x77, 0x4C, 0x99, 0xC5, 0x5B}};

config_string_value cfg_split_separators(split_separators_guid, default_split_separators);
config_bool_value cfg_split_lines(split_lines_guid, true);

bool is_blank(std::uint32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// A letter is a character with a case, or an ASCII letter.
bool is_letter(std::uint32_t c) {
    // Setting bit 0x20 maps A-Z onto a-z ('A' 0x41 becomes 0x61), so one range test covers both
    // cases.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // Characters of scripts without case are not letters here, so a separator made of them also
    // matches in the middle of a word.
    return c >= 0x80 && uCharLower(c) != uCharUpper(c);
}

// The code point at text[at] and its length in bytes (1 for a bad byte,
// which then stands for itself).
std::size_t char_at(const std::string& text, std::size_t at, std::uint32_t& c) {
    const std::size_t n = zcl::utf8_decode_bounded(text.c_str() + at, c, text.size() - at);
    if (n == 0) {
        c = static_cast<unsigned char>(text[at]);
        return 1;
    }
    return n;
}

std::uint32_t first_char(const std::string& text) {
    std::uint32_t c = 0;
    char_at(text, 0, c);
    return c;
}

// Needs non-empty text, since size() - 1 would wrap around; split_text skips empty separators
// before it calls this.
std::uint32_t last_char(const std::string& text) {
    std::size_t at = text.size() - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back over them finds the lead
    // byte: for C3 A9 at the end, at moves from A9 to C3.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    std::uint32_t c = 0;
    char_at(text, at, c);
    return c;
}

// The bytes of text from at that match separator ignoring case, or 0.
std::size_t match_at(const std::string& text, std::size_t at, const std::string& separator) {
    if (stricmp_utf8_partial(text.c_str() + at, separator.c_str()) != 0) return 0;
    // As many characters as the separator has; case mapping may change
    // their byte lengths.
    std::size_t chars = zcl::utf8_char_count(separator.c_str(), separator.size());
    std::size_t end = at;
    while (chars-- > 0 && end < text.size()) {
        std::uint32_t c = 0;
        end += char_at(text, end, c);
    }
    // The length is measured in text, not in the separator, because the caller advances through
    // text by it.
    return end - at;
}

std::size_t trimmed_end(const std::string& text, std::size_t begin, std::size_t end) {
    // Testing single bytes is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
    // above and cannot equal a blank.
    while (end > begin && is_blank(static_cast<unsigned char>(text[end - 1])))
        --end;
    return end;
}

} // namespace

split_settings split_settings::load() {
    return split_settings{cfg_split_separators.get(), cfg_split_lines.get()};
}

void split_settings::store() const {
    cfg_split_separators.set(separators.c_str());
    cfg_split_lines.set(splitLines);
}

std::vector<std::string> split_separators(const split_settings& settings) {
    std::vector<std::string> out;
    std::size_t start = 0;
    const std::string& text = settings.separators;
    // With start equal to the size one more, empty line is read and skipped; end + 1 then ends the
    // loop. The default text yields "&", "and", "," and ";".
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    // The line feed has to be added separately, because the settings text uses it to divide the
    // separators and so cannot contain it as one.
    if (settings.splitLines) out.emplace_back("\n");
    return out;
}

// With the default separators "Foo and Bar & Band" gives "Foo", "Bar" and "Band". The "and" inside
// "Band" is passed over because the character before it is not a blank.
std::vector<std::string> split_text(const std::string& text, const std::vector<std::string>& separators) {
    std::vector<std::string> parts;
    std::size_t partStart = 0;
    std::size_t at = 0;
    bool afterBlank = true; // the start of the text counts as after a blank
    while (at < text.size()) {
        std::size_t matched = 0;
        // The first separator in list order that matches wins, not the longest, so a short one
        // listed early hides a longer one that begins with it.
        for (const std::string& separator : separators) {
            if (separator.empty()) continue;
            if (is_letter(first_char(separator)) && !afterBlank) continue;
            const std::size_t n = match_at(text, at, separator);
            if (n == 0) continue;
            // Keeps "and" from matching the start of "Andy": the next character is "y", so the
            // search goes on with the next separator.
            if (is_letter(last_char(separator)) && at + n < text.size()) {
                std::uint32_t next = 0;
                char_at(text, at + n, next);
                if (!is_blank(next)) continue;
            }
            matched = n;
            break;
        }
        if (matched == 0) {
            std::uint32_t c = 0;
            at += char_at(text, at, c);
            afterBlank = is_blank(c);
            continue;
        }
        const std::size_t end = trimmed_end(text, partStart, at);
        // Neighbouring separators leave nothing between them: "a,,b" gives "a" and "b".
        if (end > partStart) parts.push_back(text.substr(partStart, end - partStart));
        at += matched;
        while (at < text.size() && is_blank(static_cast<unsigned char>(text[at])))
            ++at;
        partStart = at;
        // A word separator may follow another separator directly, even when no blank stood between
        // them.
        afterBlank = true;
    }
    // The remainder is stored untrimmed, so a value without any separator comes back exactly as it
    // was.
    if (partStart < text.size()) parts.push_back(text.substr(partStart));
    return parts;
}

bool split_field_values(fieldList_t& fields, const std::vector<std::size_t>& selection,
                        const split_settings& settings) {
    const std::vector<std::string> separators = split_separators(settings);
    bool changed = false;
    for (std::size_t row : selection) {
        if (row >= fields.size()) continue;
        metaField_t& field = *fields[row];
        for (std::size_t t = 0; t < field.trackCount(); ++t) {
            metaField_t::values_t parts;
            for (const std::string& value : field.values(t)) {
                for (std::string& part : split_text(value, separators))
                    parts.push_back(std::move(part));
            }
            // setValues must stay on the left of ||. On the right it would be skipped once changed
            // is true, and the later tracks would stay unsplit.
            changed = field.setValues(t, parts) || changed;
        }
    }
    return changed;
}

std::string capitalize_value(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    bool wordStart = true;
    for (std::size_t at = 0; at < value.size();) {
        std::uint32_t c = 0;
        at += char_at(value, at, c);
        switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '(':
        case ')':
        case ',':
        case '.':
        case '/':
        case ':':
        case ';':
        case '[':
        case '\\':
        case ']':
        case '|':
            c = uCharLower(c);
            wordStart = true;
            break;
        // Quotes leave wordStart as it is, so "DON'T" becomes "Don't", while a word after an
        // opening quote still gets its capital. A hyphen falls under default and starts no new
        // word: "hip-hop" becomes "Hip-hop".
        case '"':
        case '\'':
            c = uCharLower(c);
            break;
        default:
            c = wordStart ? uCharUpper(c) : uCharLower(c);
            wordStart = false;
        }
        uAppendUtf8(out, c);
    }
    return out;
}

void capitalize_values(metaField_t::values_t& values) {
    for (std::string& value : values)
        value = capitalize_value(value);
}

std::string clean_up_value(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    bool pendingBlank = false;
    for (char c : value) {
        if (c == '\t' || c == ' ' || c == '_') {
            // A blank is only noted here and written when another character follows, which drops
            // trailing ones; with out still empty it is not noted, which drops leading ones. "__a_
            // b_" becomes "a b". Line breaks are copied unchanged.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += ' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

void clean_up_values(metaField_t::values_t& values) {
    metaField_t::values_t out;
    for (const std::string& value : values) {
        std::string cleaned = clean_up_value(value);
        // Compares the cleaned texts exactly, case included, so "a_b" and "a b" merge but "A b"
        // stays. A value of blanks alone becomes an empty string and is kept once.
        if (std::find(out.begin(), out.end(), cleaned) == out.end()) out.push_back(std::move(cleaned));
    }
    values = std::move(out);
}

std::string folder_of_path(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // A path without any slash gives an empty folder, so neighbouring paths of that kind are
    // numbered as one run.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void auto_track_numbers(const std::vector<std::string>& paths, metaField_t& tracknumber,
                        metaField_t& totaltracks) {
    std::size_t runStart = 0;
    while (runStart < paths.size()) {
        const std::string folder = folder_of_path(paths[runStart]);
        // Starting one past runStart gives each run at least one track, so the outer loop always
        // advances. Only neighbours are joined: folders A, A, B, A are numbered 1 of 2, 2 of 2, 1
        // of 1 and 1 of 1.
        std::size_t runEnd = runStart + 1;
        while (runEnd < paths.size() &&
               stricmp_utf8(folder_of_path(paths[runEnd]).c_str(), folder.c_str()) == 0)
            ++runEnd;
        const std::string total = std::to_string(runEnd - runStart);
        for (std::size_t t = runStart; t < runEnd; ++t) {
            tracknumber.setValue(t, std::to_string(t - runStart + 1));
            totaltracks.setValue(t, total);
        }
        runStart = runEnd;
    }
}

void auto_track_numbers(const metadb_handle_list_t& tracks, metaField_t& tracknumber,
                        metaField_t& totaltracks) {
    std::vector<std::string> paths;
    // The list order decides both the runs and the numbers, and index i is also the track index in
    // the two fields.
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        paths.emplace_back(tracks[i]->get_location().get_path());
    auto_track_numbers(paths, tracknumber, totaltracks);
}

} // namespace MultiProperties
