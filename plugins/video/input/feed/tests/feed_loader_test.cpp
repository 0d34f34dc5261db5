// The playlist loader of the plug-in's items: the "tlynx_" overrides moved
// into the item's cache, feeds refusing "tlyn_" overrides, and a page that
// the analysis redirects to a feed. The cache is the test core's profile;
// pages and feeds are scripted extractors behind the real site analysis,
// and the item input's analysis cache is a stand-in that redirects.
#include "plugins/video/input/feed/feed_loader.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <optional>

#include "plugins/video/core/text/url.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/input/fs/item_filesystem.h"
#include "plugins/video/input/item_input.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/testing/scripted_factories.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/input/input.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/service/exceptions.h"
#include "sdk/tests/support/loader_test_services.h"

namespace {

using tamberlyne_io::g_abort_dummy;
using video_testing::ScriptedFeedFactory;
using video_testing::ScriptedPageFactory;
using zu::ItemInfo;
using zu::fs::File;

// An analysis cache whose every page turns out to be the feed at redirect.
class RedirectingHistory : public history::History {
public:
    // The address handed out as the redirect target; a test sets it before opening a page.
    std::string redirect;
    // Counts calls of Establish, so a test can tell whether a page reached the analysis at all.
    int runs = 0;

    void AddCallback(history::Callback*) override {}
    void RemoveCallback(history::Callback*) override {}
    void Wipe() override {}
    // Counts before it throws, since no call returns normally. The item stays unfilled, and the
    // exception is the sole way the feed's address gets out.
    void Establish(history::Item&, bool, tamberlyne_io::abort_callback&) override {
        ++runs;
        throw deridod_sdk::ExceptionFeedRedirect(redirect);
    }
    std::vector<history::Item> GetAll() override { return {}; }
    // GetAll is empty here, so there is no valid index to answer for.
    history::Item GetAt(std::size_t) override { throw std::out_of_range("none"); }
    bool Find(const ItemInfo&, history::Item*) override { return false; }
    sa::MediaPtr FindMedium(const std::string&, ItemInfo&, std::string&) override { return nullptr; }
};

util::QueryParams QueryOf(const std::string& path) {
    const std::size_t mark = path.find('?');
    return util::QueryParams::Parse(mark == std::string::npos ? std::string() : path.substr(mark + 1));
}

// A key of the item at a cached state of its own: each test names its items
// apart, as the cache is shared by the whole test program.
class FeedLoader : public ::testing::Test {
protected:
    void SetUp() override {
        auto& api = video_test::core();
        pages = new service_impl_t<ScriptedPageFactory>();
        pages->name = "LoaderTestPage";
        // Takes just "/page" on the test host. The "/watch" addresses of the override tests are
        // not claimed by this extractor.
        pages->takes = [](const util::Url& url, bool) {
            return url.host() == "loadertest.invalid" && url.PathString() == "/page";
        };
        feeds = new service_impl_t<ScriptedFeedFactory>();
        feeds->name = "LoaderTestFeed";
        feeds->takes = [](const util::Url& url) {
            return url.host() == "loadertest.invalid" && url.PathString() == "/list";
        };
        // feedScript is looked up when the feed runs, not when the lambda is made, so a test can
        // set it after SetUp. With no script the run is recorded and reports nothing.
        feeds->run = [this](task::Callback& callback, const util::Url& url) {
            {
                // The inner block releases the lock before the script runs, so callbacks made by
                // the script do not happen under it.
                std::lock_guard lock(m_lock);
                feedRuns.push_back(url.ToString());
            }
            if (feedScript) feedScript(callback, url);
        };
        // The core gets a further reference to the same object, while the fixture keeps its own
        // typed pointer to it.
        api.add<task::extractor::PageFactory>(service_ptr_t<task::extractor::PageFactory>(pages.get_ptr()));
        api.add<task::extractor::FeedFactory>(service_ptr_t<task::extractor::FeedFactory>(feeds.get_ptr()));
        // The lambda captures the fixture, so the environment must not outlive the test; TearDown
        // replaces it with an empty one.
        zu::input::SetEnvironment({[this] { return &history; }, nullptr, nullptr});
        // The loader holds a plain pointer. The analysis member is declared before the loader and
        // is therefore destroyed after it, which keeps the pointer valid for the loader's whole
        // life.
        loader.analysis = &analysis;
    }
    void TearDown() override {
        // The recorded log is printed just for a failed test, where it shows which step the loader
        // reached.
        if (HasFailure())
            for (const std::string& line : log.lines())
                std::cerr << line << "\n";
        // Both the environment and the feed factory's run hold lambdas that capture this fixture.
        // Leaving either registered would let a later test call into a destroyed object.
        zu::input::SetEnvironment({});
        video_test::core().clear_class(task::extractor::FeedFactory::class_guid);
        video_test::core().clear_class(task::extractor::PageFactory::class_guid);
    }

