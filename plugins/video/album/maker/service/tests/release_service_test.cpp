// The album maker's requests to the music catalogue: the search text and
// its form encoding, the lookup path refused for identifiers that could
// change it, the two-second spacing on a clock at any uptime, and failures
// that end in an empty result and an error line.
#include "plugins/video/album/maker/service/release_service.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace zu::album;

// Covers both modes: the typed query is dropped when artist and album build the text, and those
// two are dropped in free query mode.
TEST(ReleaseService, TheSearchTextAndItsPath) {
    const std::string quoted = SearchQuery("\"Blue Hour\"", "Animals", "ignored", false);
    EXPECT_EQ(quoted, "artist:\"Blue Hour\" AND release:Animals");
    EXPECT_EQ(ReleaseSearchPath(quoted),
              "/ws/2/release/?limit=100&query=artist%3A%22Blue+Hour%22+AND+release%3AAnimals");
    EXPECT_EQ(SearchQuery("", "Animals", "", false), "release:Animals");
    EXPECT_EQ(SearchQuery("Blue", "", "", false), "artist:Blue");
    EXPECT_EQ(SearchQuery("a", "b", "tag:x y", true), "tag:x y");
    // Encoding works on bytes, not characters: the accented letter is two bytes in UTF-8, C3 and
    // A9, and gives two escapes.
    EXPECT_EQ(FormEncode("a-._~Z9 \r\n\xC3\xA9/"), "a-._~Z9+%0D%0A%C3%A9%2F");
}

TEST(ReleaseService, OnlyPlainIdentifiersReachALookupPath) {
    EXPECT_EQ(ReleaseLookupPath("4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11"),
              "/ws/2/release/4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11?inc=recordings");
    // Three of these have the right length of 36 and fail on one kind of character: "/", "?" or
    // ".". The others fail on length, with 4, 0 and 37 characters.
    for (const char* id :
         {"../x", "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c1/", "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c?1",
          "..5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11", "", "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c111"})
        EXPECT_FALSE(ReleaseLookupPath(id)) << id;

    video_test::LogRecorder log;
    release_db::Release release;
    release.set_id("../x");
    int fetched = 0;
    // The clock can stand still here, since a refused id never gets as far as asking for a delay.
    RequestSpacing spacing([] { return int64_t(0); });
    EXPECT_FALSE(RequestTracks(release, *util::abort::never(), spacing,
                               [&](const std::string&, std::optional<int64_t>, const util::abort::Abort&) {
                                   ++fetched;
                                   return std::string();
                               }));
    // The false result alone could also come from a failed fetch; the counter shows that the
    // fetcher was not called.
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(log.count("[error] could not retrieve release info: "), 1);
}

TEST(ReleaseService, RequestsAreSpacedTwoSecondsAtAnyUptime) {
    // 25 days of uptime: a 32-bit tick difference would have wrapped.
    int64_t now = int64_t(25) * 24 * 3600 * 1000;
    // The lambda holds now by reference, so each later change to now moves the spacing's clock. It
    // starts at 2,160,000,000 ms, above the largest signed 32-bit value of 2,147,483,647.
    RequestSpacing spacing([&] { return now; });
    EXPECT_FALSE(spacing.DelayNow()) << "no request before";
    spacing.RequestEnded();
    now += 500;
    EXPECT_EQ(spacing.DelayNow(), 1500);
    now += 1499;
    // 500 + 1499 = 1999 ms have passed, which leaves the smallest wait that is ever returned.
    EXPECT_EQ(spacing.DelayNow(), 1);
    now += 1;
    // At exactly 2000 ms the wait is over; the limit itself counts as enough.
    EXPECT_FALSE(spacing.DelayNow());
    // A clock that went back never asks for more than the spacing.
    now -= 100000;
    // Elapsed is now 2000 - 100000 = -98000, which would ask for 100000 ms without the upper
    // bound.
    EXPECT_EQ(spacing.DelayNow(), 2000);
}

