// The third site's page extractor, the main site's web search and the scan
// of text pages for embedded video addresses, against python3 TLS peers on
// loopback that play the sites' hosts under their own names (the connect-to
// hook and a test CA made at test time) and record every request. The
// program runs itself in a private network namespace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tasks/site_analysis.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/base64.h"
#include "plugins/video/core/text/language.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extractors/deridod/deridod_init.h"
#include "plugins/video/feeds/messages/ssc_deridod_web.pb.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/plugin_constants.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/direct_jobs.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/testing/site_peer.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/tasks/extractors.h"
#include "plugins/video/ytdl/sites/link_scanner.h"
#include "plugins/video/ytdl/sites/s3_site.h"
#include "plugins/video/ytdl/sites/web_search.h"
#include "sdk/service/service.h"

namespace {

namespace extractor = task::extractor;
namespace json = util::json;
using SitePeer = site_peer::ApiPeer;

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

// Records what the extractors report. Media posted for probing are kept,
// not probed.
class Recording : public task::Callback {
public:
    using Callback::Callback;
    void AddResultLine(int32_t kind, const std::string& text) override {
        {
            // The lock covers the record alone and is released before the base call. A std::mutex
            // cannot be taken twice by one thread, so a base call that reported again through this
            // object would otherwise deadlock.
            std::lock_guard lock(m);
            lines.emplace_back(kind, text);
        }
        Callback::AddResultLine(kind, text);
    }
    bool SetProperty(sa::Property kind, const std::string& text) override {
        // The base decides first whether the value is taken. Only the first value taken for a kind
        // is kept, so a later source that wrongly overrode an earlier one would not show up as a
        // changed entry here.
        const bool taken = Callback::SetProperty(kind, text);
        std::lock_guard lock(m);
        if (taken && !properties.count(kind)) properties[kind] = text;
        return taken;
    }
    void OnMediaFound(const sa::MediaList& media) override {
        {
            std::lock_guard lock(m);
            found.push_back(media);
        }
        Callback::OnMediaFound(media);
    }
    // Does not call the base, unlike the other overrides, so the invented media addresses of the
    // fixtures are not requested. The list holds exactly what PostRenditions built.
    void AddMedium(const sa::MediaPtr& medium) override {
        std::lock_guard lock(m);
        probes.push_back(medium);
    }
    void Redirect(const std::string& url) override {
        {
            // Recorded before the base call, because that call leaves by throwing task::Redirected
            // and nothing after it would run.
            std::lock_guard lock(m);
            redirects.push_back(url);
        }
        Callback::Redirect(url);
    }

    // Guards the containers below. An extractor may report from the threads of its side fetches as
    // well as from its own.
    std::mutex m;
    std::vector<std::pair<int32_t, std::string>> lines;
    std::map<sa::Property, std::string> properties;
    std::vector<sa::MediaList> found;
    sa::MediaList probes;
    std::vector<std::string> redirects;
};

// What one run left behind.
struct Outcome {
    std::vector<std::pair<int32_t, std::string>> lines;
    std::map<sa::Property, std::string> properties;
    std::vector<sa::MediaList> found;
    sa::MediaList probes;
    std::vector<std::string> redirects;
    // The text of an exception that left the body; it stays empty after a clean end and after a
    // redirect, which has its own flag.
    std::string error;
    bool redirected = false;
    // The task context's "referer" once the task has ended, whether it came in with the options or
    // was set by the run.
    std::optional<std::string> referer;
    std::vector<std::string> log;

    std::vector<std::string> Lines(int32_t kind) const {
        std::vector<std::string> texts;
        for (const auto& [k, text] : lines)
            if (k == kind) texts.push_back(text);
        // The lines of one kind in the order they were reported, so a comparison with a vector
        // checks both number and order.
        return texts;
    }
};

// Runs body as a job of a task with the options, with a recording callback.
Outcome InTask(const video_test::Props& options,
               const std::function<void(Recording&, ctx::MutableImplMT&)>& body) {
    Outcome out;
    // Declared before the task, so it records from the task's first message and is destroyed after
    // the task.
    video_test::LogRecorder log;
    video_test::Task t(options);
    // The job captures the locals by reference, so this function must not return before the task
    // has ended; the wait below sees to that.
    t.scheduler->Post([&] {
        Recording recording(*t.scheduler);
        try {
            // A redirect is a normal way for a scan to end, so it gets a handler of its own and
            // does not count as an error.
            body(recording, *t.context);
        } catch (const task::Redirected&) {
            out.redirected = true;
        } catch (const std::exception& e) {
            out.error = e.what();
        }
        // The containers are copied out because the recording callback dies with the job, while
        // the tests look at the outcome afterwards.
        std::lock_guard lock(recording.m);
        out.lines = recording.lines;
        out.properties = recording.properties;
        out.found = recording.found;
        out.probes = recording.probes;
        out.redirects = recording.redirects;
    });
    std::unique_lock lock(t.events->m);
    // The job's results are read only after the task's end event. The 120 seconds are a ceiling
    // for a hanging run, and the condition wakes the wait as soon as the task is done.
    EXPECT_TRUE(t.events->cv.wait_for(lock, std::chrono::seconds(120), [&] { return !t.events->ended.empty(); }));
    lock.unlock();
    out.referer = ctx::GetProperty(*t.context, "referer");
    for (const auto& record : log.records()) out.log.push_back(record.message);
    return out;
}

class Sites : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // A proxy taken from the environment would draw the requests away from the loopback peers.
        video_test::clear_proxy_environment();
        inet::StartManager();
        // SetUp runs before each test, but the hook that sets the consent cookies is added once
        // per process, by the first initialisation of this static.
        static bool once = [] {
            inet::TheManager().AddTaskDefaults(&extractor::DeridodInit::SetConsentCookies);
            return true;
        }();
        (void)once;
        // Built in the test's own folder, which is declared before it and so outlives it.
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
        // The interface language the search requests name ("hl").
        util::SetUserUiLocaleOverride("en_US.UTF-8");
        if (!TheMultiLanguage().IsLoaded()) TheMultiLanguage().Reload();
    }
    void TearDown() override {
        // Disarms a launch failure that a test may have armed, so that it cannot hit the next
        // test's fetches.
        extractor::FailLaunchForTest(0);
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
    }
    // Sends the hosts of the given peers to their loopback ports and makes the client trust the
    // test authority. A test may call it again to put new peers in the place of earlier ones under
    // the same host names.
    void Use(const std::vector<const SitePeer*>& peers) {
        std::vector<std::string> map;
        for (const auto* p : peers) map.push_back(p->mapping);
        inet::SetTestNetworkHooks(map, authority->certificate());
    }
    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
};

// ---- third site: factory ----------------------------------------------------

