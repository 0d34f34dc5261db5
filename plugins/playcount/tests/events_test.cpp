// The events that change statistics on their own: counted plays with
// "Monitor playing tracks" on and off, library additions before and after
// the start-up scan, tag edits that change a track's key, and the import of
// statistics from tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "player/metadb/metadb_info_record.h"
#include "plugins/playcount/stats_events.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_sync.h"
#include "plugins/playcount/tests/support/list_library.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/testing/captured_console.h"

namespace {

using playcount::t_playback_stats;
using playcount_test::rec;

// Each test gets its own env, config store, library and console, but the playcount code reaches
// them through process-wide state, so the setting and library_ready carry over from one test to
// the next. A test acts through a callback object, then drains the main-thread queue, or calls
// settle when pool work and a commit follow, and only then reads the statistics.
class StatsEvents : public ::testing::Test {
protected:
    void SetUp() override {
        config_store_impl::options options;
        options.folder = env.store.folder;
        // Work handed to this poster is dropped, and with the delay of 60 seconds the tests count
        // on no write happening by itself. A test that needs the file on disk calls
        // flushPendingWrites.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = new service_impl_t<config_store_impl>(options);
        env.core->add(tlyn::configStore::class_guid, config.get_ptr());
        env.register_index();
        env.core->add(library_manager::class_guid, library.get_ptr());
        env.core->add(console_sink::class_guid, console.get_ptr());
        services_available = true;
        // The starting clock, which returns in the tests as the expected 1000 for first_played and
        // added.
        env.now = 1000;
    }
    // One test switches monitoring off. Without this reset, a later test that expects plays to be
    // counted would find it still off.
    void TearDown() override { playcount::set_monitor_playing(true); }

    // Runs the queue and the pool until the commits reach n.
    void settle(int commits) {
        // The wait is for at least this many commits since the env was made, so callers pass a
        // running total and not the number they expect next. A timeout ends settle only, not the
        // calling test.
        ASSERT_TRUE(env.pump_until([&] { return env.manager->commits.load() >= commits; }));
        // The workers are joined before the queue runs, so that whatever they posted to the main
        // thread before finishing is carried out here as well.
        env.pool->join_all();
        env.queue->run_all();
    }
    static metadb_handle_list_t list(std::initializer_list<metadb_handle_ptr> items) {
        metadb_handle_list_t out;
        for (const auto& h : items)
            out.add_item(h);
        return out;
    }

    // Declared first and so destroyed last: the store folder and the core that the services below
    // are registered with outlive the fixture's own references to them.
    playcount_test::statistics_env env;
    service_ptr_t<config_store_impl> config;
    service_ptr_t<playcount_test::list_library> library = new service_impl_t<playcount_test::list_library>();
    service_ptr_t<tam_testing::captured_console> console =
        new service_impl_t<tam_testing::captured_console>();
};

// The count is read on both sides of run_all, because reading it only afterwards could not tell a
// posted play from one counted inline.
TEST_F(StatsEvents, EachCountedPlayBumpsOnceOnTheMainThreadLater) {
    metadb_handle_ptr track = env.track("Played");
    service_impl_t<playcount::playback_statistics_collector_impl> collector;
    collector.on_item_played(track);
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 0u) << "the play is posted, not counted inline";
    env.queue->run_all();
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 1u);
    // Moving the clock between the plays separates the two times: last_played must follow to 2000
    // while first_played stays at 1000.
    env.now = 2000;
    collector.on_item_played(track);
    env.queue->run_all();
    const t_playback_stats s = playcount::stats_for_handle(*track);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.first_played, 1000u);
    EXPECT_EQ(s.last_played, 2000u);
}

// Covers both halves of the setting: a play leaves no trace while it is off, yet a scan in the
// same state still stamps a new track with the clock's 1000.
TEST_F(StatsEvents, MonitorOffCountsNoPlaysButAdditionsStillGetTimes) {
    playcount::set_monitor_playing(false);
    EXPECT_FALSE(playcount::monitor_playing());
    metadb_handle_ptr played = env.track("Ignored play");
    service_impl_t<playcount::playback_statistics_collector_impl> collector;
    collector.on_item_played(played);
    env.queue->run_all();
    EXPECT_EQ(playcount::stats_for_handle(*played).count, 0u);
    EXPECT_EQ(env.manager->records.load(), 0);
    // The setting is in the store, where the next start reads it.
    config->flushPendingWrites();
    {
        config_store_impl::options options;
        // The same folder as the fixture's store, so this second store reads what the flush above
        // has just written. The flush has to come first.
        options.folder = env.store.folder;
        options.poster = [](std::function<void()>) {};
        service_impl_single_t<config_store_impl> next_start(options);
        // The fallback passed in is 1, so an answer of 0 can only have come from the stored file.
        EXPECT_EQ(next_start.getConfigInt("cfg_var.9035A43F-E915-4EEC-8DF9-7920D4D2FF19", 1), 0);
    }

    // The library path is independent of the setting.
    metadb_handle_ptr added = env.track("Added while off");
    // The library has to hold its items before the stage call, which is what starts the scan.
    library->items = list({added});
    service_impl_t<playcount::library_scan> scan;
    scan.on_init_stage(40);
    settle(1);
    EXPECT_EQ(playcount::stats_for_handle(*added).added, 1000u);
}

