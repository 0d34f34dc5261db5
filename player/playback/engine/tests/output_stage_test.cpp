// The engine's output stage over recording outputs: partial writes, stream
// ends, DSP changes, track changes, the live-DSP limit, positions and the
// fatal check of a misplaced end.
#include "player/playback/engine/output_stage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/zcl/format.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/engine/playback_process_callback.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "support/recording_output.h"
#include "support/test_dsps.h"

using namespace playback_test;
using namespace output_fakes;
using namespace engine_test;

namespace {

// n mono frames at 1000 Hz counting from first / 1000.
audio_chunk_impl ramp(std::size_t n, std::size_t first = 0) {
    std::vector<audio_sample> data(n);
    // Each sample's value names its frame, so a lost, repeated or reordered frame shows up in the
    // output. ramp(200, 500) starts at 0.5, where ramp(500) leaves off.
    for (std::size_t i = 0; i < n; ++i)
        data[i] = double(first + i) / 1000;
    audio_chunk_impl chunk;
    // At 1000 Hz a frame lasts one millisecond, so frame counts read directly as times: 300 frames
    // are 0.3 s.
    audio_chunk_set_data(chunk, data.data(), n, {1000, 1, 4});
    return chunk;
}

// GoogleTest builds a new fixture for each test, so the journal, the clock and the recorded calls
// start afresh. Time moves only through clock.advance.
class OutputStage : public ::testing::Test {
protected:
    OutputStage() { install_recording_output(env, manager, *entry); }
    // The destructor body runs before any member is destroyed, so the core is reset while the
    // manager and the entries still exist.
    ~OutputStage() override { core().reset(); }

    // Call this only after open_for_run, which has the entry make the output.
    recording_output& out() { return *entry->made; }
    // The entry is created and registered on the first call only. Later calls just set a new
    // one-item chain with another gain, so traits passed to them have no effect.
    void use_dsp(uint8_t gain, dsp_traits traits = {}) {
        if (!dsp_entry) {
            dsp_entry = new service_impl_t<test_dsp_entry>(journal, dsp_guid(1), traits);
            core().add<::dsp_entry>(service_ptr_t<::dsp_entry>(dsp_entry.get_ptr()));
        }
        dsp_chain_config_impl chain;
        chain.insert_item(dsp_entry->preset(gain), "", 0);
        stage.set_dsp_config(chain);
    }

