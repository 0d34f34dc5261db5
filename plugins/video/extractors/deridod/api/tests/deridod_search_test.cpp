// The Data API searches: the time texts of their date parameters, the
// parameters each kind makes of its criteria, the search factories and
// providers, and the requests the searches send to a python3 TLS server on
// loopback that plays the Data API host and records every request. The
// program runs itself in a private network namespace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "plugins/video/album/lyrics/lyric_source.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/auto/schedule.h"
#include "plugins/video/feeds/auto/tests/support/feed_env.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/input/feed/tests/support/feed_process_env.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/tasks/registration.h"
#include "plugins/video/testing/fake_lyrics.h"
#include "plugins/video/testing/fields_track.h"
#include "plugins/video/extractors/deridod/api/search.h"
#include "plugins/video/extractors/deridod/api/search_provider.h"
#include "plugins/video/extractors/deridod/api/utc_time.h"
#include "plugins/video/extractors/deridod/tests/site_hosts.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/feeds/messages/task_list_feed.pb.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/search/kinds/video_config.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/search/uploaded_group.h"
#include "plugins/video/tasks/feed/task_list_feed.h"
#include "plugins/video/tests/support/fake_progress.h"
#include "plugins/video/tests/support/host_lines.h"
#include "sdk/testing/instant_threaded_process.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/ytdl/program/tests/support/ytdl_stub.h"

namespace {

namespace extractor = task::extractor;
using namespace deridod_test;
using Search = extractor::deridod_api_search;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// FormatUtcTime counts in these units from 1601, while most numbers here are seconds from 1970. A
// count is therefore built as seconds * kUnit + util::utc_epoch_shift, and 5 * kUnit / 10 =
// 5000000 units is half a second.
constexpr int64_t kUnit = 10000000; // 100-ns units per second
// 2023-11-14T22:13:20Z
constexpr int64_t kNow = 1700000000;

// Fixes "now" while it lives.
struct FixedClock {
    // The injected clock gives units counted from 1970, without utc_epoch_shift, just as UtcNow
    // does. The lambda captures both numbers by value, so it doesn't refer to this object. The
    // units argument adds a part of a second: kUnit / 2 puts the clock half a second past.
    explicit FixedClock(int64_t seconds = kNow, int64_t units = 0) {
        util::SetUtcClock([=] { return seconds * kUnit + units; });
    }
    // An empty function removes the injected clock, on which the test of the system's time relies.
    // It doesn't bring back a clock that was set before, so two of these objects must not be
    // nested.
    ~FixedClock() { util::SetUtcClock({}); }
};

// The text comes from a default-constructed exception of the library, so the comparisons follow
// the library's own wording. In spite of the name it is also the text expected for times before
// the first year of the calendar, because the library has one message for both ends.
std::string Year10000Error() {
    return boost::gregorian::bad_year().what();
}

// Turns the list into a plain vector, so that EXPECT_EQ compares the order of the parameters and
// notices a repeated key, and prints both sides when they differ.
Pairs PairsOf(const util::QueryParams& list) {
    Pairs pairs;
    for (const auto& p : list) pairs.emplace_back(p.key, p.value);
    return pairs;
}

// A bound of 0 leaves the field unset, so 0 stands for "no bound" in the tables and a bound at
// second 0 can't be built here. With relative set, the numbers are seconds before now; otherwise
// they are seconds since 1970.
ssc_deridod::Published Window(bool relative, int64_t start, int64_t end) {
    ssc_deridod::Published window;
    window.set_relative(relative);
    if (start) window.set_start(start);
    if (end) window.set_end(end);
    return window;
}

// ---- time texts -------------------------------------------------------------

TEST(UtcTime, TextsOfTheCountSince1601) {
    // The rows show how fractions are written: none when the time is a whole second, otherwise six
    // digits. One unit before 1970 is .9999999 of a second and is expected as .999999, so the
    // seventh digit is cut off, not rounded up into the next second. The last two rows are the
    // latest whole second and the earliest time that the calendar holds.
    struct Case {
        int64_t time;
        const char* text;
    } cases[] = {
        {0, "1601-01-01T00:00:00Z"},
        {1600000000 * kUnit + util::utc_epoch_shift, "2020-09-13T12:26:40Z"},
        {1700000000 * kUnit + util::utc_epoch_shift, "2023-11-14T22:13:20Z"},
        {util::utc_epoch_shift - 1, "1969-12-31T23:59:59.999999Z"},
        {util::utc_epoch_shift + 5 * kUnit / 10, "1970-01-01T00:00:00.500000Z"},
        // A leap day and the last second of the calendar.
        {951782400LL * kUnit + util::utc_epoch_shift, "2000-02-29T00:00:00Z"},
        {253402300799LL * kUnit + util::utc_epoch_shift, "9999-12-31T23:59:59Z"},
        {-63429696000000000LL, "1400-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::FormatUtcTime(c.time), c.text) << c.time;
}

// The first two times lie just outside the last two rows of the test above: one second too late
// and one unit too early. The extreme 64-bit values check that the arithmetic on the way to a date
// doesn't wrap round into a valid year.
TEST(UtcTime, DatesOutsideTheCalendarRaiseTheLibrarysRangeError) {
    // The literal text is pinned once here. The other tests compare against the helper and would
    // follow along if the library's wording changed.
    EXPECT_EQ(Year10000Error(), "Year is out of valid range: 1400..9999");
    for (int64_t time : std::vector<int64_t>{253402300800LL * kUnit + util::utc_epoch_shift, -63429696000000000LL - 1,
                         INT64_MAX, INT64_MIN}) {
        // A try block in place of EXPECT_THROW, because the message matters as well as the
        // exception. The ADD_FAILURE is reached just when nothing was thrown.
        try {
            util::FormatUtcTime(time);
            ADD_FAILURE() << time;
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), Year10000Error()) << time;
        }
    }
}

TEST(UtcTime, TimeAgoIsWholeSecondsBeforeTheClock) {
    // The half second must not show in the results: an age of 0 gives a text without a fraction,
    // although the clock stands at kNow * kUnit + 5000000 units.
    const FixedClock clock(kNow, kUnit / 2); // half a second past
    EXPECT_EQ(util::FormatUtcTimeAgo(0), "2023-11-14T22:13:20Z");
    EXPECT_EQ(util::FormatUtcTimeAgo(86400), "2023-11-13T22:13:20Z");
    // A negative age lies in the future: -3600 gives the time one hour after the clock.
    EXPECT_EQ(util::FormatUtcTimeAgo(-3600), "2023-11-14T23:13:20Z");
    // An age of this size doesn't fit when it is turned into 100-ns units. The range error is
    // expected here, not a date made from an overflowed product.
    EXPECT_THROW(util::FormatUtcTimeAgo(INT64_MAX), boost::gregorian::bad_year);
    EXPECT_THROW(util::FormatUtcTimeAgo(INT64_MIN), boost::gregorian::bad_year);
}

// Works only while no FixedClock is alive. The order of the two readings matters too: the system
// time is taken first, so "now" can't be smaller, and the division cuts both to whole seconds. The
// upper bound leaves 600 seconds for a slow machine.
TEST(UtcTime, WithoutAnInjectedClockNowIsTheSystemsUtcTime) {
    const int64_t before = std::time(nullptr);
    const int64_t now = util::UtcNow() / kUnit;
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 600);
}

// ---- the setters --------------------------------------------------------------

TEST(SearchParameters, KindNumbersAndTheirValues) {
    using Setter = void (*)(int32_t, util::QueryParams&);
    // Each row names a setter, its key and pairs of kind number and text. The setters take a plain
    // number, so values outside the enum can be tried as well, and these must give the default:
    // durations 4, 7 and -1 become "any", order 5 becomes "relevance" and safe search 3 becomes
    // "moderate".
    struct Case {
        Setter set;
        const char* key;
        std::vector<std::pair<int32_t, const char*>> values;
    } cases[] = {
        {&Search::SetVideoDuration, "videoDuration",
         {{0, "any"}, {1, "short"}, {2, "medium"}, {3, "long"}, {4, "any"}, {7, "any"}, {-1, "any"}}},
        {&Search::SetOrder, "order",
         {{0, "relevance"}, {1, "date"}, {2, "viewCount"}, {3, "rating"}, {4, "title"}, {5, "relevance"},
          {INT32_MIN, "relevance"}}},
        {&Search::SetSafeSearch, "safeSearch", {{0, "moderate"}, {1, "none"}, {2, "strict"}, {3, "moderate"}}},
    };
    for (const auto& c : cases)
        for (const auto& [kind, value] : c.values) {
            // The unrelated "q" goes in first, to show that a setter leaves other parameters and
            // their order alone. A new list for each value keeps an earlier result from hiding a
            // setter that did nothing.
            util::QueryParams list;
            list.SetString("q", "x");
            c.set(kind, list);
            c.set(kind, list); // a second call replaces, never appends
            EXPECT_EQ(PairsOf(list), (Pairs{{"q", "x"}, {c.key, value}})) << c.key << " " << kind;
        }
}

TEST(SearchParameters, TextsOnlyWhenNotEmpty) {
    util::QueryParams list;
    Search::SetRegionCode("", list);
    Search::SetRelevanceLanguage("", list);
    Search::SetTopicId("", list);
    // This check has to come before the second round of calls: it proves that empty texts leave no
    // key behind, not even one with an empty value.
    EXPECT_TRUE(list.Empty());
    Search::SetRegionCode("NZ", list);
    Search::SetRelevanceLanguage("mi", list);
    Search::SetTopicId("/m/04rlf", list);
    EXPECT_EQ(PairsOf(list), (Pairs{{"regionCode", "NZ"}, {"relevanceLanguage", "mi"}, {"topicId", "/m/04rlf"}}));
}