TEST(S3Factory, TellsVideoAddressesApartAndReadsTheStart) {
    video_test::core();
    service_impl_single_t<extractor::S3Factory> factory;
    // No value in provider means that the factory has to refuse the address. An empty canonical
    // means that the canonical address equals the provider's; it is spelled out where a start
    // position adds a query, as in "#t=90s" giving "?t=90s".
    struct Case {
        const char* url;
        bool sure;
        std::optional<std::string> provider;
        double start = 0;
        std::string canonical = {};
    } cases[] = {
        {"http://www.s3video.test/channels/name", false, "https://www.s3video.test/channels/name"},
        {"http://www.s3video.test/channels/name#t=90s", false, "https://www.s3video.test/channels/name#t=90s", 90,
         "https://www.s3video.test/channels/name?t=90s#t=90s"},
        {"https://www.s3video.test/12345", true, "https://www.s3video.test/12345"},
        {"https://player.s3video.test/video/12345", true, "https://www.s3video.test/12345"},
        {"https://other.s3video.test/embed/video/777?x=1", true, "https://www.s3video.test/777"},
        {"https://www.s3video.test/channels/name/12345", true, std::nullopt},
        {"https://www.s3video.test/video/abc", true, std::nullopt},
        {"https://www.s3video.test/", true, std::nullopt},
        {"https://s3videox.test/12345", true, std::nullopt},
        {"https://nots3video.test/12345", false, std::nullopt},
        {"https://www.s3video.test.other/12345", false, std::nullopt},
        {"https://www.s3video.test/12345#t=90s", true, "https://www.s3video.test/12345", 90,
         "https://www.s3video.test/12345?t=90s"},
        {"https://www.s3video.test/12345#T=7S", true, "https://www.s3video.test/12345", 7,
         "https://www.s3video.test/12345?t=7s"},
        {"https://www.s3video.test/12345#t=1m30s", true, "https://www.s3video.test/12345", 0},
    };
    for (const auto& c : cases) {
        auto provider = factory.Create(UrlOf(c.url), c.sure);
        // Checks both directions, an unexpected provider as well as a missing one, and guards the
        // dereference of c.provider below.
        ASSERT_EQ(bool(provider), bool(c.provider)) << c.url;
        if (!provider) continue;
        EXPECT_EQ(provider->GetUrl().ToString(), *c.provider) << c.url;
        EXPECT_EQ(provider->GetStartTime(), c.start) << c.url;
        EXPECT_EQ(provider->GetCanonicalUrl().ToString(), c.canonical.empty() ? *c.provider : c.canonical) << c.url;
    }
    EXPECT_EQ(factory.GetName(), inet::constants::S3Name());

    // A start position set later is rounded half away from zero and joins
    // an existing query.
    auto provider = factory.Create(UrlOf("https://www.s3video.test/12345"), true);
    provider->SetStartTime(12.5);
    EXPECT_EQ(provider->GetCanonicalUrl().ToString(), "https://www.s3video.test/12345?t=13s");
    auto lenient = factory.Create(UrlOf("https://www.s3video.test/channels/x?a=1"), false);
    // 4.4 rounds down to 4, and because the address already has a query, the start is joined with
    // "&" instead of "?".
    lenient->SetStartTime(4.4);
    EXPECT_EQ(lenient->GetCanonicalUrl().ToString(), "https://www.s3video.test/channels/x?a=1&t=4s");
}

TEST(S3Tables, CodecsAndThumbnails) {
    const int32_t plain = av_get_pix_fmt("yuv420p");
    const int32_t hdr = av_get_pix_fmt("yuv420p10le");
    // If both names gave the same number, the checks below could not tell an HDR entry from a
    // plain one.
    ASSERT_NE(hdr, plain);
    // Id 101 stands in two lists, and 105 in both lists of "hevc", so the table shows which
    // listing wins. The text "102" and the fraction 1.5 must leave no entry.
    const auto table = extractor::s3_site::CodecTable(json::read(R"({
        "av1": [101, "102", 1.5], "avc": [101, 18446744073709551615],
        "hevc": {"hdr": [103, 105], "sdr": [104, 105]}})").get_obj());
    struct Case {
        int64_t id;
        std::string codec;
        int32_t pixFmt;
    } cases[] = {
        {101, "h264", plain}, // avc is filled after av1
        {103, "h265", hdr},
        {104, "h265", plain},
        {105, "h265", plain}, // "/sdr" comes after "/hdr"
        {int64_t(uint64_t(18446744073709551615ULL)), "h264", plain},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(table.count(c.id)) << c.id;
        EXPECT_EQ(table.at(c.id).codec, c.codec) << c.id;
        EXPECT_EQ(table.at(c.id).pixFmt, c.pixFmt) << c.id;
    }
    EXPECT_FALSE(table.count(102)); // a string is no file id
    // The ids left are 101, 103, 104, 105 and the wrapped -1. A sixth entry would mean that the
    // text or the fraction had been let in.
    EXPECT_EQ(table.size(), 5u);
    // A plain "hevc" list is the non-HDR source.
    const auto plainHevc = extractor::s3_site::CodecTable(json::read(R"({"hevc": [7]})").get_obj());
    EXPECT_EQ(plainHevc.at(7).pixFmt, plain);

    // Names are compared as numbers: "1280" beats "640", although it sorts first as text. "0640"
    // and "640" are equal, and the first one stays. "base" is no number, and "0" is not positive.
    struct Thumbs {
        const char* thumbs;
        std::optional<std::string> chosen;
    } thumbs[] = {
        {R"({"640": "a", "1280": "b", "base": "c"})", "1280"},
        {R"({"0640": "a", "640": "b"})", "0640"},
        {R"({"0": "a", "base": "c"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& t : thumbs)
        EXPECT_EQ(extractor::s3_site::BestThumbnailName(json::read(t.thumbs).get_obj()), t.chosen) << t.thumbs;
}

// ---- third site: runs -------------------------------------------------------

const std::string kS3Web = site::s3_web_host;
// The player configuration comes from a host of its own, so the tests run two peers and can check
// the requests to each separately.
const std::string kS3Player = site::s3_player_host;

// Of the five progressive entries three become media. The fourth has no "url" and the fifth is no
// object, so both drop out. The second gives its id as text and a width without a height, and the
// third has neither id nor size. The title and the length of 77 differ from those of the API text,
// so a test can tell which source was used.
const std::string kPlayerPage = R"(<html><script>var config = {"request": {"files": {"progressive": [
    {"url": "https://cdn.s3video.test/1080.mp4", "id": 103, "width": 1920, "height": 1080, "fps": 30, "mime": "video/mp4"},
    {"url": "https://cdn.s3video.test/720.mp4", "id": "101", "width": 1280},
    {"url": "https://cdn.s3video.test/plain.mp4"},
    {"id": 102, "width": 640, "height": 360},
    "not an object"]}, "file_codecs": {"av1": [101], "avc": [101], "hevc": {"hdr": [103]}}},
    "video": {"title": "Player title", "duration": 77, "thumbs": {"640": "https://i.s3video.test/640.jpg",
    "1280": "https://i.s3video.test/1280.jpg", "base": "https://i.s3video.test/base.jpg"}}};</script></html>)";
// Holds every value that the run reads from the API except a thumbnail, which leaves the image to
// the player configuration.
const std::string kApiXml = "<videos><video><title>API title</title><description>About it</description>"
                            "<stats_number_of_likes>5</stats_number_of_likes>"
                            "<stats_number_of_plays>50</stats_number_of_plays><user_name>Owner</user_name>"
                            "<upload_date>2024-05-06 07:08:09</upload_date><duration>213</duration></video></videos>";
// Just a title and an image, the last resorts for these two properties; there is no description in
// it.
const std::string kWebPage = R"(<html><head><meta property="og:title" content="Web title">)"
                             R"(<meta property="og:image" content="https://i.s3video.test/og.jpg"></head></html>)";

