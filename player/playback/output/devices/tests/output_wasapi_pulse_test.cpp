// The shared-mode output on a private sound server: two null sinks, audio
// recorded from their monitors. Skipped where the server is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "player/playback/output/devices/output_wasapi_shared.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "player/playback/tests/support/private_sound_server.h"
#include "player/playback/tests/support/shared_output_drive.h"
#include "sdk/playback/output_exceptions.h"

using namespace tlyn;
using namespace playback_test;

namespace {

constexpr double sine_peak = 0.5;

audio_chunk_impl sine(double seconds, uint32_t rate, double frequency = 1000.0) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<audio_sample> data(frames * 2);
    for (std::size_t f = 0; f < frames; ++f)
        data[f * 2] = data[f * 2 + 1] = sine_peak * std::sin(2 * std::numbers::pi * frequency * f / rate);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, data.data(), frames, {rate, 2, 0x3});
    return chunk;
}

bool drive_for(output_wasapi_shared& out, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (platform::event* e = out.get_trigger_event()) e->wait_for(0.1);
        out.update_v2();
    }
    return true;
}

// A private sound server whose first sink is the default, and the program's
// settings; skipped where the server is not installed.
class OutputSharedPulse : public testing::Test {
protected:
    void SetUp() override {
        if (!installed("pulseaudio") || !installed("parecord")) GTEST_SKIP() << "pulseaudio is not installed";
        server = std::make_unique<private_sound_server>();
        ASSERT_TRUE(server->ready) << "the private sound server did not start";
        setenv("TAMBERLYNE_SOUNDIO_BACKEND", "pulseaudio", 1);
        env = std::make_unique<playback_test::scope>();
        ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "first"}), 0);
    }

    std::unique_ptr<private_sound_server> server;
    std::unique_ptr<playback_test::scope> env;
};

TEST_F(OutputSharedPulse, PlaysOnTheDefaultSinkAndFollowsItsChange) {

    monitor_recording first("first", server->folder + "/first.wav");
    ASSERT_TRUE(first.started());

    service_impl_t<output_wasapi_shared> out(GUID{}, 0.5, false, 16, soundio_shared_layer());
    out.process_samples(sine(2.0, 44100));
    out.force_play();
    out.update_v2();
    ASSERT_TRUE(out.is_progressing());
    drive_for(out, 2.5);
    const signal_stats stats = measure(first.stop(), 44100, sine_peak);
    EXPECT_NEAR(stats.frequency, 1000.0, 5.0);
    const double expected_rms = sine_peak / std::numbers::sqrt2;
    ASSERT_GT(stats.rms, 0.0);
    EXPECT_NEAR(20 * std::log10(stats.rms / expected_rms), 0.0, 0.1);

    // Another default while playing: the next update gives the output up,
    // and an output opened again for the primary device plays on the new
    // default.
    monitor_recording second_sink("second", server->folder + "/second.wav");
    ASSERT_TRUE(second_sink.started());
    out.process_samples(sine(2.0, 44100));
    out.update_v2();
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "second"}), 0);
    EXPECT_TRUE(drive_until_invalidated(out));
    out.flush();
    service_impl_t<output_wasapi_shared> reopened(GUID{}, 0.5, false, 16, soundio_shared_layer());
    reopened.process_samples(sine(1.0, 44100));
    reopened.force_play();
    reopened.update_v2();
    drive_for(reopened, 1.5);
    const signal_stats second = measure(second_sink.stop(), 44100, sine_peak);
    EXPECT_NEAR(second.frequency, 1000.0, 5.0);
    ASSERT_GT(second.rms, 0.0);
    EXPECT_NEAR(20 * std::log10(second.rms / expected_rms), 0.0, 0.1);
}

// A flush between two tones: the old one stops and is never heard again,
// neither before the new one starts nor under it; the new one is heard.
TEST_F(OutputSharedPulse, AFlushDropsWhatTheServerStillHeldOfTheOldAudio) {
    monitor_recording sink("first", server->folder + "/first.wav");
    ASSERT_TRUE(sink.started());

    constexpr uint32_t rate = 44100;
    service_impl_t<output_wasapi_shared> out(GUID{}, 1.0, false, 16, soundio_shared_layer());
    // Long enough for the recorder to be listening, whatever its start-up.
    out.process_samples(sine(5.0, rate, 300));
    drive_for(out, 3.0);
    out.flush_changing_track();
    out.process_samples(sine(1.5, rate, 600));
    drive_for(out, 2.5);
    const cut_over heard = find_cut_over(sink.stop(), rate, 300, 600, sine_peak);
    ASSERT_TRUE(heard.old_heard);
    EXPECT_EQ(heard.old_again_ms, -1) << "the old tone again after the cut";
    EXPECT_TRUE(heard.new_heard);
}

// Each channel a sine of its own frequency (0: silent), at the sine peak.
audio_chunk_impl tones(double seconds, uint32_t rate, uint32_t mask, const std::vector<double>& frequencies) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    const auto channels = static_cast<uint32_t>(frequencies.size());
    std::vector<audio_sample> data(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            data[f * channels + c] = sine_peak * std::sin(2 * std::numbers::pi * frequencies[c] * f / rate);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, data.data(), frames, {rate, channels, mask});
    return chunk;
}