TEST(SearchParameters, LocationNeedsBothTextsAndChannelsTakeNoVideoFilters) {
    // Looks at keys only. The values and their order are compared in full by the request tests
    // further down.
    auto has = [](const util::QueryParams& list, const std::string& key) {
        for (const auto& p : list)
            if (p.key == key) return true;
        return false;
    };
    ssc_deridod::Video video;
    // Coordinates without a radius: both parameters must stay away, as half a location makes no
    // filter.
    video.mutable_location()->set_coordinates("(37.42307,-122.08427)");
    util::QueryParams list;
    extractor::deridod_api_search_video::CriteriaParams(video, list);
    EXPECT_FALSE(has(list, "location"));
    EXPECT_FALSE(has(list, "locationRadius"));
    // The missing half is added to the same message, so the radius is the one thing that differs
    // between the two calls. The list is emptied in between, so that the keys found come from the
    // second call.
    video.mutable_location()->set_radius("5km");
    list = {};
    extractor::deridod_api_search_video::CriteriaParams(video, list);
    EXPECT_TRUE(has(list, "location"));
    EXPECT_TRUE(has(list, "locationRadius"));

    // The type is left unset for the first call, which gives a video search, so the six features
    // must appear. The same message then gets the channel type with its features still set, which
    // shows that the type alone removes them.
    ssc_deridod::Mixed mixed;
    mixed.set_duration(ssc_deridod::DURATION_SHORT);
    mixed.set_hd(true);
    mixed.set_live(true);
    mixed.set_subtitles(true);
    mixed.set_creative_commons(true);
    mixed.set_three_d(true);
    list = {};
    extractor::deridod_api_search_mixed::CriteriaParams(mixed, list);
    for (const char* key :
         {"videoDuration", "videoDefinition", "eventType", "videoCaption", "videoLicense", "videoDimension"})
        EXPECT_TRUE(has(list, key)) << key;
    mixed.set_type(ssc_deridod::TYPE_CHANNEL);
    list = {};
    extractor::deridod_api_search_mixed::CriteriaParams(mixed, list);
    for (const char* key :
         {"videoDuration", "videoDefinition", "eventType", "videoCaption", "videoLicense", "videoDimension"})
        EXPECT_FALSE(has(list, key)) << key;
    // An ASSERT, because front() on an empty list would be undefined behaviour.
    ASSERT_FALSE(list.Empty());
    EXPECT_EQ(PairsOf(list).front(), (std::pair<std::string, std::string>("type", "channel")));
}

TEST(SearchParameters, PublicationWindows) {
    // The relative windows are turned into times by subtracting from now, so their expected texts
    // hold only with this clock.
    const FixedClock clock;
    // For a relative window the greater age is the earlier time, whichever field holds it. Ages
    // 604800 and 86400 give 1700000000 - 604800 = 1699395200 for publishedAfter and 1700000000 -
    // 86400 = 1699913600 for publishedBefore, in both rows. With a single bound nothing is
    // exchanged: an end of 3600 gives publishedBefore alone, and a window without bounds gives no
    // parameter.
    struct Case {
        ssc_deridod::Published window;
        Pairs params;
    } cases[] = {
        {Window(false, 1600000000, 1700000000),
         {{"publishedAfter", "2020-09-13T12:26:40Z"}, {"publishedBefore", "2023-11-14T22:13:20Z"}}},
        {Window(false, 0, 1700000000), {{"publishedBefore", "2023-11-14T22:13:20Z"}}},
        {Window(false, 1600000000, 0), {{"publishedAfter", "2020-09-13T12:26:40Z"}}},
        // Exactly one day: the dates differ by one, the times are equal.
        {Window(false, 1699920000, 1700006400),
         {{"publishedAfter", "2023-11-14T00:00:00Z"}, {"publishedBefore", "2023-11-15T00:00:00Z"}}},
        // From seven days ago to one day ago, stored in either order.
        {Window(true, 604800, 86400),
         {{"publishedAfter", "2023-11-07T22:13:20Z"}, {"publishedBefore", "2023-11-13T22:13:20Z"}}},
        {Window(true, 86400, 604800),
         {{"publishedAfter", "2023-11-07T22:13:20Z"}, {"publishedBefore", "2023-11-13T22:13:20Z"}}},
        {Window(true, 0, 3600), {{"publishedBefore", "2023-11-14T21:13:20Z"}}},
        {Window(true, 0, 0), {}},
        {Window(false, 0, 0), {}},
    };
    for (const auto& c : cases) {
        util::QueryParams list;
        Search::SetPublished(c.window, list);
        EXPECT_EQ(PairsOf(list), c.params) << c.window.ShortDebugString();
    }
    // The first window ends one second after the calendar does. The others hold second counts that
    // can't be turned into units without overflow. In each case SetPublished must pass on the
    // range error and not write a date that was not asked for.
    for (const auto& window : {Window(false, 0, 253402300800LL), Window(false, INT64_MAX, 0),
                               Window(false, INT64_MIN, 0), Window(true, INT64_MAX, 0)}) {
        util::QueryParams list;
        try {
            Search::SetPublished(window, list);
            ADD_FAILURE() << window.ShortDebugString();
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), Year10000Error()) << window.ShortDebugString();
        }
    }
}

// ---- factories and providers -----------------------------------------------

util::Url UrlOf(const std::string& text) {
    // Parse fills an existing object, so this helper makes a URL usable within an expression. The
    // result of Parse is not looked at: the texts given here have to be well formed.
    util::Url url;
    url.Parse(text);
    return url;
}

TEST(SearchFactories, EachKindTakesTheSearchUrlsOfItsHosts) {
    video_test::core();
    // Each kind answers to a host with "api" in it and to a shorter one, and the mixed kind also
    // takes the site's own host with and without "www". The three rows without a taker differ from
    // good ones in one point: the scheme, an extra letter in front of the host, or an unknown last
    // label.
    struct Case {
        const char* url;
        const char* taker; // null: no search factory
    } cases[] = {
        {"search://deridod.api.video?query=a", "Deridod: Search (API:Video)"},
        {"search://deridod.video?query=a", "Deridod: Search (API:Video)"},
        {"search://deridod.api?query=a", "Deridod: Search (API:Mixed)"},
        {"search://deridod.test?query=a", "Deridod: Search (API:Mixed)"},
        {"search://www.deridod.test?query=a", "Deridod: Search (API:Mixed)"},
        {"search://deridod.api.channel?query=a", "Deridod: Search (API:Channel)"},
        {"search://deridod.channel?query=a", "Deridod: Search (API:Channel)"},
        {"search://deridod.api.playlist?query=a", "Deridod: Search (API:Playlist)"},
        {"search://deridod.playlist?query=a", "Deridod: Search (API:Playlist)"},
        {"search://deridod.api.related?query=a", "Deridod: Search (API:Related to Video ID)"},
        {"search://deridod.related?query=a", "Deridod: Search (API:Related to Video ID)"},
        {"https://deridod.api.video/?query=a", nullptr},
        {"search://xderidod.api?query=a", nullptr},
        {"search://deridod.api.other?query=a", nullptr},
    };
    for (const auto& c : cases) {
        // A recorder for each URL, so that the lines searched below come from this one lookup.
        video_test::LogRecorder log;
        std::string name;
        auto provider = extractor::FindFeedProvider(UrlOf(c.url), true, &name);
        if (!c.taker) {
            // A provider of some other kind may still take such a URL, so neither the pointer nor
            // an empty name is expected. Only the names of the search factories are ruled out.
            EXPECT_TRUE(name.find("Search (API") == std::string::npos) << c.url << " " << name;
            continue;
        }
        ASSERT_TRUE(provider) << c.url;
        EXPECT_EQ(name, c.taker) << c.url;
        EXPECT_EQ(provider->GetUrl().ToString(), UrlOf(c.url).ToString());
        std::vector<std::string> lines;
        for (const auto& record : log.records()) lines.push_back(record.message);
        // The line of the successful factory must be followed directly by its success line; lines
        // of factories tried earlier may stand before it. The canonical address logged there is
        // the search URL itself, whereas the provider's GetCanonicalUrl gives the web page, as the
        // next test shows.
        auto tested = std::find(lines.begin(), lines.end(), std::string("testing for feed: ") + c.taker);
        ASSERT_NE(tested, lines.end()) << c.url;
        // Guards the reading of the following line, in case the "testing" line is the last one.
        ASSERT_NE(tested + 1, lines.end());
        EXPECT_EQ(*(tested + 1), "test succeeded, canonical: " + UrlOf(c.url).ToString());
    }
}

TEST(SearchFactories, TheShownAddressIsTheWebResultsPage) {
    video_test::core();
    // Criteria, limit and page are put into the URL so that the first row can show them gone: the
    // web address carries the search text and nothing else.
    util::QueryParams withCriteria;
    withCriteria.SetString("query", "cats");
    ssc_deridod::Video video;
    video.set_order(ssc_deridod::ORDER_DATE);
    messages::PutSsc(withCriteria, video);
    withCriteria.SetString("limit", "20");
    withCriteria.SetString("page", "T2");
    // The third row shows the text being encoded anew: "a%20b%26c" reads as "a b&c" and is written
    // as "a+b%26c". The last two rows have no query, so the search URL itself is shown, with its
    // other parameters kept.
    struct Case {
        std::string url;
        std::string shown;
    } cases[] = {
        {"search://deridod.api.video?" + withCriteria.ToString(), "https://www.deridod.test/results?search_query=cats"},
        {"search://deridod.api.related?query=vid00000001", "https://www.deridod.test/results?search_query=vid00000001"},
        {"search://deridod.api?query=a%20b%26c", "https://www.deridod.test/results?search_query=a+b%26c"},
        {"search://deridod.api.channel?limit=5", "search://deridod.api.channel?limit=5"},
        {"search://deridod.api", "search://deridod.api"},
    };
    for (const auto& c : cases) {
        auto provider = extractor::FindFeedProvider(UrlOf(c.url), true);
        ASSERT_TRUE(provider) << c.url;
        const auto shown = provider->GetCanonicalUrl();
        EXPECT_EQ(shown.ToString(), c.shown) << c.url;
        // Compares the decoded texts, since the two URLs may encode a space differently. For the
        // rows without a query both sides find nothing and are equal as well.
        EXPECT_EQ(util::QueryParams::Parse(shown.query()).Get("search_query"),
                  util::QueryParams::Parse(UrlOf(c.url).query()).Get("query"));
    }
}

// ---- the requests ---------------------------------------------------------------

const std::string kReply = R"({"kind": "deridod#searchListResponse", "pageInfo": {"totalResults": 70,
    "resultsPerPage": 50}, "items": []})";

// What one exploration of a search URL left behind.
struct Explored {
    // Only the requests of this exploration, not those that the peer had received before it.
    std::vector<Seen> requests;
    std::vector<std::string> errors;
    // The messages of the error log lines.
    std::vector<std::string> logged;
    // In the order reported. A kind can occur more than once, so readers of the title keep the
    // last one.
    std::vector<std::pair<sa::Property, std::string>> properties;
};

