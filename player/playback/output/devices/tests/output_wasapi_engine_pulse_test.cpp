// The playback engine on the shared-mode output of a private sound server
// whose default sink changes while it plays. Skipped where the server is not
// installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/playback/tests/support/private_sound_server.h"
#include "player/playback/tests/support/shared_output_engine.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_ui_control.h"

using namespace playback_test;

namespace {

constexpr double sine_peak = 0.5;

// Standard error into a file while it lives, readable meanwhile: a line the
// output writes from its own thread can be waited for.
class stderr_file {
public:
    explicit stderr_file(std::string path) : m_path(std::move(path)) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~stderr_file() {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    std::string text() const {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // Waits up to 60 s for part to appear; the text so far.
    std::string wait_for(const std::string& part) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string now = text();
        while (now.find(part) == std::string::npos && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = text();
        }
        return now;
    }

private:
    std::string m_path;
    int m_saved = -1;
};

// A user interface whose status text is what the main thread last set.
class status_ui_control : public tam_testing::recording_ui_control {
public:
    bool override_status_text_create(service_ptr_t<status_text_override>& out) override {
        out = new service_impl_t<text_override>(*this);
        return true;
    }
    std::string shown; // main thread

private:
    class text_override : public status_text_override {
    public:
        explicit text_override(status_ui_control& owner) : m_owner(owner) {}
        void override_text(const char* text) override { m_owner.shown = text; }
        void revert_text() override { m_owner.shown.clear(); }

    private:
        status_ui_control& m_owner;
    };
};

// Where a recording of the 2000 Hz tone holds the 1000 Hz one: the first
// 10 ms block's start in milliseconds, or -1. Beside the new tone's onset a
// little of its edge reads as the old tone.
double old_tone_at_ms(const std::vector<double>& recorded) {
    const std::size_t block = 441;
    for (std::size_t b = 0; b + 1 < recorded.size() / block; ++b) {
        const double old_level = tone_peak(recorded, b * block, block, 44100, 1000.0);
        const double new_level = tone_peak(recorded, b * block, block, 44100, 2000.0);
        const double allowed = new_level > 0.05 * sine_peak ? 0.4 * sine_peak : 0.1 * sine_peak;
        if (old_level >= allowed) return double(b) * 10;
    }
    return -1;
}

class SharedOutputEnginePulse : public SharedOutputEngine {
protected:
    double heard_now() {
        std::lock_guard hold(calls.lock);
        return calls.heard;
    }
};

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
        reopened =
            reopened || line.find("Output device is invalid; it will be reopened") != std::string::npos;
    EXPECT_TRUE(reopened);
}

// The sound server dies under the player and comes back: meanwhile only
// the dummy device is left, which standard error and the status bar say;
// then playback moves back to the server's sink without a restart of the
// player, and the status bar has its own text again.
TEST_F(SharedOutputEnginePulse, AfterTheServerRestartsPlaybackReturnsToItsSink) {
    if (!installed("pulseaudio") || !installed("parecord")) GTEST_SKIP() << "pulseaudio is not installed";
    private_sound_server server;
    ASSERT_TRUE(server.ready) << "the private sound server did not start";
    // This thread stands for the main thread: it runs what is posted there.
    service_ptr_t<tam_testing::held_queue> main_queue = new service_impl_t<tam_testing::held_queue>();
    service_ptr_t<status_ui_control> ui = new service_impl_t<status_ui_control>();
    core().add<main_thread_queue>(main_queue);
    core().add<ui_control>(ui);
    const std::string notice = "the dummy device is the only one left";
    auto status_says_notice = [&](bool says) {
        for (int i = 0; i < 1200; ++i) {
            main_queue->run_all();
            if ((ui->shown.find(notice) != std::string::npos) == says) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // The backend as a user's program chooses it: the first that connects.
    unsetenv("TAMBERLYNE_SOUNDIO_BACKEND");
    // 1000 Hz up to where the server dies, 2000 Hz from before it returns:
    // the old tone on the new server is audio the lost one was given.
    const std::string before = wav("before.wav", 2.5, 1000, sine_peak);
    const std::string after = wav("after.wav", 17.5, 2000, sine_peak);
    const std::string song = env.folder + "/sine.wav";
    ASSERT_EQ(run_program({"sox", before, after, song}), 0);
    ASSERT_TRUE(engine->start(false));
    queue(song);
    engine->end_of_queue();
    calls.wait_for([&] { return calls.heard >= 1.0 || calls.finished > 0 || !calls.fatal.empty(); });

    {
        const stderr_file captured(server.folder + "/stderr.txt");
        server.kill_now();
        // Played on into the dummy device meanwhile, past the change of tone.
        const double heard_at_loss = heard_now();
        calls.wait_for([&] {
            return calls.heard >= std::max(heard_at_loss + 1.5, 2.8) || calls.finished > 0 ||
                   !calls.fatal.empty();
        });
        const std::string said = captured.wait_for(notice);
        EXPECT_NE(said.find(notice), std::string::npos) << said;
        EXPECT_TRUE(status_says_notice(true)) << "the status bar reads \"" << ui->shown << "\"";
    }

    server.start_again();
    ASSERT_TRUE(server.ready) << "the private sound server did not start again";
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "first"}), 0);
    monitor_recording sink("first", server.folder + "/first.wav");
    ASSERT_TRUE(sink.started());
    const double heard_at_return = heard_now();
    calls.wait_for(
        [&] { return calls.heard >= heard_at_return + 4.0 || calls.finished > 0 || !calls.fatal.empty(); });
    ASSERT_TRUE(calls.fatal.empty()) << calls.fatal.front();
    EXPECT_EQ(calls.finished, 0);
    EXPECT_TRUE(status_says_notice(false)) << "the status bar still reads \"" << ui->shown << "\"";
    engine->stop();
    engine.reset();

