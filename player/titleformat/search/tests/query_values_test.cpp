// Numbers and date/time literals as the query language reads them.
#include "player/titleformat/search/query_values.h"
#include "player/titleformat/search/tests/support/query_test_env.h"

#include <gtest/gtest.h>

namespace {

using query_test::filetime_utc;
using search_tools::read_number;
using search_tools::read_period;

// Periods are checked in file time units, so every expected length below is a multiple of this.
constexpr uint64_t second = search_tools::filetime_second;
constexpr uint64_t day = 86400 * second;

struct number_case {
    const char* text;
    double value;
};

// Reading stops at the first part that doesn't fit, and what came before it counts. After a colon
// exactly two digits below 60 are needed: "3:60" gives 3, and "1:02:034" stops after 1:02, which
// is 62. A fourth group is ignored, so "1:02:03:04" is 3600 + 120 + 3 = 3723. A sign must touch
// its digits, and a fraction needs a digit before the point.
TEST(QueryNumber, ReadsDurationsSignsAndFractions) {
    const number_case cases[] = {
        {"3:25", 205},
        {"1:02:03", 3723},
        {"-2.5", -2.5},
        {"7 dwarfs", 7},
        {"abc", 0},
        {"", 0},
        {"180", 180},
        {"3:00.0", 180},
        {"03:00", 180},
        {"  \t+12", 12},
        {"3:60", 3},
        {"1:02:034", 62},
        {"1:02:03.5", 3723.5},
        {"1:02.25", 62.25},
        {"- 5", 0},
        {"2:5", 2},
        {"10.", 10},
        {".5", 0},
        {"1:02:03:04", 3723},
    };
    for (const number_case& c : cases)
        EXPECT_DOUBLE_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
}

// 400 nines are beyond the largest double, about 1.8e308. The check accepts infinity as well as a
// huge finite value, but not a wrapped or zero result.
TEST(QueryNumber, DigitRunsPastEveryIntegerTypeStillRead) {
    EXPECT_GT(read_number(std::string(400, '9').c_str()), 1e300);
    EXPECT_GT(read_number(std::string(4000, '9').c_str()), 1e300);
}

struct period_case {
    const char* text;
    uint64_t start;
    uint64_t length;
};

// Month and year lengths follow the Gregorian leap rule: 2000 is a leap year, 2100 is not. File
// times count from the start of 1601 in UTC, so that year starts at 0.
TEST(QueryPeriod, EachLiteralIsThePeriodOfItsLastUnit) {
    const period_case cases[] = {
        {"2020", filetime_utc(2020, 1, 1), 366 * day},
        {"2021", filetime_utc(2021, 1, 1), 365 * day},
        {"2020-06", filetime_utc(2020, 6, 1), 30 * day},
        {"2020-02", filetime_utc(2020, 2, 1), 29 * day},
        {"2100-02", filetime_utc(2100, 2, 1), 28 * day},
        {"2000-02", filetime_utc(2000, 2, 1), 29 * day},
        {"2020-12", filetime_utc(2020, 12, 1), 31 * day},
        {"2020-12-31", filetime_utc(2020, 12, 31), day},
        {"2020-06-30 23", filetime_utc(2020, 6, 30, 23), 3600 * second},
        {"2020-06-30 23:59", filetime_utc(2020, 6, 30, 23, 59), 60 * second},
        {"2020-06-30 23:59:59", filetime_utc(2020, 6, 30, 23, 59, 59), second},
        {" \t2020-06-30 00:00:00\r\n", filetime_utc(2020, 6, 30), second},
        {"1601", 0, 365 * day},
    };
    for (const period_case& c : cases) {
        const auto p = read_period(c.text);
        // Ends the test on failure because the next lines dereference the result.
        ASSERT_TRUE(p) << '"' << c.text << '"';
        EXPECT_EQ(p->start, c.start) << c.text;
        EXPECT_EQ(p->length, c.length) << c.text;
    }
}

// Parts need their full width, a single separator and a date that exists. 1600 is well formed but
// lies before the first file time.
TEST(QueryPeriod, MalformedLiteralsAreRejected) {
    const char* const bad[] = {
        "2020-6",
        "2020-06-30 23:59:60",
        "1600",
        "0999",
        "202",
        "",
        "20201",
        "2020-13",
        "2020-00",
        "2020-06-00",
        "2020-06-32",
        "2021-02-29",
        "2021-02-30",
        "2020-04-31",
        "2020-06-30  23",
        "2020-06-30T23",
        "2020-06-30 24",
        "2020-06-30 23:60",
        "2020-06-30 1",
        "2020/06",
        "2020-06 x",
        "abcd",
        "2020-06-30 23:59:59 x",
        "?",
    };
    for (const char* text : bad)
        EXPECT_FALSE(read_period(text)) << '"' << text << '"';
}

TEST(QueryPeriod, LocalTimeFollowsTheProcessTimeZone) {
    // POSIX "XYZ-2" is two hours east of UTC, with no summer time.
    query_test::set_time_zone("XYZ-2");
    const auto p = read_period("2020-06-30 23");
    // UTC is restored before the assertions, because a failed ASSERT leaves the test at once and
    // later tests would inherit the zone. 23:00 two hours east is 21:00 UTC.
    query_test::set_time_zone("UTC");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->start, filetime_utc(2020, 6, 30, 21));
    EXPECT_EQ(p->length, 3600 * second);
}

TEST(QueryPeriod, ADayOfSummerTimeChangeIsStillOneCalendarDay) {
    // Central European rules: clocks go forward on 2021-03-28.
    query_test::set_time_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto p = read_period("2021-03-28");
    const auto year = read_period("1601");
    query_test::set_time_zone("UTC");
    ASSERT_TRUE(p);
    // Local midnight is still in winter time, one hour ahead of UTC, hence 23:00 the evening
    // before. The length stays 24 hours although the clocks skip one that day.
    EXPECT_EQ(p->start, filetime_utc(2021, 3, 27, 23));
    EXPECT_EQ(p->length, day);
    // 1601-01-01 00:00 local is before the first file time east of UTC.
    EXPECT_FALSE(year);
}

} // namespace