// Runs search URLs against one peer that plays the API host. Explore gathers what an analysis did,
// and Query narrows this down to the parameters of a single request without errors. The peer lives
// as long as the test, so its list of requests grows over all the calls.
class SearchRequests : public SiteHosts {
protected:
    void SetUp() override {
        // The base comes first because the peer below needs its folder and its certificate
        // authority.
        SiteHosts::SetUp();
        // One reply is enough for tests that send many requests: the peer goes on answering with
        // it. It has no items, so no second request for details follows and one search means one
        // request.
        api = std::make_unique<ApiPeer>(folder, *authority, kApiHost, std::vector<Reply>{{200, kReply}});
        Use({api.get()});
    }
    // Explores each URL in turn within one analysis, through the registered
    // factories.
    // The options carry the flags the analysis sets for a search URL.
    Explored Explore(const std::vector<std::string>& urls) {
        // The peer keeps its requests for the whole test. Remembering the count lets the result
        // hold just those that follow.
        const size_t before = api->requests().size();
        video_test::LogRecorder log;
        video_test::Task t(video_test::Props{{"yk", "K3Y-SECRET"}, {"is_search_url", "true"}, {"is_feed_url", "true"}});
        // The job captures locals by reference, which is sound because WaitEnded below returns
        // before they go out of scope. An ASSERT inside it leaves the job only, not Explore, so
        // the later checks still run.
        t.scheduler->Post([&] {
            for (const auto& url : urls) {
                auto provider = extractor::FindFeedProvider(UrlOf(url), true);
                ASSERT_TRUE(provider) << url;
                provider->Run(t.scheduler->GetCallback());
            }
        });
        // The results are read after this point, as requests and messages may still be coming in
        // until the analysis has ended.
        EXPECT_TRUE(t.events->WaitEnded());
        Explored out;
        auto seen = api->requests();
        out.requests.assign(seen.begin() + before, seen.end());
        out.errors = t.events->LineTexts(sa::Notification::ERROR);
        for (const auto& record : log.records())
            if (record.severity == util::log::Severity::error) out.logged.push_back(record.message);
        // The properties are read straight from the recorder, so its mutex has to be held while
        // they are copied.
        std::lock_guard lock(t.events->m);
        out.properties = t.events->properties;
        return out;
    }
    // Expects exactly one request and no error of either sort. Otherwise it records a failure and
    // returns an empty list, so the caller's comparison fails as well and nothing is read from a
    // request that isn't there.
    Pairs Query(const std::string& url) {
        auto run = Explore({url});
        EXPECT_TRUE(run.errors.empty() && run.logged.empty()) << url;
        if (run.requests.size() != 1) {
            ADD_FAILURE() << url << ": " << run.requests.size() << " requests";
            return {};
        }
        EXPECT_EQ(run.requests[0].path, "/deridod/v3/search");
        return run.requests[0].query;
    }
    std::unique_ptr<ApiPeer> api;
};

// Builds a search URL with its criteria packed into one parameter. An empty query leaves "query"
// out altogether. The extra text is appended as it stands, after the encoding, so it must begin
// with "&" and be encoded already.
template <typename M> std::string SearchUrl(const std::string& host, const std::string& query, const M& criteria,
                                            const std::string& extra = "") {
    util::QueryParams params;
    if (!query.empty()) params.SetString("query", query);
    messages::PutSsc(params, criteria);
    return "search://" + host + "?" + params.ToString() + extra;
}

// What follows the criteria in a search request. 50 is the page size when neither the criteria nor
// the URL give one.
const Pairs kTail{{"part", "id"}, {"key", "K3Y-SECRET"}, {"maxResults", "50"}};

