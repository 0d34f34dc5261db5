// The second site: the load-time tables, the page factory and extractor, the
// feed factory and extractor, against python3 TLS peers on loopback that play
// the site's web and API hosts under their own names (test CA, connect-to
// hook) and record every request. The program runs itself in a private
// network namespace.
#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/plugin_constants.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/testing/site_peer.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/tasks/extractors.h"
#include "plugins/video/ytdl/s2_site.h"
#include "sdk/service/service.h"

namespace {

namespace extractor = task::extractor;
namespace json = util::json;
using site_peer::ApiPeer;
using site_peer::Reply;
using site_peer::Seen;

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

const std::string kWeb = site::s2_web_host;
const std::string kApi = site::s2_api_host;
// The canonical address of the sample video. The factory tests expect it from several other
// spellings, and the page tests run on it directly.
const std::string kVideo = "https://" + kWeb + "/video/x7abc";

// What an extractor hands to the analysis.
class Recorder : public task::Callback {
public:
    using Callback::Callback;
    // The overrides store what they get and do not call the base class, so reports stop here and
    // no analysis starts from them. The mutex covers reports that arrive from different threads.
    bool SetProperty(sa::Property kind, const std::string& text) override {
        std::lock_guard lock(m);
        properties.emplace_back(kind, text);
        return true;
    }
    void AddMedium(const sa::MediaPtr& medium) override {
        std::lock_guard lock(m);
        probes.push_back(medium);
    }
    void OnMediaFound(const sa::MediaList& media) override {
        std::lock_guard lock(m);
        // Every call is kept as a list of its own, so a test can tell an empty list that was
        // reported from no report at all, and items from the continuation that follows them.
        found.push_back(media);
    }
    void SetExpectedClipsCount(int32_t n) override {
        std::lock_guard lock(m);
        // Counts add up over several calls: three direct media and two variants give 5 in the page
        // test, however they are split.
        expected += n;
    }
    void AddResultLine(int32_t kind, const std::string& text) override {
        std::lock_guard lock(m);
        lines.emplace_back(kind, text);
    }
    // Gives the first value reported for the kind; a later one for the same kind is not seen. It
    // takes no lock, so call it when the run has finished reporting.
    std::optional<std::string> Property(sa::Property kind) {
        for (const auto& [k, v] : properties)
            if (k == kind) return v;
        return std::nullopt;
    }
    std::mutex m;
    std::vector<std::pair<sa::Property, std::string>> properties;
    std::vector<sa::MediaPtr> probes;
    std::vector<sa::MediaList> found;
    std::vector<std::pair<int32_t, std::string>> lines;
    int32_t expected = 0;
};

std::vector<std::string> S2Lines(video_test::LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& r : log.records())
        if (r.message.rfind("s2: ", 0) == 0) lines.push_back(r.message);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Get(const ctx::Context& bag, const std::string& key) {
    return ctx::GetProperty(bag, key).value_or("<none>");
}

const ctx::MutableImpl* Stream(const sa::Media& media, int type) {
    // The tests find the codec h264 under type 0, aac under type 1 and a subtitle's language under
    // type 3. They assert the pointer before dereferencing it.
    return sa::FirstStreamOfType(media, type);
}

class S2Hosts : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // Proxy settings from the environment would send requests away from the loopback peers, so
        // they are cleared before the manager starts.
        video_test::clear_proxy_environment();
        inet::StartManager();
        authority = std::make_unique<kvtest::testAuthority>(folder.path());
    }
    void TearDown() override {
        // Undoes the launch failure and the network hooks that a test may have left. Both outlive
        // the fixture object, so without this the next test would inherit them.
        extractor::FailLaunchForTest(0);
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
    }
    // Points the site's host names at the given peers and supplies the test authority's
    // certificate for their TLS. A test that makes a new peer for each case calls this again,
    // since the earlier mapping belongs to a peer that is gone.
    void Use(const std::vector<const ApiPeer*>& peers) {
        std::vector<std::string> map;
        for (const auto* p : peers)
            map.push_back(p->mapping);
        inet::SetTestNetworkHooks(map, authority->certificate());
    }
    // Declared before the authority, which is built on its path, so the folder is destroyed after
    // it.
    kvtest::tempFolder folder;
    std::unique_ptr<kvtest::testAuthority> authority;
};

// One page run on a fresh task.
struct PageRun {
    // The whole run happens inside the constructor. When it returns, the extractor is already
    // destroyed and the results are in the recorder; an exception from the run leaves through the
    // constructor.
    explicit PageRun(const std::string& url, video_test::Props props = {})
        : task(std::move(props)), recorder(*task.scheduler) {
        extractor::s2_site site(recorder, *task.context, UrlOf(url));
        site.Run();
    }
    // The order of these two members matters: the recorder is constructed from the task's
    // scheduler, so the task has to be initialised first.
    video_test::Task task;
    Recorder recorder;
};

// The argument lands in the head. With the default the page offers no title or thumbnail to fall
// back on, so what a test then sees comes from the metadata.
std::string Page(const std::string& og = "") {
    return "<html><head>" + og + "</head><body></body></html>";
}

} // namespace

// ---- load-time tables ----

