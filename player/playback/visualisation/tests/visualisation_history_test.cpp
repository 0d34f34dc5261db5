// The visualisation history and clock driven through the engine's hooks with
// a clock the test sets, the excerpts and channel modes streams read, the
// test tone and spectrum, and the capture service's deliveries.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "player/playback/visualisation/playback_stream_capture_impl.h"
#include "player/playback/visualisation/visualisation_state.h"
#include "player/playback/visualisation/visualisation_stream_impl.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

namespace {

// A chunk of frames whose samples count up from first, one step per sample.
audio_chunk_impl counting_chunk(std::size_t frames, uint32_t rate, uint32_t channels, uint32_t mask,
                                double first = 0) {
    std::vector<double> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = first + static_cast<double>(i);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, samples.data(), frames, {rate, channels, mask});
    return chunk;
}

std::vector<double> values(const audio_chunk& chunk) {
    const audio_sample* data = chunk.get_data();
    return std::vector<double>(data, data + chunk.get_sample_count() * chunk.get_channels());
}

class Visualisation : public ::testing::Test {
protected:
    Visualisation() {
        core.add<main_thread_timer_service>(&timers);
        core.add<main_thread_queue>(&queue);
        tlyn::visualisation_set_clock([this] { return now; });
        feed = tlyn::visualisation_engine_hooks();
    }
    ~Visualisation() override {
        // Nothing of one test may reach the next: the state is the process's.
        tlyn::playback_stream_capture_instance().remove_callback(nullptr);
        streams.clear();
        timers.fire();
        tlyn::visualisation_freeze(false);
        tlyn::visualisation_reset();
        tlyn::visualisation_set_clock({});
    }

    visualisation_stream_v3::ptr make_stream(uint32_t flags = 0) {
        visualisation_stream::ptr made;
        tlyn::visualisation_manager_instance().create_stream(made, flags);
        visualisation_stream_v3::ptr v3;
        EXPECT_TRUE(made->service_query_t(v3));
        streams.push_back(v3);
        return v3;
    }

    // Declared before the core, which holds them.
    service_impl_single_t<tam_testing::manual_timers> timers;
    service_impl_single_t<tam_testing::held_queue> queue;
    tam_testing::scoped_test_core_api core;
    // The intervals of the timers that run.
    std::vector<double> armed_intervals() const {
        std::vector<double> out;
        for (const auto& t : timers.timers)
            if (*t.alive) out.push_back(t.seconds);
        return out;
    }
    double now = 100.0;
    tlyn::visualisation_capture_hooks feed;
    std::vector<visualisation_stream_v3::ptr> streams;
};

TEST_F(Visualisation, RecordsOnlyWhileAStreamLivesAndHalfASecondAfter) {
    const audio_chunk_impl chunk = counting_chunk(1000, 1000, 1, 0x4);
    audio_chunk_impl out;

    // No stream: nothing is recorded.
    feed.data(chunk, 0.0);
    auto stream = make_stream();
    feed.timing(0.0, 0.0);
    EXPECT_FALSE(stream->chunk_at(out, 0.5, 0.1));

    feed.data(chunk, 0.0);
    EXPECT_TRUE(stream->chunk_at(out, 0.5, 0.1));

    // The last stream goes: a 0.5 s timer holds the clean-up back, and a
    // stream made before it fires keeps the history.
    streams.clear();
    stream.release();
    ASSERT_EQ(timers.armed(), 1u);
    EXPECT_EQ(timers.timers.back().seconds, 0.5);
    stream = make_stream();
    EXPECT_EQ(timers.armed(), 0u);
    EXPECT_TRUE(stream->chunk_at(out, 0.5, 0.1));

    // When it fires with no stream, the history is gone and recording stops.
    streams.clear();
    stream.release();
    timers.fire();
    EXPECT_EQ(timers.armed(), 0u);
    feed.data(chunk, 1.0);
    stream = make_stream();
    EXPECT_FALSE(stream->chunk_at(out, 0.5, 0.1));
    EXPECT_FALSE(stream->chunk_at(out, 1.5, 0.1));
}

