// The Data API base (item readers, error replies, lookups) and the player
// API request, against a python3 TLS server on loopback that plays the
// site's web and Data API hosts under their own names (the connect-to hook
// and the test CA) and records every request. The program runs itself in a
// private network namespace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/album/lyrics/lyric_source.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/log/tasks_log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/extractors/deridod/captions.h"
#include "plugins/video/extractors/deridod/captions_job.h"
#include "plugins/video/extractors/deridod/data_api.h"
#include "plugins/video/extractors/deridod/deridod_init.h"
#include "plugins/video/extractors/deridod/tests/site_hosts.h"
#include "plugins/video/extractors/deridod/deridod_page_factory.h"
#include "plugins/video/extractors/deridod/deridod_page_provider.h"
#include "plugins/video/extractors/deridod/player_api.h"
#include "plugins/video/extractors/deridod/playlist.h"
#include "plugins/video/extractors/deridod/rss.h"
#include "plugins/video/extractors/deridod/watch_page.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "plugins/video/testing/fake_lyrics.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/testing/site_peer.h"
#include "plugins/video/tests/support/page_host_run.h"
#include "plugins/video/tests/support/tls_nginx.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace deridod_test;
namespace extractor = task::extractor;
namespace page = task::extractor::deridod_page;
namespace json = util::json;
using Severity = util::log::Severity;


// ---- player API -------------------------------------------------------------

TEST(PlayerApi, VideoIdOfTheQuery) {
    // The rows mark the edges of the rule. The parameter name matches in either case and at any
    // place in the query, but as a whole: "xv" carries a value of the right length and still gives
    // nothing. The value must be exactly eleven characters long, so the rows with ten and twelve
    // give nullopt.
    struct Case {
        const char* query;
        std::optional<std::string> id;
    } cases[] = {
        {"v=AAAAAAAAAA_&t=30", "AAAAAAAAAA_"},
        {"t=30&V=aB-_0123456", "aB-_0123456"},
        {"v=AAAAAAAAAA", std::nullopt},
        {"v=AAAAAAAAAAAA", std::nullopt},
        {"xv=AAAAAAAAAAA", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(page::VideoIdOfQuery(c.query), c.id) << c.query;
}

TEST(PlayerApi, BodyAndHeadersOfTheProfiles) {
    // One header is put in beforehand to show that MakePlayerRequest appends to the caller's
    // vector and leaves what is already there in front.
    std::vector<std::string> headers{"Accept: */*"};
    const std::string body = page::MakePlayerRequest("web_creator", "AAAAAAAAAA_", std::nullopt, headers);
    // Compared as text, with key order and spacing, so a change in how the body is put together
    // shows here even when the JSON stays equivalent. Without a signature timestamp the
    // contentPlaybackContext holds html5Preference alone.
    EXPECT_EQ(body,
              R"({"context": {"client": {"clientName": "WEB_CREATOR", "clientVersion": "1.20240723.03.00", )"
              R"("userAgent": ")" + std::string(page::web_creator_user_agent) +
                  R"(", "hl": "en", "timeZone": "UTC", "utcOffsetMinutes": 0}}, "videoId": "AAAAAAAAAA_", )"
                  R"("playbackContext": {"contentPlaybackContext": {"html5Preference": "HTML5_PREF_WANTS"}}, )"
                  R"("contentCheckOk": true, "racyCheckOk": true})");
    // The user agent is pasted into the body, and a quote or backslash in it would break the JSON;
    // reading the body back rules that out.
    EXPECT_NO_THROW(json::read(body));
    // The body names the client by text (WEB_CREATOR) and the header by number (62), while the
    // version has to be the same string in both places. The whole vector is compared, so an extra
    // header or another order fails too.
    EXPECT_EQ(headers, (std::vector<std::string>{"Accept: */*",
                                                 "User-Agent: " + std::string(page::web_creator_user_agent),
                                                 "Content-Type: application/json", "X-Deridod-Client-Name: 62",
                                                 "X-Deridod-Client-Version: 1.20240723.03.00",
                                                 "Origin: https://www.deridod.test"}));

    // Starts empty this time, so the fixed indices further down count the profile's own headers.
    std::vector<std::string> ios;
    const std::string iosBody = page::MakePlayerRequest("ios", "AAAAAAAAAA_", std::string("19834"), ios);
    auto parsed = json::read(iosBody).get_obj();
    const auto& client = parsed["context"].get_obj().at("client").get_obj();
    EXPECT_EQ(client.at("clientName").get_str(), "IOS");
    EXPECT_EQ(client.at("osVersion").get_str(), "17.5.1.21F90");
    EXPECT_EQ(client.at("deviceModel").get_str(), page::ios_device_model);
    // The timestamp is passed as the string "19834" and has to come out as a JSON number; a quoted
    // value would not equal json::Value(int64_t(19834)).
    EXPECT_EQ(parsed["playbackContext"].get_obj().at("contentPlaybackContext").get_obj().at("signatureTimestamp"),
              json::Value(int64_t(19834)));
    // Indices 2 and 3 follow from the order checked above: user agent, content type, client name,
    // client version.
    EXPECT_EQ(ios[2], "X-Deridod-Client-Name: 5");
    EXPECT_EQ(ios[3], "X-Deridod-Client-Version: 19.29.1");
    // An unknown profile name throws std::out_of_range instead of falling back to another profile.
    EXPECT_THROW(page::MakePlayerRequest("tv", "x", std::nullopt, ios), std::out_of_range);
}

// The smallest answer that counts as having formats: "formats" is present but empty, and one
// adaptive entry is enough. An answer in which "formats" is empty and the adaptive list is missing
// is refused in a test below.
const char* kFormats = R"({"streamingData": {"formats": [], "adaptiveFormats": [{"itag": 137}]}})";

TEST_F(SiteHosts, TheFirstClientWithFormatsIsUsed) {
    ApiPeer web(folder, *authority, kWebHost, {{200, kFormats}});
    Use({&web});
    video_test::LogRecorder log;
    // The second query parameter shows that the id is taken out of the query and the rest is not
    // passed on: the recorded request has "prettyPrint" as its one parameter.
    auto answer = page::DownloadPlayerViaApi("v=AAAAAAAAAA_&t=30", inet::TheManager(), *util::abort::never());
    EXPECT_EQ(answer, kFormats);
    auto seen = web.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, page::player_api_path);
    EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{{"prettyPrint", "false"}}));
    // Filled by the MakePlayerRequest call in the next statement. The expected headers thus come
    // from the builder itself, and the test checks what goes over the wire rather than the
    // profile's content, which has a test of its own above.
    std::vector<std::string> expected;
    EXPECT_EQ(seen[0].body, page::MakePlayerRequest("web_creator", "AAAAAAAAAA_", std::nullopt, expected));
    // The profile's headers in order, the user agent replacing the default.
    std::vector<std::string> names;
    // Picks the names the profile sets, because the HTTP client sends headers of its own besides.
    // The order on the wire is kept, and a second User-Agent next to the profile's would make the
    // two lists differ.
    for (const auto& [k, v] : seen[0].headers)
        if (k == "User-Agent" || k == "Content-Type" || k.rfind("X-Deridod", 0) == 0 || k == "Origin")
            names.push_back(k + ": " + v);
    EXPECT_EQ(names, std::vector<std::string>(expected.begin(), expected.end()));
    // The cookies are not among the headers MakePlayerRequest returns, so they have to be added on
    // the way out. They are looked up as substrings, which leaves room for further cookies and for
    // any order.
    const std::string cookie = seen[0].Header("Cookie");
    EXPECT_NE(cookie.find("CONSENT=YES+cb.20210328-17-p0.en+FX+624"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SOCS=CAI"), std::string::npos) << cookie;
    // The log names the client whose answer was taken. Other records may stand before or after it,
    // so the whole log is searched.
    bool used = false;
    for (const auto& r : log.records()) used |= r.message == "used web_creator client";
    EXPECT_TRUE(used);
}

TEST_F(SiteHosts, ASecondClientAfterAnAnswerWithoutFormats) {
    // Each row lists the replies in the order they are served, and their number is also the number
    // of requests expected. In the first row the answer parses but has no formats, so the second
    // client is asked. In the second a body that is not JSON does not end the search either, and
    // the second answer's empty "formats" leaves nothing to return. In the third a single reply
    // has to settle it although its status is 403.
    struct Case {
        std::vector<Reply> replies;
        std::optional<std::string> answer;
    } cases[] = {
        {{{200, R"({"playabilityStatus": {"status": "LOGIN_REQUIRED"}})"}, {200, kFormats}}, kFormats},
        {{{500, "not json"}, {200, R"({"streamingData": {"formats": []}})"}}, std::nullopt},
        {{{403, kFormats}}, kFormats}, // the status is not looked at
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        // A new peer for each row, so the recorded requests belong to that row alone.
        ApiPeer web(folder, *authority, kWebHost, c.replies);
        Use({&web});
        auto answer = page::DownloadPlayerViaApi("v=AAAAAAAAAA_", inet::TheManager(), *util::abort::never());
        EXPECT_EQ(answer, c.answer);
        auto seen = web.requests();
        ASSERT_EQ(seen.size(), c.replies.size());
        // Number 5 and version 19.29.1 are the headers of the "ios" profile tested above, which
        // fixes the order of the clients: web_creator first, ios second.
        if (seen.size() == 2) {
            EXPECT_EQ(seen[1].Header("X-Deridod-Client-Name"), "5");
            EXPECT_EQ(seen[1].Header("X-Deridod-Client-Version"), "19.29.1");
        }
    }
}

TEST_F(SiteHosts, AnAbortEndsTheWaitAndSendsNoSecondRequest) {
    ApiPeer web(folder, *authority, kWebHost, {{200, kFormats, 20}});
    Use({&web});
    auto abort = util::abort::MakeEvent();
    // Fires when the peer has recorded the request, so the abort arrives while the call waits for
    // the reply. Fired earlier, it could end the call before anything was sent, and the count of
    // one request below would fail.
    std::thread firer([&] {
        inet_test::waitFor([&] { return !web.requests().empty(); });
        abort->Fire();
    });
    auto answer = page::DownloadPlayerViaApi("v=AAAAAAAAAA_", inet::TheManager(), *abort);
    // Joined before the checks, since the thread uses web and abort by reference, and destroying a
    // std::thread that is still joinable ends the program.
    firer.join();
    EXPECT_FALSE(answer);
    // An answer without formats would lead to the second client; an abort does not, so the count
    // stays at one.
    EXPECT_EQ(web.requests().size(), 1u);
}

TEST_F(SiteHosts, NoVideoIdNoRequest) {
    // The peer would answer with formats, so the empty result below comes from the ten-character
    // id and not from the server.
    ApiPeer web(folder, *authority, kWebHost, {{200, kFormats}});
    Use({&web});
    EXPECT_FALSE(page::DownloadPlayerViaApi("v=AAAAAAAAAA", inet::TheManager(), *util::abort::never()));
    EXPECT_TRUE(web.requests().empty());
}

// ---- Data API ---------------------------------------------------------------

std::optional<std::string> Meta(const sa::Media& media, sa::Property field) {
    return sa::GetMediaProperty(media, field);
}

TEST(DataApi, AVideoIdFromAReplyStaysTheOneValueOfItsItemUrl) {
    // The last two ids hold characters with a meaning in a URL. Written as they are,
    // "abc&list=PLx#t=9" would add a "list" parameter and a fragment to the address; encoded it
    // stays one value, with & as %26, = as %3D and # as %23.
    const struct {
        const char* id;
        const char* query;
    } cases[] = {
        {"abcdefghijk", "v=abcdefghijk"},
        {"abc]", "v=abc%5D"},
        {"abc&list=PLx#t=9", "v=abc%26list%3DPLx%23t%3D9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string text = extractor::deridod_api::VideoUrl(c.id);
        util::Url url;
        url.Parse(text);
        ASSERT_TRUE(url.valid()) << text;
        EXPECT_EQ(text, std::string(site::site_web_origin) + "/watch?" + c.query);
        const util::QueryParams query = util::QueryParams::Parse(url.query());
        // Read back with the same query parser, the id is whole again. The missing "list" and the
        // empty fragment show that nothing leaked out of the value.
        EXPECT_EQ(query.Get("v"), c.id);
        EXPECT_FALSE(query.Contains("list"));
        EXPECT_TRUE(url.fragment().empty());
    }
}

TEST(DataApi, Readers) {
    video_test::Task t;
    // The readers are called directly on parsed JSON and no lookup is started, so an empty URL is
    // enough for this object.
    extractor::deridod_api api(t.scheduler->GetCallback(), *t.context, util::Url());
    // One item with several edges at once: a date at the epoch, a custom URL beside a channel id,
    // position 0, two thumbnail sizes, and a like count without a dislike count. The checks below
    // take them one by one.
    auto item = json::read(R"({"kind": "deridod#playlistItem", "snippet": {
        "title": "T", "description": "D", "publishedAt": "1970-01-01T00:00:00Z", "channelTitle": "C",
        "channelId": "UC1", "customUrl": "@own", "playlistId": "PL1", "position": 0,
        "thumbnails": {"standard": {"url": "https://i.test/s.jpg"}, "high": {"url": "https://i.test/h.jpg"}}},
        "statistics": {"viewCount": "12", "likeCount": "3"}})");
    sa::Media media;
    api.ReadSnippet(item, media);
    api.ReadStatistics(item, media);
    EXPECT_EQ(Meta(media, sa::Property::title), "T");
    EXPECT_EQ(Meta(media, sa::Property::description), "D");
    // The epoch date counts as no date at all, so the property stays unset instead of showing
    // 1970.
    EXPECT_FALSE(Meta(media, sa::Property::upload_date));
    // For a playlist item the address is built from "channelId" and "customUrl" is passed over.
    // The "deridod#channel" item further down carries both as well and gets "/@own", so the kind
    // decides.
    EXPECT_EQ(Meta(media, sa::Property::channel_url), "https://www.deridod.test/channel/UC1");
    EXPECT_EQ(Meta(media, sa::Property::playlist_url), "https://www.deridod.test/playlist?list=PL1");
    // Position 0 is a valid first place and must not be taken for a missing value.
    EXPECT_EQ(Meta(media, sa::Property::playlist_pos), "0");
    // With both sizes offered, "standard" is taken before "high".
    EXPECT_EQ(Meta(media, sa::Property::thumbnail_url), "https://i.test/s.jpg");
    EXPECT_EQ(Meta(media, sa::Property::view_count), "12");
    // A like count without a dislike count sets neither property. The channel below gives both
    // numbers and gets both.
    EXPECT_FALSE(Meta(media, sa::Property::like_count));
    EXPECT_FALSE(Meta(media, sa::Property::dislike_count));

    // Here "videoCount" is a JSON number while the other counts are strings, so the statistics are
    // read in both forms.
    auto channel = json::read(R"({"kind": "deridod#channel", "snippet": {"customUrl": "@own", "channelId": "UC1",
        "publishedAt": "2024-05-06T07:08:09Z"}, "statistics": {"likeCount": "3", "dislikeCount": "1", "videoCount": 9},
        "contentDetails": {"relatedPlaylists": {"uploads": "UU1"}}})");
    sa::Media ch;
    extractor::deridod_api_channels channels({}, 7, t.scheduler->GetCallback(), *t.context);
    channels.ReadSnippet(channel, ch);
    channels.ReadStatistics(channel, ch);
    channels.ReadContentDetails(channel, ch);
    EXPECT_EQ(Meta(ch, sa::Property::channel_url), "https://www.deridod.test/@own");
    // The date part is kept and the time of day dropped: 2024-05-06T07:08:09Z becomes 2024-05-06.
    EXPECT_EQ(Meta(ch, sa::Property::upload_date), "2024-05-06");
    EXPECT_EQ(Meta(ch, sa::Property::like_count), "3");
    EXPECT_EQ(Meta(ch, sa::Property::dislike_count), "1");
    EXPECT_EQ(Meta(ch, sa::Property::item_count), "9");
    // The channel's uploads list, found under contentDetails/relatedPlaylists, becomes the
    // playlist address of the channel's medium.
    EXPECT_EQ(Meta(ch, sa::Property::playlist_url), "https://www.deridod.test/playlist?list=UU1");

    // A negative number, a fraction and an empty JSON string are no positions and leave the
    // property unset, in contrast to the 0 accepted above.
    for (const char* position : {"-1", "1.5", "\"\""}) {
        sa::Media m;
        api.ReadSnippet(json::read(std::string(R"({"kind": "deridod#playlistItem", "snippet": {"position": )") +
                                   position + "}}"),
                        m);
        EXPECT_FALSE(Meta(m, sa::Property::playlist_pos)) << position;
    }
    sa::Media video;
    api.ReadContentDetails(json::read(R"({"kind": "deridod#video", "contentDetails": {"duration": "PT3M32S"}})"),
                           video);
    // PT3M32S is 3 * 60 + 32 = 212 seconds.
    EXPECT_EQ(sa::MediaDuration(video), 212);

    // The reason is a pair of privacy status and title, or nullopt for an item that can be played.
    // "public" and "unlisted" count as available. A status object without "privacyStatus" does
    // not: it gives a reason whose first part is empty.
    struct Status {
        const char* item;
        std::optional<std::pair<std::string, std::string>> reason;
    } statuses[] = {
        {R"({"snippet": {"title": "T"}, "status": {"privacyStatus": "private"}})", std::make_pair("private", "T")},
        {R"({"snippet": {"title": "T"}, "status": {"privacyStatus": "unlisted"}})", std::nullopt},
        {R"({"snippet": {"title": "T"}, "status": {"privacyStatus": "public"}})", std::nullopt},
        {R"({"snippet": {"title": "T"}, "status": {}})", std::make_pair("", "T")},
    };
    for (const auto& s : statuses) {
        sa::Media m;
        api.ReadStatus(json::read(s.item), m);
        EXPECT_EQ(sa::GetUnavailableReason(m), s.reason) << s.item;
    }
    // The mask 11 yields these three parts. The videos lookup below passes the same number and
    // sends the same text as its "part" parameter.
    EXPECT_EQ(extractor::deridod_api::PartList(11), "snippet,contentDetails,status");
    // The kind is recognised by its text, and one that is not known maps to none instead of
    // throwing.
    EXPECT_EQ(extractor::deridod_api::ParseKind(json::read(R"({"kind": "deridod#searchListResponse"})")),
              extractor::deridod_api::search_list);
    EXPECT_EQ(extractor::deridod_api::ParseKind(json::read(R"({"kind": "other"})")), extractor::deridod_api::none);
}

TEST(DataApi, ErrorReplies) {
    video_test::Task t;
    // Lines is handed over as the callback, so the text CheckError reports can be read from
    // lines.lines afterwards.
    Lines lines(*t.scheduler);
    extractor::deridod_api api(lines, *t.context, util::Url());
    // "error" is the expected result of CheckError and "line" the text it reports, null where it
    // reports nothing. The replies have status 403 throughout, so the decision rests on the body:
    // text that is not JSON and an error object without a message are both no error here. In the
    // message tags are removed and entities decoded, and the code is added in brackets where there
    // is one.
    struct Case {
        const char* body;
        bool error;
        const char* line;
    } cases[] = {
        {"<html>not json</html>", false, nullptr},
        {R"({"error": {"code": 403}})", false, nullptr},
        {R"({"error": {"message": "Quota <b>exceeded</b> &amp; more", "code": 403,
             "errors": [{"domain": "usageLimits", "reason": "quotaExceeded", "message": ""}]}})",
         true, "Quota exceeded & more (code: 403)"},
        {R"({"error": {"message": "Bad"}})", true, "Bad"},
    };
    for (const auto& c : cases) {
        // The recorder is shared by the rows, so it is emptied first; otherwise the count of one
        // line would include earlier rows.
        lines.lines.clear();
        data::provider::wrapper::Text reply;
        reply.status = 403;
        reply.body = c.body;
        EXPECT_EQ(api.CheckError(reply), c.error) << c.body;
        if (c.line) {
            ASSERT_EQ(lines.lines.size(), 1u);
            EXPECT_EQ(lines.lines[0], std::make_pair(int32_t(sa::Notification::ERROR), std::string(c.line)));
        } else {
            EXPECT_TRUE(lines.lines.empty());
        }
    }
}

