// A test host program's output as lines of tab-separated fields: written by
// the host, read by the test that runs it. Header only.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace video_test {

// Writes one line: the head, then each field after a tab. The line is out
// as soon as it is written, so a test reads what came before a stall.
inline void PrintLine(const std::string& head, const std::vector<std::string>& fields) {
    std::string line = head;
    for (const auto& f : fields)
        line += "\t" + f;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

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
