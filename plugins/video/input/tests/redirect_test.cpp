// The redirect input over the site analysis with scripted extractors, the
// internal URL keys in the log and the metadata overrides of item URLs.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "plugins/video/tasks/item_info.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/redirect.h"
#include "plugins/video/input/url_params.h"
#include "plugins/video/testing/scripted_factories.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/input/input_manager_v3.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

namespace {

using video_testing::ScriptedFeedFactory;
using video_testing::ScriptedPageFactory;
using zu::input::Redirect;

service_factory_single_t<ScriptedPageFactory> g_page;
service_factory_single_t<ScriptedFeedFactory> g_feed;

// Records what the player is asked to open; fails the open when told to.
struct Opened {
    GUID cls;
    bool hint;
    std::string path;
    bool pass_through;
};
std::mutex g_lock;
std::vector<Opened> g_opened;
std::optional<std::string> g_fail;

class RecordingInputManager : public input_manager_v2 {
public:
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort, GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr&, const GUID& cls, file_ptr hint, const char* path, bool pass_through,
                 const service_ptr_t<event_logger>&, abort_callback&, GUID*) override {
        std::lock_guard guard(g_lock);
        g_opened.push_back({cls, hint.is_valid(), path, pass_through});
        if (g_fail) throw tamberlyne_io::exception_io_not_found(*g_fail);
    }
};
service_factory_single_t<RecordingInputManager, input_manager> g_input_manager;

class RedirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        g_page.get_static_instance().takes = [](const util::Url& u, bool) {
            return u.host() == "h.test" && !u.path().empty() && u.path()[0] == "w";
        };
        g_feed.get_static_instance().takes = [](const util::Url& u) {
            return u.host() == "h.test" && !u.path().empty() && u.path()[0] == "list";
        };
        std::lock_guard guard(g_lock);
        g_opened.clear();
        g_fail.reset();
    }
    void TearDown() override {
        g_page.get_static_instance().takes = nullptr;
        g_feed.get_static_instance().takes = nullptr;
        EXPECT_EQ(g_page.get_static_instance().runs, 0) << "a path test or open started an analysis";
    }
    bool Claims(const std::string& path) { return redirect.is_our_path(path.c_str(), ""); }

    service_impl_single_t<Redirect> redirect;
    tamberlyne_io::abort_callback_dummy abort;
};

TEST_F(RedirectTest, ClaimsOnlyAddressesTheAnalysisTakes) {
    struct Case {
        const char* path;
        bool claimed;
        const char* line; // the debug line, when claimed
    };
    const Case cases[] = {
        {"https://h.test/w?v=x", true, "redirect: recognized supported page in https://h.test/w?v=x"},
        {"http://h.test/w", true, "redirect: recognized supported page in http://h.test/w"},
        {"https://h.test/list?id=1", true, "redirect: recognized supported feed in https://h.test/list?id=1"},
        {"https://h.test/a/x.jpg", false, nullptr},
        {"https://other.test/w?v=x", false, nullptr},
        {"ftp://h.test/w?v=x", false, nullptr},
        {"HTTPS://h.test/w?v=x", false, nullptr},
        {"Http://h.test/w?v=x", false, nullptr},
        {"zu+https://h.test/w?v=x", false, nullptr},
        {"h.test/w?v=x", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        video_test::LogRecorder log;
        EXPECT_EQ(Claims(c.path), c.claimed) << c.path;
        const auto lines = log.lines();
        if (c.line) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(c.line) != std::string::npos; }))
                << c.path;
        }
    }
    EXPECT_FALSE(redirect.is_our_path(nullptr, nullptr));
    EXPECT_FALSE(redirect.is_our_content_type("application/tam_deridod-file"));
    EXPECT_FALSE(redirect.is_our_content_type("text/html"));
}

TEST_F(RedirectTest, RedirectedPathsAreItemUrlsMarkedFromRedirect) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h.test/w?v=x", "zu+https://h.test/w?v=x&tlynz_from_redirect"},
        {"https://h.test/w", "zu+https://h.test/w?tlynz_from_redirect"},
        {"http://h.test/w?v=x&t=5", "zu+http://h.test/w?v=x&t=5&tlynz_from_redirect"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(zu::input::RedirectedPath(path), expected);
        // The item record reads it as an item of the old scheme.
        const zu::ItemInfo item(zu::input::RedirectedPath(path));
        EXPECT_TRUE(item.valid()) << path;
        EXPECT_EQ(item.GetScheme(), util::UrlScheme(path)) << path;
    }
}