TEST(PluginConstants, TheTablesAndTheirValues) {
    // Fills the tables, so it comes before the first read of them.
    inet::constants::Load();
    // Compares addresses, not contents: both names must give the same pattern object, so the
    // converter and the constants cannot drift apart.
    EXPECT_EQ(&inet::constants::LinkPattern(), &util::LinkPattern());
    struct Case {
        const char* text;
        std::optional<std::string> target;
    } cases[] = {
        {R"(<A HREF="x">t</A>)", "x"},
        {R"(<a href="">t</a>)", ""},
        {R"(<a class="c" href = "https://a.test/p?q=1">one</a> <a href="y">two</a>)", "https://a.test/p?q=1"},
        {R"(<a>no target</a>)", std::nullopt},
    };
    for (const auto& c : cases) {
        boost::smatch match;
        // The match keeps iterators into the text, so the text has to be a named string that
        // outlives it.
        const std::string text = c.text;
        const bool found = boost::regex_search(text, match, inet::constants::LinkPattern());
        // A link with an empty target matches and gives "", while an element without a target does
        // not match and gives none. The optional keeps the two apart.
        EXPECT_EQ(found ? std::optional<std::string>(match[1].str()) : std::nullopt, c.target) << c.text;
    }
    // The conversion replaces each whole link element by its target.
    EXPECT_EQ(util::HtmlToText(R"(see <A HREF="https://a.test/x">t</A> now)", true, {}),
              "see https://a.test/x now");

    // The whole map is compared, so an extra or missing kind fails as well. The order of names
    // within a text counts too, because the text is sent to the API as it is.
    EXPECT_EQ(inet::constants::s2_feed_types(),
              (std::map<std::string, std::string>{
                  {"channel", "name,description,created_time"},
                  {"playlist",
                   "name,owner.screenname,description,created_time,videos_total,thumbnail_url,owner.url,"
                   "owner.avatar_720_url,owner.avatar_480_url,owner.avatar_360_url,owner.avatar_240_url,"
                   "owner.cover_url"},
                  {"user", "screenname,description,created_time,videos_total,views_total,avatar_720_url,"
                           "avatar_480_url,avatar_360_url,avatar_240_url,cover_url,url"},
              }));
    EXPECT_EQ(inet::constants::S2Name(), "S2");
    EXPECT_EQ(inet::constants::S3Name(), "S3");
    EXPECT_EQ(inet::constants::HlsStreamTag(), "#EXT-X-STREAM-INF:");
}

// ---- page factory ----

TEST(S2PageFactory, VideoAddressesBecomeTheCanonicalAddress) {
    video_test::core();
    service_impl_single_t<extractor::S2PageFactory> factory;
    EXPECT_EQ(factory.GetName(), "S2");
    const std::string main = site::s2_main_domain, shortDomain = site::s2_short_domain;
    // With totallySure false, an address on the site without a video id is still accepted and kept
    // as it is; with true it is refused. A foreign host is refused either way, as is one that
    // merely ends in the site's domain, like "x" directly before it. The word "video" matches in
    // any letter case, but the id keeps its case: "/VIDEO/X7ABC" becomes "/video/X7ABC". Text
    // after the underscore is dropped.
    struct Case {
        std::string url;
        bool totallySure;
        std::optional<std::string> provider;
    } cases[] = {
        {"https://" + main + "/embed/video/x7abc", true, kVideo},
        {"https://" + shortDomain + "/x7abc", true, kVideo},
        {"https://" + kWeb + "/video/x7abc_title-words", true, kVideo},
        {"https://" + kWeb + "/VIDEO/X7ABC", true, "https://" + kWeb + "/video/X7ABC"},
        {"https://" + kWeb + "/someone", false, "https://" + kWeb + "/someone"},
        {"https://" + kWeb + "/someone", true, std::nullopt},
        {"https://other.test/video/x7abc", false, std::nullopt},
        {"https://other.test/video/x7abc", true, std::nullopt},
        {"https://x" + main + "/video/x7abc", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto provider = factory.Create(UrlOf(c.url), c.totallySure);
        // Stops at the first mismatch, so the expected address below is dereferenced just when
        // there is one.
        ASSERT_EQ(bool(provider), bool(c.provider)) << c.url << " " << c.totallySure;
        if (provider) {
            EXPECT_EQ(provider->GetUrl().ToString(), *c.provider) << c.url;
            EXPECT_EQ(provider->GetCanonicalUrl().ToString(), *c.provider) << c.url;
        }
    }
}

TEST(S2PageExtractor, AnAddressWithoutIdIsLoggedAndNothingReported) {
    video_test::LogRecorder log;
    // No peer or network manager is set up, because the run ends before it makes a request. The
    // log recorder is created first, since the line is written while this constructor runs.
    PageRun run("https://" + kWeb + "/someone");
    EXPECT_EQ(S2Lines(log), std::vector<std::string>{"s2: no id in url"});
    EXPECT_TRUE(run.recorder.properties.empty());
    EXPECT_TRUE(run.recorder.found.empty());
    EXPECT_TRUE(run.recorder.probes.empty());
}

// ---- page extractor ----

TEST_F(S2Hosts, BothRequestsCarryTheCookieAndAQualityTableBecomesMedia) {
    // An HLS master of two variants, made by ffmpeg, served by the web host.
    const std::string hls = folder / "hls";
    std::filesystem::create_directories(hls);
    // Maps the same picture and tone twice to get two variants: the first at 320x240, the second
    // scaled to 160x120. The variants go into the folders v0 and v1, and the master playlist
    // refers to them by relative paths.
    video_test::command_output(
        "cd '" + hls +
        "' && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 "
        "-f lavfi -i sine -t 1 -map 0:v -map 1:a -map 0:v -map 1:a -s:v:1 160x120 "
        "-c:v libx264 -pix_fmt yuv420p -c:a aac -f hls -hls_playlist_type vod "
        "-master_pl_name master.m3u8 -var_stream_map 'v:0,a:0 v:1,a:1' v%v/index.m3u8 2>&1");
    std::ifstream in(hls + "/master.m3u8");
    ASSERT_TRUE(in) << "ffmpeg made no master playlist";
    std::stringstream master;
    master << in.rdbuf();
    // Without this tag the playlist would list no variants, and the later count of media would
    // fail for a reason that is hard to see.
    ASSERT_NE(master.str().find("#EXT-X-STREAM-INF:"), std::string::npos) << master.str();

    const std::string media = "https://media.test";
    // The qualities cover one case each. "auto" has two masters, of which the first is read. "380"
    // offers a playlist and an mp4, and the mp4 is taken. "1080" has just webm, "hd" is not a
    // number, and "240" holds an entry without a type and one without a URL; these give no media.
    // Of the subtitles, "fr" has two addresses, "de" has a number for an address and "en_US" is
    // not a plain two-letter code; just "en" is expected to remain.
    const std::string meta = R"({"title": "Meta title", "duration": 213, "created_time": 86400,
        "posters": {"720": "https://i.test/720.jpg", "480": "https://i.test/480.jpg"},
        "owner": {"screenname": "Owner", "url": "https://)" +
                             kWeb + R"(/owner"},
        "qualities": {
          "auto": [{"type": "application/x-mpegURL", "url": "https://)" +
                             kWeb + R"(/hls/master.m3u8"},
                   {"type": "application/x-mpegURL", "url": "https://)" +
                             kWeb + R"(/second.m3u8"}],
          "380": [{"type": "application/x-mpegURL", "url": ")" +
                             media + R"(/380.m3u8"},
                  {"type": "video/mp4", "url": ")" +
                             media + R"(/380.mp4"}],
          "720": [{"type": "video/mp4", "url": ")" +
                             media + R"(/720.mp4"}],
          "1080": [{"type": "video/webm", "url": ")" +
                             media + R"(/1080.webm"}],
          "0": [{"type": "video/mp4", "url": ")" +
                             media + R"(/0.mp4"}],
          "hd": [{"type": "video/mp4", "url": ")" +
                             media + R"(/hd.mp4"}],
          "240": [{"url": ")" +
                             media + R"(/x"}, {"type": "video/mp4"}]},
        "subtitles": {"data": {
          "en": {"urls": ["https://)" +
                             kWeb + R"(/en.srt"]},
          "fr": {"urls": ["https://)" +
                             kWeb + R"(/a.srt", "https://)" + kWeb + R"(/b.srt"]},
          "de": {"urls": [7]},
          "en_US": {"urls": ["https://)" +
                             kWeb + R"(/us.srt"]}}}})";
    // Replies are scripted by path. The second master has none, as the run is expected not to ask
    // for it.
    ApiPeer web(folder, *authority, kWeb,
                std::map<std::string, std::vector<Reply>>{{"/video/x7abc", {{200, Page()}}},
                                                          {"/player/metadata/video/x7abc", {{200, meta}}},
                                                          {"/hls/master.m3u8", {{200, master.str()}}}});
    Use({&web});
    video_test::LogRecorder log;
    PageRun run(kVideo);
    auto& r = run.recorder;

    // Both requests, each with the cookie.
    auto seen = web.requests();
    // At least three, not exactly three, so a repeated read of the master is allowed. The set of
    // paths below pins down which addresses were asked for.
    ASSERT_GE(seen.size(), 3u);
    std::set<std::string> paths;
    for (const auto& s : seen) {
        paths.insert(s.path);
        // The cookie is demanded of the page and the metadata requests; the playlist is left out
        // of the check.
        if (s.path != "/hls/master.m3u8") {
            EXPECT_NE(s.Header("Cookie").find("ff=off"), std::string::npos)
                << s.path << " " << s.Header("Cookie");
        }
    }
    EXPECT_EQ(paths,
              (std::set<std::string>{"/video/x7abc", "/player/metadata/video/x7abc", "/hls/master.m3u8"}));

    EXPECT_EQ(r.Property(sa::Property::title), "Meta title");
    EXPECT_EQ(r.Property(sa::Property::thumbnail_url), "https://i.test/720.jpg");
    EXPECT_EQ(r.Property(sa::Property::channel_title), "Owner");
    EXPECT_EQ(r.Property(sa::Property::channel_url), "https://" + kWeb + "/owner");
    // 86400 seconds after the epoch is exactly one day, hence 1970-01-02.
    EXPECT_EQ(r.Property(sa::Property::upload_date), "1970-01-02");

    // Qualities 0, 380, 720 (1080 has only webm), then the master's two variants.
    ASSERT_EQ(r.probes.size(), 5u);
    // The label is not simply copied into the height: 380 gives 480, 720 gives 720 and 0 gives
    // none. Heights and the duration taken from metadata are expected with a minus sign, so 213
    // seconds reads "-213".
    struct Expected {
        std::string url, mime, height;
    } expected[] = {{media + "/0.mp4", "video/mp4", "<none>"},
                    {media + "/380.mp4", "video/mp4", "-480"},
                    {media + "/720.mp4", "video/mp4", "-720"}};
    // The media come in ascending numeric order although the metadata lists 380, 720, 1080 and
    // then 0. The variants of "auto" follow last, although "auto" stands first there.
    for (std::size_t i = 0; i < 3; ++i) {
        const sa::Media& m = *r.probes[i];
        EXPECT_EQ(Get(m.props, "url"), expected[i].url);
        EXPECT_EQ(Get(m.props, "mime_type"), expected[i].mime);
        EXPECT_EQ(Get(m.props, "site"), "S2");
        EXPECT_EQ(Get(m.props, "duration"), "-213");
        ASSERT_TRUE(Stream(m, 0)) << i;
        EXPECT_EQ(Get(*Stream(m, 0), "codec_name"), "h264");
        EXPECT_EQ(Get(*Stream(m, 0), "height"), expected[i].height);
        ASSERT_TRUE(Stream(m, 1)) << i;
        EXPECT_EQ(Get(*Stream(m, 1), "codec_name"), "aac");
    }
    for (std::size_t i = 3; i < 5; ++i) {
        EXPECT_EQ(Get(r.probes[i]->props, "site"), "S2");
        // The master names its variants by relative paths, so a correct result starts with the
        // folder of the master's own address.
        EXPECT_EQ(Get(r.probes[i]->props, "url").rfind("https://" + kWeb + "/hls/", 0), 0u)
            << Get(r.probes[i]->props, "url");
    }
    // Three direct files plus two variants.
    EXPECT_EQ(r.expected, 5);

    // One subtitle list: "en" alone.
    ASSERT_EQ(r.found.size(), 1u);
    ASSERT_EQ(r.found[0].size(), 1u);
    const sa::Media& sub = *r.found[0][0];
    EXPECT_EQ(Get(sub.props, "url"), "https://" + kWeb + "/en.srt");
    EXPECT_EQ(Get(sub.props, "format_name"), "srt");
    EXPECT_EQ(Get(sub.props, "streams_count"), "1");
    ASSERT_TRUE(Stream(sub, 3));
    EXPECT_EQ(Get(*Stream(sub, 3), "language_tag"), "en");

    const auto lines = S2Lines(log);
    EXPECT_TRUE(Has(lines, "s2: unexpected type: video/webm"));
    EXPECT_TRUE(Has(lines, "s2: quality has no type"));
    EXPECT_TRUE(Has(lines, "s2: quality has no url"));
    // The line for "hd" is logged although no medium comes of it, so the log shows that the entry
    // was looked at.
    EXPECT_TRUE(Has(lines, "s2: processing quality: hd"));
    EXPECT_FALSE(Has(lines, "s2: no meta duration"));
    // Only the first master is read.
    for (const auto& s : seen)
        EXPECT_NE(s.path, "/second.m3u8");
}

TEST_F(S2Hosts, AMetadataErrorEndsTheRunWithNothingReported) {
    // Just the page has a scripted reply, so the metadata request is the one that fails.
    ApiPeer web(folder, *authority, kWeb,
                std::map<std::string, std::vector<Reply>>{{"/video/x7abc", {{200, Page()}}}});
    Use({&web});
    video_test::LogRecorder log;
    PageRun run(kVideo);
    EXPECT_TRUE(Has(S2Lines(log), "s2: failed to download pages"));
    EXPECT_TRUE(run.recorder.properties.empty());
    EXPECT_TRUE(run.recorder.found.empty());
    EXPECT_TRUE(run.recorder.probes.empty());
    // Both requests were made, so the metadata failure did not keep the page from being fetched. A
    // good page alone still leads to no report.
    EXPECT_EQ(web.requests().size(), 2u);
}

TEST_F(S2Hosts, MetadataFieldsAndTheirFallbacks) {
    struct Case {
        std::string meta;
        std::string page;
        video_test::Props props;
        std::optional<std::string> title, date, duration;
        std::vector<std::string> lines;
        // A run reports one subtitle list even when it is empty; zero lists are expected when
        // subtitles are switched off. The two cases must stay distinct.
        std::size_t subtitleLists, probes;
    } cases[] = {
        // A time that is not a number is taken as missing; the media stay.
        {R"({"title": "T", "created_time": "abc", "duration": 0,
             "qualities": {"720": [{"type": "video/mp4", "url": "https://m.test/a.mp4"}]}})",
         Page(),
         {},
         "T",
         std::nullopt,
         "<none>",
         {"s2: unexpected meta time: abc"},
         1,
         1},
        // No title in the metadata: the page's title; no duration at all.
        {R"({"qualities": {"720": [{"type": "video/mp4", "url": "https://m.test/a.mp4"}]}})",
         Page(R"(<meta property="og:title" content="Page title">)"),
         {},
         "Page title",
         std::nullopt,
         "<none>",
         {"s2: no meta title", "s2: no meta time", "s2: no meta duration"},
         1,
         1},
        // Subtitles switched off: no list at all; an empty list otherwise.
        {R"({"title": "T", "duration": "213", "subtitles": {"data": {"en": {"urls": ["https://s.test/en.srt"]}}},
             "qualities": {"480": [{"type": "application/x-mpegURL", "url": "https://m.test/a.m3u8"}]}})",
         Page(),
         {{"no_subtitles", "true"}},
         "T",
         std::nullopt,
         "-213",
         {},
         0,
         1},
        {R"({"title": "T", "qualities": {}})",
         Page(),
         {},
         "T",
         std::nullopt,
         "<none>",
         {"s2: no html thumbnail"},
         1,
         0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The index of the case is added to failure messages, because the cases have no names.
        SCOPED_TRACE(n++);
        ApiPeer web(
            folder, *authority, kWeb,
            std::map<std::string, std::vector<Reply>>{{"/video/x7abc", {{200, c.page}}},
                                                      {"/player/metadata/video/x7abc", {{200, c.meta}}}});
        // The peer is new in each round, so the host mapping has to be set again before the run.
        Use({&web});
        video_test::LogRecorder log;
        PageRun run(kVideo, c.props);
        auto& r = run.recorder;
        EXPECT_EQ(r.Property(sa::Property::title), c.title);
        EXPECT_EQ(r.Property(sa::Property::upload_date), c.date);
        EXPECT_EQ(r.found.size(), c.subtitleLists);
        if (!r.found.empty()) {
            // No case is expected to deliver a subtitle. Where a list is reported, it has to be an
            // empty one.
            EXPECT_TRUE(r.found[0].empty());
        }
        // Ends the test on a mismatch, as the first medium is read right below.
        ASSERT_EQ(r.probes.size(), c.probes);
        if (c.probes) {
            // The expected duration is compared when there is a medium to carry it; the last case
            // has none.
            EXPECT_EQ(Get(r.probes[0]->props, "duration"), *c.duration);
        }
        const auto lines = S2Lines(log);
        for (const auto& line : c.lines)
            EXPECT_TRUE(Has(lines, line)) << line << "\n" << ::testing::PrintToString(lines);
    }
}

