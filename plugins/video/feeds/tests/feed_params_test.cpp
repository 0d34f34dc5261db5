#include "plugins/video/feeds/feed_params.h"

#include <gtest/gtest.h>

#include "plugins/video/tests/support/video_test_env.h"

namespace {

using util::QueryParams;
using zu::feed::JoinMessages;

util::Url Parse(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

TEST(FeedParams, FeedUrlsAreSearchesPlaylistsAndChannels) {
    for (const char* yes :
         {"zu+search://s.test?q=a", "zu+playlist://deridod.test?list=1", "zu+channel://x/y"})
        EXPECT_TRUE(zu::feed::IsZuScheme(yes)) << yes;
    for (const char* no :
         {"zu+https://www.deridod.test/watch?v=1", "search://x", "zu+searchx://x", "zu+search:x", ""})
        EXPECT_FALSE(zu::feed::IsZuScheme(no)) << no;
}

TEST(FeedParams, DisplayTextOfASearchIsItsQuery) {
    EXPECT_EQ(zu::feed::DisplayText("zu+search://deridod.api?query=cats%20and%20dogs&limit=70"),
              std::make_pair(std::string("cats and dogs"), true));
    EXPECT_EQ(zu::feed::DisplayText("zu+playlist://deridod.test?list=PL1"),
              std::make_pair(std::string("zu+playlist://deridod.test?list=PL1"), false));
}

TEST(FeedParams, MessagesJoinWithoutRepeatsAndWithAQuestionMarkForNothing) {
    const struct {
        std::vector<std::string> messages;
        std::string error, joined;
    } cases[] = {
        {{"m1", "m1"}, "e", "m1 | e"},
        {{"a", "a", "b"}, "e", "a | b | e"},
        {{"a", "b", "a"}, "e", "a | b | a | e"},
        {{}, "", "?"},
        {{""}, "", "?"},
        {{}, "line one\nline two\r\n", "line one line two  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinMessages(c.messages, c.error), c.joined);
}

TEST(FeedParams, OldPagingBecomesAStartPosition) {
    const struct {
        std::string feed, native, expectedNative;
    } cases[] = {
        {"index=3&limit=50", "https://a.test/list?id=1", "https://a.test/list?id=1&pos=100"},
        {"index=1&limit=50", "https://a.test/list?id=1", "https://a.test/list?id=1"},
        {"index=3&limit=50", "https://a.test/list?id=1&pos=7", "https://a.test/list?id=1&pos=7"},
        {"index=3", "https://a.test/list?id=1", "https://a.test/list?id=1"},
        // 20 digits, and a start beyond 32 bits: no page, nothing added
        {"index=99999999999999999999&limit=50", "https://a.test/list?id=1", "https://a.test/list?id=1"},
        {"index=3000000000&limit=50", "https://a.test/list?id=1", "https://a.test/list?id=1"},
    };
    for (const auto& c : cases) {
        auto feed = QueryParams::Parse(c.feed);
        auto native = Parse(c.native);
        zu::feed::AdaptOldPaging(feed, native);
        EXPECT_EQ(native.ToString(), c.expectedNative) << c.feed;
        EXPECT_FALSE(feed.Contains("index")) << c.feed;
    }
}

TEST(FeedParams, OverlongNumbersAreLoggedAndReadAsAbsent) {
    video_test::LogRecorder log;
    const auto params = QueryParams::Parse("pos=12345678901234567890&limit=20&total=x");
    EXPECT_FALSE(zu::feed::NumberParam(params, "pos"));
    EXPECT_FALSE(zu::feed::NumberParam(params, "total"));
    EXPECT_EQ(zu::feed::NumberParam(params, "limit"), 20);
    EXPECT_EQ(log.count("invalid feed parameter: pos=12345678901234567890"), 1);
}

TEST(FeedParams, NextPortionCarriesTheCountersAndTheShortFeedFlag) {
    auto feed = QueryParams::Parse("query=cats&tracknum=5&pageToken=old");
    zu::feed::CarryIntoNextPortion(feed, QueryParams::Parse("pageToken=T2&limit=50"), 5, 8, 95, true);
    EXPECT_EQ(feed.Get("pageToken"), "T2");
    EXPECT_EQ(feed.Get("limit"), "50");
    EXPECT_EQ(feed.Get("tracknum"), "8");
    EXPECT_EQ(feed.Get("total"), "95");
    EXPECT_TRUE(feed.Contains("tlynz_l2cak"));

    auto plain = QueryParams::Parse("query=cats");
    zu::feed::CarryIntoNextPortion(plain, QueryParams::Parse("pageToken=T2"), 0, 3, 0, false);
    EXPECT_FALSE(plain.Contains("tracknum"));
    EXPECT_FALSE(plain.Contains("total"));
    EXPECT_FALSE(plain.Contains("tlynz_l2cak"));
}

} // namespace
