// The values the query language reads from text: numbers (with m:ss and
// h:mm:ss durations) and date/time literals, which stand for a period of
// time. Pure functions of their text (dates also of the process's time
// zone); any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace search_tools {

// Spaces and tabs skipped, an optional sign, decimal digits, up to two
// ":ss" groups (each two digits, the first 0-5) and a decimal fraction:
// "3:25" is 205, "1:02:03" is 3723, "-2.5" is -2.5, "7 dwarfs" is 7. Text
// that does not begin with a number reads as 0.
double read_number(const char* text);

// A stretch of time in Windows file time units (100 ns since 1601 UTC).
struct time_period {
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t end() const { return start + length; }
};

// Reads a local date/time "YYYY[-MM[-DD[ hh[:mm[:ss]]]]]", whitespace
// allowed around it, as the period of its last given unit: "2020" is the
// whole year, "2020-06-30 23" the hour from 23:00. Nothing for text of any
// other form, an out-of-range part, a year before 1601, or a day the month
// does not have. Local time is the process's time zone (TZ).
std::optional<time_period> read_period(std::string_view text);

constexpr uint64_t filetime_second = 10000000ull;

} // namespace search_tools
