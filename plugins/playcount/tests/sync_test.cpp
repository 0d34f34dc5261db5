// Writing statistics into tags through the core's tag-update job, seen from
// a recording stand-in of that job: which tracks reach the writer, with
// which update flags, what the filter makes of each track's tags, and the
// key follow-up after the update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_sync.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/input/input.h"
#include "sdk/testing/test_metadb_io.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::rec;

// Runs the filter over each track's stored info at once and records what it
// wrote; completes with code 0 through the main-thread queue.
class recording_io : public tam_testing::test_metadb_io {
public:
    // One call of the job. The three vectors run parallel to the handles passed in, with an entry
    // even for a track the filter declined, so index 1 is the second track in each of them.
    struct update {
        std::vector<std::string> paths;
        uint32_t flags = 0;
        std::vector<bool> written;
        std::vector<file_info_impl> infos;
    };
    // Does the whole job before returning; only the completion is queued. A test can therefore
    // look at the updates right after the call that started the job, but has to pump the queue for
    // anything that hangs on the completion.
    void update_info_async(const metadb_handle_list_t& handles, service_ptr_t<file_info_filter> filter,
                           platform::window_handle, uint32_t op_flags,
                           completion_notify::ptr notify) override {
        update u;
        u.flags = op_flags;
        metadb_handle_list_t changed;
        std::vector<metadb_v2_rec_t> records;
        for (std::size_t i = 0; i < handles.get_count(); ++i) {
            u.paths.push_back(handles[i]->get_location().get_path());
            file_info_impl info;
            handles[i]->get_info(info);
            // The filter edits a local copy of the stored tags, and its return value alone decides
            // whether that copy goes back to the database.
            const bool wrote = filter->apply_filter(handles[i], tamberlyne_io::t_filestats{}, info);
            u.written.push_back(wrote);
            u.infos.push_back(info);
            if (wrote) {
                // What the writer stores back into the track database.
                changed.add_item(handles[i]);
                // Paired by position with the changed list, not with the handles: for two tracks
                // of which only the second is written, its record is at index 0.
                records.push_back(
                    {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
            }
        }
        // Comes before the completion is queued, so whoever is notified already finds the new tags
        // in the database. With nothing written the hook isn't called at all.
        if (changed.get_count()) metadb2_update(changed, records);
        updates.push_back(std::move(u));
        completion_notify::g_signal_completion_async(notify, 0);
    }
    // Takes the place of the writer's store-back. SetUp points it at the real database update; a
    // test may swap it to let other tags come back than the filter produced.
    std::function<void(const metadb_handle_list_t&, const std::vector<metadb_v2_rec_t>&)> metadb2_update;
    std::vector<update> updates;
};

class StatsSync : public ::testing::Test {
protected:
    void SetUp() override {
        config_store_impl::options options;
        options.folder = env.store.folder;
        // Drops the work handed to it, so nothing the config store posts this way runs during a
        // test.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = new service_impl_t<config_store_impl>(options);
        env.core->add(tlyn::configStore::class_guid, config.get_ptr());
        // Registered under the I/O service's id, which is how the plug-in's calls end up in the
        // recorder.
        env.core->add(metadb_io::class_guid, io.get_ptr());
        io->metadb2_update = [](const metadb_handle_list_t& h, const std::vector<metadb_v2_rec_t>& r) {
            metadb2::update(h, r);
        };
        env.register_index();
    }
    static metadb_handle_list_t list(std::initializer_list<metadb_handle_ptr> items) {
        metadb_handle_list_t out;
        for (const auto& h : items)
            out.add_item(h);
        return out;
    }

    // Declared first, so it is built before the two services below and destroyed after them; SetUp
    // also takes the config folder from it.
    playcount_test::statistics_env env;
    service_ptr_t<config_store_impl> config;
    service_ptr_t<recording_io> io = new service_impl_t<recording_io>();
};

TEST_F(StatsSync, OnlyTracksWhoseTagsDifferAreRewritten) {
    metadb_handle_ptr stale =
        env.track(metadb_test::unique_path("s"), {{"title", {"Stale"}}, {"play_count", {"1"}}});
    // Every statistics field here equals the record put below, including rating 2 for the stored
    // value 106, so the filter has nothing to change.
    metadb_handle_ptr current = env.track(metadb_test::unique_path("c"), {{"title", {"Current"}},
                                                                          {"play_count", {"3"}},
                                                                          {"last_played_timestamp", {"900"}},
                                                                          {"first_played_timestamp", {"100"}},
                                                                          {"added_timestamp", {"50"}},
                                                                          {"rating", {"2"}}});
    // The arguments are play count, first played, last played, added and rating. Here the count of
    // 4 disagrees with the tag's 1.
    env.put(stale, rec(4, 10, 20, 5, 149));
    env.put(current, rec(3, 100, 900, 50, 106));
    playcount::PCDB_stamp_tags(list({stale, current}), 0);
    // Both tracks travel in a single job; the matching one is held back by the filter, not left
    // out of the list.
    ASSERT_EQ(io->updates.size(), 1u);
    EXPECT_EQ(io->updates[0].written, (std::vector<bool>{true, false}));
    const file_info_impl& w = io->updates[0].infos[0];
    EXPECT_STREQ(w.meta_value_by_name("play_count"), "4");
    // The tag holds the rating on the small scale, not the stored number: 149 is written as 3.
    EXPECT_STREQ(w.meta_value_by_name("rating"), "3");
    EXPECT_STREQ(w.meta_value_by_name("last_played_timestamp"), "20");
}

TEST_F(StatsSync, AKeyChangedByTheWriteTakesTheStatisticsAlong) {
    metadb_handle_ptr track = env.track(metadb_test::unique_path("k"), {{"title", {"Before"}}});
    // Has to be read before the write, since the key follows from the tags and the title is about
    // to change.
    const uint64_t old_key = *playcount::key_for_handle(*track);
    env.put(track, rec(5, 1, 2, 1, rating_none));
    // Serves one track only: it reads the first record and passes back a single one, which must
    // match the number of handles.
    io->metadb2_update = [](const metadb_handle_list_t& h, const std::vector<metadb_v2_rec_t>& r) {
        // The file's other tags changed on disk meanwhile: the reread gives
        // a new title.
        file_info_impl info(r[0].info->info());
        info.replace_meta_field("title", "After");
        metadb2::update(h,
                        {{metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr}});
    };
    playcount::PCDB_stamp_tags(list({track}), 0);
    // The lookup goes through the track's present key. Once the title is "After", the count of 5
    // shows up only when the follow-up has carried the record over, and that waits for the queue.
    ASSERT_TRUE(env.pump_until([&] { return playcount::stats_for_handle(*track).count == 5; }));
    // Without this the wait above would prove little, as an unchanged key would give 5 as well.
    EXPECT_NE(*playcount::key_for_handle(*track), old_key);
}

TEST_F(StatsSync, AutomaticWritingFollowsTheSettingTheFlagsAndStaysOffRemoteFiles) {
    metadb_handle_ptr local = env.track(metadb_test::unique_path("l"), {{"title", {"Local"}}});
    // Nothing is fetched from this address; the recorder works on the stored tags alone.
    metadb_handle_ptr remote = env.track("http://127.0.0.1:9/stream.mp3", {{"title", {"Remote"}}});
    env.put(local, rec(2, 1, 2, 1, 63));
    env.put(remote, rec(2, 1, 2, 1, 63));

    playcount::set_auto_sync_tags(false);
    playcount::auto_stamp_tags(list({local, remote}), 0);
    playcount::auto_stamp_tags(list({local, remote}), 1);
    EXPECT_TRUE(io->updates.empty());

    playcount::set_auto_sync_tags(true);
    playcount::auto_stamp_tags(list({local, remote}), 0);
    playcount::auto_stamp_tags(list({local, remote}), 1);
    // With the remote track alone no job is started, not even an empty one, hence two updates from
    // three calls.
    playcount::auto_stamp_tags(list({remote}), 0);
    // Switched off ahead of the checks, because a failing ASSERT leaves the test body at once and
    // would skip it.
    playcount::set_auto_sync_tags(false);
    ASSERT_EQ(io->updates.size(), 2u);
    // The second argument selects the update flags: 0 gives 5, and 1 gives 0.
    EXPECT_EQ(io->updates[0].flags, 5u);
    EXPECT_EQ(io->updates[1].flags, 0u);
    for (const auto& u : io->updates)
        EXPECT_EQ(u.paths, std::vector<std::string>{local->get_location().get_path()});
}

TEST_F(StatsSync, ResetWithSyncOnRemovesTheStatisticsFields) {
    metadb_handle_ptr tagged = env.track(metadb_test::unique_path("r"), {{"title", {"Tagged"}},
                                                                         {"play_count", {"7"}},
                                                                         {"rating", {"4"}},
                                                                         {"last_played_timestamp", {"9"}},
                                                                         {"added_timestamp", {"3"}}});
    metadb_handle_ptr clean = env.track(metadb_test::unique_path("r"), {{"title", {"Clean"}}});
    env.put(tagged, rec(7, 9, 9, 3, 191));
    // The first argument is the dialog's answer: 2 leaves everything as it is, 1 carries out the
    // reset.
    playcount::reset_answered(2, list({tagged}), true, {});
    EXPECT_TRUE(io->updates.empty()) << "only OK resets";
    playcount::reset_answered(1, list({tagged, clean}), true, {});
    ASSERT_EQ(io->updates.size(), 1u);
    // The second track has no statistics fields to remove, so the filter reports no change for it.
    EXPECT_EQ(io->updates[0].written, (std::vector<bool>{true, false}));
    const file_info_impl& w = io->updates[0].infos[0];
    for (const char* name : {"play_count", "rating", "last_played_timestamp", "added_timestamp"})
        EXPECT_EQ(w.find_meta_field(name), field_not_found) << name;
    EXPECT_EQ(playcount::stats_for_handle(*tagged).count, 0u);
    // A reset clears the count but keeps the added time in the record, although the matching field
    // is taken out of the tags.
    EXPECT_EQ(playcount::stats_for_handle(*tagged).added, 3u);
}

} // namespace
