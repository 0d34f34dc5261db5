#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/language.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/extractors/deridod/deridod_init.h"
#include "plugins/video/extractors/deridod/deridod_page.h"
#include "plugins/video/extractors/deridod/deridod_page_manifests.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/feeds/messages/dash_manifest.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"
#include "sdk/service/service.h"

namespace deridod_page = task::extractor::deridod_page;
using task::extractor::DeridodInit;

TEST(SiteConstants, HostsAndAddresses) {
    struct Case {
        std::string value;
        const char* expected;
    };
    const Case cases[] = {
        {site::site_domain, "deridod.test"},
        {site::site_web_origin, "https://www.deridod.test"},
        {site::site_nocookie_domain, "deridod-embed.test"},
        {site::data_api_origin, "https://deridod-api.test"},
        {site::api_docs_origin, "https://deridod-docs.test"},
        {site::site_short_domain, "deridod-short.test"},
        {site::repeat_site_domain, "deridod-repeat.test"},
        {site::site_results_url, "https://www.deridod.test/results"},
        {site::site_feed_url, "https://www.deridod.test/feeds/videos.xml"},
        {site::site_playlist_url, "https://www.deridod.test/playlist"},
        {site::site_watch_url, "https://www.deridod.test/watch"},
        {site::site_channel_url, "https://www.deridod.test/channel/"},
        {site::site_redirect_url, "https://www.deridod.test/redirect"},
        {site::data_api_search_url, "https://deridod-api.test/deridod/v3/search"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected);
    // The web host is under the site's domain, the Data API host is not.
    util::Url web, api;
    web.Parse(site::site_web_origin);
    api.Parse(site::data_api_origin);
    EXPECT_EQ(web.HostSuffix(2), site::site_domain);
    EXPECT_NE(api.HostSuffix(2), site::site_domain);
}

// ---------------------------------------------------------------------------
// Consent cookies

namespace {

std::vector<std::string> CookiesFor(const std::string& url, std::vector<std::string> lines = {}) {
    inet::Task task;
    task.url = url;
    task.cookies = std::move(lines);
    DeridodInit::SetConsentCookies(task);
    return task.cookies;
}

// Records the task-defaults functions registered with it.
class RecordingManager : public inet::Manager {
public:
    bool IsRunning() override { return true; }
    bool Submit(const inet::Request&, uint32_t) override { return false; }
    void SetVerbose(int32_t) override {}
    void AddTaskDefaults(std::function<void(inet::Task&)> defaults) override { registered.push_back(defaults); }
    void ClearCookies() override {}
    void FlushCookies() override {}
    void ReloadCookies() override {}
    boost::signals2::connection ConnectCookiesReloaded(std::function<void()>, At) override { return {}; }
    void Wake() override {}
    std::vector<std::function<void(inet::Task&)>> registered;
};

} // namespace

TEST(ConsentCookies, RequestsUnderTheSitesDomainCarryBothCookiesAfterTheirOwn) {
    const std::string own = inet::FormatCookieLine(inet::CookieFromSetCookie("other.test", "a=b"));
    const auto lines = CookiesFor("https://www.deridod.test/x", {own});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], own);
    struct Expected {
        const char* name;
        const char* value;
    };
    const Expected expected[] = {{"CONSENT", "YES+cb.20210328-17-p0.en+FX+624"}, {"SOCS", "CAI"}};
    for (int i = 0; i < 2; ++i) {
        const inet::Cookie cookie = inet::ParseCookieLine(lines[std::size_t(i) + 1]);
        EXPECT_EQ(cookie.name, expected[i].name);
        EXPECT_EQ(cookie.value, expected[i].value);
        // Sent to every host under the domain.
        EXPECT_NE(cookie.domain.find(site::site_domain), std::string::npos) << cookie.domain;
        EXPECT_TRUE(cookie.subdomains);
    }
    EXPECT_EQ(CookiesFor("https://m.deridod.test/x"), std::vector<std::string>(lines.begin() + 1, lines.end()));
}

TEST(ConsentCookies, OtherHostsGetNone) {
    for (const std::string& url :
         {std::string("https://xderidod.test/"), "https://" + std::string(site::site_short_domain) + "/abc",
          std::string(site::data_api_origin) + "/deridod/v3/videos", std::string("https://deridod.test.example/"),
          std::string("not a url")})
        EXPECT_TRUE(CookiesFor(url).empty()) << url;
}