    scope env;
    service_impl_single_t<output_manager_impl> manager;
    service_ptr_t<recording_entry> entry = new service_impl_t<recording_entry>();
    std::shared_ptr<dsp_journal> journal = std::make_shared<dsp_journal>();
    service_ptr_t<test_dsp_entry> dsp_entry;
    manual_clock clock;
    recording_callback callback;
    // Declared after callback and clock, from which it is built, so it is also destroyed before
    // them.
    tlyn::output_stage stage{callback, clock};
    tamberlyne_io::abort_callback_impl abort;
};

TEST_F(OutputStage, RestOfAPartlyTakenChunkGoesFirstNextTime) {
    stage.open_for_run(abort);
    // The output takes 300 of the 500 frames, so write returns false and 200 stay waiting. A limit
    // of 0, set further down, lifts the cap.
    out().limit = 300;
    stage.push_chunk(ramp(500), abort);
    EXPECT_FALSE(stage.write(abort));
    EXPECT_EQ(out().taken.size(), 300u);
    stage.push_chunk(ramp(200, 500), abort);
    out().limit = 0;
    EXPECT_TRUE(stage.write(abort));
    ASSERT_EQ(out().taken.size(), 700u);
    for (std::size_t i = 0; i < 700; ++i)
        ASSERT_DOUBLE_EQ(out().taken[i], i / 1000.0) << i;
    // The callback saw every block at its place on the output's timeline.
    EXPECT_EQ(callback.data_positions, (std::vector<double>{0.0, 0.3, 0.5}));
    // The blocks are 300, 200 and 200 frames: the rest of the first chunk goes out on its own, not
    // merged with the second.
    EXPECT_EQ(callback.data_samples, 700u);
    EXPECT_DOUBLE_EQ(stage.pushed_position(), 0.7);
}

TEST_F(OutputStage, ForcePlayOncePerStreamEndAndNeverAfterAFlushAlone) {
    stage.open_for_run(abort);
    stage.push_chunk(ramp(100), abort);
    ASSERT_TRUE(stage.write(abort));
    stage.end_of_stream(abort);
    // No audio came since the previous call, so this one must not force the output again.
    stage.end_of_stream(abort);
    EXPECT_TRUE(stage.write(abort));
    EXPECT_EQ(out().count("force_play"), 1u);

    stage.flush();
    // The flush left nothing new to play out, so the count stays at 1.
    stage.end_of_stream(abort);
    EXPECT_TRUE(stage.write(abort));
    EXPECT_EQ(out().count("force_play"), 1u);
    EXPECT_EQ(callback.flushes, 1);

    // A new stream end after more audio forces it out once more.
    stage.push_chunk(ramp(100), abort);
    ASSERT_TRUE(stage.write(abort));
    stage.end_of_stream(abort);
    EXPECT_EQ(out().count("force_play"), 2u);
}

TEST_F(OutputStage, EndOfStreamWithADspTailForcesAfterTheTailIsWritten) {
    stage.open_for_run(abort);
    out().limit = 50;
    stage.push_chunk(ramp(100), abort);
    EXPECT_FALSE(stage.write(abort));
    out().limit = 0;
    // The remaining 50 frames must go out before end_of_stream, which treats waiting audio as a
    // fatal error.
    EXPECT_TRUE(stage.write(abort));
    stage.end_of_stream(abort);
    EXPECT_EQ(out().count("force_play"), 1u);
    // Drained once the output has played what it was given.
    EXPECT_FALSE(stage.is_drained());
    // The 100 frames last 100 ms at 1000 Hz, exactly the time moved here.
    clock.advance(100);
    EXPECT_TRUE(stage.is_drained());
}

TEST_F(OutputStage, DspChangeWhilePlayingTakesEffectAtTheNextChunk) {
    stage.open_for_run(abort);
    // Starts at 0.1 because a sample of 0 would look the same under any gain. With gain 50 the
    // same first sample comes out as 0.05.
    stage.push_chunk(ramp(10, 100), abort);
    ASSERT_TRUE(stage.write(abort));
    use_dsp(50);
    stage.push_chunk(ramp(10, 100), abort);
    ASSERT_TRUE(stage.write(abort));
    ASSERT_EQ(out().taken.size(), 20u);
    EXPECT_DOUBLE_EQ(out().taken[0], 0.1);
    EXPECT_DOUBLE_EQ(out().taken[10], 0.05);
}

TEST_F(OutputStage, ManualTrackChangeKeepsDspInstancesOnlyWithFastReset) {
    for (bool fast : {false, true}) {
        env.store->setConfigInt("core.fastDSPReset", fast ? 1 : 0);
        use_dsp(100);
        stage.open_for_run(abort);
        stage.push_chunk(ramp(10), abort);
        ASSERT_TRUE(stage.write(abort));
        // The serial is kept as a number because the instance itself may be gone after the
        // shutdown.
        const int before = serial_of(stage.dsp().instance(0).get_ptr());
        // Cleared so that the journal then holds only what the shutdown causes.
        journal->events.clear();
        stage.shutdown(true);
        if (fast) {
            ASSERT_EQ(stage.dsp().node_count(), 1u);
            EXPECT_EQ(serial_of(stage.dsp().instance(0).get_ptr()), before);
            ASSERT_EQ(journal->events.size(), 1u);
            EXPECT_EQ(journal->events[0].what, "flush");
        } else {
            EXPECT_EQ(stage.dsp().node_count(), 0u);
        }
        // The device stayed open for the next track.
        EXPECT_EQ(out().count("flush_changing_track"), 1u);
        // A full shutdown ends the pass, so the next one opens its output anew under the other
        // setting.
        stage.shutdown(false);
    }
}

TEST_F(OutputStage, LiveDspEditingStopsWritingWhileTheOutputHoldsOverHalfASecond) {
    std::filesystem::create_directories(env.folder + "/dsp-presets");
    service_ptr_t<tlyn::dsp_config_manager_impl> dsp =
        new service_impl_t<tlyn::dsp_config_manager_impl>(env.folder);
    core().add<dsp_config_manager>(dsp);
    // Held in a local so that the live DSP stays acquired until the test ends.
    service_ptr holder = dsp->acquire_live_dsp();
    // Set before opening, since there is no output to configure through out() until then.
    entry->shape = [](recording_output& o) {
        o.latency = 1.0;
        o.progressing_latency = 0.8;
    };
    stage.open_for_run(abort);
    stage.push_chunk(ramp(100), abort);
    // Nothing is taken, but the chunk is kept: its 100 frames arrive with the later write.
    EXPECT_FALSE(stage.write(abort));
    EXPECT_TRUE(out().taken.empty());
    // Drained below the limit, writing goes on.
    out().latency = out().progressing_latency = 0.3;
    clock.advance(300);
    EXPECT_TRUE(stage.write(abort));
    EXPECT_EQ(out().taken.size(), 100u);
}

TEST_F(OutputStage, PlayedPositionIsWhatWasWrittenLessTheOutputLatency) {
    entry->shape = [](recording_output& o) { o.latency = 0.3; };
    stage.open_for_run(abort);
    stage.push_chunk(ramp(1000), abort);
    ASSERT_TRUE(stage.write(abort));
    clock.advance(300);
    stage.write(abort); // measures again: the output holds 0.3 s
    const auto played = stage.played_position();
    // 1000 frames are 1.0 s written; less the 0.3 s still held, 0.7 s has been heard.
    EXPECT_NEAR(played.position, 0.7, 1e-9);
    EXPECT_NEAR(callback.last_timing, 0.7, 1e-9);
    EXPECT_NEAR(stage.buffered_latency(), 0.3, 1e-9);

    // Pausing a live stream keeps the position across the flush.
    stage.flush_at_played_position();
    EXPECT_NEAR(stage.played_position().position, 0.7, 1e-9);
    // The flush drops the 0.3 s not yet heard, so the pushed position falls back from 1.0 to the
    // played one.
    EXPECT_NEAR(stage.pushed_position(), 0.7, 1e-9);
}

TEST_F(OutputStage, PauseAndVolumeReachTheOutputAndTheCallback) {
    stage.open_for_run(abort);
    stage.set_volume(-6);
    stage.set_pause(true);
    EXPECT_EQ(out().volume, -6);
    EXPECT_EQ(out().count("pause"), 1u);
    // The test pauses only once; the leading false was reported before that, and the output's own
    // pause count does not include it.
    EXPECT_EQ(callback.pauses, (std::vector<bool>{false, true}));
}

TEST_F(OutputStage, EndOfStreamWithAudioStillWaitingIsTheFatalCheck) {
    // In this style the child process runs the test again from its start instead of continuing
    // from a bare fork. The block below runs only in that child, so the parent's stage is never
    // opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            stage.open_for_run(abort);
            out().ready = false;
            stage.push_chunk(ramp(10), abort);
            stage.write(abort);
            stage.end_of_stream(abort);
        },
        "end_of_stream with audio still waiting");
}

} // namespace