    const std::vector<double> recorded = sink.stop();
    const signal_stats stats = measure(recorded, 44100, sine_peak);
    EXPECT_NEAR(stats.frequency, 2000.0, 5.0);
    ASSERT_GT(stats.rms, 0.0) << "nothing reached the sink after the server came back";
    EXPECT_NEAR(20 * std::log10(stats.rms / (sine_peak / std::numbers::sqrt2)), 0.0, 0.1);
    // Nothing of what the lost server was given, before or under the new
    // audio.
    EXPECT_EQ(old_tone_at_ms(recorded), -1) << "the old tone in the new server's audio";
}

// The server dies while a track plays and returns once playback has
// stopped: the next track, on the new server, begins with nothing of the
// track that was playing when the old one went.
TEST_F(SharedOutputEnginePulse, TheFirstTrackAfterTheServerReturnsHoldsNothingOfTheTrackItCut) {
    if (!installed("pulseaudio") || !installed("parecord")) GTEST_SKIP() << "pulseaudio is not installed";
    private_sound_server server;
    ASSERT_TRUE(server.ready) << "the private sound server did not start";
    unsetenv("TAMBERLYNE_SOUNDIO_BACKEND");
    const std::string first = wav("first.wav", 10.0, 1000, sine_peak);
    // Long enough for the output to find the returned server.
    const std::string second = wav("second.wav", 8.0, 2000, sine_peak);
    ASSERT_TRUE(engine->start(false));
    queue(first);
    calls.wait_for([&] { return calls.heard >= 1.0 || calls.finished > 0 || !calls.fatal.empty(); });
    {
        const stderr_file captured(server.folder + "/stderr.txt");
        server.kill_now();
        const double heard_at_loss = heard_now();
        calls.wait_for(
            [&] { return calls.heard >= heard_at_loss + 1.0 || calls.finished > 0 || !calls.fatal.empty(); });
        // Stopped on the dummy device, as a user stops.
        engine->prepare_track_change();
        engine->stop();
    }
    server.start_again();
    ASSERT_TRUE(server.ready) << "the private sound server did not start again";
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "first"}), 0);
    monitor_recording sink("first", server.folder + "/first.wav");
    ASSERT_TRUE(sink.started());
    ASSERT_TRUE(engine->start(false));
    queue(second);
    engine->end_of_queue();
    calls.wait_finished();
    ASSERT_TRUE(calls.fatal.empty()) << calls.fatal.front();
    engine->stop();
    engine.reset();

    const std::vector<double> recorded = sink.stop();
    const signal_stats stats = measure(recorded, 44100, sine_peak);
    ASSERT_GT(stats.rms, 0.0) << "nothing reached the sink after the server came back";
    EXPECT_NEAR(stats.frequency, 2000.0, 5.0);
    EXPECT_EQ(old_tone_at_ms(recorded), -1) << "the cut track in the new server's audio";
}

