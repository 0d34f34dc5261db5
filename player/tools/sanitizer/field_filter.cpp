// Keep filter and field fixes of the tag sanitizer.
#include "player/tools/sanitizer/field_filter.h"

#include <cstdlib>
#include <cstring>

#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/utf8.h"
#include "sdk/metadb/file_info.h"

namespace tag_sanitizer {

namespace {

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 sequences pass through
// unchanged.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Works on the half-open range from begin to end; a range of blanks only gives an empty string.
std::string trimmed(const std::string& text, std::size_t begin, std::size_t end) {
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Needs no length check: a shorter string fails at its terminating zero, before anything behind it
// is read.
bool starts_with_four_digits(const char* value) {
    for (int k = 0; k < 4; ++k)
        if (value[k] < '0' || value[k] > '9') return false;
    return true;
}

} // namespace

// The set's order and also its idea of equality: "Date" and "DATE" are one entry. When one name is
// the start of the other, the shorter sorts first.
bool keep_filter::ascii_less::operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        // Bytes from 0x80 up compare as they are, unsigned.
        const unsigned char x = (unsigned char)ascii_lower(a[k]), y = (unsigned char)ascii_lower(b[k]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

keep_filter::keep_filter(std::shared_ptr<const sanitizer_options> options) : m_options(std::move(options)) {
    const std::string& list = m_options->fields_to_keep;
    // An empty list keeps nothing; a list with text yields one name per
    // comma-separated piece, an empty piece being an empty name.
    if (!list.empty()) {
        std::size_t begin = 0;
        // For "title, artist,mus*" the pieces are "title", "artist" and "mus*"; the last one ends
        // at the end of the text and leaves the loop.
        for (;;) {
            const std::size_t comma = list.find(',', begin);
            const std::size_t end = comma == std::string::npos ? list.size() : comma;
            m_names.insert(trimmed(list, begin, end));
            if (comma == std::string::npos) break;
            begin = comma + 1;
        }
    }
    for (auto it = m_names.begin(); it != m_names.end();) {
        if (it->find_first_of("*?") != std::string::npos) {
            m_patterns.push_back(*it);
            // erase returns the next entry, so the loop goes on without touching the erased one.
            // Afterwards m_names holds plain names only.
            it = m_names.erase(it);
        } else {
            ++it;
        }
    }
}

bool keep_filter::is_field_kept(const char* name) const {
    if (m_names.count(name)) return true;
    for (const std::string& pattern : m_patterns)
        if (zcl::wildcard_match(name, pattern.c_str(), false)) return true;
    return false;
}

void keep_filter::fix_fields(file_info& info) const {
    if (!m_options->keep_replaygain) {
        info.store_replaygain(replaygain_record{});
        const std::size_t entry = info.find_info_field("iTunNORM");
        if (entry != field_not_found) info.remove_info_fields(zcl::bit_array_one(entry));
    }

    const std::size_t count = info.count_meta_fields();
    // Fields are only marked here and removed together at the end, so the indexes used in between
    // stay valid.
    zcl::bit_array_bytes removed(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = info.meta_field_name_at(i);
        if (!is_field_kept(name)) {
            removed.set(i, true);
            continue;
        }
        if (!m_options->shorten_dates || !zcl::stricmp_ascii_equal(name, "date")) continue;
        // A shortened date keeps its first value only; the mask selects every value except number
        // 0.
        if (info.count_meta_values(i) > 1) {
            const zcl::bit_array_one first(0);
            info.remove_meta_values(i, zcl::bit_array_not(first));
        }
        const char* value = info.meta_value_at(i, 0);
        // "2004-05-17" becomes "2004"; "2004" is already short enough, and "May 2004" stays
        // because it does not start with four digits.
        if (std::strlen(value) > 4 && starts_with_four_digits(value)) {
            const std::string year(value, 4);
            info.change_meta_value(i, 0, year.c_str(), year.size());
        }
    }

    // Both fields must be present, and they go even when the list keeps them. The total is read as
    // a number, so "01" counts as 1 too.
    if (m_options->drop_single_disc) {
        const std::size_t disc = info.find_meta_field("discnumber");
        const std::size_t total = info.find_meta_field("totaldiscs");
        if (disc != field_not_found && total != field_not_found &&
            std::strtol(info.meta_value_at(total, 0), nullptr, 10) == 1) {
            removed.set(disc, true);
            removed.set(total, true);
        }
    }

    info.remove_meta_fields(removed);
}

} // namespace tag_sanitizer