TEST_F(S2Hosts, ThePageAndTheMetadataAreFetchedAtTheSameTime) {
    // Each reply takes three seconds: the later request arrives while the
    // earlier one is still being answered.
    ApiPeer web(folder, *authority, kWeb,
                std::map<std::string, std::vector<Reply>>{
                    {"/video/x7abc", {{200, Page(), 3.0}}},
                    {"/player/metadata/video/x7abc", {{200, R"({"title": "T"})", 3.0}}}});
    Use({&web});
    PageRun run(kVideo);
    const auto seen = web.requests();
    ASSERT_EQ(seen.size(), 2u);
    // Whichever request arrives first sees no other one being answered and records 0; the second
    // sees the first and records 1. The sum is 1 in either order, while fetching one after the
    // other would give 0.
    EXPECT_EQ(seen[0].active + seen[1].active, 1);
    EXPECT_EQ(run.recorder.Property(sa::Property::title), "T");
}

TEST_F(S2Hosts, AFailedSecondLaunchWaitsForTheFirstFetchBeforeTheRunUnwinds) {
    // The replies are a plain list here, not keyed by path, and the single one is delayed by a
    // second. That delay is what the time check below measures.
    ApiPeer web(folder, *authority, kWeb, std::vector<Reply>{{200, Page(), 1.0}});
    Use({&web});
    // Makes the second launch fail, after the first fetch is already under way. TearDown sets this
    // back to 0.
    extractor::FailLaunchForTest(2);
    const auto start = std::chrono::steady_clock::now();
    // The exception comes out of the PageRun constructor, so there is no recorder left to examine;
    // the clock and the peer's record are the evidence.
    EXPECT_THROW(PageRun run(kVideo), std::system_error);
    // The page fetch was made and the run waited for its delayed reply.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    const auto seen = web.requests();
    // The metadata request belongs to the launch that failed, so the page is the one address asked
    // for.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/video/x7abc");
}

