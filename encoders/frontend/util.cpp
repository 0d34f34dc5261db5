// Text conversions, error texts and the parser of time specifications.
#include "encoders/frontend/util.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utf8.h>

// Converts between UTF-8 and UTF-16, turns errno into an exception and reads time values as frame
// counts. The parser tries its sscanf patterns from the most specific to the plainest.
std::u16string utf8ToWide(const std::string& text) {
    std::u16string out;
    utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

std::string wideToUtf8(const std::u16string& text) {
    std::string out;
    utf8::utf16to8(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

void throwCrtError(const std::string& text) {
    // Saved first, because building the message may allocate memory and change errno.
    int error = errno;
    throw std::runtime_error(text + ": " + std::strerror(error));
}

bool parseTimeSpec(const char* text, double rate, int64_t* frames) {
    if (!text || !*text) return false;
    long long count;
    char c1, c2;
    // A sample count is taken as it stands, sign included.
    if (std::sscanf(text, "%lld%c%c", &count, &c1, &c2) == 2 && c1 == 's') {
        *frames = count;
        return true;
    }
    // The sign is taken off first, so the 0.5 added below rounds the magnitude: -0.5 at 44100
    // gives -22050.
    int sign = 1;
    if (*text == '-') {
        sign = -1;
        ++text;
    }
    int h, m, s, f;
    double seconds;
    char c;
    // The extra %c detects trailing text: "1:2:3x" matches four items in the next pattern, not
    // three, and is refused.
    if (std::sscanf(text, "%d:%d:%d%c%c", &m, &s, &f, &c1, &c2) == 4 && c1 == 'f') {
        seconds = (m * 60 + s) + f / 75.0;
    } else if (std::sscanf(text, "%d:%d:%lf%c", &h, &m, &seconds, &c) == 3) {
        seconds += (h * 60.0 + m) * 60.0;
    } else if (std::sscanf(text, "%d:%lf%c", &m, &seconds, &c) == 2) {
        seconds += m * 60.0;
    } else if (std::sscanf(text, "%lf%c", &seconds, &c) == 1) {
    } else {
        return false;
    }
    *frames = sign * static_cast<int64_t>(seconds * rate + 0.5);
    return true;
}
