// The Data API feeds: the reply kinds and part lists, the paging numbers,
// one feed page against a python3 fake of the Data API (its list request,
// the three details lookups held by the peer until all have arrived, the
// reported items, the next page and the length), the channel and playlist
// explorers, the channel web pages and the three feed factories. The
// program runs itself in a private network namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/log/log_levels.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/log/tasks_log.h"
#include "plugins/video/extractors/deridod/api/channel.h"
#include "plugins/video/extractors/deridod/api/explorers.h"
#include "plugins/video/extractors/deridod/api/factories.h"
#include "plugins/video/extractors/deridod/api/feed.h"
#include "plugins/video/extractors/deridod/tests/site_hosts.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/extractors/framework/media_utils.h"

namespace {

using namespace deridod_test;
namespace extractor = task::extractor;
namespace paging = task::extractor::deridod_api_paging;
using Severity = util::log::Severity;
using Query = std::vector<std::pair<std::string, std::string>>;

// Lets a parsed URL be written inline as an argument. Expected and actual URLs that both pass
// through here are compared by ToString, so a difference in mere spelling of the source text does
// not matter.
util::Url Parse(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

// An item without a URL property gives an empty string, so a wrong item shows up as a failed
// comparison instead of an access to an empty optional.
std::string Url(const sa::Media& media) {
    return ctx::GetUrl(media.props).value_or("");
}

// What one exploration reported.
struct Reported {
    // One entry per OnMediaFound call, empty lists included. The tests depend on the difference
    // between one empty batch (a page was reported and had nothing in it) and no batch (nothing
    // was reported).
    std::vector<sa::MediaList> batches;
    // In the order reported; the first member is compared with the sa::Notification values such as
    // LENGTH, WARNING and ERROR.
    std::vector<std::pair<int32_t, std::string>> lines;
    // Merged over the SetProperties calls: a later value for the same property replaces the
    // earlier one.
    std::map<sa::Property, std::string> properties;
    // Filled in by Explore once the task is gone, so it is still empty while the body runs.
    std::vector<util::log::Record> log;
    // The what() of an exception that left the body; it stays empty when the body returned
    // normally.
    std::string thrown;

    // The items of every batch, in order.
    sa::MediaList Items() const {
        // Batch boundaries are lost here, so a next page's item counts like any other. Tests that
        // care where the page ends and the next item begins look at batches instead.
        sa::MediaList all;
        for (const auto& batch : batches)
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }
    std::vector<std::string> Urls() const {
        std::vector<std::string> urls;
        for (const auto& media : Items())
            urls.push_back(Url(*media));
        return urls;
    }
    std::vector<std::string> Lines(int32_t kind) const {
        std::vector<std::string> texts;
        for (const auto& [k, text] : lines)
            if (k == kind) texts.push_back(text);
        return texts;
    }
    // Compares the whole message and the exact severity; a message that merely contains the text
    // does not count.
    bool Logged(Severity severity, const std::string& text) const {
        for (const auto& r : log)
            if (r.severity == severity && r.message == text) return true;
        return false;
    }
};

// Records what an exploration reports and then passes the call on to the base class, so the task
// still receives it. Calls may come from several workers at once, hence the mutex around each
// write to the Reported object.
class Recording : public task::Callback {
public:
    Recording(task::Scheduler& scheduler, Reported& out) : Callback(scheduler), out(out) {}
    void AddResultLine(int32_t kind, const std::string& text) override {
        {
            // The inner block ends the lock before the base class is called. The mutex is not
            // recursive, so a base call that led back into this object with the lock held would
            // deadlock.
            std::lock_guard lock(m);
            out.lines.emplace_back(kind, text);
        }
        Callback::AddResultLine(kind, text);
    }
    void SetProperties(const std::map<sa::Property, std::string>& properties) override {
        {
            std::lock_guard lock(m);
            // Merges key by key rather than assigning the map, so properties from an earlier call
            // survive a later call that names others.
            for (const auto& [k, v] : properties)
                out.properties[k] = v;
        }
        Callback::SetProperties(properties);
    }
    void OnMediaFound(const sa::MediaList& media) override {
        {
            std::lock_guard lock(m);
            out.batches.push_back(media);
        }
        Callback::OnMediaFound(media);
    }
    // Guards the lines, properties and batches of out. The log and the thrown text are written by
    // Explore itself, without this lock.
    std::mutex m;
    // Refers to the Reported on Explore's stack, which outlives this object: Explore ends the task
    // before it returns.
    Reported& out;
};

// Runs body on a worker of a task with the options and a pool wide enough
// for a page and its three lookups; waits for the task's end.
template <typename Body> Reported Explore(video_test::Props options, Body body) {
    // emplace leaves an existing entry alone, so a test that passes its own scheduler_pool_size
    // keeps it. APoolOfOneWorkerStillRunsThePagesLookups relies on that to get a single worker.
    options.emplace("scheduler_pool_size", "8");
    Reported out;
    // Declared before the task and outside its block, so it records from the task's creation to
    // its destruction.
    video_test::LogRecorder log;
    {
        video_test::Task t(options);
        // The job captures by reference the body, the result and the task. That holds because the
        // wait below keeps this frame alive until the task has ended.
        t.scheduler->Post([&] {
            Recording recording(*t.scheduler, out);
            // An exception is turned into a text here, on the worker, so that the test thread can
            // check it after the task. Types not derived from std::exception are not caught.
            try {
                body(recording, *t.context);
            } catch (const std::exception& e) {
                out.thrown = e.what();
            }
        });
        // A task that does not end in time fails the test, but the function goes on and returns
        // what was recorded so far.
        EXPECT_TRUE(t.events->WaitEnded());
    }
    // Read after the task's block has closed, so lines logged while the task was being torn down
    // are included.
    out.log = log.records();
    return out;
}

// A feed of url whose list request is request, one page.
Reported Page(const std::string& url, const std::string& request, int32_t defaultPageSize,
              video_test::Props options = {}) {
    // The default page size comes into play when the feed URL has no usable limit; 0 stands for no
    // default. The lambda may capture the parameters by reference because Explore waits for it.
    return Explore(options, [&](task::Callback& callback, ctx::MutableImplMT& context) {
        extractor::deridod_api_feed feed(callback, context, Parse(url));
        feed.NextPage(Parse(request), defaultPageSize);
    });
}

// Already carries q and part. The page adds its own parameters behind these, which is the order
// ThePageRequestsParametersInOrder checks.
const std::string kSearch = std::string(site::data_api_origin) + "/deridod/v3/search?q=cats&part=id";

// The plug-in's log installed and at the trace level; the cursor past what
// it holds so far.
uint64_t TraceFromHere() {
    // Moving the cursor on is the only purpose of the fetch: starting from 0 it passes over the
    // lines already held, and the lines it returns are dropped. The trace level stays set, so
    // callers go back to info at their end.
    util::log::TheLog().install();
    util::log::TheLog().setLevel(Severity::trace);
    uint64_t cursor = 0;
    util::log::TheLog().fetchNew(cursor);
    return cursor;
}

// The log's lines since the cursor, none of which may hold the key: true
// when one names the Data API's search.
bool LogNamesTheSearchWithoutTheKey(uint64_t& cursor) {
    // The result guards against an empty proof: no key in the log means little if the request was
    // never logged. The loop does not stop at the first hit, because the remaining lines must be
    // checked for the key too. The cursor moves on, so a second call sees just the lines added
    // since the first.
    bool named = false;
    for (const auto& line : util::log::TheLog().fetchNew(cursor)) {
        EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
        named |= line.find("/deridod/v3/search") != std::string::npos;
    }
    return named;
}

// ---- kinds and parts ------------------------------------------------------------

TEST(DataApiKinds, KindsAndPartLists) {
    // The kind is matched exactly: another letter case or a trailing space gives 0, and so does a
    // kind that is a number, a missing kind or a reply that is an array instead of an object.
    struct KindCase {
        const char* reply;
        int kind;
    } kinds[] = {
        {R"({"kind": "deridod#video"})", 1},
        {R"({"kind": "deridod#playlistItemListResponse"})", 6},
        {R"({"kind": "deridod#searchListResponse"})", 10},
        {R"({"kind": "deridod#Video"})", 0},
        {R"({"kind": "deridod#video "})", 0},
        {R"({"kind": 1})", 0},
        {R"({"id": "x"})", 0},
        {R"(["deridod#video"])", 0},
    };
    for (const auto& c : kinds)
        EXPECT_EQ(extractor::deridod_api::ParseKind(json::read(c.reply)), c.kind) << c.reply;
    // The bits select parts and the list keeps one fixed order. 1 and 2 together give snippet and
    // contentDetails, 4 gives statistics and 8 gives status, so 11 = 1 + 2 + 8 gives
    // "snippet,contentDetails,status". Bit 16 names no part: alone it gives an empty list, and 16
    // | 4 gives just "statistics".
    struct PartCase {
        int bits;
        const char* list;
    } parts[] = {
        {0, ""},
        {11, "snippet,contentDetails,status"},
        {12, "statistics,status"},
        {15, "snippet,contentDetails,statistics,status"},
        {16, ""},
        {16 | 4, "statistics"},
    };
    for (const auto& c : parts)
        EXPECT_EQ(extractor::deridod_api::PartList(c.bits), c.list) << c.bits;
}

// ---- paging numbers -------------------------------------------------------------

TEST(FeedPaging, CountsReadFromOutsideText) {
    // Leading blanks and a sign are accepted and reading stops at the first character that is no
    // digit, so "  +7x" is 7. Text without a number is 0, while a number outside the int32 range
    // is no count at all: 2147483647 is the last that passes, 2147483648 gives nullopt.
    struct Case {
        const char* text;
        // nullopt is kept apart from 0 so that a caller can tell an overflow from text without
        // digits. The lowest value is written as -2147483647 - 1 because 2147483648 on its own
        // does not fit an int.
        std::optional<int32_t> count;
    } cases[] = {
        {"50", 50},
        {"  +7x", 7},
        {"-3", -3},
        {"abc", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"99999999999", std::nullopt},
        {"12345678901234567890", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paging::ReadCount(c.text), c.count) << c.text;
}

TEST(FeedPaging, PageSizeOfTheFeed) {
    // A limit from 1 to 50 is taken as it is. Anything else, including 0, text and an overflowing
    // number, falls back to the default size, and to 50 when that is 0. A limit that is too high
    // is not clamped: limit=51 with a default of 20 gives 20, not 50.
    struct Case {
        const char* query;
        int32_t defaultSize, pageSize;
    } cases[] = {
        {"", 0, 50},         {"limit=0", 0, 50},           {"limit=51", 0, 50},   {"limit=abc", 0, 50},
        {"limit=0", 20, 20}, {"limit=51", 20, 20},         {"limit=abc", 20, 20}, {"limit=50", 20, 50},
        {"limit=1", 0, 1},   {"limit=99999999999", 0, 50}, {"", 20, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paging::PageSize(util::QueryParams::Parse(c.query), c.defaultSize), c.pageSize)
            << c.query << " " << c.defaultSize;
}

TEST(FeedPaging, TheNextPagesQuery) {
    // The next position is the feed's own pos, or 0 without one, plus the page size: pos=50 and 50
    // per page give pos=100. When the sum cannot be trusted, both limit and pos are left out and
    // just the token remains, even if the feed had them. That happens for a missing page size, one
    // that is no plain number, and a pos or sum beyond int32, such as 2147483647 + 50.
    struct Case {
        const char* feed;
        // Stricter than ReadCount: "2x", which would be read there as 2, counts here as no page
        // size.
        std::optional<std::string> perPage;
        const char* next;
    } cases[] = {
        {"id=X", "50", "id=X&page=T&limit=50&pos=50"},
        {"id=X&page=S&limit=50&pos=50", "50", "id=X&page=T&limit=50&pos=100"},
        {"id=X&limit=20&pos=5", std::nullopt, "id=X&page=T"},
        {"id=X&limit=20&pos=5", "2x", "id=X&page=T"},
        {"id=X", "12345678901234567890", "id=X&page=T"},
        {"id=X&pos=2147483647", "50", "id=X&page=T"},
        {"id=X&pos=99999999999", "50", "id=X&page=T"},
    };
    for (const auto& c : cases) {
        auto next = paging::NextQuery(util::QueryParams::Parse(c.feed), "T", c.perPage);
        // The expected text goes through the same parser and writer as the result, so the
        // comparison is about parameters and their order, not about escaping.
        auto expected = util::QueryParams::Parse(c.next);
        EXPECT_EQ(next.ToString(), expected.ToString()) << c.feed;
    }
}

// ---- one feed page ----------------------------------------------------------------

TEST_F(SiteHosts, ThePageRequestsParametersInOrder) {
    ApiPeer api(folder, *authority, kApiHost,
                {{200, R"({"kind": "deridod#searchListResponse", "items": []})"}});
    Use({&api});
    // The tail is what follows the fixed parameters. An unusable limit shows up as maxResults 50
    // or, with a default of 20, as 20. A valid limit=50 wins over that default, and the feed's
    // page becomes pageToken.
    struct Case {
        const char* feed;
        int32_t defaultSize;
        Query tail;
    } cases[] = {
        {"search://deridod.api?query=cats&limit=0", 0, {{"maxResults", "50"}}},
        {"search://deridod.api?query=cats&limit=51", 0, {{"maxResults", "50"}}},
        {"search://deridod.api?query=cats&limit=abc", 20, {{"maxResults", "20"}}},
        {"search://deridod.api?query=cats&limit=99999999999", 0, {{"maxResults", "50"}}},
        {"search://deridod.api?query=cats&limit=50&page=P1", 20, {{"maxResults", "50"}, {"pageToken", "P1"}}},
    };
    // One peer serves the whole loop and its request list keeps growing, so this index picks the
    // request that the current case has added.
    std::size_t seen = 0;
    for (const auto& c : cases) {
        auto out = Page(c.feed, kSearch, c.defaultSize, {{"yk", "K3Y-SECRET"}});
        auto requests = api.requests();
        // Exactly one new request per case: an empty list leads to no details lookup. It must be
        // an ASSERT because the next line indexes the list.
        ASSERT_EQ(requests.size(), seen + 1) << c.feed;
        const auto& request = requests[seen++];
        EXPECT_EQ(request.path, "/deridod/v3/search");
        // Query is a vector of pairs, so the comparison covers the order as well: the request's
        // own parameters, then the key, then maxResults, then pageToken.
        Query expected{{"q", "cats"}, {"part", "id"}, {"key", "K3Y-SECRET"}};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(request.query, expected) << c.feed;
        // An empty page is reported as such, with no next item.
        ASSERT_EQ(out.batches.size(), 1u);
        EXPECT_TRUE(out.batches[0].empty());
    }
}

// Each entry has a part to play. The unknown kind "other" and the video that is not a search
// result must not be looked up. "gone" is looked up, but SearchRoutes has no details for it, so it
// must be dropped. The token and the 50 results per page lead to the next page's item, and
// totalResults to the length.
const char* kSearchReply = R"({"kind": "deridod#searchListResponse", "nextPageToken": "T2",
    "pageInfo": {"totalResults": 70, "resultsPerPage": 50}, "items": [
    {"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": "v1"}},
    {"kind": "deridod#searchResult", "id": {"kind": "deridod#playlist", "playlistId": "p1"}},
    {"kind": "deridod#searchResult", "id": {"kind": "deridod#other", "videoId": "o1"}},
    {"kind": "deridod#searchResult", "id": {"kind": "deridod#channel", "channelId": "c1"}},
    {"kind": "deridod#video", "id": "ignored"},
    {"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": "gone"}},
    {"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": "v2"}}]})";

// The gate is the number of requests that must have arrived before the lookups are answered; 0
// answers at once. With 3, lookups made one after another could not finish, since the first would
// wait for two that have not been sent. The videos reply lists v2 before v1, so a page that took
// its order from the lookup would be caught.
std::map<std::string, std::vector<Reply>> SearchRoutes(int gate) {
    return {{"/deridod/v3/search", {{200, kSearchReply}}},
            {"/deridod/v3/videos",
             {{200, R"({"items": [{"kind": "deridod#video", "id": "v2", "snippet": {"title": "V2"}},
                                  {"kind": "deridod#video", "id": "v1", "snippet": {"title": "V1"},
                                   "contentDetails": {"duration": "PT1M"}}]})",
               0, "application/json", gate}}},
            {"/deridod/v3/playlists",
             {{200, R"({"items": [{"kind": "deridod#playlist", "id": "p1", "snippet": {"title": "P1"}}]})", 0,
               "application/json", gate}}},
            {"/deridod/v3/channels",
             {{200, R"({"items": [{"kind": "deridod#channel", "id": "c1", "snippet": {"title": "C1"}}]})", 0,
               "application/json", gate}}}};
}

TEST_F(SiteHosts, ASearchPageLooksEachKindUpOnceAndSideBySide) {
    // Each lookup is held until all three have arrived: they overlap.
    ApiPeer api(folder, *authority, kApiHost, SearchRoutes(3));
    Use({&api});
    // Taken before the page runs, so that the check at the end covers exactly this page's log
    // lines.
    uint64_t cursor = TraceFromHere();
    auto out = Page("search://deridod.api?query=cats", kSearch, 20, {{"yk", "K3Y-SECRET"}});
    // Keyed by path because overlapping lookups arrive in no fixed order. A repeated path is
    // reported before its entry is overwritten, which is how a second lookup of one kind would be
    // noticed.
    std::map<std::string, Query> lookups;
    for (const auto& request : api.requests())
        if (request.path != "/deridod/v3/search") {
            EXPECT_FALSE(lookups.count(request.path)) << "twice: " << request.path;
            lookups[request.path] = request.query;
        }
    // The ids of one kind travel in a single request, joined by commas in the order of the search
    // reply. A path that was never asked gives an empty Query here, and so a plain mismatch.
    EXPECT_EQ(
        lookups["/deridod/v3/videos"],
        (Query{{"id", "v1,gone,v2"}, {"key", "K3Y-SECRET"}, {"part", "snippet,contentDetails,statistics"}}));
    // Playlists are asked without the statistics part, unlike videos and channels.
    EXPECT_EQ(lookups["/deridod/v3/playlists"],
              (Query{{"id", "p1"}, {"key", "K3Y-SECRET"}, {"part", "snippet,contentDetails"}}));
    EXPECT_EQ(lookups["/deridod/v3/channels"],
              (Query{{"id", "c1"}, {"key", "K3Y-SECRET"}, {"part", "snippet,contentDetails,statistics"}}));

    // The page's own items make up the first batch and the next page's item the second.
    ASSERT_EQ(out.batches.size(), 2u);
    std::vector<std::string> urls;
    for (const auto& media : out.batches[0]) {
        urls.push_back(Url(*media));
        EXPECT_EQ(ctx::GetProperty(media->props, "feed_item"), "true");
        EXPECT_EQ(ctx::GetProperty(media->props, "site"), "Deridod");
    }
    // The kinds stay mixed as in the search reply: v1, p1, c1, v2. Results of the three lookups
    // are put back into that order and not grouped by kind.
    EXPECT_EQ(urls, (std::vector<std::string>{"https://www.deridod.test/watch?v=v1",
                                              "playlist://deridod.test?id=p1", "channel://deridod.test?id=c1",
                                              "https://www.deridod.test/watch?v=v2"}));
    // Title and duration exist only in the videos reply, so they show that details were matched by
    // id: V1 belongs to v1 although v2 comes first there. PT1M is 60 seconds.
    EXPECT_EQ(sa::GetMediaProperty(*out.batches[0][0], sa::Property::title), "V1");
    EXPECT_EQ(sa::MediaDuration(*out.batches[0][0]), 60);
    ASSERT_EQ(out.batches[1].size(), 1u);
    // limit is the reply's resultsPerPage of 50, not the default of 20 given to the page, and pos
    // is 0 + 50.
    EXPECT_EQ(Url(*out.batches[1][0]), "search://deridod.api?query=cats&page=T2&limit=50&pos=50");
    EXPECT_EQ(ctx::GetProperty(out.batches[1][0]->props, "feed_item"), "true");
    EXPECT_EQ(out.Lines(sa::Notification::LENGTH), std::vector<std::string>{"70"});
    EXPECT_TRUE(LogNamesTheSearchWithoutTheKey(cursor));
    // The log is shared by the tests of the program, so the level is put back for those that
    // follow.
    util::log::TheLog().setLevel(Severity::info);
}

TEST_F(SiteHosts, APoolOfOneWorkerStillRunsThePagesLookups) {
    // The page's own job holds the only worker: the lookups run on its thread.
    ApiPeer api(folder, *authority, kApiHost, SearchRoutes(0));
    Use({&api});
    // Explore would otherwise set 8 workers; the value given here is kept.
    auto out = Page("search://deridod.api?query=cats", kSearch, 20, {{"scheduler_pool_size", "1"}});
    // The search and the three lookups. With gate 0 the peer answers each at once, which lookups
    // run one after another need.
    EXPECT_EQ(api.requests().size(), 4u);
    ASSERT_EQ(out.batches.size(), 2u);
    EXPECT_EQ(out.batches[0].size(), 4u);
}

TEST_F(SiteHosts, AStartFailureLeavesOnceTheStartedLookupEnded) {
    // The videos lookup is slow: had the page left without waiting for it,
    // the lookup would work on the page's objects after they were gone
    // (which the sanitizers report).
    auto routes = SearchRoutes(0);
    // Half a second keeps the first lookup under way while the start of the second fails.
    routes["/deridod/v3/videos"][0].delay = 0.5;
    ApiPeer api(folder, *authority, kApiHost, routes);
    Use({&api});
    // Lives outside the lambda because it is set on the worker and read after the task's end.
    std::size_t videosAsked = 0;
    auto out = Explore({}, [&](task::Callback& callback, ctx::MutableImplMT& context) {
        extractor::deridod_api_feed feed(callback, context, Parse("search://deridod.api?query=cats"));
        int starts = 0;
        // A copy of the original is needed: the replacement forwards to it, and calling feed.post
        // from inside itself would never end.
        auto pool = feed.post;
        feed.post = [&](std::function<void()> job) {
            // The first start goes through and the second fails with the error that std::thread
            // gives when no thread can be had. The page is then left with one running lookup and
            // one that never began.
            if (++starts == 2)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            pool(std::move(job));
        };
        // The count is taken at the moment NextPage leaves, since a count after the task's end
        // could not show whether the page had waited. The exception is then passed on so that
        // Explore records it.
        try {
            feed.NextPage(Parse(kSearch), 0);
        } catch (const std::system_error&) {
            for (const auto& request : api.requests())
                videosAsked += request.path == "/deridod/v3/videos";
            throw;
        }
    });
    EXPECT_FALSE(out.thrown.empty());
    EXPECT_EQ(videosAsked, 1u);
    // What the completed lookup brought is not reported on its own: the page is reported whole or
    // not at all.
    EXPECT_TRUE(out.batches.empty());
}

TEST_F(SiteHosts, AnAbortDuringTheLookupsReportsNothing) {
    ApiPeer api(folder, *authority, kApiHost, SearchRoutes(0));
    Use({&api});
    auto out = Explore({}, [&](task::Callback& callback, ctx::MutableImplMT& context) {
        extractor::deridod_api_feed feed(callback, context, Parse("search://deridod.api?query=cats"));
        auto pool = feed.post;
        feed.post = [&](std::function<void()> job) {
            // Fires the task's own abort just before a lookup is handed to the pool. By then the
            // list request has been answered, so the page does have entries that it must now hold
            // back.
            callback.GetScheduler().Own()->Fire();
            pool(std::move(job));
        };
        feed.NextPage(Parse(kSearch), 0);
    });
    // Not even an empty batch or a length may appear; an aborted page must not look like an empty
    // one.
    EXPECT_TRUE(out.batches.empty());
    EXPECT_TRUE(out.Lines(sa::Notification::LENGTH).empty());
}

// The second entry has an empty status, which is what marks it as unplayable in the next test.
// totalResults is a string here and a number in kSearchReply, and both must give a length.
const char* kPlaylistItems =
    R"({"kind": "deridod#playlistItemListResponse", "pageInfo": {"totalResults": "2"},
    "items": [
    {"kind": "deridod#playlistItem", "snippet": {"title": "A", "resourceId": {"videoId": "a"}},
     "status": {"privacyStatus": "public"}},
    {"kind": "deridod#playlistItem", "snippet": {"title": "Gone", "resourceId": {"videoId": "b"}}, "status": {}}]})";

TEST_F(SiteHosts, PlaylistItemsWithoutAStatusAreSkippedUnlessAsked) {
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        ApiPeer api(folder, *authority, kApiHost,
                    {{"/deridod/v3/playlistItems", {{200, kPlaylistItems}}},
                     {"/deridod/v3/videos", {{200, R"({"items": [{"kind": "deridod#video", "id": "a",
                                 "contentDetails": {"duration": "PT5S"}, "statistics": {"viewCount": "9"}}]})"}}}});
        Use({&api});
        video_test::Props options;
        // The option is set in one of the two runs only: leaving it out must behave as true, so
        // skipping is the default.
        if (!skip) options["yt_skip_unplayable"] = "false";
        // The SKIPPED line looked for below has verbose severity, so the level is lowered to trace
        // for the run.
        util::log::TheLog().setLevel(Severity::trace);
        auto out = Explore(options, [&](task::Callback& callback, ctx::MutableImplMT& context) {
            extractor::deridod_api_playlist_items items(callback, context,
                                                        Parse("playlist://deridod.test?id=PL1"));
            items.Run();
        });
        util::log::TheLog().setLevel(Severity::info);
        auto requests = api.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(
            requests[0].query,
            (Query{{"playlistId", "PL1"}, {"part", "snippet,status"}, {"key", ""}, {"maxResults", "50"}}));
        // Just "a" is looked up in both runs: the entry without a status is not asked for even
        // when it is kept. The snippet part is not requested either, because the list reply
        // already has the title.
        EXPECT_EQ(requests[1].query,
                  (Query{{"id", "a"}, {"key", ""}, {"part", "contentDetails,statistics"}}));
        auto items = out.Items();
        // With skipping the second entry vanishes; without it the entry is reported as an item
        // that carries a reason for being unavailable.
        ASSERT_EQ(items.size(), skip ? 1u : 2u);
        EXPECT_EQ(Url(*items[0]), "https://www.deridod.test/watch?v=a");
        // The title comes from the playlist reply and the view count from the lookup, so an item
        // joins the two.
        EXPECT_EQ(sa::GetMediaProperty(*items[0], sa::Property::title), "A");
        EXPECT_EQ(sa::GetMediaProperty(*items[0], sa::Property::view_count), "9");
        bool skippedLine = false;
        for (const auto& r : out.log)
            skippedLine |= r.severity == Severity::verbose && r.message.rfind("SKIPPED: ", 0) == 0;
        // The line must be there when an entry was skipped and absent when it was kept. rfind with
        // position 0 tests for a prefix.
        EXPECT_EQ(skippedLine, skip);
        if (!skip) {
            EXPECT_EQ(Url(*items[1]), "https://www.deridod.test/watch?v=b");
            // The entry's title, "Gone", serves as the reason's text.
            EXPECT_EQ(sa::GetUnavailableReason(*items[1]),
                      std::make_pair(std::string(), std::string("Gone")));
        }
        // The length is the reply's totalResults, so it stays 2 even in the run that skips one of
        // the two entries.
        EXPECT_EQ(out.Lines(sa::Notification::LENGTH), std::vector<std::string>{"2"});
    }
}

TEST_F(SiteHosts, TheNextPagesItem) {
    // A token leads to a next item, and its absence to none. The second case carries the first one
    // on: pos 50 + 50 gives 100. A page size that is no number or overflows, or a position that
    // would, leaves an item with just the token. Two replies have no items at all and still count
    // as an empty page.
    struct Case {
        const char* feed;
        const char* reply;
        std::optional<std::string> next;
    } cases[] = {
        {"playlist://deridod.test?id=P",
         R"({"nextPageToken": "T", "pageInfo": {"resultsPerPage": 50}, "items": []})",
         "playlist://deridod.test?id=P&page=T&limit=50&pos=50"},
        {"playlist://deridod.test?id=P&page=T&limit=50&pos=50",
         R"({"nextPageToken": "U", "pageInfo": {"resultsPerPage": 50}, "items": []})",
         "playlist://deridod.test?id=P&page=U&limit=50&pos=100"},
        {"playlist://deridod.test?id=P&limit=5&pos=5",
         R"({"nextPageToken": "T", "pageInfo": {"resultsPerPage": "x"}})",
         "playlist://deridod.test?id=P&page=T"},
        {"playlist://deridod.test?id=P",
         R"({"nextPageToken": "T", "pageInfo": {"resultsPerPage": "12345678901234567890"}, "items": []})",
         "playlist://deridod.test?id=P&page=T"},
        {"playlist://deridod.test?id=P&pos=2147483647",
         R"({"nextPageToken": "T", "pageInfo": {"resultsPerPage": 50}})",
         "playlist://deridod.test?id=P&page=T"},
        {"playlist://deridod.test?id=P", R"({"pageInfo": {"resultsPerPage": 50}, "items": []})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new peer per case, as each case has its own reply.
        ApiPeer api(folder, *authority, kApiHost, {{200, c.reply}});
        Use({&api});
        auto out =
            Page(c.feed, std::string(site::data_api_origin) + "/deridod/v3/playlistItems?playlistId=P", 0);
        ASSERT_FALSE(out.batches.empty()) << c.feed;
        EXPECT_TRUE(out.batches[0].empty()) << c.feed;
        // The empty page comes first and the next page's item second, so the number of batches
        // tells whether there was a token.
        ASSERT_EQ(out.batches.size(), c.next ? 2u : 1u) << c.feed;
        if (c.next) {
            EXPECT_EQ(Url(*out.batches[1].at(0)), *c.next) << c.feed;
        }
    }
}

TEST_F(SiteHosts, BadRepliesGiveNoCrashAndNoHalfPage) {
    // Builds a valid reply of 10000 search results by hand; a comma goes in front of each entry
    // but the first.
    std::string many = R"({"kind": "deridod#searchListResponse", "items": [)";
    for (int i = 0; i < 10000; ++i)
        many += std::string(i ? "," : "") +
                R"({"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": "v)" +
                std::to_string(i) + "\"}}";
    many += "]}";
    struct Case {
        int status;
        std::string reply;
        // Counted over all batches, so the next page's item is included: the first case has no
        // entries but still gives 1.
        std::size_t items;
        const char* error;
    } cases[] = {
        // A numeric token is still a token: only the next page's item.
        {200, R"({"kind": "deridod#searchListResponse", "items": {"a": 1}, "nextPageToken": 5})", 1, nullptr},
        {200, R"({"kind": "deridod#searchListResponse", "items": [{"kind": "deridod#searchResult", "id": 7},
              {"kind": "deridod#playlist", "id": ["x"]}, {"kind": "deridod#playlistItem", "snippet": {"resourceId": 1}},
              7, null]})",
         0, nullptr},
        {200, "[1, 2]", 0, nullptr},
        {200, many, 0, nullptr}, // the lookup returns none of them
        {403, R"({"error": {"code": 403, "message": "Quota exceeded"}})", 0, "Quota exceeded (code: 403)"},
    };
    for (const auto& c : cases) {
        // The videos reply has a number where a list is expected, so the lookup itself is
        // malformed in each case that gets that far.
        ApiPeer api(folder, *authority, kApiHost,
                    {{"/deridod/v3/search", {{c.status, c.reply}}},
                     {"/deridod/v3/videos", {{200, R"({"items": 3})"}}}});
        Use({&api});
        auto out = Page("search://deridod.api?query=cats", kSearch, 0);
        // Malformed replies must be dealt with inside the feed; an exception that reached Explore
        // would fail the case here.
        EXPECT_TRUE(out.thrown.empty()) << out.thrown;
        EXPECT_EQ(out.Items().size(), c.items);
        if (c.error) {
            // An error body from the API gives no batch at all, unlike an empty list, which gives
            // an empty one. The message and the code are joined into one line.
            EXPECT_TRUE(out.batches.empty());
            EXPECT_EQ(out.Lines(sa::Notification::ERROR), std::vector<std::string>{c.error});
        }
    }
}

// A feed page that cannot be fetched (a refused connection, a host that does
// not resolve, a server error without the API's error body) fails the
// analysis with the reason, and no line, logged or reported, shows the key
// the request carried. A details lookup that cannot be fetched is no such
// failure: its entries are dropped with a warning.
TEST_F(SiteHosts, AFeedPageThatCannotBeFetchedFailsTheAnalysisWithItsReasonAndNotTheKey) {
    // Sends the API host's port 443 to a loopback port that was free a moment ago, so the
    // connection is refused at once.
    const std::string refused = kApiHost + ":443:127.0.0.1:" + std::to_string(kvtest::freePort());
    uint64_t cursor = TraceFromHere();
    struct Case {
        const char* kind;
        std::map<std::string, std::vector<Reply>> routes; // none: no peer
        std::vector<std::string> mapping;                 // with the peer: its own
        const char* reason;                               // in the one ERROR line; null: no error
    } cases[] = {
        {"refused", {}, {refused}, "Couldn't connect to server"},
        {"unresolved", {}, {}, "Couldn't resolve host name"},
        {"server error",
         {{"/deridod/v3/search", {{500, "<html>down</html>"}}}},
         {},
         "server error (code #500)"},
        {"a lookup fails",
         {{"/deridod/v3/search", {{200, R"({"kind": "deridod#searchListResponse", "items": [
                 {"kind": "deridod#searchResult", "id": {"kind": "deridod#video", "videoId": "v1"}}]})"}}},
          {"/deridod/v3/videos", {{503, "busy"}}}},
         {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Declared outside the branch so that the peer lives until the end of the case, past the
        // page that talks to it.
        std::unique_ptr<ApiPeer> api;
        if (!c.routes.empty()) {
            api = std::make_unique<ApiPeer>(folder, *authority, kApiHost, c.routes);
            Use({api.get()});
        } else {
            // Without a peer the mapping alone decides the failure. An empty mapping leaves the
            // host name to the resolver, which has no answer in the private network namespace.
            inet::SetTestNetworkHooks(c.mapping, authority->certificate());
        }
        auto out = Page("search://deridod.api?query=cats", kSearch, 0, {{"yk", "K3Y-SECRET"}});
        // The failure has to arrive as a result line, not as an exception from the page.
        EXPECT_TRUE(out.thrown.empty()) << out.thrown;
        EXPECT_TRUE(out.Items().empty());
        const auto errors = out.Lines(sa::Notification::ERROR);
        // A failed page gives one ERROR line and no warning, and a failed lookup the reverse. The
        // page itself was fetched in that case, so the analysis goes on without the entry.
        if (c.reason) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
            EXPECT_TRUE(out.Lines(sa::Notification::WARNING).empty());
        } else {
            // gtest evaluates the streamed part only when the expectation fails, which is when
            // errors has a first element.
            EXPECT_TRUE(errors.empty()) << errors[0];
            const auto warnings = out.Lines(sa::Notification::WARNING);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("server error (code #503)"), std::string::npos) << warnings[0];
        }
        for (const auto& [kind, text] : out.lines)
            EXPECT_EQ(text.find("K3Y-SECRET"), std::string::npos) << text;
        // The cursor is shared by the cases and moves on with each call, so every case must have
        // logged the search anew.
        EXPECT_TRUE(LogNamesTheSearchWithoutTheKey(cursor));
    }
    util::log::TheLog().setLevel(Severity::info);
}

// ---- explorers ----------------------------------------------------------------------

TEST_F(SiteHosts, AChannelListsItsPlaylists) {
    // The second playlist is private and has neither title nor item count; the list must still
    // contain it.
    ApiPeer api(folder, *authority, kApiHost,
                {{200, R"({"kind": "deridod#playlistListResponse", "pageInfo": {"totalResults": 2},
                  "items": [{"kind": "deridod#playlist", "id": "PL1", "snippet": {"title": "First"},
                             "contentDetails": {"itemCount": 5}},
                            {"kind": "deridod#playlist", "id": "PL2", "status": {"privacyStatus": "private"}}]})"}});
    Use({&api});
    auto out = Explore({}, [&](task::Callback& callback, ctx::MutableImplMT& context) {
        // Without get_uploads a channel is explored as the list of its playlists, as the request's
        // path and channelId show.
        extractor::deridod_api_channel_items channel(callback, context, Parse("channel://deridod.test?id=X"));
        channel.Run();
    });
    auto requests = api.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/deridod/v3/playlists");
    EXPECT_EQ(requests[0].query, (Query{{"channelId", "X"},
                                        {"part", "snippet,contentDetails,status"},
                                        {"key", ""},
                                        {"maxResults", "50"}}));
    EXPECT_EQ(out.Urls(),
              (std::vector<std::string>{"playlist://deridod.test?id=PL1", "playlist://deridod.test?id=PL2"}));
    // The count is a number in the reply and a text as a property.
    EXPECT_EQ(sa::GetMediaProperty(*out.Items()[0], sa::Property::item_count), "5");
    // The reply has a totalResults of 2, yet a channel's list reports no length, unlike a search
    // or a playlist.
    EXPECT_TRUE(out.Lines(sa::Notification::LENGTH).empty());
}

TEST_F(SiteHosts, AChannelsUploadsGoToTheFeedFactories) {
    // The uploads playlist is handed to the feed factories, whose playlist
    // provider looks it up in a job of its own.
    const std::string withUploads =
        R"({"items": [{"kind": "deridod#channel", "id": "X", "contentDetails": {"relatedPlaylists": {"uploads": "UU1"}}}]})";
    // Just contentDetails is needed here, as that is where the uploads playlist's id is found.
    const Query uploadsLookup{{"id", "X"}, {"key", ""}, {"part", "contentDetails"}};
    const Query playlistLookup{{"id", "UU1"}, {"key", ""}, {"part", "snippet,contentDetails"}};
    // Without uploads_url the channel is looked up first. With one, the id is taken from its list
    // parameter, wherever that stands in the query, and the channels request is saved. A text that
    // is no URL or has no list parameter ends the run before any request. A channel without an
    // uploads entry ends it after the first.
    struct Case {
        video_test::Props options;
        std::string channels;
        // The complete list in order, so a superfluous request fails a case just as a missing one
        // does.
        std::vector<std::pair<std::string, Query>> requests;
        const char* error;
    } cases[] = {
        {{{"get_uploads", "true"}},
         withUploads,
         {{"/deridod/v3/channels", uploadsLookup}, {"/deridod/v3/playlists", playlistLookup}},
         nullptr},
        {{{"get_uploads", "true"}, {"uploads_url", "https://www.deridod.test/playlist?x=1&list=UU1"}},
         withUploads,
         {{"/deridod/v3/playlists", playlistLookup}},
         nullptr},
        {{{"get_uploads", "true"}},
         R"({"items": [{"kind": "deridod#channel", "id": "X", "contentDetails": {}}]})",
         {{"/deridod/v3/channels", uploadsLookup}},
         "failed to get channel's uploads playlist URL"},
        {{{"get_uploads", "true"}, {"uploads_url", "x"}}, withUploads, {}, "invalid playlist URL: x"},
        {{{"get_uploads", "true"}, {"uploads_url", "https://www.deridod.test/playlist?v=1"}},
         withUploads,
         {},
         "failed to get playlist ID from URL: https://www.deridod.test/playlist?v=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error ? c.error : "handed");
        // The peer has both routes in each case, so a request that should not be made would be
        // answered and then show up in the list.
        ApiPeer api(
            folder, *authority, kApiHost,
            {{"/deridod/v3/channels", {{200, c.channels}}},
             {"/deridod/v3/playlists",
              {{200,
                R"({"items": [{"kind": "deridod#playlist", "id": "UU1", "snippet": {"title": "U"}}]})"}}}});
        Use({&api});
        auto out = Explore(c.options, [&](task::Callback& callback, ctx::MutableImplMT& context) {
            extractor::deridod_api_channel_items channel(callback, context,
                                                         Parse("channel://deridod.test?id=X"));
            channel.Run();
        });
        std::vector<std::pair<std::string, Query>> requests;
        for (const auto& request : api.requests())
            requests.emplace_back(request.path, request.query);
        EXPECT_EQ(requests, c.requests);
        if (c.error) {
            // These failures are looked for in the log, not among the ERROR result lines.
            EXPECT_TRUE(out.Logged(Severity::error, c.error));
        }
        // Nothing of the channel's own is reported.
        EXPECT_TRUE(out.batches.empty());
    }
}

// The channel's feed cannot go on without its uploads playlist: a lookup of
// it that cannot be fetched fails the analysis, with the reason and without
// the key.
TEST_F(SiteHosts, AChannelWhoseUploadsCannotBeLookedUpFailsTheAnalysis) {
    // No peer is started: the mapping leads to a closed port, so the channels lookup is the first
    // and last thing tried.
    inet::SetTestNetworkHooks({kApiHost + ":443:127.0.0.1:" + std::to_string(kvtest::freePort())},
                              authority->certificate());
    auto out = Explore({{"get_uploads", "true"}, {"yk", "K3Y-SECRET"}}, [&](task::Callback& callback,
                                                                            ctx::MutableImplMT& context) {
        extractor::deridod_api_channel_items channel(callback, context, Parse("channel://deridod.test?id=X"));
        channel.Run();
    });
    const auto errors = out.Lines(sa::Notification::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Couldn't connect to server"), std::string::npos) << errors[0];
    // The line names the request's path, so it does show a URL. That makes the next check
    // meaningful: the key must have been taken out of that URL.
    EXPECT_NE(errors[0].find("/deridod/v3/channels"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find("K3Y-SECRET"), std::string::npos) << errors[0];
    EXPECT_TRUE(out.batches.empty());
}

TEST_F(SiteHosts, TheAtomFeedWayAsksNothingOfTheDataApi) {
    // A channel has an Atom feed for its uploads but not for its list of playlists, so use_yt_rss
    // without get_uploads is an error. With get_uploads the feed is asked by channel_id, and a
    // playlist's by playlist_id.
    struct Case {
        const char* url;
        video_test::Props options;
        Query atom; // the Atom feed's query on the web host
        const char* error;
    } cases[] = {
        {"channel://deridod.test?id=X",
         {{"use_yt_rss", "true"}},
         {},
         "channels cannot be explored via RSS method"},
        {"channel://deridod.test?id=X",
         {{"use_yt_rss", "true"}, {"get_uploads", "true"}},
         {{"channel_id", "X"}},
         nullptr},
        {"playlist://deridod.test?id=PL1", {{"use_yt_rss", "true"}}, {{"playlist_id", "PL1"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Present to catch requests: a call to the Data API would be answered and recorded instead
        // of failing for some other reason.
        ApiPeer api(folder, *authority, kApiHost, {{200, "{}"}});
        ApiPeer web(folder, *authority, kWebHost,
                    {{200, "<feed xmlns=\"http://www.w3.org/2005/Atom\"></feed>"}});
        Use({&api, &web});
        auto out = Explore(c.options, [&](task::Callback& callback, ctx::MutableImplMT& context) {
            const util::Url url = Parse(c.url);
            // The scheme of the case's URL decides which explorer runs.
            if (url.scheme() == "channel") {
                extractor::deridod_api_channel_items channel(callback, context, url);
                channel.Run();
            } else {
                extractor::deridod_api_playlist_items playlist(callback, context, url);
                playlist.Run();
            }
        });
        EXPECT_TRUE(api.requests().empty());
        if (c.error) {
            EXPECT_EQ(out.Lines(sa::Notification::ERROR), std::vector<std::string>{c.error});
        }
        auto atom = web.requests();
        // The error case stops before the web host is asked, so the loop below has nothing to go
        // through for it.
        ASSERT_EQ(atom.size(), c.error ? 0u : 1u);
        for (const auto& request : atom) {
            EXPECT_EQ(request.path, "/feeds/videos.xml");
            EXPECT_EQ(request.query, c.atom);
        }
    }
}

TEST_F(SiteHosts, ASecondRunOfOneFactorysProviderIsARecursion) {
    ApiPeer api(folder, *authority, kApiHost,
                {{200, R"({"kind": "deridod#playlistListResponse", "items": []})"}});
    Use({&api});
    auto out = Explore({}, [&](task::Callback& callback, ctx::MutableImplMT&) {
        // Two separate objects with different URLs but the same name. That the second Run on the
        // same callback is refused shows that the guard does not depend on the object or the URL.
        extractor::DeridodChannelItemsProvider first(Parse("channel://deridod.test?id=A"),
                                                     "Deridod: Channel Items");
        extractor::DeridodChannelItemsProvider second(Parse("channel://deridod.test?id=B"),
                                                      "Deridod: Channel Items");
        first.Run(callback);
        second.Run(callback);
    });
    // Only the beginning is compared, so the message may go on after the provider's name.
    EXPECT_EQ(out.thrown.rfind("recursion detected: Deridod: Channel Items", 0), 0u) << out.thrown;
    auto requests = api.requests();
    // The single request carries the first channel's id: the first run went through, and the
    // second was stopped before it asked for anything.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query.at(0), std::make_pair(std::string("channelId"), std::string("A")));
}

TEST(FeedProviders, TheShownUrls) {
    // The shown address is the web page for the id, without paging parameters. Where the id is
    // missing or empty no page can be named, and the feed's own URL is shown.
    struct Case {
        bool channel;
        const char* url;
        const char* shown;
    } cases[] = {
        {true, "channel://deridod.test?id=UC1&page=T", "https://www.deridod.test/channel/UC1"},
        {true, "channel://deridod.test", "channel://deridod.test"},
        {true, "channel://deridod.test?id=", "channel://deridod.test?id="},
        {false, "playlist://deridod.test?id=X", "https://www.deridod.test/playlist?list=X"},
        {false, "playlist://deridod.test?page=T", "playlist://deridod.test?page=T"},
    };
    for (const auto& c : cases) {
        // Held by the base type so that both kinds of provider go through the same two checks.
        std::shared_ptr<extractor::FeedProvider> provider;
        if (c.channel)
            provider = std::make_shared<extractor::DeridodChannelItemsProvider>(Parse(c.url), "n");
        else
            provider = std::make_shared<extractor::DeridodPlaylistItemsProvider>(Parse(c.url), "n");
        EXPECT_EQ(provider->GetCanonicalUrl().ToString(), c.shown) << c.url;
        // GetUrl keeps the feed URL with its page parameter. A caller that wants to fetch must use
        // it and not the canonical one, which has lost the page.
        EXPECT_EQ(provider->GetUrl().ToString(), Parse(c.url).ToString());
    }
}

// ---- channel web pages --------------------------------------------------------------

TEST(ChannelPage, ChannelIdOfAUrl) {
    // The path must be exactly /channel/ and one id. A further segment such as /videos, the /c/
    // form, a missing id and a path without scheme and host all give an empty id.
    struct Case {
        const char* url;
        const char* id;
    } cases[] = {
        {"https://www.deridod.test/channel/UC1", "UC1"},
        {"https://www.deridod.test/channel/UC1/videos", ""},
        {"https://www.deridod.test/c/name", ""},
        {"https://www.deridod.test/channel", ""},
        {"/channel/UC1", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractor::deridod_channel::ChannelIdFromUrl(c.url), c.id) << c.url;
}

// A channels reply naming the channel id.
std::string ChannelReply(const std::string& id) {
    // The id is spliced in between two raw strings without JSON escaping, so it must not contain
    // quotes or backslashes.
    return R"({"items": [{"kind": "deridod#channel", "id": ")" + id + R"(",
    "snippet": {"title": "The Channel", "thumbnails": {"high": {"url": "https://i.test/c.jpg"}}},
    "statistics": {"videoCount": "12", "viewCount": "34"},
    "contentDetails": {"relatedPlaylists": {"uploads": "UU1"}}}]})";
}

Reported AnalyseChannel(const std::string& url) {
    return Explore({}, [&](task::Callback& callback, ctx::MutableImplMT& context) {
        extractor::deridod_channel channel(callback, context, Parse(url));
        channel.Run();
    });
}

TEST_F(SiteHosts, AChannelOrUserPageIsLookedUpWithoutItsPage) {
    // A /channel/ address is asked by id and a /user/ address by forUsername, each with the same
    // parts. An unknown user comes back as an empty list and reports nothing, not even an empty
    // batch.
    struct Case {
        const char* url;
        Query lookup;
        std::string reply;
        bool reported;
    } cases[] = {
        {"https://www.deridod.test/channel/UC1",
         {{"id", "UC1"}, {"key", ""}, {"part", "snippet,contentDetails,statistics"}},
         ChannelReply("UC1"),
         true},
        {"https://www.deridod.test/user/N",
         {{"forUsername", "N"}, {"key", ""}, {"part", "snippet,contentDetails,statistics"}},
         ChannelReply("UC1"),
         true},
        {"https://www.deridod.test/user/Unknown",
         {{"forUsername", "Unknown"}, {"key", ""}, {"part", "snippet,contentDetails,statistics"}},
         R"({"kind": "deridod#channelListResponse", "items": []})",
         false},
    };
    for (const auto& c : cases) {
        ApiPeer api(folder, *authority, kApiHost, {{200, c.reply}});
        ApiPeer web(folder, *authority, kWebHost, {{200, "<html></html>"}});
        Use({&api, &web});
        auto out = AnalyseChannel(c.url);
        // The web host has a page ready, so a fetch would succeed and be seen here. The address
        // alone has to be enough for the lookup.
        EXPECT_TRUE(web.requests().empty());
        auto requests = api.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/deridod/v3/channels");
        EXPECT_EQ(requests[0].query, c.lookup) << c.url;
        if (!c.reported) {
            EXPECT_TRUE(out.batches.empty());
            continue;
        }
        ASSERT_EQ(out.Items().size(), 1u);
        // The reference stays valid after the temporary list is gone because out.batches still
        // holds the item.
        const auto& channel = *out.Items()[0];
        // The id is the one in the reply. For /user/N this is where the name turns into UC1.
        EXPECT_EQ(Url(channel), "channel://deridod.test?id=UC1");
        EXPECT_EQ(ctx::GetProperty(channel.props, "feed_item"), "true");
        EXPECT_EQ(ctx::GetProperty(channel.props, "site"), "Deridod");
        // Built from the uploads id in contentDetails, so a later exploration can find the uploads
        // without another lookup.
        EXPECT_EQ(sa::GetMediaProperty(channel, sa::Property::playlist_url),
                  "https://www.deridod.test/playlist?list=UU1");
        // These arrive through SetProperties and describe the analysed page as a whole, apart from
        // the item itself. The reply's videoCount becomes the item count.
        EXPECT_EQ(out.properties[sa::Property::title], "The Channel");
        EXPECT_EQ(out.properties[sa::Property::item_count], "12");
        EXPECT_EQ(out.properties[sa::Property::view_count], "34");
        EXPECT_EQ(out.properties[sa::Property::thumbnail_url], "https://i.test/c.jpg");
    }
}

TEST_F(SiteHosts, AHandleIsResolvedFromItsPage) {
    // Brings the last page to just under 8 MiB. Its JSON string never closes, so a scan for the
    // end of the data has to run through the whole text and then give up without an exception.
    const std::string tail(8 * 1024 * 1024 - 200, 'a');
    // The sources are tried in order: channelUrl of the metadata, then urlCanonical of the
    // microformat, then the og:url tag. The first page has three different ids and must give UC1.
    // In the second, channelUrl is a /c/ address without an id, so UC9 is taken. An og:url with a
    // further segment gives none.
    struct Case {
        std::string page;
        const char* id; // the id asked of the Data API
    } cases[] = {
        {R"(<script>var ytInitialData = {"metadata": {"channelMetadataRenderer": {"channelUrl": "https://www.deridod.test/channel/UC1"}},
            "microformat": {"microformatDataRenderer": {"urlCanonical": "https://www.deridod.test/channel/UC9"}}};</script>
            <meta property="og:url" content="https://www.deridod.test/channel/UC8">)",
         "UC1"},
        {R"(<script>var ytInitialData = {"metadata": {"channelMetadataRenderer": {"channelUrl": "https://www.deridod.test/c/name"}},
            "microformat": {"microformatDataRenderer": {"urlCanonical": "https://www.deridod.test/channel/UC9"}}};</script>)",
         "UC9"},
        {R"(<script>var ytInitialData = {"other": 1};</script><meta property="og:url" content="https://www.deridod.test/channel/UC2">)",
         "UC2"},
        {R"(<meta property="og:url" content="https://www.deridod.test/channel/UC2/about">)", ""},
        {"<script>var ytInitialData = {\"metadata\": \"" + tail, ""},
    };
    for (const auto& c : cases) {
        // Testing the first character tells an empty id from a real one; for an empty id the API
        // answers with an empty list.
        ApiPeer api(folder, *authority, kApiHost, {{200, *c.id ? ChannelReply(c.id) : R"({"items": []})"}});
        ApiPeer web(folder, *authority, kWebHost, {{200, c.page}});
        Use({&api, &web});
        auto out = AnalyseChannel("https://www.deridod.test/@h");
        EXPECT_TRUE(out.thrown.empty()) << out.thrown;
        auto pages = web.requests();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].path, "/@h");
        auto requests = api.requests();
        // The lookup is sent even when the page gave no id, so one request is expected in each
        // case.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].query.at(0), std::make_pair(std::string("id"), std::string(c.id)));
        if (!*c.id) {
            EXPECT_TRUE(out.batches.empty());
            continue;
        }
        ASSERT_EQ(out.Items().size(), 1u);
        EXPECT_EQ(Url(*out.Items()[0]), std::string("channel://deridod.test?id=") + c.id);
    }
}

// ---- factories ----------------------------------------------------------------------

TEST(FeedFactories, WhatEachFactoryTakes) {
    // The factories live on the test's stack and outlast the table below, which holds plain
    // pointers to them.
    service_impl_single_t<extractor::DeridodChannelItemsFactory> channelItems;
    service_impl_single_t<extractor::DeridodPlaylistItemsFactory> playlistItems;
    service_impl_single_t<extractor::DeridodChannelFactory> channel;
    // The list factories check scheme and host and keep the URL as it is. The channel factory
    // rewrites: the mobile and embed hosts become www, query and fragment go, a tab such as videos
    // or playlists is cut off, segments before user are skipped and a bare name /N becomes
    // /user/N. Site pages such as watch or logout must not pass for user names. xderidod.test is
    // refused, so the end of a host name is not enough.
    struct Case {
        const char* url;
        extractor::FeedFactory* factory;
        // nullopt means that the factory declines, which Create shows by returning no provider.
        std::optional<std::string> canonical;
    } cases[] = {
        {"channel://deridod.test?id=X&page=P", &channelItems, "channel://deridod.test?id=X&page=P"},
        {"channel://other.test?id=X", &channelItems, std::nullopt},
        {"playlist://deridod.test?id=X", &channelItems, std::nullopt},
        {"playlist://deridod.test?id=X", &playlistItems, "playlist://deridod.test?id=X"},
        {"channel://deridod.test?id=X", &playlistItems, std::nullopt},
        {"playlist://deridod.test?id=X", &channel, std::nullopt},
        {"https://m.deridod.test/channel/X", &channel, "https://www.deridod.test/channel/X"},
        {"https://deridod-embed.test/user/N", &channel, "https://www.deridod.test/user/N"},
        {"https://xderidod.test/channel/X", &channel, std::nullopt},
        {"ftp://www.deridod.test/channel/X", &channel, std::nullopt},
        {"https://www.deridod.test/watch", &channel, std::nullopt},
        {"https://www.deridod.test/results", &channel, std::nullopt},
        {"https://www.deridod.test/logout", &channel, std::nullopt},
        {"https://www.deridod.test/redirect", &channel, std::nullopt},
        {"https://www.deridod.test/playlist", &channel, std::nullopt},
        {"https://www.deridod.test/@h?x=1#top", &channel, "https://www.deridod.test/@h"},
        {"http://deridod.test/N", &channel, "https://www.deridod.test/user/N"},
        {"https://www.deridod.test/channel/X/videos?view=0", &channel, "https://www.deridod.test/channel/X"},
        {"https://www.deridod.test/a/user/N/playlists", &channel, "https://www.deridod.test/user/N"},
        {"https://www.deridod.test/channel/X/live", &channel, std::nullopt},
        {"https://www.deridod.test/a/channel", &channel, std::nullopt},
        {"https://www.deridod.test/c/name", &channel, std::nullopt},
    };
    for (const auto& c : cases) {
        auto provider = c.factory->Create(Parse(c.url));
        // An ASSERT, so that the canonical URL is not read for a case that expects none.
        ASSERT_EQ(bool(provider), bool(c.canonical)) << c.url << " " << c.factory->GetName();
        if (provider) {
            EXPECT_EQ(provider->GetUrl().ToString(), *c.canonical) << c.url;
        }
    }
    EXPECT_EQ(channelItems.GetName(), "Deridod: Channel Items");
    EXPECT_EQ(playlistItems.GetName(), "Deridod: Playlist Items");
    EXPECT_EQ(channel.GetName(), "Deridod: Channel");
}

TEST(FeedFactories, TraceLinesAndTheRegisteredOrder) {
    video_test::core();
    util::log::TheLog().setLevel(Severity::trace);
    // Starts recording before the factory is used and after the level was set, so the lines of
    // both Create calls are caught.
    video_test::LogRecorder log;
    service_impl_single_t<extractor::DeridodChannelFactory> channel;
    EXPECT_TRUE(channel.Create(Parse("https://www.deridod.test/@h?x=1")));
    EXPECT_FALSE(channel.Create(Parse("https://www.deridod.test/watch")));
    std::vector<std::string> lines;
    // Other severities are left out, so unrelated messages cannot upset the exact comparison
    // below.
    for (const auto& r : log.records())
        if (r.severity == Severity::trace) lines.push_back(r.message);
    // A URL that is declined leaves just its first line; success adds a second one with the
    // canonical URL.
    EXPECT_EQ(lines, (std::vector<std::string>{"testing for feed: Deridod: Channel",
                                               "test succeeded, canonical: https://www.deridod.test/@h",
                                               "testing for feed: Deridod: Channel"}));
    util::log::TheLog().setLevel(Severity::info);

    struct Case {
        const char* url;
        const char* name;
    } registered[] = {
        {"channel://deridod.test?id=X", "Deridod: Channel Items"},
        {"playlist://deridod.test?id=X", "Deridod: Playlist Items"},
        {"https://www.deridod.test/@h", "Deridod: Channel"},
    };
    // Here the factories are not named by the test: the registered ones are searched, and the name
    // that comes back tells which of them took the URL.
    for (const auto& c : registered) {
        std::string name;
        EXPECT_TRUE(extractor::FindFeedProvider(Parse(c.url), true, &name)) << c.url;
        EXPECT_EQ(name, c.name);
    }
}

// ---- end to end -----------------------------------------------------------------------

// A task's events with the found media kept.
class KeepingEvents : public video_test::RecordingEvents {
public:
    // The base class does its own recording first, before the lock is taken here. The mutex is not
    // declared in this class, so locking it around the base call could deadlock if the base uses
    // it too.
    void MediaFound(int64_t task, const sa::MediaList& media) override {
        RecordingEvents::MediaFound(task, media);
        std::lock_guard lock(m);
        found.insert(found.end(), media.begin(), media.end());
    }
    // Written under the lock during the analysis. The tests read it after Analyse has returned,
    // when its scheduler no longer exists.
    sa::MediaList found;
};

// The analysis of url as a feed, with the key in the options.
std::shared_ptr<KeepingEvents> Analyse(const std::string& url) {
    auto context = std::make_shared<ctx::MutableImplMT>();
    context->Set("yk", "K3Y-SECRET");
    // Marks the URL as a feed, so that the analysis explores it instead of treating it as a single
    // video page.
    context->Set("is_feed_url", "true");
    // Shared between the scheduler and the caller, so the events are still there when the
    // scheduler is gone.
    auto events = std::make_shared<KeepingEvents>();
    {
        task::Scheduler scheduler(context, util::abort::never(), events, 11);
        // The URL is copied into the job, while the scheduler is referred to; it outlives the job
        // because the wait below is inside the same block.
        scheduler.Post([&scheduler, url] { task::RunAnalysis(scheduler, url, false); });
        EXPECT_TRUE(events->WaitEnded()) << url;
    }
    return events;
}

// The counterpart of Reported::Urls for a plain list, used for what Analyse found.
std::vector<std::string> Urls(const sa::MediaList& media) {
    std::vector<std::string> urls;
    for (const auto& m : media)
        urls.push_back(Url(*m));
    return urls;
}

TEST_F(SiteHosts, EndToEndAHandleItsPlaylistsAndTheFirstOnesItems) {
    // Two replies are built side by side so that ids match between them: entry i is vid1 to vid5
    // with the title "Item i" and a duration of i seconds.
    std::string items =
        R"({"kind": "deridod#playlistItemListResponse", "pageInfo": {"totalResults": 5}, "items": [)";
    std::string videos = R"({"kind": "deridod#videoListResponse", "items": [)";
    for (int i = 1; i <= 5; ++i) {
        // Both names are strings: the comma is empty for the first entry and goes in front of each
        // later one.
        const std::string id = "vid" + std::to_string(i), comma = i > 1 ? "," : "";
        items += comma + R"({"kind": "deridod#playlistItem", "snippet": {"title": "Item )" +
                 std::to_string(i) + R"(", "resourceId": {"videoId": ")" + id +
                 R"("}}, "status": {"privacyStatus": "public"}})";
        videos += comma + R"({"kind": "deridod#video", "id": ")" + id +
                  R"(", "contentDetails": {"duration": "PT)" + std::to_string(i) + R"(S"}})";
    }
    items += "]}";
    videos += "]}";
    // One route per step: the channel lookup, its playlists, the first playlist's entries and
    // their details.
    ApiPeer api(folder, *authority, kApiHost,
                {{"/deridod/v3/channels", {{200, ChannelReply("UC1")}}},
                 {"/deridod/v3/playlists", {{200, R"({"kind": "deridod#playlistListResponse", "items": [
                      {"kind": "deridod#playlist", "id": "PL1", "snippet": {"title": "One"}},
                      {"kind": "deridod#playlist", "id": "PL2", "snippet": {"title": "Two"}}]})"}}},
                 {"/deridod/v3/playlistItems", {{200, items}}},
                 {"/deridod/v3/videos", {{200, videos}}}});
    ApiPeer web(folder, *authority, kWebHost,
                {{"/@h", {{200, R"(<script>var ytInitialData = {"metadata": {"channelMetadataRenderer":
                         {"channelUrl": "https://www.deridod.test/channel/UC1"}}};</script>)"}}}});
    Use({&api, &web});
    // Set before the first analysis, so the key is searched for in the lines of all three.
    uint64_t cursor = TraceFromHere();
    settings::log_libcurl.set(true);
    // libcurl's verbose output includes the request line, where the query and so the key stand.
    // Without it the check would miss the place where the key is most likely to show.
    util::log::SetLibcurlVerbose(true);
    // The analysis log keeps the task's lines (the task number of Analyse).
    util::log::TheTasksLog().install();
    util::log::TheTasksLog().onStage(11, 0);

    // Each analysis gets the URL that the one before it found, as a user opening the items in turn
    // would do. This proves that the reported URLs are accepted as input again.
    auto channel = Analyse("https://www.deridod.test/@h");
    EXPECT_EQ(Urls(channel->found), std::vector<std::string>{"channel://deridod.test?id=UC1"});
    // The handle's page is fetched once; the id it gives is enough from there on.
    EXPECT_EQ(web.requests().size(), 1u);
    // at(0) throws when nothing was found, which fails the test instead of reading past the end.
    auto playlists = Analyse(Urls(channel->found).at(0));
    EXPECT_EQ(Urls(playlists->found),
              (std::vector<std::string>{"playlist://deridod.test?id=PL1", "playlist://deridod.test?id=PL2"}));
    auto first = Analyse(Urls(playlists->found).at(0));
    EXPECT_EQ(Urls(first->found), (std::vector<std::string>{"https://www.deridod.test/watch?v=vid1",
                                                            "https://www.deridod.test/watch?v=vid2",
                                                            "https://www.deridod.test/watch?v=vid3",
                                                            "https://www.deridod.test/watch?v=vid4",
                                                            "https://www.deridod.test/watch?v=vid5"}));
    EXPECT_EQ(first->LineTexts(sa::Notification::LENGTH), std::vector<std::string>{"5"});

    settings::log_libcurl.set(false);
    util::log::SetLibcurlVerbose(false);
    auto requests = api.requests();
    // Channels, playlists, playlist entries and video details, one each over the three analyses.
    EXPECT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        // The key must be in each request. Otherwise its absence from the logs would prove
        // nothing.
        bool keyed = false;
        for (const auto& [k, v] : request.query)
            keyed |= k == "key" && v == "K3Y-SECRET";
        EXPECT_TRUE(keyed) << request.path;
    }
    // Counted so that an empty log cannot pass as one without the key.
    std::size_t lines = 0;
    for (const auto& line : util::log::TheLog().fetchNew(cursor)) {
        ++lines;
        EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 0u);
    // The console shows the plug-in log's lines, read above.
    bool taskLines = false;
    for (const auto& entry : util::log::TheTasksLog().entries()) {
        taskLines |= !entry.text.empty();
        EXPECT_EQ(entry.text.find("K3Y-SECRET"), std::string::npos) << entry.text;
    }
    EXPECT_TRUE(taskLines);
    // The lines reported to the user are a third place where the key could appear, besides the two
    // logs.
    for (const auto& events : {channel, playlists, first})
        for (const auto& line : events->lines)
            EXPECT_EQ(line.text.find("K3Y-SECRET"), std::string::npos) << line.text;
    util::log::TheLog().setLevel(Severity::info);
}

} // namespace