// Takes the head by value and extends that copy. The order counts, as the lists are compared
// element by element.
Pairs With(Pairs head, const Pairs& tail = kTail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(SearchRequests, EachKindSendsItsCriteriaInItsOrder) {
    // Needed for "uploaded today" and for the channel's relative window, whose expected times are
    // counted back from this clock.
    const FixedClock clock;
    // A channel search with each video feature set. The request is expected to hold nothing of
    // them, just as the parameter test above shows without a network.
    ssc_deridod::Mixed everyFeature;
    everyFeature.set_type(ssc_deridod::TYPE_CHANNEL);
    everyFeature.set_live(true);
    everyFeature.set_hd(true);
    everyFeature.set_subtitles(true);
    everyFeature.set_creative_commons(true);
    everyFeature.set_three_d(true);
    everyFeature.set_duration(ssc_deridod::DURATION_LONG);
    // 5 is outside the known orders, so the request must fall back to "relevance".
    everyFeature.set_order(ssc_deridod::SearchOrder(5));
    // The copy keeps the features and changes the type. A movie is sent as two parameters, type
    // "video" and videoType "movie", and the features now appear.
    ssc_deridod::Mixed videoFeatures = everyFeature;
    videoFeatures.set_type(ssc_deridod::TYPE_MOVIE);
    // Becomes publishedAfter alone, 86400 seconds before the clock: 1700000000 - 86400 =
    // 1699913600.
    videoFeatures.set_uploaded(ssc_deridod::UPLOAD_TODAY);
    videoFeatures.set_order(ssc_deridod::ORDER_VIEW_COUNT);

    // The window set on this message stores the nearer time first. The expected request has them
    // in the right order, with publishedAfter seven days back and publishedBefore one day back.
    ssc_deridod::Channel channel;
    channel.set_order(ssc_deridod::CHANNEL_ORDER_VIDEO_COUNT);
    channel.set_channel_type(ssc_deridod::CHANNEL_TYPE_SHOW);
    channel.set_safe_search(ssc_deridod::SAFE_SEARCH_STRICT);
    *channel.mutable_published() = Window(true, 86400, 604800);

    ssc_deridod::Video video;
    // Without a radius, so the expected request has no location. The fields left unset in this
    // message show which parameters are sent with a default, such as safeSearch "moderate", and
    // which are left out, such as regionCode.
    video.mutable_location()->set_coordinates("(37.42307,-122.08427)");
    video.set_category_id(10);
    video.set_license(ssc_deridod::LICENSE_STANDARD);
    // Each parameter that a video search can make in these tests, with both bounds of the window.
    // It fixes the complete order, which the shorter message above can't show.
    ssc_deridod::Video everyVideo;
    everyVideo.set_channel_id("UC1");
    everyVideo.set_event_type(ssc_deridod::EVENT_UPCOMING);
    everyVideo.mutable_location()->set_coordinates("(1,2)");
    everyVideo.mutable_location()->set_radius("10km");
    everyVideo.set_order(ssc_deridod::ORDER_TITLE);
    *everyVideo.mutable_published() = Window(false, 1600000000, 1700000000);
    everyVideo.set_region_code("NZ");
    everyVideo.set_relevance_language("mi");
    everyVideo.set_safe_search(ssc_deridod::SAFE_SEARCH_NONE);
    everyVideo.set_topic_id("/m/04rlf");
    everyVideo.set_caption(ssc_deridod::CAPTION_NO);
    everyVideo.set_definition(ssc_deridod::DEFINITION_STANDARD);
    everyVideo.set_dimension(ssc_deridod::DIMENSION_3D);
    everyVideo.set_duration(ssc_deridod::DURATION_SHORT);
    everyVideo.set_embeddable(true);
    everyVideo.set_license(ssc_deridod::LICENSE_CREATIVE_COMMONS);
    everyVideo.set_syndicated(true);
    everyVideo.set_video_type(ssc_deridod::VIDEO_TYPE_EPISODE);

    // Searched without a text: the playlist request still carries "q", with an empty value.
    ssc_deridod::Playlist playlist;
    playlist.set_order(ssc_deridod::ORDER_DATE);
    *playlist.mutable_published() = Window(false, 0, 1600000000);
    playlist.set_region_code("NZ");
    playlist.set_topic_id("/m/04rlf");

    // For this kind the query is a video id. It goes into relatedToVideoId and no "q" is sent.
    ssc_deridod::Related related;
    related.set_relevance_language("mi");
    related.set_safe_search(ssc_deridod::SAFE_SEARCH_STRICT);

    // The first three rows expect the same request: no criteria at all, and two ssc texts that
    // give none. The position of the parameters differs by kind: the mixed search begins with "q",
    // the others with "type". In the mixed search videoDuration also stands before the type when
    // there are no criteria, but after it when a movie type is given.
    struct Case {
        std::string url;
        Pairs query;
    } cases[] = {
        {"search://deridod.api?query=cats",
         With({{"q", "cats"}, {"videoDuration", "any"}, {"type", "video"}, {"order", "relevance"}})},
        {"search://deridod.api?query=cats&ssc=%21%21not-base64%21",
         With({{"q", "cats"}, {"videoDuration", "any"}, {"type", "video"}, {"order", "relevance"}})},
        {"search://deridod.api?query=cats&ssc=AAAA",
         With({{"q", "cats"}, {"videoDuration", "any"}, {"type", "video"}, {"order", "relevance"}})},
        {SearchUrl("deridod.api", "cats", everyFeature),
         With({{"q", "cats"}, {"type", "channel"}, {"order", "relevance"}})},
        {SearchUrl("deridod.api", "cats", videoFeatures),
         With({{"q", "cats"},
               {"publishedAfter", "2023-11-13T22:13:20Z"},
               {"type", "video"},
               {"videoType", "movie"},
               {"videoDuration", "long"},
               {"eventType", "live"},
               {"videoDefinition", "high"},
               {"videoCaption", "closedCaption"},
               {"videoLicense", "creativeCommon"},
               {"videoDimension", "3d"},
               {"order", "viewCount"}})},
        {SearchUrl("deridod.api.channel", "cats", channel),
         With({{"type", "channel"},
               {"q", "cats"},
               {"channelType", "show"},
               {"order", "videoCount"},
               {"publishedAfter", "2023-11-07T22:13:20Z"},
               {"publishedBefore", "2023-11-13T22:13:20Z"},
               {"safeSearch", "strict"}})},
        {SearchUrl("deridod.api.video", "cats", video),
         With({{"type", "video"},
               {"q", "cats"},
               {"order", "relevance"},
               {"safeSearch", "moderate"},
               {"videoCaption", "any"},
               {"videoCategoryId", "10"},
               {"videoDefinition", "any"},
               {"videoDimension", "any"},
               {"videoDuration", "any"},
               {"videoLicense", "deridod"},
               {"videoType", "any"}})},
        {SearchUrl("deridod.api.video", "cats", everyVideo),
         With({{"type", "video"},
               {"q", "cats"},
               {"channelId", "UC1"},
               {"eventType", "upcoming"},
               {"location", "(1,2)"},
               {"locationRadius", "10km"},
               {"order", "title"},
               {"publishedAfter", "2020-09-13T12:26:40Z"},
               {"publishedBefore", "2023-11-14T22:13:20Z"},
               {"regionCode", "NZ"},
               {"relevanceLanguage", "mi"},
               {"safeSearch", "none"},
               {"topicId", "/m/04rlf"},
               {"videoCaption", "none"},
               {"videoDefinition", "standard"},
               {"videoDimension", "3d"},
               {"videoDuration", "short"},
               {"videoEmbeddable", "true"},
               {"videoLicense", "creativeCommon"},
               {"videoSyndicated", "true"},
               {"videoType", "episode"}})},
        {SearchUrl("deridod.api.playlist", "", playlist),
         With({{"type", "playlist"},
               {"q", ""},
               {"order", "date"},
               {"publishedBefore", "2020-09-13T12:26:40Z"},
               {"regionCode", "NZ"},
               {"safeSearch", "moderate"},
               {"topicId", "/m/04rlf"}})},
        {SearchUrl("deridod.api.related", "vid00000001", related),
         With({{"type", "video"}, {"relatedToVideoId", "vid00000001"}, {"relevanceLanguage", "mi"},
               {"safeSearch", "strict"}})},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(c.url), c.query) << c.url;
}

TEST_F(SearchRequests, PageSizeOfTheCriteriaAndOfTheUrl) {
    ssc_deridod::Mixed zero;
    zero.set_limit(0);
    ssc_deridod::Mixed twenty;
    twenty.set_limit(20);
    // The part of the request that is the same in each row. The page size is missing here because
    // the rows supply it as their own tail, in place of kTail.
    const Pairs head{{"q", "cats"}, {"videoDuration", "any"}, {"type", "video"}, {"order", "relevance"},
                     {"part", "id"}, {"key", "K3Y-SECRET"}};
    // A limit in the URL wins over that of the criteria, but only as a number from 1 to 50. With
    // 20 in the criteria, 1 gives 1, while 0, 51 and "abc" leave 20. A 0 in the criteria counts as
    // no limit and gives 50. "page" is sent on as pageToken, whereas "pos" is not sent to the API.
    struct Case {
        std::string url;
        Pairs tail;
    } cases[] = {
        {SearchUrl("deridod.api", "cats", zero), {{"maxResults", "50"}}},
        {SearchUrl("deridod.api", "cats", twenty), {{"maxResults", "20"}}},
        {SearchUrl("deridod.api", "cats", twenty, "&limit=0"), {{"maxResults", "20"}}},
        {SearchUrl("deridod.api", "cats", twenty, "&limit=51"), {{"maxResults", "20"}}},
        {SearchUrl("deridod.api", "cats", twenty, "&limit=abc"), {{"maxResults", "20"}}},
        {SearchUrl("deridod.api", "cats", twenty, "&limit=1"), {{"maxResults", "1"}}},
        {SearchUrl("deridod.api", "cats", zero, "&limit=50&page=T2&pos=50"),
         {{"maxResults", "50"}, {"pageToken", "T2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Query(c.url), With(head, c.tail)) << c.url;
}

TEST_F(SearchRequests, TheTitleIsTheSearchTextOrTheVideoId) {
    // The optional tells a title that was not reported apart from one that is empty. The last row,
    // a related search without a video id, expects no title.
    struct Case {
        std::string url;
        std::optional<std::string> title;
    } cases[] = {
        {"search://deridod.api?query=cats", "cats"},
        {"search://deridod.api.playlist?query=long%20walks", "long walks"},
        {"search://deridod.api.related?query=vid00000001", "vid00000001"},
        {"search://deridod.api.related", std::nullopt},
    };
    for (const auto& c : cases) {
        auto run = Explore({c.url});
        std::optional<std::string> title;
        for (const auto& [kind, text] : run.properties)
            if (kind == sa::Property::title) title = text;
        EXPECT_EQ(title, c.title) << c.url;
        // Holds for the search without an id too: it is still sent to the API once.
        ASSERT_EQ(run.requests.size(), 1u);
    }
}

TEST_F(SearchRequests, ABoundOutsideTheCalendarEndsTheSearchBeforeAnyRequest) {
    // The window gets an end one second past the calendar. The time text is made while the
    // parameters are put together, so the exception comes up before there is a URL to request.
    ssc_deridod::Video video;
    *video.mutable_published() = Window(false, 0, 253402300800LL);
    auto run = Explore({SearchUrl("deridod.api.video", "cats", video)});
    EXPECT_TRUE(run.requests.empty());
    // The search fails with the reason, not with an empty result.
    EXPECT_EQ(run.errors, std::vector<std::string>{Year10000Error()});
    // Two lines in this order: the scheduler's, with its prefix, and then the bare reason.
    EXPECT_EQ(run.logged, (std::vector<std::string>{
                              "task scheduler: unhandled exception: " + Year10000Error(), Year10000Error()}));
}

TEST_F(SearchRequests, ASecondProviderOfOneFactoryInOneAnalysisIsARecursion) {
    // Two host names but one factory. What counts for the recursion is the factory's name, not the
    // URL or the search text, so the second search fails although it asks for something else.
    auto run = Explore({"search://deridod.api.video?query=a", "search://deridod.video?query=b"});
    ASSERT_EQ(run.requests.size(), 1u);
    // Index 1 because a video search sends "type" first. The value shows that it was the first
    // provider whose request went out.
    EXPECT_EQ(run.requests[0].query[1], (std::pair<std::string, std::string>{"q", "a"}));
    ASSERT_EQ(run.logged.size(), 2u);
    EXPECT_NE(run.logged[0].find(
                  "task scheduler: unhandled exception: recursion detected: Deridod: Search (API:Video)"),
              std::string::npos)
        << run.logged[0];
    // The analysis fails with the recursion as its error.
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors[0].find("recursion detected: Deridod: Search (API:Video)"), std::string::npos)
        << run.errors[0];
    // The second log line is the error that the analysis reports, word for word.
    EXPECT_EQ(run.logged[1], run.errors[0]);
    // Another kind in the same analysis is no recursion.
    auto two = Explore({"search://deridod.api.video?query=a", "search://deridod.api?query=b"});
    // Explore starts a new task each time, so the factories used by the call above no longer
    // count.
    EXPECT_EQ(two.requests.size(), 2u);
    EXPECT_TRUE(two.logged.empty());
    EXPECT_TRUE(two.errors.empty());
}

TEST_F(SearchRequests, StartQueuesTheSearchOnTheAnalysisWorkers) {
    // This task has none of the flags for search URLs that Explore sets; the provider is found and
    // started all the same.
    video_test::Task t(video_test::Props{{"yk", "K3Y-SECRET"}});
    auto provider = extractor::FindFeedProvider(UrlOf("search://deridod.api?query=cats"), true);
    ASSERT_TRUE(provider);
    t.scheduler->Post([&] {
        // Start returns before the search is done, unlike Run. The provider is released right
        // after it, so the queued job can't rely on that object still being there.
        provider->Start(t.scheduler->GetCallback());
        provider.reset(); // the job holds its own copy of the URL
    });
    ASSERT_TRUE(t.events->WaitEnded());
    const auto seen = api->requests();
    ASSERT_EQ(seen.size(), 1u);
    // Index 0, as the mixed search sends "q" first.
    EXPECT_EQ(seen[0].query[0], (std::pair<std::string, std::string>{"q", "cats"}));
}

TEST_F(SearchRequests, AnErrorReplyIsTheAnalysisErrorAndTheKeyIsNeverLogged) {
    ApiPeer refusing(folder, *authority, kApiHost,
                     std::vector<Reply>{{403, R"({"error": {"code": 403, "message": "The request is <b>not</b> allowed",
                         "errors": [{"domain": "usageLimits", "reason": "keyInvalid"}]}})"}});
    // Takes over the API host from the peer of SetUp. The one request counted below arrives here.
    Use({&refusing});
    util::log::TheLog().install();
    // At trace level the log is at its most talkative, which is what a search for a leaked key
    // needs.
    util::log::TheLog().setLevel(util::log::Severity::trace);
    uint64_t cursor = 0;
    // Moves the cursor past the lines already in the log, so that the loop below looks at this
    // test's lines only.
    util::log::TheLog().fetchNew(cursor);
    video_test::Task t(video_test::Props{{"yk", "K3Y-SECRET"}});
    t.scheduler->Post([&] {
        extractor::FindFeedProvider(UrlOf("search://deridod.api.video?query=cats"), true)
            ->Run(t.scheduler->GetCallback());
    });
    ASSERT_TRUE(t.events->WaitEnded());
    // The message of the reply is shown without its markup and with the code added in brackets:
    // "The request is <b>not</b> allowed" with 403 becomes the text below.
    EXPECT_EQ(t.events->LineTexts(sa::Notification::ERROR),
              (std::vector<std::string>{"The request is not allowed (code: 403)"}));
    const auto seen = refusing.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/deridod/v3/search");
    // Keeps the check on the key from passing for nothing: at least one line must speak of the
    // search request. If nothing were logged, the loop alone would succeed.
    bool logged = false;
    for (const auto& line : util::log::TheLog().fetchNew(cursor)) {
        EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
        logged |= line.find("/deridod/v3/search") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    // The log is shared by the whole program, so the level must not stay at trace for later tests.
    util::log::TheLog().setLevel(util::log::Severity::info);
}

// ---- a Data API that cannot be reached, through the feed loading and the auto-update ----

// The player's feed loading and auto-update over the real analysis and the
// real network, the Data API host's name mapped to a loopback port nothing
// listens on (the program has its loopback to itself).
class UnreachableDataApi : public feed_test::FeedProcessTest {
protected:
    // The network is started before the hooks are set, and the authority is made before them
    // because they need its certificate. The API host's port 443 leads to a loopback port that was
    // free a moment ago, so a connection is refused at once and no test has to wait for a timeout.
    void SetUp() override {
        FeedProcessTest::SetUp();
        video_test::clear_proxy_environment();
        inet::StartManager();
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
        inet::SetTestNetworkHooks({kApiHost + ":443:127.0.0.1:" + std::to_string(kvtest::freePort())},
                                  authority->certificate());
        settings::yt_api_key.set("K3Y-SECRET");
        auto& api = video_test::core();
        // Takes out the registered threaded process and puts in the one of this fixture, which
        // TearDown removes again.
        api.clear_class(threaded_process::class_guid);
        api.add<threaded_process>(service_ptr_t<threaded_process>(jobs.get_ptr()));
        util::log::TheLog().install();
        util::log::TheLog().setLevel(util::log::Severity::trace);
        // Skips what was logged before, so LoggedWithoutTheKey starts with this test's lines.
        util::log::TheLog().fetchNew(cursor);
    }
    void TearDown() override {
        // Running updates must end first, as they use the services and the network that the next
        // lines take away. The rest goes back over SetUp, with the base last.
        FinishUpdates();
        util::log::TheLog().setLevel(util::log::Severity::info);
        video_test::core().clear_class(threaded_process::class_guid);
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
        FeedProcessTest::TearDown();
    }
    // The lines the log wrote since the last call; none holds the key.
    std::vector<std::string> LoggedWithoutTheKey() {
        // The cursor moves on with each call, so a line is handed out once. A caller that needs
        // the lines for more checks has to keep the result.
        auto lines = util::log::TheLog().fetchNew(cursor);
        for (const auto& line : lines)
            EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
        return lines;
    }

    // Declared before the authority, which writes into this folder. Members are destroyed in
    // reverse order, so the folder goes last.
    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
    service_ptr_t<tam_testing::instant_threaded_process> jobs =
        new service_impl_t<tam_testing::instant_threaded_process>();
    video_test::LogRecorder log;
    uint64_t cursor = 0;
};

TEST_F(UnreachableDataApi, ASearchThatCannotReachTheApiIsLoggedWithTheReasonAndInsertsNothing) {
    MakePlaylist("Target", {"zu+https://www.deridod.test/watch?v=old"});
    // Makes the one playlist the active one. The loading names no destination, so this is where
    // results would have gone.
    playlists->active = 0;
    zu::feed::LoadUrls({"zu+search://deridod.api?query=cats"}, pb::Destination(), {});
    const auto failed = log.matching("could not perform search for 'cats': ");
    ASSERT_EQ(failed.size(), 1u);
    // The reason is the network library's own text for a refused connection. The message also has
    // to name the path that was asked for.
    EXPECT_NE(failed[0].find("Couldn't connect to server"), std::string::npos) << failed[0];
    EXPECT_NE(failed[0].find("/deridod/v3/search"), std::string::npos) << failed[0];
    // Neither a new playlist nor a changed one: the old entry is still the only content.
    ASSERT_EQ(playlists->lists.size(), 1u);
    EXPECT_EQ(playlists->Paths(0), std::vector<std::string>{"zu+https://www.deridod.test/watch?v=old"});
    // Neither the log's lines nor the texts it was handed show the key.
    const auto lines = LoggedWithoutTheKey();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("could not perform search for 'cats': ") != std::string::npos;
    }));
    // The recorder is handed the messages themselves. Those without a severity, and those whose
    // severity compares greater than info, are left out of this check.
    for (const auto& record : log.records())
        if (record.severity && *record.severity <= util::log::Severity::info)
            EXPECT_EQ(record.message.find("K3Y-SECRET"), std::string::npos) << record.message;
}

TEST_F(UnreachableDataApi, AnUpdateThatCannotReachTheApiIsAFailureWithTheReasonAndNotTheKey) {
    const std::string item = "zu+playlist://deridod.test?list=PL1";
    const std::size_t p = MakePlaylist("Feed", {item + "#PL1", "zu+https://www.deridod.test/watch?v=old"});
    auto_feed::OptStorage storage;
    auto_feed::AddUnlistedFeeds(storage, auto_feed::CollectFeeds(p, nullptr), p);
    ASSERT_TRUE(storage);
    storage->mutable_info(0)->set_enabled(true);
    storage->mutable_info(0)->set_interval(60);
    // A next run equal to the test's clock makes the feed due at once. The interval of 60 shows up
    // again in the expected next run.
    storage->mutable_info(0)->set_next_run(feed_test::Clock());
    // Kept for the comparison at the end: a failed update must leave the time of the last run
    // alone.
    const int64_t lastRun = storage->info(0).last_run();
    // Stored before the updates are started, because StartDueUpdates is given no storage and has
    // to read the playlist's own.
    auto_feed::WriteStorage(p, storage);
    auto_feed::StartDueUpdates();
    // Waiting is not enough by itself: the results are also posted for later, and RunPosted
    // carries them out. The storage is read after both.
    auto_feed::WaitForUpdatesForTesting();
    RunPosted();

    const auto entry = auto_feed::GetStorage(p)->info(0);
    ASSERT_EQ(entry.stats().line_size(), 1);
    const std::string line = entry.stats().line(0).text();
    // rfind with position 0 finds the text at the very start or not at all, so this tests the
    // prefix.
    EXPECT_EQ(line.rfind("update failed: ", 0), 0u) << line;
    EXPECT_NE(line.find("Couldn't connect to server"), std::string::npos) << line;
    EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
    EXPECT_EQ(entry.last_run(), lastRun);
    // The next attempt comes after the normal interval, counted from the present clock, although
    // this run failed.
    EXPECT_EQ(entry.next_run(), feed_test::Clock() + 60);
    EXPECT_EQ(playlists->Paths(p).size(), 2u);
    // A failure must not be reported as a feed that answered with an empty list.
    EXPECT_EQ(log.count("no items received"), 0);
    // The stored property holds the line as written: no key there either.
    EXPECT_EQ(RawProperty(p).find("K3Y-SECRET"), std::string::npos);
    // Called for the checks it makes; the returned lines are not needed.
    LoggedWithoutTheKey();
    for (const auto& record : log.records())
        if (record.severity && *record.severity <= util::log::Severity::info)
            EXPECT_EQ(record.message.find("K3Y-SECRET"), std::string::npos) << record.message;
}

// ---- end to end: 70 results in two pages, through the analysis ------------------

// A task's reports with the found media themselves.
class MediaEvents : public video_test::RecordingEvents {
public:
    // The batch is stored within a block of its own, so the mutex is free again before the base
    // method runs and does its own recording.
    void MediaFound(int64_t task, const sa::MediaList& media) override {
        {
            std::lock_guard lock(m);
            batches.push_back(media);
        }
        RecordingEvents::MediaFound(task, media);
    }
    std::vector<sa::MediaList> batches;
};

// One entry in batches for each MediaFound call, which lets a test tell the page of results from
// the next-page item that follows it.
struct Analysed {
    std::vector<sa::MediaList> batches;
    std::vector<std::string> lengths, errors;
    std::optional<std::string> title;
};

// Analyses url as the site analysis does, in a task of its own.
Analysed Analyse(const std::string& url) {
    video_test::core();
    auto context = std::make_shared<ctx::MutableImplMT>();
    context->Set("yk", "K3Y-SECRET");
    context->Set("scheduler_pool_size", "8");
    auto events = std::make_shared<MediaEvents>();
    {
        // The block ends the scheduler's life before the events are read. The job refers to the
        // scheduler but copies the URL, so WaitEnded has to come before the closing brace.
        task::Scheduler scheduler(context, util::abort::never(), events, 7);
        scheduler.Post([&scheduler, url] { task::RunAnalysis(scheduler, url, false); });
        EXPECT_TRUE(events->WaitEnded());
    }
    Analysed out;
    std::lock_guard lock(events->m);
    out.batches = events->batches;
    for (const auto& line : events->lines) {
        if (line.kind == sa::Notification::LENGTH) out.lengths.push_back(line.text);
        if (line.kind == sa::Notification::ERROR) out.errors.push_back(line.text);
    }
    for (const auto& [kind, text] : events->properties)
        if (kind == sa::Property::title) out.title = text;
    return out;
}

// The search reply of results first to last, and the videos reply of them.
std::pair<std::string, std::string> ResultsPage(int first, int last, const std::string& token) {
    // Both replies are made in one loop, so that they list the same ids. Number n serves as id,
    // title and length: result 3 is "vid3", "Cat 3" and 3 seconds long, which lets a test
    // recognise an item by its position. The total is 70 whatever the range, and the token for a
    // next page is written only if one is given.
    std::string items, videos;
    for (int n = first; n <= last; ++n) {
        const std::string id = "vid" + std::to_string(n);
        items += std::string(items.empty() ? "" : ",") + R"({"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": ")" + id + R"("}})";
        videos += std::string(videos.empty() ? "" : ",") + R"({"kind": "deridod#video", "id": ")" + id +
                  R"(", "snippet": {"title": "Cat )" + std::to_string(n) + R"("}, "contentDetails": {"duration": "PT)" +
                  std::to_string(n) + R"(S"}, "statistics": {"viewCount": "7"}})";
    }
    std::string search = R"({"kind": "deridod#searchListResponse", "pageInfo": {"totalResults": 70, "resultsPerPage": 50}, )";
    if (!token.empty()) search += R"("nextPageToken": ")" + token + R"(", )";
    search += R"("items": [)" + items + "]}";
    return {search, R"({"kind": "deridod#videoListResponse", "items": [)" + videos + "]}"};
}

TEST_F(SiteHosts, EndToEndASearchOfSeventyResultsInTwoPages) {
    const auto first = ResultsPage(1, 50, "T2");
    const auto second = ResultsPage(51, 70, "");
    // Replies are listed by path and used in turn: the first search gets results 1 to 50 with a
    // token, the second gets 51 to 70 without one.
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{
                    {"/deridod/v3/search", {{200, first.first}, {200, second.first}}},
                    {"/deridod/v3/videos", {{200, first.second}, {200, second.second}}}});
    Use({&api});
    util::log::TheLog().install();
    util::log::TheLog().setLevel(util::log::Severity::trace);
    uint64_t cursor = 0;
    util::log::TheLog().fetchNew(cursor);

    // The range gives both the expected count and the offset: for 51 to 70, item 51 is at index 0
    // and 20 items are expected. The ASSERT leaves this lambda only, and the test goes on.
    const auto checkItems = [](const sa::MediaList& items, int first, int last) {
        ASSERT_EQ(items.size(), size_t(last - first + 1));
        for (int n = first; n <= last; ++n) {
            const auto& media = *items[n - first];
            EXPECT_EQ(ctx::GetUrl(media.props), "https://www.deridod.test/watch?v=vid" + std::to_string(n));
            EXPECT_EQ(sa::GetMediaProperty(media, sa::Property::title), "Cat " + std::to_string(n));
            EXPECT_EQ(sa::MediaDuration(media), n);
            EXPECT_EQ(ctx::GetProperty(media.props, "feed_item"), "true");
        }
    };

    const auto one = Analyse("search://deridod.api?query=cats");
    // The streamed front() is evaluated only if the expectation fails, and then the list has at
    // least one entry.
    EXPECT_TRUE(one.errors.empty()) << one.errors.front();
    EXPECT_EQ(one.title, "cats");
    EXPECT_NE(std::find(one.lengths.begin(), one.lengths.end(), "70"), one.lengths.end());
    ASSERT_EQ(one.batches.size(), 2u);
    checkItems(one.batches[0], 1, 50);
    // The second batch is a single item that stands for the next page. Its URL repeats the search
    // and adds the token, the page size and the 50 results already given.
    ASSERT_EQ(one.batches[1].size(), 1u);
    const std::string next = ctx::GetUrl(one.batches[1][0]->props).value_or("");
    EXPECT_EQ(next, "search://deridod.api?query=cats&page=T2&limit=50&pos=50");

    // The item's URL is analysed like one typed by a user, in a new task. The state between the
    // two pages is all in that URL.
    const auto two = Analyse(next);
    EXPECT_TRUE(two.errors.empty()) << two.errors.front();
    ASSERT_EQ(two.batches.size(), 1u); // no further next-page item
    checkItems(two.batches[0], 51, 70);

    const auto seen = api.requests();
    std::vector<Pairs> searches;
    for (const auto& request : seen) {
        EXPECT_NE(std::find(request.query.begin(), request.query.end(), std::make_pair(std::string("key"), std::string("K3Y-SECRET"))),
                  request.query.end())
            << request.path;
        if (request.path == "/deridod/v3/search") searches.push_back(request.query);
    }
    // Two for each page: the search gives the ids, the second request gives the details of the
    // videos.
    EXPECT_EQ(seen.size(), 4u);
    const Pairs head{{"q", "cats"}, {"videoDuration", "any"}, {"type", "video"}, {"order", "relevance"},
                     {"part", "id"}, {"key", "K3Y-SECRET"}};
    EXPECT_EQ(searches, (std::vector<Pairs>{With(head, {{"maxResults", "50"}}),
                                            With(head, {{"maxResults", "50"}, {"pageToken", "T2"}})}));
    for (const auto& line : util::log::TheLog().fetchNew(cursor))
        EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
    util::log::TheLog().setLevel(util::log::Severity::info);
}