Outcome RunS3(const std::string& url, const video_test::Props& options = {}) {
    return InTask(options, [&](Recording& callback, ctx::MutableImplMT&) {
        service_impl_single_t<extractor::S3Factory> factory;
        // Asked loosely, so the provider keeps the path as given and the run has to find the id
        // itself. With a sure factory a channel address would be refused at this point.
        auto provider = factory.Create(UrlOf(url), false);
        // A failed ASSERT inside the lambda leaves the lambda only; the outcome then comes back
        // empty, and the failure is still recorded.
        ASSERT_TRUE(provider);
        provider->Run(callback);
    });
}

TEST_F(Sites, S3RunReadsThePlayerThenThePageAndTheApiAndPostsEachRendition) {
    SitePeer player(folder, *authority, kS3Player, {{"/video/12345", {{200, kPlayerPage}}}});
    // Both answer slowly, so that the second request, sent beside the first,
    // arrives while the first is being answered.
    SitePeer web(folder, *authority, kS3Web,
                 {{"/12345", {{200, kWebPage, 3.0}}},
                  {"/api/v2/video/12345.xml", {{200, kApiXml, 3.0, "text/xml"}}}});
    Use({&player, &web});
    const auto run = RunS3("https://www.s3video.test/12345");
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_TRUE(run.lines.empty()) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(player.paths(), std::vector<std::string>{"/video/12345"});
    const auto webRequests = web.requests();
    ASSERT_EQ(webRequests.size(), 2u);
    // Keyed by path, because the two requests are sent side by side and may arrive in either
    // order.
    std::map<std::string, int64_t> active;
    for (const auto& r : webRequests) active[r.path] = r.active;
    EXPECT_EQ(active.size(), 2u);
    EXPECT_EQ(active.count("/12345"), 1u);
    EXPECT_EQ(active.count("/api/v2/video/12345.xml"), 1u);
    // Whichever came second found the other one in flight.
    EXPECT_EQ(webRequests[1].active, 1) << webRequests[1].path;

    // The whole map is compared, so an additional property fails the test too. The title is the
    // API's and not the player's or the page's, the image is the player's largest, and the upload
    // time is cut down to its day.
    EXPECT_EQ(run.properties, (std::map<sa::Property, std::string>{
                                  {sa::Property::title, "API title"},
                                  {sa::Property::description, "About it"},
                                  {sa::Property::like_count, "5"},
                                  {sa::Property::view_count, "50"},
                                  {sa::Property::channel_title, "Owner"},
                                  {sa::Property::thumbnail_url, "https://i.s3video.test/1280.jpg"},
                                  {sa::Property::upload_date, "2024-05-06"},
                              }));

    ASSERT_EQ(run.probes.size(), 3u);
    const int32_t hdr = av_get_pix_fmt("yuv420p10le");
    // An optional without a value means that the property must be absent, not merely empty. The
    // second rendition shows it: its lone width of 1280 gives neither width nor height. Its id
    // "101" is listed under "av1" and "avc", and the later "avc" makes it h264.
    struct Expected {
        std::string url, codec;
        std::optional<std::string> pixFmt, width, height, framerate, formatName, mime;
    } expected[] = {
        {"https://cdn.s3video.test/1080.mp4", "h265", std::to_string(hdr), "-1920", "-1080", "-30", "mp4", "video/mp4"},
        {"https://cdn.s3video.test/720.mp4", "h264", std::to_string(av_get_pix_fmt("yuv420p")), std::nullopt,
         std::nullopt, std::nullopt, "mp4", std::nullopt},
        {"https://cdn.s3video.test/plain.mp4", "h264", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "mp4",
         std::nullopt},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const sa::Media& media = *run.probes[i];
        const auto& e = expected[i];
        EXPECT_EQ(ctx::GetProperty(media.props, "url"), e.url);
        EXPECT_EQ(ctx::GetProperty(media.props, "site"), inet::constants::S3Name());
        // The API's 213 seconds win over the player's 77, and the value is negated like the sizes
        // and the frame rate.
        EXPECT_EQ(sa::GetDuration(media.props), -213.0) << e.url;
        // The count is set to 0 at first and then follows the two streams that are added.
        EXPECT_EQ(ctx::GetProperty(media.props, "streams_count"), "2") << e.url;
        EXPECT_EQ(ctx::GetProperty(media.props, "format_name"), e.formatName) << e.url;
        EXPECT_EQ(ctx::GetProperty(media.props, "mime_type"), e.mime) << e.url;
        ASSERT_EQ(media.streams.size(), 2u) << e.url;
        const auto& video = media.streams[0];
        EXPECT_EQ(ctx::GetMediaTypeOpt(video, "media_type"), 0) << e.url;
        EXPECT_EQ(ctx::GetProperty(video, "codec_name"), e.codec) << e.url;
        EXPECT_EQ(ctx::GetProperty(video, "pix_fmt"), e.pixFmt) << e.url;
        EXPECT_EQ(ctx::GetProperty(video, "width"), e.width) << e.url;
        EXPECT_EQ(ctx::GetProperty(video, "height"), e.height) << e.url;
        EXPECT_EQ(ctx::GetProperty(video, "framerate"), e.framerate) << e.url;
        EXPECT_EQ(ctx::GetMediaTypeOpt(media.streams[1], "media_type"), 1) << e.url;
        // The player configuration names no audio codec, so each rendition gets the same assumed
        // one.
        EXPECT_EQ(ctx::GetProperty(media.streams[1], "codec_name"), "aac") << e.url;
    }
}


