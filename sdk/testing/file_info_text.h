// A track info record as lines of text, for comparing whole records in tests
// with one assertion that prints every field on failure; and records filled
// from a list of fields.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sdk/metadb/file_info.h"

namespace tam_testing {

// Names of all meta fields in order, with their values after '=' joined by '|'.
inline std::vector<std::string> meta_of(const file_info& info) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i) {
        std::string s = std::string(info.meta_field_name_at(i)) + "=";
        for (std::size_t v = 0; v < info.count_meta_values(i); ++v)
            s += (v ? "|" : "") + std::string(info.meta_value_at(i, v));
        out.push_back(s);
    }
    return out;
}

// The info fields in order as "name=value".
inline std::vector<std::string> info_of(const file_info& info) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < info.count_info_fields(); ++i)
        out.push_back(std::string(info.info_field_name_at(i)) + "=" + info.info_value_at(i));
    return out;
}

// Metadata fields, each with its values in order.
using meta_fields = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Appends the fields to info, a field without values holding one empty
// value.
inline void append_meta(file_info& info, const meta_fields& meta) {
    for (const auto& [name, values] : meta) {
        const std::size_t index = info.append_meta_field(name.c_str(), values.empty() ? "" : values[0].c_str());
        for (std::size_t i = 1; i < values.size(); ++i)
            info.append_meta_value(index, values[i].c_str());
    }
}

} // namespace tam_testing
