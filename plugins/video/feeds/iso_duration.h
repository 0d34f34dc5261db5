// ISO-8601 durations ("P...T...") as the stored manifests read them. Declared
// here so that feeds/ can use the parser; it is defined with the other media
// conversions (tasks/conversions.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sa {

// "P...T..." as a count of units (units_per_second per second), truncated
// toward zero; none when the text is not such a duration or too large for a
// 64-bit count. Pure; any thread.
std::optional<int64_t> ParseIsoDuration(const std::string& text, int64_t units_per_second);

} // namespace sa
