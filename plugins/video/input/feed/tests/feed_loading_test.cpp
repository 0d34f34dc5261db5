#include "plugins/video/input/feed/feed_loading.h"

#include <gtest/gtest.h>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/auto/tests/support/feed_env.h"
#include "plugins/video/feeds/auto/tests/support/feed_records.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/testing/scripted_factories.h"
#include "sdk/input/input.h"
#include "sdk/testing/instant_threaded_process.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/threads/main_thread_calls.h"

namespace {

using video_testing::ScriptedFeedFactory;

sa::MediaPtr Medium(const std::string& url) {
    auto m = std::make_shared<sa::Media>();
    m->props.Set("url", url);
    m->props.Set("feed_item", "1");
    return m;
}

std::string Watch(int n) {
    return "https://www.deridod.test/watch?v=v" + std::to_string(n);
}

// Results 1..total of the search "q", pages of at most 50 from "pos".
void Results(task::Callback& cb, const util::Url& url, int total) {
    const auto q = util::QueryParams::Parse(url.query());
    const int pos = q.Contains("pos") ? std::stoi(q.Get("pos")) : 0;
    sa::MediaList list;
    for (int i = pos + 1; i <= std::min(total, pos + 50); ++i)
        list.push_back(Medium(Watch(i)));
    if (pos + 50 < total)
        list.push_back(Medium(url.scheme() + "://" + url.host() + "?" + "query=" + q.Get("query") +
                              "&pos=" + std::to_string(pos + 50)));
    // "untitled": the first page reports no title.
    if (!q.Contains("untitled")) cb.SetProperties({{sa::Property::title, q.Get("query")}});
    cb.OnMediaFound(list);
}

class FeedLoading : public feed_test::FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        auto& api = video_test::core();
        feeds = new service_impl_t<ScriptedFeedFactory>();
        feeds->name = "FeedLoadingTest";
        feeds->takes = [](const util::Url& url) { return url.host() == "feedtest.invalid"; };
        feeds->run = [this](task::Callback& callback, const util::Url& url) {
            const auto q = util::QueryParams::Parse(url.query());
            if (q.Get("query") == "bad" || q.Get("list") == "bad") {
                callback.AddResultLine(sa::Notification::ERROR, "no such feed");
                return;
            }
            Results(callback, url, q.Contains("list") ? 3 : 70);
        };
        api.add<task::extractor::FeedFactory>(service_ptr_t<task::extractor::FeedFactory>(feeds.get_ptr()));
        api.clear_class(threaded_process::class_guid);
        api.add<threaded_process>(service_ptr_t<threaded_process>(jobs.get_ptr()));
        zu::feed::SetLoadHooksForTesting(
            {[this](zu::feed::Process& p) {
                 p.analysis = &service;
                 p.makeHandle = [](const std::string& path) { return feed_test::Track(path); };
             },
             [](const std::string& url, playlist_loader_callback& callback, tamberlyne_io::abort_callback&) {
                 callback.on_entry(feed_test::Track(url), playlist_loader_callback::entry_user_requested, {},
                                   false);
             }});
    }
    void TearDown() override {
        zu::feed::SetLoadHooksForTesting({});
        video_test::core().clear_class(task::extractor::FeedFactory::class_guid);
        video_test::core().clear_class(threaded_process::class_guid);
        FeedTest::TearDown();
    }

    service_ptr_t<ScriptedFeedFactory> feeds;
    service_ptr_t<tam_testing::instant_threaded_process> jobs =
        new service_impl_t<tam_testing::instant_threaded_process>();
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    video_test::LogRecorder log;
};

TEST_F(FeedLoading, FeedInPortionsFillsANewActivePlaylistNamedAfterIt) {
    pb::Destination destination;
    destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
    zu::feed::LoadFeed("zu+search://feedtest.invalid?query=cats&tracknum=1", 2, destination);
    ASSERT_EQ(playlists->lists.size(), 1u);
    EXPECT_EQ(playlists->lists[0].name, "cats");
    EXPECT_EQ(playlists->active, 0u);
    const auto paths = playlists->Paths(0);
    ASSERT_EQ(paths.size(), 70u);
    for (int i = 0; i < 70; ++i) {
        const auto query = util::QueryParams::Parse(paths[i].substr(paths[i].find('?') + 1));
        EXPECT_EQ(paths[i].rfind("zu+https://www.deridod.test/watch?", 0), 0u) << paths[i];
        EXPECT_EQ(query.Get("v"), "v" + std::to_string(i + 1)) << paths[i];
        EXPECT_EQ(query.Get("tlyn_tracknumber"), std::to_string(i + 1)) << paths[i];
    }
    EXPECT_EQ(feeds->runs.load(), 2);
    EXPECT_EQ(jobs->titles, std::vector<std::string>{"Processing..."});
}

