// When a track counts as played: the trigger driven through the events of
// playback control, with a collector that writes down what it is told and a
// real configuration store for the resume record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/core/services/md5_hasher.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/playback/control/playback_statistics.h"
#include "sdk/config/config_store.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playback/playback_statistics.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;
using tlyn::playback_statistics;

namespace {

// Feeds the events of playback control to the statistics by hand, then checks when a track is
// announced to the collector and what stays in the configuration store. Time events add heard
// seconds, a seek moves the point they are counted from, and the kind of track change decides
// whether a third of the length is enough. A shutdown stores the unfinished count, and a start
// with the resume command followed by the same track takes it up again. Each sequence therefore
// keeps the order of start, new track, any seek, then time.
class collector : public playback_statistics_collector {
public:
    std::vector<std::string> played;
    void on_item_played(metadb_handle_ptr item) override { played.push_back(item->get_location().get_path()); }
};

// A track whose length is known without a database.
metadb_handle_ptr track(const std::string& name, double length, uint32_t subsong = 0) {
    // The file need not exist, since the record stored below supplies the length. A different
    // `subsong` gives another location under the same path, and the collector writes down the path
    // alone.
    metadb_handle_ptr h = metadb_handle_create(playable_location(("/music/" + name + ".flac").c_str(), subsong));
    file_info_impl info;
    info.set_duration(length);
    metadb_v2_rec_t record;
    record.info = metadb_info_record_create(info, tamberlyne_io::t_filestats{});
    static_cast<metadb_handle_impl*>(h.get_ptr())->store_record(record);
    return h;
}

class PlaybackStatistics : public ::testing::Test {
protected:
    PlaybackStatistics() {
        core().add(md5_hasher::class_guid, &hasher);
        core().add(playback_statistics_collector::class_guid, &told);
    }
    // The core refers to `hasher` and `told`, which are members here, so it is reset in the
    // destructor body while both still exist.
    ~PlaybackStatistics() override { core().reset(); }

    // Plays from the last time seen up to `to`, one event per second.
    void listen(playback_statistics& s, double from, double to) {
        // The first event is at `from + 1`, so `listen(s, 0, 60)` sends 1 to 60 and a following
        // `listen(s, 60, 61)` sends just 61, with no second repeated.
        for (double t = from + 1; t <= to; ++t)
            s.on_time(t);
    }
    // A result of -1 means that the key is not in the store.
    int64_t stored(const char* key) { return env.store->getConfigInt(key, -1); }

