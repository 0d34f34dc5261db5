// A test host program's output as lines of tab-separated fields, for the
// tests that run such a host and read what it printed. Header only.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace video_test {

inline std::vector<std::vector<std::string>> TabLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream split_lines(text);
    for (std::string line; std::getline(split_lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

} // namespace video_test
