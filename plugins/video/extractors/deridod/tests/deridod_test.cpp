#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/core/json.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/language.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/extractors/deridod/deridod_init.h"
#include "plugins/video/extractors/deridod/deridod_page.h"
#include "plugins/video/inet/cookies.h"
#include "plugins/video/tasks/settings/site_constants.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"
#include "sdk/service/service.h"

using task::extractor::deridod_page;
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
        EXPECT_EQ(deridod_page::RunsToText(util::json::read(c.json), c.key), c.text) << c.json;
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
