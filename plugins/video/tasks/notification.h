// One result line of an analysis task.
#pragma once

#include <cstdint>
#include <string>

namespace sa {

struct Notification {
    enum Kind : int32_t { WARNING = 0, ERROR = 1, CANONICAL = 2, LENGTH = 3, FEED_URL = 4, UNSUPPORTED = 5 };
    int32_t kind = WARNING;
    std::string text;
    int64_t time = 0; // 100 ns units since 1970-01-01 UTC
};

} // namespace sa