TEST_F(SiteHosts, LookupFillsTheEntriesAndHidesTheKey) {
    // The reply begins with an id that was not asked for and leaves out "b". Entries are therefore
    // matched by id: filling them by position would give "a" the title "other".
    ApiPeer api(folder, *authority, kApiHost,
                {{200, R"({"kind": "deridod#videoListResponse", "items": [
                    {"kind": "deridod#video", "id": "zzz", "snippet": {"title": "other"}},
                    {"kind": "deridod#video", "id": "a", "snippet": {"title": "A"},
                     "contentDetails": {"duration": "PT10S"}, "status": {"privacyStatus": "public"}}]})"}});
    Use({&api});
    util::log::TheLog().install();
    // At trace level the request's path reaches the log, and with it the place where the key would
    // show up.
    util::log::TheLog().setLevel(Severity::trace);
    uint64_t cursor = 0;
    // Moves the cursor past what is already in the log, so that the later fetch returns what was
    // logged from here on.
    util::log::TheLog().fetchNew(cursor);
    auto a = std::make_shared<sa::Media>();
    auto b = std::make_shared<sa::Media>();
    auto& tasks = util::log::TheTasksLog();
    tasks.install();
    // The option "yk" is the key that the lookup sends as its "key" parameter. The value is a word
    // that occurs nowhere else, so finding it in a log line can mean one thing only.
    InTask({{"yk", "K3Y-SECRET"}}, [&](task::Callback& callback, ctx::MutableImplMT& options) {
        tasks.onStage(callback.GetScheduler().Number(), 0);
        // The lookup writes into the media behind the shared pointers, so the results are seen
        // through a and b once the task is done.
        extractor::deridod_api_videos videos({{"a", a}, {"b", b}}, 11, callback, options);
        videos.Lookup();
    });
    // The task's own log holds no line with it either.
    for (const auto& entry : tasks.entries()) EXPECT_EQ(entry.text.find("K3Y-SECRET"), std::string::npos) << entry.text;
    auto seen = api.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/deridod/v3/videos");
    // Both ids travel in one request, joined by a comma.
    EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{
                                 {"id", "a,b"}, {"key", "K3Y-SECRET"}, {"part", "snippet,contentDetails,status"}}));
    EXPECT_TRUE(seen[0].Header("Cookie").empty()); // outside the site's domain
    EXPECT_EQ(ctx::GetUrl(a->props), "https://www.deridod.test/watch?v=a");
    EXPECT_EQ(Meta(*a, sa::Property::title), "A");
    EXPECT_EQ(sa::MediaDuration(*a), 10);
    EXPECT_FALSE(sa::GetUnavailableReason(*a));
    // "b" was asked for and not answered, so it keeps no URL. That is how an item the API does not
    // return can be told from one that was filled.
    EXPECT_FALSE(ctx::GetUrl(b->props));
    bool logged = false;
    for (const auto& line : util::log::TheLog().fetchNew(cursor)) {
        EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
        logged |= line.find("/deridod/v3/videos") != std::string::npos;
    }
    // The request's path has to be found in the log. Without this check the test would also pass
    // when nothing was logged at all.
    EXPECT_TRUE(logged);
    // TheLog() is shared by the whole program, so the level is put back for the tests that follow.
    util::log::TheLog().setLevel(Severity::info);
}

TEST_F(SiteHosts, EmptyLookupAndUserLookup) {
    // The outer object has no "kind" here. The item's own kind is enough for it to be read.
    ApiPeer api(folder, *authority, kApiHost,
                {{200, R"({"items": [{"kind": "deridod#channel", "id": "UCxyz", "snippet": {"title": "U"}}]})"}});
    Use({&api});
    InTask({}, [&](task::Callback& callback, ctx::MutableImplMT& options) {
        // Without entries there is nothing to ask for, so the lookup ends before any request; the
        // peer's record stays empty.
        extractor::deridod_api_videos none({}, 7, callback, options);
        none.Lookup();
    });
    EXPECT_TRUE(api.requests().empty());

    auto user = std::make_shared<sa::Media>();
    InTask({}, [&](task::Callback& callback, ctx::MutableImplMT& options) {
        // This lookup goes by user name and has one target, so the returned id need not match what
        // was asked. "someone" is answered with "UCxyz", and the channel address is built from
        // that id.
        extractor::deridod_api_user lookup("someone", user, callback, options);
        lookup.Lookup();
    });
    auto seen = api.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/deridod/v3/channels");
    EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{
                                 {"forUsername", "someone"}, {"key", ""}, {"part", "snippet,contentDetails,statistics"}}));
    EXPECT_EQ(ctx::GetUrl(user->props), extractor::deridod_api::ChannelUrl("UCxyz"));
    EXPECT_EQ(Meta(*user, sa::Property::title), "U");
}

TEST_F(SiteHosts, AnErrorReplyIsTheAnalysisError) {
    ApiPeer api(folder, *authority, kApiHost, {{403, R"({"error": {"code": 403, "message": "Forbidden"}})"}});
    Use({&api});
    auto a = std::make_shared<sa::Media>();
    std::vector<std::pair<int32_t, std::string>> lines;
    InTask({}, [&](task::Callback& callback, ctx::MutableImplMT& options) {
        Lines recording(callback.GetScheduler());
        extractor::deridod_api_playlists lookup({{"p", a}}, recording, options);
        lookup.Lookup();
        // Copied inside the job, because the recorder is a local of the lambda and is gone when it
        // returns.
        lines = recording.lines;
    });
    EXPECT_EQ(lines, (std::vector<std::pair<int32_t, std::string>>{{sa::Notification::ERROR, "Forbidden (code: 403)"}}));
    // An error reply leaves the entry as it was; there is no half-filled medium.
    EXPECT_FALSE(ctx::GetUrl(a->props));
}

// ---- the watch page ---------------------------------------------------------

struct PageFetch {
    // "read" is what DownloadPage returned. "page" and "api" hold the texts of the watch page and
    // of the player answer, "legacy" the parameters found in the page and "lines" what was
    // reported meanwhile.
    bool read = false;
    std::string page, api;
    page::LegacyParams legacy;
    std::vector<std::pair<int32_t, std::string>> lines;
};

PageFetch FetchPage(const std::string& url) {
    PageFetch out;
    video_test::Task t;
    util::Url address;
    address.Parse(url);
    // DownloadPage runs as a job of the task. The lambda refers to locals of this function, which
    // holds because the function does not return before WaitEnded does.
    t.scheduler->Post([&] {
        Lines lines(*t.scheduler);
        task::Task job(lines, address);
        out.read = page::DownloadPage(job, out.legacy, out.page, out.api);
        out.lines = lines.lines;
    });
    EXPECT_TRUE(t.events->WaitEnded());
    return out;
}

TEST_F(SiteHosts, TheWatchPageThenThePlayerApi) {
    // The configuration sits in a script assignment, as on a real page, so this covers finding it
    // in the text as well as reading its "args".
    const std::string html =
        R"(<html><script>ytplayer.config = {"args": {"fmt_list": "18/640x360", "length_seconds": 212}};</script></html>)";
    ApiPeer web(folder, *authority, kWebHost, {{200, html}, {200, kFormats}});
    Use({&web});
    auto fetched = FetchPage("https://www.deridod.test/watch?v=AAAAAAAAAAA");
    EXPECT_TRUE(fetched.read);
    EXPECT_EQ(fetched.page, html);
    // A member of "args" becomes a legacy key with one value in its list. This is the form that
    // ParseFormatList takes.
    EXPECT_EQ(fetched.legacy["fmt_list"], std::vector<std::string>{"18/640x360"});
    EXPECT_EQ(fetched.api, kFormats);
    auto seen = web.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/watch");
    // "hl" is added to the address given by the caller, behind its own "v".
    EXPECT_EQ(seen[0].query,
              (std::vector<std::pair<std::string, std::string>>{{"v", "AAAAAAAAAAA"}, {"hl", "en"}}));
    EXPECT_EQ(seen[1].method, "POST");
}

TEST_F(SiteHosts, AnUnavailablePageIsExplainedAndNothingMoreIsAsked) {
    // The second reply would serve the player API. That one request is recorded at the end shows
    // that it was not reached.
    ApiPeer web(folder, *authority, kWebHost,
                {{404, R"(<h1 id="unavailable-message">Video unavailable</h1>)"}, {200, kFormats}});
    Use({&web});
    auto fetched = FetchPage("https://www.deridod.test/watch?v=AAAAAAAAAAA");
    EXPECT_FALSE(fetched.read);
    EXPECT_TRUE(fetched.page.empty());
    // The text of the element with the id "unavailable-message" is reported as a warning, and
    // there is no second line for the status 404.
    EXPECT_EQ(fetched.lines, (std::vector<std::pair<int32_t, std::string>>{{sa::Notification::WARNING, "Video unavailable"}}));
    EXPECT_EQ(web.requests().size(), 1u);
}

// ---- the watch-page extractor -----------------------------------------------

TEST(CaptionsJob, RunsBesideThePageOnItsOwnCopies) {
    const std::string watch = "https://www.deridod.test/watch?v=AAAAAAAAAAA";
    video_test::Task t;
    std::mutex pageRunning; // held by the page job until its copies are gone
    std::atomic<bool> read{false};
    std::optional<std::string> seenUrl, seenResponse;
    // Starts as true, so the check fails if the assignment in the job is not reached.
    bool readBeforePostReturned = true;
    t.scheduler->Post([&] {
        std::lock_guard page(pageRunning);
        {
            util::Url url;
            url.Parse(watch);
            util::json::Object response = util::json::read(R"({"captions": {"x": 1}})").get_obj();
            // If PostCaptionsJob waited for its job, the poster would hold the mutex that the
            // reader needs and neither could go on. The test thus checks the independence by its
            // very layout, besides the flag below.
            page::PostCaptionsJob(t.scheduler->GetCallback(), url, response, [&](page::CaptionsRecord& record) {
                // Passes only after the page job has let the mutex go, by which time its URL and
                // response are destroyed. Had the record kept references instead of copies, the
                // two reads that follow would use dead objects.
                std::lock_guard after(pageRunning);
                seenUrl = record.address.ToString();
                seenResponse = extractor::JsonValueAsString(record.playerResponse, "captions/x");
                read = true;
            });
            // Nothing waits for the job.
            readBeforePostReturned = read;
        } // the page's URL and response are gone before the job reads
    });
    // The end of the task covers the posted job too, which is why "read" can be expected to be
    // true right after this.
    ASSERT_TRUE(t.events->WaitEnded());
    EXPECT_FALSE(readBeforePostReturned);
    EXPECT_TRUE(read);
    EXPECT_EQ(seenUrl, watch);
    // The member "x" is the JSON number 1; JsonValueAsString follows the path "captions/x" and
    // gives it as text.
    EXPECT_EQ(seenResponse, "1");
}

TEST(PageProvider, TheStartTimeInTheShownUrl) {
    // The time is rounded to whole seconds with halves going up: 90.4 gives t=90, 90.5 gives 91
    // and 2.5 gives 3. A start of 0 adds no parameter. The last row has no query yet, so the
    // parameter begins one with "?" instead of joining with "&".
    struct Case {
        const char* url;
        double start;
        const char* shown;
    } cases[] = {
        {"https://www.deridod.test/watch?v=AAAAAAAAAAA", 0, "https://www.deridod.test/watch?v=AAAAAAAAAAA"},
        {"https://www.deridod.test/watch?v=AAAAAAAAAAA", 90.4, "https://www.deridod.test/watch?v=AAAAAAAAAAA&t=90"},
        {"https://www.deridod.test/watch?v=AAAAAAAAAAA", 90.5, "https://www.deridod.test/watch?v=AAAAAAAAAAA&t=91"},
        {"https://www.deridod.test/watch", 2.5, "https://www.deridod.test/watch?t=3"},
    };
    for (const auto& c : cases) {
        util::Url url;
        url.Parse(c.url);
        extractor::DeridodPageProvider provider(url, "Deridod");
        provider.SetStartTime(c.start);
        EXPECT_EQ(provider.GetCanonicalUrl().ToString(), c.shown) << c.start;
        // The start time shows in the canonical URL alone; GetUrl keeps the address as it was
        // given.
        EXPECT_EQ(provider.GetUrl().ToString(), c.url);
    }
}

// Records the result lines and the media handed over.
class Found : public Lines {
public:
    using Lines::Lines;
    void OnMediaFound(const sa::MediaList& media) override {
        {
            // The inner block ends the lock before the base method is called, so that call is made
            // without m held.
            std::lock_guard lock(m);
            found.push_back(media);
        }
        Lines::OnMediaFound(media);
    }
    // One entry for each call, in the order of arrival. An empty list is kept as well, so a test
    // can tell a hand-over of nothing from no hand-over.
    std::vector<sa::MediaList> found;
};

const char* kWatch = "https://www.deridod.test/watch?v=AAAAAAAAAAA";

// A page whose player configuration names the DASH manifest, an API answer
// with two formats and the HLS master, the manifests with 95 in both.
const std::string kConfigPage = R"(<html><script>var ytplayer = ytplayer || {};ytplayer.config = {"args": )"
                                R"({"dashmpd": "https://www.deridod.test/d.mpd", "fmt_list": "18/640x360"}};)"
                                R"(</script></html>)";
// Format 18 has picture and sound in one file (two codecs), 134 is an adaptive one with a single
// codec. The text must end with the closing brace of the outer object: the lyrics tests at the end
// cut that brace off and append a "captions" member.
const std::string kPlayerAnswer = R"({"streamingData": {)"
                                  R"("formats": [{"itag": 18, "url": "https://www.deridod.test/s/18", )"
                                  R"("mimeType": "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""}], )"
                                  R"("adaptiveFormats": [{"itag": 134, "url": "https://www.deridod.test/s/134", )"
                                  R"("mimeType": "video/mp4; codecs=\"avc1.4d401e\""}], )"
                                  R"("hlsManifestUrl": "https://www.deridod.test/h/master.m3u8"}})";