TEST_F(Visualisation, ClockFollowsReportsLatencyPauseAndReset) {
    auto stream = make_stream();
    double time = -1;
    EXPECT_FALSE(stream->current_time(time));

    feed.timing(10.0, 0.3);
    ASSERT_TRUE(stream->current_time(time));
    EXPECT_DOUBLE_EQ(time, 10.0);
    now += 0.1;
    ASSERT_TRUE(stream->current_time(time));
    EXPECT_NEAR(time, 10.1, 1e-9);
    // The clock runs with the wall clock for at most the latency.
    now += 0.5;
    ASSERT_TRUE(stream->current_time(time));
    EXPECT_NEAR(time, 10.3, 1e-9);

    feed.timing(20.0, 0.3);
    now += 0.1;
    feed.paused(true);
    now += 0.15;
    ASSERT_TRUE(stream->current_time(time));
    EXPECT_NEAR(time, 20.1, 1e-9);
    feed.timing(20.2, 0.3); // reports while paused do not move it
    ASSERT_TRUE(stream->current_time(time));
    EXPECT_NEAR(time, 20.1, 1e-9);
    feed.paused(false);
    ASSERT_TRUE(stream->current_time(time));
    EXPECT_NEAR(time, 20.2, 1e-9);

    feed.reset();
    EXPECT_FALSE(stream->current_time(time));
    now += 1;
    EXPECT_FALSE(stream->current_time(time));
    feed.timing(0.5, 0.0);
    ASSERT_TRUE(stream->current_time(time));
    EXPECT_DOUBLE_EQ(time, 0.5);

    // Paused after a reset: no time until resumed and reported.
    feed.reset();
    feed.paused(true);
    EXPECT_FALSE(stream->current_time(time));
}

TEST_F(Visualisation, ResetEmptiesTheHistory) {
    auto stream = make_stream();
    feed.data(counting_chunk(1000, 1000, 1, 0x4), 0.0);
    feed.timing(0.0, 0.0);
    audio_chunk_impl out;
    EXPECT_TRUE(stream->chunk_at(out, 0.2, 0.1));
    feed.reset();
    EXPECT_FALSE(stream->chunk_at(out, 0.2, 0.1));
    EXPECT_EQ(out.get_sample_count(), 0u);
}

TEST_F(Visualisation, TimingReportsPruneWhatNoStreamWantsKept) {
    auto stream = make_stream();
    for (int i = 0; i < 30; ++i)
        feed.data(counting_chunk(100, 1000, 1, 0x4), i * 0.1);
    audio_chunk_impl out;
    feed.timing(2.0, 0.0);
    // 0.5 s are kept: the entry ending at 1.5 stays only while it reaches past it.
    EXPECT_FALSE(stream->chunk_at(out, 1.35, 0.01));
    EXPECT_TRUE(stream->chunk_at(out, 1.45, 0.01));
    // A longer backlog keeps more from the next report on.
    stream->set_backlog(1.5);
    for (int i = 0; i < 30; ++i)
        feed.data(counting_chunk(100, 1000, 1, 0x4), 3.0 + i * 0.1);
    feed.timing(5.0, 0.0);
    EXPECT_TRUE(stream->chunk_at(out, 3.55, 0.01));
    EXPECT_FALSE(stream->chunk_at(out, 3.45, 0.01));
}

TEST_F(Visualisation, ExcerptsJoinEntriesOfOneRateAndStopAtARateChange) {
    auto stream = make_stream();
    // Stereo, 1000 Hz: 100 frames from 0.0 and 100 from 0.1, counting on.
    feed.data(counting_chunk(100, 1000, 2, 0x3, 0), 0.0);
    feed.data(counting_chunk(100, 1000, 2, 0x3, 200), 0.1);
    feed.data(counting_chunk(100, 2000, 2, 0x3, 400), 0.2);
    audio_chunk_impl out;
    ASSERT_TRUE(stream->chunk_at(out, 0.05, 0.1));
    ASSERT_EQ(out.get_sample_count(), 100u);
    EXPECT_EQ(out.get_sample_rate(), 1000u);
    std::vector<double> got = values(out);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], 100.0 + i) << i;

    // From 0.15 for 0.1 s: the 2000 Hz entry ends the excerpt at 0.2.
    ASSERT_TRUE(stream->chunk_at(out, 0.15, 0.1));
    EXPECT_EQ(out.get_sample_count(), 50u);
    EXPECT_EQ(out.get_data()[0], 300.0);

    // A spectrum's samples are centred on the time, reaching back into the
    // entry before when it has the same rate.
    audio_chunk_impl spectrum;
    ASSERT_TRUE(stream->spectrum_at(spectrum, 0.1, 64));
    EXPECT_EQ(spectrum.get_sample_count(), 32u);
    EXPECT_EQ(spectrum.get_sample_rate(), 1000u);

    // Outside the history.
    EXPECT_FALSE(stream->chunk_at(out, -0.1, 0.1));
    EXPECT_FALSE(stream->chunk_at(out, 0.3, 0.1)); // the 2000 Hz entry ends at 0.25
    EXPECT_FALSE(stream->spectrum_at(spectrum, 5.0, 64));
    EXPECT_EQ(spectrum.get_sample_count(), 0u);
}