// ---- feed factory ----

TEST(S2FeedFactory, AddressesOfTheFeedKinds) {
    video_test::core();
    service_impl_single_t<extractor::S2FeedFactory> factory;
    EXPECT_EQ(factory.GetName(), "S2");
    const std::string web = "https://" + kWeb;
    // The internal form carries the kind and the id as parameters instead of path parts. The
    // factory is expected to hand it back unchanged.
    const std::string internal = std::string("playlist://") + site::s2_main_domain + "?type=user&id=n";
    // A single path part is taken as a user name, so "/user" alone means the user called "user",
    // but "/a_b" is refused. Parts after the id are dropped, as in "/user/name/videos". A playlist
    // id ends at the hyphen, while a channel name keeps it: "x5abc-def" becomes "x5abc" and
    // "news-1" stays. Plain http is accepted and comes back as https; ftp is refused.
    struct Case {
        std::string url;
        std::optional<std::string> provider;
    } cases[] = {
        {web + "/name", web + "/user/name"},
        {web + "/a_b", std::nullopt},
        {web + "/user/name/videos", web + "/user/name"},
        {web + "/playlist/x5abc-def", web + "/playlist/x5abc"},
        {web + "/channel/news-1", web + "/channel/news-1"},
        {web + "/foo/user", std::nullopt},
        {web + "/user", web + "/user/user"},
        {web + "/video/x7abc", std::nullopt},
        {web + "/group/x5abc", std::nullopt},
        {"http://" + kWeb + "/user/name", web + "/user/name"},
        {"ftp://" + kWeb + "/user/name", std::nullopt},
        {"https://other.test/user/name", std::nullopt},
        {internal, internal},
    };
    for (const auto& c : cases) {
        auto provider = factory.Create(UrlOf(c.url));
        ASSERT_EQ(bool(provider), bool(c.provider)) << c.url;
        if (provider) {
            EXPECT_EQ(provider->GetUrl().ToString(), *c.provider) << c.url;
        }
    }
}

