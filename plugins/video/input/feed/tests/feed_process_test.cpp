#include "plugins/video/input/feed/feed_process.h"

#include <gtest/gtest.h>

#include "plugins/video/feeds/auto/tests/support/fake_playlists.h"
#include "plugins/video/feeds/auto/tests/support/feed_records.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/input/fs/item_file.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/testing/scripted_factories.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/win32_errors.h"
#include "sdk/service/exceptions.h"

namespace {

using video_testing::ScriptedFeedFactory;

// A medium as the sites' feed readers report one: the site's fields under
// the analysis's own names, the length as the sites store it.
sa::MediaPtr Medium(const std::string& url, const std::string& title = "", double seconds = 0) {
    auto m = std::make_shared<sa::Media>();
    m->props.Set("url", url);
    // As the feed extractors mark the entries and the next page.
    m->props.Set("feed_item", "1");
    if (!title.empty()) sa::SetMediaProperty(*m, sa::Property::title, title);
    if (seconds != 0) sa::SetDuration(m->props, seconds);
    return m;
}

std::string Watch(int n) {
    return "https://www.deridod.test/watch?v=v" + std::to_string(n);
}

std::vector<std::string> Paths(const metadb_handle_list_t& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.get_count(); ++i)
        out.push_back(feed_test::PathOf(list[i]));
    return out;
}

class FeedProcess : public ::testing::Test {
protected:
    void SetUp() override {
        auto& api = video_test::core();
        feeds = new service_impl_t<ScriptedFeedFactory>();
        feeds->name = "FeedProcessTest";
        feeds->takes = [](const util::Url& url) { return url.host() == "feedtest.invalid"; };
        feeds->run = [this](task::Callback& callback, const util::Url& url) {
            {
                std::lock_guard lock(m_lock);
                seen.push_back(url.ToString());
            }
            if (script) script(callback, url);
        };
        api.add<task::extractor::FeedFactory>(service_ptr_t<task::extractor::FeedFactory>(feeds.get_ptr()));
    }
    void TearDown() override { video_test::core().clear_class(task::extractor::FeedFactory::class_guid); }
    zu::feed::Process Make(std::size_t portions) {
        zu::feed::Process process(portions);
        process.analysis = &service;
        process.makeHandle = [](const std::string& path) { return feed_test::Track(path); };
        return process;
    }
    // One portion of url fetched through a loader callback of its own, as
    // the job fetches its first portion.
    zu::feed::Portion FetchOne(zu::feed::Process& process, const std::string& url,
                               service_ptr_t<metadb_hint_list> hints = {}) {
        zu::feed::Portion portion;
        portion.url.Parse(url);
        portion.hints = hints;
        service_impl_t<zu::feed::Callback> callback(status, portion, process);
        process.Fetch(url, callback, tamberlyne_io::g_abort_dummy);
        return portion;
    }
    std::vector<std::string> FetchPaths(zu::feed::Process& process, const std::string& url) {
        return Paths(FetchOne(process, url).handles);
    }
    std::vector<std::string> Seen() {
        std::lock_guard lock(m_lock);
        return seen;
    }

    service_ptr_t<ScriptedFeedFactory> feeds;
    std::function<void(task::Callback&, const util::Url&)> script;
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    video_test::LogRecorder log;
    feed_test::RecordingStatus status;

private:
    std::mutex m_lock; // guards seen
    std::vector<std::string> seen;
};

TEST_F(FeedProcess, NumbersItemsFromTracknumAndCarriesTheCounterIntoTheContinuation) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(1)), Medium(Watch(2)), Medium(Watch(3)),
                         Medium("search://feedtest.invalid?query=cats&pageToken=T2")});
    };
    auto process = Make(0);
    const auto paths = FetchPaths(process, "zu+search://feedtest.invalid?query=cats&tracknum=5");
    ASSERT_EQ(paths.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(paths[i].rfind("zu+https://www.deridod.test/watch", 0), 0u) << paths[i];
        EXPECT_NE(paths[i].find("tlyn_tracknumber=" + std::to_string(5 + i)), std::string::npos) << paths[i];
    }
    const auto next = util::QueryParams::Parse(paths[3].substr(paths[3].find('?') + 1));
    EXPECT_EQ(paths[3].rfind("zu+search://feedtest.invalid", 0), 0u) << paths[3];
    EXPECT_EQ(next.Get("tracknum"), "8");
    EXPECT_EQ(next.Get("pageToken"), "T2");
    EXPECT_EQ(next.Get("query"), "cats");
}