// Hands one analysis's events to the feed's callbacks, as the scoped task
// does for the service.
class ForwardingEvents : public video_test::RecordingEvents {
public:
    explicit ForwardingEvents(const TaskListFeed::AnalysisCallbacks& callbacks) : m_callbacks(callbacks) {}
    void ResultLine(int64_t task, const sa::Notification& line) override {
        // Each callback may be empty and is tested before the call, since calling an empty
        // std::function throws.
        if (m_callbacks.notification) m_callbacks.notification(line);
        RecordingEvents::ResultLine(task, line);
    }
    void PropertyChanged(int64_t task, sa::Property kind, const std::string& text) override {
        if (m_callbacks.property) m_callbacks.property(kind, text);
        RecordingEvents::PropertyChanged(task, kind, text);
    }
    void MediaFound(int64_t task, const sa::MediaList& media) override {
        if (m_callbacks.media_found) m_callbacks.media_found(media);
        RecordingEvents::MediaFound(task, media);
    }

private:
    // A reference, not a copy: the callbacks must live as long as this object. The analysis lambda
    // below keeps to this, as it waits for the end before it returns.
    const TaskListFeed::AnalysisCallbacks& m_callbacks;
};

TEST_F(SiteHosts, FeedSearchListsFiftyThenTwentyAndKeepsThemThroughSaveAndLoad) {
    const auto first = ResultsPage(1, 50, "T2");
    const auto second = ResultsPage(51, 70, "");
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{
                    {"/deridod/v3/search", {{200, first.first}, {200, second.first}}},
                    {"/deridod/v3/videos", {{200, first.second}, {200, second.second}}}});
    Use({&api});
    video_test::core();
    service_ptr_t<video_test::FakeProgressRunner> runner = new service_impl_t<video_test::FakeProgressRunner>();
    auto feed = TaskListFeed::Create();
    feed->SetProgressRunner(runner);
    // Stands in for the service's analysis and runs a real one in its own scheduler. It returns
    // only after the end, so Start and GetMore have their rows complete when they come back.
    feed->SetAnalyse([](const std::string& url, std::shared_ptr<const ctx::Context>, util::abort::AbortPtr,
                        const TaskListFeed::AnalysisCallbacks& callbacks) {
        auto context = std::make_shared<ctx::MutableImplMT>();
        context->Set("yk", "K3Y-SECRET");
        context->Set("scheduler_pool_size", "8");
        auto events = std::make_shared<ForwardingEvents>(callbacks);
        task::Scheduler scheduler(context, util::abort::never(), events, 7);
        scheduler.Post([&scheduler, url] { task::RunAnalysis(scheduler, url, false); });
        EXPECT_TRUE(events->WaitEnded());
    });
    const auto urls = [](const TaskListFeed& f) {
        std::vector<std::string> out;
        for (const auto& record : f.List()->Tasks()) out.push_back(record->url);
        return out;
    };

    pb::SiteSearch config;
    config.set_kind(pb::SITE_SEARCH_MIXED);
    feed->Start({}, true, "cats", config);
    auto rows = urls(*feed);
    // Fifty results and one row at the end that stands for the next page.
    ASSERT_EQ(rows.size(), 51u);
    EXPECT_EQ(rows[0], "https://www.deridod.test/watch?v=vid1");
    EXPECT_EQ(rows[49], "https://www.deridod.test/watch?v=vid50");
    EXPECT_TRUE(TaskListFeed::IsContinuable(*feed->List()->Tasks().back())) << rows.back();
    // The number is the total of the reply, not the number of rows listed so far.
    EXPECT_EQ(feed->Title(), u"cats (70)");
    EXPECT_EQ(feed->List()->Tasks()[2]->GetProperty(sa::Property::title), "Cat 3");

    // The placeholder is replaced, not kept: 50 rows and 20 new ones make 70, and none of them can
    // be continued.
    feed->GetMore({});
    rows = urls(*feed);
    ASSERT_EQ(rows.size(), 70u);
    EXPECT_EQ(rows[50], "https://www.deridod.test/watch?v=vid51");
    EXPECT_EQ(rows[69], "https://www.deridod.test/watch?v=vid70");
    for (const auto& record : feed->List()->Tasks()) EXPECT_FALSE(TaskListFeed::IsContinuable(*record));
    EXPECT_EQ(runner->titles, (std::vector<std::string>{"Searching...", "Searching..."}));

    auto reloaded = TaskListFeed::Create();
    reloaded->Load(feed->Save());
    EXPECT_EQ(urls(*reloaded), rows);
    EXPECT_EQ(reloaded->Title(), u"cats (70)");
    std::vector<Pairs> searches;
    for (const auto& request : api.requests())
        if (request.path == "/deridod/v3/search") searches.push_back(request.query);
    // Counted after the reload, so this also shows that loading a saved feed sends no search.
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_NE(std::find(searches[0].begin(), searches[0].end(), std::make_pair(std::string("maxResults"), std::string("50"))),
              searches[0].end());
}