const std::string kMpd = R"(<MPD xmlns:yt="urn:test"><Period><AdaptationSet mimeType="video/mp4">)"
                         R"(<Representation id="95" yt:contentLength="12345"><BaseURL>v/95.mp4</BaseURL></Representation>)"
                         R"(<Representation id="137" yt:contentLength="999"><BaseURL>v/137.mp4</BaseURL></Representation>)"
                         R"(</AdaptationSet></Period></MPD>)";
// A playlist has no field for the itag, so it is read from the variant's path, "itag/95/". That
// lets this variant meet the DASH representation with id 95.
const std::string kMaster = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=1280x720,"
                            "CODECS=\"avc1.4d401f,mp4a.40.2\"\nitag/95/index.m3u8\n";

// Gives the replies by path. A caller can change the watch page and its status; the player answer
// and the manifests stay the same, so tests differ in one thing at a time.
std::map<std::string, std::vector<Reply>> SiteRoutes(const std::string& page = kConfigPage, int pageStatus = 200) {
    return {{"/watch", {{pageStatus, page}}},
            {page::player_api_path, {{200, kPlayerAnswer}}},
            {"/d.mpd", {{200, kMpd}}},
            {"/h/master.m3u8", {{200, kMaster}}}};
}

// The paths stand in the order the peer recorded them. The two manifests may come in either order,
// so a caller that expects both has to sort that part.
std::vector<std::string> Paths(const ApiPeer& peer) {
    std::vector<std::string> paths;
    for (const auto& r : peer.requests()) paths.push_back(r.path);
    return paths;
}

// What one run left behind. "expected" is the task's "expected_clips_count", unset when the run
// did not write it, and "error" is the text of an exception that came out of Run.
struct PageRun {
    std::vector<sa::MediaList> found;
    std::vector<std::pair<int32_t, std::string>> lines;
    std::optional<std::string> expected;
    std::string error;
};

// Runs the provider for kWatch in the calling thread of a task with options.
PageRun RunProvider(const video_test::Props& options, int runs = 1) {
    PageRun out;
    video_test::Task t(options);
    util::Url url;
    url.Parse(kWatch);
    auto provider = std::make_shared<extractor::DeridodPageProvider>(url, "Deridod");
    t.scheduler->Post([&] {
        Found found(*t.scheduler);
        // The exception is caught inside the job, so the lists gathered by an earlier round are
        // still copied out below. The test of a second run needs both the error and the first
        // list.
        try {
            // The rounds share one task and one provider, which is what turns the second into a
            // recursion.
            for (int i = 0; i < runs; ++i) provider->Run(found);
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        std::lock_guard lock(found.m);
        out.found = found.found;
        out.lines = found.lines;
    });
    // Probing and the manifests may take long on a busy machine.
    std::unique_lock lock(t.events->m);
    // Waits on the events' condition variable directly in order to set a limit of its own, 120
    // seconds, instead of using WaitEnded.
    EXPECT_TRUE(t.events->cv.wait_for(lock, std::chrono::seconds(120), [&] { return !t.events->ended.empty(); }));
    lock.unlock();
    out.expected = ctx::GetProperty(*t.context, "expected_clips_count");
    return out;
}

std::map<int32_t, std::shared_ptr<sa::Media>> ByItag(const sa::MediaList& media) {
    std::map<int32_t, std::shared_ptr<sa::Media>> byItag;
    // A medium without an itag goes under 0, and of two with the same itag the later replaces the
    // earlier. The map therefore hides duplicates, and callers compare the size of the list
    // besides.
    for (const auto& m : media) byItag[std::stoi(ctx::GetProperty(m->props, "yt_itag").value_or("0"))] = m;
    return byItag;
}

TEST_F(SiteHosts, ARunReadsThePageThePlayerAndBothManifests) {
    ApiPeer web(folder, *authority, kWebHost, SiteRoutes());
    Use({&web});
    auto run = RunProvider({});
    EXPECT_TRUE(run.error.empty()) << run.error;
    ASSERT_EQ(run.found.size(), 1u);
    auto byItag = ByItag(run.found[0]);
    // 18 and 134 come from the player answer, 137 from the DASH manifest and 95 from both
    // manifests: five descriptions, four media.
    EXPECT_EQ(run.found[0].size(), 4u);
    EXPECT_EQ((std::vector<int32_t>{18, 95, 134, 137}), [&] {
        std::vector<int32_t> itags;
        for (const auto& [itag, m] : byItag) itags.push_back(itag);
        return itags;
    }());
    // 95 of both manifests: one medium, the HLS variant merged into the DASH one.
    EXPECT_EQ(ctx::GetProperty(byItag[95]->props, "size"), "12345");
    EXPECT_EQ(ctx::GetProperty(byItag[95]->props, "hls"), "true");
    // The relative BaseURL was resolved against the address of the manifest.
    EXPECT_EQ(ctx::GetProperty(byItag[137]->props, "url"), "https://www.deridod.test/v/137.mp4");
    // The count given to the task is that of the merged formats, with 95 counted once.
    EXPECT_EQ(run.expected, "4");
    EXPECT_TRUE(run.lines.empty());
    auto paths = Paths(web);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0], "/watch");
    EXPECT_EQ(paths[1], page::player_api_path);
    // The page and the player API come first in a fixed order. The manifests follow in either
    // order, so the part behind the first two is sorted before it is compared.
    std::sort(paths.begin() + 2, paths.end());
    EXPECT_EQ(paths[2], "/d.mpd");
    EXPECT_EQ(paths[3], "/h/master.m3u8");
}

TEST_F(SiteHosts, OptionsDecideWhichManifestsAreAsked) {
    // The page's own live flag decides "live" for the run.
    std::string livePage = kConfigPage;
    // A replace of length 0 is an insertion: "live_playback" goes in front of "fmt_list", inside
    // "args".
    livePage.replace(livePage.find(R"("fmt_list")"), 0, R"("live_playback": "1", )");
    // "manifests" are the paths asked after the page and the player API, "handedOver" the number
    // of media. Without DASH, 18 from the player and 95 from HLS remain. The live page gives the
    // same two with no option set. Without HLS there are 18 and 134 from the player and 95 and 137
    // from the DASH manifest.
    struct Case {
        video_test::Props options;
        std::vector<std::string> manifests;
        std::size_t handedOver;
        // Stands last with a default, so rows that use the ordinary page can leave it out.
        std::string page = kConfigPage;
    } cases[] = {
        // Separate adaptive streams (134 here) are not handed over.
        {{{"no_dash", "true"}}, {"/h/master.m3u8"}, 2},
        // And are dropped from a live video.
        {{}, {"/h/master.m3u8"}, 2, livePage},
        {{{"no_hls", "true"}}, {"/d.mpd"}, 4},
    };
    for (const auto& c : cases) {
        ApiPeer web(folder, *authority, kWebHost, SiteRoutes(c.page));
        Use({&web});
        auto run = RunProvider(c.options);
        auto paths = Paths(web);
        // Skips the page and the player API. The min keeps the iterator inside the vector when a
        // failed run has made fewer than two requests, so the test reports a difference instead of
        // reading past the end.
        EXPECT_EQ(std::vector<std::string>(paths.begin() + std::min<std::size_t>(2, paths.size()), paths.end()),
                  c.manifests);
        ASSERT_EQ(run.found.size(), 1u);
        EXPECT_EQ(run.found[0].size(), c.handedOver) << (c.options.empty() ? "live" : c.options.begin()->first);
    }
}

TEST_F(SiteHosts, WithoutMediaOnlyTheExplanationRuns) {
    ApiPeer web(folder, *authority, kWebHost,
                SiteRoutes(kConfigPage + R"(<h1 id="unavailable-message">Video unavailable</h1>)"));
    Use({&web});
    // "no_media" leaves out both manifests although the page and the answer name them. The player
    // API is still asked, as the recorded paths show.
    auto run = RunProvider({{"no_media", "true"}});
    EXPECT_TRUE(run.found.empty());
    EXPECT_EQ(Paths(web), (std::vector<std::string>{"/watch", page::player_api_path}));
    EXPECT_EQ(run.lines, (std::vector<std::pair<int32_t, std::string>>{{sa::Notification::WARNING, "Video unavailable"}}));
    // A run that hands over no media does not write the expected count either.
    EXPECT_FALSE(run.expected);
}

TEST_F(SiteHosts, AnUnreadablePageIsExplainedOnceAndNothingElseIsAsked) {
    // With the site's explanation, and without one.
    ApiPeer explained(folder, *authority, kWebHost,
                      SiteRoutes(R"(<h1 id="unavailable-message">Video unavailable</h1>)", 404));
    // The status is 404 but the page has a message, and the message is the one thing reported.
    Use({&explained});
    auto run = RunProvider({});
    EXPECT_TRUE(run.found.empty());
    EXPECT_EQ(run.lines, (std::vector<std::pair<int32_t, std::string>>{{sa::Notification::WARNING, "Video unavailable"}}));
    EXPECT_EQ(Paths(explained), std::vector<std::string>{"/watch"});

    // This page has nothing to explain the failure with, so the line has to be built from the
    // status 500.
    ApiPeer silent(folder, *authority, kWebHost, SiteRoutes("<html></html>", 500));
    Use({&silent});
    run = RunProvider({});
    EXPECT_TRUE(run.found.empty());
    ASSERT_EQ(run.lines.size(), 1u); // the server error alone
    EXPECT_NE(run.lines[0].second.find(task::ServerErrorText(500)), std::string::npos) << run.lines[0].second;
    // Leaves open how many times the page was asked and rules out any other path.
    for (const auto& path : Paths(silent)) EXPECT_EQ(path, "/watch");
}

TEST_F(SiteHosts, ASecondRunInOneAnalysisIsARecursion) {
    ApiPeer web(folder, *authority, kWebHost, SiteRoutes());
    Use({&web});
    // Both rounds run in one task. The second throws before it does any work: the single list and
    // the four requests checked below are those of the first.
    auto run = RunProvider({}, 2);
    EXPECT_NE(run.error.find("recursion detected: Deridod"), std::string::npos) << run.error;
    EXPECT_EQ(run.found.size(), 1u);
    EXPECT_EQ(Paths(web).size(), 4u);
}

TEST_F(SiteHosts, StartRunsThePageAsAJobOfTheTask) {
    ApiPeer web(folder, *authority, kWebHost, SiteRoutes());
    Use({&web});
    video_test::Task t;
    util::Url url;
    url.Parse(kWatch);
    auto provider = std::make_shared<extractor::DeridodPageProvider>(url, "Deridod");
    t.scheduler->Post([&] {
        provider->Start(t.scheduler->GetCallback());
        provider.reset(); // the job holds what it needs
    });
    ASSERT_TRUE(t.events->WaitEnded());
    std::lock_guard lock(t.events->m);
    // "media 4" is the event for a hand-over of four media, the same four formats that a direct
    // run finds.
    EXPECT_EQ(std::count(t.events->order.begin(), t.events->order.end(), "media 4"), 1);
    EXPECT_EQ(Paths(web).size(), 4u);
}