TEST_F(Sites, S3IdFromTheCanonicalLinkFetchesThePageOnce) {
    // The requested address ends in 12345 as well, but the run looks at the first segment alone.
    // As "channels" is not numeric, the id has to come from this link.
    const std::string page = R"(<html><head><link rel="canonical" href="https://www.s3video.test/12345">)"
                             R"(<meta property="og:title" content="Web title"></head></html>)";
    SitePeer player(folder, *authority, kS3Player, {{"/video/12345", {{200, kPlayerPage}}}});
    SitePeer web(folder, *authority, kS3Web,
                 {{"/channels/staff/12345", {{200, page}}}, {"/api/v2/video/12345.xml", {{200, kApiXml}}}});
    Use({&player, &web});
    const auto run = RunS3("https://www.s3video.test/channels/staff/12345");
    EXPECT_TRUE(run.error.empty()) << run.error;
    EXPECT_EQ(player.paths(), std::vector<std::string>{"/video/12345"});
    // The page is asked for once, although both the id and the fallback metadata need it. The
    // order is fixed here, since the API address cannot be built before the id is known.
    EXPECT_EQ(web.paths(), (std::vector<std::string>{"/channels/staff/12345", "/api/v2/video/12345.xml"}));
    EXPECT_EQ(run.probes.size(), 3u);

    // A canonical link without digits: no id, nothing more is asked.
    SitePeer player2(folder, *authority, kS3Player, {{"/video/12345", {{200, kPlayerPage}}}});
    // The page itself can be read, so the run ends for want of an id and not because of a failed
    // download.
    SitePeer web2(folder, *authority, kS3Web,
                  {{"/channels/staff", {{200, R"(<link rel="canonical" href="https://www.s3video.test/channels/staff">)"}}}});
    Use({&player2, &web2});
    const auto none = RunS3("https://www.s3video.test/channels/staff");
    // The player peer would have answered, so an empty list shows that the run did not even ask.
    EXPECT_TRUE(player2.paths().empty());
    EXPECT_EQ(web2.paths(), std::vector<std::string>{"/channels/staff"});
    EXPECT_TRUE(none.probes.empty());
    EXPECT_TRUE(none.properties.empty());
    EXPECT_TRUE(none.lines.empty());
}

TEST_F(Sites, S3MissingApiIsAnInfoLineAndTheTitleComesFromThePlayer) {
    SitePeer player(folder, *authority, kS3Player, {{"/video/12345", {{200, kPlayerPage}}}});
    // The peer has no route for the API address, which makes that request the one that fails with
    // a 404.
    SitePeer web(folder, *authority, kS3Web, {{"/12345", {{200, kWebPage}}}});
    Use({&player, &web});
    const auto run = RunS3("https://www.s3video.test/12345");
    EXPECT_TRUE(run.lines.empty()) << ::testing::PrintToString(run.lines);
    // The wanted text is looked for at the end of a line, and the line must be longer than it,
    // because the message is joined to a stage text in front.
    const auto notFound = std::count_if(run.log.begin(), run.log.end(), [](const std::string& line) {
        const std::string tail = "page not found on the server (error 404)";
        return line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    });
    EXPECT_EQ(notFound, 1) << ::testing::PrintToString(run.log);
    // The player's title takes over from the missing API. The page's "Web title" is the third
    // choice and must not show.
    EXPECT_EQ(run.properties.at(sa::Property::title), "Player title");
    EXPECT_EQ(run.properties.at(sa::Property::thumbnail_url), "https://i.s3video.test/1280.jpg");
    // The owner's name is read from the API text alone, so nothing replaces it here.
    EXPECT_FALSE(run.properties.count(sa::Property::channel_title));
    // The length of the player's video object.
    ASSERT_EQ(run.probes.size(), 3u);
    // Without the API text the length comes from the player's 77 seconds.
    EXPECT_EQ(sa::GetDuration(run.probes[0]->props), -77.0);

    // A failed player configuration: every later error is reported, and no
    // media is made.
    SitePeer badPlayer(folder, *authority, kS3Player, {{"/other", {{200, ""}}}});
    SitePeer web2(folder, *authority, kS3Web, {{"/12345", {{200, kWebPage}}}});
    Use({&badPlayer, &web2});
    const auto failed = RunS3("https://www.s3video.test/12345");
    // Two requests fail but one warning is expected. The player's failure is kept quiet by its
    // validator, and it makes the API's 404, an info line above, a reported error.
    EXPECT_EQ(failed.Lines(sa::Notification::WARNING).size(), 1u) << ::testing::PrintToString(failed.lines);
    EXPECT_TRUE(failed.probes.empty());
    // With neither API text nor player configuration, title and image come from the page's og
    // tags.
    EXPECT_EQ(failed.properties.at(sa::Property::title), "Web title");
    EXPECT_EQ(failed.properties.at(sa::Property::thumbnail_url), "https://i.s3video.test/og.jpg");
}

TEST_F(Sites, S3RefererIsTheCanonicalUrlAndGoesWithEveryRequest) {
    SitePeer player(folder, *authority, kS3Player, {{"/video/12345", {{200, kPlayerPage}}}});
    SitePeer web(folder, *authority, kS3Web,
                 {{"/12345", {{200, kWebPage}}}, {"/api/v2/video/12345.xml", {{200, kApiXml}}}});
    Use({&player, &web});
    const std::string from = "https://pages.test/embedding.html";
    const auto run = RunS3("https://www.s3video.test/12345", {{"referer", from}});
    // The embedding page is reported as the canonical address, and the text must be passed on
    // unchanged.
    EXPECT_EQ(run.Lines(sa::Notification::CANONICAL), std::vector<std::string>{from});
    auto seen = player.requests();
    for (const auto& r : web.requests()) seen.push_back(r);
    // One request for the player page, one for the web page and one for the API. The count makes
    // sure that the loop below does not pass over a missing request.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) EXPECT_EQ(r.Header("Referer"), from) << r.path;
}

TEST_F(Sites, S3AFailedLaunchWaitsForTheFetchAlreadyRunning) {
    SitePeer player(folder, *authority, kS3Player, {{"/video/12345", {{200, kPlayerPage}}}});
    SitePeer web(folder, *authority, kS3Web,
                 {{"/12345", {{200, kWebPage, 1.0}}}, {"/api/v2/video/12345.xml", {{200, kApiXml}}}});
    Use({&player, &web});
    std::vector<std::string> endedAtReturn;
    const auto run = InTask({}, [&](Recording& callback, ctx::MutableImplMT&) {
        service_impl_single_t<extractor::S3Factory> factory;
        // The sure factory gives "/12345", so the id is read from the path and the web page is
        // still to be fetched. That makes it the first launch and the API fetch the second.
        auto provider = factory.Create(UrlOf("https://www.s3video.test/12345"), true);
        extractor::FailLaunchForTest(2); // the API fetch
        try {
            provider->Run(callback);
        } catch (...) {
            // Taken at the moment the exception leaves Run. The page's answer takes a second, so
            // its being finished here shows that the run waited for it before unwinding.
            endedAtReturn = web.ended();
            // Thrown on, so that InTask puts the message into the outcome's error.
            throw;
        }
    });
    // This is the system's text for EAGAIN, the error with which a thread that cannot be started
    // is reported.
    EXPECT_NE(run.error.find("Resource temporarily unavailable"), std::string::npos) << run.error;
    EXPECT_EQ(endedAtReturn, std::vector<std::string>{"/12345"});
    // The failed launch sent nothing: the API address was not asked for.
    EXPECT_EQ(web.paths(), std::vector<std::string>{"/12345"});
    EXPECT_TRUE(run.probes.empty());
}

// ---- web search -------------------------------------------------------------

const std::string kWebHost = std::string("www.") + site::site_domain;

std::string Video(int n) {
    // The number runs through the whole entry: 3 gives the id "vid3", the title "Video 3" in two
    // parts that the reader has to join, and the length "1:03", which is 63 seconds. The last
    // digit alone goes into the length, so 13 gives "1:03" too.
    const std::string id = "vid" + std::to_string(n);
    return R"({"videoRenderer": {"videoId": ")" + id + R"(", "title": {"runs": [{"text": "Video "}, {"text": ")" +
           std::to_string(n) + R"("}]}, "lengthText": {"simpleText": "1:0)" + std::to_string(n % 10) + R"("}}})";
}

// A results page whose data holds items (JSON texts), in the given form.
std::string ResultsPage(const std::vector<std::string>& items, bool windowForm = true,
                        const std::string& extra = {}) {
    std::string list;
    for (const auto& item : items) list += (list.empty() ? "" : ",") + item;
    // The list of sections starts with a plain text, which the reader has to step over to reach
    // the real section. The extra text is pasted into the root object, so it must start with its
    // own comma.
    const std::string data = R"({"contents": {"twoColumnSearchResultsRenderer": {"primaryContents": )"
                             R"({"sectionListRenderer": {"contents": ["skipped", {"itemSectionRenderer": {"contents": [)" +
                             list + "]}}]}}}}" + extra + "}";
    // The data may be assigned to a window member or to a plain variable; the flag picks the form,
    // and the tests use both.
    return std::string("<html><script>") + (windowForm ? R"(window["ytInitialData"] = )" : "var ytInitialData = ") +
           data + ";</script></html>";
}

std::vector<std::string> Videos(int count) {
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) items.push_back(Video(i));
    return items;
}

Outcome RunSearch(const std::string& url) {
    return InTask({}, [&](Recording& callback, ctx::MutableImplMT&) {
        // Goes through the registered feed factories and not through one made here, so this also
        // checks that the search address finds its provider.
        auto provider = extractor::FindFeedProvider(UrlOf(url), true);
        ASSERT_TRUE(provider) << url;
        provider->Run(callback);
    });
}