TEST(S2FeedFactory, TheCanonicalAddressOfAnInternalUrlFollowsItsType) {
    video_test::core();
    const std::string web = "https://" + kWeb;
    // An internal address without a type counts as a playlist. The page number is dropped, so
    // continuations of one feed share its canonical address.
    struct Case {
        std::string query, canonical;
    } cases[] = {
        {"type=user&id=n", web + "/user/n"},
        {"type=channel&id=n", web + "/channel/n"},
        {"type=playlist&id=n&page=3", web + "/playlist/n"},
        {"id=n", web + "/playlist/n"},
    };
    for (const auto& c : cases) {
        // The provider is built directly, without the factory, so nothing but the conversion to
        // the canonical address is tested.
        extractor::S2FeedProvider provider(
            UrlOf(std::string("playlist://") + site::s2_main_domain + "?" + c.query), "S2");
        EXPECT_EQ(provider.GetCanonicalUrl().ToString(), c.canonical) << c.query;
    }
    // A web address is already canonical and has to come back as it was.
    extractor::S2FeedProvider web_(UrlOf(web + "/user/n"), "S2");
    EXPECT_EQ(web_.GetCanonicalUrl().ToString(), web + "/user/n");
}

// ---- feed extractor ----

namespace {

std::string Query(const Seen& s, const std::string& key) {
    for (const auto& [k, v] : s.query)
        if (k == key) return v;
    return "<none>";
}

} // namespace