TEST_F(FeedProcess, SiteTitlesAreEncodedIntoTheEntryUrl) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(1), "Rock & Roll&tlynz_skip_analysis")});
    };
    auto process = Make(0);
    const auto paths = FetchPaths(process, "zu+search://feedtest.invalid?query=cats&tracknum=1");
    ASSERT_EQ(paths.size(), 1u);
    const std::string path = paths[0];
    const auto query = util::QueryParams::Parse(path.substr(path.find('?') + 1));
    EXPECT_EQ(query.Get("tlyn_title"), "Rock & Roll&tlynz_skip_analysis") << path;
    EXPECT_EQ(query.Get("tlyn_tracknumber"), "1") << path;
    EXPECT_FALSE(query.Contains("tlynz_skip_analysis")) << path;
    EXPECT_EQ(zu::ItemInfo::FromOldUrl(path).GetUrl().host(), "www.deridod.test") << path;
}

TEST_F(FeedProcess, NoTracknumNoNumbersAndSkipNextNoContinuation) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(1)), Medium("search://feedtest.invalid?query=cats&pageToken=T2")});
    };
    auto process = Make(0);
    const auto plain = FetchPaths(process, "zu+search://feedtest.invalid?query=cats&tracknum=0");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].find("tlyn_tracknumber"), std::string::npos);
    EXPECT_EQ(FetchPaths(process, "zu+search://feedtest.invalid?query=cats&skip_next=1").size(), 1u);
}

TEST_F(FeedProcess, OldPagingReachesTheNativeUrl) {
    auto process = Make(0);
    FetchOne(process, "zu+search://feedtest.invalid?query=cats&index=3&limit=50");
    FetchOne(process, "zu+search://feedtest.invalid?query=cats&index=1&limit=50");
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("pos=100"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1].find("pos="), std::string::npos) << seen[1];
}

TEST_F(FeedProcess, ErrorsFailWithTheJoinedMessagesAndWarningsAloneDoNot) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.OnMediaFound({Medium(Watch(1))});
    };
    auto process = Make(0);
    std::vector<std::string> out;
    EXPECT_NO_THROW(out = FetchPaths(process, "zu+search://feedtest.invalid?query=a"));
    EXPECT_EQ(out.size(), 1u);
    script = [](task::Callback& cb, const util::Url&) {
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.AddResultLine(sa::Notification::WARNING, "m1");
        cb.AddResultLine(sa::Notification::ERROR, "e");
    };
    try {
        FetchOne(process, "zu+search://feedtest.invalid?query=a");
        ADD_FAILURE() << "no failure";
    } catch (const tamberlyne_io::exception_io& e) {
        EXPECT_STREQ(e.what(), "m1 | e");
    }
    EXPECT_THROW(FetchOne(process, "zu+https://www.deridod.test/watch?v=1"),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_EQ(log.count("unsupported URL: zu+https://www.deridod.test/watch?v=1"), 1);
}

// Pages of three results and a next page ("page" counted from 1): page p
// holds videos p01 to p03, titled "Song p01" to "Song p03".
void Pages(task::Callback& cb, const util::Url& url) {
    const auto q = util::QueryParams::Parse(url.query());
    const int page = q.Contains("page") ? std::stoi(q.Get("page")) : 1;
    sa::MediaList list;
    for (int i = 1; i <= 3; ++i)
        list.push_back(Medium(Watch(page * 100 + i), "Song " + std::to_string(page * 100 + i)));
    list.push_back(Medium("search://feedtest.invalid?query=cats&page=" + std::to_string(page + 1)));
    cb.OnMediaFound(list);
}

std::vector<std::string> Songs(int page) {
    std::vector<std::string> out;
    for (int i = 1; i <= 3; ++i)
        out.push_back("zu+" + Watch(page * 100 + i));
    return out;
}

// Whether path is the continuation of the search "cats" at page.
bool IsPage(const std::string& path, int page) {
    const std::string head = "zu+search://feedtest.invalid?";
    if (path.rfind(head, 0) != 0) return false;
    const auto query = util::QueryParams::Parse(path.substr(head.size()));
    return query.Get("query") == "cats" && query.Get("page") == std::to_string(page);
}

