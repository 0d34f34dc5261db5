// A track info record as lines of text, for comparing whole records in tests
// with one assertion that prints every field on failure.
#pragma once

#include <string>
#include <vector>

#include "sdk/file_info.h"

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

} // namespace tam_testing