struct mode_case {
    uint32_t mode;
    uint32_t in_mask;
    uint32_t in_channels;
    uint32_t out_mask;
    std::vector<double> first_frame; // of a chunk whose first frame is 0, 1, 2, ...
};

TEST_F(Visualisation, ChannelModesMapChannels) {
    const mode_case cases[] = {
        {0, 0x3F, 6, 0x3F, {0, 1, 2, 3, 4, 5}},
        {1, 0x3F, 6, 0x4, {2.5}}, // the mean of the six
        {1, 0x3, 2, 0x4, {0.5}},
        {2, 0x3F, 6, 0x7, {0, 1, 2}},
        {3, 0x3F, 6, 0x30, {4, 5}},
        {3, 0x137, 6, 0x130, {3, 4, 5}},
        {2, 0x30, 2, 0, {}}, // back only: nothing for the front
        {3, 0x3, 2, 0, {}},
        {7, 0x3, 2, 0, {}}, // unknown mode
    };
    auto stream = make_stream();
    for (const mode_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " mask " << c.in_mask);
        feed.reset();
        feed.data(counting_chunk(100, 1000, c.in_channels, c.in_mask), 0.0);
        stream->set_channel_mode(c.mode);
        audio_chunk_impl out;
        const bool found = stream->chunk_at(out, 0.0, 0.01);
        ASSERT_EQ(found, c.out_mask != 0);
        if (!found) continue;
        EXPECT_EQ(out.get_channel_config(), c.out_mask);
        ASSERT_EQ(out.get_channels(), c.first_frame.size());
        for (std::size_t i = 0; i < c.first_frame.size(); ++i)
            EXPECT_DOUBLE_EQ(out.get_data()[i], c.first_frame[i]);
    }
}

TEST_F(Visualisation, RefusedChunksAreNotRecorded) {
    auto stream = make_stream();
    audio_chunk_impl empty;
    empty.set_format({44100, 2, 0x3});
    feed.data(empty, 0.0);
    // 33 channels with a full buffer.
    feed.data(counting_chunk(10, 44100, 33, 0xFFFFFFFF), 0.0);
    // Three channels under a stereo mask.
    feed.data(counting_chunk(10, 44100, 3, 0x3), 0.0);
    // A rate below 1000 Hz.
    feed.data(counting_chunk(10, 500, 1, 0x4), 0.0);
    // Claims more samples than its buffer holds.
    audio_chunk_impl liar = counting_chunk(10, 44100, 2, 0x3);
    liar.set_sample_count(1000);
    feed.data(liar, 0.0);
    audio_chunk_impl out;
    EXPECT_FALSE(stream->chunk_at(out, 0.0, 1.0));
    EXPECT_EQ(out.get_sample_count(), 0u);
}

TEST_F(Visualisation, SpectraRefuseSizesThatAreNotPowersOfTwo) {
    auto stream = make_stream();
    feed.data(counting_chunk(1000, 1000, 1, 0x4), 0.0);
    audio_chunk_impl out;
    for (uint32_t size : {0u, 1u, 3u, 1000u, 0x80000001u}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(stream->spectrum_at(out, 0.5, size), tamberlyne_io::exception_io_data);
        EXPECT_THROW(stream->fake_spectrum_at(out, 0.5, size), tamberlyne_io::exception_io_data);
    }
    // A size beyond what the history holds is padded, not read past it.
    ASSERT_TRUE(stream->spectrum_at(out, 0.5, 1u << 16));
    EXPECT_EQ(out.get_sample_count(), 1u << 15);
}