TEST_F(FeedProcess, PortionsFollowTheContinuationAndTheLastKeepsIt) {
    script = Pages;
    struct Case {
        std::size_t portions;
        std::vector<uint32_t> progress; // in steps of progress_max / (portions + 2)
        std::vector<std::string> logged;
    } cases[] = {
        {0, {}, {"fetching feed content (portions=0)"}},
        {2, {2, 3}, {"fetching feed content (portions=2)", "portion: 0", "portion: 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portions);
        video_test::LogRecorder caseLog;
        feed_test::RecordingStatus steps;
        auto process = Make(c.portions);
        process.FetchPortions(FetchOne(process, "zu+search://feedtest.invalid?query=cats"), steps,
                              tamberlyne_io::g_abort_dummy);
        const auto& portions = process.portions();
        ASSERT_EQ(portions.size(), c.portions + 1);
        for (std::size_t i = 0; i + 1 < portions.size(); ++i)
            EXPECT_EQ(Paths(portions[i].handles), Songs(int(i) + 1))
                << "portion " << i << " without its continuation";
        auto last = Paths(portions.back().handles);
        ASSERT_EQ(last.size(), 4u) << "the last portion keeps its continuation";
        EXPECT_TRUE(IsPage(last.back(), int(c.portions) + 2)) << last.back();
        last.pop_back();
        EXPECT_EQ(last, Songs(int(c.portions) + 1));
        for (std::size_t i = 1; i < portions.size(); ++i)
            EXPECT_TRUE(IsPage(portions[i].url.ToString(), int(i) + 1)) << portions[i].url.ToString();
        std::vector<uint32_t> expected;
        for (uint32_t step : c.progress)
            expected.push_back(step * threaded_process_status::progress_max / uint32_t(c.portions + 2));
        EXPECT_EQ(steps.progress(), expected);
        std::vector<std::string> logged;
        for (const auto& record : caseLog.records())
            if (record.message.rfind("fetching feed content", 0) == 0 ||
                record.message.rfind("portion: ", 0) == 0)
                logged.push_back(record.message);
        EXPECT_EQ(logged, c.logged);
    }
}

// Every portion fetched has a hint list of its own that holds the
// information of its entries, the continuation entry's left out; the
// progress window shows the search being fetched.
TEST_F(FeedProcess, EachPortionHasItsOwnHintListWithItsEntriesInformation) {
    static service_impl_single_t<feed_test::HintListsIo> io; // outlives the registry
    video_test::core().clear_class(metadb_io::class_guid);
    video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&io));
    script = Pages;
    auto process = Make(2);
    process.readInfo = true;
    process.FetchPortions(
        FetchOne(process, "zu+search://feedtest.invalid?query=cats", zu::feed::NewHintList()), status,
        tamberlyne_io::g_abort_dummy);
    video_test::core().clear_class(metadb_io::class_guid);
    const auto& portions = process.portions();
    ASSERT_EQ(portions.size(), 3u);
    const auto made = io.made();
    ASSERT_EQ(made.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(portions[i].hints.get_ptr(), made[i].get_ptr()) << "in fetch order, one list each";
        const auto hints = made[i]->hints();
        ASSERT_EQ(hints.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(hints[k].handle, portions[i].handles[k]);
            EXPECT_EQ(hints[k].title, "Song " + std::to_string((i + 1) * 100 + k + 1));
        }
        EXPECT_EQ(made[i]->commits(), 0) << "committed only when the entries are placed";
    }
    EXPECT_EQ(status.items(), (std::vector<std::string>{"cats", "cats", "cats"}));
}