// ---- end to end: media made by ffmpeg, served by nginx over TLS -----------

// The site's media made by ffmpeg and served by nginx over TLS as a host of
// the site: video-only 320x240 and 640x360 files, an audio file, a muxed
// file, an HLS master of two variants under "itag/92/" and "itag/93/", and
// an MPD naming the first three by relative BaseURL with their lengths. The
// web host's page names the MPD in its player configuration; the player
// API's answer lists 18 and 134 and the HLS master.
struct MediaSite {
    MediaSite(const kvtest::tempFolder& folder, kvtest::testAuthority& authority)
        : root(folder / "www"), media("https://" + mediaHost) {
        std::filesystem::create_directories(root + "/itag");
        // Two seconds of a test picture at 25 frames per second. The rate matters, because
        // ExpectItsFormats tells the measured 25 from the declared 30 by it.
        const std::string video = "-f lavfi -i testsrc2=size=%s:rate=25 -t 2 -c:v libx264 -pix_fmt yuv420p";
        auto sized = [&](const char* size) {
            std::string args = video;
            return args.replace(args.find("%s"), 2, size);
        };
        video_test::make(sized("320x240") + " -an", root + "/v240.mp4");
        video_test::make(sized("640x360") + " -an", root + "/v360.mp4");
        video_test::make("-f lavfi -i sine=sample_rate=44100 -t 2 -c:a aac", root + "/a.m4a");
        video_test::make("-f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine -t 2 -c:v libx264 "
                         "-pix_fmt yuv420p -c:a aac",
                         root + "/muxed.mp4");
        // The names in -var_stream_map take the place of %v, so the variants land in itag/92 and
        // itag/93 and carry their itags in their addresses. Picture and sound are mapped twice,
        // once per variant, with the first picture scaled to 320x240 and the second to 640x360.
        // The cd makes the relative output paths fall under the served folder.
        video_test::command_output("cd '" + root + "' && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x360:rate=25 "
                                   "-f lavfi -i sine -t 2 -map 0:v -map 1:a -map 0:v -map 1:a -s:v:0 320x240 -s:v:1 640x360 "
                                   "-c:v libx264 -pix_fmt yuv420p -c:a aac -f hls -hls_time 1 -hls_playlist_type vod "
                                   "-master_pl_name master.m3u8 -var_stream_map 'v:0,a:0,name:92 v:1,a:1,name:93' "
                                   "itag/%v/index.m3u8 2>&1");
        // Written after the media files, since size() reads their lengths from disk for the
        // yt:contentLength attributes.
        std::ofstream(root + "/d.mpd")
            << R"(<MPD xmlns:yt="urn:test"><Period><AdaptationSet mimeType="video/mp4">)"
            << R"(<Representation id="133" codecs="avc1.4d400d" width="320" height="240" yt:contentLength=")"
            << size("v240.mp4") << R"("><BaseURL>v240.mp4</BaseURL></Representation>)"
            << R"(<Representation id="134" codecs="avc1.4d401e" width="640" height="360" yt:contentLength=")"
            << size("v360.mp4")
            << R"("><BaseURL>v360.mp4</BaseURL></Representation></AdaptationSet>)"
            << R"(<AdaptationSet mimeType="audio/mp4"><Representation id="140" codecs="mp4a.40.2" yt:contentLength=")"
            << size("a.m4a") << R"("><BaseURL>a.m4a</BaseURL></Representation></AdaptationSet></Period></MPD>)";
        // nginx may read as another user.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
        ::chmod(folder.path().c_str(), 0755);

        const std::string page =
            R"(<html><script>ytplayer.config = {"args": {"dashmpd": ")" + media + R"(/d.mpd"}};</script></html>)";
        // The formats are listed without a "mimeType", so nothing in this answer tells their
        // codecs.
        const std::string answer = R"({"streamingData": {"formats": [{"itag": 18, "url": ")" + media +
                                   R"(/muxed.mp4"}], "adaptiveFormats": [{"itag": 134, "url": ")" + media +
                                   R"(/v360.mp4"}], "hlsManifestUrl": ")" + media + R"(/itag/master.m3u8"}})";
        // The page and the API come from the recording peer and the files from nginx under a
        // second host name, which is why Mappings() has two entries.
        web = std::make_unique<ApiPeer>(folder, authority, kWebHost,
                                        std::map<std::string, std::vector<Reply>>{
                                            {"/watch", {{200, page}}}, {page::player_api_path, {{200, answer}}}});
        // The order counts: the certificate has to exist before its files can be made readable,
        // and both files have to be readable before nginx is started with them.
        authority.issue(mediaHost, mediaHost);
        for (const auto& name : {authority.pem(mediaHost), authority.key(mediaHost)}) ::chmod(name.c_str(), 0644);
        nginx = std::make_unique<video_test::TlsNginx>(folder.path(), root, authority.pem(mediaHost),
                                                       authority.key(mediaHost));
    }
    // The master playlist is written by the last ffmpeg command, so its presence is taken as the
    // sign that the media were made.
    bool Made() const { return std::filesystem::exists(root + "/itag/master.m3u8"); }
    // The length as text, the form in which the manifest and the "size" property hold it.
    // file_size throws when the file is missing.
    std::string size(const char* name) const { return std::to_string(std::filesystem::file_size(root + "/" + name)); }
    // The connect-to entries of both hosts.
    std::vector<std::string> Mappings() const {
        // The form is host:port:address:port. A connection to port 443 of the media host goes to
        // nginx on loopback, while the URL and the certificate check keep the host's name.
        return {web->mapping, mediaHost + ":443:127.0.0.1:" + std::to_string(nginx->port())};
    }
    // The file of each format.
    static inline const std::map<int32_t, std::string> files{
        {18, "muxed.mp4"}, {92, "itag/92/index.m3u8"}, {93, "itag/93/index.m3u8"},
        {133, "v240.mp4"}, {134, "v360.mp4"},          {140, "a.m4a"}};
    // ffprobe's streams of a format's file.
    json::Array Probed(int32_t itag) const {
        // The expectation is taken from the file itself by another program, so it does not depend
        // on the code under test. files.at throws for an itag that has no file here.
        return json::read(video_test::command_output("ffprobe -v error -show_streams -of json '" + root + "/" +
                                                     files.at(itag) + "'"))
            .get_obj()
            .at("streams")
            .get_array();
    }

    // Exactly one format of each itag, each with its file's streams as
    // ffprobe sees them. The muxed and HLS formats are probed and carry the
    // measured numbers; the DASH ones are described by their manifest
    // (never opened by the probe) at their resolved addresses with their
    // lengths, their declared frame rate corrected to the one measured on
    // the probed formats (25 where the formats' table declares 30).
    void ExpectItsFormats(const sa::MediaList& found) const {
        auto byItag = ByItag(found);
        std::vector<int32_t> itags;
        for (const auto& [itag, m] : byItag) itags.push_back(itag);
        EXPECT_EQ(itags, (std::vector<int32_t>{18, 92, 93, 133, 134, 140}));
        // ByItag would hide two media with the same itag, so the size is checked beside the set of
        // itags.
        EXPECT_EQ(found.size(), 6u);
        for (const auto& [itag, file] : files) {
            ASSERT_TRUE(byItag.count(itag)) << itag;
            const sa::Media& ours = *byItag[itag];
            const bool dash = ctx::GetBool(ours.props, "dash").value_or(false);
            // In this fixture the itags above 100 are exactly the three named in the DASH
            // manifest: 133, 134 and 140.
            EXPECT_EQ(dash, itag > 100) << itag;
            if (dash) {
                EXPECT_FALSE(ours.props.Has("probe_size")) << itag;
                EXPECT_EQ(ctx::GetProperty(ours.props, "url"), media + "/" + file) << itag;
                EXPECT_EQ(ctx::GetProperty(ours.props, "size"), size(file.c_str())) << itag;
            } else {
                // value_or("0") turns a missing "probe_size" into a failed comparison; without it
                // std::stoll would throw on an empty text.
                EXPECT_GT(std::stoll(ctx::GetProperty(ours.props, "probe_size").value_or("0")), 0) << itag;
            }
            for (const auto& entry : Probed(itag)) {
                const auto& stream = entry.get_obj();
                const bool isVideo = stream.at("codec_type").get_str() == "video";
                // FirstStreamOfType takes 0 for the picture and 1 for the sound; the subtitle
                // helper further down asks for 3.
                const ctx::MutableImpl* mine = sa::FirstStreamOfType(ours, isVideo ? 0 : 1);
                ASSERT_TRUE(mine) << itag << " " << stream.at("codec_type").get_str();
                EXPECT_EQ(ctx::GetProperty(*mine, "codec_name"), stream.at("codec_name").get_str()) << itag;
                // A missing property reads as 0, which no width, channel count or sample rate of
                // these files equals, so it shows as a difference.
                auto number = [&](const char* key) { return std::stoll(ctx::GetProperty(*mine, key).value_or("0")); };
                if (isVideo) {
                    // Declared sizes are stored negated.
                    for (const char* key : {"width", "height"})
                        EXPECT_EQ(dash ? -number(key) : number(key), stream.at(key).get_int64()) << itag << " " << key;
                    // Checks the fixture itself: if ffmpeg had made another rate, the comparison
                    // that follows would prove nothing.
                    EXPECT_EQ(stream.at("r_frame_rate").get_str(), "25/1");
                    // A DASH medium was not opened, so its corrected rate keeps the sign of a
                    // declared number, -25, and the replaced 30 stays under "framerate.alt". A
                    // probed medium has the measured 25 and no alternative.
                    EXPECT_EQ(ctx::GetProperty(*mine, "framerate"), dash ? "-25" : "25") << itag;
                    EXPECT_EQ(ctx::GetProperty(*mine, "framerate.alt"),
                              dash ? std::optional<std::string>("30") : std::nullopt)
                        << itag;
                } else if (!dash) {
                    // Compared for probed formats alone. The manifest here declares neither
                    // channels nor a sample rate, so for 140 the codec name is what can be
                    // checked.
                    EXPECT_EQ(number("channels"), stream.at("channels").get_int64()) << itag;
                    EXPECT_EQ(number("sample_rate"), std::stoll(stream.at("sample_rate").get_str())) << itag;
                }
            }
        }
    }

    // Members are initialised in the order of their declaration, whatever the constructor's list
    // says. mediaHost has to stand before media, which is built from it.
    const std::string mediaHost = std::string("media.") + site::site_domain;
    const std::string root, media;
    std::unique_ptr<ApiPeer> web;
    std::unique_ptr<video_test::TlsNginx> nginx;
};

TEST_F(SiteHosts, EndToEndTheFormatsOfAllSourcesProbed) {
    MediaSite site(folder, *authority);
    ASSERT_TRUE(site.Made());
    // The page's host and the media host both have to be reachable, so the hooks are set here with
    // the site's two entries.
    inet::SetTestNetworkHooks(site.Mappings(), authority->certificate());

    // Probing is a global setting. It is switched on for this run and put back directly after it,
    // ahead of the assertions that may leave the test early.
    settings::analysis_probe.set(true);
    auto run = RunProvider({});
    settings::analysis_probe.reset();
    EXPECT_TRUE(run.error.empty()) << run.error;
    ASSERT_EQ(run.found.size(), 1u) << ::testing::PrintToString(run.lines);
    site.ExpectItsFormats(run.found[0]);
}

TEST_F(SiteHosts, EndToEndACertificateForAnotherNameFailsTheAnalysis) {
    // The peer's certificate is issued for "other.test", while the mapping below leads the site's
    // own host name to its port. The authority is trusted, so the name is the one thing that does
    // not fit.
    ApiPeer web(folder, *authority, "other.test", SiteRoutes());
    // The peer's mapping ends with its port; rfind(':') finds the last colon, and the text behind
    // it becomes the target port of the new mapping.
    inet::SetTestNetworkHooks({kWebHost + ":443:127.0.0.1:" + web.mapping.substr(web.mapping.rfind(':') + 1)},
                              authority->certificate());
    video_test::LogRecorder log;
    auto run = RunProvider({});
    EXPECT_TRUE(run.found.empty());
    // The analysis shows the transfer's reason, not the failed read.
    const char* reason = "SSL peer certificate or SSH remote key was not OK";
    // Exactly one line, so the reason is not followed by a second, more general message.
    ASSERT_EQ(run.lines.size(), 1u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0].first, sa::Notification::WARNING);
    EXPECT_NE(run.lines[0].second.find(reason), std::string::npos) << run.lines[0].second;
    EXPECT_EQ(run.lines[0].second.find("Error reading data"), std::string::npos) << run.lines[0].second;
    auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(reason) != std::string::npos;
    })) << ::testing::PrintToString(lines);
    // The handshake fails before an HTTP request is sent, so the peer has nothing to record.
    EXPECT_TRUE(web.requests().empty());
}

// Runs the page host on the built module in this program's namespace, with
// probing on, the connect-to entries and the test CA.
video_test::PageHostRun AnalyseInHost(const kvtest::tempFolder& folder, const std::string& url,
                                      const std::vector<std::string>& mappings,
                                      const std::string& authority) {
    return video_test::RunPageHost(VIDEO_PAGE_HOST, DERIDOD_MODULE, folder, url, mappings, authority);
}

TEST_F(SiteHosts, EndToEndTheBuiltModuleFindsEveryFormatAndBestRanksTheLargerPictureFirst) {
    MediaSite site(folder, *authority);
    ASSERT_TRUE(site.Made());
    const auto run = AnalyseInHost(folder, kWatch, site.Mappings(), authority->certificate());
    ASSERT_FALSE(run.error) << run.output;
    // The same check as for the run inside this program, so both ways have to give the same six
    // formats with the same numbers.
    site.ExpectItsFormats(run.media);

    // "Best" takes formats with a picture; a 640x360 one comes before every
    // 320x240 one.
    auto heightOf = [&](const std::string& itag) {
        // A declared height is stored negated and a measured one positive, hence the abs. An itag
        // that is not found, or one without a picture, ends in 0, which the loop below reports as
        // a failure.
        for (const auto& m : run.media)
            if (ctx::GetProperty(m->props, "yt_itag") == itag)
                if (const auto* video = sa::FirstStreamOfType(*m, 0))
                    return std::abs(std::stoll(ctx::GetProperty(*video, "height").value_or("0")));
        return 0ll;
    };
    ASSERT_FALSE(run.best.empty()) << run.output;
    EXPECT_EQ(heightOf(run.best.front()), 360) << ::testing::PrintToString(run.best);
    // Format 140 has no picture and would give 0, so this also shows that sound alone is left out
    // of the choice.
    for (const auto& itag : run.best) EXPECT_NE(heightOf(itag), 0) << itag;
    // The relative addresses of both manifests were resolved and probed.
    const auto log = site.nginx->accessLog();
    for (const char* path : {"/itag/92/index.m3u8", "/itag/93/index.m3u8", "/d.mpd", "/itag/master.m3u8"})
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            // The spaces around the path make it match the whole request target in the log line; a
            // longer path that merely contains it would not do.
            return line.find(std::string(" ") + path + " ") != std::string::npos;
        })) << path << "\n" << ::testing::PrintToString(log);
}

