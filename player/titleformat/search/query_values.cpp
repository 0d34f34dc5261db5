#include "player/titleformat/search/query_values.h"

#include <ctime>

namespace search_tools {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

unsigned days_in_month(int year, int month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[month - 1];
}

struct calendar_time {
    int year, month = 1, day = 1, hour = 0, minute = 0, second = 0;

    // Seconds of a naive calendar count, for lengths: a local day is always
    // 86400 seconds long here, as the system's own conversion has it.
    int64_t naive_seconds() const {
        return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
               hour * 3600 + minute * 60 + second;
    }
};

enum class unit { year, month, day, hour, minute, second };

calendar_time next(calendar_time t, unit last) {
    switch (last) {
    case unit::second:
        if (++t.second < 60) return t;
        t.second = 0;
        [[fallthrough]];
    case unit::minute:
        if (++t.minute < 60) return t;
        t.minute = 0;
        [[fallthrough]];
    case unit::hour:
        if (++t.hour < 24) return t;
        t.hour = 0;
        [[fallthrough]];
    case unit::day:
        if (++t.day <= static_cast<int>(days_in_month(t.year, t.month))) return t;
        t.day = 1;
        [[fallthrough]];
    case unit::month:
        if (++t.month <= 12) return t;
        t.month = 1;
        [[fallthrough]];
    case unit::year:
        ++t.year;
        return t;
    }
    return t;
}

// The UTC file time of a local calendar time, or nothing when the time zone
// rules reject it. mktime quietly moves a day the month does not have (the
// 30th of February) into the next month, so the date is read back and must
// be the one given.
std::optional<uint64_t> local_to_filetime(const calendar_time& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&tm);
    if (tm.tm_year != t.year - 1900 || tm.tm_mon != t.month - 1 || tm.tm_mday != t.day) return std::nullopt;
    const int64_t since_1601 = static_cast<int64_t>(seconds) + 11644473600ll;
    if (since_1601 < 0) return std::nullopt;
    return static_cast<uint64_t>(since_1601) * filetime_second;
}

// Exactly two digits at p, as a number; -1 otherwise.
int two_digits(std::string_view text, std::size_t p) {
    if (p + 2 > text.size() || !is_digit(text[p]) || !is_digit(text[p + 1])) return -1;
    return (text[p] - '0') * 10 + (text[p + 1] - '0');
}

bool only_space_from(std::string_view text, std::size_t p) {
    for (; p < text.size(); ++p)
        if (!is_space(text[p])) return false;
    return true;
}

} // namespace

double read_number(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!is_digit(*p)) return 0;
    double value = 0;
    while (is_digit(*p))
        value = value * 10 + (*p++ - '0');
    bool stopped = false;
    const auto group_at = [](const char* g) {
        return g[0] == ':' && g[1] >= '0' && g[1] <= '5' && is_digit(g[2]);
    };
    if (group_at(p)) {
        value = value * 60 + (p[1] - '0') * 10 + (p[2] - '0');
        p += 3;
        if (group_at(p)) {
            // Three digits after the colon are no seconds: the number ends
            // before the group.
            if (is_digit(p[3])) {
                stopped = true;
            } else {
                value = value * 60 + (p[1] - '0') * 10 + (p[2] - '0');
                p += 3;
            }
        }
    }
    if (!stopped && *p == '.') {
        double scale = 0.1;
        for (++p; is_digit(*p); ++p, scale /= 10)
            value += (*p - '0') * scale;
    }
    return negative ? -value : value;
}

std::optional<time_period> read_period(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && is_space(text[p]))
        ++p;
    if (text.size() - p < 4) return std::nullopt;
    calendar_time t{};
    t.year = 0;
    for (int i = 0; i < 4; ++i, ++p) {
        if (!is_digit(text[p])) return std::nullopt;
        t.year = t.year * 10 + (text[p] - '0');
    }
    if (t.year < 1601) return std::nullopt;
    unit last = unit::year;
    // Each later part: its separator, two digits in range; whitespace to the
    // end instead of the separator closes the literal at the part before.
    struct part {
        char separator;
        int low, high;
        int calendar_time::*field;
        unit unit_of;
    };
    const part parts[] = {
        {'-', 1, 12, &calendar_time::month, unit::month},
        {'-', 1, 31, &calendar_time::day, unit::day},
        {' ', 0, 23, &calendar_time::hour, unit::hour},
        {':', 0, 59, &calendar_time::minute, unit::minute},
        {':', 0, 59, &calendar_time::second, unit::second},
    };
    bool closed = false;
    for (const part& part : parts) {
        if (only_space_from(text, p)) {
            closed = true;
            break;
        }
        if (text[p] != part.separator) return std::nullopt;
        const int value = two_digits(text, p + 1);
        if (value < part.low || value > part.high) return std::nullopt;
        t.*part.field = value;
        last = part.unit_of;
        p += 3;
    }
    if (!closed && !only_space_from(text, p)) return std::nullopt;
    if (t.day > static_cast<int>(days_in_month(t.year, t.month))) return std::nullopt;

    const calendar_time end = next(t, last);
    const std::optional<uint64_t> start = local_to_filetime(t);
    if (!start || !local_to_filetime(end)) return std::nullopt;
    const int64_t length = end.naive_seconds() - t.naive_seconds();
    if (length < 0) return std::nullopt;
    return time_period{*start, static_cast<uint64_t>(length) * filetime_second};
}

} // namespace search_tools
