#include "platform/ui/core/clock.h"

#include <time.h>

namespace ui {

uint64_t monotonic_clock::now_ms() const {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

} // namespace ui
