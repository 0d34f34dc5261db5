/*
 * Turns 100-nanosecond counts into UTC texts by splitting them into days and a rest of the day,
 * and leaves the calendar arithmetic to Boost. FormatUtcTimeAgo takes UtcNow, which counts from
 * 1970, subtracts the seconds, moves the result to the 1601 epoch and passes it to FormatUtcTime.
 * The replaceable clock is shared state under one mutex.
 */
#include "plugins/video/extractors/deridod/api/utc_time.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace util {

namespace {

// UtcNow calls the clock function with this lock held, so that function must not call UtcNow or
// SetUtcClock itself.
std::mutex g_clockLock;
UtcClock g_clock;

constexpr int64_t units_per_second = 10000000;
constexpr int64_t units_per_day = units_per_second * 86400;

[[noreturn]] void OutOfRange() {
    throw boost::gregorian::bad_year();
}

} // namespace

std::string FormatUtcTime(int64_t time) {
    int64_t days = time / units_per_day;
    int64_t rest = time % units_per_day;
    // Division truncates toward zero, so a time before 1601 is moved to the previous day: -1
    // becomes day -1 with rest 863999999999, giving 1600-12-31T23:59:59.999999Z.
    if (rest < 0) {
        rest += units_per_day;
        --days;
    }
    // Day counts far outside the calendar would overflow the library's own
    // counters before it could object.
    if (days < -1000000 || days > 4000000) OutOfRange();
    const boost::gregorian::date date =
        boost::gregorian::date(1601, 1, 1) + boost::gregorian::date_duration(long(days));
    // The year check of the library: raises bad_year outside 1400..9999.
    const boost::gregorian::date::ymd_type ymd = date.year_month_day();
    const int64_t seconds = rest / units_per_second;
    // Whole microseconds; a rest of 1 to 9 units counts as no fraction.
    const int64_t fraction = rest % units_per_second / 10;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", int(ymd.year), int(ymd.month), int(ymd.day),
                  int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
    std::string out = text;
    if (fraction != 0) {
        std::snprintf(text, sizeof text, ".%06d", int(fraction));
        out += text;
    }
    return out + "Z";
}

std::string FormatUtcTimeAgo(int64_t seconds) {
    const int64_t now = UtcNow();
    // now - seconds × 10^7 + the shift, refusing what int64 cannot hold.
    int64_t units = 0, time = 0;
    if (__builtin_mul_overflow(seconds, units_per_second, &units) || __builtin_sub_overflow(now, units, &time))
        OutOfRange();
    // Dropping the part below a second keeps the text free of a fraction: 15000000 units become
    // 10000000.
    time = time / units_per_second * units_per_second;
    if (__builtin_add_overflow(time, utc_epoch_shift, &time)) OutOfRange();
    return FormatUtcTime(time);
}

void SetUtcClock(UtcClock clock) {
    std::lock_guard lock(g_clockLock);
    g_clock = std::move(clock);
}

int64_t UtcNow() {
    {
        std::lock_guard lock(g_clockLock);
        if (g_clock) return g_clock();
    }
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, units_per_second>>>(system_clock::now().time_since_epoch())
        .count();
}

} // namespace util