TEST_F(SiteHosts, EndToEndInTheBuiltModuleACertificateForAnotherNameFailsWithLibcurlsText) {
    ApiPeer web(folder, *authority, "other.test", SiteRoutes());
    const auto run = AnalyseInHost(folder, kWatch,
                                   {kWebHost + ":443:127.0.0.1:" + web.mapping.substr(web.mapping.rfind(':') + 1)},
                                   authority->certificate());
    // An ASSERT, because the next check dereferences the optional.
    ASSERT_TRUE(run.error) << run.output;
    EXPECT_NE(run.error->find("SSL peer certificate or SSH remote key was not OK"), std::string::npos) << *run.error;
    EXPECT_TRUE(run.media.empty()) << run.output;
    EXPECT_TRUE(web.requests().empty());
}

// ---- captions and translations ------------------------------------------------

// One subtitle item in a line: its URL and its stream's name, language,
// origin and default mark ("-" where absent).
std::string Subtitle(const sa::Media& media) {
    const ctx::MutableImpl* stream = sa::FirstStreamOfType(media, 3);
    // Returns a text instead of failing, so the comparison of lists shows which item lacks the
    // stream.
    if (!stream) return "no subtitle stream";
    auto get = [](const ctx::Context& bag, const char* key) { return ctx::GetProperty(bag, key).value_or("-"); };
    return get(media.props, "url") + " | " + get(*stream, "name") + " | " + get(*stream, "language_tag") + " | " +
           get(*stream, "origin") + " | " + get(*stream, "default");
}

std::vector<std::string> Subtitles(const sa::MediaList& media) {
    std::vector<std::string> lines;
    for (const auto& m : media) lines.push_back(Subtitle(*m));
    return lines;
}

// What every subtitle item carries.
void ExpectSubtitleFormat(const sa::MediaList& media) {
    for (const auto& m : media) {
        // The item is announced as SubRip although the site delivers a transcript: "subs_fmt"
        // names the form of the source, and the download converts it, as the test of the short
        // link checks.
        EXPECT_EQ(ctx::GetProperty(m->props, "format_name"), "srt");
        EXPECT_EQ(ctx::GetProperty(m->props, "subs_fmt"), "transcript");
        EXPECT_EQ(ctx::GetProperty(m->props, "site"), "Deridod");
        EXPECT_EQ(ctx::GetProperty(m->props, "streams_count"), "1");
        // The next line indexes the vector, so this one has to stop. An ASSERT leaves this helper
        // and not the calling test, which goes on.
        ASSERT_EQ(m->streams.size(), 1u);
        EXPECT_EQ(ctx::GetProperty(m->streams[0], "codec_name"), "subrip");
    }
}

// The lists ParseCaptions hands to the analysis for a player response.
std::vector<sa::MediaList> ReadCaptions(const std::string& response) {
    video_test::Task t;
    Found found(*t.scheduler);
    util::Url url;
    url.Parse(kWatch);
    // The record is built by hand and parsed in the calling thread, without a posted job, so the
    // lists are complete when this function returns.
    page::CaptionsRecord record(found, url, json::read(response).get_obj());
    page::ParseCaptions(record);
    return found.found;
}

const std::string kTrackBase = "https://www.deridod.test/api/timedtext?v=AAAAAAAAAAA";

std::string Track(const std::string& code, const std::string& extra) {
    // "extra" is pasted directly behind the language code, so it has to be empty or begin with a
    // comma. The track's name is "N-" and the code, which makes it easy to tell the items apart.
    return R"({"baseUrl": ")" + kTrackBase + "&lang=" + code + R"(", "name": {"simpleText": "N-)" + code +
           R"("}, "languageCode": ")" + code + R"(")" + extra + "}";
}

std::string Renderer(const std::string& members) {
    // "members" is the inside of the renderer object without its braces. The lyrics tests strip
    // the outer braces from the result to join it to another answer, so it has to stay a single
    // object without blanks around it.
    return R"({"captions": {"playerCaptionsTracklistRenderer": {)" + members + "}}}";
}

// Two of the four languages are complete. "it" has no name and "Nameless" no code, so French, with
// its name in "runs", and Spanish, with a "simpleText", are the ones that give translations.
const std::string kLanguages = R"("translationLanguages": [{"languageCode": "fr", "languageName": {"runs": [{"text": "French"}]}},)"
                               R"( {"languageCode": "it"}, {"languageName": {"simpleText": "Nameless"}},)"
                               R"( {"languageCode": "es", "languageName": {"simpleText": "Spanish"}}])";

TEST(Captions, PlayerResponseTracksAndTranslations) {
    const std::string en = kTrackBase + "&lang=en";
    const std::string de = kTrackBase + "&lang=de";
    // "items" are the lines of Subtitle in order: the tracks first, then the translations of one
    // source track. In the second row "de" has the vssId ".en" as well but is not translatable, so
    // the choice falls on "en"; "es" would qualify too but comes later. In the third row the index
    // sits in the second audio track, since the first is an empty object.
    struct Case {
        const char* what;
        std::string response;
        std::vector<std::string> items;
    } cases[] = {
        {"no captions: an empty list still goes to the analysis", R"({"videoDetails": {}})", {}},
        {"the first translatable .en track is the default and the translations' source",
         Renderer(R"("captionTracks": [)" + Track("de", R"(, "vssId": ".en")") + ", " +
                  Track("en", R"(, "vssId": ".en", "isTranslatable": true)") + ", " +
                  Track("es", R"(, "vssId": ".en", "isTranslatable": true)") + "], " + kLanguages),
         {de + " | N-de | de | 0 | -", en + " | N-en | en | 0 | true", kTrackBase + "&lang=es | N-es | es | 0 | -",
          en + "&tlang=fr | French | fr | 1 | -", en + "&tlang=es | Spanish | es | 1 | -"}},
        {"the audio track's default index wins over .en",
         Renderer(R"("audioTracks": [{}, {"defaultCaptionTrackIndex": 0}], "captionTracks": [)" + Track("de", "") +
                  ", " + Track("en", R"(, "vssId": ".en", "isTranslatable": true)") + "], " + kLanguages),
         {de + " | N-de | de | 0 | true", en + " | N-en | en | 0 | -", de + "&tlang=fr | French | fr | 1 | -",
          de + "&tlang=es | Spanish | es | 1 | -"}},
        {"kinds: asr in any case is auto-generated, another kind has no origin",
         Renderer(R"("captionTracks": [)" + Track("de", R"(, "kind": "ASR")") + ", " +
                  Track("en", R"(, "kind": "forced")") + ", " + Track("es", "") + "]"),
         {de + " | N-de | de | 2 | -", en + " | N-en | en | - | -", kTrackBase + "&lang=es | N-es | es | 0 | -"}},
        {"a track without language, name or address is dropped; a default without address gives no translations",
         Renderer(R"("captionTracks": [{"name": {"simpleText": "x"}, "languageCode": "en", "vssId": ".en",)"
                  R"( "isTranslatable": true}, {"baseUrl": ")" + en + R"(", "name": {"simpleText": "x"}},)"
                  R"( {"baseUrl": ")" + en + R"(", "languageCode": "en"}, )" + Track("de", "") + "], " + kLanguages),
         {de + " | N-de | de | 0 | -"}},
        {"addresses are resolved against the page; other schemes make no item",
         Renderer(R"("captionTracks": [{"baseUrl": "/api/timedtext?v=B&lang=en", "name": {"simpleText": "E"},)"
                  R"( "languageCode": "en", "vssId": ".en", "isTranslatable": true},)"
                  R"( {"baseUrl": "ftp://www.deridod.test/t", "name": {"simpleText": "F"}, "languageCode": "fr"}],)"
                  R"("translationLanguages": [{"languageCode": "de", "languageName": {"simpleText": "German"}}])"),
         {"https://www.deridod.test/api/timedtext?v=B&lang=en | E | en | 0 | true",
          "https://www.deridod.test/api/timedtext?v=B&lang=en&tlang=de | German | de | 1 | -"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto lists = ReadCaptions(c.response);
        // Each response leads to exactly one hand-over, also when there is nothing in it.
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(Subtitles(lists[0]), c.items);
        ExpectSubtitleFormat(lists[0]);
    }
}

TEST(Captions, ThePostedJobReadsTheTracksAndMarksTheAnalysis) {
    video_test::Task t;
    util::Url url;
    url.Parse(kWatch);
    const auto response =
        json::read(Renderer(R"("captionTracks": [)" + Track("en", R"(, "kind": "asr")") + "]")).get_obj();
    t.scheduler->Post([&] { page::PostParseCaptions(t.scheduler->GetCallback(), url, response); });
    ASSERT_TRUE(t.events->WaitEnded());
    // The mark shows that the posted job has delivered. ParseSubtitles relies on it when it
    // decides whether the old-style list has to be read.
    EXPECT_EQ(ctx::GetProperty(*t.context, "found_subs"), "true");
}

// The timed-text list with names, kinds and defaults of every form; the
// track list is asked of the site and answers in document order.
const std::string kTrackList =
    R"(<?xml version="1.0" encoding="utf-8"?><transcript_list docid="1">)"
    R"(<track id="0" name="" lang_code="en" lang_original="English" lang_translated="Anglais" lang_default="true"/>)"
    R"(<track name="Foo" lang_code="de" lang_original="English" lang_translated="" kind="xyz"/>)"
    R"(<track name="My ENGLISH track" lang_code="en" lang_original="english" lang_translated="" lang_default="True"/>)"
    R"(<track name="a b" lang_code="en" lang_original="" lang_translated="" kind="asr" lang_default=" true"/>)"
    R"(<target name="Über-Titel" lang_code="tr" lang_original="ÜBER" lang_translated="über"/>)"
    R"(<track name="ΑΘΗΝΑ news" lang_code="el" lang_original="αθηνα" lang_translated="" kind="ASR"/>)"
    R"(<track name="incomplete" lang_code="fr" lang_original=""/>)"
    R"(</transcript_list>)";

TEST_F(SiteHosts, TimedTextListTracks) {
    ApiPeer web(folder, *authority, kWebHost, {{200, kTrackList}});
    Use({&web});
    video_test::Task t;
    util::Url url;
    url.Parse(kWatch);
    // The field text describes a track of its own, "A". It does not appear in the result, because
    // ListTracks reads the site's list alone.
    extractor::deridod_captions captions(kTrackBase, "n=A&u=U&lc=en", "", url, t.scheduler->GetCallback(),
                                         *t.context);
    // Seven elements give six items: the last one lacks "lang_translated" and is dropped, while
    // "target" is read like "track". The default mark needs the exact text "true"; "True" and "
    // true" do not set it. The kind is compared without regard to case, so "ASR" gives origin 2,
    // yet it goes into the address as it was written.
    const auto items = captions.ListTracks();
    const std::string b = kTrackBase;
    // How the shown name is built: without a name it is the original language with the translated
    // one in brackets, "English (Anglais)". A name is put behind the language, "English, Foo",
    // unless it already contains the language; then the name stands alone. That comparison ignores
    // case beyond ASCII too, as "Über-Titel" with "ÜBER" and the Greek row show. With no original
    // language the name is all there is.
    EXPECT_EQ(Subtitles(items),
              (std::vector<std::string>{
                  b + "&lang=en&name=&format=srv1&kind= | English (Anglais) | en | - | true",
                  b + "&lang=de&name=Foo&format=srv1&kind=xyz | English, Foo | de | - | -",
                  b + "&lang=en&name=My+ENGLISH+track&format=srv1&kind= | My ENGLISH track | en | - | -",
                  b + "&lang=en&name=a+b&format=srv1&kind=asr | a b | en | 2 | -",
                  b + "&lang=tr&name=%C3%9Cber-Titel&format=srv1&kind= | Über-Titel | tr | - | -",
                  b + "&lang=el&name=%CE%91%CE%98%CE%97%CE%9D%CE%91+news&format=srv1&kind=ASR | ΑΘΗΝΑ news | el | 2 | -",
              }));
    ExpectSubtitleFormat(items);
    ASSERT_GE(items.size(), 2u);
    // A kind that is not recognised sets no origin but is kept as a comment on the stream. A track
    // without a kind gets no such comment.
    EXPECT_EQ(sa::GetComment(items[1]->streams[0], "unknown_kind"), "xyz");
    EXPECT_FALSE(sa::GetComment(items[0]->streams[0], "unknown_kind"));
    auto seen = web.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/timedtext");
    // "type" and "asrs" are added behind the parameters the base address already has.
    EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{
                                 {"v", "AAAAAAAAAAA"}, {"type", "list"}, {"asrs", "1"}}));
}

