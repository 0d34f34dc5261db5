#include "plugins/video/input/feed/feed_input.h"

#include <thread>

#include <gtest/gtest.h>

#include "plugins/video/core/settings.h"
#include "plugins/video/feeds/auto/tests/support/feed_env.h"
#include "plugins/video/input/feed/feed_loading.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/item_info.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/testing/scripted_factories.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/threads/threaded_process.h"

namespace {

using zu::input::TheSource;

// Takes the jobs it is given and runs none of them.
class HeldJobs : public threaded_process {
public:
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                   platform::window_handle, const char*, std::size_t) override {
        return run_modeless(job, flags, {}, nullptr, 0);
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle, const char*, std::size_t) override {
        jobs.push_back(job);
        this->flags.push_back(flags);
        return true;
    }
    std::vector<service_ptr_t<threaded_process_callback>> jobs;
    std::vector<uint32_t> flags;
};

class FeedInputs : public feed_test::FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        auto& api = video_test::core();
        api.clear_class(playback_control::class_guid);
        api.add<playback_control>(service_ptr_t<playback_control>(playback.get_ptr()));
        api.clear_class(threaded_process::class_guid);
        api.add<threaded_process>(service_ptr_t<threaded_process>(held.get_ptr()));
        zu::input::SetFeedInputPosterForTesting([this](std::function<void()> job) { posted.push_back(job); });
        TheSource().on_playback_new_track(metadb_handle_ptr());
        // The entry is a search of the data API, whose load needs the key.
        settings::yt_api_key.set("KEY");
    }
    void TearDown() override {
        settings::yt_api_key.set("");
        zu::input::SetFeedInputPosterForTesting(nullptr);
        video_test::core().clear_class(playback_control::class_guid);
        video_test::core().clear_class(threaded_process::class_guid);
        FeedTest::TearDown();
    }
    // The playing playlist with a feed entry at 2; the entry's handle.
    metadb_handle_ptr PlayFeedEntry() {
        const std::size_t p = MakePlaylist("P", {"/0", "/1", kEntry, "/3"});
        playlists->playing = p;
        return playlists->lists[p].items[2];
    }

    const std::string kEntry = "zu+search://deridod.api?query=cats";
    service_ptr_t<tam_testing::recording_playback> playback =
        new service_impl_t<tam_testing::recording_playback>();
    std::vector<std::function<void()>> posted;
    service_ptr_t<HeldJobs> held = new service_impl_t<HeldJobs>();
};

TEST_F(FeedInputs, PathsAndContentTypesBelongToTheirKind) {
    EXPECT_TRUE(zu::input::Search::g_is_our_path("zu+search://x?q=1", ""));
    EXPECT_FALSE(zu::input::Search::g_is_our_path("zu+playlist://x?list=1", ""));
    EXPECT_FALSE(zu::input::Search::g_is_our_path("/a/b.tam_deridod", "tam_deridod"));
    EXPECT_TRUE(zu::input::Playlist::g_is_our_path("/a/b.tam_deridod", "TAM_DERIDOD"));
    EXPECT_TRUE(zu::input::Channel::g_is_our_path("/a/b.tam_deridod", "tam_deridod"));
    EXPECT_FALSE(zu::input::Channel::g_is_our_path("zu+playlist://x?list=1", ""));
    EXPECT_TRUE(zu::input::Playlist::g_is_our_content_type("application/tam_deridod-playlist"));
    EXPECT_FALSE(zu::input::Playlist::g_is_our_content_type("application/tam_deridod-channel"));
    EXPECT_FALSE(zu::input::Playlist::g_is_our_content_type(nullptr));
}