    // The loader's one entry of path.
    std::string Open(const std::string& path, bool wantInfo = false) {
        // Every call uses a new callback, so the entry count below belongs to this path alone.
        sdk_test::collecting_callback callback;
        callback.info_wanted = wantInfo;
        loader.open(path.c_str(), tamberlyne_io::file_ptr(), callback, g_abort_dummy);
        // EXPECT with an explicit return, because gtest's ASSERT macros need a function returning
        // void. The empty string then makes the caller's comparison fail as well, instead of
        // indexing a missing entry.
        EXPECT_EQ(callback.entries.size(), 1u) << path;
        if (callback.entries.size() != 1) return "";
        EXPECT_EQ(callback.entries[0].type, playlist_loader_callback::entry_from_playlist);
        // Without wantInfo lastTitle keeps its earlier value, so it is meaningful just after an
        // Open that asked for information.
        if (wantInfo) lastTitle = callback.entries[0].title;
        return callback.entries[0].path;
    }
    // Puts a known state into the shared cache before the loader runs. Without a title the title
    // field is left as loaded; the length is written in either case.
    static void Cache(const std::string& itemUrl, std::optional<std::string> title, double length) {
        File file;
        file.Load(ItemInfo(itemUrl), g_abort_dummy);
        if (title) file.MergeTech({{sa::Property::title, *title}}, true);
        file.length = length;
        // The length is assigned straight to the field, so the change is flagged by hand, also
        // when no title was merged.
        file.techModified = true;
        file.Save(g_abort_dummy);
    }
    // Loads a new File from the cache, so the tests see what was really saved and not an object
    // the loader still holds.
    static File Cached(const std::string& itemUrl) {
        File file;
        file.Load(ItemInfo(itemUrl), g_abort_dummy);
        return file;
    }

