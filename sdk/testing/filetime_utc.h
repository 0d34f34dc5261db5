// File times (100 ns units since 1601-01-01 UTC) of calendar times in UTC,
// for tests that store or compare times. Header only.
#pragma once

#include <cstdint>
#include <ctime>

namespace tam_testing {

inline uint64_t filetime_utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return (static_cast<uint64_t>(timegm(&tm)) + 11644473600ull) * 10000000ull;
}

} // namespace tam_testing