// library_ready is process-wide and never cleared, so the whole sequence of
// before-scan, scan and after-scan lives in one test.
TEST_F(StatsEvents, AddedTimesComeFromTheScanThenFromAdditionsNotFromFlaggedModifications) {
    metadb_handle_ptr early = env.track("Present at start");
    metadb_handle_ptr known = env.track("Already added");
    // A track that already has an added time. Its 77 must survive both the scan and a later
    // addition, which shows that only missing times are filled in.
    env.put(known, rec(0, 0, 0, 77, playcount::rating_none));
    service_impl_t<playcount::stats_library_callback> callback;

    // In a run of the whole file, the test above has already taken a scan to stage 40, so this
    // part is skipped. It runs when the test has a process to itself or comes first.
    if (!playcount::library_ready()) {
        callback.on_items_added(list({early}));
        EXPECT_EQ(env.pool->started(), 0u) << "before the scan, additions are left to it";
        // A new time, so that an added value of 3000 can only stem from the scan and not from the
        // ignored addition at 1000.
        env.now = 3000;
        library->items = list({early, known});
        service_impl_t<playcount::library_scan> scan;
        // Stage 30 must leave the flag alone. Stage 40 sets it before the call returns, while the
        // times themselves arrive only after settle.
        scan.on_init_stage(30);
        EXPECT_FALSE(playcount::library_ready());
        scan.on_init_stage(40);
        EXPECT_TRUE(playcount::library_ready());
        settle(1);
        EXPECT_EQ(playcount::stats_for_handle(*early).added, 3000u);
        EXPECT_EQ(playcount::stats_for_handle(*known).added, 77u);
    }

    // The total so far depends on whether the block above ran, so the waits below count from here.
    const int commits = env.manager->commits.load();
    env.now = 4000;
    metadb_handle_ptr copied_in = env.track("Copied in later");
    // One batch mixes a new track with a known one: the first gets 4000, the second keeps 77.
    callback.on_items_added(list({copied_in, known}));
    settle(commits + 1);
    EXPECT_EQ(playcount::stats_for_handle(*copied_in).added, 4000u);
    EXPECT_EQ(playcount::stats_for_handle(*known).added, 77u);

    metadb_handle_ptr modified = env.track("Modified");
    library->modifying = true;
    callback.on_items_modified(list({modified}));
    EXPECT_EQ(env.pool->started(), playcount::library_ready() ? env.pool->started() : 0u);
    // The flagged modification is expected to commit nothing, so settle would have no total to
    // wait for. Pool and queue are drained directly, to give a wrongly started job time to show up
    // in the check below.
    env.pool->join_all();
    env.queue->run_all();
    EXPECT_EQ(playcount::stats_for_handle(*modified).added, 0u) << "a flagged modification sets none";
    library->modifying = false;
    callback.on_items_modified(list({modified}));
    // Two above the baseline: one commit for the addition and one for this unflagged modification.
    settle(commits + 2);
    EXPECT_EQ(playcount::stats_for_handle(*modified).added, 4000u);
}

