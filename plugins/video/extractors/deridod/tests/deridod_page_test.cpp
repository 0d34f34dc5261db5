// The watch page's address recognition, its metadata and page facts, and
// the order of its subtitles step, on pages, player responses and page data
// written for the cases.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/extractors/deridod/deridod_page_factory.h"
#include "plugins/video/extractors/deridod/metadata.h"
#include "plugins/video/extractors/deridod/subtitles_step.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/service.h"

namespace {

namespace page = task::extractor::deridod_page;
using task::extractor::DeridodPageFactory;
using Property = sa::Property;

util::Url UrlOf(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

std::vector<std::string> TraceLines(video_test::LogRecorder& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records())
        if (record.severity == util::log::Severity::trace) lines.push_back(record.message);
    return lines;
}

// ---- address recognition ----------------------------------------------------

struct Recognised {
    std::optional<std::string> url; // the provider's URL, none without one
    double start = 0;
};

Recognised Recognise(const std::string& address) {
    service_impl_single_t<DeridodPageFactory> factory;
    auto provider = factory.Create(UrlOf(address), true);
    if (!provider) return {};
    return {provider->GetUrl().ToString(), provider->GetStartTime()};
}

const std::string kWatch = "https://www.deridod.test/watch?v=";

TEST(PageFactory, AddressForms) {
    const std::string A = "AAAAAAAAAAA";
    struct Case {
        std::string address;
        std::optional<std::string> canonical;
        double start;
    } cases[] = {
        {"https://deridod-short.test/" + A, kWatch + A, 0},
        {"https://deridod-short.test/" + A + "/more", std::nullopt, 0},
        {"https://deridod-short.test/" + A + "?t=90", kWatch + A, 90},
        {"https://www.deridod.test/watch?v=" + A, kWatch + A, 0},
        {"http://deridod.test/watch?feature=x&v=" + A, kWatch + A, 0},
        // "v" decides, even when it is no id and the path has one.
        {"https://www.deridod.test/embed/BBBBBBBBBBB?v=AAAAAAAAAA", std::nullopt, 0},
        {"https://www.deridod.test/embed/" + A, kWatch + A, 0},
        {"https://www.deridod.test/shorts/" + A, kWatch + A, 0},
        {"https://www.deridod.test/live/" + A, kWatch + A, 0},
        {"https://www.deridod.test/v/" + A, kWatch + A, 0},
        {"https://www.deridod.test/e/" + A, kWatch + A, 0},
        {"https://www.deridod.test/x/embed/" + A + "/y", kWatch + A, 0},
        {"https://www.deridod.test/embed/", std::nullopt, 0},
        {"https://www.deridod.test/embed/short", std::nullopt, 0},
        {"https://www.deridod.test/user/name/live", "https://www.deridod.test/user/name/live", 0},
        {"https://www.deridod.test/user/name/videos", std::nullopt, 0},
        {"https://www.deridod.test/redirect?q=https%3A%2F%2Fwww.deridod.test%2Fwatch%3Fv%3D" + A, std::nullopt, 0},
        {"https://www.deridod.test/attribution_link?u=%2Fwatch%3Fv%3D" + A + "%26t%3D90", kWatch + A, 90},
        {"https://www.deridod.test/attribution_link?u=%2Fwatch%3Fv%3D" + A + "&t=5", kWatch + A, 0},
        {"https://www.deridod.test/attribution_link", std::nullopt, 0},
        {"https://www.deridod.test/watch?v=" + A + "&t=90", kWatch + A, 90},
        {"https://www.deridod.test/watch?v=" + A + "&t=1m30s", kWatch + A, 0},
        {"https://www.deridod.test/watch?v=" + A + "&t=", kWatch + A, 0},
        // Letter case: both are ids and keep their case.
        {"https://www.deridod.test/watch?v=ABCDEFGHIJK", kWatch + "ABCDEFGHIJK", 0},
        {"https://www.deridod.test/watch?v=abcdefghijk", kWatch + "abcdefghijk", 0},
        {"https://www.deridod.test/watch?v=a_b-c123XYZ", kWatch + "a_b-c123XYZ", 0},
        // Hosts.
        {"https://m.deridod.test/watch?v=" + A, kWatch + A, 0},
        {"https://deridod-embed.test/embed/" + A, kWatch + A, 0},
        {"https://www.deridod-repeat.test/watch?v=" + A, kWatch + A, 0},
        {"https://xderidod.test/watch?v=" + A, std::nullopt, 0},
        {"https://deridod.test.other/watch?v=" + A, std::nullopt, 0},
        {"https://other.test/watch?v=" + A, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        video_test::LogRecorder log;
        const auto found = Recognise(c.address);
        EXPECT_EQ(found.url, c.canonical) << c.address;
        EXPECT_EQ(found.start, c.start) << c.address;
        // One trace line of the accepted test, naming the canonical URL.
        const auto lines = TraceLines(log);
        const auto accepted = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("test succeeded, canonical: ", 0) == 0;
        });
        EXPECT_EQ(accepted, c.canonical ? 1 : 0) << c.address;
        if (c.canonical && accepted == 1) EXPECT_EQ(lines.back(), "test succeeded, canonical: " + *c.canonical);
        EXPECT_EQ(lines.front(), "testing for page (totally sure: true): Deridod") << c.address;
    }
}

