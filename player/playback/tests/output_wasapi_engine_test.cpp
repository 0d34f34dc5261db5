// The playback engine on the shared-mode output: WAV files made by sox played
// to the end on the sound system's dummy device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/shared_output_engine.h"

using namespace playback_test;

namespace {

class SharedOutputEngineDummy : public SharedOutputEngine {
protected:
    static void SetUpTestSuite() { setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 1); }
};

TEST_F(SharedOutputEngineDummy, TwoFilesPlayToTheEndAndTheEngineFinishes) {
    const std::string first = wav("a.wav", 1.0, 440, 0.5), second = wav("b.wav", 0.5, 880, 0.5);
    ASSERT_TRUE(engine->start(false));
    const int32_t a = queue(first), b = queue(second);
    engine->end_of_queue();
    calls.wait_finished();
    ASSERT_TRUE(calls.fatal.empty()) << calls.fatal.front();
    EXPECT_TRUE(calls.errors.empty());
    EXPECT_EQ(calls.changes, (std::vector<int32_t>{a, b}));
    EXPECT_EQ(calls.frames, 44100u + 22050u);
    EXPECT_TRUE(engine->is_finished());
    engine->stop();
}

} // namespace
