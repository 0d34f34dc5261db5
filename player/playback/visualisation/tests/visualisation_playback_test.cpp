// A 1 kHz tone made by sox plays through the engine to the null output; the
// engine's own callback feeds the visualisation history and clock, and a
// stream's spectrum of what is heard peaks at 1 kHz. Pausing holds the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "player/filesystems/file_lock_manager.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playback/control/playback_control_impl.h"
#include "player/playback/control/playback_error_reports.h"
#include "player/playback/engine/playback_process.h"
#include "player/playback/engine/read_ahead_hook_impl.h"
#include "player/playback/engine/tests/support/null_output_env.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "player/playback/visualisation/visualisation_state.h"
#include "player/playback/visualisation/visualisation_stream_impl.h"
#include "plugins/input-std/pcm_file_input.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/playback/visualisation.h"

using namespace playback_test;

namespace {

// The program's engine callback, with a signal when the output reports its
// timing or a pause.
class signalling_callback final : public tlyn::playback_process_callback {
public:
    void on_exiting_unrecoverable_error(const std::exception& error) override {
        real().on_exiting_unrecoverable_error(error);
        note([&] { failed = true; });
    }
    void on_exiting_aborted() override { real().on_exiting_aborted(); }
    bool on_error(int kind, const metadb_handle_ptr& track, double position,
                  const std::exception& error) override {
        note([&] { failed = true; });
        return real().on_error(kind, track, position, error);
    }
    void on_request_tracks() override { real().on_request_tracks(); }
    void on_track_changed(int32_t id) override { real().on_track_changed(id); }
    void on_finished() override { real().on_finished(); }
    void on_dynamic_info() override { real().on_dynamic_info(); }
    void on_output_data(const audio_chunk& chunk, double position) override {
        real().on_output_data(chunk, position);
    }
    void on_output_flush() override { real().on_output_flush(); }
    void on_output_paused(bool paused) override {
        real().on_output_paused(paused);
        note([&] { pauses += paused ? 1 : 0; });
    }
    void on_output_timing(double position, double latency) override {
        real().on_output_timing(position, latency);
        note([&] { ++timings; });
    }

    // Waits (without limit: ctest's time-out ends a hung test) until pred
    // holds under the lock.
    template <typename P> void wait_for(P pred) {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return pred(); });
    }

    std::mutex lock;
    std::condition_variable changed;
    bool failed = false;
    int pauses = 0;
    uint64_t timings = 0;

private:
    static tlyn::playback_process_callback& real() { return tlyn::playback_engine_callback(); }
    template <typename F> void note(F fn) {
        {
            std::lock_guard hold(lock);
            fn();
        }
        changed.notify_all();
    }
};

class VisualisationPlayback : public InputManagerFixture {
protected:
    VisualisationPlayback() {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        core().add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
        core().add<tamberlyne_io::read_ahead_hook>(new service_impl_t<tlyn::read_ahead_hook_impl>());
        core().add<main_thread_queue>(&queue);
        core().add<main_thread_timer_service>(&timers);
        core().add<visualisation_manager>(&tlyn::visualisation_manager_instance());
        engine_test::install_null_output(env, outputs, tlyn::output_clock_system());
        // The clock stands still unless the test moves it: the current time
        // is then the last reported one.
        tlyn::visualisation_set_clock([this] { return now.load(); });
    }
    ~VisualisationPlayback() override {
        engine.reset();
        stream.release();
        timers.fire();
        tlyn::visualisation_freeze(false);
        tlyn::visualisation_reset();
        tlyn::visualisation_set_clock({});
        // The registry lets go of the services below before they end.
        core().reset();
    }

    double current_time() {
        double time = -1;
        EXPECT_TRUE(stream->current_time(time));
        return time;
    }

    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::manual_timers> timers;
    service_impl_single_t<output_manager_impl> outputs;
    std::atomic<double> now{50.0};
    signalling_callback callback;
    visualisation_stream::ptr stream;
    std::unique_ptr<tlyn::playback_process_impl> engine =
        std::make_unique<tlyn::playback_process_impl>(&callback, tlyn::output_clock_system());
};

TEST_F(VisualisationPlayback, SpectrumOfAPlayingToneAndAPausedClock) {
    // The engine's notifications reach the history unless a test replaced them.
    const tlyn::visualisation_capture_hooks installed = tlyn::visualisation_capture_set_hooks({});
    tlyn::visualisation_capture_set_hooks(installed);
    ASSERT_TRUE(installed.data && installed.timing && installed.paused && installed.reset);

    const std::string path = env.folder + "/tone.wav";
    ASSERT_EQ(
        run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "3", "sine", "1000"}),
        0);
    visualisation_manager::get()->create_stream(stream, visualisation_manager::KStreamFlagNewFFT);

    tlyn::playback_track_request request;
    request.handle = metadb_handle_create(playable_location(path.c_str(), 0));
    ASSERT_TRUE(engine->start(false));
    engine->add_track(request);
    engine->end_of_queue();

    // Until what is heard has passed 0.5 s by a spectrum's half width.
    callback.wait_for([&] {
        double time = 0;
        return callback.failed || (stream->current_time(time) && time > 0.6);
    });
    ASSERT_FALSE(callback.failed);

    const uint32_t size = 4096;
    audio_chunk_impl spectrum;
    ASSERT_TRUE(stream->spectrum_at(spectrum, 0.5, size));
    ASSERT_EQ(spectrum.get_sample_count(), size / 2);
    ASSERT_EQ(spectrum.get_channels(), 2u);
    const uint32_t rate = spectrum.get_sample_rate();
    ASSERT_EQ(rate, 44100u);
    for (uint32_t channel = 0; channel < 2; ++channel) {
        std::size_t peak = 0;
        for (std::size_t k = 0; k < size / 2; ++k)
            if (spectrum.get_data()[k * 2 + channel] > spectrum.get_data()[peak * 2 + channel]) peak = k;
        EXPECT_EQ(peak, static_cast<std::size_t>(std::llround(1000.0 * size / rate)))
            << "channel " << channel;
    }

    // Paused: the clock holds whatever time passes and whatever is reported.
    ASSERT_TRUE(engine->set_pause(true));
    callback.wait_for([&] { return callback.pauses > 0; });
    const double paused_at = current_time();
    now = now + 5.0;
    EXPECT_EQ(current_time(), paused_at);
    const uint64_t seen = callback.timings;
    callback.wait_for([&] { return callback.timings > seen + 2 || callback.failed; });
    EXPECT_EQ(current_time(), paused_at);

    // Stopped: the history and the clock are gone.
    engine->stop();
    double time = 0;
    EXPECT_FALSE(stream->current_time(time));
    EXPECT_FALSE(stream->spectrum_at(spectrum, 0.5, size));
}

} // namespace
