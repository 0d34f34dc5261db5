// The X screen's size set from outside the program, as a user's xrandr sets
// it: the first connected output is given a mode of that size (made when
// the server has none), and the screen follows the output.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/ui/backend/gtk/tests/peer_output.h"

namespace desktop_test {

inline std::string randr_output() {
    std::string name = output_of("xrandr | awk '/ connected/ {print $1; exit}'");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// True once the server took the size; the mode's timings are made up,
// which a virtual server never reads.
inline bool set_screen_size(int width, int height) {
    const std::string output = randr_output();
    if (output.empty()) return false;
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    const std::string listed = "xrandr | grep -q '^ *" + mode + " '";
    if (std::system(listed.c_str()) != 0) {
        // The clock, then the width and three horizontal timings past it,
        // the height and three vertical ones.
        std::string timings = " 60";
        for (int t : {width, width + 8, width + 16, width + 24, height, height + 1, height + 2, height + 3})
            timings += " " + std::to_string(t);
        const std::string add =
            "xrandr --newmode " + mode + timings + " && xrandr --addmode '" + output + "' " + mode;
        if (std::system(add.c_str()) != 0) return false;
    }
    return std::system(("xrandr --output '" + output + "' --mode " + mode).c_str()) == 0;
}

// Puts the screen back at its size on leaving a scope, however the test
// ends there: the cases after it share the server.
class screen_size_restored {
public:
    screen_size_restored(int width, int height) : width_(width), height_(height) {}
    ~screen_size_restored() { set_screen_size(width_, height_); }
    screen_size_restored(const screen_size_restored&) = delete;
    screen_size_restored& operator=(const screen_size_restored&) = delete;

private:
    int width_, height_;
};

} // namespace desktop_test
