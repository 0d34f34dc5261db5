#include <gtest/gtest.h>

#include <thread>

#include "player/playback/output/output_shims.h"
#include "sdk/playback/audio_chunk.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;
using output_fakes::fake_entry;
using output_fakes::fake_output;
using namespace output_fakes;

namespace {

class OutputShims : public ::testing::Test {
protected:
    ~OutputShims() override { core().reset(); }

    output_shims::ptr open(double buffer) {
        return output_shims::open(*entry, zcl::guid_null, buffer, false, 16, clock);
    }
    fake_output& real() { return *entry->outputs.back(); }
    // Two calls in a row: the second runs only after the thread finished the
    // round of the first, idle check included.
    void settle(output_shims& shims) {
        shims.volume_set(0);
        shims.volume_set(0);
    }
    // Moves the clock by one idle period and lets the idle check run.
    void idle_once(output_shims& shims, uint64_t period_ms) {
        clock.advance(period_ms);
        settle(shims);
    }

    scope env;
    output_fakes::manual_clock clock;
    service_ptr_t<fake_entry> entry =
        new service_impl_t<fake_entry>(type_a, "A", std::vector<output_fakes::fake_device>{});
};

TEST_F(OutputShims, TheWatchPeriodFollowsTheBuffer) {
    struct row {
        double buffer, low_water, idle;
    };
    for (const row& r : {row{1.0, 0.2, 0.1}, row{0.4, 0.1, 0.05}, row{0.2, 0.05, 0.025}}) {
        auto shims = open(r.buffer);
        EXPECT_DOUBLE_EQ(shims->low_water_mark(), r.low_water) << r.buffer;
        EXPECT_DOUBLE_EQ(shims->idle_period(), r.idle) << r.buffer;
    }
}

TEST_F(OutputShims, EveryCallRunsOnTheShimsThread) {
    auto shims = open(1.0);
    shims->process_samples(chunk_of(10));
    bool ready = false;
    shims->update(ready);
    shims->pause(true);
    shims->pause(false);
    shims->flush();
    shims->get_latency();
    shims->is_progressing();
    shims->update_v2();
    idle_once(*shims, 100);
    const std::thread::id thread = entry->opened[0].thread;
    EXPECT_NE(thread, std::this_thread::get_id());
    for (const auto& c : real().calls())
        EXPECT_EQ(c.thread, thread) << c.name;
}

TEST_F(OutputShims, NoSilenceBeforeTheFirstChunkOrWhilePaused) {
    auto shims = open(1.0);
    for (int i = 0; i < 5; ++i)
        idle_once(*shims, 100);
    shims->force_play();
    idle_once(*shims, 100);
    EXPECT_EQ(real().samples, 0u);
    shims->flush();

    shims->process_samples(chunk_of(441));
    shims->pause(true);
    for (int i = 0; i < 5; ++i)
        idle_once(*shims, 100);
    EXPECT_EQ(real().samples, 441u);
    EXPECT_TRUE(env.console_lines.empty());
}

TEST_F(OutputShims, AStalledSourceGetsSilenceAndOneNotice) {
    auto shims = open(1.0);
    shims->process_samples(chunk_of(441));
    real().latency = 0.05; // below the low-water mark of 0.2 s
    idle_once(*shims, 100);
    // max(0.2 x 0.5, 0.1) s of silence at 44100 Hz.
    EXPECT_EQ(real().samples, 441u + 4410u);
    idle_once(*shims, 100);
    EXPECT_EQ(real().samples, 441u + 2 * 4410u);
    // The notice is limited process-wide (an earlier test may have used it):
    // at most the one line for both stalled rounds.
    EXPECT_LE(env.console_lines.size(), 1u);
    // A device that is not playing drains nothing: no silence then.
    real().progressing = false;
    idle_once(*shims, 100);
    EXPECT_EQ(real().samples, 441u + 2 * 4410u);
}

TEST_F(OutputShims, ForcePlayFillsTheWholeBufferButReportsOnlyRealAudio) {
    auto shims = open(1.0);
    shims->process_samples(chunk_of(441));
    real().latency = 0.3;
    shims->force_play();
    // Below the whole buffer: max(1.0 x 0.5, 0.1) s of silence at once.
    EXPECT_EQ(real().samples, 441u + 22050u);
    real().latency = 0.8; // the device now holds the silence too
    EXPECT_NEAR(shims->get_latency(), 0.3, 1e-9);
    real().latency = 1.0;
    idle_once(*shims, 100);
    EXPECT_EQ(real().samples, 441u + 22050u);
    // Forced play asks for nothing to be noticed.
    EXPECT_TRUE(env.console_lines.empty());
}

TEST_F(OutputShims, AFailureOfTheIdleCheckComesBackOnEveryLaterCall) {
    auto shims = open(1.0);
    shims->process_samples(chunk_of(441));
    real().lost_on = {"update"};
    idle_once(*shims, 100);
    real().lost_on.clear();
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(shims->process_samples(chunk_of(10)), exception_output_invalidated);
        bool ready = false;
        EXPECT_THROW(shims->update(ready), exception_output_invalidated);
    }
    EXPECT_EQ(real().samples, 441u);
}

TEST_F(OutputShims, OpeningFailuresReachTheCaller) {
    entry->open_failure = [] { throw exception_output_device_not_found(); };
    EXPECT_THROW(open(1.0), exception_output_device_not_found);
}

} // namespace
