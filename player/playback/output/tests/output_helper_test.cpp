/*
 * Exercises the output helper over the real output manager, a fake output type and a clock moved
 * by hand. The manager reads its mode and device from the test's config store, so the fixture
 * writes those keys before a test calls open(). Tests then steer the fake, by making calls fail or
 * changing its latency and progress, and drive the helper with update(), which reopens a lost
 * output, measures latency again when needed and returns whether the output is ready.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/zcl/format.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/output/output_helper.h"
#include "player/playback/output/output_manager_impl.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/config/config_store.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;
using output_fakes::fake_entry;
using output_fakes::fake_output;
using namespace output_fakes;

namespace {

class OutputHelper : public ::testing::Test {
protected:
    OutputHelper() {
        core().add<output_manager>(service_ptr_t<output_manager>(&manager));
        env.store->setConfigString("core.output.mode", zcl::guid_to_text(type_a).c_str());
        env.store->setConfigString("core.output.device", zcl::guid_to_text(device_1).c_str());
    }
    ~OutputHelper() override { core().reset(); }

    service_ptr_t<fake_entry> add_entry(uint32_t flags = 0) {
        service_ptr_t<fake_entry> entry =
            new service_impl_t<fake_entry>(type_a, "A", std::vector<output_fakes::fake_device>{}, flags);
        core().add<output_entry>(entry);
        return entry;
    }
    // Looks the output up at each call, since recovery or a changed configuration replaces it. The
    // cast needs the fake itself to be the helper's output.
    fake_output& current() { return *static_cast<fake_output*>(helper.get_output().get_ptr()); }

    scope env;
    service_impl_single_t<output_manager_impl> manager;
    output_fakes::manual_clock clock;
    output_helper helper{clock};
    tamberlyne_io::abort_callback_impl abort;
};

TEST_F(OutputHelper, AMissingTypeIsReported) {
    EXPECT_THROW(helper.open(abort), exception_output_module_not_found);
    EXPECT_FALSE(helper.is_open());
}

TEST_F(OutputHelper, OpeningHandsOverTheHeldSettings) {
    auto entry = add_entry();
    // Volume and pause come before open(), so the helper has to keep them and apply them to the
    // new output.
    helper.set_volume(-6);
    helper.pause(true);
    helper.open(abort);
    ASSERT_EQ(entry->outputs.size(), 1u);
    EXPECT_EQ(current().volume, -6);
    EXPECT_EQ(current().count("pause"), 1u);
    EXPECT_EQ(entry->opened[0].device, device_1);
    EXPECT_EQ(entry->opened[0].buffer, 1.0);
    EXPECT_TRUE(helper.is_drained());
}

TEST_F(OutputHelper, AnIdenticalConfigurationKeepsTheOutputAndAChangedOneReopens) {
    auto entry = add_entry();
    helper.open(abort);
    const output* first = helper.get_output().get_ptr();
    helper.open(abort);
    EXPECT_EQ(helper.get_output().get_ptr(), first);
    // 500 ms differs from the default 1.0 s, so the next open() makes a second output, with a
    // buffer of 0.5 s.
    env.store->setConfigInt("core.output.buffer.ms", 500);
    helper.open(abort);
    EXPECT_NE(helper.get_output().get_ptr(), first);
    EXPECT_EQ(entry->opened.size(), 2u);
    EXPECT_EQ(entry->opened[1].buffer, 0.5);
}

TEST_F(OutputHelper, ALostDeviceIsReportedOnceAndRecoveredByTheNextUpdate) {
    auto entry = add_entry();
    helper.open(abort);
    const output* first = helper.get_output().get_ptr();
    // The fake reports the device as lost in this call; the helper catches that, prints one
    // console line and marks itself invalid.
    current().lost_on = {"process_samples_v2"};
    EXPECT_NO_THROW(helper.process_samples(chunk_of(100)));
    EXPECT_TRUE(helper.is_invalid());
    EXPECT_EQ(env.console_lines.size(), 1u);
    // While lost, nothing reaches the device.
    helper.flush();
    EXPECT_EQ(current().count("flush"), 0u);

    // update() opens a fresh fake that has no lost_on entry, so the next 100 samples are accepted.
    helper.update(0);
    EXPECT_FALSE(helper.is_invalid());
    EXPECT_TRUE(helper.was_reopened());
    EXPECT_NE(helper.get_output().get_ptr(), first);
    EXPECT_EQ(helper.process_samples(chunk_of(100)), 100u);
    EXPECT_EQ(env.console_lines.size(), 1u);
}

TEST_F(OutputHelper, AFailedRecoveryKeepsTheOldOutputAndIsNotReady) {
    auto entry = add_entry();
    helper.open(abort);
    const output* first = helper.get_output().get_ptr();
    current().lost_on = {"process_samples_v2"};
    helper.process_samples(chunk_of(10));
    // A device that is still lost is expected during recovery, so update() returns false and does
    // not throw.
    entry->open_failure = [] { throw exception_output_invalidated(); };
    EXPECT_FALSE(helper.update(0));
    EXPECT_TRUE(helper.is_invalid());
    EXPECT_EQ(helper.get_output().get_ptr(), first);
    // Another failure than a lost device reaches the engine, the old output
    // still in place.
    entry->open_failure = [] { throw exception_output_device_not_found(); };
    EXPECT_THROW(helper.update(0), exception_output_device_not_found);
    EXPECT_EQ(helper.get_output().get_ptr(), first);
    entry->open_failure = nullptr;
    helper.update(0);
    EXPECT_FALSE(helper.is_invalid());
}

TEST_F(OutputHelper, ATypeThatAsksForItIsDrivenThroughTheShimsThread) {
    auto entry = add_entry(output_flag_shims);
    helper.open(abort);
    helper.set_volume(-3);
    helper.process_samples(chunk_of(64));
    helper.update(0);
    helper.flush();
    ASSERT_EQ(entry->outputs.size(), 1u);
    const auto calls = entry->outputs[0]->calls();
    ASSERT_FALSE(calls.empty());
    // The thread that opened the output must make the later calls too, and it must not be the
    // caller's.
    const std::thread::id shims = entry->opened[0].thread;
    EXPECT_NE(shims, std::this_thread::get_id());
    for (const auto& c : calls)
        EXPECT_EQ(c.thread, shims) << c.name;
    helper.close();
}

TEST_F(OutputHelper, LatencyIsTakenFromTheCacheBetweenCloseQueries) {
    add_entry();
    helper.open(abort);
    current().latency = 1.0;
    helper.update(0);
    EXPECT_EQ(current().count("get_latency"), 1u);
    EXPECT_DOUBLE_EQ(helper.latency(), 1.0);
    clock.advance(150);
    // 150 ms after the measurement the cached 1.0 s has run down to 0.85 s without a query.
    helper.update(0);
    EXPECT_EQ(current().count("get_latency"), 1u);
    EXPECT_NEAR(helper.latency(), 0.85, 1e-9);
    clock.advance(100); // 0.25 s after the measurement
    current().latency = 0.6;
    helper.update(0);
    EXPECT_EQ(current().count("get_latency"), 2u);
    EXPECT_DOUBLE_EQ(helper.latency(), 0.6);
    // Stopped, and stopped before: the cache holds without asking.
    current().progressing = false;
    // Progress has just stopped, so this update asks once more although no time has passed; the
    // next, 1000 ms later, does not, and 0.6 s stays without running down.
    helper.update(0);
    EXPECT_EQ(current().count("get_latency"), 3u);
    clock.advance(1000);
    helper.update(0);
    EXPECT_EQ(current().count("get_latency"), 3u);
    EXPECT_DOUBLE_EQ(helper.latency(), 0.6);
}

TEST_F(OutputHelper, AudioHandedToAStoppedOutputIsMeasuredAgain) {
    // An output that ran dry takes a short chunk and plays it out before the
    // next update: the latency is what the output says, not the cached
    // value plus the chunk, or the stream would never count as drained.
    add_entry();
    helper.open(abort);
    current().progressing = false;
    current().latency = 0;
    helper.update(0);
    // Stands for 0.1 s of new audio; it also makes the next update ask the output, although that
    // is stopped.
    helper.add_latency(0.1);
    EXPECT_DOUBLE_EQ(helper.current_latency(), 0.1);
    helper.update(0);
    EXPECT_DOUBLE_EQ(helper.current_latency(), 0);
    // With nothing new the cache holds again.
    const std::size_t asked = current().count("get_latency");
    helper.update(0);
    EXPECT_EQ(current().count("get_latency"), asked);
}

TEST_F(OutputHelper, LiveDspEditingLimitsTheQueuedAudio) {
    std::filesystem::create_directories(env.folder + "/dsp-presets");
    service_ptr_t<tlyn::dsp_config_manager_impl> dsp =
        new service_impl_t<tlyn::dsp_config_manager_impl>(env.folder);
    core().add<dsp_config_manager>(dsp);
    struct row {
        const char* what;
        uint32_t flags;
        bool live;
        double own_pending, latency, progressing_part;
        bool ready;
    };
    // The first row meets every condition for holding back audio. Each later row changes one of
    // them, such as own pending audio from 0.1 to 0.6 s, and update() returns true again.
    const row rows[] = {
        {"all over the limit", 0, true, 0.1, 1.0, 0.8, false},
        {"no live editing", 0, false, 0.1, 1.0, 0.8, true},
        {"own audio enough", 0, true, 0.6, 1.0, 0.8, true},
        {"short latency", 0, true, 0.1, 0.4, 0.8, true},
        {"little progressing", 0, true, 0.1, 1.0, 0.5, true},
        {"exempt type", output_flag_no_fading, true, 0.1, 1.0, 0.8, true},
    };
    for (const row& r : rows) {
        // Leaves one type with the row's flags, and the new helper carries no latency over from
        // the row before.
        core().clear_class(output_entry::class_guid);
        auto entry = add_entry(r.flags);
        output_helper h{clock};
        h.open(abort);
        auto& out = *static_cast<fake_output*>(h.get_output().get_ptr());
        out.latency = r.latency;
        out.progressing_latency = r.progressing_part;
        service_ptr holder;
        // Live editing counts as on while holder keeps the object, which it drops at the end of
        // the row.
        if (r.live) holder = dsp->acquire_live_dsp();
        EXPECT_EQ(h.update(r.own_pending), r.ready) << r.what;
    }
}

} // namespace
