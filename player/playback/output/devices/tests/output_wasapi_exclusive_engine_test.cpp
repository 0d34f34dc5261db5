// The playback engine on the exclusive-mode output when the render thread
// cannot open its device: the failure reaches the engine's report instead
// of stalling playback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "player/playback/output/devices/output_wasapi_exclusive.h"
#include "player/playback/tests/support/shared_output_engine.h"

using namespace playback_test;

namespace {

using ExclusiveOutputEngine = SharedOutputEngine;

TEST_F(ExclusiveOutputEngine, ADeviceTheRenderThreadCannotOpenIsReported) {
    // The dummy backend has no raw device: the render thread's first call
    // fails.
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 1);
    core().add<output_entry>(
        service_ptr_t<output_entry>(new service_impl_t<tlyn::output_entry_wasapi_exclusive>()));
    env.store->setConfigString("core.output.mode",
                               zcl::guid_to_text(tlyn::output_entry_wasapi_exclusive_guid).c_str());
    const std::string song = wav("sine.wav", 2.0, 1000, 0.5);
    ASSERT_TRUE(engine->start(false));
    queue(song);
    engine->end_of_queue();
    calls.wait_for([&] { return !calls.fatal.empty() || !calls.errors.empty() || calls.finished > 0; });
    std::vector<std::string> reported = calls.fatal;
    reported.insert(reported.end(), calls.errors.begin(), calls.errors.end());
    ASSERT_FALSE(reported.empty()) << "playback finished without a word";
    EXPECT_EQ(reported.front(), "The audio device was not found");
    engine->stop();
}

} // namespace