    scope env;
    service_impl_single_t<md5_hasher_impl> hasher;
    service_impl_single_t<collector> told;
};

TEST_F(PlaybackStatistics, ALongTrackCountsOnceAtAMinute) {
    playback_statistics s;
    s.on_starting(1);
    s.on_new_track(track("long", 200));
    // Exactly 60 seconds is not enough; the event at 61 is the one that counts the track. Playing
    // on to the end must not count it again.
    listen(s, 0, 60);
    EXPECT_TRUE(told.played.empty());
    listen(s, 60, 61);
    EXPECT_EQ(told.played, std::vector<std::string>{"/music/long.flac"});
    listen(s, 61, 200);
    s.on_stop(playback_control::stop_reason_eof);
    EXPECT_EQ(told.played.size(), 1u);
}

// A third of 100 s is 33.3 s, so 34 s heard before an automatic change counts and 33 s does not.
TEST_F(PlaybackStatistics, AutomaticChangesCountAThirdManualOnesDoNot) {
    const struct {
        const char* name;
        double heard;
        bool automatic;
        bool counted;
    } cases[] = {
        {"skipped", 30, false, false},
        {"third", 34, true, true},
        {"short_of_third", 33, true, false},
    };
    for (const auto& c : cases) {
        // The collector is shared by all the cases, so what an earlier one left must go first.
        told.played.clear();
        playback_statistics s;
        s.on_starting(1);
        s.on_new_track(track(c.name, 100));
        listen(s, 0, 10);
        // The rest of what is heard lies past a seek.
        s.on_seek(50);
        // Ten seconds were heard before the seek, so a case of 34 plays on from 50 to 74 for the
        // other 24.
        listen(s, 50, 50 + c.heard - 10);
        if (c.automatic) {
            // An automatic change is a new track with no stop before it; a manual one arrives as a
            // stop with `stop_reason_starting_another` and a fresh start.
            s.on_new_track(track("following", 100));
        } else {
            s.on_stop(playback_control::stop_reason_starting_another);
            s.on_starting(2);
            s.on_new_track(track("following", 100));
        }
        EXPECT_EQ(!told.played.empty(), c.counted) << c.name;
    }
}

TEST_F(PlaybackStatistics, SeekingSkipsTheTimeBetween) {
    playback_statistics s;
    s.on_starting(1);
    s.on_new_track(track("seek", 300));
    listen(s, 0, 10);
    // Were the jump counted as heard, going from 10 to 150 would add 140 s and count the track at
    // once.
    s.on_seek(150);
    listen(s, 150, 170);
    // 30 s heard: a third of 300 s is not reached, a minute neither.
    s.on_stop(playback_control::stop_reason_eof);
    EXPECT_TRUE(told.played.empty());
    // With 31 s more it would have been a minute.
    playback_statistics again;
    again.on_starting(1);
    again.on_new_track(track("seek", 300));
    listen(again, 0, 10);
    again.on_seek(150);
    // This makes 10 + 51 = 61 s, just over the minute, though still far from a third of 300 s.
    listen(again, 150, 201);
    EXPECT_EQ(told.played.size(), 1u);
}

// With a length of 0 there is no third to reach, so five seconds are enough once the change comes,
// but time alone does not count the stream this early.
TEST_F(PlaybackStatistics, AStreamOfNoLengthCountsAtItsFirstAutomaticChange) {
    playback_statistics s;
    s.on_starting(1);
    s.on_new_track(track("stream", 0));
    listen(s, 0, 5);
    EXPECT_TRUE(told.played.empty());
    s.on_new_track(track("stream", 0, 1));
    EXPECT_EQ(told.played, std::vector<std::string>{"/music/stream.flac"});
}

TEST_F(PlaybackStatistics, AnExitKeepsTheCountedSecondsForTheResume) {
    {
        // The inner block ends this object before the next one starts, so the count can pass
        // between them through the store alone.
        playback_statistics s;
        s.on_starting(1);
        s.on_new_track(track("resumed", 200));
        listen(s, 0, 45);
        s.on_stop(playback_control::stop_reason_shutting_down);
    }
    EXPECT_EQ(stored(playback_statistics::key_playing),
              tlyn::playback_statistics_key(playable_location("/music/resumed.flac", 0)));
    EXPECT_EQ(stored(playback_statistics::key_bumped), 0);
    EXPECT_EQ(stored(playback_statistics::key_position), 45);
    playback_statistics s;
    s.on_starting(playback_control::track_command_resume);
    s.on_new_track(track("resumed", 200));
    // The resumed position arrives as a seek after the new track. The 45 stored seconds plus 15
    // more make 60, which is not yet enough; the event at 61 is.
    s.on_seek(45);
    listen(s, 45, 60);
    EXPECT_TRUE(told.played.empty());
    listen(s, 60, 61);
    EXPECT_EQ(told.played.size(), 1u);
    s.on_stop(playback_control::stop_reason_shutting_down);
    EXPECT_EQ(stored(playback_statistics::key_bumped), 1);

    // Counted before the exit: not again after it.
    told.played.clear();
    playback_statistics after;
    after.on_starting(playback_control::track_command_resume);
    after.on_new_track(track("resumed", 200));
    // A hundred seconds would count a fresh track, so the silence comes from the stored flag of 1.
    listen(after, 0, 100);
    after.on_stop(playback_control::stop_reason_eof);
    EXPECT_TRUE(told.played.empty());
    EXPECT_EQ(stored(playback_statistics::key_playing), -1);
    EXPECT_EQ(stored(playback_statistics::key_position), -1);
}

TEST_F(PlaybackStatistics, AResumeOfAnotherTrackStartsFromNothing) {
    {
        playback_statistics s;
        s.on_starting(1);
        s.on_new_track(track("first", 200));
        listen(s, 0, 50);
        s.on_stop(playback_control::stop_reason_shutting_down);
    }
    playback_statistics s;
    s.on_starting(playback_control::track_command_resume);
    s.on_new_track(track("other", 200));
    // If the 50 s stored for "first" were carried over, 59 more would make 109 and count this
    // track. On their own they stay below a minute.
    listen(s, 0, 59);
    EXPECT_TRUE(told.played.empty());
}

// The collector is looked up on each call: once its class is cleared, the same function asks for
// no events at all.
TEST_F(PlaybackStatistics, WithoutACollectorNothingIsAsked) {
    EXPECT_EQ(playback_statistics::wanted_flags(), 0x10Fu);
    core().clear_class(playback_statistics_collector::class_guid);
    EXPECT_EQ(playback_statistics::wanted_flags(), 0u);
}

TEST_F(PlaybackStatistics, TheResumeKeyIsTheDigestHalvesCombined) {
    const struct {
        // The non-ASCII path checks that the bytes are hashed as UTF-8, and 70000 needs more than
        // 16 bits, so the upper bytes of the subsong matter too.
        const char* path;
        uint32_t subsong;
    } cases[] = {{"file:///music/a.flac", 0}, {"file:///music/ünï.cue", 3}, {"http://127.0.0.1/x", 70000}};
    for (const auto& c : cases) {
        // Python works the key out independently: MD5 over the path and the subsong as four
        // little-endian bytes, then the two signed 64-bit halves of the digest combined by XOR.
        // The path stands in single quotes for the shell, so a new case must not contain one.
        const std::string command =
            "python3 -c 'import hashlib,struct,sys; d=hashlib.md5(sys.argv[1].encode()+struct.pack(\"<I\", "
            "int(sys.argv[2]))).digest(); a,b=struct.unpack(\"<qq\", d); print(a ^ b)' '" +
            std::string(c.path) + "' " + std::to_string(c.subsong);
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[64] = {};
        // One byte of the zeroed buffer is held back, so the text stays terminated for
        // `std::stoll`.
        const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
        ASSERT_EQ(pclose(pipe), 0);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(tlyn::playback_statistics_key(playable_location(c.path, c.subsong)), std::stoll(buffer))
            << c.path;
    }
}

} // namespace