TEST_F(Visualisation, TestToneAndSpectrum) {
    auto stream = make_stream();
    audio_chunk_impl out;
    stream->fake_spectrum_at(out, 0, 8);
    ASSERT_EQ(out.get_sample_count(), 4u);
    EXPECT_EQ(out.get_channel_config(), 0x4u);
    EXPECT_EQ(out.get_sample_rate(), 44100u);
    const double expected[] = {0.5, 1.0, 0.5, 0.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out.get_data()[i], expected[i], 1e-12);

    stream->fake_chunk_at(out, 0.25, 0.01);
    ASSERT_EQ(out.get_sample_count(), 441u);
    EXPECT_NEAR(out.get_data()[0], 1.0, 1e-12); // a quarter turn of phase
    // 100 Hz: one period is 441 samples.
    EXPECT_NEAR(out.get_data()[110], std::sin(110 * 0.014247585730565955 + std::numbers::pi / 2), 1e-12);
}

TEST_F(Visualisation, SpectrumOfAClientsOwnChunk) {
    auto stream = make_stream(visualisation_manager::KStreamFlagNewFFT);
    std::vector<double> ones(100, 1.0);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, ones.data(), 100, {1000, 1, 0x4});
    audio_chunk_impl out;
    // 100 samples: the 64 around the centre, windowed.
    stream->spectrum_of_chunk(chunk, out, 0.05);
    ASSERT_EQ(out.get_sample_count(), 32u);
    EXPECT_NEAR(out.get_data()[0], 2.0, 1e-5);
}

// Writes down every delivery.
class recording_callback : public playback_stream_capture_callback {
public:
    void on_chunk(const audio_chunk& chunk) override {
        deliveries.push_back(chunk.get_sample_count());
        const std::vector<double> got = values(chunk);
        samples.insert(samples.end(), got.begin(), got.end());
        formats.push_back(chunk.get_format());
    }
    std::vector<std::size_t> deliveries;
    std::vector<double> samples;
    std::vector<audio_chunk_format> formats;
};

TEST_F(Visualisation, TimedCaptureDeliversExactlyWhatPlayedSinceTheLastCall) {
    tlyn::playback_stream_capture_impl& capture = tlyn::playback_stream_capture_instance();
    recording_callback callback;
    capture.add_callback_timed(&callback, 0.05);
    EXPECT_EQ(capture.timer_interval(), 0.05);
    ASSERT_EQ(timers.armed(), 1u);

    // The output takes a second ahead (10 ms chunks, counting on), then plays
    // it; the engine reports what is heard every tick.
    const uint32_t rate = 44100;
    std::vector<double> input;
    for (int i = 0; i < 100; ++i) {
        const audio_chunk_impl chunk = counting_chunk(441, rate, 2, 0x3, static_cast<double>(input.size()));
        const std::vector<double> got = values(chunk);
        input.insert(input.end(), got.begin(), got.end());
        feed.data(chunk, i * 0.01);
    }
    feed.timing(0.0, 0.0);
    for (int tick = 1; tick <= 20; ++tick) {
        now += 0.05;
        feed.timing(tick * 0.05, 0.0);
        timers.fire();
        ASSERT_EQ(callback.deliveries.size(), static_cast<std::size_t>(tick));
        EXPECT_EQ(callback.deliveries.back(), 2205u) << "tick " << tick;
    }
    EXPECT_EQ(callback.samples, input);
    for (const audio_chunk_format& format : callback.formats)
        EXPECT_EQ(format, (audio_chunk_format{rate, 2, 0x3}));

    // The tick stops; what runs is the history's clean-up after the
    // capture's stream went.
    capture.remove_callback(&callback);
    EXPECT_EQ(armed_intervals(), (std::vector<double>{0.5}));
    EXPECT_EQ(capture.timer_interval(), 0.0);
}

TEST_F(Visualisation, UntimedCaptureDeliversWholeEntriesOnceTheyBeginToPlay) {
    tlyn::playback_stream_capture_impl& capture = tlyn::playback_stream_capture_instance();
    recording_callback first, second;
    capture.add_callback(&first);
    capture.add_callback(&second);
    EXPECT_EQ(capture.timer_interval(), 0.2);
    EXPECT_EQ(timers.armed(), 1u);

    feed.data(counting_chunk(100, 1000, 1, 0x4, 0), 0.0);
    feed.data(counting_chunk(100, 1000, 1, 0x4, 100), 0.1);
    feed.data(counting_chunk(100, 2000, 1, 0x4, 200), 0.2);
    feed.timing(0.05, 0.0);
    timers.fire();
    ASSERT_EQ(first.deliveries, (std::vector<std::size_t>{100}));
    // Nothing new has begun: no call.
    timers.fire();
    EXPECT_EQ(first.deliveries.size(), 1u);
    // Two entries begin: the two of one format arrive merged, the next apart.
    feed.timing(0.21, 0.0);
    timers.fire();
    EXPECT_EQ(first.deliveries, (std::vector<std::size_t>{100, 100, 100}));
    EXPECT_EQ(second.deliveries, first.deliveries);
    EXPECT_EQ(first.formats.back().sample_rate, 2000u);
    std::vector<double> expected(300);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<double>(i);
    EXPECT_EQ(first.samples, expected);

    // A timed callback joins: the tick follows the shortest interval.
    capture.add_callback_timed(&second, 0.001);
    EXPECT_EQ(capture.timer_interval(), 0.01);
    capture.remove_callback(&second);
    EXPECT_EQ(capture.timer_interval(), 0.2);
    capture.remove_callback(&first);
    EXPECT_EQ(armed_intervals(), (std::vector<double>{0.5}));
}