// A video search set up through the options as a user does it: limit 50,
// a week ago to two weeks ago typed into the period dialog (start before
// end), region DE. Its item sends one search for that week, not an empty
// window.
TEST_F(SiteHosts, VideoSearchItemWithAnEnteredWeekAsksForThatWeek) {
    const auto page = ResultsPage(1, 3, "");
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{{"/deridod/v3/search", {{200, page.first}}},
                                                          {"/deridod/v3/videos", {{200, page.second}}}});
    Use({&api});
    // Has to be in place before the analysis, which counts the window back from now when it builds
    // the request.
    FixedClock clock;
    pb::SiteSearch message;
    message.set_kind(pb::SITE_SEARCH_VIDEO);
    ssc_deridod::NamedPublished week;
    // The ages are entered nearer time first, one week and then two.
    week.mutable_published()->set_relative(true);
    ss::AcceptPeriod("P1WT", "P2WT", "", week);
    *message.mutable_video()->mutable_published() = week.published();
    message.mutable_video()->set_region_code("DE");
    message.mutable_video()->set_limit(50);
    ss::SiteSearch search(message);
    util::QueryParams params;
    params.SetString("query", "cats");
    util::Url url;
    search.MakeItems(url, params);
    EXPECT_EQ(ss::SourcePageSize(url), 50);

    const auto found = Analyse(url.ToString());
    EXPECT_TRUE(found.errors.empty()) << found.errors.front();
    std::vector<Pairs> searches;
    for (const auto& request : api.requests())
        if (request.path == "/deridod/v3/search") searches.push_back(request.query);
    ASSERT_EQ(searches.size(), 1u);
    // Gives a visible "(none)" for a missing parameter, so that a failure shows that it was absent
    // and not merely empty.
    const auto value = [&](const std::string& key) {
        for (const auto& [k, v] : searches[0])
            if (k == key) return v;
        return std::string("(none)");
    };
    EXPECT_EQ(value("maxResults"), "50");
    EXPECT_EQ(value("regionCode"), "DE");
    // Two weeks are 1209600 seconds and one week is 604800, which gives 1698790400 and 1699395200.
    // Left in the order entered, the window would end before it starts and match nothing.
    EXPECT_EQ(value("publishedAfter"), messages::Rfc3339(kNow - 1209600));
    EXPECT_EQ(value("publishedBefore"), messages::Rfc3339(kNow - 604800));
}

} // namespace

namespace {

// ---- the "Search on Site" window in the built module -------------------------

const std::string kSuggestHost = util::Url([] {
                                     // The host is read out of the constant itself, so the peer
                                     // answers for whatever host that constant names.
                                     util::Url u;
                                     u.Parse(site::suggest_origin);
                                     return u;
                                 }())
                                     .host();

// One run of the search host on the built module, in this program's
// namespace: its output split into fields by line kind.
struct SearchRun {
    // Stays -1 until a program has run, so an unfinished run doesn't look like a success.
    int rc = -1;
    std::string output;
    std::vector<std::vector<std::string>> lines;
    // Drops the first field, which is the kind, and keeps one list for each line. The tests can so
    // compare how often a line was printed as well as what it held.
    std::vector<std::vector<std::string>> Of(const std::string& kind) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& fields : lines)
            if (!fields.empty() && fields[0] == kind) out.emplace_back(fields.begin() + 1, fields.end());
        return out;
    }
};