// A manual change of track without fades cuts over: the old track stops
// and nothing of it follows, before or under the new one.
TEST_F(SharedOutputEnginePulse, AManualTrackChangeCutsOverWithoutAScrapOfTheOldTrack) {
    if (!installed("pulseaudio") || !installed("parecord")) GTEST_SKIP() << "pulseaudio is not installed";
    private_sound_server server;
    ASSERT_TRUE(server.ready) << "the private sound server did not start";
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "pulseaudio", 1);
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "first"}), 0);
    const std::string first = wav("first.wav", 10.0, 300, sine_peak);
    const std::string second = wav("second.wav", 1.5, 600, sine_peak);
    monitor_recording sink("first", server.folder + "/first.wav");
    ASSERT_TRUE(sink.started());

    ASSERT_TRUE(engine->start(false));
    queue(first);
    calls.wait_for([&] { return calls.heard >= 2.0 || calls.finished > 0 || !calls.fatal.empty(); });
    // What playback control does for the next track.
    engine->prepare_track_change();
    engine->stop();
    ASSERT_TRUE(engine->start(false));
    queue(second);
    engine->end_of_queue();
    calls.wait_finished();
    ASSERT_TRUE(calls.fatal.empty()) << calls.fatal.front();
    engine->stop();
    engine.reset();

    const cut_over heard = find_cut_over(sink.stop(), 44100, 300, 600, sine_peak);
    ASSERT_TRUE(heard.old_heard);
    EXPECT_EQ(heard.old_again_ms, -1) << "the old track again after the cut";
    EXPECT_TRUE(heard.new_heard);
}

// A 5.1 WAV made by sox on the server's stereo sink: centre and surrounds
// reach the sides they belong to.
TEST_F(SharedOutputEnginePulse, ASurroundFileKeepsEveryChannelOnAStereoSink) {
    if (!installed("pulseaudio") || !installed("parecord")) GTEST_SKIP() << "pulseaudio is not installed";
    private_sound_server server;
    ASSERT_TRUE(server.ready) << "the private sound server did not start";
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "pulseaudio", 1);
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "first"}), 0);
    // FL FR FC LFE BL BR; the front pair silent.
    const std::string song = env.folder + "/surround.wav";
    ASSERT_EQ(run_program({"sox",   "-D",
                           "-n",    "-r",
                           "44100", "-c",
                           "6",     "-b",
                           "16",    song,
                           "synth", "4",
                           "sine",  "0",
                           "sine",  "0",
                           "sine",  "1000",
                           "sine",  "0",
                           "sine",  "600",
                           "sine",  "300",
                           "vol",   std::to_string(sine_peak)}),
              0);
    monitor_recording sink("first", server.folder + "/first.wav");
    ASSERT_TRUE(sink.started());
    ASSERT_TRUE(engine->start(false));
    queue(song);
    engine->end_of_queue();
    calls.wait_finished();
    ASSERT_TRUE(calls.fatal.empty()) << calls.fatal.front();
    engine->stop();
    engine.reset();

    const std::vector<double> left = sink.stop(), right = sink.right();
    ASSERT_GT(left.size(), 44100u * 2);
    const std::size_t from = left.size() / 2 - 22050;
    const struct {
        double frequency;
        bool left, right;
    } heard[] = {{1000, true, true}, {600, true, false}, {300, false, true}};
    for (const auto& tone : heard) {
        SCOPED_TRACE(tone.frequency);
        const double l = tone_peak(left, from, 44100, 44100, tone.frequency);
        const double r = tone_peak(right, from, 44100, 44100, tone.frequency);
        EXPECT_EQ(l > 0.02 * sine_peak, tone.left) << l;
        EXPECT_EQ(r > 0.02 * sine_peak, tone.right) << r;
    }
}

} // namespace