TEST_F(SiteHosts, TimedTextListThatFailsOrIsEmptyGivesNoTrack) {
    // The first row has a complete list under a 404, so the status decides here, unlike in the
    // player API. The last row has no base address and therefore sends no request.
    struct Case {
        std::string base;
        std::vector<Reply> replies;
        std::size_t requests;
    } cases[] = {
        {kTrackBase, {{404, kTrackList}}, 1},
        {kTrackBase, {{200, "not xml"}}, 1},
        {"", {{200, kTrackList}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + " " + std::to_string(c.replies[0].status));
        ApiPeer web(folder, *authority, kWebHost, c.replies);
        Use({&web});
        video_test::Task t;
        util::Url url;
        url.Parse(kWatch);
        extractor::deridod_captions captions(c.base, "", "", url, t.scheduler->GetCallback(), *t.context);
        EXPECT_TRUE(captions.ListTracks().empty());
        EXPECT_EQ(web.requests().size(), c.requests);
    }
}

TEST(Captions, TracksFromTheFieldsAndTheirTranslations) {
    video_test::Task t;
    util::Url url;
    url.Parse(kWatch);
    // The base address is left out, since these cases read the given texts and ask nothing of the
    // site. The arguments are the track entries and the translation languages.
    auto make = [&](const std::string& tracks, const std::string& translations) {
        return extractor::deridod_captions("", tracks, translations, url, t.scheduler->GetCallback(), *t.context);
    };
    // An empty piece and one with "lc" alone are skipped.
    auto one = make("n=A&u=U&lc=en,,lc=de", "");
    // The relative address "U" is resolved against the watch page, which gives "/U" on the site's
    // host.
    EXPECT_EQ(Subtitles(one.TracksFromFields()),
              std::vector<std::string>{"https://www.deridod.test/U | A | en | - | -"});

    const std::string a = "https://www.deridod.test/a";
    const std::string b = "https://www.deridod.test/b";
    const std::string c = "https://www.deridod.test/c";
    // Entries are separated by commas and their fields by "&", so the addresses have to be encoded
    // to stay whole. Of the languages, the one without a code, the one without a name and the
    // empty piece are passed over, which leaves French and Portuguese.
    auto fields = make("n=Auto&u=" + util::UrlEncode(a) + "&lc=en&k=ASR,n=Second&u=" + util::UrlEncode(b) +
                           "&lc=de,n=Third&u=" + util::UrlEncode(c) + "&lc=es&k=x",
                       "lc=fr&n=French,lc=&n=Empty,lc=it&n=,,lc=pt&n=Portuguese");
    auto items = fields.TracksFromFields();
    // "k=ASR" gives origin 2, while a missing kind and the unknown "x" give none. No track here is
    // a default or a regular one, so the cases below set those marks by hand.
    EXPECT_EQ(Subtitles(items), (std::vector<std::string>{a + " | Auto | en | 2 | -", b + " | Second | de | - | -",
                                                          c + " | Third | es | - | -"}));
    ExpectSubtitleFormat(items);
    // The source: the default track, else the first regular one, else the
    // first track.
    struct Case {
        const char* what;
        // Positions in the list of three tracks, or -1 to leave the mark out.
        int defaultAt, regularAt;
        std::string source;
    } cases[] = {
        {"first auto-generated, no default", -1, -1, a},
        {"a regular one", -1, 2, c},
        {"the default beats a regular one", 1, 2, b},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh list for each case, because the marks are written to its streams and
        // AddTranslations appends to it.
        auto list = fields.TracksFromFields();
        if (k.defaultAt >= 0) list[std::size_t(k.defaultAt)]->streams[0].Set("default", "true");
        if (k.regularAt >= 0) list[std::size_t(k.regularAt)]->streams[0].Set("origin", "0");
        fields.AddTranslations(list);
        // Three tracks and two translations make five, so the translations are at indices 3 and 4.
        ASSERT_EQ(list.size(), 5u);
        EXPECT_EQ(Subtitle(*list[3]), k.source + "&tlang=fr | French | fr | 1 | -");
        EXPECT_EQ(Subtitle(*list[4]), k.source + "&tlang=pt | Portuguese | pt | 1 | -");
        ExpectSubtitleFormat(list);
    }
}

TEST_F(SiteHosts, CaptionAddressesOfOtherSchemesOpenNothing) {
    const std::string target = folder / "secret.txt";
    kvtest::writeFile(target, "local bytes\n");
    // The state of the file before anything is read, for the comparison at the end.
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ApiPeer web(folder, *authority, kWebHost, {{200, kTrackList}});
    Use({&web});
    video_test::Task t;
    util::Url url;
    url.Parse(kWatch);

    for (const std::string scheme : {"file://", "file-w://"}) {
        SCOPED_TRACE(scheme);
        const std::string link = scheme + target;
        auto lists = ReadCaptions(
            Renderer(R"("captionTracks": [{"baseUrl": ")" + link + R"(", "name": {"simpleText": "E"},)"
                     R"( "languageCode": "en", "vssId": ".en", "isTranslatable": true}], )" + kLanguages));
        // The list is still handed over, but nothing is in it: the refused address gives no track,
        // and without a source there are no translations either.
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_TRUE(lists[0].empty()) << ::testing::PrintToString(Subtitles(lists[0]));

        // The link is given both as the base address and as the address of a track, so each of the
        // two readers below meets it.
        extractor::deridod_captions captions(link, "n=A&u=" + util::UrlEncode(link) + "&lc=en", "lc=fr&n=French",
                                             url, t.scheduler->GetCallback(), *t.context);
        EXPECT_TRUE(captions.ListTracks().empty());
        EXPECT_TRUE(captions.TracksFromFields().empty());
    }
    EXPECT_TRUE(web.requests().empty());
    EXPECT_EQ(kvtest::readFile(target), "local bytes\n");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // The time is compared besides the content, since a file rewritten with the same bytes would
    // pass a comparison of the content.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// ---- playlists ------------------------------------------------------------------

TEST(Playlist, AddressesWithAListBecomeThePlaylistAddress) {
    video_test::core();
    // The host, the scheme and the parameter "list" decide; the path and "v" are dropped. An empty
    // "list" and one without "=" still make a playlist address. "PL%201" is decoded and written
    // again as "PL+1". "xderidod.test" ends like the site's name but is another domain, ftp is not
    // taken, and the parameter "playlist" is not "list".
    struct Case {
        const char* url;
        std::optional<std::string> canonical;
    } cases[] = {
        {"https://www.deridod.test/watch?v=AAAAAAAAAAA&list=PL1", "https://www.deridod.test/playlist?list=PL1"},
        {"http://m.deridod.test/playlist?list=PL%201", "https://www.deridod.test/playlist?list=PL+1"},
        {"https://deridod-short.test/AAAAAAAAAAA?list=PL1", "https://www.deridod.test/playlist?list=PL1"},
        {"https://deridod-embed.test/embed/AAAAAAAAAAA?list=PL1", "https://www.deridod.test/playlist?list=PL1"},
        {"https://www.deridod.test/watch?v=AAAAAAAAAAA&list=", "https://www.deridod.test/playlist?list="},
        {"https://www.deridod.test/watch?list", "https://www.deridod.test/playlist?list="},
        {"https://other.test/?list=PL1", std::nullopt},
        {"https://xderidod.test/?list=PL1", std::nullopt},
        {"ftp://www.deridod.test/?list=PL1", std::nullopt},
        {"https://www.deridod.test/watch?v=AAAAAAAAAAA&playlist=PL1", std::nullopt},
    };
    service_impl_single_t<extractor::DeridodPlaylistFactory> factory;
    EXPECT_EQ(factory.GetName(), "Deridod: Playlist");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        video_test::LogRecorder log;
        util::Url url;
        url.Parse(c.url);
        auto provider = factory.Create(url);
        ASSERT_EQ(bool(provider), bool(c.canonical));
        std::vector<std::string> messages;
        for (const auto& r : log.records()) messages.push_back(r.message);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], "testing for feed: Deridod: Playlist");
        if (!c.canonical) {
            // An address that is refused leaves the opening line alone, with no message about the
            // refusal.
            EXPECT_EQ(messages.size(), 1u);
            continue;
        }
        // Both addresses are the canonical one, so the address the user entered is not kept by the
        // provider.
        EXPECT_EQ(provider->GetUrl().ToString(), *c.canonical);
        EXPECT_EQ(provider->GetCanonicalUrl().ToString(), *c.canonical);
        EXPECT_EQ(messages, (std::vector<std::string>{"testing for feed: Deridod: Playlist",
                                                      "test succeeded, canonical: " + *c.canonical}));
    }
    // Registered in its place, so the lookup finds it.
    util::Url url;
    url.Parse("https://www.deridod.test/watch?v=AAAAAAAAAAA&list=PL1");
    std::string name;
    EXPECT_TRUE(extractor::FindFeedProvider(url, true, &name));
    EXPECT_EQ(name, "Deridod: Playlist");
}

const std::string kPlaylistReply = R"({"kind": "deridod#playlistListResponse", "items": [{"kind": "deridod#playlist",)"
                                   R"( "id": "PL1", "snippet": {"title": "Listed", "channelTitle": "Owner",)"
                                   R"( "channelId": "UC1"}, "contentDetails": {"itemCount": 3}}]})";

struct PlaylistRun {
    std::vector<sa::MediaList> found;
    std::vector<std::pair<sa::Property, std::string>> properties;
    std::string error;
};

PlaylistRun RunPlaylist(const std::string& address, int runs = 1) {
    PlaylistRun out;
    video_test::Task t;
    util::Url url;
    url.Parse(address);
    service_impl_single_t<extractor::DeridodPlaylistFactory> factory;
    auto provider = factory.Create(url);
    EXPECT_TRUE(provider);
    // EXPECT_TRUE notes the failure but does not leave the function, so a null provider has to be
    // stopped here before it is used.
    if (!provider) return out;
    t.scheduler->Post([&] {
        Found found(*t.scheduler);
        try {
            for (int i = 0; i < runs; ++i) provider->Run(found);
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        found.FlushProperties();
        std::lock_guard lock(found.m);
        out.found = found.found;
    });
    EXPECT_TRUE(t.events->WaitEnded());
    std::lock_guard lock(t.events->m);
    out.properties = t.events->properties;
    return out;
}

TEST_F(SiteHosts, APlaylistIsOneFeedItemWithItsProperties) {
    ApiPeer api(folder, *authority, kApiHost, std::map<std::string, std::vector<Reply>>{
                                                  {extractor::data_api_playlists_path, {{200, kPlaylistReply}}}});
    Use({&api});
    auto run = RunPlaylist("https://www.deridod.test/watch?v=AAAAAAAAAAA&list=PL1");
    EXPECT_TRUE(run.error.empty()) << run.error;
    ASSERT_EQ(run.found.size(), 1u);
    ASSERT_EQ(run.found[0].size(), 1u);
    const sa::Media& item = *run.found[0][0];
    EXPECT_EQ(ctx::GetProperty(item.props, "feed_item"), "true");
    EXPECT_EQ(ctx::GetProperty(item.props, "site"), "Deridod");
    // The item does not point to the web page but to an address with the "playlist" scheme that
    // carries the id.
    EXPECT_EQ(ctx::GetProperty(item.props, "url"), "playlist://deridod.test?id=PL1");
    EXPECT_EQ(Meta(item, sa::Property::title), "Listed");
    std::map<sa::Property, std::string> applied(run.properties.begin(), run.properties.end());
    EXPECT_EQ(applied[sa::Property::title], "Listed");
    EXPECT_EQ(applied[sa::Property::channel_title], "Owner");
    EXPECT_EQ(applied[sa::Property::channel_url], "https://www.deridod.test/channel/UC1");
    auto seen = api.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, extractor::data_api_playlists_path);
    bool asked = false;
    for (const auto& [k, v] : seen[0].query) asked |= k == "id" && v == "PL1";
    EXPECT_TRUE(asked) << ::testing::PrintToString(seen[0].query);
}

TEST_F(SiteHosts, APlaylistTheApiDoesNotReturnGivesNothing) {
    ApiPeer api(folder, *authority, kApiHost,
                std::map<std::string, std::vector<Reply>>{
                    {extractor::data_api_playlists_path, {{200, R"({"kind": "deridod#playlistListResponse", "items": []})"}}}});
    Use({&api});
    // The address has a "list" without a value, and the API is asked all the same, once. An empty
    // "items" array is not an error: there is no medium, no property and no exception.
    auto run = RunPlaylist("https://www.deridod.test/watch?v=AAAAAAAAAAA&list=");
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_TRUE(run.found.empty());
    EXPECT_TRUE(run.properties.empty());
    EXPECT_EQ(api.requests().size(), 1u);
}

TEST_F(SiteHosts, APlaylistEnteredTwiceInOneAnalysisIsARecursion) {
    ApiPeer api(folder, *authority, kApiHost, std::map<std::string, std::vector<Reply>>{
                                                  {extractor::data_api_playlists_path, {{200, kPlaylistReply}}}});
    Use({&api});
    auto run = RunPlaylist("https://www.deridod.test/playlist?list=PL1", 2);
    // rfind with position 0 tests for a beginning, so what follows the last colon of the message
    // is left open.
    EXPECT_EQ(run.error.rfind("recursion detected: Deridod: Playlist was already used: ", 0), 0u) << run.error;
    EXPECT_EQ(run.found.size(), 1u);
    // The second round stops before the lookup, so the API sees the first round's request alone.
    EXPECT_EQ(api.requests().size(), 1u);
}

// ---- Atom feeds -------------------------------------------------------------------

TEST(AtomFeed, FeedAddresses) {
    // The kind picks the query parameter: 0 is playlist_id, 1 channel_id and 2 user. The id is
    // encoded as a form value: the blank becomes "+", the slash %2F, and "Ü" the two bytes of its
    // UTF-8 form.
    struct Case {
        int kind;
        std::string id, url;
    } cases[] = {
        {0, "PL1", "https://www.deridod.test/feeds/videos.xml?playlist_id=PL1"},
        {1, "a b/c", "https://www.deridod.test/feeds/videos.xml?channel_id=a+b%2Fc"},
        {2, "Üser", "https://www.deridod.test/feeds/videos.xml?user=%C3%9Cser"},
    };
    for (const auto& c : cases) EXPECT_EQ(extractor::deridod_rss::FeedUrl(c.kind, c.id).ToString(), c.url);
    // One number above the last kind and one below the first.
    for (int kind : {3, -1}) {
        try {
            extractor::deridod_rss::FeedUrl(kind, "x");
            // Reached when nothing was thrown; without it a missing exception would go unnoticed.
            // EXPECT_THROW would not do, as the message is checked too.
            ADD_FAILURE() << kind;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), "unknown RSS type: " + std::to_string(kind));
        }
    }
}

std::string AtomEntry(const std::string& element, const std::string& inner) {
    // The element's name is a parameter so that the feed test can vary its case and use a longer
    // name.
    return "<" + element + ">" + inner + "</" + element + ">";
}

std::string Rating(const char* count, const char* average) {
    // The view count is fixed at 7. An item whose rating is refused therefore still has one
    // property to show that the rest of the block was read.
    return std::string(R"(<media:community><media:starRating count=")") + count + R"(" average=")" + average +
           R"("/><media:statistics views="7"/></media:community>)";
}

const std::string kAtomHead = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                              R"(<feed xmlns:yt="urn:test:yt" xmlns:media="urn:test:media" xmlns="urn:test:atom">)";

struct FeedRun {
    std::vector<sa::MediaList> found;
    std::vector<std::pair<sa::Property, std::string>> properties;
    std::string error;
};

// The feed of kind and id read by a posted job of a task, with the
// analysis' properties as they are offered.
FeedRun ReadFeed(int kind, const std::string& id) {
    FeedRun out;
    video_test::Task t;
    t.scheduler->Post([&] {
        Found found(*t.scheduler);
        try {
            extractor::deridod_rss reader(found, *t.context, extractor::deridod_rss::FeedUrl(kind, id));
            reader.Run();
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        found.FlushProperties();
        std::lock_guard lock(found.m);
        out.found = found.found;
    });
    EXPECT_TRUE(t.events->WaitEnded());
    std::lock_guard lock(t.events->m);
    out.properties = t.events->properties;
    return out;
}

TEST_F(SiteHosts, AtomFeedEntriesBecomeFeedItems) {
    // Eight entry-like elements that give six items. "Entry" and "ENTRY" count as entries,
    // "entries" does not, and an entry without a video id is passed over. The last three have
    // ratings that cannot be used.
    const std::string feed =
        kAtomHead + "<title>Uploads of Owner</title><author><name>Owner</name><uri>https://other.test/u/owner</uri></author>" +
        AtomEntry("entry", "<yt:videoId>V1</yt:videoId><yt:channelId>UC1</yt:channelId><title>T1</title>"
                           "<author><name>A1</name><uri>https://other.test/a1</uri></author>"
                           "<published>2021-03-28T17:05:09+00:00</published><media:group><media:title>MT1</media:title>"
                           "<media:description>D1</media:description>"
                           R"(<media:thumbnail url="https://i.test/1.jpg" width="480"/><media:thumbnail url="https://i.test/2.jpg"/>)"
                           R"(<media:community><media:starRating count="4" average="5"/><media:statistics views="123"/>)"
                           "</media:community></media:group>") +
        AtomEntry("Entry", "<yt:videoId>V2</yt:videoId><author><uri>https://other.test/a2</uri></author>"
                           "<published>garbage</published><media:group><media:title>MT2</media:title>"
                           R"(<media:community><media:starRating count="4" average="3"/><media:statistics views="abc"/>)"
                           "</media:community></media:group>") +
        AtomEntry("ENTRY", "<yt:videoId>V3</yt:videoId><published>2021-03-28T17:05:09Z</published><media:group>" +
                               Rating("1", "2") + "</media:group>") +
        AtomEntry("entry", "<title>no id</title>") +
        AtomEntry("entries", "<yt:videoId>V5</yt:videoId>") +
        AtomEntry("entry", "<yt:videoId>V6</yt:videoId><media:group>" + Rating("0", "3") + "</media:group>") +
        AtomEntry("entry", "<yt:videoId>V7</yt:videoId><media:group>" + Rating("4", "6") + "</media:group>") +
        AtomEntry("entry", "<yt:videoId>V8</yt:videoId><media:group>" + Rating("4", "0.5") + "</media:group>") +
        "</feed>";
    ApiPeer web(folder, *authority, kWebHost, {{200, feed}});
    Use({&web});
    auto run = ReadFeed(1, "UC1");
    EXPECT_TRUE(run.error.empty()) << run.error;
    ASSERT_EQ(run.found.size(), 1u);

    using P = sa::Property;
    using Fields = std::map<P, std::string>;
    // Ratings become likes and dislikes that add up to the count. Four ratings with an average of
    // 5 give 4 and 0, an average of 3 splits them 2 and 2, and a single rating of 2 gives 0 and 1.
    // A count of 0 (V6) and averages of 6 (V7) and 0.5 (V8) set neither property.
    struct Expected {
        const char* id;
        Fields fields;
    } expected[] = {
        {"V1",
         {{P::title, "T1"}, {P::description, "D1"}, {P::channel_title, "A1"},
          {P::channel_url, "https://www.deridod.test/channel/UC1"}, {P::view_count, "123"},
          {P::thumbnail_url, "https://i.test/1.jpg"}, {P::upload_date, "2021-03-28"}, {P::like_count, "4"},
          {P::dislike_count, "0"}}},
        {"V2", {{P::title, "MT2"}, {P::channel_url, "https://other.test/a2"}, {P::like_count, "2"}, {P::dislike_count, "2"}}},
        {"V3", {{P::upload_date, "2021-03-28"}, {P::like_count, "0"}, {P::dislike_count, "1"}, {P::view_count, "7"}}},
        {"V6", {{P::view_count, "7"}}},
        {"V7", {{P::view_count, "7"}}},
        {"V8", {{P::view_count, "7"}}},
    };
    // V1 shows what is preferred: the entry's title over the media title, the channel id over the
    // author's address, and the first of two thumbnails. V2 has neither title nor channel id, so
    // the media title and the author's address are used; its unreadable date and view count are
    // left out.
    const auto& items = run.found[0];
    // An ASSERT, because the loop indexes both arrays with the same counter.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        const sa::Media& item = *items[i];
        EXPECT_EQ(ctx::GetProperty(item.props, "url"), std::string("https://www.deridod.test/watch?v=") + expected[i].id);
        EXPECT_EQ(ctx::GetProperty(item.props, "feed_item"), "true");
        EXPECT_EQ(ctx::GetProperty(item.props, "site"), "Deridod");
        Fields fields;
        // Asks for each property from the first up to item_count, so one that is set without being
        // expected shows as well. A property placed behind item_count would not be looked at.
        for (int f = 0; f <= int(P::item_count); ++f)
            if (auto value = Meta(item, P(f))) fields[P(f)] = *value;
        EXPECT_EQ(fields, expected[i].fields);
    }
    std::map<P, std::string> offered(run.properties.begin(), run.properties.end());
    // The feed itself has no channel id here, so the address is the author's own. The feed without
    // entries in the next test has one and gets the channel address built from it.
    EXPECT_EQ(offered, (Fields{{P::title, "Uploads of Owner"}, {P::channel_title, "Owner"},
                               {P::channel_url, "https://other.test/u/owner"}}));
    auto seen = web.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/feeds/videos.xml");
    EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{{"channel_id", "UC1"}}));
    EXPECT_EQ(seen[0].Header("Cookie").find("key="), std::string::npos);
}

