// The add-URLs and add-titles windows as a user meets them: what their text
// rules keep, what reaches the loader, when the window stays open, and what
// is stored.
#include "plugins/video/ui/add/add_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/info_track.h"
#include "sdk/threads/threaded_process.h"

namespace {

using zu::add::LoadRequest;

// Takes the site's page URLs, and turns the short form "https://s.test/x"
// into the canonical page "https://h.test/watch?v=x".
zu::add::UrlTests site_tests() {
    zu::add::UrlTests tests;
    // The prefix tests use rfind with start position 0, which can match at the beginning of the
    // string and nowhere else, so a URL that merely contains the site's address further in is
    // refused.
    tests.feed = [](std::string& url) { return url.rfind("https://h.test/playlist?", 0) == 0; };
    // The URL comes in by non-const reference because this test may rewrite it as well as accept
    // it; the caller then goes on with the rewritten text.
    tests.media = [](std::string& url) {
        if (url.rfind("https://s.test/", 0) == 0) {
            url = "https://h.test/watch?v=" + url.substr(15);
            return true;
        }
        return url.rfind("https://h.test/watch?", 0) == 0;
    };
    tests.page = [](const std::string& url) { return url.rfind("https://h.test/page/", 0) == 0; };
    return tests;
}

// Runs the text rule alone, with no window. Spaces, tabs and line breaks all separate URLs, and
// words that pass none of the three tests, such as "see" or the other.test address, drop out
// without stopping the rest.
TEST(AddUrlsText, KeepsWhatTheSiteTakesInCanonicalFormAndOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        {"https://h.test/watch?v=1 https://h.test/watch?v=2",
         {"https://h.test/watch?v=1", "https://h.test/watch?v=2"}},
        {"see https://s.test/abc\r\nand https://other.test/x", {"https://h.test/watch?v=abc"}},
        {"\thttps://h.test/playlist?list=P\n\nhttps://h.test/page/7  ",
         {"https://h.test/playlist?list=P", "https://h.test/page/7"}},
        {"no urls here at all", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zu::add::AcceptedUrls(c.text, site_tests()), c.urls) << c.text;
}

// Unlike the URL rule, a space does not separate titles. Blanks inside a title survive, blanks at
// its ends go, and a line left empty by the trimming yields no title.
TEST(AddTitlesText, SplitsAtControlCharactersAndTrims) {
    struct Case {
        const char* text;
        std::vector<std::string> titles;
    };
    // In the last case the hex escapes end where they should because 'y' and 'z' are not hex
    // digits. A letter from a to f right after \x01 or \x7f would become part of the escape.
    const Case cases[] = {
        {" a \n\nb\tc", {"a", "b", "c"}},
        {"\r\n  \r\n\t\n", {}},
        {"one title with  inner  blanks\r\nsecond", {"one title with  inner  blanks", "second"}},
        {"x\x01y\x7fz", {"x", "y", "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zu::add::TitleQueries(c.text), c.titles) << c.text;
}

TEST(AddTitlesText, AMebibyteOfTextEndsInTitlesNotACrash) {
    std::string big;
    // A line is at most 13 + 7 + 1 = 21 bytes, since the size has no more than 7 digits here. One
    // mebibyte therefore holds at least 49,932 titles, well above the 10,000 asked for below.
    while (big.size() < (1u << 20))
        big += "title number " + std::to_string(big.size()) + "\n";
    EXPECT_GT(zu::add::TitleQueries(big).size(), 10000u);
    EXPECT_TRUE(zu::add::AcceptedUrls(big, site_tests()).empty());
}

// Swaps the process-wide loader and URL tests for local ones around each test, so that pressing OK
// records a request instead of loading anything.
class AddWindows : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // Both globals must be copied before they are overwritten below, or TearDown would put the
        // test versions back.
        saved_loader = zu::add::TheLoader();
        saved_tests = zu::add::TheUrlTests();
        zu::add::TheUrlTests() = site_tests();
        // The lambda holds this fixture's address, so it must not stay installed once the fixture
        // is gone. TearDown's restore ensures that, and tests that call the real loader depend on
        // it too.
        zu::add::TheLoader() = [this](const LoadRequest& request) { loads.push_back(request); };
    }
    void TearDown() override {
        zu::add::TheLoader() = saved_loader;
        zu::add::TheUrlTests() = saved_tests;
    }

    zu::add::Loader saved_loader;
    zu::add::UrlTests saved_tests;
    // Grows by one entry per loader call, so its size tells whether an OK click loaded anything.
    std::vector<LoadRequest> loads;
};

TEST_F(AddWindows, TitlesBecomeSearchItemsForTheActivePlaylist) {
    ui::test::Driver driver;
    ui::HWND window = zu::add::OpenAddTitles(nullptr);
    ASSERT_NE(window, nullptr);
    driver.use(window);
    EXPECT_EQ(driver.title(), "Add titles");
    EXPECT_EQ(driver.text(zu::add::kTitlesLabel), "List of titles (one per line)");
    driver.lint_layout();
    driver.pump();
    driver.snapshot(window, "AddWindows.Titles");
    // Three titles come out of this text: the blank line is dropped, and the tab splits "b" from
    // "c" although they share a line.
    ui::SetWindowText(driver.item(zu::add::kTitlesEdit), " a \r\n\r\nb\tc");
    driver.click(ui::IDOK);
    ASSERT_EQ(loads.size(), 1u);
    const LoadRequest& request = loads[0];
    // Fatal on purpose of the indexing below: urls[0] and urls[2] may be read only once the count
    // is known to be 3.
    ASSERT_EQ(request.urls.size(), 3u);
    for (const std::string& url : request.urls)
        EXPECT_EQ(url.rfind("zu+search://", 0), 0u) << url;
    EXPECT_NE(request.urls[0].find("query=a"), std::string::npos) << request.urls[0];
    EXPECT_NE(request.urls[2].find("query=c"), std::string::npos) << request.urls[2];
    EXPECT_NE(request.urls[0].find("skip_next"), std::string::npos) << "the default skips the next track";
    EXPECT_EQ(request.destination.mode(), pb::DESTINATION_ACTIVE_PLAYLIST);
    EXPECT_TRUE(request.show_progress);
    // A successful OK closes the window by itself; nothing in the test destroys it.
    EXPECT_FALSE(ui::IsWindow(window));
}

// Follows the stored text through three windows: an accepted OK stores it, while neither a refused
// OK nor a cancel replaces it.
TEST_F(AddWindows, BlankTitlesKeepTheWindowOpenAndStoreNothing) {
    ui::test::Driver driver;
    ui::HWND first = zu::add::OpenAddTitles(nullptr);
    driver.use(first);
    ui::SetWindowText(driver.item(zu::add::kTitlesEdit), "kept\n");
    driver.click(ui::IDOK);
    ASSERT_EQ(loads.size(), 1u);

    ui::HWND second = zu::add::OpenAddTitles(nullptr);
    driver.use(second);
    // The text returns as it was typed, trailing line break included, not rebuilt from the parsed
    // titles.
    EXPECT_EQ(driver.text(zu::add::kTitlesEdit), "kept\n") << "the last text that was used comes back";
    ui::SetWindowText(driver.item(zu::add::kTitlesEdit), "\n  \n\t");
    driver.click(ui::IDOK);
    // Still 1, from the first window: text that gives no titles never reaches the loader.
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_TRUE(ui::IsWindow(second));
    driver.click(ui::IDCANCEL);
    EXPECT_FALSE(ui::IsWindow(second));

    ui::HWND third = zu::add::OpenAddTitles(nullptr);
    driver.use(third);
    EXPECT_EQ(driver.text(zu::add::kTitlesEdit), "kept\n");
    driver.click(ui::IDCANCEL);
}

TEST_F(AddWindows, ScreenReaderSettingPicksTheOptionsControl) {
    struct Case {
        AdaptForSr setting;
        const char* control;
    };
    // The setting outlives this test, so its value is kept here and put back after the loop. The
    // checks in the loop are non-fatal, so a mismatch does not skip that step.
    const AdaptForSr saved = settings::ui_adapt_for_sr.get();
    for (const Case c : {Case{AdaptForSr::always, "ComboBox"}, Case{AdaptForSr::never, "SysLink"}}) {
        // Has to be set before the window opens, because the control is looked up right after
        // opening and its class must already match the setting.
        settings::ui_adapt_for_sr.set(c.setting);
        ui::test::Driver driver;
        ui::HWND window = zu::add::OpenAddTitles(nullptr);
        driver.use(window);
        // Zero-filled, so the comparison below reads a terminated, empty string if no class name
        // is written.
        char name[64] = {};
        ui::GetClassName(driver.item(zu::add::kTitlesOptions), name, sizeof name);
        EXPECT_STREQ(name, c.control);
        driver.click(ui::IDCANCEL);
    }
    settings::ui_adapt_for_sr.set(saved);
}

// Opens the window, touches no option and cancels. The stored options must come through that round
// trip unchanged, including the values checked at the end.
TEST_F(AddWindows, CancelStillSavesTheOptions) {
    const pb::SearchIntegrated before = stored::search_integrated.get();
    ui::test::Driver driver;
    ui::HWND window = zu::add::OpenAddTitles(nullptr);
    driver.use(window);
    driver.click(ui::IDCANCEL);
    // Comparing the serialized bytes covers every field of the message at once, nested ones
    // included.
    EXPECT_EQ(stored::search_integrated.get().SerializeAsString(), before.SerializeAsString());
    EXPECT_TRUE(before.skip_next());
    EXPECT_EQ(before.site_search().site_search().kind(), 5);
}

TEST_F(AddWindows, UrlWindowStaysWithoutAUrlAndClosesOnTwoOnOneLine) {
    ui::test::Driver driver;
    ui::HWND window = zu::add::OpenAddUrls(nullptr);
    ASSERT_NE(window, nullptr);
    driver.use(window);
    EXPECT_EQ(driver.title(), "Add multiple URLs");
    driver.lint_layout();
    driver.pump();
    driver.snapshot(window, "AddWindows.Urls");
    ui::SetWindowText(driver.item(zu::add::kUrlsEdit), "nothing to add here");
    driver.click(ui::IDOK);
    // No word in the text passes a URL test, so the loader is not called and the window stays open
    // with the text still in it.
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(ui::IsWindow(window));
    ui::SetWindowText(driver.item(zu::add::kUrlsEdit), "https://h.test/watch?v=1 https://s.test/b\r\n");
    driver.click(ui::IDOK);
    ASSERT_EQ(loads.size(), 1u);
    // The second URL was typed in its short form and arrives as the canonical page, in the order
    // typed.
    EXPECT_EQ(loads[0].urls,
              (std::vector<std::string>{"https://h.test/watch?v=1", "https://h.test/watch?v=b"}));
    EXPECT_EQ(loads[0].destination.mode(), pb::DESTINATION_ACTIVE_PLAYLIST);
    EXPECT_TRUE(loads[0].show_progress);
    EXPECT_FALSE(ui::IsWindow(window));

    ui::HWND again = zu::add::OpenAddUrls(nullptr);
    driver.use(again);
    // What comes back is the typed text, with the short form still in it, although the loader was
    // given canonical URLs.
    EXPECT_EQ(driver.text(zu::add::kUrlsEdit), "https://h.test/watch?v=1 https://s.test/b\r\n");
    ui::SetWindowText(driver.item(zu::add::kUrlsEdit), "https://h.test/watch?v=9");
    driver.click(ui::IDOK);
    // Two requests are needed before loads[1] may be read. The first had two URLs and asked for
    // progress; this one has a single URL.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_FALSE(loads[1].show_progress) << "one URL shows no progress";
}

TEST_F(AddWindows, ASecondAddTitlesBringsTheOpenWindowForward) {
    ui::test::Driver driver;
    ui::HWND first = zu::add::OpenAddTitles(nullptr);
    driver.use(first);
    ui::SetWindowText(driver.item(zu::add::kTitlesEdit), "typed but not sent");
    // The same handle comes back, and the next check shows that the typed text was neither cleared
    // nor replaced by stored text.
    EXPECT_EQ(zu::add::OpenAddTitles(nullptr), first);
    EXPECT_EQ(driver.text(zu::add::kTitlesEdit), "typed but not sent");
    driver.click(ui::IDCANCEL);
    // After the cancel there is no open window to bring forward, so this call has to make a new
    // one. Its handle is not compared with the old one, since handle values can be reused.
    ui::HWND next = zu::add::OpenAddTitles(nullptr);
    EXPECT_TRUE(ui::IsWindow(next));
    driver.use(next);
    driver.click(ui::IDCANCEL);

    ui::HWND urls = zu::add::OpenAddUrls(nullptr);
    ui::HWND more = zu::add::OpenAddUrls(nullptr);
    EXPECT_NE(urls, more) << "several URL lists may be open";
    ui::DestroyWindow(urls);
    ui::DestroyWindow(more);
}

TEST_F(AddWindows, QuietModeOpensNoWindow) {
    ui::test::Driver driver;
    // The flag sits on the core shared by the tests, so it must be reset below or later tests
    // could open no window.
    video_test::core().quiet_mode = true;
    EXPECT_EQ(zu::add::OpenAddUrls(nullptr), nullptr);
    EXPECT_EQ(zu::add::OpenAddTitles(nullptr), nullptr);
    video_test::core().quiet_mode = false;
}

// A title's search item names the source's search host and keeps the
// source's limit, the query and "skip_next", so that the feed job fetches
// what the options say.
TEST(AddSearchItems, KeepTheSourceTheLimitAndTheQuery) {
    video_test::core();
    struct Case {
        pb::SiteSearchKind kind;
        int limit; // 0: none set
        bool skip_next;
        const char* host;
        int page;
    };
    // The limit decides the page size when set, 7 giving 7, and 50 applies when it is not. The
    // kind decides the host: the video search adds ".video", the mixed one does not.
    for (const Case& c : {Case{pb::SITE_SEARCH_VIDEO, 7, true, "deridod.api.video", 7},
                          Case{pb::SITE_SEARCH_VIDEO, 0, false, "deridod.api.video", 50},
                          Case{pb::SITE_SEARCH_MIXED, 0, false, "deridod.api", 50}}) {
        pb::SearchIntegrated settings;
        pb::SiteSearch& search = *settings.mutable_site_search()->mutable_site_search();
        search.set_kind(c.kind);
        // A limit of 0 leaves the field unset instead of storing a zero, which is how the default
        // page size gets exercised.
        if (c.limit != 0) search.mutable_video()->set_limit(c.limit);
        settings.set_skip_next(c.skip_next);
        // The '&' would end the query parameter if it went into the URL unescaped. Getting "rock &
        // roll" back whole below shows that it is escaped on the way in and decoded on the way
        // out.
        const std::string item = zu::add::TheSearchItemBuilder()(settings, "rock & roll");
        util::Url url;
        url.Parse(item);
        ASSERT_TRUE(url.valid()) << item;
        EXPECT_EQ(url.scheme(), "zu+search") << item;
        EXPECT_EQ(url.host(), c.host) << item;
        const auto params = util::QueryParams::Parse(url.query());
        EXPECT_EQ(params.Get("query"), "rock & roll") << item;
        EXPECT_EQ(params.Contains("skip_next"), c.skip_next) << item;
        EXPECT_EQ(ss::SourcePageSize(url), c.page) << item;
    }
}

// Records the jobs it is asked to run, and runs none.
class recording_jobs : public threaded_process {
public:
    // Modal and modeless runs land in the same list, so a test sees the job whichever way it was
    // started. Returning true reports a successful start.
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t, platform::window_handle,
                   const char*, std::size_t) override {
        jobs.push_back(job);
        return true;
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t, platform::window_handle,
                      const char*, std::size_t) override {
        jobs.push_back(job);
        return true;
    }
    std::vector<service_ptr_t<threaded_process_callback>> jobs;
};

// One active playlist that records what is inserted into it.
class inserting_playlist : public tam_testing::empty_playlist_manager {
public:
    std::size_t get_playlist_count() override { return 1; }
    std::size_t get_active_playlist() override { return 0; }
    // Notes the paths in insertion order and ignores the playlist index and the selection.
    // Returning base tells the caller that the items went in where it asked.
    std::size_t playlist_insert_items(std::size_t, std::size_t base, const metadb_handle_list_t& handles,
                                      const zcl::bit_array&) override {
        for (std::size_t i = 0; i < handles.get_count(); ++i)
            inserted.push_back(handles[i]->get_location().get_path());
        return base;
    }
    std::vector<std::string> inserted;
};

// Makes a track handle straight from a location's path, so that the path can be read back from the
// handle when the playlist records it.
class path_database : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = new service_impl_t<tam_testing::info_track>(location.get_path());
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

// Runs the installed loader, not the fixture's recorder, against three replaced services, and
// checks how one mixed request is divided between a feed job and direct insertion.
TEST(AddLoader, CollectionsGoToTheFeedJobAndSingleItemsBecomeEntries) {
    auto& core = video_test::core();
    // The services are locals, registered with the core by pointer, so they have to be
    // unregistered before this function returns.
    service_impl_single_t<recording_jobs> jobs;
    service_impl_single_t<inserting_playlist> playlists;
    service_impl_single_t<path_database> database;
    // The existing implementations go first, so that a lookup of these classes finds the test's
    // own objects.
    core.clear_class(threaded_process::class_guid);
    core.clear_class(playlist_manager::class_guid);
    core.clear_class(metadb::class_guid);
    core.add<threaded_process>(service_ptr_t<threaded_process>(&jobs));
    core.add<playlist_manager>(service_ptr_t<playlist_manager>(&playlists));
    core.add<metadb>(service_ptr_t<metadb>(&database));
    // The search reads the data API, whose loads need the key.
    settings::yt_api_key.set("KEY");

    LoadRequest request;
    // Collections and single items alternate, which shows that both groups keep their relative
    // order. The two items differ in form, one bare and one already carrying "zu+".
    request.urls = {"zu+search://deridod.api?query=cats", "https://h.test/watch?v=one",
                    "zu+playlist://deridod.test?list=PL1", "zu+https://h.test/watch?v=two"};
    request.destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
    request.destination.set_insert_in_front(true);
    zu::add::TheLoader()(request);
    ASSERT_EQ(jobs.jobs.size(), 1u);
    const auto* job = dynamic_cast<zu::feed::LoadJob*>(jobs.jobs[0].get_ptr());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->params().urls,
              (std::vector<std::string>{"zu+search://deridod.api?query=cats", "zu+playlist://deridod.test?list=PL1"}));
    EXPECT_EQ(job->params().placement.destination.mode(), pb::DESTINATION_NEW_PLAYLIST);
    EXPECT_TRUE(job->params().placement.destination.insert_in_front());
    // The bare URL gains the "zu+" prefix, and the one that had it is not prefixed twice.
    EXPECT_EQ(playlists.inserted,
              (std::vector<std::string>{"zu+https://h.test/watch?v=one", "zu+https://h.test/watch?v=two"}));

    // Items alone start no job.
    request.urls = {"https://h.test/watch?v=three"};
    zu::add::TheLoader()(request);
    // The count is still 1, from the first request, and the new item shows up last in the
    // playlist's record.
    EXPECT_EQ(jobs.jobs.size(), 1u);
    EXPECT_EQ(playlists.inserted.back(), "zu+https://h.test/watch?v=three");

    settings::yt_api_key.set("");
    core.clear_class(threaded_process::class_guid);
    core.clear_class(playlist_manager::class_guid);
    core.clear_class(metadb::class_guid);
}

} // namespace
