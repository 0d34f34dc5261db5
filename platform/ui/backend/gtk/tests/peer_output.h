// Runs a peer of the desktop tests (xdotool, xclip, compare) through the
// shell and returns what it printed on its standard output.
#pragma once

#include <cstdio>
#include <string>

namespace desktop_test {

inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

} // namespace desktop_test