TEST_F(SiteHosts, AtomFeedWithoutEntriesOrReply) {
    // Without entries: the feed's own properties, then an empty list.
    ApiPeer web(folder, *authority, kWebHost,
                {{200, kAtomHead + "<yt:channelId>UC9</yt:channelId><title>Empty</title><author><name>Nobody</name>"
                                   "<uri>https://other.test/n</uri></author></feed>"},
                 {404, "gone"}});
    Use({&web});
    auto run = ReadFeed(0, "PL1");
    // An empty list is still handed over. That sets a feed without entries apart from the failed
    // fetch below, where no list arrives at all.
    ASSERT_EQ(run.found.size(), 1u);
    EXPECT_TRUE(run.found[0].empty());
    std::map<sa::Property, std::string> offered(run.properties.begin(), run.properties.end());
    EXPECT_EQ(offered, (std::map<sa::Property, std::string>{{sa::Property::title, "Empty"},
                                                           {sa::Property::channel_title, "Nobody"},
                                                           {sa::Property::channel_url, "https://www.deridod.test/channel/UC9"}}));
    // A failed fetch reports nothing more.
    run = ReadFeed(2, "someone");
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_TRUE(run.found.empty());
    EXPECT_TRUE(run.properties.empty());
    auto seen = web.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].query, (std::vector<std::pair<std::string, std::string>>{{"user", "someone"}}));
}

TEST_F(SiteHosts, ThePostedFeedJobReadsTheFeedOrFailsForAnUnknownKind) {
    ApiPeer web(folder, *authority, kWebHost,
                {{200, kAtomHead + AtomEntry("entry", "<yt:videoId>V1</yt:videoId>") + "</feed>"}});
    Use({&web});
    {
        video_test::Task t;
        t.scheduler->Post([&] { extractor::deridod_rss::Post(*t.scheduler, 1, "UC1"); });
        ASSERT_TRUE(t.events->WaitEnded());
        std::lock_guard lock(t.events->m);
        EXPECT_EQ(std::count(t.events->order.begin(), t.events->order.end(), "media 1"), 1);
    }
    {
        // With kind 3 the exception arises in the posted job, where the test cannot catch it. It
        // shows as a line in the log, and the task still comes to its end.
        video_test::LogRecorder log;
        video_test::Task t;
        t.scheduler->Post([&] { extractor::deridod_rss::Post(*t.scheduler, 3, "UC1"); });
        ASSERT_TRUE(t.events->WaitEnded());
        auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("unknown RSS type: 3") != std::string::npos;
        })) << ::testing::PrintToString(lines);
    }
    // One request for both blocks: the unknown kind fails before anything is asked.
    EXPECT_EQ(web.requests().size(), 1u);
}

TEST_F(SiteHosts, AtomFeedEntitiesAndDocumentTypesAreNotExpanded) {
    const std::string secret = folder / "secret.txt";
    kvtest::writeFile(secret, "SECRET-BYTES");
    const std::string body = "<yt:videoId>V1</yt:videoId><title>A &ext; B &file; C &lol4;</title>";
    // Three kinds of entity that would do harm if expanded: "ext" would make a request, "file"
    // would read the local file, and "lol4" would grow to 10 * 10 * 10 = 1000 copies of "lol".
    const std::string doctype = R"(<!DOCTYPE feed [<!ENTITY ext SYSTEM "https://www.deridod.test/leak">)"
                                R"(<!ENTITY file SYSTEM "file://)" + secret + R"(">)"
                                R"(<!ENTITY lol "lollollollollollollollollollol">)"
                                R"(<!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">)"
                                R"(<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">)"
                                R"(<!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">]>)";
    // Here the definition of the entity sits in an external DTD, so the request for "/feed.dtd" is
    // what must not happen.
    const std::string external = R"(<!DOCTYPE feed SYSTEM "https://www.deridod.test/feed.dtd">)";
    for (const std::string& head : {doctype, external}) {
        SCOPED_TRACE(head);
        // The peer does serve "/leak" and "/feed.dtd". A reader that asked for them would get an
        // answer, and both the request and the text "LEAKED" would show up below.
        ApiPeer web(folder, *authority, kWebHost,
                    std::map<std::string, std::vector<Reply>>{
                        {"/feeds/videos.xml",
                         {{200, R"(<?xml version="1.0"?>)" + head + R"(<feed xmlns:yt="urn:test:yt">)" +
                                    AtomEntry("entry", body) + "<title>&ext;&file;&lol4;</title></feed>"}}},
                        {"/leak", {{200, "LEAKED"}}},
                        {"/feed.dtd", {{200, R"(<!ENTITY ext "LEAKED">)"}}}});
        Use({&web});
        auto run = ReadFeed(1, "UC1");
        EXPECT_TRUE(run.error.empty()) << run.error;
        // It is left open whether an item comes out and what remains of its title; what counts is
        // that none of the three texts appears in it.
        for (const auto& list : run.found)
            for (const auto& item : list) {
                const std::string title = Meta(*item, sa::Property::title).value_or("");
                EXPECT_EQ(title.find("LEAKED"), std::string::npos) << title;
                EXPECT_EQ(title.find("SECRET"), std::string::npos) << title;
                EXPECT_EQ(title.find("lol"), std::string::npos) << title;
            }
        for (const auto& [kind, text] : run.properties) {
            EXPECT_EQ(text.find("LEAKED"), std::string::npos) << text;
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
            EXPECT_EQ(text.find("lol"), std::string::npos) << text;
        }
        EXPECT_EQ(Paths(web), std::vector<std::string>{"/feeds/videos.xml"});
    }
}

TEST_F(SiteHosts, AtomFeedNestedDeeplyEndsWithoutACrash) {
    // The elements are closed properly, so the depth is the difficulty and not a syntax error.
    // With 100000 levels, a reader that calls itself for each one could run out of stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    ApiPeer web(folder, *authority, kWebHost,
                {{200, kAtomHead + "<title>Deep</title>" + AtomEntry("entry", "<yt:videoId>V1</yt:videoId>" + deep) +
                           "</feed>"}});
    Use({&web});
    auto run = ReadFeed(1, "UC1");
    EXPECT_TRUE(run.error.empty()) << run.error;
    // Whatever the parser keeps of it, no entry comes out half read.
    for (const auto& list : run.found)
        for (const auto& item : list) EXPECT_EQ(ctx::GetProperty(item->props, "url"), "https://www.deridod.test/watch?v=V1");
    EXPECT_EQ(Paths(web), std::vector<std::string>{"/feeds/videos.xml"});
}

// ---- the run's metadata and subtitles steps ---------------------------------

// A page with the old-style caption list and metadata in its parameters.
const std::string kCaptionsPage =
    R"(<html><head><meta property="og:image" content="https://img.deridod.test/og.jpg"></head><script>)"
    R"(ytplayer.config = {"args": {"title": "Param title", "author": "Channel A", "ucid": "UC1", )"
    R"("length_seconds": "212", "threed_layout": "1", "ttsurl": "/api/timedtext?v=AAAAAAAAAAA", )"
    R"("caption_tracks": "n=English&u=%2Fapi%2Ftimedtext%3Fv%3DAAAAAAAAAAA%26lang%3Den&lc=en", )"
    R"("caption_translation_languages": "lc=fr&n=French"}};</script></html>)";

// The subtitle lists handed over (empty ones left out), each as lines.
std::vector<std::vector<std::string>> SubtitleLists(const PageRun& run) {
    // A list is judged by its first medium, which works because streams and subtitles are handed
    // over in separate lists.
    std::vector<std::vector<std::string>> lists;
    for (const auto& list : run.found)
        if (!list.empty() && sa::IsSubtitleMedium(*list.front())) lists.push_back(Subtitles(list));
    return lists;
}