// A feed fetched in portions: the job's progress moves at the first load
// and before each further portion; each portion's information is
// committed, in portion order, before any entry is placed.
TEST_F(FeedLoading, AFeedInPortionsReportsEachStepAndCommitsEachPortionBeforePlacing) {
    static service_impl_single_t<feed_test::HintListsIo> io; // outlives the registry
    video_test::core().clear_class(metadb_io::class_guid);
    video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&io));
    zu::feed::Params params;
    params.urls = {"zu+search://feedtest.invalid?query=cats"};
    params.portions = 2;
    params.placement.destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
    service_ptr_t<zu::feed::LoadJob> job = new service_impl_t<zu::feed::LoadJob>(params);
    feed_test::RecordingStatus status;
    tamberlyne_io::abort_callback_impl abort;
    job->run(status, abort);
    video_test::core().clear_class(metadb_io::class_guid);

    constexpr uint32_t max = threaded_process_status::progress_max;
    EXPECT_EQ(status.progress(), (std::vector<uint32_t>{max / 4, 2 * max / 4, 3 * max / 4}));
    EXPECT_EQ(status.items(), (std::vector<std::string>{"cats", "cats"}));
    const auto& portions = job->portions();
    ASSERT_EQ(portions.size(), 2u) << "the feed's own entry is followed, not kept";
    EXPECT_EQ(portions[0].handles.get_count(), 50u);
    EXPECT_EQ(portions[1].handles.get_count(), 20u);

    std::vector<std::pair<std::size_t, std::size_t>> commits; // (portion, playlists then)
    for (std::size_t i = 0; i < portions.size(); ++i) {
        auto* hints = static_cast<feed_test::RecordingHints*>(portions[i].hints.get_ptr());
        ASSERT_NE(hints, nullptr);
        EXPECT_EQ(hints->hints().size(), portions[i].handles.get_count());
        hints->onDone = [&, i] { commits.emplace_back(i, playlists->lists.size()); };
    }
    job->on_finish({}, false);
    EXPECT_EQ(commits, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 0}}));
    ASSERT_EQ(playlists->lists.size(), 1u);
    EXPECT_EQ(playlists->Paths(0).size(), 70u);
}

// The first load of a feed in portions reports through the process's own
// callback: the feed's entry, met first with its information, names the
// new playlist, and the later pages' titles do not replace it.
TEST_F(FeedLoading, TheFeedsOwnEntryNamesTheNewPlaylist) {
    zu::feed::SetLoadHooksForTesting(
        {[this](zu::feed::Process& p) {
             p.analysis = &service;
             p.makeHandle = [](const std::string& path) { return feed_test::Track(path); };
         },
         [](const std::string& url, playlist_loader_callback& callback, tamberlyne_io::abort_callback&) {
             const auto track = feed_test::Track(url);
             ASSERT_TRUE(callback.want_info(track, playlist_loader_callback::entry_user_requested, {}, true));
             file_info_impl info;
             info.replace_meta_field("title", "My feed");
             callback.on_entry_info(track, playlist_loader_callback::entry_user_requested, {}, info, true);
         }});
    pb::Destination destination;
    destination.set_mode(pb::DESTINATION_NEW_PLAYLIST);
    zu::feed::LoadFeed("zu+search://feedtest.invalid?query=cats&untitled", 2, destination);
    ASSERT_EQ(playlists->lists.size(), 1u);
    EXPECT_EQ(playlists->lists[0].name, "My feed");
    EXPECT_EQ(playlists->Paths(0).size(), 70u) << "the feed's own entry is followed, not kept";
}

TEST_F(FeedLoading, OneFailingUrlIsLoggedAndTheOthersAreInserted) {
    MakePlaylist("Target");
    playlists->active = 0;
    zu::feed::LoadUrls({"zu+playlist://feedtest.invalid?list=A", "zu+playlist://feedtest.invalid?list=bad",
                        "zu+playlist://feedtest.invalid?list=C"},
                       pb::Destination(), {});
    EXPECT_EQ(log.count("could not process 'zu+playlist://feedtest.invalid?list=bad': no such feed"), 1);
    EXPECT_EQ(log.count("could not process '"), 1);
    EXPECT_EQ(playlists->Paths(0).size(), 6u);

    zu::feed::LoadUrls({"zu+search://feedtest.invalid?query=bad"}, pb::Destination(), {});
    EXPECT_EQ(log.count("could not perform search for 'bad': no such feed"), 1);
}

// A track database that refuses the entries' information costs the rows
// their first titles, not the entries.
TEST_F(FeedLoading, ATrackDatabaseThatRefusesTheInformationStillGetsTheEntries) {
    static service_impl_single_t<tam_testing::test_metadb_io> refusing; // outlives the registry
    video_test::core().clear_class(metadb_io::class_guid);
    video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&refusing));
    MakePlaylist("Target");
    playlists->active = 0;
    zu::feed::LoadUrls({"zu+playlist://feedtest.invalid?list=A"}, pb::Destination(), {});
    video_test::core().clear_class(metadb_io::class_guid);
    EXPECT_EQ(playlists->Paths(0).size(), 3u);
    EXPECT_EQ(log.count("could not hand the entries' information to the track database: "), 1);
}