TEST(ReleaseService, TheSecondRequestCarriesTheRestOfTheSpacing) {
    int64_t now = 1000000;
    RequestSpacing spacing([&] { return now; });
    std::vector<std::string> urls;
    std::vector<std::optional<int64_t>> delays;
    const std::string reply =
        "<metadata><release-list count=\"1\"><release id=\"4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11\">"
        "<title>Animals</title><medium-list count=\"1\"><medium><format>CD</format>"
        "<track-list count=\"2\"/></medium></medium-list></release></release-list></metadata>";
    // Both fetchers append to the same two lists, so index 0 is the search and index 1 the lookup.
    auto fetch = [&](const std::string& url, std::optional<int64_t> delay, const util::abort::Abort&) {
        urls.push_back(url);
        delays.push_back(delay);
        // Moves the clock inside the fetch, so the request starts at 1000000 and ends at 1000300.
        // This tells a spacing counted from the end apart from one counted from the start.
        now += 300; // the request takes its time
        return reply;
    };
    const auto releases = RequestAlbums("release:Animals", *util::abort::never(), spacing, fetch);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].title(), "Animals");
    now += 700;
    // A copy is needed because releases is const and RequestTracks fills the release it is given.
    auto release = releases[0];
    EXPECT_TRUE(RequestTracks(
        release, *util::abort::never(), spacing,
        [&](const std::string& url, std::optional<int64_t> delay, const util::abort::Abort&) {
            urls.push_back(url);
            delays.push_back(delay);
            return std::string("<metadata><release><medium-list count=\"1\"><medium position=\"1\">"
                               "<track-list count=\"2147483648\">"
                               "<track position=\"1\"><length>215500</length>"
                               "<recording><title>A</title></recording></track>"
                               "</track-list></medium></medium-list></release></metadata>");
        }));
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], "https://musicmeta.test/ws/2/release/?limit=100&query=release%3AAnimals");
    EXPECT_EQ(urls[1],
              "https://musicmeta.test/ws/2/release/4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11?inc=recordings");
    EXPECT_FALSE(delays[0]);
    // 700 ms have passed since the end at 1000300, so 2000 - 700 = 1300 remain. Counted from the
    // start it would be 1000.
    EXPECT_EQ(delays[1], 1300);
    // The count of 2^31 sizes nothing: the one track present is read.
    ASSERT_EQ(release.media(0).tracks_size(), 1);
    // The reply gives 215500 ms, which is 215.5 s; the record holds whole seconds and the half
    // goes up.
    EXPECT_EQ(release.media(0).tracks(0).length(), 216);
}

TEST(ReleaseService, AFailureIsNoReleasesAndAnErrorLine) {
    // A fixed clock makes the delay after a failure exact, as no time passes between the request's
    // end and the check.
    RequestSpacing spacing([] { return int64_t(5000); });
    video_test::LogRecorder log;
    const auto fails = [](const std::string&, std::optional<int64_t>,
                          const util::abort::Abort&) -> std::string {
        throw std::runtime_error("Connection refused");
    };
    EXPECT_TRUE(RequestAlbums("release:x", *util::abort::never(), spacing, fails).empty());
    EXPECT_EQ(log.count("[error] could not retrieve release info: Connection refused"), 1);
    // The failed request still counts for the spacing.
    EXPECT_EQ(spacing.DelayNow(), 2000);

    // Here the fetch succeeds and the parsing throws, so the failure reaches the same handler from
    // a later step.
    const auto garbage = [](const std::string&, std::optional<int64_t>, const util::abort::Abort&) {
        return std::string("\x01\x02 not xml");
    };
    EXPECT_TRUE(RequestAlbums("release:x", *util::abort::never(), spacing, garbage).empty());
    // The text stops before the reason, so it matches both the refused connection and the
    // unreadable reply.
    EXPECT_EQ(log.count("[error] could not retrieve release info: "), 2);
}

TEST(ReleaseService, HostileRepliesEndInAResultOrAnErrorLine) {
    // Delays are only handed to the fetcher, and serve's fetcher ignores them, so the test does
    // not wait although the clock never moves.
    RequestSpacing spacing([] { return int64_t(0); });
    auto serve = [](std::string body) {
        // Captured by value, because the returned fetcher outlives the parameter of serve.
        return [body](const std::string&, std::optional<int64_t>, const util::abort::Abort&) { return body; };
    };
    // 10,000 releases, ids that are no plain ids among them.
    std::string many = "<metadata><release-list count=\"2147483648\">";
    // Every third release, starting with index 0, gets the id "../x/?"; index 1 gets a plain one.
    // The checks below rely on these positions.
    for (int i = 0; i < 10000; ++i)
        many += "<release id=\"" + std::string(i % 3 ? "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11" : "../x/?") +
                "\"><medium-list count=\"2147483648\"><medium><track-list count=\"2147483648\"/></medium>"
                "</medium-list></release>";
    many += "</release-list></metadata>";
    auto releases = RequestAlbums("release:x", *util::abort::never(), spacing, serve(many));
    // The search keeps releases whatever their id; the refusal comes at the lookup.
    ASSERT_EQ(releases.size(), 10000u);
    // The reply claims 2^31 media but contains one, and only the one present is counted.
    EXPECT_EQ(releases[1].media_size(), 1);
    // A release whose id could change the request path is never looked up.
    video_test::LogRecorder log;
    int fetched = 0;
    EXPECT_FALSE(RequestTracks(releases[0], *util::abort::never(), spacing,
                               [&](const std::string&, std::optional<int64_t>, const util::abort::Abort&) {
                                   ++fetched;
                                   return std::string();
                               }));
    EXPECT_EQ(fetched, 0);

    // An 8 MiB text that is no document.
    EXPECT_TRUE(
        RequestAlbums("release:x", *util::abort::never(), spacing, serve(std::string(8 << 20, '<'))).empty());
    // One line is for the refused id and one for the text that is no document. The recorder was
    // created after the large search, so that search is outside its count.
    EXPECT_EQ(log.count("[error] could not retrieve release info: "), 2);
}

} // namespace