// Mono and 5.1 on the server's stereo sink: mono on both sides at its own
// level; every channel of the 5.1 stream reaches a side it belongs to.
TEST_F(OutputSharedPulse, MonoAndSurroundReachBothSidesOfAStereoSink) {
    constexpr uint32_t rate = 44100;
    struct heard_tone {
        double frequency;
        bool left, right; // heard there
    };
    const struct {
        const char* what;
        uint32_t mask;
        std::vector<double> frequencies;
        std::vector<heard_tone> heard;
        bool full_level; // the tone's own level on each side it reaches
    } rows[] = {
        {"mono", 0x4, {1000}, {{1000, true, true}}, true},
        // FL FR FC LFE BL BR: centre and surrounds each of their own.
        {"5.1",
         0x3F,
         {0, 0, 1000, 0, 600, 300},
         {{1000, true, true}, {600, true, false}, {300, false, true}},
         false},
        // FL FR FC LFE SL SR, as decoders give 5.1.
        {"5.1 side",
         0x60F,
         {0, 0, 1000, 0, 600, 300},
         {{1000, true, true}, {600, true, false}, {300, false, true}},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        monitor_recording sink("first", server->folder + "/" + row.what + ".wav");
        ASSERT_TRUE(sink.started());
        service_impl_t<output_wasapi_shared> out(GUID{}, 0.5, false, 16, soundio_shared_layer());
        out.process_samples(tones(4.0, rate, row.mask, row.frequencies));
        out.force_play();
        drive_for(out, 4.5);
        const std::vector<double> left = sink.stop(), right = sink.right();
        ASSERT_GT(left.size(), rate);
        // A second from the middle of the recording, well inside the tones.
        const std::size_t from = left.size() / 2 - rate / 2;
        for (const auto& tone : row.heard) {
            SCOPED_TRACE(tone.frequency);
            const double l = tone_peak(left, from, rate, rate, tone.frequency);
            const double r = tone_peak(right, from, rate, rate, tone.frequency);
            if (row.full_level) {
                EXPECT_NEAR(l, sine_peak, 0.01 * sine_peak);
                EXPECT_NEAR(r, sine_peak, 0.01 * sine_peak);
            } else {
                // The server's own mix decides how loud: heard, on its side.
                EXPECT_EQ(l > 0.02 * sine_peak, tone.left) << l;
                EXPECT_EQ(r > 0.02 * sine_peak, tone.right) << r;
            }
        }
    }
}

// The cut-over reading the flush tests rely on, on recordings made here: a
// short dropout inside the old tone (a starved recorder) is not the cut; the
// old tone coming back after a silence is.
TEST(CutOverReading, TellsAReturningOldToneFromADropout) {
    constexpr uint32_t rate = 44100;
    struct piece {
        double seconds;
        double frequency; // 0: silence
    };
    auto record = [&](const std::vector<piece>& pieces) {
        std::vector<double> samples;
        for (const piece& p : pieces)
            for (std::size_t f = 0; f < static_cast<std::size_t>(p.seconds * rate); ++f) {
                const std::size_t i = samples.size();
                samples.push_back(p.frequency == 0 ? 0.0
                                                   : sine_peak * std::sin(2 * std::numbers::pi * p.frequency * i / rate));
            }
        return samples;
    };
    struct row {
        const char* what;
        std::vector<piece> pieces;
        bool old_again;
    };
    const row rows[] = {
        {"clean cut", {{1.0, 300}, {0.3, 0}, {1.0, 600}}, false},
        {"cut straight into the new tone", {{1.0, 300}, {1.0, 600}}, false},
        {"a 20 ms dropout inside the old tone", {{1.0, 300}, {0.02, 0}, {0.5, 300}, {0.3, 0}, {1.0, 600}}, false},
        {"a 40 ms dropout inside the old tone", {{1.0, 300}, {0.04, 0}, {0.5, 300}, {0.3, 0}, {1.0, 600}}, false},
        {"30 ms of the old tone after a silence", {{1.0, 300}, {0.3, 0}, {0.03, 300}, {1.0, 600}}, true},
        {"50 ms of the old tone after a short silence", {{1.0, 300}, {0.1, 0}, {0.05, 300}, {1.0, 600}}, true},
        {"the old tone under the new one", {{1.0, 300}, {0.3, 0}, {0.5, 600}, {0.2, 300}, {0.5, 600}}, true},
    };
    for (const row& r : rows) {
        const cut_over heard = find_cut_over(record(r.pieces), rate, 300, 600, sine_peak);
        EXPECT_TRUE(heard.old_heard) << r.what;
        EXPECT_TRUE(heard.new_heard) << r.what;
        EXPECT_EQ(heard.old_again_ms >= 0, r.old_again) << r.what << ": " << heard.old_again_ms;
    }
}

} // namespace