TEST(PageFactory, TheProviderShowsTheStartTimeAndIsNamedForTheSite) {
    service_impl_single_t<DeridodPageFactory> factory;
    EXPECT_EQ(factory.GetName(), "Deridod");
    auto provider = factory.Create(UrlOf("https://deridod-short.test/AAAAAAAAAAA?t=90"), false);
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->GetCanonicalUrl().ToString(), kWatch + "AAAAAAAAAAA&t=90");
    EXPECT_TRUE(std::dynamic_pointer_cast<task::extractor::DeridodPageProvider>(provider));
}

TEST(PageFactory, VideoIds) {
    struct Case {
        const char* text;
        bool id;
    } cases[] = {
        {"AAAAAAAAAAA", true}, {"aaaaaaaaaaa", true}, {"-_09azAZ-_0", true},  {"AAAAAAAAAA", false},
        {"AAAAAAAAAAAA", false}, {"AAAAA AAAAA", false}, {"AAAAA.AAAAA", false}, {"", false},
        {"AAAAAAAAA\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        const auto id = DeridodPageFactory::MatchVideoId(c.text);
        EXPECT_EQ(id.has_value(), c.id) << c.text;
        if (id) EXPECT_EQ(*id, c.text);
    }
}

// An attribution link around target, levels deep, each level encoded.
std::string Nested(const std::string& target, int levels) {
    std::string inner = target;
    for (int i = 0; i < levels; ++i) inner = "/attribution_link?u=" + util::UrlEncode(inner);
    return "https://www.deridod.test" + inner;
}

TEST(PageFactory, NestedAttributionLinksStopAfterFourLevels) {
    const std::string target = "/watch?v=AAAAAAAAAAA&t=42";
    const auto four = Recognise(Nested(target, 4));
    EXPECT_EQ(four.url, kWatch + "AAAAAAAAAAA");
    EXPECT_EQ(four.start, 42);
    EXPECT_FALSE(Recognise(Nested(target, 5)).url);

    // Ten thousand levels, written without encoding so the address stays
    // small: every "u" holds the rest of the address.
    std::string deep = "https://www.deridod.test";
    for (int i = 0; i < 10000; ++i) deep += "/attribution_link?u=";
    deep += "/watch?v=AAAAAAAAAAA";
    video_test::LogRecorder log;
    EXPECT_FALSE(Recognise(deep).url);
    // The test stops where the levels run out.
    EXPECT_EQ(TraceLines(log).size(), std::size_t(DeridodPageFactory::kMaxAttributionLevels + 1));
}

// ---- metadata ---------------------------------------------------------------

// Records the properties the analysis accepted.
class Accepted : public task::Callback {
public:
    using Callback::Callback;
    bool SetProperty(Property kind, const std::string& text) override {
        const bool accepted = Callback::SetProperty(kind, text);
        std::lock_guard lock(m);
        offered.emplace_back(kind, text);
        if (accepted) properties[kind].push_back(text);
        return accepted;
    }
    std::optional<std::string> First(Property kind) {
        std::lock_guard lock(m);
        auto found = properties.find(kind);
        if (found == properties.end()) return std::nullopt;
        return found->second.front();
    }
    void OnMediaFound(const sa::MediaList& media) override {
        std::lock_guard lock(m);
        found.push_back(media);
    }
    std::mutex m;
    std::map<Property, std::vector<std::string>> properties;
    std::vector<std::pair<Property, std::string>> offered;
    std::vector<sa::MediaList> found;
};

struct Sources {
    page::LegacyParams legacy;
    std::string html;
    std::string data = "{}";
    std::string player = "{}";
};

struct Outcome {
    std::map<Property, std::vector<std::string>> properties;
    std::map<std::string, std::string> context;
};

template <typename Step> Outcome RunStep(const Sources& in, Step step) {
    video_test::Task t;
    Accepted analysis(*t.scheduler);
    task::Task job(analysis, UrlOf(kWatch + "AAAAAAAAAAA"));
    const auto data = util::json::read(in.data).get_obj();
    const auto player = util::json::read(in.player).get_obj();
    ctx::MutableImplMT context;
    const page::PageSources sources{job, context, in.legacy, in.html, data, player};
    // Accepted properties reach the task's events at once, as cleaned.
    analysis.FlushProperties();
    step(sources);
    Outcome out;
    {
        std::lock_guard lock(t.events->m);
        for (const auto& [kind, text] : t.events->properties) out.properties[kind].push_back(text);
    }
    context.ForEach([&](const std::string& k, const std::string& v) { out.context[k] = v; });
    return out;
}

std::optional<std::string> Field(const Outcome& out, Property field) {
    auto found = out.properties.find(field);
    if (found == out.properties.end()) return std::nullopt;
    EXPECT_EQ(found->second.size(), 1u) << int(field);
    return found->second.front();
}

const std::string kResults = R"({"contents": {"twoColumnWatchNextResults": {"results": {"results": {"contents": )";
std::string PageData(const std::string& contents) {
    return kResults + contents + "}}}}}";
}

TEST(WatchMetadata, SourcesInTheirOrder) {
    const std::string runs = R"({"runs": [{"text": "From runs "}, {"text": "line"}]})";
    struct Case {
        const char* name;
        Sources in;
        Property field;
        std::optional<std::string> value;
    } cases[] = {
        {"blank title parameter: player title",
         {{{"title", {"   "}}}, "<title>Page</title>", "{}", R"({"videoDetails": {"title": "Player title"}})"},
         Property::title, "Player title"},
        {"no player title: the page's title",
         {{{"title", {""}}}, R"(<meta property="og:title" content="Og title">)"}, Property::title, "Og title"},
        {"parameter title first",
         {{{"title", {"Param"}}}, "", "{}", R"({"videoDetails": {"title": "Player"}})"}, Property::title, "Param"},
        {"description: the secondary renderer's runs",
         {{}, R"(<p id="eow-description">Para</p>)",
          PageData(R"([{"other": 1}, {"videoSecondaryInfoRenderer": {"description": )" + runs +
                   R"(, "attributedDescription": {"content": "Attributed"}}}])"),
          R"({"videoDetails": {"shortDescription": "Short"}})"},
         Property::description, "From runs line"},
        {"description: attributed",
         {{}, "", PageData(R"([{"videoSecondaryInfoRenderer": {"attributedDescription": {"content": "Attributed"}}}])"),
          R"({"videoDetails": {"shortDescription": "Short"}})"},
         Property::description, "Attributed"},
        {"description: the player's short description",
         {{}, R"(<p id="eow-description">Para</p>)", "{}", R"({"videoDetails": {"shortDescription": "Short"}})"},
         Property::description, "Short"},
        {"description: the eow paragraph before the meta tags",
         {{}, R"(<meta name="description" content="Meta"><p class="x" id="eow-description" lang="en">Para <b>one</b></p>)"},
         Property::description, "Para one"},
        {"view count parameter not digits: the player's",
         {{{"view_count", {"12a"}}}, "", "{}", R"({"videoDetails": {"viewCount": "345"}})"}, Property::view_count, "345"},
        {"view count parameter", {{{"view_count", {"12"}}}, "", "{}", R"({"videoDetails": {"viewCount": "345"}})"},
         Property::view_count, "12"},
        {"view count neither digits", {{{"view_count", {"1.5"}}}, "", "{}", R"({"videoDetails": {"viewCount": 2.5}})"},
         Property::view_count, std::nullopt},
        {"channel title parameter", {{{"author", {"Param author"}}}, "", "{}", R"({"videoDetails": {"author": "P"}})"},
         Property::channel_title, "Param author"},
        {"channel title of the player", {{}, "", "{}", R"({"videoDetails": {"author": "Player author"}})"},
         Property::channel_title, "Player author"},
        {"channel URL of ucid", {{{"ucid", {"X"}}}, "", "{}", R"({"videoDetails": {"channelId": "Y"}})"},
         Property::channel_url, "https://www.deridod.test/channel/X"},
        {"channel URL of the player", {{}, "", "{}", R"({"videoDetails": {"channelId": "Y"}})"}, Property::channel_url,
         "https://www.deridod.test/channel/Y"},
        {"no channel", {{}, "", "{}", "{}"}, Property::channel_url, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = RunStep(c.in, page::ParseMetadata);
        EXPECT_EQ(Field(out, c.field), c.value) << c.name;
    }
}

std::string LikeButtons(const std::string& like, const std::string& dislike) {
    return R"(<button class="yt like-button-renderer-like-button x" type="button">)" + like +
           R"(</button><button class="like-button-renderer-dislike-button" >)" + dislike + "</button>";
}

std::string ToggleButtons(const std::string& buttons) {
    return PageData(R"([{"videoPrimaryInfoRenderer": {"videoActions": {"menuRenderer": {"topLevelButtons": )" +
                    buttons + "}}}}]");
}

std::string Toggle(const std::string& id, const std::string& label) {
    return R"({"toggleButtonRenderer": {"toggleButtonSupportedData": {"toggleButtonIdData": {"id": )" + id +
           R"(}}, "defaultText": {"accessibility": {"accessibilityData": {"label": )" + label + "}}}}}";
}

TEST(WatchMetadata, LikeAndDislikeCounts) {
    struct Case {
        const char* name;
        Sources in;
        std::optional<std::string> likes, dislikes;
    } cases[] = {
        {"labels of the buttons", {{}, LikeButtons("<span>1,234 likes</span>", "56")}, "1234", "56"},
        {"No and no digits", {{}, LikeButtons("No likes", "likes")}, std::nullopt, std::nullopt},
        // An empty button does not count as found.
        {"empty buttons: the toggle buttons",
         {{}, LikeButtons(" ", ""),
          ToggleButtons("[1, " + Toggle(R"("TOGGLE_BUTTON_ID_TYPE_LIKE")", R"("7 likes")") + ", " +
                        Toggle(R"("TOGGLE_BUTTON_ID_TYPE_DISLIKE")", R"("56")") + "]")},
         "7", "56"},
        {"toggle ids and labels must be strings",
         {{}, "",
          ToggleButtons("[" + Toggle("1", R"("7")") + ", " + Toggle(R"("TOGGLE_BUTTON_ID_TYPE_DISLIKE")", "56") + ", " +
                        Toggle(R"("OTHER")", R"("9")") + "]")},
         std::nullopt, std::nullopt},
        // Digits of other scripts stay as they are written.
        {"arabic-indic digits", {{}, LikeButtons("\xd9\xa1\xd9\xa2 likes", "3\xc2\xa0" "4")}, "\xd9\xa1\xd9\xa2", "34"},
    };
    for (const auto& c : cases) {
        const auto out = RunStep(c.in, page::ParseLikes);
        EXPECT_EQ(Field(out, Property::like_count), c.likes) << c.name;
        EXPECT_EQ(Field(out, Property::dislike_count), c.dislikes) << c.name;
    }
}

std::string DateText(const std::string& renderer, const std::string& text) {
    return PageData(R"([{")" + renderer + R"(": {"dateText": {"simpleText": ")" + text + R"("}}}])");
}

TEST(WatchMetadata, UploadDate) {
    const std::string watch7 = R"(<div class="a" id="watch7-content" x><meta itemprop="datePublished" content="2021-03-05"></div>)";
    struct Case {
        const char* name;
        Sources in;
        std::optional<std::string> date;
    } cases[] = {
        {"watch7 block", {{}, watch7, DateText("videoPrimaryInfoRenderer", "Jan 1, 2000")}, "2021-03-05"},
        {"primary date text", {{}, "", DateText("videoPrimaryInfoRenderer", "Premiered Mar 5, 2021")}, "2021-03-05"},
        {"secondary date text", {{}, "", DateText("videoSecondaryInfoRenderer", "Dec 31,  1999")}, "1999-12-31"},
        {"months keep their case", {{}, "", DateText("videoPrimaryInfoRenderer", "mar 5, 2021")}, std::nullopt},
        {"a block without the tag", {{}, R"(<div id="watch7-content">nothing</div>)"}, std::nullopt},
        {"numbers too large for a date", {{}, "", DateText("videoPrimaryInfoRenderer", "Mar 5, 99999999999")},
         std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Field(RunStep(c.in, page::ParseUploadDate), Property::upload_date), c.date) << c.name;
}

std::string Thumbnails(const std::string& list) {
    return R"({"videoDetails": {"thumbnail": {"thumbnails": )" + list + "}}}";
}

TEST(WatchMetadata, Thumbnail) {
    const std::string heights = Thumbnails(R"([{"height": 90, "url": "u90"}, {"height": "360", "url": "first360"},)"
                                           R"( {"height": 360, "url": "second360"}, {"height": 180, "url": "u180"},)"
                                           R"( {"height": 720}, {"height": 999.5, "url": "fraction"}])");
    const std::string og = R"(<meta property="og:image" content="https://img.test/og.jpg">)";
    struct Case {
        const char* name;
        Sources in;
        std::optional<std::string> url;
    } cases[] = {
        {"maxres beats everything", {{{"iurlmq", {"mq"}}, {"iurlmaxres", {"maxres"}}}, og, "{}", heights}, "maxres"},
        {"a blank parameter is passed", {{{"iurlmaxres", {" "}}, {"iurlhq", {"hq"}}}, og, "{}", heights}, "hq"},
        {"the first of the highest", {{{"thumbnail_url", {"param"}}}, og, "{}", heights}, "first360"},
        {"the page image", {{{"thumbnail_url", {"param"}}}, og, "{}", Thumbnails("[]")}, "https://img.test/og.jpg"},
        {"the thumbnail parameter last", {{{"thumbnail_url", {"param"}}}, "", "{}", "{}"}, "param"},
    };
    for (const auto& c : cases) EXPECT_EQ(Field(RunStep(c.in, page::ParseThumbnail), Property::thumbnail_url), c.url) << c.name;
}

TEST(WatchMetadata, PageFacts) {
    using Context = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Sources in;
        Context context;
    } cases[] = {
        {"live_playback true is not live", {{{"live_playback", {"true"}}}, "", "{}", R"({"videoDetails": {"isLive": true}})"},
         {{"live", "false"}}},
        {"live_playback 1", {{{"live_playback", {"1"}}}}, {{"live", "true"}}},
        {"livestream when live_playback is absent", {{{"livestream", {"1"}}}}, {{"live", "true"}}},
        {"the player's flag", {{}, "", "{}", R"({"videoDetails": {"isLive": true}})"}, {{"live", "true"}}},
        {"only a JSON boolean", {{}, "", "{}", R"({"videoDetails": {"isLive": "true"}})"}, {{"live", "false"}}},
        {"no duration of 0", {{{"length_seconds", {"0"}}}}, {{"live", "false"}}},
        {"duration", {{{"length_seconds", {"212"}}}}, {{"live", "false"}, {"duration", "212"}}},
        {"duration not digits", {{{"length_seconds", {"21.2"}}}}, {{"live", "false"}}},
        {"stereo 3", {{{"threed_layout", {"3"}}}}, {{"live", "false"}, {"stereo_3d", "2"}}},
        {"stereo 4", {{{"threed_layout", {"4"}}}}, {{"live", "false"}, {"stereo_3d", "2"}}},
        {"stereo 1", {{{"threed_layout", {"1"}}}}, {{"live", "false"}, {"stereo_3d", "1"}}},
        {"stereo 2", {{{"threed_layout", {"2"}}}}, {{"live", "false"}, {"stereo_3d", "1"}}},
        {"stereo 5", {{{"threed_layout", {"5"}}}}, {{"live", "false"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(RunStep(c.in, page::ParsePageFacts).context, c.context) << c.name;
}

TEST(WatchMetadata, TagsThatNeverCloseInALargePageGiveNothing) {
    // One line of 8 MiB: each pattern's opening many times over, no close.
    std::string html;
    const std::string pieces[] = {
        R"(<button class="like-button-renderer-like-button">12 )",
        R"(<button class="like-button-renderer-dislike-button">34 )",
        R"(<div id="watch7-content"><meta itemprop="datePublished" content="2021-03-05"> )",
        R"(<p id="eow-description">text )",
    };
    while (html.size() < (8u << 20))
        for (const auto& piece : pieces) html += piece;
    // Closed once at the start, then opened over and over.
    const std::string closedFirst = "<b></button></div></p></b>" + html;
    for (const std::string* text : std::vector<const std::string*>{&html, &closedFirst}) {
        const auto out = RunStep({{}, *text}, [](const page::PageSources& s) {
            page::ParseMetadata(s);
            page::ParseThumbnail(s);
        });
        for (Property field :
             {Property::like_count, Property::dislike_count, Property::upload_date, Property::description})
            EXPECT_FALSE(Field(out, field)) << int(field);
    }
}

TEST(WatchMetadata, DeeplyNestedRunsAreReadWithoutACrash) {
    std::string data = R"({"runs": [{"text": "deep"}]})";
    for (int i = 0; i < 200; ++i) data = R"({"description": )" + data + "}";
    const auto parsed = util::json::read(data).get_obj();
    std::string path;
    for (int i = 0; i < 200; ++i) path += "description/";
    EXPECT_EQ(page::DataText(parsed, path.substr(0, path.size() - 1)), "deep");
}

// ---- subtitles step ---------------------------------------------------------

struct FakeList {
    sa::MediaList listed, fromFields;
    std::vector<std::string> calls;
    std::vector<std::string> made; // the reader's three texts
};

class FakeReader : public page::LegacyCaptionReader {
public:
    explicit FakeReader(FakeList& list) : m_list(list) {}
    sa::MediaList ListTracks() override {
        m_list.calls.push_back("list");
        return m_list.listed;
    }
    sa::MediaList TracksFromFields() override {
        m_list.calls.push_back("fields");
        return m_list.fromFields;
    }
    void AddTranslations(sa::MediaList& items) override {
        m_list.calls.push_back("translations");
        items.push_back(std::make_shared<sa::Media>());
    }

private:
    FakeList& m_list;
};

sa::MediaList Tracks(int n) {
    sa::MediaList list;
    for (int i = 0; i < n; ++i) list.push_back(std::make_shared<sa::Media>());
    return list;
}

TEST(SubtitlesStep, WhenTheJobAndTheOldStyleListRun) {
    const page::LegacyParams both{{"ttsurl", {"https://www.deridod.test/tt?v=1"}},
                                  {"caption_tracks", {"n=English&lc=en&u=x"}},
                                  {"caption_translation_languages", {"lc=de&n=German"}}};
    struct Case {
        const char* name;
        video_test::Props options;
        page::LegacyParams legacy;
        int listed, fromFields;
        bool jobDelivers; // the job marks "found_subs" before the step looks again
        int posted;
        std::vector<std::string> calls;
        std::vector<std::size_t> handed; // sizes of the lists handed over
    } cases[] = {
        {"no_subtitles", {{"no_subtitles", "true"}}, both, 1, 1, false, 0, {}, {}},
        {"found_subs at the start", {{"found_subs", "true"}}, both, 1, 1, false, 0, {}, {}},
        {"the job delivered", {}, both, 1, 1, true, 1, {}, {}},
        {"ttsurl without caption_tracks", {}, {{"ttsurl", {"https://www.deridod.test/tt"}}}, 1, 1, false, 1, {}, {}},
        {"the track list", {}, both, 2, 1, false, 1, {"list", "translations"}, {3}},
        {"an empty track list: the entries", {}, both, 0, 1, false, 1, {"list", "fields", "translations"}, {2}},
        {"both empty", {}, both, 0, 0, false, 1, {"list", "fields"}, {}},
    };
    for (const auto& c : cases) {
        video_test::Task t(c.options);
        Accepted analysis(*t.scheduler);
        FakeList fake{Tracks(c.listed), Tracks(c.fromFields), {}, {}};
        int posted = 0;
        const page::SubtitlesStep step{analysis, *t.context, c.legacy,
                                       [&] {
                                           ++posted;
                                           if (c.jobDelivers) t.context->Set("found_subs", "true");
                                       },
                                       [&](const std::string& base, const std::string& tracks,
                                           const std::string& translations) {
                                           fake.made = {base, tracks, translations};
                                           return std::make_unique<FakeReader>(fake);
                                       }};
        page::ParseSubtitles(step);
        EXPECT_EQ(posted, c.posted) << c.name;
        EXPECT_EQ(fake.calls, c.calls) << c.name;
        std::vector<std::size_t> handed;
        for (const auto& list : analysis.found) handed.push_back(list.size());
        EXPECT_EQ(handed, c.handed) << c.name;
        if (!c.calls.empty())
            EXPECT_EQ(fake.made, (std::vector<std::string>{"https://www.deridod.test/tt?v=1", "n=English&lc=en&u=x",
                                                           "lc=de&n=German"}))
                << c.name;
    }
}

} // namespace
