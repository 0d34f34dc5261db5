// The playback engine on the shared-mode output of a private sound server
// whose default sink changes while it plays. Skipped where the server is not
// installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "player/playback/tests/support/private_sound_server.h"
#include "player/playback/tests/support/shared_output_engine.h"

using namespace playback_test;

namespace {

constexpr double sine_peak = 0.5;

using SharedOutputEnginePulse = SharedOutputEngine;

TEST_F(SharedOutputEnginePulse, PlaysOnTheDefaultSinkAndTheHelperReopensOnTheNewDefault) {
    if (!installed("pulseaudio") || !installed("parecord")) GTEST_SKIP() << "pulseaudio is not installed";
    private_sound_server server;
    ASSERT_TRUE(server.ready) << "the private sound server did not start";
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "pulseaudio", 1);
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "first"}), 0);
    const std::string song = wav("sine.wav", 4.0, 1000, sine_peak);

    monitor_recording first("first", server.folder + "/first.wav");
    monitor_recording second("second", server.folder + "/second.wav");
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_TRUE(engine->start(false));
    queue(song);
    engine->end_of_queue();

    // Another default sink while the first plays: the output gives up and
    // the helper opens the primary device again, now the second sink.
    calls.wait_for([&] { return calls.heard >= 1.5 || calls.finished > 0 || !calls.fatal.empty(); });
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "second"}), 0);
    calls.wait_finished();
    ASSERT_TRUE(calls.fatal.empty()) << calls.fatal.front();
    EXPECT_TRUE(calls.errors.empty());
    engine->stop();
    engine.reset();

    const double expected_rms = sine_peak / std::numbers::sqrt2;
    for (monitor_recording* sink : {&first, &second}) {
        const std::vector<double> recorded = sink->stop();
        const signal_stats stats = measure(recorded, 44100, sine_peak);
        EXPECT_NEAR(stats.frequency, 1000.0, 5.0) << (sink == &first ? "first" : "second");
        ASSERT_GT(stats.rms, 0.0) << (sink == &first ? "first" : "second");
        EXPECT_NEAR(20 * std::log10(stats.rms / expected_rms), 0.0, 0.1);
    }
    bool reopened = false;
    for (const auto& line : env.console_lines)
        reopened = reopened || line.find("Output device is invalid; it will be reopened") != std::string::npos;
    EXPECT_TRUE(reopened);
}

} // namespace