// A records view over new info records, as the track database offers them.
class new_records : public metadb_pre_update_callback::records_view {
public:
    std::size_t count() override { return records.size(); }
    // The index runs parallel to the handle list given to will_update: record 0 holds the new tags
    // of handle 0, and so on. Records must be added in the order of the handles.
    metadb_v2_rec_t get(std::size_t index) override { return records[index]; }
    void add(const playcount_test::tags_t& tags) {
        file_info_impl info;
        // The length of 0 does no harm here, because the tags used in these tests have both artist
        // and title, and for such tracks the length is not part of the key.
        playcount_test::fill_info(info, tags, 0);
        records.push_back({metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
    }
    std::vector<metadb_v2_rec_t> records;
};

// Only the album differs between misspelt and corrected, so the key changes through that one
// field. The commented set differs from misspelt in a field that the key ignores.
TEST_F(StatsEvents, TagEditsCarryStatisticsToTheNewKey) {
    const playcount_test::tags_t misspelt = {{"artist", {"Band"}}, {"album", {"Albim"}}, {"title", {"Song"}}};
    const playcount_test::tags_t commented = {
        {"artist", {"Band"}}, {"album", {"Albim"}}, {"title", {"Song"}}, {"comment", {"nice"}}};
    const playcount_test::tags_t corrected = {
        {"artist", {"Band"}}, {"album", {"Album"}}, {"title", {"Song"}}};
    metadb_handle_ptr track = env.track(metadb_test::unique_path("edit"), misspelt);
    const uint64_t old_key = *playcount::key_for_handle(*track);
    env.put(track, rec(6, 100, 600, 50, 149));
    service_impl_t<playcount::tag_edit_follow_up> follow_up;

    {
        new_records view;
        view.add(commented);
        follow_up.will_update(list({track}), view);
        EXPECT_EQ(env.pool->started(), 0u) << "the comment is not part of the key";
    }
    new_records view;
    view.add(corrected);
    // The call announces the new tags and does not apply them: the handle itself keeps the
    // misspelt ones for the rest of the test.
    follow_up.will_update(list({track}), view);
    settle(1);

    // A second track that has the corrected tags from the start gives access to the new key, which
    // the edited handle does not yet have.
    metadb_handle_ptr probe = env.track(metadb_test::unique_path("probe"), corrected);
    const uint64_t new_key = *playcount::key_for_handle(*probe);
    // With equal keys the checks below would read the old record and pass without anything having
    // been carried over.
    ASSERT_NE(new_key, old_key);
    const t_playback_stats moved = playcount::stats_for_handle(*probe);
    EXPECT_EQ(moved.count, 6u);
    EXPECT_EQ(moved.first_played, 100u);
    EXPECT_EQ(moved.rating, 149u);
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 6u) << "the old record stays";
}

// The tracks start under two different keys, with 4 and 9 plays, and end under one. The merged
// record must show 9, not 13, whichever of the two is handled first.
TEST_F(StatsEvents, TwoCopiesRetaggedAlikeKeepTheLargerCountNotTheSum) {
    const playcount_test::tags_t a = {{"artist", {"Band"}}, {"title", {"Song (live)"}}};
    const playcount_test::tags_t b = {{"artist", {"The Band"}}, {"title", {"Song"}}};
    const playcount_test::tags_t same = {{"artist", {"Band"}}, {"title", {"Song"}}};
    metadb_handle_ptr one = env.track(metadb_test::unique_path("copy"), a);
    metadb_handle_ptr two = env.track(metadb_test::unique_path("copy"), b);
    env.put(one, rec(4, 0, 0, 0, playcount::rating_none));
    env.put(two, rec(9, 0, 0, 0, playcount::rating_none));
    new_records view;
    // One record for each of the two handles, with the same tags in both.
    view.add(same);
    view.add(same);
    service_impl_t<playcount::tag_edit_follow_up> follow_up;
    follow_up.will_update(list({one, two}), view);
    settle(1);
    metadb_handle_ptr probe = env.track(metadb_test::unique_path("probe"), same);
    EXPECT_EQ(playcount::stats_for_handle(*probe).count, 9u);
}

TEST_F(StatsEvents, ImportFromTagsReplacesPresentValuesAndStopsAtABadDate) {
    metadb_handle_ptr first = env.track(metadb_test::unique_path("imp"),
                                        {{"title", {"One"}}, {"play_count", {"4"}}, {"rating", {"3"}}});
    // A fixed path, unlike the other two, because the console line is searched for it at the end.
    metadb_handle_ptr bad = env.track(
        "/music/bad date.flac", {{"title", {"Two"}}, {"play_count", {"8"}}, {"last_played", {"yesterday"}}});
    metadb_handle_ptr after =
        env.track(metadb_test::unique_path("imp"), {{"title", {"Three"}}, {"play_count", {"5"}}});
    // The stored count of 9 is larger than the tag's 4, so a result of 4 proves replacement and
    // not a maximum. The times have no tags and must stay.
    env.put(first, rec(9, 100, 200, 50, playcount::rating_none));
    playcount::PCDB::ImportFromTags(list({first, bad, after}));

    const t_playback_stats s = playcount::stats_for_handle(*first);
    EXPECT_EQ(s.count, 4u);
    // The tag holds a rating of 3 on the scale of five, which is stored as 149. The field tests
    // read 149 back as 3.
    EXPECT_EQ(s.rating, 149u);
    EXPECT_EQ(s.first_played, 100u) << "absent values stay";
    EXPECT_EQ(s.last_played, 200u);
    EXPECT_EQ(s.added, 50u);
    // The bad date also discards the valid play count of 8 from the same track.
    EXPECT_EQ(playcount::stats_for_handle(*bad).count, 0u);
    // This track's tags are valid, but it comes after the bad one in the list and is not reached.
    EXPECT_EQ(playcount::stats_for_handle(*after).count, 0u);
    const std::vector<std::string> lines = console->take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/music/bad date.flac"), std::string::npos) << lines[0];
}

} // namespace
