// Shut-down of the capture service through its quit hook: what was heard
// since the last tick is handed on, the callbacks are dropped with the tick
// and the stream, and later registrations do nothing.
// A program of its own, since shut-down is for good.
#include <gtest/gtest.h>

#include "player/playback/visualisation/playback_stream_capture_impl.h"
#include "player/playback/visualisation/visualisation_state.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

namespace {

class counting_callback : public playback_stream_capture_callback {
public:
    void on_chunk(const audio_chunk& chunk) override {
        ++calls;
        frames += chunk.get_sample_count();
    }
    int calls = 0;
    std::size_t frames = 0;
};

TEST(CaptureShutdown, QuitHookDropsCallbacksAndRefusesNewOnes) {
    service_impl_single_t<tam_testing::manual_timers> timers;
    tam_testing::scoped_test_core_api core(service_factory_base::list_head());
    core.add<main_thread_timer_service>(&timers);

    tlyn::playback_stream_capture_impl& capture = tlyn::playback_stream_capture_instance();
    counting_callback callback;
    capture.add_callback(&callback);
    ASSERT_EQ(capture.timer_interval(), 0.2);
    // A play that ended before the next tick.
    tlyn::visualisation_set_clock([] { return 100.0; });
    const tlyn::visualisation_capture_hooks feed = tlyn::visualisation_engine_hooks();
    std::vector<double> samples(100, 0.5);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, samples.data(), 100, {1000, 1, 0x4});
    feed.data(chunk, 0.0);
    feed.timing(0.05, 0.0);
    feed.reset();

    // Every quit hook the module registers runs, as at the program's end.
    service_enum_t<initquit> hooks;
    for (service_ptr_t<initquit> hook; hooks.next(hook);)
        hook->on_quit();
    EXPECT_EQ(capture.timer_interval(), 0.0);
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(callback.frames, 100u);

    // Only the history's clean-up runs, after the capture's stream went.
    ASSERT_EQ(timers.armed(), 1u);
    EXPECT_EQ(timers.timers.back().seconds, 0.5);

    capture.add_callback_timed(&callback, 0.05);
    capture.add_callback(&callback);
    EXPECT_EQ(capture.timer_interval(), 0.0);
    timers.fire();
    EXPECT_EQ(timers.armed(), 0u);
    EXPECT_EQ(callback.calls, 1);
    tlyn::visualisation_set_clock({});
}

} // namespace