TEST_F(RedirectTest, AnAddressThatDoesNotParseIsAnUnsupportedFormatWithAWarning) {
    video_test::LogRecorder log;
    EXPECT_THROW(zu::input::RedirectedPath("https://h.test/w x"), tamberlyne_io::exception_io_unsupported_format);
    service_ptr_t<input_decoder> decoder;
    EXPECT_THROW(redirect.open_for_decoding(decoder, nullptr, "https://h.test/w x", abort),
                 tamberlyne_io::exception_io_unsupported_format);
    bool warned = false;
    for (const auto& r : log.records())
        warned |= r.severity == util::log::Severity::warning &&
                  r.message == "redirect: unexpected path given: https://h.test/w x";
    EXPECT_TRUE(warned);
    std::lock_guard guard(g_lock);
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(RedirectTest, OpensReachThePlayerAsTheItemUrlWithoutTheHintFile) {
    // A hint file of the page (the HTTP file system's) is not handed on:
    // the item input opens the item its own way.
    const std::string html = "<html></html>";
    file_ptr page = tamberlyne_io::reader_membuffer_copy(html.data(), html.size());
    service_ptr_t<input_decoder> decoder;
    redirect.open_for_decoding(decoder, page, "https://h.test/w?v=x", abort);
    service_ptr_t<input_info_reader> reader;
    redirect.open_for_info_read(reader, page, "https://h.test/w", abort);
    std::lock_guard guard(g_lock);
    ASSERT_EQ(g_opened.size(), 2u);
    EXPECT_EQ(g_opened[0].cls, input_decoder::class_guid);
    EXPECT_EQ(g_opened[0].path, "zu+https://h.test/w?v=x&tlynz_from_redirect");
    EXPECT_EQ(g_opened[1].cls, input_info_reader::class_guid);
    EXPECT_EQ(g_opened[1].path, "zu+https://h.test/w?tlynz_from_redirect");
    for (const Opened& o : g_opened) {
        EXPECT_FALSE(o.hint);
        EXPECT_FALSE(o.pass_through);
    }
}

TEST_F(RedirectTest, FailuresOfTheRedirectedOpenPassUnchanged) {
    g_fail = "no such item";
    service_ptr_t<input_decoder> decoder;
    try {
        redirect.open_for_decoding(decoder, nullptr, "https://h.test/w?v=x", abort);
        FAIL() << "the open succeeded";
    } catch (const tamberlyne_io::exception_io_not_found& e) {
        EXPECT_STREQ(e.what(), "no such item");
    }
}

TEST_F(RedirectTest, TaggingIsRefusedAsReadOnly) {
    service_ptr_t<input_info_writer> writer;
    try {
        redirect.open_for_info_write(writer, nullptr, "https://h.test/w?v=x", abort);
        FAIL() << "the open succeeded";
    } catch (const tamberlyne_io::exception_io_denied_readonly& e) {
        EXPECT_STREQ(e.what(), "File is read-only");
    }
    EXPECT_TRUE(writer.is_empty());
    std::lock_guard guard(g_lock);
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(RedirectTest, TheEntryIsRegisteredOnceAsARedirect) {
    int found = 0;
    service_enum_t<input_entry> entries;
    service_ptr_t<input_entry> entry;
    while (entries.next(entry)) {
        service_ptr_t<input_entry_v2> v2;
        if (!entry->service_query_t(v2) || v2->get_guid() != Redirect::guid) continue;
        ++found;
        EXPECT_EQ(entry->get_flags(), 1u);
        EXPECT_EQ(entry->get_flags(), input_entry_flags::redirect);
        EXPECT_EQ(std::string(v2->get_name()), std::string(GetComponentName()) + " (Redirect)");
        EXPECT_EQ(v2->get_preferences_guid(), zcl::guid_null);
        EXPECT_FALSE(v2->is_low_merit());
    }
    EXPECT_EQ(found, 1);
    const GUID expected = {0x185E7D7D, 0x240C, 0x40AC, {0xBB, 0x5F, 0xD1, 0x1F, 0xAC, 0xB3, 0x67, 0xF8}};
    EXPECT_EQ(Redirect::guid, expected);
}

// ---- internal keys in the log ----

class ParamHideTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        video_test::core();
        util::log::TheLog().install();
        int hooks = 0;
        service_enum_t<init_stage_callback> callbacks;
        service_ptr_t<init_stage_callback> callback;
        while (callbacks.next(callback))
            if (dynamic_cast<zu::input::ParamHide*>(callback.get_ptr())) {
                ++hooks;
                callback->on_init_stage(0);
                callback->on_init_stage(20);
            }
        ASSERT_EQ(hooks, 1);
    }
    static std::string Masked(const std::string& line) {
        std::string text = line;
        util::log::TheLog().mask(text);
        return text;
    }
};