TEST_F(FeedProcess, PortionWithoutContinuationStopsFollowing) {
    script = [](task::Callback& cb, const util::Url&) { cb.OnMediaFound({Medium(Watch(1))}); };
    auto process = Make(3);
    feed_test::RecordingStatus steps;
    process.FetchPortions(FetchOne(process, "zu+search://feedtest.invalid?query=cats"), steps,
                          tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(process.portions().size(), 1u);
    EXPECT_EQ(Paths(process.portions()[0].handles), std::vector<std::string>{"zu+" + Watch(1)});
    EXPECT_EQ(log.count("skipped: next portion item not found"), 1);
    EXPECT_EQ(steps.progress(), std::vector<uint32_t>{2 * threaded_process_status::progress_max / 5});
    EXPECT_EQ(Seen().size(), 1u);
}

// A continuation that is not a URL ends the fetch: the portions before it
// stay with the process.
TEST_F(FeedProcess, AContinuationThatDoesNotParseFailsAndKeepsTheEarlierPortions) {
    script = Pages;
    auto process = Make(2);
    zu::feed::Portion first;
    for (const auto& path : Songs(1))
        first.handles.add_item(feed_test::Track(path));
    first.handles.add_item(feed_test::Track("zu+search://[x"));
    EXPECT_THROW(process.FetchPortions(first, status, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_invalid_path_syntax);
    ASSERT_EQ(process.portions().size(), 1u);
    EXPECT_EQ(Paths(process.portions()[0].handles), Songs(1));
    EXPECT_TRUE(Seen().empty());
}

TEST_F(FeedProcess, AContinuationLoopEndsAfterTheRequestedPortions) {
    // Page 2 names page 1 again.
    script = [](task::Callback& cb, const util::Url& url) {
        const bool second = util::QueryParams::Parse(url.query()).Contains("page");
        cb.OnMediaFound(
            {Medium(Watch(second ? 2 : 1)), Medium(second ? "search://feedtest.invalid?query=cats"
                                                          : "search://feedtest.invalid?query=cats&page=2")});
    };
    auto process = Make(20);
    process.FetchPortions(FetchOne(process, "zu+search://feedtest.invalid?query=cats"), status,
                          tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(process.portions().size(), 21u);
}

TEST_F(FeedProcess, PlaylistMetadataComesFromThePlaylistsCachedTitle) {
    script = [](task::Callback& cb, const util::Url&) {
        auto item = Medium(Watch(1), "One");
        sa::SetMediaProperty(*item, sa::Property::playlist_pos, "4");
        cb.OnMediaFound({item});
    };
    const std::string untitled = "zu+playlist://feedtest.invalid?list=PL0&plmeta";
    auto process = Make(0);
    EXPECT_EQ(FetchPaths(process, untitled), std::vector<std::string>{"zu+" + Watch(1)})
        << "no playlist metadata without a title";
    EXPECT_EQ(log.count("no playlist title found"), 1);

    const std::string titled = "zu+playlist://feedtest.invalid?list=PL1&plmeta";
    zu::fs::File cached;
    cached.Load(zu::ItemInfo(titled), tamberlyne_io::g_abort_dummy);
    cached.MergeTech({{sa::Property::title, "Mix & more"}}, true);
    cached.Save(tamberlyne_io::g_abort_dummy);
    const auto out = FetchPaths(process, titled);
    ASSERT_EQ(out.size(), 1u);
    const std::string path = out[0];
    const auto query = util::QueryParams::Parse(path.substr(path.find('?') + 1));
    EXPECT_EQ(query.Get("tlyn_playlist_title"), "Mix & more") << path;
    EXPECT_EQ(query.Get("tlyn_playlist_pos"), "4") << path;
    EXPECT_EQ(query.Get("tlyn_title"), "One") << path;
    EXPECT_FALSE(query.Contains("tlyn_tracknumber")) << path;
    EXPECT_EQ(log.count("no playlist title found"), 1);

    // A search names no playlist: the key does nothing there.
    EXPECT_EQ(FetchPaths(process, "zu+search://feedtest.invalid?query=a&plmeta"),
              std::vector<std::string>{"zu+" + Watch(1)});
}

// Each result's cached file keeps what the site said of it, so that its row
// shows the title and length before it is ever played; a title the cache
// held already stays. With readInfo the portion's hint list gets each
// entry's information as the item input reads it from that file.
TEST_F(FeedProcess, ResultsLeaveTheirTitleAndLengthInTheirCachedFiles) {
    script = [](task::Callback& cb, const util::Url&) {
        cb.OnMediaFound({Medium(Watch(11), "Eleven", 95), Medium(Watch(12), "Twelve", 30),
                         Medium(Watch(13)), Medium("search://feedtest.invalid?query=l&pageToken=T2")});
    };
    {
        zu::fs::File known;
        known.Load(zu::ItemInfo("zu+" + Watch(12)), tamberlyne_io::g_abort_dummy);
        known.MergeTech({{sa::Property::title, "Known"}}, true);
        known.Save(tamberlyne_io::g_abort_dummy);
    }
    auto process = Make(0);
    process.readInfo = true;
    service_ptr_t<feed_test::RecordingHints> hints = new service_impl_t<feed_test::RecordingHints>();
    const zu::feed::Portion portion = FetchOne(process, "zu+search://feedtest.invalid?query=l", hints);
    const metadb_handle_list_t& out = portion.handles;
    ASSERT_EQ(Paths(out), (std::vector<std::string>{"zu+" + Watch(11), "zu+" + Watch(12), "zu+" + Watch(13),
                                                     "zu+search://feedtest.invalid?query=l&pageToken=T2"}));
    struct Row {
        int video;
        std::optional<std::string> title;
        double length;
    };
    for (const Row& row : {Row{11, "Eleven", 95}, Row{12, "Known", 30}, Row{13, std::nullopt, 0}}) {
        zu::fs::File cached;
        cached.Load(zu::ItemInfo("zu+" + Watch(row.video)), tamberlyne_io::g_abort_dummy);
        EXPECT_EQ(cached.GetTechField(sa::Property::title), row.title) << row.video;
        EXPECT_DOUBLE_EQ(cached.length, row.length) << row.video;
    }
    // The information goes with the entries' own handles; the continuation
    // has none.
    const auto infos = hints->hints();
    ASSERT_EQ(infos.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(infos[i].handle, out[i]) << i;
    EXPECT_EQ(infos[0].title, "Eleven");
    EXPECT_DOUBLE_EQ(infos[0].length, 95);
    EXPECT_EQ(infos[1].title, "Known");
}

} // namespace

namespace {

// The process title that a portion's entries with information leave: a
// feed entry's title wins over plain entries' titles and then stays.
TEST(FeedCallback, TheTitleComesFromTheFirstFeedEntryElseTheFirstEntryWithATitle) {
    struct Entry {
        const char* path;
        const char* title; // null: the information has no "title"
    };
    const char* feed = "zu+search://deridod.api?query=cats";
    const char* other = "zu+playlist://deridod.api?list=PL1";
    const char* plain = "zu+item://deridod.test/v1";
    const char* plain2 = "zu+item://deridod.test/v2";
    struct Case {
        const char* name;
        const char* before; // the process title at the start
        std::vector<Entry> entries;
        const char* title;
    };
    const Case cases[] = {
        {"a feed entry first", "", {{feed, "cats"}, {plain, "Song 1"}, {other, "PL one"}}, "cats"},
        {"a plain entry before a feed entry",
         "",
         {{plain, "Song 1"}, {plain2, "Song 2"}, {feed, "cats"}},
         "cats"},
        {"plain entries only", "", {{plain, "Song 1"}, {plain2, "Song 2"}}, "Song 1"},
        {"a title already set, plain entries", "Known", {{plain, "Song 1"}}, "Known"},
        {"a title already set, a feed entry", "Known", {{plain, "Song 1"}, {feed, "cats"}}, "cats"},
        {"entries without title", "", {{plain, nullptr}, {feed, nullptr}}, ""},
        {"a feed entry without title", "", {{feed, nullptr}, {plain, "Song 1"}, {other, "PL one"}}, "PL one"},
        {"an empty title is a title", "", {{plain, ""}, {plain2, "Song 2"}}, "Song 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zu::feed::Process process(0);
        process.title = c.before;
        zu::feed::Portion portion;
        feed_test::RecordingStatus status;
        service_impl_t<zu::feed::Callback> callback(status, portion, process);
        for (const auto& entry : c.entries) {
            file_info_impl info;
            if (entry.title) info.replace_meta_field("title", entry.title);
            callback.on_entry_info(feed_test::Track(entry.path),
                                   playlist_loader_callback::entry_from_playlist, {}, info, true);
        }
        EXPECT_EQ(process.title, c.title);
        EXPECT_EQ(portion.handles.get_count(), c.entries.size());
    }
}

TEST(FeedCallback, AnswersForTheLoaderCallbacksClass) {
    zu::feed::Process process(0);
    zu::feed::Portion portion;
    feed_test::RecordingStatus status;
    service_ptr_t<zu::feed::Callback> callback =
        new service_impl_t<zu::feed::Callback>(status, portion, process);
    constexpr GUID own = {0x924470A0, 0x1478, 0x4141, {0xA7, 0x5A, 0xC5, 0x2F, 0x1F, 0xFA, 0xEF, 0xEA}};
    service_ptr found;
    ASSERT_TRUE(callback->service_query(found, own));
    EXPECT_EQ(found.get_ptr(), static_cast<service_base*>(callback.get_ptr()));
    service_ptr_t<playlist_loader_callback> typed;
    ASSERT_TRUE(callback->service_query_t(typed));
    EXPECT_EQ(typed.get_ptr(), callback.get_ptr());
    constexpr GUID elsewhere = {0x609D48C8, 0xC6A6, 0x4784, {0x8B, 0xBD, 0xFD, 0xD3, 0x2B, 0xF0, 0x74, 0x0E}};
    EXPECT_FALSE(callback->service_query(found, elsewhere));
}

} // namespace