TEST_F(FeedLoading, AddToPlaylistNeedsAnId) {
    for (int i = 0; i < 8; ++i)
        playlists->create_playlist("p", SIZE_MAX, SIZE_MAX);
    int notReplaced = 0;
    zu::feed::AddToPlaylist("zu+search://feedtest.invalid?query=cats", 7, 0, {}, std::nullopt,
                            [&] { ++notReplaced; });
    EXPECT_EQ(log.count("could not start processing: no id for playlist 7"), 1);
    EXPECT_TRUE(jobs->titles.empty());
    EXPECT_EQ(notReplaced, 1) << "the entry stays";
}

// The popups shown: title and text.
class RecordingPopups : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        shown.emplace_back(title, message);
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

// A search of the video site's data API needs its key: without one no job
// starts, a popup tells the user why and the log says so. The web search
// and a search of a set key start as before.
TEST_F(FeedLoading, ADataApiSearchWithoutAKeyStartsNoJobAndSaysWhy) {
    service_ptr_t<RecordingPopups> popups = new service_impl_t<RecordingPopups>();
    video_test::core().clear_class(popup_message_service::class_guid);
    video_test::core().add<popup_message_service>(service_ptr_t<popup_message_service>(popups.get_ptr()));
    const std::string missing =
        "Deridod API key is not configured. More info: https://www.deridod.invalid/help/limitations/";
    const struct {
        std::vector<std::string> urls;
        const char* key;
        bool starts;
    } cases[] = {
        {{"zu+search://deridod.api.video?query=cats"}, "", false},
        {{"zu+search://deridod.api?query=cats"}, "", false},
        {{"zu+search://deridod.api.related?query=v1"}, "", false},
        {{"zu+playlist://feedtest.invalid?list=A", "zu+search://deridod.api.channel?query=c"}, "", false},
        {{"zu+search://deridod.web?query=cats"}, "", true},
        {{"zu+search://deridod.api.video?query=cats"}, "KEY", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urls.back() + " key '" + c.key + "'");
        settings::yt_api_key.set(c.key);
        popups->shown.clear();
        jobs->titles.clear();
        video_test::LogRecorder caseLog;
        zu::feed::LoadUrls(c.urls, pb::Destination(), {});
        EXPECT_EQ(jobs->titles.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            EXPECT_TRUE(popups->shown.empty());
            continue;
        }
        ASSERT_EQ(popups->shown.size(), 1u);
        EXPECT_EQ(popups->shown[0].first, GetComponentName());
        EXPECT_EQ(popups->shown[0].second, missing);
        EXPECT_EQ(caseLog.count("could not start processing: " + missing), 1);
    }
    // Replacing an entry by such a search leaves the entry.
    settings::yt_api_key.set("");
    MakePlaylist("Target", {"/a"});
    int notReplaced = 0;
    const auto held = std::make_shared<int32_t>(0);
    zu::feed::AddToPlaylist("zu+search://deridod.api.video?query=cats", 0, 0, held, std::nullopt,
                            [&] { ++notReplaced; });
    EXPECT_EQ(notReplaced, 1);
    EXPECT_EQ(popups->shown.size(), 1u);
    video_test::core().clear_class(popup_message_service::class_guid);
}

TEST_F(FeedLoading, AbortedJobInsertsNothing) {
    const std::size_t p = MakePlaylist("Target", {"/a"});
    zu::feed::Params params;
    params.urls = {"zu+search://feedtest.invalid?query=cats"};
    params.placement.playlistId = *zu::feed::GetPlaylistId(p);
    service_ptr_t<zu::feed::LoadJob> job = new service_impl_t<zu::feed::LoadJob>(params);
    struct : threaded_process_status_progress_only {
        void report_progress(uint32_t) override {}
        void report_secondary_progress(uint32_t) override {}
    } status;
    tamberlyne_io::abort_callback_impl abort;
    job->run(status, abort);
    ASSERT_EQ(job->portions().size(), 1u);
    job->on_finish({}, true);
    EXPECT_EQ(playlists->Paths(p), (std::vector<std::string>{"/a"}));
}

TEST_F(FeedLoading, JobFlagsFollowDetailAndScreenReader) {
    EXPECT_EQ(zu::feed::JobFlags(true, false), 405u);
    EXPECT_EQ(zu::feed::JobFlags(false, false), 385u);
    EXPECT_EQ(zu::feed::JobFlags(true, true), 21u);
    EXPECT_EQ(zu::feed::JobFlags(false, true), 1u);
}

} // namespace