// An entry without "limit" is numbered by its search source's page size:
// the web search's pages hold 20 results, the data API's 50; an unknown
// source numbers every entry on disc 1.
TEST_F(FeedInputs, AnEntryWithoutALimitTakesItsSourcesPageSize) {
    const struct {
        const char* url;
        const char* track;
        const char* disc;
        double length;
    } cases[] = {
        {"zu+search://deridod.web?query=cats&pos=45", "46", "3", 20},
        {"zu+search://deridod.web?query=cats&pos=45&limit=10", "46", "5", 10},
        {"zu+search://deridod.api.video?query=cats&pos=120", "121", "3", 50},
        {"zu+search://nowhere.invalid?query=cats&pos=45", "46", "1", 0},
    };
    for (const auto& c : cases) {
        zu::input::Search input;
        input.file().SetItem(zu::ItemInfo(c.url));
        file_info_impl info;
        input.get_info(0, info, tamberlyne_io::g_abort_dummy);
        EXPECT_STREQ(info.meta_value_by_name("tracknumber"), c.track) << c.url;
        EXPECT_STREQ(info.meta_value_by_name("discnumber"), c.disc) << c.url;
        EXPECT_EQ(info.get_duration(), c.length) << c.url;
    }
}

TEST_F(FeedInputs, SilenceUntilTheSourceKnowsThePositionThenOneLoad) {
    zu::input::Search input;
    input.file().SetItem(zu::ItemInfo(kEntry));
    audio_chunk_impl chunk;
    ASSERT_TRUE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(chunk.get_sample_count(), 1024u);
    EXPECT_EQ(chunk.get_channels(), 2u);
    EXPECT_EQ(chunk.get_sample_rate(), 44100u);
    for (std::size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(chunk.get_data()[i], 0) << i;
    EXPECT_TRUE(posted.empty());

    TheSource().on_playback_new_track(PlayFeedEntry());
    EXPECT_EQ(TheSource().Position(), std::make_pair(std::size_t(0), std::size_t(2)));
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(FeedInputs, APickedStartWithinTheWindowStopsPlayback) {
    const auto entry = PlayFeedEntry();
    TheSource().on_playback_starting(playback_control::track_command_settrack, false);
    TheSource().on_playback_new_track(entry);
    zu::input::Search input;
    input.file().SetItem(zu::ItemInfo(kEntry));
    audio_chunk_impl chunk;
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(playback->calls, std::vector<std::string>{"stop"}) << "no token: playback stops first";
    ASSERT_EQ(held->jobs.size(), 1u);
    EXPECT_EQ(held->flags[0], 385u) << "the simple progress dialog";
}

// The player opens the next track while the one before still plays: a feed
// entry after another feed entry waits for its own turn, and then replaces
// itself, not the entry before.
TEST_F(FeedInputs, AnEntryOpenedAheadOfItsTurnWaitsForItsOwnNewTrack) {
    const std::size_t p = MakePlaylist("P", {"/0", "zu+search://deridod.api?query=dogs&skip_next=1", kEntry, "/3"});
    playlists->playing = p;
    TheSource().on_playback_new_track(playlists->lists[p].items[1]);
    ASSERT_TRUE(TheSource().Position()) << "the entry before is a feed entry too";
    zu::input::Search input;
    input.file().SetItem(zu::ItemInfo(kEntry));
    audio_chunk_impl chunk;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy));
    EXPECT_TRUE(posted.empty()) << "posted for the item before";
    TheSource().on_playback_new_track(playlists->lists[p].items[2]);
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    ASSERT_EQ(held->jobs.size(), 1u);
    const auto* job = dynamic_cast<zu::feed::LoadJob*>(held->jobs[0].get_ptr());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->params().placement.position, 2u);
    EXPECT_EQ(job->params().urls, std::vector<std::string>{kEntry});
}