TEST_F(S2Hosts, DescribingAFeedSendsItsFieldsAndPostsItsListing) {
    // The total may arrive as a text ("12") or a number (3), and both are reported as text. A
    // user's channel address comes from "url" and a playlist's from "owner.url"; the channel's
    // reply has neither, so its address is built from the kind and the id. A time that is not a
    // number gives no date.
    struct Case {
        std::string type;
        std::string reply;
        std::optional<std::string> length, channelUrl, date, title, thumbnail;
    } cases[] = {
        {"user",
         R"({"screenname": "Name", "videos_total": "12", "url": "https://u.test/name", "created_time": 86400,
                     "avatar_480_url": "https://i.test/a.jpg"})",
         "12", "https://u.test/name", "1970-01-02", "Name", "https://i.test/a.jpg"},
        {"channel", R"({"name": "News", "created_time": "abc", "description": "D"})", std::nullopt,
         "https://" + kWeb + "/channel/news", std::nullopt, "News", std::nullopt},
        {"playlist", R"({"name": "List", "videos_total": 3, "owner.url": "https://u.test/o"})", "3",
         "https://u.test/o", std::nullopt, "List", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string id = c.type == "channel" ? "news" : c.type == "user" ? "name" : "x5abc";
        // The same peer answers for the object and for its listing. The listing's reply is an
        // empty object, enough for the request to complete without items.
        ApiPeer api(
            folder, *authority, kApi,
            std::map<std::string, std::vector<Reply>>{{"/" + c.type + "/" + id, {{200, c.reply}}},
                                                      {"/" + c.type + "/" + id + "/videos", {{200, "{}"}}}});
        Use({&api});
        video_test::LogRecorder log;
        // The limit given in this setting has to turn up in the listing request further down.
        video_test::Task task(video_test::Props{{"search_config", "limit=10"}});
        Recorder recorder(*task.scheduler);
        // The posted job refers to this object, so it is declared outside the job and has to stay
        // alive until the wait below is over.
        extractor::s2_site_feed feed(recorder, *task.context, UrlOf(extractor::S2WebFeedUrl(c.type, id)));
        // The description runs as a job of its task, as in an analysis: the
        // task ends once it and the listing it posts have both ended (run
        // from outside a job, the listing's end would end the task and abort
        // the description's own request).
        task.scheduler->Post([&] { feed.Run(); });
        {
            std::unique_lock lock(task.events->m);
            // The condition is checked under the same mutex before waiting, so an end that was
            // signalled earlier is not missed. The limit keeps a hanging task from blocking the
            // program.
            ASSERT_TRUE(task.events->cv.wait_for(lock, std::chrono::seconds(120),
                                                 [&] { return !task.events->ended.empty(); }));
        }
        ASSERT_TRUE(inet_test::waitFor([&] { return api.requests().size() >= 2; }));
        // A copy of the peer's record. The pointers below point into it, so it has to outlive
        // them.
        const auto seen = api.requests();
        const Seen* object = nullptr;
        const Seen* listing = nullptr;
        // Sorts the two requests by path ending: "/user/name/videos" has 17 characters and its
        // "/videos" starts at 10, which is 17 minus 7. The length test comes first because the
        // subtraction would wrap for a short path; at six characters it would equal the value
        // rfind gives for no match.
        for (const auto& s : seen)
            (s.path.size() > 7 && s.path.rfind("/videos") == s.path.size() - 7 ? listing : object) = &s;
        ASSERT_TRUE(object && listing);
        // The complete query is compared, so the object request may carry nothing beyond the field
        // list of its kind.
        EXPECT_EQ(object->query, (std::vector<std::pair<std::string, std::string>>{
                                     {"fields", inet::constants::s2_feed_types().at(c.type)}}));
        EXPECT_EQ(Query(*listing, "limit"), "10");
        EXPECT_EQ(Query(*listing, "page"), "1");
        EXPECT_EQ(
            Query(*listing, "fields"),
            "title,description,duration,url,created_time,thumbnail_url,likes_total,views_total,owner.url");
        // Collects the result lines of kind 3, which carry the feed's total here. Comparing whole
        // lists also catches a total that is reported twice, or one reported when the reply has
        // none.
        std::vector<std::string> lengths;
        for (const auto& [k, v] : recorder.lines)
            if (k == 3) lengths.push_back(v);
        EXPECT_EQ(lengths, c.length ? std::vector<std::string>{*c.length} : std::vector<std::string>{});
        EXPECT_EQ(recorder.Property(sa::Property::channel_url), c.channelUrl);
        EXPECT_EQ(recorder.Property(sa::Property::title), c.title);
        EXPECT_EQ(recorder.Property(sa::Property::upload_date), c.date);
        EXPECT_EQ(recorder.Property(sa::Property::thumbnail_url), c.thumbnail);
        if (c.type == "channel") {
            // The properties after the date are still offered.
            EXPECT_EQ(recorder.Property(sa::Property::description), "D");
            EXPECT_TRUE(Has(S2Lines(log), "s2: unexpected meta time: abc"));
        }
        // Lets go of the scheduler while the recorder, the feed and the peer still exist.
        // Otherwise that would wait until the task is destroyed, after the feed and the recorder.
        task.scheduler.reset();
    }
}