    service_ptr_t<ScriptedPageFactory> pages;
    service_ptr_t<ScriptedFeedFactory> feeds;
    // What the scripted feed reports when run; empty unless a test sets it.
    std::function<void(task::Callback&, const util::Url&)> feedScript;
    // The addresses the feed extractor was run with, in order. Tests read it once the open call
    // has returned.
    std::vector<std::string> feedRuns;
    service_impl_single_t<RedirectingHistory> history;
    service_impl_single_t<sa::SiteAnalysisImpl> analysis;
    service_impl_single_t<zu::feed::Loader> loader;
    video_test::LogRecorder log;
    std::string lastTitle;

private:
    std::mutex m_lock; // guards feedRuns
};

// An override is a suggestion for an item the cache knows nothing about: it fills a missing title
// but does not replace a stored one. In both cases the key is cut from the entry's address, so the
// playlist holds the plain item.
TEST_F(FeedLoader, TitleOverrideFillsOnlyAnEmptyCacheAndLeavesTheEntryUrl) {
    const std::string fresh = "zu+https://loadertest.invalid/watch?v=t1";
    // The value is percent-decoded before it is stored: "New%20title" arrives as "New title".
    EXPECT_EQ(Open(fresh + "&tlynx_title=New%20title"), fresh);
    EXPECT_EQ(Cached(fresh).GetTechField(sa::Property::title).value_or("(none)"), "New title");

    const std::string known = "zu+https://loadertest.invalid/watch?v=t2";
    Cache(known, "Old", 12);
    EXPECT_EQ(Open(known + "&tlynx_title=New"), known);
    EXPECT_EQ(Cached(known).GetTechField(sa::Property::title).value_or("(none)"), "Old");
    // The log is matched by part of a line. The longer text fits the first open alone, while the
    // shorter one fits both, which shows that the override is read and logged even when the stored
    // title wins.
    EXPECT_EQ(log.count("found override: tlynx_title=New title"), 1);
    EXPECT_EQ(log.matching("found override: tlynx_title=New").size(), 2u);
}

// A cached length of zero or below counts as unknown and may be filled; a positive one is kept. So
// 95.5 replaces 0 and -1 but not 30.
TEST_F(FeedLoader, LengthOverridesAreStoredOnlyOverAnUnknownLength) {
    struct Case {
        // Becomes part of the item's address, giving each case a cache record of its own.
        const char* id;
        double cached;
        const char* param;
        double stored;
    };
    // The last two cases are values that are no usable length: "inf", and "1e999", which is beyond
    // the range of a double. Both leave the stored 0 as it was.
    const Case cases[] = {
        {"l1", 0, "tlynx_length=0", 0},
        {"l2", 0, "tlynx_length=95.5", 95.5},
        {"l3", -1, "tlynx_length=95.5", 95.5},
        {"l4", 30, "tlynx_length=95.5", 30},
        {"l5", 0, "wexozu_alt_length=95.5", 95.5},
        {"l6", 30, "wexozu_alt_length=95.5", 30},
        {"l7", 0, "wexozu_alt_length=0", 0},
        {"l8", 0, "tlynx_length=inf", 0},
        {"l9", 0, "tlynx_length=1e999", 0},
    };
    for (const Case& c : cases) {
        const std::string item = std::string("zu+https://loadertest.invalid/watch?v=") + c.id;
        // The title is stored along with the length so that the check below can show that saving a
        // length keeps the rest of the record.
        Cache(item, "T", c.cached);
        const std::string entry = Open(item + "&" + c.param);
        EXPECT_EQ(entry, item) << c.param;
        const File back = Cached(item);
        EXPECT_DOUBLE_EQ(back.length, c.stored) << c.id << " " << c.param;
        EXPECT_EQ(back.GetTechField(sa::Property::title).value_or("(lost)"), "T") << c.id << " " << c.param;
    }
    // A zero length is read, but there is nothing to store.
    EXPECT_EQ(log.count("found override: tlynx_length=0"), 2);
    // The alternative name is rewritten to the usual one first and then handled alike: l5, l6 and
    // l7 make three. This is also why the zero length above is counted twice, for l1 and for l7.
    EXPECT_EQ(log.count("replacing wexozu_alt_length with tlynx_length"), 3);
}

// An override with an unknown name does not stop the ones after it: tlynx_foo is logged and
// dropped, and the channel title behind it is still stored. The bare prefix "tlynx_=" is cut from
// the address too.
TEST_F(FeedLoader, UnknownOverrideIsLoggedAndRemoved) {
    const std::string item = "zu+https://loadertest.invalid/watch?v=u1";
    const std::string entry = Open(item + "&tlynx_foo=1&tlynx_channel_title=C&tlynx_=");
    EXPECT_EQ(entry, item);
    EXPECT_EQ(log.count("unknown property: tlynx_foo"), 1);
    EXPECT_EQ(Cached(item).GetTechField(sa::Property::channel_title).value_or("(none)"), "C");
}

TEST_F(FeedLoader, FeedsRefuseMetadataOverrides) {
    // Caught by hand because the message is checked as well, and EXPECT_THROW looks just at the
    // type. ADD_FAILURE covers the case where nothing is thrown.
    try {
        Open("zu+playlist://loadertest.invalid/list?list=PL1&tlyn_title=x");
        ADD_FAILURE() << "the feed was loaded";
    } catch (const tamberlyne_io::exception_io_denied& e) {
        EXPECT_STREQ(e.what(), "metadata overriding for feeds is not supported");
    }
    EXPECT_EQ(log.count("url has overridden meta"), 1);
}

// The two refusals differ: a well-formed address that no extractor takes is an unsupported format,
// while text that is no address at all is a syntax error. Neither may leave an entry behind.
TEST_F(FeedLoader, OtherLocationsAreLeftToTheNextLoader) {
    sdk_test::collecting_callback callback;
    EXPECT_THROW(loader.open("https://elsewhere.invalid/watch?v=1", tamberlyne_io::file_ptr(), callback,
                             g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_THROW(loader.open("no url", tamberlyne_io::file_ptr(), callback, g_abort_dummy),
                 tamberlyne_io::exception_io_invalid_path_syntax);
    EXPECT_TRUE(callback.entries.empty());
    // Letter case and parameters after the semicolon do not matter, but the type has to match in
    // full: "text/htm", a mere beginning of "text/html", is refused.
    EXPECT_TRUE(loader.is_our_content_type("TEXT/HTML; charset=utf-8"));
    EXPECT_TRUE(loader.is_our_content_type("application/tam_deridod-channel"));
    EXPECT_FALSE(loader.is_our_content_type("text/htm"));
    EXPECT_FALSE(loader.is_our_content_type("audio/mpeg"));
}

// The whole path of a redirect: the page extractor takes the address, the history throws the
// feed's address, the feed extractor runs on that, and the entry becomes the reported feed with
// parameters carried over from the page's address.
TEST_F(FeedLoader, PageRedirectedToAFeedTakesTheLocationsFeedParameters) {
    history.redirect = "https://loadertest.invalid/list?id=7";
    feedScript = [](task::Callback& callback, const util::Url&) {
        auto feed = std::make_shared<sa::Media>();
        feed->props.Set("url", "playlist://deridod.test?id=PL7");
        // As the feed extractors mark what they report of a feed.
        feed->props.Set("feed_item", "1");
        // The reported medium supplies the entry's address; the two calls below supply the title
        // and the number that ends up as "total".
        callback.OnMediaFound({feed});
        callback.SetProperty(sa::Property::title, "Seven");
        callback.AddResultLine(sa::Notification::LENGTH, "95");
    };
    struct Case {
        const char* params;
        const char* tracknum;
    };
    // tlynx_tracknum=3 turns into tracknum=3, but a plain tracknum=5 in the same address takes
    // precedence and gives 5.
    const Case cases[] = {{"tlynx_tracknum=3", "3"}, {"tlynx_tracknum=3&tracknum=5", "5"}};
    for (const Case& c : cases) {
        // Information is asked for, which makes the loader read the page and so meet the redirect;
        // it also fills lastTitle.
        const std::string entry = Open(std::string("https://loadertest.invalid/page?id=7&") + c.params, true);
        // A search from position 0 that must match there, that is, a test of the prefix.
        EXPECT_EQ(entry.rfind("zu+playlist://deridod.test?", 0), 0u) << entry;
        const auto query = QueryOf(entry);
        EXPECT_EQ(query.Get("tracknum"), c.tracknum) << entry;
        EXPECT_EQ(query.Get("id"), "PL7") << entry;
        EXPECT_EQ(query.Get("total"), "95") << entry;
        EXPECT_FALSE(query.Contains("tlynx_tracknum")) << entry;
        EXPECT_EQ(lastTitle, "Seven") << "the feed's properties reach its cache";
    }
    // One analysis and one feed run for each of the two cases: the second open goes through the
    // redirect again.
    EXPECT_EQ(history.runs, 2);
    EXPECT_EQ(feedRuns.size(), 2u);
    EXPECT_EQ(log.count("caught feed redirect: https://loadertest.invalid/list?id=7"), 2);
}

// The item input reads no properties of an entry with overrides, so such a
// page is never analysed into a feed: it stays the page, overrides kept.
TEST_F(FeedLoader, PageWithMetadataOverridesStaysThePage) {
    // Set although it should not be used: if the page were analysed after all, the entry would
    // turn into a feed or fail, and runs would rise.
    history.redirect = "https://loadertest.invalid/list?id=8";
    // Information is wanted here, so the zero runs below come from the override and not from an
    // entry nobody asked to read. Unlike "tlynx_" keys, the "tlyn_" key stays in the address.
    EXPECT_EQ(Open("https://loadertest.invalid/page?id=8&tlyn_title=x", true),
              "zu+https://loadertest.invalid/page?id=8&tlyn_title=x");
    EXPECT_EQ(history.runs, 0);
    EXPECT_TRUE(feedRuns.empty());
}

TEST_F(FeedLoader, RedirectToNothingLetsTheNextLoaderTry) {
    history.redirect = "https://loadertest.invalid/list?id=9";
    // The feed reports an error line and no medium, so there is no address to make an entry from.
    feedScript = [](task::Callback& callback, const util::Url&) {
        callback.AddResultLine(sa::Notification::ERROR, "gone");
    };
    sdk_test::collecting_callback callback;
    callback.info_wanted = true;
    // The failure surfaces as an unsupported format, the same exception as for a foreign address,
    // and not as the feed's own error text.
    EXPECT_THROW(loader.open("https://loadertest.invalid/page?id=9", tamberlyne_io::file_ptr(), callback,
                             g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_EQ(log.count("analysis returned error"), 1);
    EXPECT_TRUE(callback.entries.empty());
}

// The player's own location loading reaches the loader through the item
// file system's content types.
TEST_F(FeedLoader, PlayerLoadingOfAnItemUrlGoesThroughTheLoader) {
    const std::string item = "zu+https://loadertest.invalid/watch?v=p1";
    sdk_test::collecting_callback callback;
    // No information is wanted, yet the title below is stored: overrides are moved to the cache
    // regardless of whether the entry is read.
    callback.info_wanted = false;
    EXPECT_TRUE(playlist_loader::g_try_open_or_process((item + "&tlynx_title=Picked").c_str(), callback,
                                                       g_abort_dummy,
                                                       playlist_loader_callback::entry_user_requested));
    EXPECT_EQ(callback.paths(), std::vector<std::string>{item});
    EXPECT_EQ(Cached(item).GetTechField(sa::Property::title).value_or("(none)"), "Picked");
    // A separate callback, as the first one already holds the entry of the item.
    sdk_test::collecting_callback refused;
    try {
        // The refusal passes through the player's call as the exception with its text, not as a
        // return value of false.
        playlist_loader::g_try_open_or_process("zu+search://loadertest.invalid?query=a&tlyn_title=x", refused,
                                               g_abort_dummy, playlist_loader_callback::entry_user_requested);
        ADD_FAILURE() << "the search was loaded";
    } catch (const tamberlyne_io::exception_io_denied& e) {
        EXPECT_STREQ(e.what(), "metadata overriding for feeds is not supported");
    }
}

// An input of the content type "application/x-loader-test" that records the
// path it is opened with and answers the title "Read", or fails as told.
class RecordingInput : public input_entry {
public:
    // Holds failed openings too, as the path is noted before fail is called.
    std::vector<std::string> opened;
    // Called on each opening for information. It fails the opening by throwing; when empty, the
    // opening succeeds.
    std::function<void()> fail;

    bool is_our_content_type(const char* type) override {
        return std::string(type) == "application/x-loader-test";
    }
    // Declines by path, so the content type of the cached file is what selects this input.
    bool is_our_path(const char*, const char*) override { return false; }
    void open_for_decoding(service_ptr_t<input_decoder>&, file_ptr, const char*, abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr, const char* path,
                            abort_callback&) override {
        // Recorded before the failure, so tests can count attempts and not just successes.
        opened.push_back(path);
        if (fail) fail();
        out = new service_impl_t<Reader>();
    }
    void open_for_info_write(service_ptr_t<input_info_writer>&, file_ptr, const char*,
                             abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }

private:
    class Reader : public input_info_reader {
    public:
        uint32_t get_subsong_count() override { return 1; }
        uint32_t get_subsong(uint32_t) override { return 0; }
        void get_info(uint32_t, file_info& info, abort_callback&) override {
            info.replace_meta_field("title", "Read");
        }
        // The size of 7 comes back in on_entry_info, which checks it to show that the reader's own
        // statistics are passed on.
        t_filestats get_file_stats(abort_callback&) override { return {7, 9}; }
    };
};

// What CreateItemHandle reported, in order.
class RecordingCallback : public playlist_loader_callback {
public:
    struct Entry {
        std::string path;
        bool withInfo;
        bool fresh;
        std::string title;
    };
    std::vector<Entry> entries;
    // The answer to want_info; false asks for entries without information.
    bool wanted = true;

    void on_progress(const char*) override {}
    // An entry reported without information: withInfo is false and the title is empty.
    void on_entry(const metadb_handle_ptr& handle, t_entry_type type, const t_filestats&,
                  bool fresh) override {
        EXPECT_EQ(type, entry_from_playlist);
        entries.push_back({handle->get_location().get_path(), false, fresh, ""});
    }
    bool want_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override {
        return wanted;
    }
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type type, const t_filestats& stats,
                       const file_info& info, bool fresh) override {
        EXPECT_EQ(type, entry_from_playlist);
        EXPECT_EQ(stats.m_size, 7u);
        // The lookup gives null when the field is absent, and a std::string must not be built from
        // null.
        const char* title = info.meta_value_by_name("title");
        entries.push_back({handle->get_location().get_path(), true, fresh, title ? title : ""});
    }
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = sdk_test::make_handle(location.get_path(), location.get_subsong());
    }
    bool is_path_wanted(const char*, t_entry_type) override { return true; }
    bool want_browse_info() override { return false; }
    void on_browse_info(const metadb_handle_ptr&, const file_info&, tamberlyne_io::t_filetimestamp) override {
    }
};

// Calls CreateItemHandle directly, with a cached file made in memory and an input that records
// what it is asked to read.
class CreateItemHandle : public ::testing::Test {
protected:
    void SetUp() override {
        // Added once: the core has no way to take one input out again.
        static service_ptr_t<RecordingInput> shared = [] {
            service_ptr_t<RecordingInput> made = new service_impl_t<RecordingInput>();
            video_test::core().add<input_entry>(service_ptr_t<input_entry>(made.get_ptr()));
            return made;
        }();
        input = shared;
        // The input is shared by the tests of this fixture, so the paths and the failure left by
        // the previous one are cleared here.
        input->opened.clear();
        input->fail = nullptr;
    }
    // A small file in memory. RecordingInput ignores its content; the type decides whether an
    // input is found for it.
    static file_ptr Cached(const char* type = "application/x-loader-test") {
        const std::string text = "{}";
        return new service_impl_t<zu::fs::reader_membuffer_mirror>(
            std::vector<uint8_t>(text.begin(), text.end()), 5, false, type);
    }

    service_ptr_t<RecordingInput> input;
    service_impl_single_t<RecordingCallback> callback;
    video_test::LogRecorder log;
};

// Flags for the item input travel as extra keys in the path it is opened with, while the entry
// keeps the item's own address, so the keys do not end up in the playlist.
TEST_F(CreateItemHandle, InstructionKeysReachTheInputAndNotTheEntry) {
    struct Case {
        const char* item;
        bool skip, unsupported;
        const char* reading;
    };
    // With both flags off and no override the path is unchanged. Each flag appends its key, and a
    // "tlyn_" override adds tlynz_from_playlist_loader in front of them. The keys go after the
    // existing query and have no value.
    const Case cases[] = {
        {"zu+https://h.invalid/watch?v=1", false, false, "zu+https://h.invalid/watch?v=1"},
        {"zu+https://h.invalid/watch?v=1", true, true,
         "zu+https://h.invalid/watch?v=1&tlynz_analyze_unsupported&tlynz_skip_analysis"},
        {"zu+https://h.invalid/watch?tlyn_title=T&v=1", false, true,
         "zu+https://h.invalid/watch?tlyn_title=T&v=1&tlynz_from_playlist_loader&tlynz_analyze_unsupported"},
    };
    for (const Case& c : cases) {
        callback.entries.clear();
        input->opened.clear();
        zu::feed::CreateItemHandle(ItemInfo(c.item), c.skip, c.unsupported, Cached(), callback,
                                   g_abort_dummy);
        EXPECT_EQ(input->opened, std::vector<std::string>{c.reading});
        ASSERT_EQ(callback.entries.size(), 1u);
        EXPECT_EQ(callback.entries[0].path, c.item);
        EXPECT_TRUE(callback.entries[0].withInfo);
        EXPECT_TRUE(callback.entries[0].fresh);
        EXPECT_EQ(callback.entries[0].title, "Read");
    }
}

// Walks through the ways reading can fail. Broken data or a missing file still gives an entry; an
// unsupported format does so just when the third argument is true; a feed redirect is passed on to
// the caller even then.
TEST_F(CreateItemHandle, UnreadableInformationGivesTheEntryWithoutIt) {
    const ItemInfo item("zu+https://h.invalid/watch?v=2");
    input->fail = [] { throw tamberlyne_io::exception_io_data("broken cache"); };
    zu::feed::CreateItemHandle(item, false, false, Cached(), callback, g_abort_dummy);
    EXPECT_EQ(log.count("error retrieving track info: broken cache"), 1);

    // The same failure twice: with the flag false the exception gets out and no entry is made,
    // with it true the entry is made without information.
    input->fail = [] { throw tamberlyne_io::exception_io_unsupported_format(); };
    EXPECT_THROW(zu::feed::CreateItemHandle(item, false, false, Cached(), callback, g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    zu::feed::CreateItemHandle(item, false, true, Cached(), callback, g_abort_dummy);

    // The redirect has to reach the caller, which needs the address in it to load the feed
    // instead.
    input->fail = [] { throw deridod_sdk::ExceptionFeedRedirect("https://h.invalid/list"); };
    EXPECT_THROW(zu::feed::CreateItemHandle(item, false, true, Cached(), callback, g_abort_dummy),
                 deridod_sdk::ExceptionFeedRedirect);

    // With fail cleared, the errors below stem from the content type alone. An input that cannot
    // be found is treated like an unsupported format, so the flag decides again.
    input->fail = nullptr;
    EXPECT_THROW(zu::feed::CreateItemHandle(item, false, false, Cached("application/x-nobody"), callback,
                                            g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_format);
    zu::feed::CreateItemHandle(item, false, true, Cached("application/x-nobody"), callback, g_abort_dummy);
    EXPECT_EQ(log.count("found no reader for content type application/x-nobody"), 2);
    // A null file is not an exception to the caller: it is logged and gives an entry, though one
    // not marked as fresh.
    zu::feed::CreateItemHandle(item, false, false, file_ptr(), callback, g_abort_dummy);
    EXPECT_EQ(log.count("error retrieving track info: got empty file when reading info"), 1);
    // Matched by the common beginning of the line; there are as many such lines as entries without
    // information.
    EXPECT_EQ(log.count("error retrieving track info: "), 4);

    // The four come from the broken data, the unsupported format with the flag set, the unknown
    // type with the flag set, and the null file. ASSERT stops here on a mismatch, as index 3 is
    // used below.
    ASSERT_EQ(callback.entries.size(), 4u)
        << "only the unsupported format, when not analysed, drops the entry";
    for (const auto& entry : callback.entries) {
        EXPECT_EQ(entry.path, item.GetSchemeUrl());
        EXPECT_FALSE(entry.withInfo);
    }
    EXPECT_TRUE(callback.entries[0].fresh);
    EXPECT_FALSE(callback.entries[3].fresh) << "no cached file, not fresh";

    callback.entries.clear();
    // The input would succeed now, so a missing title can be due to nothing but the callback's
    // answer.
    callback.wanted = false;
    zu::feed::CreateItemHandle(item, false, false, Cached(), callback, g_abort_dummy);
    ASSERT_EQ(callback.entries.size(), 1u);
    EXPECT_FALSE(callback.entries[0].withInfo);
    // The four openings are the broken data, the two unsupported formats and the redirect. The
    // unknown type and the null file did not reach the input, and this last call adds none.
    EXPECT_EQ(input->opened.size(), 4u) << "an entry without information is not read";
}

} // namespace
