// UTC time texts for the Data API's date parameters: "2021-03-28T17:05:09Z".
//
// Times are counted in 100-nanosecond units since 1601-01-01 00:00:00 UTC;
// the current time comes from the system's UTC clock unless a test has set
// a clock of its own. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace util {

// 100-nanosecond units from 1601-01-01 to 1970-01-01.
inline constexpr int64_t utc_epoch_shift = 116444736000000000;

// The time as "YYYY-MM-DDTHH:MM:SS[.ffffff]Z"; the fraction only when it is
// not zero. A date outside the years 1400 to 9999 raises the date library's
// range error ("Year is out of valid range: 1400..9999").
std::string FormatUtcTime(int64_t time);
// The current UTC time minus seconds, cut to whole seconds; negative seconds
// give a time ahead. Out of range as FormatUtcTime.
std::string FormatUtcTimeAgo(int64_t seconds);

// The clock "now" is read from: 100-nanosecond units since 1970-01-01 UTC.
// An empty function restores the system clock.
using UtcClock = std::function<int64_t()>;
void SetUtcClock(UtcClock clock);
int64_t UtcNow();

} // namespace util
