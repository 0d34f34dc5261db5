// Bulk edits of the Metadata tab on its selected fields: splitting values at
// separators, capitalizing, cleaning up blanks and underscores, and numbering
// tracks by folder. Main thread (they change fields of the dialog's list).
//
// Blank characters here are tab, line feed, carriage return and space.
#pragma once

#include "player/properties/fields/field_model.h"

#include <string>
#include <vector>

namespace MultiProperties {

// What the split dialog fills: separators one per line, and whether line
// breaks split as well. The defaults are the stored settings'.
struct split_settings {
    std::string separators;
    bool splitLines = true;

    // The stored settings.
    static split_settings load();
    void store() const;
};

inline constexpr const char* default_split_separators = "&\r\nand\r\n,\r\n;";

// The separators of a request: the lines of its text (CR before LF
// dropped, empty lines skipped), then a line feed when lines split.
std::vector<std::string> split_separators(const split_settings& settings);

// The parts of one value. A separator matches ignoring case; one that
// starts with a letter only at the start or after a blank, one that ends
// with a letter only before a blank or the end. Parts lose trailing blanks
// (except the last) and the blanks after a separator; empty parts vanish.
std::vector<std::string> split_text(const std::string& text, const std::vector<std::string>& separators);

// Splits every value of every track of the selected fields (positions into
// fields); a track whose values split into nothing loses them. Returns
// whether anything changed.
bool split_field_values(fieldList_t& fields, const std::vector<std::size_t>& selection,
                        const split_settings& settings);

// Every word of every value starts upper case, the rest is lower case.
void capitalize_values(metaField_t::values_t& values);
std::string capitalize_value(const std::string& value);

// Underscores become blanks, runs of blanks one blank, leading and trailing
// ones go; then equal values after the first are dropped.
void clean_up_values(metaField_t::values_t& values);
std::string clean_up_value(const std::string& value);

// Fills "tracknumber" and "totaltracks" (made for paths.size() tracks):
// runs of consecutive tracks in one folder (compared ignoring case) are
// numbered 1..n of n.
void auto_track_numbers(const std::vector<std::string>& paths, metaField_t& tracknumber,
                        metaField_t& totaltracks);
void auto_track_numbers(const metadb_handle_list_t& tracks, metaField_t& tracknumber,
                        metaField_t& totaltracks);

// The folder part of a path: up to and including its last "/" or "\".
std::string folder_of_path(const std::string& path);

} // namespace MultiProperties
