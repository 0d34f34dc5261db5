#include "plugins/video/input/feed/feed_numbers.h"

#include <gtest/gtest.h>

#include "plugins/video/tests/support/video_test_env.h"

namespace {

using zu::input::ComputeFeedNumbers;
using zu::input::FeedNumbers;

TEST(FeedNumbers, PagesAreDiscsAndEntriesTracks) {
    const std::optional<int64_t> none;
    const struct {
        const char* query;
        int64_t pageSize, cached;
        int64_t track, disc;
        std::optional<int64_t> totalTracks, totalDiscs, length;
    } cases[] = {
        {"limit=20&pos=45", 0, 0, 46, 3, none, none, 20},
        {"index=3&limit=50", 0, 0, 101, 3, none, none, 50},
        {"index=1&limit=50", 0, 0, 1, 1, none, none, 50},
        {"index=0", 0, 0, 1, 1, none, none, none},
        {"total=95&limit=20&pos=80", 0, 0, 81, 5, 95, 5, 15},
        {"total=95&limit=20&pos=0", 0, 0, 1, 1, 95, 5, 20},
        {"total=95&limit=20&pos=200", 0, 0, 201, 11, 95, 5, none},
        {"pos=45", 50, 0, 46, 1, none, none, 50},  // the source's page size
        {"pos=45", 0, 0, 46, 1, none, none, none}, // no page size known
        {"limit=20", 0, 95, 1, 1, 95, 5, 20},      // the cached count, no "total"
        {"limit=20&total=40", 0, 95, 1, 1, 95, 5, 20},
    };
    for (const auto& c : cases) {
        const FeedNumbers n = ComputeFeedNumbers(util::QueryParams::Parse(c.query), c.pageSize, c.cached);
        EXPECT_EQ(n.track, c.track) << c.query;
        EXPECT_EQ(n.disc, c.disc) << c.query;
        EXPECT_EQ(n.totalTracks, c.totalTracks) << c.query;
        EXPECT_EQ(n.totalDiscs, c.totalDiscs) << c.query;
        EXPECT_EQ(n.lengthSeconds, c.length) << c.query;
    }
}

TEST(FeedNumbers, TwentyDigitNumbersAreLoggedAndLeftOut) {
    video_test::LogRecorder log;
    const FeedNumbers n = ComputeFeedNumbers(
        util::QueryParams::Parse(
            "pos=99999999999999999999&limit=99999999999999999999&total=99999999999999999999"),
        0, 0);
    EXPECT_EQ(n.track, 1);
    EXPECT_EQ(n.disc, 1);
    EXPECT_FALSE(n.totalTracks);
    EXPECT_FALSE(n.lengthSeconds);
    EXPECT_EQ(log.count("invalid feed parameter: "), 3);
    const FeedNumbers big =
        ComputeFeedNumbers(util::QueryParams::Parse("pos=9999999999&limit=2147483647&index=7"), 0,
                           std::numeric_limits<int64_t>::max());
    EXPECT_EQ(log.count("feed parameter out of range: pos=9999999999"), 1);
    EXPECT_EQ(big.disc, 7);
    EXPECT_EQ(big.track, int64_t(2147483647) * 6 + 1);
    EXPECT_EQ(big.totalTracks, 2147483647);
}

} // namespace