std::string Url(const sa::Media& media) {
    // An empty text for a missing address lets a comparison fail with a message.
    return ctx::GetProperty(media.props, "url").value_or("");
}

util::QueryParams QueryOf(const std::string& url) {
    return util::QueryParams::Parse(UrlOf(url).query());
}

TEST(WebSearchFactory, TakesItsSearchUrlsOnly) {
    video_test::core();
    service_impl_single_t<extractor::DeridodWebSearchFactory> factory;
    EXPECT_EQ(factory.GetName(), "Deridod: Search (WEB)");
    auto provider = factory.Create(UrlOf("search://deridod.web?query=a%20b&ssc=CAE."));
    ASSERT_TRUE(provider);
    // The canonical address keeps the filters as given.
    EXPECT_EQ(provider->GetCanonicalUrl().ToString(), site::site_results_url + "?search_query=a+b&sp=CAE.");
    // A different search host, an https address and a subdomain of the right host must each be
    // refused, so both the scheme and the exact host count.
    for (const char* other : {"search://deridod.api?query=a", "https://deridod.web/?query=a", "search://x.deridod.web?query=a"})
        EXPECT_FALSE(factory.Create(UrlOf(other))) << other;
}

TEST_F(Sites, WebSearchPagesOfTwentyWithTheirNextPage) {
    // Three replies are given out in turn to the same path: a full page in the window form, a full
    // page in the variable form, and a short page of nine.
    SitePeer web(folder, *authority, kWebHost,
                 {{"/results", {{200, ResultsPage(Videos(20))}, {200, ResultsPage(Videos(20), false)},
                                {200, ResultsPage(Videos(9))}}}});
    Use({&web});
    const auto first = RunSearch("search://deridod.web?query=cats");
    EXPECT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.properties.at(sa::Property::title), "cats");
    // One list holds the twenty entries; the next page follows as a second list with a single
    // entry.
    ASSERT_EQ(first.found.size(), 2u);
    ASSERT_EQ(first.found[0].size(), 20u);
    const sa::Media& entry = *first.found[0][3];
    EXPECT_EQ(Url(entry), site::site_watch_url + "?v=vid3");
    EXPECT_EQ(ctx::GetProperty(entry.props, "feed_item"), "true");
    EXPECT_EQ(ctx::GetProperty(entry.props, "site"), "Deridod");
    EXPECT_EQ(sa::GetMediaProperty(entry, sa::Property::title), "Video 3");
    // The length text of entry 3 is "1:03", thus 60 + 3 seconds.
    EXPECT_EQ(sa::GetDuration(entry.props), 63.0);
    ASSERT_EQ(first.found[1].size(), 1u);
    const std::string next = Url(*first.found[1][0]);
    EXPECT_EQ(ctx::GetProperty(first.found[1][0]->props, "feed_item"), "true");
    // The next page is again a search address, so the test can run it as it stands. It carries the
    // query, the page size and the new position.
    auto query = QueryOf(next);
    EXPECT_EQ(UrlOf(next).scheme(), "search");
    EXPECT_EQ(UrlOf(next).host(), "deridod.web");
    EXPECT_EQ(query.Get("ssc"), "SBQ=");
    EXPECT_EQ(query.Get("pos"), "20");
    EXPECT_EQ(query.Get("limit"), "20");
    EXPECT_EQ(query.Get("query"), "cats");

    const auto second = RunSearch(next);
    ASSERT_EQ(second.found.size(), 2u);
    EXPECT_EQ(second.found[0].size(), 20u);
    const std::string third = Url(*second.found[1][0]);
    // The position moves on by 20 with each page, from 20 to 40, and the filter text changes along
    // with it.
    EXPECT_EQ(QueryOf(third).Get("pos"), "40");
    EXPECT_EQ(QueryOf(third).Get("ssc"), "SCg=");

    const auto last = RunSearch(third);
    // Nine entries bring no next page, so one list is all. Ten still bring one in the filter test
    // below.
    ASSERT_EQ(last.found.size(), 1u);
    EXPECT_EQ(last.found[0].size(), 9u);

    const auto seen = web.requests();
    ASSERT_EQ(seen.size(), 3u);
    // The list is compared with its order. An empty filter is sent as an empty "sp", and "hl"
    // follows the interface language set in SetUp.
    EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{
                                 {"search_query", "cats"}, {"sp", ""}, {"hl", "en"}}));
    // The filter text handed out with the next page reaches the site unchanged when that page is
    // run.
    EXPECT_EQ(seen[1].Query("sp"), "SBQ=");
    EXPECT_EQ(seen[2].Query("sp"), "SCg=");
}

TEST_F(Sites, WebSearchStartedRunsAsAJobOfTheTask) {
    SitePeer web(folder, *authority, kWebHost, {{"/results", {{200, ResultsPage(Videos(12))}}}});
    Use({&web});
    video_test::Task t;
    auto provider = extractor::FindFeedProvider(UrlOf("search://deridod.web?query=q"), true);
    ASSERT_TRUE(provider);
    // Start is called inside a job of the task, so the search is posted while the task is still
    // running and the task's end waits for it.
    t.scheduler->Post([&] {
        provider->Start(t.scheduler->GetCallback());
        provider.reset(); // the job holds what it needs
    });
    std::unique_lock lock(t.events->m);
    ASSERT_TRUE(t.events->cv.wait_for(lock, std::chrono::seconds(120), [&] { return !t.events->ended.empty(); }));
    // Whole event texts are compared, so the single entry of the next page, which is a list of its
    // own, is not counted here.
    EXPECT_EQ(std::count(t.events->order.begin(), t.events->order.end(), "media 12"), 1)
        << ::testing::PrintToString(t.events->order);
    EXPECT_EQ(web.paths(), std::vector<std::string>{"/results"});
}

TEST_F(Sites, WebSearchFilterParameter) {
    struct Case {
        std::string ssc;
        std::string sp;
        // No value means that the run must offer no next page at all.
        std::optional<std::string> nextSsc;
    } cases[] = {
        // An order alone also asks for videos; the URL-safe form is read.
        // The next page keeps the filters as given, 20 further on.
        {"CAE.", "CAESAhAB", "CAFIFA=="},
        // An order with a result type is sent as it is.
        {"CAESAhAC", "CAESAhAC", "CAESAhACSBQ="},
        // Not base64: the raw text, and paging from an empty message.
        {"%%%", "%%%", "SBQ="},
        // Bytes that are no message: the raw text, and no next page.
        {"_w..", "_w..", std::nullopt},
    };
    for (const auto& c : cases) {
        SitePeer web(folder, *authority, kWebHost, {{"/results", {{200, ResultsPage(Videos(10))}}}});
        Use({&web});
        util::QueryParams search;
        // Built through the query class, so that a text like "%%%" is escaped and reaches the
        // provider as it was written.
        search.SetString("query", "q");
        search.SetString("ssc", c.ssc);
        const auto run = RunSearch("search://deridod.web?" + search.ToString());
        const auto seen = web.requests();
        ASSERT_EQ(seen.size(), 1u) << c.ssc;
        EXPECT_EQ(seen[0].Query("sp"), c.sp) << c.ssc;
        // Ten entries are enough for a next page, so a missing second list can only come from the
        // filter text.
        ASSERT_EQ(run.found.size(), c.nextSsc ? 2u : 1u) << c.ssc;
        EXPECT_EQ(run.found[0].size(), 10u) << c.ssc;
        if (c.nextSsc) {
            EXPECT_EQ(QueryOf(Url(*run.found[1][0])).Get("ssc"), *c.nextSsc) << c.ssc;
        }
    }
}