TEST_F(S2Hosts, ListingAPageGivesItsItemsAndAContinuation) {
    // Five elements, of which two become items. The others have no address, a number as the
    // address, or are not objects at all. The markup in the first title checks the conversion to
    // plain text.
    const std::string page2 = R"({"page": 2, "has_more": true, "list": [
        {"url": "https://)" + kWeb +
                              R"(/video/x1", "title": "<b>A</b> &amp; B", "description": "line<br>two",
         "created_time": 86400, "duration": 61, "thumbnail_url": "https://i.test/1.jpg", "likes_total": "5",
         "views_total": "7", "owner.url": "https://u.test/o"},
        {"title": "no url"}, {"url": 5}, 3,
        {"url": "https://)" + kWeb +
                              R"(/video/x2"}]})";
    // A continuation needs both a page number and a sign that there is more. The first reply has
    // both and gives page 3, with the other parameters kept. The second says there is more but
    // names no page, and the third names a page but has no more.
    struct Case {
        std::string reply;
        std::size_t items;
        std::optional<std::string> next;
    } cases[] = {
        {page2, 2, std::string("playlist://") + site::s2_main_domain + "?limit=10&type=user&id=n&page=3"},
        {R"({"has_more": true, "list": []})", 0, std::nullopt},
        {R"({"page": 2, "has_more": false, "list": []})", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        ApiPeer api(folder, *authority, kApi, std::vector<Reply>{{200, c.reply}});
        Use({&api});
        // No search setting is given, so the limit of 10 seen in the request comes from the
        // address itself.
        video_test::Task task;
        Recorder recorder(*task.scheduler);
        const std::string internal =
            std::string("playlist://") + site::s2_main_domain + "?limit=10&type=user&id=n&page=2";
        extractor::s2_site_feed feed(recorder, *task.context, UrlOf(internal));
        // Called directly, without describing the feed first, which is why exactly one request is
        // expected.
        feed.ListItems();
        const auto seen = api.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, "/user/n/videos");
        EXPECT_EQ(Query(seen[0], "limit"), "10");
        EXPECT_EQ(Query(seen[0], "page"), "2");
        // The items go out as one list, even when it is empty, and the continuation follows as a
        // second list of one entry.
        ASSERT_EQ(recorder.found.size(), c.next ? 2u : 1u);
        ASSERT_EQ(recorder.found[0].size(), c.items);
        if (c.items) {
            const sa::Media& item = *recorder.found[0][0];
            EXPECT_EQ(Get(item.props, "feed_item"), "true");
            EXPECT_EQ(Get(item.props, "site"), "S2");
            EXPECT_EQ(Get(item.props, "url"), "https://" + kWeb + "/video/x1");
            // The tags are removed and the entity is decoded: "<b>A</b> &amp; B" becomes "A & B".
            EXPECT_EQ(Get(item.props, "media.title"), "A & B");
            EXPECT_EQ(Get(item.props, "media.upload_date"), "1970-01-02");
            // A feed item keeps its duration as given, without the minus sign that the media of a
            // page carry.
            EXPECT_EQ(Get(item.props, "duration"), "61");
            EXPECT_EQ(Get(item.props, "media.thumbnail_url"), "https://i.test/1.jpg");
            EXPECT_EQ(Get(item.props, "media.like_count"), "5");
            EXPECT_EQ(Get(item.props, "media.view_count"), "7");
            EXPECT_EQ(Get(item.props, "media.channel_url"), "https://u.test/o");
            // The second video directly follows the first, so the three unusable elements between
            // them left no empty entries behind.
            EXPECT_EQ(Get(recorder.found[0][1]->props, "url"), "https://" + kWeb + "/video/x2");
        }
        if (c.next) {
            ASSERT_EQ(recorder.found[1].size(), 1u);
            const sa::Media& next = *recorder.found[1][0];
            EXPECT_EQ(Get(next.props, "feed_item"), "true");
            EXPECT_EQ(Get(next.props, "site"), "S2");
            EXPECT_EQ(Get(next.props, "url"), *c.next);
            // The continuation carries no title, which sets it apart from a real item.
            EXPECT_FALSE(next.props.Has("media.title"));
        }
    }
}