TEST(ConsentCookies, RegisteredOnceAtStageTen) {
    service_impl_single_t<RecordingManager> manager;
    service_impl_single_t<DeridodInit> init([&]() -> inet::Manager& { return manager; });
    init.on_init_stage(20);
    EXPECT_TRUE(manager.registered.empty());
    init.on_init_stage(10);
    init.on_init_stage(10);
    ASSERT_EQ(manager.registered.size(), 1u);
    inet::Task task;
    task.url = std::string(site::site_web_origin) + "/watch?v=AAAAAAAAAAA";
    manager.registered[0](task);
    EXPECT_EQ(task.cookies, CookiesFor(task.url));
    EXPECT_EQ(task.cookies.size(), 2u);
}

// ---------------------------------------------------------------------------
// Text runs

TEST(RunsToText, PiecesLinksAndFallbacks) {
    struct Case {
        const char* json;
        const char* key;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {R"({"t":{"runs":[{"text":"a"},
                          {"text":"x","navigationEndpoint":{"urlEndpoint":{"url":"/watch?v=1"}}},
                          {"navigationEndpoint":{"urlEndpoint":{"url":"/REDIRECT?q=https%3A%2F%2Fx.test%2F&v=2"}}}]}})",
         "t", "ahttps://www.deridod.test/watch?v=1https://x.test/"},
        // A link without the leading slash stays as it is; a redirect without
        // "q" gives nothing.
        {R"({"runs":[{"navigationEndpoint":{"urlEndpoint":{"url":"watch?v=1"}}},
                     {"navigationEndpoint":{"urlEndpoint":{"url":"/redirect?z=1"}}},{"text":"!"}]})",
         "", "watch?v=1!"},
        {R"({"t":{"runs":[],"simpleText":"plain","content":"c"}})", "t", "plain"},
        {R"({"t":{"content":"c"}})", "t", "c"},
        {R"({"simpleText":"top"})", "", "top"},
        {R"({"t":{"runs":[{"text":""}],"simpleText":"s"}})", "t", std::nullopt},
        {R"({"t":{"simpleText":""}})", "t", std::nullopt},
        {R"({"t":{"simpleText":5,"other":"x"}})", "t", std::nullopt},
        {R"({"t":"just text"})", "t", std::nullopt},
        {R"({"a":{"b":{"simpleText":"deep"}}})", "a/b", "deep"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(deridod_page::RunsToText(util::json::read(c.json).get_obj(), c.key), c.text) << c.json;
}

// ---------------------------------------------------------------------------
// The interface-language parameter

TEST(LanguageParam, TheSitesCodesAndRegionalForms) {
    struct Case {
        const char* language;
        const char* region;
        const char* script;
        std::optional<std::string> hl;
    };
    const Case cases[] = {
        {"hr", "", "", "hr"},
        {"zh", "", "Hans", "zh_CN"},
        {"zh", "TW", "Hant", "zh_TW"},
        {"zh", "CN", "", "zh"},
        {"pt", "BR", "", "pt_BR"},
        {"pt", "PT", "", "pt_PT"},
        {"pt", "", "", "pt"},
        {"pt", "br", "", "pt"},
        {"he", "", "", std::nullopt},
        {"iw", "", "", "iw"},
        {"HR", "", "", std::nullopt},
        {"ko", "KR", "", "ko"},
        {"", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        MultiLanguage::Language language;
        language.language = c.language;
        language.region = c.region;
        language.script = c.script;
        EXPECT_EQ(deridod_page::LanguageParamValue(language), c.hl) << c.language << "-" << c.region << c.script;
    }
}

namespace {

// The plug-in's translations beside a stand-in of its file, one language
// chosen in the settings.
class InterfaceLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::reset_all();
        module_component_client_get(false).set_library_path((m_dir / "tam_deridod.so").c_str(), "tam_deridod");
        util::SetUserUiLocaleOverride("en_US.UTF-8");
    }
    void TearDown() override {
        util::SetUserUiLocaleOverride(std::nullopt);
        module_component_client_get(false).set_library_path("", "");
        video_test::reset_all();
        TheMultiLanguage().Reload();
    }
    void Choose(const std::string& tag, const std::string& own_name) {
        std::ofstream(m_dir / ("tam_deridod." + tag + ".lang"))
            << "92\tWEXOZU\n94\t" << tag << "\n99\t" << own_name << "\n93\tDeridod\n";
        settings::ui_language.set(tag);
        TheMultiLanguage().Reload();
        ASSERT_EQ(TheMultiLanguage().Current().Tag(), tag);
    }
    video_test::TestDir m_dir;
};

} // namespace