TEST_F(Sites, WebSearchEntriesOfEachRenderer) {
    // Six of the nine items can be used. The video without an id, the unknown renderer and the
    // empty object must drop out without disturbing the others.
    const std::string items[] = {
        R"({"videoRenderer": {"videoId": "v1", "title": {"simpleText": "One"},
            "descriptionSnippet": {"runs": [{"text": "About "}, {"text": "one"}]}, "lengthSeconds": "75",
            "lengthText": {"simpleText": "9:99"}, "ownerText": {"runs": [{"text": "Owner",
            "navigationEndpoint": {"browseEndpoint": {"canonicalBaseUrl": "/@owner"}}}]},
            "thumbnail": {"thumbnails": [{"url": "https://i.test/90.jpg", "height": 90},
                {"url": "https://i.test/180a.jpg", "height": 180}, {"url": "https://i.test/180b.jpg", "height": 180}]},
            "shortViewCountText": {"simpleText": "1.2K views"}, "publishedTimeText": {"simpleText": "2 days ago"}}})",
        R"({"videoRenderer": {"videoId": "v2", "lengthText": {"simpleText": "LIVE"},
            "ownerText": {"runs": [{"text": "Other", "navigationEndpoint": {"commandMetadata":
                {"webCommandMetadata": {"url": "/channel/UC2"}}}}]},
            "thumbnail": {"thumbnails": [{"url": "https://i.test/a.jpg", "height": 90}, {"url": "https://i.test/b.jpg"},
                {"url": "https://i.test/c.jpg", "height": 400}]}}})",
        R"({"videoRenderer": {"videoId": "v3", "lengthText": {"simpleText": "12:34"}}})",
        R"({"videoRenderer": {"title": {"simpleText": "no id"}}})",
        R"({"shelfRenderer": {"videoId": "ignored"}})",
        R"({})",
        R"({"playlistRenderer": {"playlistId": "PL1", "title": {"simpleText": "List"}, "videoCount": "12"}})",
        R"({"radioRenderer": {"playlistId": "RD1", "title": {"simpleText": "Mix"},
            "videoCountText": {"runs": [{"text": "50+ videos"}]}}})",
        R"({"channelRenderer": {"channelId": "UC9", "title": {"simpleText": "Chan"},
            "descriptionSnippet": {"simpleText": "A channel"}, "videoCountText": {"simpleText": "7 videos"}}})",
    };
    SitePeer web(folder, *authority, kWebHost,
                 {{"/results",
                   {{200, ResultsPage(std::vector<std::string>(std::begin(items), std::end(items)), false,
                                      R"(, "estimatedResults": "1234")")}}}});
    Use({&web});
    // The option changes the addresses of playlists, mixes and channels; everything else is
    // checked with the same expectations in both rounds.
    for (const bool ytdl : {false, true}) {
        const auto run = RunSearch(std::string("search://deridod.web?query=q") + (ytdl ? "&tf=ytdl" : ""));
        // The estimate of the whole search is reported as the feed's length, not the number of
        // entries on this page.
        EXPECT_EQ(run.Lines(sa::Notification::LENGTH), std::vector<std::string>{"1234"});
        ASSERT_EQ(run.found.size(), 1u); // 6 entries: no next page
        const auto& entries = run.found[0];
        ASSERT_EQ(entries.size(), 6u);
        using P = sa::Property;
        const auto meta = [](const sa::Media& m, P p) { return sa::GetMediaProperty(m, p); };
        // Videos are the same either way.
        EXPECT_EQ(Url(*entries[0]), site::site_watch_url + "?v=v1");
        EXPECT_EQ(meta(*entries[0], P::title), "One");
        EXPECT_EQ(meta(*entries[0], P::description), "About one");
        // The plain number of seconds wins over the length text, which is "9:99" here on purpose.
        EXPECT_EQ(sa::GetDuration(entries[0]->props), 75.0);
        EXPECT_EQ(meta(*entries[0], P::channel_title), "Owner");
        EXPECT_EQ(meta(*entries[0], P::channel_url), site::site_web_origin + std::string("/@owner"));
        // Two images share the greatest height of 180, and the first of them is taken.
        EXPECT_EQ(meta(*entries[0], P::thumbnail_url), "https://i.test/180a.jpg");
        EXPECT_EQ(meta(*entries[0], P::view_count), "1.2K views");
        EXPECT_EQ(meta(*entries[0], P::upload_date), "2 days ago");
        // "LIVE" is no length, so no duration may be set; a 0 would fail here as well, since the
        // optional would then hold a value.
        EXPECT_FALSE(sa::GetDuration(entries[1]->props));
        EXPECT_EQ(meta(*entries[1], P::channel_url), site::site_web_origin + std::string("/channel/UC2"));
        // The expected image is the one that gives no height at all, ahead of the one with 400.
        EXPECT_EQ(meta(*entries[1], P::thumbnail_url), "https://i.test/b.jpg");
        // "12:34" is 12 * 60 + 34 seconds.
        EXPECT_EQ(sa::GetDuration(entries[2]->props), 754.0);

        const std::string playlist = site::site_playlist_url + "?list=PL1";
        const std::string mix = site::site_playlist_url + "?list=RD1";
        const std::string channel = site::site_channel_url + "UC9";
        // Builds the expected address for the outside program: the full web address travels as one
        // escaped query parameter.
        const auto pseudo = [](const std::string& url) {
            util::QueryParams q;
            q.SetString("url", url);
            return "playlist://youtube-dl?" + q.ToString();
        };
        EXPECT_EQ(Url(*entries[3]), ytdl ? pseudo(playlist) : "playlist://deridod.test?id=PL1");
        EXPECT_EQ(meta(*entries[3], P::title), "List");
        EXPECT_EQ(meta(*entries[3], P::item_count), "12");
        EXPECT_EQ(Url(*entries[4]), ytdl ? pseudo(mix) : "playlist://deridod.test?id=RD1");
        EXPECT_EQ(meta(*entries[4], P::item_count), "50+ videos");
        EXPECT_EQ(Url(*entries[5]), ytdl ? pseudo(channel) : "channel://deridod.test?id=UC9");
        // A channel entry is its own channel, so both addresses must agree in either form.
        EXPECT_EQ(meta(*entries[5], P::channel_url), Url(*entries[5]));
        EXPECT_EQ(meta(*entries[5], P::description), "A channel");
        EXPECT_EQ(meta(*entries[5], P::item_count), "7 videos");
        for (const auto& e : entries) {
            EXPECT_EQ(ctx::GetProperty(e->props, "feed_item"), "true");
            EXPECT_EQ(ctx::GetProperty(e->props, "site"), "Deridod");
        }
    }
}