TEST_F(S2Hosts, OpeningAContinuationItemListsThePageItNames) {
    ApiPeer api(folder, *authority, kApi, std::vector<Reply>{{200, R"({"list": []})"}});
    Use({&api});
    // The same form of address that the listing test expects as a continuation. This test closes
    // the circle by opening one through the factory.
    const std::string next =
        std::string("playlist://") + site::s2_main_domain + "?limit=10&type=user&id=n&page=3";
    service_impl_single_t<extractor::S2FeedFactory> factory;
    auto provider = factory.Create(UrlOf(next));
    ASSERT_TRUE(provider);
    video_test::Task task;
    provider->Run(task.scheduler->GetCallback());
    // The test waits for the request to reach the peer instead of relying on it having been made
    // when Run returns.
    ASSERT_TRUE(inet_test::waitFor([&] { return !api.requests().empty(); }));
    const auto seen = api.requests();
    EXPECT_EQ(seen[0].path, "/user/n/videos");
    EXPECT_EQ(Query(seen[0], "page"), "3");
    EXPECT_EQ(Query(seen[0], "limit"), "10");
}

// ---- end to end ----

namespace {

// Keeps the media the analysis finds (after their probes).
class Found : public task::Callback {
public:
    using Callback::Callback;
    void OnMediaFound(const sa::MediaList& media) override {
        {
            // The lock ends with this block, before the base class is called, so the base class
            // does not run with the mutex held.
            std::lock_guard lock(m);
            for (const auto& medium : media)
                found.push_back(medium);
        }
        // Unlike the recorder above, this one passes the media on, so the analysis continues as it
        // would without the test.
        Callback::OnMediaFound(media);
    }
    std::mutex m;
    sa::MediaList found;
};

} // namespace

TEST_F(S2Hosts, EndToEndTheVideosMediaProbeToTheClipsLength) {
    const std::string root = folder / "www";
    std::filesystem::create_directories(root);
    video_test::make(
        "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 5 -c:v libx264 -pix_fmt yuv420p "
        "-c:a aac",
        root + "/clip.mp4");
    // Opens the folders and files for reading by other accounts, as the web server's workers may
    // run under one. It has to follow the making of the clip, or the clip would be missed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    ::chmod(folder.path().c_str(), 0755);
    kvtest::nginxServer nginx(folder.path(), root, "video/mp4 mp4;");
    // The clip comes from a separate plain HTTP server addressed by number, so the mapping of host
    // names does not apply to it.
    const std::string clip = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/clip.mp4";
    const std::string meta = R"({"title": "Fixture title",
        "qualities": {"240": [{"type": "video/mp4", "url": ")" +
                             clip + R"("}]}})";
    ApiPeer web(folder, *authority, kWeb,
                std::map<std::string, std::vector<Reply>>{{"/video/x7abc", {{200, Page()}}},
                                                          {"/player/metadata/video/x7abc", {{200, meta}}}});
    Use({&web});

    // The setting is global and the probe depends on it, so it is switched on before the run and
    // reset right after the wait.
    settings::analysis_probe.set(true);
    video_test::Task task;
    Found found(*task.scheduler);
    service_impl_single_t<extractor::S2PageFactory> factory;
    // Starts from the short address. The factory turns it into the canonical one, whose path is
    // what the peer has replies for.
    auto provider = factory.Create(UrlOf("https://" + std::string(site::s2_short_domain) + "/x7abc"), true);
    ASSERT_TRUE(provider);
    // The job refers to the provider and the callback by reference; both live to the end of the
    // test, beyond the wait.
    task.scheduler->Post([&] { provider->Run(found); });
    {
        std::unique_lock lock(task.events->m);
        // An expectation that does not end the test: after a timeout the setting still has to be
        // reset below.
        EXPECT_TRUE(task.events->cv.wait_for(lock, std::chrono::seconds(120),
                                             [&] { return !task.events->ended.empty(); }));
    }
    settings::analysis_probe.reset();

    // Held for the remaining checks, since they read the list that the callback fills.
    std::lock_guard lock(found.m);
    ASSERT_EQ(found.found.size(), 1u);
    const sa::Media& medium = *found.found[0];
    EXPECT_EQ(Get(medium.props, "url"), clip);
    // The length comes from the probe alone: the metadata gives none.
    EXPECT_GT(std::stoll(ctx::GetProperty(medium.props, "probe_size").value_or("0")), 0);
    const double seconds = sa::GetDuration(medium.props).value_or(0);
    // The reference length is measured independently by ffprobe on the same file, because encoding
    // may not give exactly five seconds.
    const double expected = std::stod(video_test::command_output(
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + root + "/clip.mp4'"));
    // The sign is dropped before comparing, as a stored duration can be negative. A tenth of a
    // second is allowed as difference.
    EXPECT_NEAR(std::abs(seconds), expected, 0.1);
    // Other properties may be reported as well, in any order; one title with the text from the
    // metadata is enough.
    bool titled = false;
    for (const auto& [kind, text] : task.events->properties)
        titled |= kind == sa::Property::title && text == "Fixture title";
    EXPECT_TRUE(titled);
}