TEST_F(InterfaceLanguage, TheQueryGetsItInPlaceOfAnEarlierOne) {
    Choose("hr", "Hrvatski");
    util::QueryParams query = util::QueryParams::Parse("v=AAAAAAAAAAA&hl=xx&t=1");
    deridod_page::SetLanguageParam(query);
    EXPECT_EQ(query.ToString(), "v=AAAAAAAAAAA&hl=hr&t=1");
}

TEST_F(InterfaceLanguage, ALanguageTheSiteDoesNotKnowLeavesTheQueryAlone) {
    Choose("he", "Ivrit");
    util::QueryParams query = util::QueryParams::Parse("v=1&hl=xx");
    deridod_page::SetLanguageParam(query);
    EXPECT_EQ(query.ToString(), "v=1&hl=xx");
}

// ---------------------------------------------------------------------------
// The watch page's manifests

namespace {

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

std::optional<std::string> Prop(const ctx::Context& bag, const std::string& key) {
    return ctx::GetProperty(bag, key);
}

// The site's reading of one manifest, in a task whose context holds props.
struct SiteDash {
    explicit SiteDash(const std::string& sets, video_test::Props props = {}) : task(std::move(props)) {
        video_test::core();
        util::XmlNode root;
        EXPECT_TRUE(root.LoadText("<MPD><Period>" + sets + "</Period></MPD>"));
        task::extractor::deridod_page_dash_manifest reader(task.scheduler->GetCallback(), *task.context,
                                                           UrlOf("https://media.test/m/manifest.mpd"));
        reader.ReadDocument(root);
        results = reader.results;
    }
    std::optional<std::string> Context(const std::string& key) { return Prop(*task.context, key); }
    std::vector<std::string> Warnings() { return task.events->LineTexts(sa::Notification::WARNING); }
    video_test::Task task;
    std::vector<std::shared_ptr<sa::Media>> results;
};

std::string VideoSet(const std::string& inside, const std::string& timeline = "") {
    return "<AdaptationSet mimeType=\"video/mp4\">" + timeline + inside + "</AdaptationSet>";
}

std::string Rep(const std::string& attributes, bool segments = false) {
    return "<Representation " + attributes + "><BaseURL>v/" + std::to_string(attributes.size()) +
           ".mp4</BaseURL>" +
           (segments ? "<SegmentList><Initialization sourceURL=\"i\"/><SegmentURL media=\"s1\"/>"
                       "<SegmentURL media=\"s2\"/></SegmentList>"
                     : "") +
           "</Representation>";
}

const std::string kTwoEntries = "<SegmentList timescale=\"1000\"><SegmentTimeline><S d=\"1000\"/><S d=\"1000\"/>"
                                "</SegmentTimeline></SegmentList>";

} // namespace

TEST(SiteDash, SizesDecideBetweenThePlainAndTheSegmentWiseForm) {
    struct Case {
        const char* name;
        std::string attributes;
        bool segments;
        video_test::Props context;
        bool kept;
        std::optional<std::string> size, fragmented;
        bool dash_url;
    };
    const Case cases[] = {
        {"length given", "id=\"137\" yt:contentLength=\"12345\"", true, {}, true, "12345", {}, false},
        {"segments, no length", "id=\"137\"", true, {}, true, {}, "true", true},
        {"no chunked DASH", "id=\"137\"", true, {{"no_chunked_dash", "true"}}, false, {}, {}, false},
        {"live", "id=\"137\"", true, {{"live", "1"}}, false, {}, {}, false},
        {"live off", "id=\"137\"", true, {{"live", "false"}}, true, {}, "true", true},
        {"no segments, no size", "id=\"137\"", false, {{"live", "true"}}, true, {}, {}, false},
    };
    for (const Case& c : cases) {
        SiteDash read(VideoSet(Rep(c.attributes, c.segments), c.segments ? kTwoEntries : ""), c.context);
        ASSERT_EQ(read.results.size(), c.kept ? 1u : 0u) << c.name;
        if (!c.kept) continue;
        const sa::Media& medium = *read.results[0];
        EXPECT_EQ(Prop(medium.props, "yt_itag"), "137") << c.name;
        EXPECT_EQ(Prop(medium.props, "size"), c.size) << c.name;
        EXPECT_EQ(Prop(medium.props, "fragmented"), c.fragmented) << c.name;
        EXPECT_EQ(Prop(medium.props, "site"), "Deridod") << c.name;
        EXPECT_FALSE(Prop(medium.props, "bitrate").has_value()) << c.name;
        const std::string url = ctx::GetUrl(medium.props).value_or("");
        if (c.dash_url) {
            const auto carried = messages::RepresentationOfUrl(url);
            ASSERT_TRUE(carried.has_value()) << c.name;
            // Relative to the BaseURL: beside the file it names.
            EXPECT_EQ(carried->segment_list().segments(1).url(), "https://media.test/m/v/s2") << c.name;
        } else {
            EXPECT_EQ(url, "https://media.test/m/v/" + std::to_string(c.attributes.size()) + ".mp4") << c.name;
        }
    }
}