TEST_F(Sites, WebSearchPageWithoutDataReportsNothing) {
    // The replies in turn: a page without data, a page whose data cannot be parsed, and a page
    // with valid data that has an estimate but no result list.
    SitePeer web(folder, *authority, kWebHost,
                 {{"/results", {{200, "<html>no data</html>"}, {200, R"(<script>var ytInitialData = {broken</script>)"},
                                {200, R"(<script>var ytInitialData = {"estimatedResults": "5"};</script>)"}}}});
    Use({&web});
    for (int i = 0; i < 2; ++i) {
        const auto run = RunSearch("search://deridod.web?query=q");
        EXPECT_TRUE(run.found.empty()) << i;
        EXPECT_TRUE(run.lines.empty()) << i;
        EXPECT_TRUE(run.properties.empty()) << i;
    }
    // A page without the expected layout: no entries, the length still.
    const auto run = RunSearch("search://deridod.web?query=q");
    // One list that is empty, not no list: once the data has been read, the entries are reported
    // even when there are none.
    ASSERT_EQ(run.found.size(), 1u);
    EXPECT_TRUE(run.found[0].empty());
    EXPECT_EQ(run.Lines(sa::Notification::LENGTH), std::vector<std::string>{"5"});
}

// ---- the scan of text pages ----------------------------------------------

const std::string kPagesHost = "pages.test";
const std::string kPage = "https://pages.test/posts/one.html";

Outcome Scan(const video_test::Props& options = {}, const std::string& url = kPage) {
    // Calls the scan directly with the task's context, so no analysis and no extractor that might
    // take the page first is involved.
    return InTask(options, [&](Recording& callback, ctx::MutableImplMT& context) {
        extractor::ScanPageLinks(callback, context, UrlOf(url));
    });
}