// Runs the host program with one script and splits its output at the tabs. The profile and home
// folders don't depend on the script, so a later run in the same folder finds what an earlier one
// stored.
SearchRun RunSearchHost(const kvtest::tempFolder& folder, const std::string& script,
                        const std::vector<std::string>& mappings, const std::string& authority) {
    const std::string profile = folder / "profile";
    std::filesystem::create_directories(profile);
    const std::string config = folder / "settings.json";
    // The temporary stream is closed at the end of this statement, so the settings are complete on
    // disk before the program starts. The debug level lets the reason for a failed suggestion
    // request reach the output.
    std::ofstream(config) << R"({"log": {"core": "debug"}})";
    std::string connectTo;
    for (const auto& mapping : mappings) connectTo += (connectTo.empty() ? "" : ",") + mapping;
    const std::string out = folder / ("search_host." + script + ".out");
    SearchRun run;
    // A private home: nothing of the user's is read or written.
    const std::string home = folder / "home";
    std::filesystem::create_directories(home);
    run.rc = kvtest::runProgram({"/usr/bin/env", "HOME=" + home, VIDEO_SEARCH_HOST, DERIDOD_MODULE, profile, config,
                                 connectTo, authority, script},
                                out);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    run.lines = video_test::TabLines(run.output);
    return run;
}

// A reply wrapped in a function call, with two suggestions for "ab".
const char* kSuggestions = R"js(cb(["ab",[["abc",0,[]],["abd",0,[]]],{"k":1}]))js";

// The playlist entries for a range of results, with the same ids that ResultsPage gives out.
std::vector<std::string> Watch(int first, int last) {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n) out.push_back("zu+https://www.deridod.test/watch?v=vid" + std::to_string(n));
    return out;
}

std::vector<std::string> Cats(int first, int last) {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n) out.push_back("Cat " + std::to_string(n));
    return out;
}

TEST_F(SiteHosts, EndToEndTheSearchWindowSuggestsSearchesGetsMoreAndComesBackAfterARestart) {
    const auto first = ResultsPage(1, 3, "T2");
    const auto second = ResultsPage(4, 6, "");
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{
                    {"/deridod/v3/search", {{200, first.first}, {200, second.first}}},
                    {"/deridod/v3/videos", {{200, first.second}, {200, second.second}}}});
    ApiPeer suggest(folder, *authority, kSuggestHost,
                    std::map<std::string, std::vector<Reply>>{
                        {"/complete/search", {{200, kSuggestions, 0, "text/javascript"}}}});
    const std::vector<std::string> mappings{api.mapping, suggest.mapping};

    const auto run = RunSearchHost(folder, "search", mappings, authority->certificate());
    ASSERT_EQ(run.rc, 0) << run.output;
    ASSERT_EQ(run.Of("suggestions"), (std::vector<std::vector<std::string>>{{"abc", "abd"}})) << run.output;
    EXPECT_EQ(run.Of("box"), (std::vector<std::vector<std::string>>{{"abc"}})) << run.output;
    // After the first page the list ends with a row for fetching more. The second "rows" line is
    // printed after that was used, and the row is gone because the second page has no token.
    auto withMore = Cats(1, 3);
    withMore.push_back("...get more");
    EXPECT_EQ(run.Of("rows"), (std::vector<std::vector<std::string>>{withMore, Cats(1, 6)})) << run.output;
    auto playlist = Watch(1, 6);
    playlist.insert(playlist.begin(), "New Playlist");
    EXPECT_EQ(run.Of("playlist"), (std::vector<std::vector<std::string>>{playlist})) << run.output;
    // Each typed text was asked for over HTTPS, the last one "ab"; Down
    // into the list asked for nothing more.
    std::vector<std::string> asked;
    for (const auto& request : suggest.requests()) asked.push_back(request.Query("q"));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "ab") << ::testing::PrintToString(asked);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "abc"), 0) << ::testing::PrintToString(asked);
    std::vector<std::string> searched;
    for (const auto& request : api.requests())
        if (request.path == "/deridod/v3/search") searched.push_back(request.Query("q"));
    // Two searches with the same text: the page shown first and the one fetched on request.
    EXPECT_EQ(searched, (std::vector<std::string>{"abc", "abc"}));

    // The plug-in started again on the same profile: the rows and the query
    // are back without a request.
    const std::size_t before = api.requests().size() + suggest.requests().size();
    // The same folder means the same profile, which is how the second run finds the rows of the
    // first.
    const auto again = RunSearchHost(folder, "restore", mappings, authority->certificate());
    ASSERT_EQ(again.rc, 0) << again.output;
    EXPECT_EQ(again.Of("rows"), (std::vector<std::vector<std::string>>{Cats(1, 6)})) << again.output;
    EXPECT_EQ(again.Of("box"), (std::vector<std::vector<std::string>>{{"abc"}})) << again.output;
    // The peers are still listening, so a request made after the restart would have been counted.
    EXPECT_EQ(api.requests().size() + suggest.requests().size(), before);
    // Each request came in from the loopback address, the only one these peers are meant to be
    // reached on.
    for (const auto* peer : {&api, &suggest})
        for (const auto& request : peer->requests()) EXPECT_EQ(request.client, "127.0.0.1") << request.path;
}

TEST_F(SiteHosts, EndToEndASuggestionHostWithAnotherNamesCertificateFillsNoList) {
    // The suggestion host's address answers with a certificate for another
    // name: nothing is shown and one debug line tells why.
    ApiPeer other(folder, *authority, "other.test",
                  std::map<std::string, std::vector<Reply>>{
                      {"/complete/search", {{200, kSuggestions, 0, "text/javascript"}}}});
    // The peer's own mapping is for its own name. Its port is cut out and joined with the
    // suggestion host instead, so the program connects to it in the belief that it is that host.
    const std::string port = other.mapping.substr(other.mapping.rfind(':') + 1);
    const auto run = RunSearchHost(folder, "suggest", {kSuggestHost + ":443:127.0.0.1:" + port},
                                   authority->certificate());
    ASSERT_EQ(run.rc, 0) << run.output;
    EXPECT_EQ(run.Of("list"), (std::vector<std::vector<std::string>>{{"none"}})) << run.output;
    const auto logged = run.Of("log");
    ASSERT_EQ(logged.size(), 1u) << run.output;
    EXPECT_NE(logged[0][0].find("search suggestions: "), std::string::npos) << logged[0][0];
    EXPECT_NE(logged[0][0].find("SSL peer certificate or SSH remote key was not OK"), std::string::npos)
        << logged[0][0];
    // The handshake fails over the name, so no HTTP request gets as far as the peer, although it
    // has an answer ready.
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(SiteHosts, EndToEndClosingTheSearchWindowWhileAPageIsSlowInComingKeepsTheRowsWhole) {
    const auto first = ResultsPage(1, 3, "T2");
    const auto second = ResultsPage(4, 6, "");
    Reply slow{200, second.first};
    // Holds back the second page long enough for the window to be closed in the meantime.
    slow.delay = 2;
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{
                    {"/deridod/v3/search", {{200, first.first}, slow}},
                    {"/deridod/v3/videos", {{200, first.second}, {200, second.second}}}});
    const auto run = RunSearchHost(folder, "close-while-fetching", {api.mapping}, authority->certificate());
    ASSERT_EQ(run.rc, 0) << run.output;
    EXPECT_EQ(run.Of("fetching"), (std::vector<std::vector<std::string>>{{"yes"}})) << run.output;
    EXPECT_EQ(run.Of("after close"), (std::vector<std::vector<std::string>>{{"ended"}})) << run.output;
    // The slow page was asked for before the window went.
    std::size_t searches = 0;
    // The comparison gives 0 or 1, so the sum counts the searches: the first page and the delayed
    // one.
    for (const auto& request : api.requests()) searches += request.path == "/deridod/v3/search";
    EXPECT_EQ(searches, 2u);
    std::vector<std::string> found;
    // Looks through the whole profile, as the place of the file within it is the program's affair.
    // Exactly one must turn up.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "profile"))
        if (entry.path().filename() == "search3.bin") found.push_back(entry.path());
    ASSERT_EQ(found.size(), 1u) << run.output;
    std::ifstream in(found[0], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    pb::TaskListFeed stored;
    ASSERT_TRUE(stored.ParseFromString(bytes.str()));
    EXPECT_EQ(stored.query(), "abc");
    // Whole either way: the first page's rows and the placeholder of the
    // page that did not come, or the six rows of both pages.
    std::vector<std::string> rows;
    for (const auto& task : stored.tasks().tasks()) rows.push_back(task.location());
    std::vector<std::string> expected;
    for (int n = 1; n <= 3; ++n) expected.push_back("https://www.deridod.test/watch?v=vid" + std::to_string(n));
    ASSERT_GE(rows.size(), 4u) << run.output;
    // Four rows mean that the window went before the page came. The placeholder is checked by its
    // token and then removed, so that both outcomes end in the same comparison: three rows here,
    // or six with the second page.
    if (rows.size() == 4) {
        EXPECT_NE(rows[3].find("page=T2"), std::string::npos) << rows[3];
        rows.pop_back();
    } else {
        for (int n = 4; n <= 6; ++n) expected.push_back("https://www.deridod.test/watch?v=vid" + std::to_string(n));
    }
    EXPECT_EQ(rows, expected);
}

} // namespace