TEST_F(ParamHideTest, KeysStayVisibleUntilStageTenThenLeaveEveryLine) {
    EXPECT_EQ(Masked("zu+https://h.test/w?v=x&tlynz_from_redirect"), "zu+https://h.test/w?v=x&tlynz_from_redirect");
    service_impl_single_t<zu::input::ParamHide> hide;
    hide.on_init_stage(10);
    const std::pair<const char*, const char*> cases[] = {
        {"open zu+https://h.test/w?v=x&tlynz_from_redirect", "open zu+https://h.test/w?v=x"},
        {"zu+https://h.test/w?tlynz_from_redirect", "zu+https://h.test/w?"},
        {"q=v&tlynz_from_playlist_loader&tlynz_skip_analysis", "q=v&tlynz_skip_analysis"},
        {"zu+search://h.test/?tlynz_l2cak&q=a&tlynz_analyze_unsupported", "zu+search://h.test/?&q=a"},
        {"a?tlynz_l2cak=1&b", "a?=1&b"},
        {"x&tlynz_from_redirect y&tlynz_from_redirect", "x y"},
        {"zu+https://h.test/w?v=x&tlynz_skip_analysis", "zu+https://h.test/w?v=x&tlynz_skip_analysis"},
    };
    for (const auto& [line, shown] : cases) EXPECT_EQ(Masked(line), shown) << line;

    // A logged line reaches the stored log the same way.
    uint64_t cursor = 0;
    util::log::TheLog().fetchNew(cursor);
    util::log::Logger(util::log::Severity::info) << "if.o: zu+https://h.test/w?v=x&tlynz_from_playlist_loader&tlynz_skip_analysis";
    const auto lines = util::log::TheLog().fetchNew(cursor);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("zu+https://h.test/w?v=x&tlynz_skip_analysis"), std::string::npos) << lines.back();
    EXPECT_EQ(lines.back().find("tlynz_from_playlist_loader"), std::string::npos) << lines.back();
}

// ---- metadata overrides ----

TEST(TlynParams, EachFieldGivesItsFirstValueInTheRecordsOrder) {
    file_info_impl info;
    info.append_meta_field("title", "T");
    info.append_meta_field("artist", "A");
    info.append_meta_value(info.find_meta_field("artist"), "B");
    info.append_meta_field("album", "");
    const zu::input::ParamList expected = {{"tlyn_title", "T"}, {"tlyn_artist", "A"}, {"tlyn_album", ""}};
    EXPECT_EQ(zu::input::MetaToTlynParams(info), expected);
    EXPECT_TRUE(zu::input::MetaToTlynParams(file_info_impl()).empty());
    EXPECT_EQ(zu::input::ComposeParams(expected), "tlyn_title=T&tlyn_artist=A&tlyn_album=");
    EXPECT_EQ(zu::input::ComposeParams({}), "");
}

// A value or a name holding the query's own separators stays one parameter
// and cannot add an instruction key.
TEST(TlynParams, MetadataCannotSteerTheInputsThroughTheUrl) {
    const std::string title = "Rock & Roll&tlynz_skip_analysis";
    file_info_impl info;
    info.append_meta_field("title", title.c_str());
    info.append_meta_field("a=b&tlynz_from_redirect", "100% #1 + ?x=y");
    util::Url url;
    url.Parse("zu+https://h.test/w?v=x");
    url.AppendQuery(zu::input::ComposeParams(zu::input::MetaToTlynParams(info)), false);
    const std::string text = url.ToString();

    const auto params = util::QueryParams::Parse(url.query());
    EXPECT_EQ(params.Get("tlyn_title"), title) << text;
    EXPECT_EQ(params.Get("tlyn_a=b&tlynz_from_redirect"), "100% #1 + ?x=y") << text;
    EXPECT_EQ(std::count_if(params.begin(), params.end(), [](const auto& p) { return p.key == "tlyn_title"; }), 1);
    for (const auto& p : params) EXPECT_NE(p.key.rfind("tlynz_", 0), 0u) << p.key << " in " << text;
    EXPECT_EQ(std::distance(params.begin(), params.end()), 3);

    // The item record sees the same parameters: the override, no instruction.
    const zu::ItemInfo item(text);
    ASSERT_TRUE(item.valid()) << text;
    EXPECT_TRUE(item.HasTlynParams());
    const auto own = util::QueryParams::Parse(item.GetUrl().query());
    EXPECT_EQ(own.Get("tlyn_title"), title);
    EXPECT_FALSE(own.Contains(zu::input::kSkipAnalysis));
    EXPECT_FALSE(own.Contains(zu::input::kFromRedirect));
}

} // namespace