// The player may open a playing entry a second time (a writer closed the
// first decoder, or a restart could not wait for the old one): the second
// input decodes the same turn, and a second load would put the feed's
// entries in twice.
TEST_F(FeedInputs, ASecondInputOfTheSameTurnQueuesNoSecondLoad) {
    const auto entry = PlayFeedEntry();
    zu::input::Search first;
    first.file().SetItem(zu::ItemInfo(kEntry));
    audio_chunk_impl chunk;
    ASSERT_TRUE(first.decode_run(chunk, tamberlyne_io::g_abort_dummy));
    TheSource().on_playback_new_track(entry);
    first.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(posted.size(), 1u);

    zu::input::Search again;
    again.file().SetItem(zu::ItemInfo(kEntry));
    again.decode_initialize_subsong(0, 0, tamberlyne_io::g_abort_dummy);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(again.decode_run(chunk, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(posted.size(), 1u) << "the turn's load was queued already";
    EXPECT_EQ(chunk.get_sample_count(), 1024u) << "still silence";
}

// A stop and a new start of the same entry, or a start that hands the
// ended decoder over to the next open of its file, decodes the next turn
// with the input of the turn before: that turn wants its load too, or the
// entry gives silence for ever.
TEST_F(FeedInputs, AnInputDecodingALaterTurnOfItsEntryQueuesThatTurnsLoad) {
    const auto entry = PlayFeedEntry();
    zu::input::Search input;
    input.file().SetItem(zu::ItemInfo(kEntry));
    audio_chunk_impl chunk;
    TheSource().on_playback_new_track(entry);
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(posted.size(), 1u);

    TheSource().on_playback_new_track(feed_test::Track("/0"));
    TheSource().on_playback_new_track(entry);
    input.decode_initialize_subsong(0, 0, tamberlyne_io::g_abort_dummy);
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    input.decode_run(chunk, tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(posted.size(), 2u) << "the second turn queued no load";
    posted[1]();
    ASSERT_EQ(held->jobs.size(), 1u);
    const auto* job = dynamic_cast<zu::feed::LoadJob*>(held->jobs[0].get_ptr());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->params().placement.position, 2u);
    EXPECT_EQ(job->params().urls, std::vector<std::string>{kEntry});
}

TEST_F(FeedInputs, ANewTrackThatIsNoFeedEntryForgetsThePosition) {
    TheSource().on_playback_new_track(PlayFeedEntry());
    ASSERT_TRUE(TheSource().Position());
    TheSource().on_playback_new_track(feed_test::Track("/0"));
    EXPECT_FALSE(TheSource().Position());
}

// The loads a played entry queues run for real against a scripted site:
// "bad" is refused with an error, "none" finds nothing, any other query
// gives three results.
class FeedInputLoads : public FeedInputs {
protected:
    void SetUp() override {
        FeedInputs::SetUp();
        feeds = new service_impl_t<video_testing::ScriptedFeedFactory>();
        feeds->name = "FeedInputLoadsTest";
        feeds->takes = [](const util::Url& url) { return url.host() == "feedtest.invalid"; };
        feeds->run = [](task::Callback& callback, const util::Url& url) {
            const std::string query = util::QueryParams::Parse(url.query()).Get("query");
            if (query == "bad") {
                callback.AddResultLine(sa::Notification::ERROR, "no such feed");
                return;
            }
            sa::MediaList list;
            for (int i = 1; query != "none" && i <= 3; ++i) {
                auto m = std::make_shared<sa::Media>();
                m->props.Set("url", "https://www.deridod.test/watch?v=v" + std::to_string(i));
                m->props.Set("feed_item", "1");
                list.push_back(m);
            }
            callback.OnMediaFound(list);
        };
        video_test::core().add<task::extractor::FeedFactory>(
            service_ptr_t<task::extractor::FeedFactory>(feeds.get_ptr()));
        zu::feed::SetLoadHooksForTesting({[this](zu::feed::Process& p) {
                                              p.analysis = &service;
                                              p.makeHandle = [](const std::string& path) {
                                                  return feed_test::Track(path);
                                              };
                                          },
                                          nullptr});
    }
    void TearDown() override {
        zu::feed::SetLoadHooksForTesting({});
        video_test::core().clear_class(task::extractor::FeedFactory::class_guid);
        FeedInputs::TearDown();
    }
    // Plays entry, third of the playing playlist, with a fresh input that
    // queues its load; the playlist's index.
    std::size_t Play(zu::input::Search& input, const std::string& entry) {
        const std::size_t p = MakePlaylist("P", {"/0", "/1", entry, "/3"});
        playlists->playing = p;
        TheSource().on_playback_new_track(playlists->lists[p].items[2]);
        input.file().SetItem(zu::ItemInfo(entry));
        input.decode_initialize_subsong(0, 0, tamberlyne_io::g_abort_dummy);
        EXPECT_TRUE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy));
        EXPECT_EQ(posted.size(), 1u);
        return p;
    }
    // Runs the job the posted load started, on this thread.
    zu::feed::LoadJob& RunJob() {
        EXPECT_EQ(held->jobs.size(), 1u);
        auto* job = dynamic_cast<zu::feed::LoadJob*>(held->jobs.at(0).get_ptr());
        struct : threaded_process_status_progress_only {
            void report_progress(uint32_t) override {}
            void report_secondary_progress(uint32_t) override {}
        } status;
        tamberlyne_io::abort_callback_impl abort;
        job->run(status, abort);
        return *job;
    }

    service_ptr_t<video_testing::ScriptedFeedFactory> feeds;
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    video_test::LogRecorder log;
    audio_chunk_impl chunk;
};