namespace {

// ---- the track context menu in the built module ------------------------------

// What one run of the menus host is given besides the entry's path.
struct MenusRun {
    // Read the entry's information through its input before the menu.
    bool read = false;
    // The site's hosts played by peers, trusted through the authority.
    std::vector<std::string> mappings;
    // The certificate authority for the peers. It is passed to the program only together with
    // mappings.
    std::string authority;
    // The plug-in's settings, and NAME=value entries of the host's
    // environment.
    std::string settings = "{}";
    std::vector<std::string> environment;
};

// The lines of one run of the menus host for the entry at path.
std::vector<std::vector<std::string>> RunMenusHost(const kvtest::tempFolder& folder, const std::string& path,
                                                   const std::string& name, int& rc, const MenusRun& run = {},
                                                   std::string* output = nullptr) {
    // Profile, settings and output carry the name, so that several runs in one folder don't see
    // each other's state.
    const std::string profile = folder / ("menus-profile-" + name);
    std::filesystem::create_directories(profile);
    const std::string config = folder / ("menus-settings-" + name + ".json");
    std::ofstream(config) << run.settings;
    const std::string home = folder / "menus-home";
    std::filesystem::create_directories(home);
    const std::string out = folder / ("menus_host." + name + ".out");
    std::vector<std::string> command{"/usr/bin/env", "HOME=" + home};
    // These go between env and the program because env reads NAME=value words only up to the
    // command.
    command.insert(command.end(), run.environment.begin(), run.environment.end());
    command.insert(command.end(), {VIDEO_MENUS_HOST, DERIDOD_MODULE, profile, config, path});
    // The optional arguments depend on their position: "read" comes first if given, then the
    // mappings and the authority, which are passed both or not at all.
    if (run.read) command.push_back("read");
    if (!run.mappings.empty()) {
        std::string connectTo;
        for (const auto& mapping : run.mappings) connectTo += (connectTo.empty() ? "" : ",") + mapping;
        command.push_back(connectTo);
        command.push_back(run.authority);
    }
    rc = kvtest::runProgram(command, out);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // Handed over before the exit code is judged, so a caller has the output even when the run
    // failed.
    if (output) *output = text.str();
    // A host that fails shows what it printed.
    if (rc != 0) ADD_FAILURE() << "menus host exited with " << rc << ":\n" << text.str();
    return video_test::TabLines(text.str());
}

// Without "first" it gives the second field of the first line of that kind. With it, the second
// field has to match and the third is returned: for a line of "node", "Copy/URL" and "0" the
// result is "0". A line without a third field gives an empty text, and no line at all gives
// "(none)".
std::string Field(const std::vector<std::vector<std::string>>& lines, const std::string& kind,
                  const std::string& first = "") {
    for (const auto& fields : lines)
        if (fields.size() >= 2 && fields[0] == kind && (first.empty() || fields[1] == first))
            return first.empty() ? fields[1] : (fields.size() > 2 ? fields[2] : "");
    return "(none)";
}

TEST(MenusEndToEnd, OpenInBrowserAndCopyUrlOfAnItemReachTheDesktopsOpenerAndTheClipboard) {
    kvtest::tempFolder folder;
    int rc = -1;
    const auto web = RunMenusHost(folder, "zu+https://www.deridod.test/watch?v=aaaaaaaaaaa", "web", rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Field(web, "node", "Open in browser"), "0");
    EXPECT_EQ(Field(web, "node", "Copy/URL"), "0");
    // This run doesn't read the entry's information first, so no artist is known and the command
    // can't be used. The other two commands need just the address and show "0".
    EXPECT_EQ(Field(web, "node", "Search/Songs by this artist"), "6") << "no artist read for the entry";
    EXPECT_EQ(Field(web, "opened"), "https://www.deridod.test/watch?v=aaaaaaaaaaa");
    EXPECT_EQ(Field(web, "clipboard"), "https://www.deridod.test/watch?v=aaaaaaaaaaa");

    // A local script behind the plug-in's scheme is greyed and never opened.
    const auto local = RunMenusHost(folder, "zu+file:///tmp/x.sh", "local", rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(Field(local, "node", "Open in browser"), "6");
    // No "opened" line was printed at all, which is what "(none)" means here.
    EXPECT_EQ(Field(local, "opened"), "(none)");
}

// "Songs by this artist" on an item of another site, analysed as a user's
// item is: the extractor program (a stand-in found on PATH) describes the
// page with its uploader, which the entry's information gives as the
// artist; the search for that artist fetches its results into the artist's
// playlist, as the site's Data API (a peer on loopback) gives them.
TEST_F(SiteHosts, MenusEndToEndSongsByThisArtistFillsTheArtistsPlaylistFromTheDataApi) {
    const auto page = ResultsPage(1, 3, "");
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{{"/deridod/v3/search", {{200, page.first}}},
                                                          {"/deridod/v3/videos", {{200, page.second}}}});
    const std::string item = "https://clips.example.test/watch/a1";
    // The description that the extractor program prints for the page. It names an uploader but no
    // artist, which is what the check on the artist below depends on.
    const json::Object described{
        {"_type", "video"},
        {"extractor", "clips"},
        {"id", "a1"},
        {"title", "First song"},
        {"uploader", "A"},
        {"webpage_url", item},
        {"duration", 3},
        {"formats", json::Array{json::Object{{"format_id", "a"},
                                             {"url", "https://clips.example.test/a1.m4a"},
                                             {"ext", "m4a"},
                                             {"acodec", "mp4a.40.2"},
                                             {"vcodec", "none"}}}},
    };
    video_test::YtdlStub program(json::Object{{"--version", json::Object{{"stdout", "2023.03.04\n"}}},
                                              {item, json::Object{{"stdout", json::write(described)}}}});
    // The system's program, as start-up finds it on PATH.
    const std::string bin = folder / "bin";
    std::filesystem::create_directories(bin);
    // The script passes all its arguments on unchanged and is replaced by the stub through exec,
    // so the stub's output and exit code are what the caller gets.
    std::ofstream(bin + "/yt-dlp") << "#!/bin/sh\nexec '" << program.path() << "' \"$@\"\n";
    ::chmod((bin + "/yt-dlp").c_str(), 0755);
    const char* path = std::getenv("PATH");
    MenusRun run;
    // The artist comes from the entry's information, so it has to be read before the menu is
    // built; otherwise the command would be greyed as in the test above.
    run.read = true;
    run.mappings = {api.mapping};
    run.authority = authority->certificate();
    // Makes the plug-in look for the program on PATH. The folder of the script is put at the front
    // of PATH below, so it is found before one that may be installed.
    run.settings = R"({"ytdl": {"source": "system"}})";
    // The search reads the data API, whose loads need the user's key.
    run.environment = {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"),
                       "VIDEO_MENUS_HOST_DATA_API_KEY=menus-host-key"};
    int rc = -1;
    std::string output;
    const auto lines = RunMenusHost(folder, "zu+" + item, "artist", rc, run, &output);
    ASSERT_EQ(rc, 0);

    // The program was asked about the page, and its uploader is the artist.
    bool asked = false;
    // The page's address is the last argument of a run that describes it. Runs for another
    // purpose, such as asking for the version, don't match.
    for (const auto& argv : program.Runs())
        asked |= !argv.empty() && argv.back() == item;
    EXPECT_TRUE(asked) << output;
    EXPECT_EQ(Field(lines, "info", "artist"), "A") << output;
    EXPECT_EQ(Field(lines, "info", "title"), "First song") << output;

    EXPECT_EQ(Field(lines, "node", "Search/Songs by this artist"), "0") << output;
    std::vector<std::vector<std::string>> playlists;
    for (const auto& fields : lines)
        if (!fields.empty() && fields[0] == "playlist") playlists.push_back(fields);
    // One playlist line only: its name, followed by the three entries in the order of the results.
    ASSERT_EQ(playlists.size(), 1u) << output;
    std::vector<std::string> expected{"playlist", "[Deridod] A"};
    for (const auto& entry : Watch(1, 3)) expected.push_back(entry);
    EXPECT_EQ(playlists[0], expected) << output;
    std::vector<std::string> searched;
    for (const auto& request : api.requests())
        if (request.path == "/deridod/v3/search") searched.push_back(request.Query("q"));
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_NE(searched[0].find('A'), std::string::npos) << searched[0];
}

} // namespace

// The lyrics source's search for an outside track goes to the Data API as a
// search for captioned videos with the track's query.
TEST_F(SiteHosts, EndToEndTheLyricsSourceAsksForCaptionedVideosOfAnOutsideTrack) {
    const auto page = ResultsPage(1, 1, "");
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{{"/deridod/v3/search", {{200, page.first}}},
                                                          {"/deridod/v3/videos", {{200, page.second}}}});
    Use({&api});
    settings::yt_api_key.set("K3Y-SECRET");
    page_settings::external_lyrics_search.set(true);
    // Back to the default pattern, from which the query expected below is made.
    page_settings::external_search_pattern.reset();
    page_settings::subtitle_list_timeout.set(5000);
    service_ptr_t<sa::SiteAnalysis> analysis = std_api_get<sa::SiteAnalysis>();
    // A static local is set up once in the life of the program, so repeating this test in one run
    // doesn't add the initializer a second time.
    static const bool filled = [&] {
        analysis->AddContextInitializer(sa::FillAnalysisContext);
        return true;
    }();
    ASSERT_TRUE(filled);

    service_ptr_t<fake_lyrics::FieldsTrack> track = new service_impl_t<fake_lyrics::FieldsTrack>();
    track->fields = {{"artist", "A"}, {"title", "T"}};
    lyrics::search_record record;
    record.track = track;
    record.location = "/music/a.flac";
    service_ptr_t<zu::lyrics::LyricSource> source = new service_impl_t<zu::lyrics::LyricSource>(analysis.get_ptr());
    ASSERT_TRUE(source->prepare_search(record, service_ptr()));
    fake_lyrics::Sink sink;
    // The found video's page is not served here: the listing finds nothing.
    EXPECT_FALSE(source->search(record, service_ptr(), service_ptr_t<lyrics::result_sink>(&sink)));
    // The search returned false, yet the source still tells which video it had picked: the first
    // result.
    EXPECT_EQ(source->ItemUrl(), "https://www.deridod.test/watch?v=vid1");

    std::vector<Pairs> searches;
    for (const auto& request : api.requests())
        if (request.path == "/deridod/v3/search") searches.push_back(request.query);
    ASSERT_EQ(searches.size(), 1u);
    const auto has = [&](const std::string& key, const std::string& value) {
        return std::find(searches[0].begin(), searches[0].end(), std::make_pair(key, value)) != searches[0].end();
    };
    EXPECT_TRUE(has("q", "INTITLE:\"A\" INTITLE:\"T\"")) << ::testing::PrintToString(searches[0]);
    EXPECT_TRUE(has("videoCaption", "closedCaption")) << ::testing::PrintToString(searches[0]);
    // The source uses one video only, so it asks for no more than one.
    EXPECT_TRUE(has("maxResults", "1")) << ::testing::PrintToString(searches[0]);
    // These settings belong to the whole program. Leaving them on would give later tests a key and
    // an enabled outside search.
    settings::yt_api_key.set("");
    page_settings::external_lyrics_search.set(false);
}