TEST(LinkCandidates, ThePatternsAndTheirCompletion) {
    // The page is plain http, so the completed addresses show that the scheme is taken from the
    // page and not fixed to https.
    const util::Url http = UrlOf("http://pages.test/a/b.html");
    struct Case {
        std::string text;
        bool rootRelative;
        std::vector<std::string> found;
    } cases[] = {
        {R"({"u": "https:\/\/player.s3video.test\/video\/1"})", false, {"https://player.s3video.test/video/1"}},
        {R"(<iframe src="//player.s3video.test/video/2">)", false, {"http://player.s3video.test/video/2"}},
        {R"(<A HREF="HTTPS://WWW.S3VIDEO.TEST/3">x</A>)", false, {"HTTPS://WWW.S3VIDEO.TEST/3"}},
        {R"(<a href="/watch?v=x">)", false, {}},
        {R"(<a href="/watch?v=x">)", true, {"http://pages.test/watch?v=x"}},
        // Absolute links come first, then protocol-relative, then paths.
        {R"("/p" "//h.test/q" https://h.test/r)", true,
         {"https://h.test/r", "http://h.test/q", "http://pages.test/p", "http://pages.test//h.test/q"}},
        {"no links at all: http:/x.test and www.x.test/y", true, {}},
    };
    // The whole list is compared in order. With root-relative paths on, "//h.test/q" turns up
    // twice, once completed with the scheme and once as a path of the page's host; the factories
    // sort that out later.
    for (const auto& c : cases)
        EXPECT_EQ(extractor::FindLinkCandidates(c.text, http, c.rootRelative), c.found) << c.text;
}

TEST_F(Sites, ScanOneEmbeddedVideoRedirectsWithThePageAsReferer) {
    // The first page also holds a link that no factory takes, which must not turn one video into
    // several. The second writes the same player in plain and in escaped form, which must count as
    // one.
    const std::string pages[] = {
        // Inside a script string, slashes escaped.
        R"(<html><script>var p = {"player": "https:\/\/www.s2video.test\/embed\/video\/x7abc"};</script>)"
        R"(<a href="https://pages.test/other">other</a></html>)",
        // The same player twice.
        R"(<iframe src="https://www.s2video.test/embed/video/x7abc"></iframe>)"
        R"(<script>{"u": "https:\/\/www.s2video.test\/embed\/video\/x7abc"}</script>)",
    };
    for (const auto& page : pages) {
        SitePeer host(folder, *authority, kPagesHost, {{"/posts/one.html", {{200, page}}}});
        Use({&host});
        const auto run = Scan();
        EXPECT_TRUE(run.redirected) << run.error;
        // The address is handed over as found in the page with its slashes cleaned; turning it
        // into the canonical address is left to the factory that takes it.
        EXPECT_EQ(run.redirects, std::vector<std::string>{"https://www.s2video.test/embed/video/x7abc"});
        EXPECT_EQ(run.referer, kPage);
        EXPECT_TRUE(run.found.empty());
        EXPECT_TRUE(run.Lines(sa::Notification::FEED_URL).empty());
    }
}

TEST_F(Sites, ScanSeveralVideosMakeAFeed) {
    // Four links with three distinct addresses. The repeated one is dropped, and the one in
    // capitals is still recognised as a video of its own.
    const std::string page = R"(<html><body><a href="https://www.s3video.test/12345">one</a>)"
                             R"(<script>{"v": "https:\/\/www.s2video.test\/video\/x7abc"}</script>)"
                             R"(<a href="https://www.s3video.test/12345">one again</a>)"
                             R"(<A HREF="HTTPS://WWW.S3VIDEO.TEST/777">upper case</A></body></html>)";
    SitePeer host(folder, *authority, kPagesHost, {{"/posts/one.html", {{200, page}}}});
    Use({&host});
    const auto feed = Scan();
    // With more than one video the scan does not choose: it names the page itself as a feed and
    // leaves the context without a referer.
    EXPECT_FALSE(feed.redirected);
    EXPECT_EQ(feed.Lines(sa::Notification::FEED_URL), std::vector<std::string>{kPage});
    EXPECT_FALSE(feed.referer);
    EXPECT_TRUE(feed.found.empty());

    // Analysed as a feed: the entries in link order, the path as title.
    const auto entries = Scan({{"is_feed_url", "true"}});
    EXPECT_TRUE(entries.lines.empty()) << ::testing::PrintToString(entries.lines);
    ASSERT_EQ(entries.found.size(), 1u);
    // The second appearance of 12345 adds no entry.
    ASSERT_EQ(entries.found[0].size(), 3u);
    EXPECT_EQ(Url(*entries.found[0][0]), "https://www.s3video.test/12345");
    EXPECT_EQ(Url(*entries.found[0][1]), "https://www.s2video.test/video/x7abc");
    // The address keeps the spelling of the page; the capitals do not keep the factories from
    // taking it.
    EXPECT_EQ(Url(*entries.found[0][2]), "HTTPS://WWW.S3VIDEO.TEST/777");
    for (const auto& e : entries.found[0]) EXPECT_EQ(ctx::GetProperty(e->props, "streams_count"), "0");
    // The page has no og:title, so the path of its address stands in for the title.
    EXPECT_EQ(entries.properties.at(sa::Property::title), "/posts/one.html");
    EXPECT_FALSE(entries.referer);
}

TEST_F(Sites, ScanWithoutSupportedLinksReportsNothing) {
    // An absolute and a protocol-relative link, both to hosts that no factory takes.
    SitePeer host(folder, *authority, kPagesHost,
                  {{"/posts/one.html", {{200, R"(<a href="https://pages.test/x">x</a> "//cdn.test/y.js")"}}}});
    Use({&host});
    const auto run = Scan();
    EXPECT_FALSE(run.redirected);
    EXPECT_FALSE(run.referer);
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(run.found.empty());
    // No title either: the scan returns before it reads any og tags when no link is left.
    EXPECT_TRUE(run.properties.empty());

    // A page that cannot be read: its error, nothing else.
    const auto missing = Scan({}, "https://pages.test/missing.html");
    // The warning comes from the page fetch itself; the scan returns without a word of its own.
    EXPECT_EQ(missing.Lines(sa::Notification::WARNING).size(), 1u);
    EXPECT_FALSE(missing.referer);
    EXPECT_TRUE(missing.found.empty());
}

TEST_F(Sites, ScanOfALargePageFindsEveryLinkInOrder) {
    // One line just under 8 MiB with 10,000 distinct video links.
    constexpr int kLinks = 10000;
    std::string page;
    page.reserve(8 << 20);
    std::vector<std::string> links;
    for (int i = 0; i < kLinks; ++i) {
        // Distinct ids in a scattered order. 7919 has no common factor with 9000000, so no
        // remainder repeats within 10,000 steps, and adding 1000000 keeps each id at seven digits.
        // The largest product, 9999 * 7919, is about 79 million and fits an int.
        links.push_back("https://www.s2video.test/video/x" + std::to_string(1000000 + (i * 7919) % 9000000));
        std::string chunk = R"(<a href=")" + links.back() + R"(">video</a> )";
        // Filled up to 830 bytes per link, which makes 8,300,000 bytes in all, below the 8,388,608
        // of 8 MiB. The filling comes after a blank, so it cannot become part of an address.
        chunk.resize(830, 'x');
        page += chunk;
    }
    ASSERT_LT(page.size(), std::size_t(8 << 20));
    // The scan drops repeated addresses, so a repetition here would shift the comparison below.
    ASSERT_EQ(std::set<std::string>(links.begin(), links.end()).size(), std::size_t(kLinks));
    SitePeer host(folder, *authority, kPagesHost, {{"/posts/one.html", {{200, page}}}});
    Use({&host});
    const auto run = Scan({{"is_feed_url", "true"}});
    ASSERT_EQ(run.found.size(), 1u) << ::testing::PrintToString(run.lines);
    ASSERT_EQ(run.found[0].size(), std::size_t(kLinks));
    // Stops at the first difference, because one missing link would otherwise shift all later ones
    // and flood the output.
    for (int i = 0; i < kLinks; ++i) ASSERT_EQ(Url(*run.found[0][std::size_t(i)]), links[std::size_t(i)]) << i;
}

// ---- end to end --------------------------------------------------------------

// What the analysis service reports of its tasks.
struct ServiceRecorder {
    explicit ServiceRecorder(sa::SiteAnalysis& service)
        : media(service.ConnectMediaFound([this](int64_t, const sa::MediaList& list) {
              std::lock_guard lock(m);
              for (const auto& medium : list) found.push_back(medium);
          })),
          properties(service.ConnectPropertyChanged([this](int64_t, sa::Property kind, const std::string& text) {
              std::lock_guard lock(m);
              changed.emplace_back(kind, text);
          })) {}
    // The mutex and the two containers are declared before the connections. They are thus ready
    // when the first signal can arrive, and the connections are cut before they are destroyed.
    std::mutex m;
    sa::MediaList found;
    std::vector<std::pair<sa::Property, std::string>> changed;
    boost::signals2::scoped_connection media, properties;
};

TEST_F(Sites, EndToEndAPageEmbeddingAVideoPlaysTheVideo) {
    video_test::reset_all();
    const std::string root = folder / "www";
    std::filesystem::create_directories(root);
    // A real clip of five seconds, because this test has the analysis probe the medium for real
    // instead of recording it.
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=440 -t 5 -c:v libx264 "
                     "-pix_fmt yuv420p -c:a aac",
                     root + "/clip.mp4");
    // The web server may read the files under another account, so folders are opened for entering
    // and files for reading by everybody.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    ::chmod(folder.path().c_str(), 0755);
    kvtest::nginxServer nginx(folder.path(), root, "video/mp4 mp4;");
    const std::string clip = nginx.url("/clip.mp4");

    // The one rendition points at the clip on the local web server. Its id 1 is listed under
    // "avc".
    const std::string playerPage = R"(<script>var c = {"request": {"files": {"progressive": [{"url": ")" + clip +
                                   R"(", "id": 1, "width": 320, "height": 240, "fps": 25, "mime": "video/mp4"}]},)"
                                   R"( "file_codecs": {"avc": [1]}}, "video": {"title": "Player title"}};</script>)";
    // The announced length differs from the clip's, so that the measured
    // one shows that the clip was probed.
    const std::string api = "<videos><video><title>Fixture title</title><duration>9</duration></video></videos>";
    // The page holds the player as an ordinary frame, so the video can be found through the link
    // scan alone.
    const std::string embedding = R"(<html><body><p>Look:</p><iframe src="https://www.s3video.test/12345">)"
                                  R"(</iframe></body></html>)";
    SitePeer pages(folder, *authority, kPagesHost, {{"/posts/one.html", {{200, embedding, 0, "text/html"}}}});
    SitePeer player(folder, *authority, kS3Player, {{"/video/12345", {{200, playerPage}}}});
    SitePeer web(folder, *authority, kS3Web,
                 {{"/12345", {{200, kWebPage}}}, {"/api/v2/video/12345.xml", {{200, api, 0, "text/xml"}}}});
    Use({&pages, &player, &web});

    // Set by hand for this test and cleared again below, so that the scan job does not run in
    // tests that follow.
    task::SetScanPageLinksJob(&extractor::ScanPageLinksJob);
    // Turned on so that the posted rendition is opened and measured; the setting is put back after
    // the wait.
    settings::analysis_probe.set(true);
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    video_test::Recorder recorder(service);
    ServiceRecorder seen(service);
    auto options = std::make_shared<ctx::MutableImplMT>();
    options->Set("analyze_unsupported", "true");
    const int64_t task = service.StartAnalysis(kPage, options, util::abort::never());
    // Everything below depends on the finished analysis: the page, the scan, the redirect, the
    // site's run and the probe.
    ASSERT_TRUE(recorder.WaitFinished(task, std::chrono::seconds(180)));
    settings::analysis_probe.reset();
    task::SetScanPageLinksJob({});

    std::lock_guard lock(seen.m);
    // One rendition gives one medium. The error and warning lines are printed on failure, since
    // they tell at which step the chain broke.
    ASSERT_EQ(seen.found.size(), 1u) << ::testing::PrintToString(recorder.Lines(task, sa::Notification::ERROR))
                                     << ::testing::PrintToString(recorder.Lines(task, sa::Notification::WARNING));
    const sa::Media& media = *seen.found[0];
    EXPECT_EQ(ctx::GetProperty(media.props, "url"), clip);
    // The measured five seconds and not the nine that the API announces.
    EXPECT_NEAR(sa::MediaDuration(media), 5.0, 0.1);
    EXPECT_GT(std::stoll(ctx::GetProperty(media.props, "probe_size").value_or("0")), 0);
    // The API's title must be reported exactly once; the player's title is second choice and may
    // not replace it.
    EXPECT_EQ(std::count(seen.changed.begin(), seen.changed.end(),
                         std::make_pair(sa::Property::title, std::string("Fixture title"))),
              1)
        << ::testing::PrintToString(seen.changed);
    // The page is the video's canonical address and the referer of every
    // request of the video.
    EXPECT_EQ(recorder.Lines(task, sa::Notification::CANONICAL).back(), kPage);
    auto requests = player.requests();
    for (const auto& r : web.requests()) requests.push_back(r);
    // Player page, web page and API. The redirected analysis must send the embedding page as
    // referer with each of them.
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_EQ(r.Header("Referer"), kPage) << r.path;
    // The embedding page was the first thing asked of its host, so the video was reached through
    // it.
    EXPECT_EQ(pages.paths().front(), "/posts/one.html");
}

} // namespace
