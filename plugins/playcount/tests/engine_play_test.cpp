// Plays counted by the real engine: FLAC files made by sox, decoded by the
// external decoder and played to the null output at the pace of a clock the
// test advances; the program's play-count trigger hears playback control's
// events and tells the statistics collector, whose record lands in the
// statistics index.
#include <gtest/gtest.h>

#include <cstdlib>

#include "player/metadb/tests/support/metadb_test_env.h"
#include "player/playback/control/playback_statistics.h"
#include "player/playback/control/tests/support/control_fixture.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/tag_processors.h"
#include "plugins/playcount/stats_events.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"

namespace {

using playcount::t_playback_stats;

// Feeds the trigger from playback control's events, as the program does.
class counting_trigger : public play_callback_events_ignored<play_callback_static> {
public:
    uint32_t get_flags() override { return tlyn::playback_statistics::wanted_flags(); }
    void on_playback_starting(int command, bool) override { m_trigger.on_starting(command); }
    void on_playback_new_track(const metadb_handle_ptr& track) override { m_trigger.on_new_track(track); }
    void on_playback_stop(int reason) override { m_trigger.on_stop(reason); }
    void on_playback_seek(double seconds) override { m_trigger.on_seek(seconds); }
    void on_playback_time(double seconds) override { m_trigger.on_time(seconds); }

private:
    tlyn::playback_statistics m_trigger;
};

// The track database's tests install the program's core once, on first use;
// here that happens before playback's registry takes its place, which the
// statistics world then stands over.
class program_core_first : public ::testing::Environment {
public:
    void SetUp() override {
        metadb_test::ensure_core();
        playback_test::core();
    }
};
::testing::Environment* const g_program_core_first =
    ::testing::AddGlobalTestEnvironment(new program_core_first);

// A file time in 2021.
constexpr uint64_t played_at = 132600000000000000ull;

class EnginePlays : public control_test::ControlFixture {
protected:
    EnginePlays() {
        add(service_ptr_t<input_entry>(new service_impl_t<ffmpeg_decoder::ffmpeg_input_entry>()));
        playback_test::core().add<tag_processor_id3v2>(
            new service_impl_t<input_std::tag_processor_id3v2_impl>());
        playback_test::core().add<tag_processor_trailing>(
            new service_impl_t<input_std::tag_processor_trailing_impl>());
        ::setenv("XDG_CACHE_HOME", (env.folder + "/cache").c_str(), 1);
        ffmpeg_decoder::decodersSet({{"*.FLAC", "FLAC", "", "", ffmpeg_decoder::decoderDesc_t::enabled}});
        // The statistics world stands over playback's registry; the main
        // thread's work is the one queue the playback tests run.
        stats.core->clear_class(main_thread_queue::class_guid);
        stats.core->add(main_thread_queue::class_guid, &queue);
        stats.core->add(playback_statistics_collector::class_guid, collector.get_ptr());
        stats.register_index();
        stats.now = played_at;
        playback_test::core().add<play_callback_static>(trigger);
    }
    ~EnginePlays() override {
        // Whatever the stop still counts reaches the index while it is there.
        tlyn::playback_stop_internal(playback_control::stop_reason_shutting_down);
        queue.run_all();
        playcount::set_monitor_playing(true);
    }

    // A FLAC file of a tone, made by sox, and its track with tags of its own.
    metadb_handle_ptr flac(const char* name, double seconds) {
        const std::string path = env.folder + "/" + name;
        EXPECT_EQ(playback_test::run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "flac",
                                              path, "synth", std::to_string(seconds), "sine", "440"}),
                  0);
        return stats.track(path, {{"artist", {"Tone"}}, {"title", {name}}}, seconds);
    }
    // Plays the playlist from its start to the end.
    void play_through() {
        control().start(playback_control::track_command_play, false);
        play_until([&] { return !control().is_playing(); });
        queue.run_all();
    }

    playcount_test::statistics_env stats;
    service_ptr_t<playcount::playback_statistics_collector_impl> collector =
        new service_impl_t<playcount::playback_statistics_collector_impl>();
    // Held by playback's callback list until the base fixture resets it.
    service_ptr_t<counting_trigger> trigger = new service_impl_t<counting_trigger>();
};

TEST_F(EnginePlays, ATrackPlayedToItsEndCountsOncePerPlayback) {
    metadb_handle_ptr a = flac("a.flac", 2.0);
    metadb_handle_ptr b = flac("b.flac", 2.0);
    make({{a, b}});
    play_through();
    t_playback_stats s = playcount::stats_for_handle(*a);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.first_played, played_at);
    EXPECT_EQ(s.last_played, played_at);
    EXPECT_EQ(playcount::stats_for_handle(*b).count, 1u);

    stats.now = played_at + 1000;
    play_through();
    s = playcount::stats_for_handle(*a);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.first_played, played_at);
    EXPECT_EQ(s.last_played, played_at + 1000);
    // The record is the index's 40 bytes.
    EXPECT_EQ(playcount_test::stored_hex(stats, *playcount::key_for_handle(*a)).size(), 80u + 1u);
}

TEST_F(EnginePlays, WithMonitoringOffPlaysChangeNothing) {
    metadb_handle_ptr a = flac("off.flac", 2.0);
    make({{a}});
    playcount::set_monitor_playing(false);
    play_through();
    EXPECT_EQ(playcount::stats_for_handle(*a).count, 0u);
    EXPECT_EQ(stats.manager->records.load(), 0);
    playcount::set_monitor_playing(true);
    play_through();
    EXPECT_EQ(playcount::stats_for_handle(*a).count, 1u);
}

TEST_F(EnginePlays, ASkipBeforeTheCountingPointCountsNothing) {
    metadb_handle_ptr a = flac("skipped.flac", 9.0);
    metadb_handle_ptr b = flac("next.flac", 2.0);
    make({{a, b}});
    control().start(playback_control::track_command_play, false);
    // Two seconds of nine heard, then the user moves on.
    play_until([&] {
        metadb_handle_ptr now;
        return control().get_now_playing(now) && now == a && control().playback_get_position() >= 2.0;
    });
    control().start(playback_control::track_command_next, false);
    play_until([&] { return !control().is_playing(); });
    queue.run_all();
    EXPECT_EQ(playcount::stats_for_handle(*a).count, 0u);
    EXPECT_EQ(playcount::stats_for_handle(*b).count, 1u);
}

} // namespace
