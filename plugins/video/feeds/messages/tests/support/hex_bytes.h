// Bytes as upper-case hexadecimal pairs separated by spaces ("3E 6A F4 71"),
// for expectations on stored forms. Header only.
#pragma once

#include <cstdio>
#include <string>

namespace video_test {

inline std::string Hex(const std::string& bytes) {
    std::string out;
    char part[4];
    for (unsigned char c : bytes) {
        std::snprintf(part, sizeof part, "%02X ", c);
        out += part;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

} // namespace video_test