TEST_F(SiteHosts, TheRunReadsTheOldStyleCaptionListUnlessSubtitlesAreOffOrFound) {
    const std::string tt = "https://www.deridod.test/api/timedtext?v=AAAAAAAAAAA&lang=en";
    // The player answer behind these routes has no captions, so the old-style list is the one
    // source of subtitles here. The options of the other two rows put the flags that
    // ParseSubtitles looks at into the context from the start.
    struct Case {
        const char* what;
        video_test::Props options;
        bool listAsked;
        std::vector<std::vector<std::string>> lists;
    } cases[] = {
        // The empty track list falls back to the list's own entries.
        {"read", {}, true, {{tt + " | English | en | - | -", tt + "&tlang=fr | French | fr | 1 | -"}}},
        {"no_subtitles", {{"no_subtitles", "true"}}, false, {}},
        {"found_subs", {{"found_subs", "true"}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto routes = SiteRoutes(kCaptionsPage);
        // A valid list with no track in it: the request succeeds, and the reader has to turn to
        // the page's own entries.
        routes["/api/timedtext"] = {{200, R"(<?xml version="1.0"?><transcript_list docid="1"></transcript_list>)"}};
        ApiPeer web(folder, *authority, kWebHost, routes);
        Use({&web});
        auto run = RunProvider(c.options);
        EXPECT_TRUE(run.error.empty()) << run.error;
        EXPECT_EQ(SubtitleLists(run), c.lists);
        std::vector<std::vector<std::pair<std::string, std::string>>> listQueries;
        for (const auto& seen : web.requests())
            if (seen.path == "/api/timedtext") listQueries.push_back(seen.query);
        if (c.listAsked)
            EXPECT_EQ(listQueries, (std::vector<std::vector<std::pair<std::string, std::string>>>{
                                       {{"v", "AAAAAAAAAAA"}, {"type", "list"}, {"asrs", "1"}}}));
        else
            EXPECT_TRUE(listQueries.empty());
    }
}

TEST_F(SiteHosts, TheRunHandsTheMetadataAndPageFactsOver) {
    ApiPeer web(folder, *authority, kWebHost, SiteRoutes(kCaptionsPage));
    Use({&web});
    // Runs the provider by hand instead of through RunProvider, because the properties are read
    // from the task's events and PageRun does not carry them.
    video_test::Task t;
    util::Url url;
    url.Parse(kWatch);
    auto provider = std::make_shared<extractor::DeridodPageProvider>(url, "Deridod");
    std::vector<std::pair<sa::Property, std::string>> properties;
    t.scheduler->Post([&] {
        Found found(*t.scheduler);
        found.FlushProperties();
        provider->Run(found);
    });
    ASSERT_TRUE(t.events->WaitEnded());
    {
        std::lock_guard lock(t.events->m);
        properties = t.events->properties;
    }
    std::map<sa::Property, std::string> byKind(properties.begin(), properties.end());
    EXPECT_EQ(byKind[sa::Property::title], "Param title");
    EXPECT_EQ(byKind[sa::Property::channel_title], "Channel A");
    EXPECT_EQ(byKind[sa::Property::channel_url], "https://www.deridod.test/channel/UC1");
    EXPECT_EQ(byKind[sa::Property::thumbnail_url], "https://img.deridod.test/og.jpg");
    // The page has no "live_playback", and "live" is still written, as "false". The length and the
    // 3D layout of the parameters end up as "duration" and "stereo_3d".
    EXPECT_EQ(ctx::GetProperty(*t.context, "live"), "false");
    EXPECT_EQ(ctx::GetProperty(*t.context, "duration"), "212");
    EXPECT_EQ(ctx::GetProperty(*t.context, "stereo_3d"), "1");
}

TEST_F(SiteHosts, EndToEndAShortLinkWithAStartTimeGivesTheItemItsMediaAndSubtitles) {
    // The page has no player configuration and no title. It adds the image and a date in words,
    // "Premiered Mar 5, 2021", which has to become 2021-03-05.
    const std::string page =
        R"(<html><head><meta property="og:image" content="https://img.deridod.test/t.jpg"></head><script>)"
        R"(var ytInitialData = {"contents": {"twoColumnWatchNextResults": {"results": {"results": {"contents": [)"
        R"({"videoPrimaryInfoRenderer": {"dateText": {"simpleText": "Premiered Mar 5, 2021"}}}]}}}}};</script></html>)";
    const std::string tt = "https://www.deridod.test/api/timedtext?v=AAAAAAAAAAA";
    const std::string answer =
        R"({"videoDetails": {"title": "Fixture title", "author": "Fixture channel", "channelId": "UCX"}, )"
        R"("streamingData": {"formats": [{"itag": 18, "url": "https://www.deridod.test/s/18", )"
        R"("mimeType": "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""}]}, )"
        R"("captions": {"playerCaptionsTracklistRenderer": {"captionTracks": [)"
        R"({"baseUrl": ")" + tt + R"(&lang=en", "name": {"simpleText": "English"}, "languageCode": "en", )"
        R"("vssId": ".en", "isTranslatable": true}, )"
        R"({"baseUrl": ")" + tt + R"(&lang=de", "name": {"simpleText": "Deutsch"}, "languageCode": "de", "kind": "asr"}], )"
        R"("translationLanguages": [{"languageCode": "fr", "languageName": {"simpleText": "French"}}]}}})";
    const std::string transcript = R"(<?xml version="1.0" encoding="utf-8"?><transcript>)"
                                   R"(<text start="1" dur="2.5">Hello there</text>)"
                                   R"(<text start="4.25" dur="1.5">Second &amp; last</text></transcript>)";
    ApiPeer web(folder, *authority, kWebHost,
                std::map<std::string, std::vector<Reply>>{{"/watch", {{200, page}}},
                                                          {page::player_api_path, {{200, answer}}},
                                                          {"/api/timedtext", {{200, transcript}}}});
    Use({&web});

    service_impl_single_t<extractor::DeridodPageFactory> factory;
    util::Url shortLink;
    // The id is in the path and the time in "t". GetUrl shows the ordinary watch address without
    // the time, and the canonical URL adds it again as "&t=90".
    shortLink.Parse("https://deridod-short.test/AAAAAAAAAAA?t=90");
    auto provider = factory.Create(shortLink, true);
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->GetUrl().ToString(), kWatch);
    EXPECT_EQ(provider->GetCanonicalUrl().ToString(), std::string(kWatch) + "&t=90");

    // Keeps every list the task reports, the captions job's among them.
    struct Lists : video_test::RecordingEvents {
        void MediaFound(int64_t task, const sa::MediaList& media) override {
            {
                std::lock_guard lock(m);
                found.push_back(media);
            }
            RecordingEvents::MediaFound(task, media);
        }
        std::vector<sa::MediaList> found;
    };
    video_test::LogRecorder log;
    video_test::Task t;
    auto events = std::make_shared<Lists>();
    t.events = events;
    // Replaces the task's scheduler with one that reports to Lists. t.events is changed along with
    // it, because WaitEnded and the properties below are read through that pointer.
    t.scheduler = std::make_unique<task::Scheduler>(t.context, util::abort::never(), events, 7);
    t.scheduler->Post([&] {
        Found analysis(*t.scheduler);
        analysis.FlushProperties();
        provider->Run(analysis);
    });
    ASSERT_TRUE(t.events->WaitEnded());
    std::vector<sa::MediaList> found;
    {
        std::lock_guard lock(events->m);
        found = events->found;
    }
    std::map<sa::Property, std::string> properties;
    {
        std::lock_guard lock(t.events->m);
        properties.insert(t.events->properties.begin(), t.events->properties.end());
    }
    // The whole map is compared, so a property too many fails as well. Title and channel come from
    // the player answer, the date and the image from the page.
    EXPECT_EQ(properties, (std::map<sa::Property, std::string>{
                              {sa::Property::title, "Fixture title"},
                              {sa::Property::channel_title, "Fixture channel"},
                              {sa::Property::channel_url, "https://www.deridod.test/channel/UCX"},
                              {sa::Property::upload_date, "2021-03-05"},
                              {sa::Property::thumbnail_url, "https://img.deridod.test/t.jpg"},
                          }));
    // The captions job hands its list beside the page's streams.
    std::vector<std::string> subtitles;
    std::size_t streams = 0;
    for (const auto& list : found) {
        if (!list.empty() && sa::IsSubtitleMedium(*list.front()))
            for (const auto& line : Subtitles(list)) subtitles.push_back(line);
        else
            streams += list.size();
    }
    // Format 18 is the only one in the answer, and neither the page nor the answer names a
    // manifest.
    EXPECT_EQ(streams, 1u);
    EXPECT_EQ(subtitles, (std::vector<std::string>{tt + "&lang=en | English | en | 0 | true",
                                                   tt + "&lang=de | Deutsch | de | 2 | -",
                                                   tt + "&lang=en&tlang=fr | French | fr | 1 | -"}));
    EXPECT_EQ(ctx::GetProperty(*t.context, "found_subs"), "true");
    const auto lines = log.lines();
    // The line with the counts can stand anywhere in the log. Each of the three tracks has another
    // origin, so each count is 1.
    const auto counted = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Subtitles: ") != std::string::npos;
    });
    ASSERT_NE(counted, lines.end()) << ::testing::PrintToString(lines);
    for (const char* origin : {"Regular (1)", "Auto-generated (1)", "Auto-translated (1)"})
        EXPECT_NE(counted->find(origin), std::string::npos) << *counted;
    // No caption list of the old kind, so no timed-text request.
    EXPECT_EQ(Paths(web), (std::vector<std::string>{"/watch", page::player_api_path}));

    // The "en" item downloads as SubRip with the cues of the same text as
    // WebVTT converted by ffmpeg.
    sa::MediaPtr english;
    for (const auto& list : found)
        for (const auto& item : list)
            if (ctx::GetProperty(item->props, "url") == tt + "&lang=en") english = item;
    // The download below needs the medium, so the test stops here when it was not found.
    ASSERT_TRUE(english);
    const std::string srt = folder / "en.srt";
    {
        video_test::Task download;
        download.scheduler->Post([&] {
            download.scheduler->GetCallback().DownloadSubtitles(util::Utf8ToUtf16(srt), english);
        });
        ASSERT_TRUE(download.events->WaitEnded());
    }
    // The times are those of the transcript, start and start plus duration: 1 + 2.5 = 3.5 and 4.25
    // + 1.5 = 5.75. The "&amp;" of the XML is a plain "&" here.
    std::ofstream(folder / "en.vtt") << "WEBVTT\n\n00:00:01.000 --> 00:00:03.500\nHello there\n\n"
                                        "00:00:04.250 --> 00:00:05.750\nSecond & last\n";
    video_test::command_output("ffmpeg -nostdin -v error -y -i '" + (folder / "en.vtt") + "' '" +
                               (folder / "en-ref.srt") + "' 2>&1");
    // The cue lines of a SubRip file: times and texts, numbers and blanks left out.
    auto cues = [](const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // A byte-order mark in front of the first cue number would keep that line from being
            // seen as digits and dropped.
            if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            // A cue text made of digits alone would be dropped too; the fixture has none.
            if (line.empty() || std::all_of(line.begin(), line.end(), ::isdigit)) continue;
            lines.push_back(line);
        }
        return lines;
    };
    const auto ours = cues(srt);
    // Two cues with a line of times and a line of text each. The count keeps two empty files from
    // passing as equal.
    EXPECT_EQ(ours.size(), 4u) << ::testing::PrintToString(ours);
    EXPECT_EQ(ours, cues(folder / "en-ref.srt"));
}

} // namespace

// The lyrics source with the plug-in's own analysis: an item's caption
// listed from the watch page's player answer, chosen by the component and
// loaded as LRC text from the site's transcript.
TEST_F(SiteHosts, EndToEndTheLyricsSourceListsAnItemsCaptionAndLoadsItAsLrc) {
    const std::string transcript =
        R"(<?xml version="1.0" encoding="utf-8"?><transcript>)"
        R"(<text start="1" dur="2">first</text><text start="5" dur="1.5">second</text>)"
        R"(</transcript>)";
    // The player's answer with formats (so the first client's is taken) and one caption track.
    const std::string tracks = Renderer(R"("captionTracks": [)" + Track("en", "") + "]");
    // Joins two JSON objects as text: the player answer without its last brace, a comma, the
    // captions object without its outer braces, and a new closing brace.
    const std::string captions =
        kPlayerAnswer.substr(0, kPlayerAnswer.size() - 1) + ", " + tracks.substr(1, tracks.size() - 2) + "}";
    ApiPeer web(
        folder, *authority, kWebHost,
        std::map<std::string, std::vector<Reply>>{{"/watch", {{200, kConfigPage}}},
                                                  {page::player_api_path, {{200, captions}}},
                                                  {"/api/timedtext", {{200, transcript, 0, "text/xml"}}}});
    Use({&web});
    // The "Lyrics3" repository comes with the start-up stages.
    static const bool started = [] {
        // Inside a static initialiser, so the stages run once in this process even when the test
        // is repeated.
        for (uint32_t stage : {0u, 10u, 20u, 30u})
            video_test::run_stage(stage);
        return true;
    }();
    ASSERT_TRUE(started);
    service_ptr_t<sa::SiteAnalysis> analysis = std_api_get<sa::SiteAnalysis>();
    service_ptr_t<zu::lyrics::LyricSource> source =
        new service_impl_t<zu::lyrics::LyricSource>(analysis.get_ptr());
    lyrics::search_record record;
    // The prefix "zu+" in front of the page's address marks an item of the plug-in; the test of
    // the built module passes the same form.
    record.location = std::string("zu+") + kWatch;
    ASSERT_TRUE(source->prepare_search(record, service_ptr()));
    fake_lyrics::Sink sink;
    video_test::LogRecorder log;
    ASSERT_TRUE(source->search(record, service_ptr(), service_ptr_t<lyrics::result_sink>(&sink)))
        << ::testing::PrintToString(Paths(web)) << ::testing::PrintToString(log.matching("lyrics3"));
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink.entries[0].Calls().front(), "5:2");
    const std::string chosen = sink.entries[0].private_data;
    // Two lines, the caption's address and the form of its text. The container below is built from
    // this string alone, so it has to hold what load needs.
    EXPECT_EQ(chosen, kTrackBase + "&lang=en\ntranscript");

    fake_lyrics::Container container(chosen);
    ASSERT_TRUE(source->load(service_ptr_t<lyrics::lyric_container>(&container), service_ptr(), 1));
    // LRC lines carry start times only, so the end of a cue is written as an empty line. "first"
    // runs from 1 to 1 + 2 = 3 seconds, hence the blank at 00:03. The text opens with an empty
    // line at 0, and the end of the last cue is not written.
    EXPECT_EQ(container.Lyric(), "[00:00.00]\n[00:01.00]first\n[00:03.00]\n[00:05.00]second\n");
    // No manifest is requested, although the page and the answer name one each: listing captions
    // needs the page and the player API, and loading needs the transcript.
    EXPECT_EQ(Paths(web), (std::vector<std::string>{"/watch", page::player_api_path, "/api/timedtext"}));
}

// The same through the built module: the lyrics component's stand-in asks
// for an item's lyrics and receives the LRC text.
TEST_F(SiteHosts, EndToEndTheBuiltModuleGivesTheLyricsComponentAnItemsCaptionAsLrc) {
    const std::string transcript = R"(<?xml version="1.0" encoding="utf-8"?><transcript>)"
                                   R"(<text start="1" dur="2">first</text><text start="5" dur="1.5">second</text>)"
                                   R"(</transcript>)";
    const std::string tracks = Renderer(R"("captionTracks": [)" + Track("en", "") + "]");
    const std::string captions =
        kPlayerAnswer.substr(0, kPlayerAnswer.size() - 1) + ", " + tracks.substr(1, tracks.size() - 2) + "}";
    ApiPeer web(folder, *authority, kWebHost,
                std::map<std::string, std::vector<Reply>>{{"/watch", {{200, kConfigPage}}},
                                                          {page::player_api_path, {{200, captions}}},
                                                          {"/api/timedtext", {{200, transcript, 0, "text/xml"}}}});
    const std::string profile = folder / "profile";
    std::filesystem::create_directories(profile);
    const std::string config = folder / "settings.json";
    std::ofstream(config) << "{}";
    const std::string out = folder / "host.out";
    // The program gets the peer's mapping and the test certificate as arguments, followed by the
    // command and the item. Its output goes to a file that is read back, so a failure can show it.
    const int rc = kvtest::runProgram({VIDEO_OUTSIDE_HOST, DERIDOD_MODULE, profile, config, web.mapping,
                                       authority->certificate(), "lyrics-of", std::string("zu+") + kWatch},
                                      out);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(rc, 0) << text.str();
    // The program prints the line break inside the result's data as "|", so the data is the same
    // address and form as in the test above, and so is the LRC text. refs=0 expects that no
    // reference to the sink or the container is left after the call.
    EXPECT_EQ(text.str(), "prepare=1\nsearch=1\nsink refs=0 results=1\n"
                          "result calls=5:2,2:1,4:0,1:8EDBF85B-CF70-4A81-8EF6-E481687ADE25|3,0:a|b|c data=" +
                              kTrackBase + "&lang=en|transcript\n"
                                           "load=1 refs=0\n[00:00.00]\n[00:01.00]first\n[00:03.00]\n[00:05.00]second\n");
    EXPECT_EQ(Paths(web), (std::vector<std::string>{"/watch", page::player_api_path, "/api/timedtext"}));
}
