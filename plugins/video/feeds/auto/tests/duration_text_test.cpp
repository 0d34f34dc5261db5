#include "plugins/video/feeds/auto/duration_text.h"

#include <gtest/gtest.h>

namespace {

using auto_feed::DurationFromText;
using auto_feed::DurationToText;

TEST(DurationText, WritesTheTwoLargestNonZeroUnits) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {3600, "1h"},    {90061, "1d1h"}, {3725, "1h2m"}, {86459, "1d59s"}, {59, "59s"},
        {5400, "1h30m"}, {93784, "1d2h"}, {0, "0s"},      {-5, "0s"},       {95400, "1d2h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationToText(c.seconds), c.text) << c.seconds;
}

TEST(DurationText, ReadsUnitsInOrder) {
    const struct {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"7d30m", 606600}, {"90m", 5400}, {"1d2h3m4s", 93784}, {"007m", 420},
        {"0s", 0},         {"0d", 0},     {"45s", 45},         {"2h", 7200},
    };
    for (const auto& c : cases) {
        const auto got = DurationFromText(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(*got, c.seconds) << c.text;
    }
}

TEST(DurationText, RefusesMisorderedBlankFractionalUpperCaseBareAndOverflowingTexts) {
    for (const char* text : {"30m7d", "1h 30m", "1.5h", "7D", "7", "", "99999999999999999999s",
                             // fits alone, but leaves the range once multiplied or added
                             "9223372036854775807d", "106751991167300d16h", "1h1h", " 1h", "-1h"})
        EXPECT_FALSE(DurationFromText(text).has_value()) << '"' << text << '"';
}

TEST(DurationText, ReadsWhatItWrites) {
    EXPECT_EQ(DurationFromText("106751991167300d15h"), int64_t(9223372036854774000));
    for (int64_t seconds : {1, 60, 3661, 86400, 90000, 604800})
        EXPECT_EQ(DurationToText(*DurationFromText(DurationToText(seconds))), DurationToText(seconds));
}

} // namespace
