// The statistics tag fields: stamping a record into an info record, reading
// one back, numbers that begin with digits and the local date texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "plugins/playcount/stats_tags.h"
#include "sdk/metadb/file_info.h"
#include "sdk/testing/filetime_utc.h"

namespace {

using playcount::rating_none;
using playcount::read_stats_from_tags;
using playcount::stamp_stats_into_tags;
using playcount::t_playback_stats;
using tam_testing::filetime_utc;

// The pairs go in by append, in the order given, so a test controls both the spelling and the
// order of the fields that the reader meets.
file_info_impl tags(const std::vector<std::pair<const char*, const char*>>& fields) {
    file_info_impl info;
    for (const auto& [name, value] : fields)
        info.append_meta_field(name, value);
    return info;
}

bool has_field(const file_info& info, const char* name) {
    return info.find_meta_field(name) != field_not_found;
}

// Local date texts in a zone with summer time.
class berlin_time : public ::testing::Test {
protected:
    // The old value has to be copied before setenv runs, because the pointer from getenv may no
    // longer be good after the environment changes. tzset then makes the C library take up the new
    // zone; the date tests depend on it.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_had = tz != nullptr;
        if (m_had) m_old = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // Puts the process back as it was, since TZ is shared by every test that runs after this one
    // in the same binary.
    void TearDown() override {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Kept apart from m_old because a TZ set to an empty text is not the same as no TZ at all;
    // TearDown restores the first and unsets the second.
    bool m_had = false;
    std::string m_old;
};

TEST(StatsTags, EmptyRecordRemovesEveryStatisticsField) {
    file_info_impl info = tags({{"title", "Song"},
                                {"play_count", "7"},
                                {"PLAYBACK_COUNTER", "3"},
                                {"rating", "4"},
                                {"last_played_timestamp", "133000000000000000"},
                                {"first_played_timestamp", "132000000000000000"},
                                {"added_timestamp", "131000000000000000"}});
    // A default record has no count, times or rating, so stamping it must take out all the fields,
    // the older counter name among them. The title shows that fields outside the statistics are
    // left alone.
    stamp_stats_into_tags(t_playback_stats{}, info);
    for (const char* name : {"play_count", "playback_counter", "rating", "last_played_timestamp",
                             "first_played_timestamp", "added_timestamp"})
        EXPECT_FALSE(has_field(info, name)) << name;
    EXPECT_STREQ(info.meta_value_by_name("title"), "Song");
}

TEST(StatsTags, StampWritesEachValueOnce) {
    file_info_impl info = tags({{"play_counter", "12"}, {"rating", "1"}});
    // Gives rating the two values "1" and "2". Replacing just the first would leave "2" behind,
    // which the value count of 1 further down would catch.
    info.append_meta_value(info.find_meta_field("rating"), "2");
    t_playback_stats s;
    s.count = 12;
    s.first_played = 5;
    s.last_played = 132000000000000000ull;
    // 149 lies on the internal rating scale, while the tag holds whole stars, so the expected text
    // is "3" and not "149".
    s.rating = 149;
    stamp_stats_into_tags(s, info);
    EXPECT_STREQ(info.meta_value_by_name("play_count"), "12");
    EXPECT_FALSE(has_field(info, "play_counter"));
    EXPECT_STREQ(info.meta_value_by_name("rating"), "3");
    EXPECT_EQ(info.count_meta_values(info.find_meta_field("rating")), 1u);
    EXPECT_STREQ(info.meta_value_by_name("last_played_timestamp"), "132000000000000000");
    EXPECT_STREQ(info.meta_value_by_name("first_played_timestamp"), "5");
    // s.added was left at 0, which means unset, so no field is written for it rather than one that
    // says "0".
    EXPECT_FALSE(has_field(info, "added_timestamp"));
}

// One row of the table: the fields put in and what must come out. In flags, 1 is expected when a
// count field was found and 16 when a rating was, so a count of "0" (flags 1) differs from no
// count at all (flags 0).
struct read_case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> fields;
    uint64_t count;
    uint32_t rating;
    uint32_t flags;
};

TEST(StatsTags, ReadsCountsAndRatings) {
    // Numbers end at the first character that is not a digit: "4.5" reads as 4 and becomes 191,
    // and "15 plays" reads as 15. Stars above five are held at five, so "9" gives 234. "0" gives
    // 21, which is a real rating and distinct from rating_none.
    const read_case cases[] = {
        {"play_counter when play_count is missing", {{"play_counter", "12"}}, 12, rating_none, 1},
        {"play_count before the older names",
         {{"playback_counter", "2"}, {"Play_Count", "9"}},
         9,
         rating_none,
         1},
        {"a zero count is present", {{"play_count", "0"}}, 0, rating_none, 1},
        {"digits up to the first other character", {{"play_count", "15 plays"}}, 15, rating_none, 1},
        {"a leading space reads as 0", {{"play_count", " 123"}}, 0, rating_none, 1},
        {"a count beyond 64 bits saturates",
         {{"play_count", "99999999999999999999999"}},
         std::numeric_limits<uint64_t>::max(),
         rating_none,
         1},
        {"rating 4.5 is four stars", {{"rating", "4.5"}}, 0, 191, 16},
        {"rating 9 is five stars", {{"rating", "9"}}, 0, 234, 16},
        {"rating 0 is zero stars, a rating", {{"rating", "0"}}, 0, 21, 16},
        {"nothing", {{"title", "x"}}, 0, rating_none, 0},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = read_stats_from_tags(tags(c.fields), false);
        EXPECT_EQ(got.stats.count, c.count);
        EXPECT_EQ(got.stats.rating, c.rating);
        EXPECT_EQ(got.flags, c.flags);
    }
}

// A round trip through both functions: the reader accepts the older name, the stamp writes the
// current one and removes the older. If the old field stayed, the file would carry two counts that
// could drift apart.
TEST(StatsTags, PlayCounterIsWrittenBackAsPlayCount) {
    file_info_impl info = tags({{"play_counter", "12"}});
    const auto read = read_stats_from_tags(info, false);
    stamp_stats_into_tags(read.stats, info);
    EXPECT_STREQ(info.meta_value_by_name("play_count"), "12");
    EXPECT_FALSE(has_field(info, "play_counter"));
}

TEST(StatsTags, TimestampBeyondSixtyFourBitsIsClampedNotWrapped) {
    // 2^64 * 10 wraps to a small number in plain 64-bit arithmetic.
    const auto got = read_stats_from_tags(tags({{"last_played_timestamp", "184467440737095516160"}}), false);
    // The text is exactly ten times 2^64, so unchecked arithmetic would end at 0, which reads as
    // never played. The parser has to stop at the maximum instead.
    EXPECT_EQ(got.stats.last_played, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(playcount::leading_digit_number("18446744073709551615"), std::numeric_limits<uint64_t>::max());
    // One below the maximum must come back exact, which shows that the clamp doesn't start too
    // early; the maximum itself fits, and one above it saturates.
    EXPECT_EQ(playcount::leading_digit_number("18446744073709551614"),
              std::numeric_limits<uint64_t>::max() - 1);
    EXPECT_EQ(playcount::leading_digit_number("18446744073709551616"), std::numeric_limits<uint64_t>::max());
}

TEST(StatsTags, FirstPlayedAndAddedFollowLastPlayed) {
    const auto got = read_stats_from_tags(
        tags({{"last_played_timestamp", "132000000000000000"}, {"added_timestamp", "133000000000000000"}}),
        false);
    // No first-played field was given, so the value is taken from last played. The added time of
    // 133000000000000000 is later than that and is lowered to 132000000000000000. The flags report
    // all three times, the derived one included.
    EXPECT_EQ(got.stats.first_played, 132000000000000000ull);
    EXPECT_EQ(got.stats.added, 132000000000000000ull); // added later than first played takes it
    EXPECT_EQ(got.flags, 2u | 4u | 8u);
}

TEST_F(berlin_time, TextDatesAreLocalTimeAcrossSummerTime) {
    struct date_case {
        const char* text;
        uint64_t utc;
    };
    // Noon local time is 11:00 UTC on 30 March but 10:00 UTC on 31 March, so the offset must be
    // chosen for each date and not once for the zone. The last row has leading blanks, a newline
    // between date and time, and a fraction: .250 seconds is 2500000 units of 100 ns.
    const date_case cases[] = {
        // Winter: UTC+1.
        {"2024-03-30 12:00:00", filetime_utc(2024, 3, 30, 11)},
        // The day after the change: UTC+2.
        {"2024-03-31 12:00:00", filetime_utc(2024, 3, 31, 10)},
        {"20240331120000", filetime_utc(2024, 3, 31, 10)},
        {" \t2024-07-01\n08:30:15.250", filetime_utc(2024, 7, 1, 6, 30, 15) + 2500000},
    };
    for (const date_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(playcount::filetime_from_date_text(c.text), c.utc);
    }
}

TEST_F(berlin_time, LastPlayedTextGivesFirstPlayedAndAdded) {
    const file_info_impl info = tags({{"last_played", "2024-03-31 12:00:00"}});
    // The second argument lets the reader fall back on text dates. With true, the one text fills
    // last played, and the other two times follow from it; with false, the same field is ignored
    // and flags stay 0.
    const auto with = read_stats_from_tags(info, true);
    EXPECT_EQ(with.stats.last_played, filetime_utc(2024, 3, 31, 10));
    EXPECT_EQ(with.stats.first_played, with.stats.last_played);
    EXPECT_EQ(with.stats.added, with.stats.last_played);
    EXPECT_EQ(with.flags, 2u | 4u | 8u);
    const auto without = read_stats_from_tags(info, false);
    EXPECT_EQ(without.stats.last_played, 0u);
    EXPECT_EQ(without.flags, 0u);
}

TEST_F(berlin_time, InvalidDateTextsRaiseTheTimeError) {
    // Most rows go one step past a limit: month 13, day 32, hour 24, minute 60, second 60, four
    // fraction digits. Others are cut short, use the wrong separator or, with 1600, lie before
    // 1601, where file times begin.
    for (const char* text : {"", "2024", "1600-01-01 00:00:00", "2024-13-01 00:00:00", "2024-01-32 00:00:00",
                             "2024-01-01 24:00:00", "2024-01-01 00:60:00", "2024-01-01 00:00:60",
                             "2024-01-01 00:00:00.1000", "2024-01-01 00:00:00.", "2024/01/01 00:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(playcount::filetime_from_date_text(text), playcount::exception_time_error);
    }
    // The parser's exception passes out through the reader, so a caller that allows text dates has
    // to be ready for it.
    EXPECT_THROW(read_stats_from_tags(tags({{"added", "yesterday"}}), true), playcount::exception_time_error);
    // A timestamp that is set wins over the text field, which is not read.
    EXPECT_NO_THROW(read_stats_from_tags(tags({{"added", "yesterday"}, {"added_timestamp", "5"}}), true));
}

} // namespace