// However the load ends, the entry gives silence while it runs. A load that
// leaves the entry in place ends the entry's decode, so that playback goes on
// as after any track; one that replaces it leaves the playing to the
// replacement's first entry.
TEST_F(FeedInputLoads, TheEntryEndsOnceItsLoadLeftItInPlace) {
    enum class Then { finish, abort, dropPlaylist };
    struct Case {
        const char* name;
        const char* query;
        Then then;
        bool replaced;
    } const cases[] = {
        {"the search fails", "bad", Then::finish, false},
        {"the search finds nothing", "none", Then::finish, false},
        {"the job is aborted", "cats", Then::abort, false},
        {"the playlist went while the job ran", "cats", Then::dropPlaylist, false},
        {"the search gives results", "cats", Then::finish, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        playlists->lists.clear();
        posted.clear();
        held->jobs.clear();
        const std::string entry = std::string("zu+search://feedtest.invalid?query=") + c.query;
        zu::input::Search input;
        const std::size_t p = Play(input, entry);
        posted.at(0)();
        auto& job = RunJob();
        EXPECT_TRUE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy)) << "ended before the load did";
        EXPECT_EQ(chunk.get_sample_count(), 1024u);
        if (c.then == Then::dropPlaylist) playlists->remove_playlists(zcl::bit_array_true());
        job.on_finish({}, c.then == Then::abort);

        EXPECT_EQ(input.decode_run(chunk, tamberlyne_io::g_abort_dummy), c.replaced);
        if (c.then == Then::dropPlaylist) continue;
        const auto paths = playlists->Paths(p);
        if (c.replaced) {
            ASSERT_EQ(paths.size(), 6u);
            EXPECT_EQ(paths[0], "/0");
            EXPECT_EQ(paths[2].rfind("zu+https://www.deridod.test/watch?", 0), 0u) << paths[2];
            EXPECT_EQ(paths[5], "/3");
        } else {
            EXPECT_EQ(paths, (std::vector<std::string>{"/0", "/1", entry, "/3"}));
        }
    }
    EXPECT_EQ(log.count("could not perform search for 'bad': no such feed"), 1);
}

// The playlist went before the queued load ran: no job starts, and the
// entry ends at once.
TEST_F(FeedInputLoads, TheEntryEndsWhenItsLoadCouldNotStart) {
    zu::input::Search input;
    Play(input, "zu+search://feedtest.invalid?query=cats");
    playlists->remove_playlists(zcl::bit_array_true());
    posted.at(0)();
    EXPECT_TRUE(held->jobs.empty());
    EXPECT_EQ(log.count("could not start processing: no id for playlist 0"), 1);
    EXPECT_FALSE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy));
}

// An input whose entry ended so is handed the next turn of its entry, opened
// while the track before still plays: that turn gives silence again until
// its own load has ended.
TEST_F(FeedInputLoads, ALaterTurnOfAnEntryThatEndedPlaysSilenceAgain) {
    zu::input::Search input;
    const std::string entry = "zu+search://feedtest.invalid?query=bad";
    const std::size_t p = Play(input, entry);
    posted.at(0)();
    RunJob().on_finish({}, false);
    ASSERT_FALSE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy));

    TheSource().on_playback_new_track(playlists->lists[p].items[1]);
    input.decode_initialize_subsong(0, 0, tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy)) << "the turn before's load ended it";
    EXPECT_EQ(chunk.get_sample_count(), 1024u);
    TheSource().on_playback_new_track(playlists->lists[p].items[2]);
    EXPECT_TRUE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy));
    ASSERT_EQ(posted.size(), 2u) << "the later turn queued no load";
    held->jobs.clear();
    posted[1]();
    RunJob().on_finish({}, false);
    EXPECT_FALSE(input.decode_run(chunk, tamberlyne_io::g_abort_dummy));
}