TEST(SiteDash, RepresentationsWithoutANumericIdAreDropped) {
    SiteDash read(VideoSet(Rep("id=\"abc\" bandwidth=\"1\"") + Rep("id=\"\"") + Rep("bandwidth=\"5\"") +
                           Rep("id=\"12345678901234567890\"") + Rep("id=\"134\" bandwidth=\"900\"")));
    ASSERT_EQ(read.results.size(), 1u);
    EXPECT_EQ(Prop(read.results[0]->props, "yt_itag"), "134");
    EXPECT_EQ(read.Warnings(), std::vector<std::string>(4, "no id in representation"));
}

TEST(SiteDash, TheLastVideoRepresentationDecidesTheStereoLayout) {
    SiteDash top(VideoSet(Rep("id=\"137\" yt:stereoLayout=\"layout_top_bottom\"")) +
                 "<AdaptationSet mimeType=\"audio/mp4\">" + Rep("id=\"140\"") + "</AdaptationSet>");
    EXPECT_EQ(top.Context("stereo_3d"), "2");
    SiteDash reset(VideoSet(Rep("id=\"137\" yt:stereoLayout=\"layout_left_right\"") + Rep("id=\"136\"")),
                   {{"stereo_3d", "7"}});
    EXPECT_EQ(reset.Context("stereo_3d"), "0");
    SiteDash audio_only("<AdaptationSet mimeType=\"audio/mp4\">" + Rep("id=\"140\"") + "</AdaptationSet>",
                        {{"stereo_3d", "7"}});
    EXPECT_EQ(audio_only.Context("stereo_3d"), "7");
}

TEST(SiteDash, Format139KeepsOnlyTheCommonSampleRate) {
    SiteDash read("<AdaptationSet mimeType=\"audio/mp4\">" + Rep("id=\"139\" audioSamplingRate=\"22050\"") +
                  Rep("id=\"140\" audioSamplingRate=\"22050\"") + "</AdaptationSet>");
    ASSERT_EQ(read.results.size(), 2u);
    const auto rate_of = [](const sa::Media& medium) -> std::optional<std::string> {
        const ctx::MutableImpl* audio = sa::FirstStreamOfType(medium, 1);
        if (!audio) return std::string("<no audio stream>");
        return Prop(*audio, "sample_rate");
    };
    // 139's declared rate is gone and the table's 44100 stands; 140 keeps
    // its declared one.
    EXPECT_EQ(rate_of(*read.results[0]), "-44100");
    EXPECT_EQ(rate_of(*read.results[1]), "-22050");
    EXPECT_EQ(Prop(read.results[0]->props, "yt_itag"), "139");
}

TEST(SiteHls, VariantsCarryTheSiteAndTheFormatOfTheirUrl) {
    video_test::core();
    video_test::Task task;
    task::extractor::deridod_page_hls reader(task.scheduler->GetCallback(), *task.context,
                                             UrlOf("https://media.test/api/manifest/hls_variant/x/master.m3u8"));
    const auto media = reader.ReadText("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360\n"
                                       "https://media.test/api/manifest/hls_playlist/itag/93/index.m3u8\n"
                                       "#EXT-X-STREAM-INF:BANDWIDTH=1\nplain/index.m3u8\n");
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(Prop(media[0]->props, "site"), "Deridod");
    EXPECT_EQ(Prop(media[0]->props, "yt_itag"), "93");
    // The format table has filled in what the tag did not say.
    EXPECT_TRUE(Prop(media[0]->props, "yt_itag_tip").has_value());
    EXPECT_EQ(Prop(media[1]->props, "site"), "Deridod");
    EXPECT_FALSE(Prop(media[1]->props, "yt_itag").has_value());
    EXPECT_EQ(ctx::GetUrl(media[1]->props), "https://media.test/api/manifest/hls_variant/x/plain/index.m3u8");
}