TEST_F(Visualisation, CaptureKeepsUntakenAudioFromPruning) {
    tlyn::playback_stream_capture_impl& capture = tlyn::playback_stream_capture_instance();
    recording_callback callback;
    capture.add_callback(&callback);
    for (int i = 0; i < 20; ++i)
        feed.data(counting_chunk(100, 1000, 1, 0x4, i * 100.0), i * 0.1);
    // Far past the end before the capture ticks: nothing is pruned unseen.
    feed.timing(10.0, 0.0);
    timers.fire();
    EXPECT_EQ(callback.samples.size(), 2000u);
    capture.remove_callback(&callback);
}

// A track that plays out between two ticks ends in a reset: what was heard
// up to it still reaches the capture, and what was queued behind it never.
TEST_F(Visualisation, AResetHandsOnWhatWasHeardSinceTheLastTick) {
    tlyn::playback_stream_capture_impl& capture = tlyn::playback_stream_capture_instance();
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "timed" : "untimed");
        recording_callback callback;
        if (timed)
            capture.add_callback_timed(&callback, 0.05);
        else
            capture.add_callback(&callback);
        for (int i = 0; i < 4; ++i)
            feed.data(counting_chunk(100, 1000, 1, 0x4, i * 100.0), i * 0.1);
        feed.timing(0.05, 0.0);
        timers.fire();
        feed.timing(0.25, 0.0);
        feed.reset();
        timers.fire();
        std::vector<double> expected(timed ? 250 : 300);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<double>(i);
        EXPECT_EQ(callback.samples, expected);
        // Handed on once.
        timers.fire();
        EXPECT_EQ(callback.samples.size(), expected.size());
        capture.remove_callback(&callback);
    }
}

// A callback leaving right after a play ended (a component stopping at
// quit, before the next tick) still gets the play's end, and so does every
// other callback, once.
TEST_F(Visualisation, ACallbackLeavingBeforeTheNextTickGetsWhatWasHeard) {
    tlyn::playback_stream_capture_impl& capture = tlyn::playback_stream_capture_instance();
    recording_callback leaving, staying;
    capture.add_callback(&leaving);
    capture.add_callback(&staying);
    for (int i = 0; i < 3; ++i)
        feed.data(counting_chunk(100, 1000, 1, 0x4, i * 100.0), i * 0.1);
    feed.timing(0.05, 0.0);
    timers.fire();
    ASSERT_EQ(leaving.samples.size(), 100u);
    feed.timing(0.25, 0.0);
    feed.reset();
    capture.remove_callback(&leaving);
    std::vector<double> expected(300);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<double>(i);
    EXPECT_EQ(leaving.samples, expected);
    EXPECT_EQ(staying.samples, expected);
    timers.fire();
    EXPECT_EQ(staying.samples.size(), 300u);
    // A callback that was never registered hands nothing on.
    recording_callback stranger;
    feed.data(counting_chunk(100, 1000, 1, 0x4, 300), 0.0);
    feed.timing(0.05, 0.0);
    capture.remove_callback(&stranger);
    EXPECT_EQ(staying.samples.size(), 300u);
    capture.remove_callback(&staying);
    EXPECT_EQ(staying.samples.size(), 400u);
}

TEST_F(Visualisation, CaptureRegistrationIsForTheMainThreadOnly) {
    core.pin_main_thread();
    recording_callback callback;
    EXPECT_DEATH(
        std::thread([&] { tlyn::playback_stream_capture_instance().add_callback(&callback); }).join(),
        "core_api::ensure_main_thread");
}

} // namespace