// A second input of a turn (the player closed the first decoder after a tag
// write and opened the entry again) queues no load of its own, but the
// turn's load ends it as it ends the first; and so is one opened after that
// load ended.
TEST_F(FeedInputLoads, AnInputThatJoinsATurnEndsWithTheTurnsLoad) {
    const std::string entry = "zu+search://feedtest.invalid?query=bad";
    auto first = std::make_unique<zu::input::Search>();
    Play(*first, entry);
    zu::input::Search again;
    again.file().SetItem(zu::ItemInfo(entry));
    again.decode_initialize_subsong(0, 0, tamberlyne_io::g_abort_dummy);
    EXPECT_TRUE(again.decode_run(chunk, tamberlyne_io::g_abort_dummy));
    first.reset();
    posted.at(0)();
    RunJob().on_finish({}, false);
    EXPECT_FALSE(again.decode_run(chunk, tamberlyne_io::g_abort_dummy)) << "silence for ever";
    EXPECT_EQ(posted.size(), 1u) << "the joining input queued a load";

    zu::input::Search late;
    late.file().SetItem(zu::ItemInfo(entry));
    late.decode_initialize_subsong(0, 0, tamberlyne_io::g_abort_dummy);
    EXPECT_FALSE(late.decode_run(chunk, tamberlyne_io::g_abort_dummy));
    EXPECT_EQ(posted.size(), 1u);
}

} // namespace

namespace {

using video_testing::ScriptedFeedFactory;

class AnalyzeFeed : public ::testing::Test {
protected:
    void SetUp() override {
        auto& api = video_test::core();
        feeds = new service_impl_t<ScriptedFeedFactory>();
        feeds->name = "AnalyzeFeedTest";
        feeds->takes = [](const util::Url& url) { return url.host() == "feedtest.invalid"; };
        feeds->run = [this](task::Callback& callback, const util::Url&) {
            if (script) script(callback);
        };
        api.add<task::extractor::FeedFactory>(service_ptr_t<task::extractor::FeedFactory>(feeds.get_ptr()));
        file.SetItem(zu::ItemInfo("zu+playlist://feedtest.invalid?list=A"));
    }
    void TearDown() override { video_test::core().clear_class(task::extractor::FeedFactory::class_guid); }
    // The message of the failure the analysis ends in.
    std::string Failure(tamberlyne_io::abort_callback& abort = tamberlyne_io::g_abort_dummy) {
        try {
            zu::input::AnalyzeFeedItem(file, abort, &service);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    service_ptr_t<ScriptedFeedFactory> feeds;
    std::function<void(task::Callback&)> script;
    service_impl_single_t<sa::SiteAnalysisImpl> service;
    zu::fs::File file;
};

TEST_F(AnalyzeFeed, UnknownLocationsAreInvalidPaths) {
    file.SetItem(zu::ItemInfo("zu+playlist://elsewhere.invalid?list=A"));
    EXPECT_EQ(Failure(), "Invalid path syntax");
}

TEST_F(AnalyzeFeed, ErrorsCarryTheMessagesOnceEachAndAQuestionMarkForNothing) {
    script = [](task::Callback& cb) {
        cb.AddResultLine(sa::Notification::WARNING, "a");
        cb.AddResultLine(sa::Notification::WARNING, "a");
        cb.AddResultLine(sa::Notification::WARNING, "b");
        cb.AddResultLine(sa::Notification::ERROR, "e");
    };
    EXPECT_EQ(Failure(), "a | b | e");
    script = [](task::Callback& cb) { cb.AddResultLine(sa::Notification::ERROR, ""); };
    EXPECT_EQ(Failure(), "?");
}

TEST_F(AnalyzeFeed, AFiredTokenAborts) {
    tamberlyne_io::abort_callback_impl abort;
    abort.abort();
    EXPECT_THROW(zu::input::AnalyzeFeedItem(file, abort, &service), tamberlyne_io::exception_aborted);
}

} // namespace
