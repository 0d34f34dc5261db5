/*
 * Runs the soft fader against simulated devices that play by a manual clock, then checks the very
 * samples those devices were given. A typical test opens an output, fills its buffer, moves the
 * clock in 10 ms steps and reads back the blocks written since a noted index. The fader mixes on
 * worker threads that can outlive the outputs, so tests wait in real time for a worker to catch up
 * after each step of the clock. Teardown lets the outputs go, keeps the clock moving until no
 * worker is left, and then empties the registry.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "player/playback/output/output_helper.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/output/soft_fader.h"
#include "sdk/service/abort_callback.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "player/playback/tests/support/timed_device.h"

using namespace playback_test;
using fader_fakes::timed_device;
using fader_fakes::timed_entry;
using tlyn::fade_ramp;

namespace {

constexpr GUID shared_type = {0x5F000001, 0x1, 0x1, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID exclusive_type = {0x5F000002, 0x2, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// The fixture opens its outputs with this one id, which is why two streams on the same entry meet
// in a single worker.
constexpr GUID device_guid = {0xDE000001, 0x1, 0x1, {1, 1, 1, 1, 1, 1, 1, 1}};

// Polls until done() holds; false after a generous real-time limit.
bool eventually(const std::function<bool()>& done, double seconds = 30) {
    // Measured on the real clock, apart from the manual one, since done may itself move the manual
    // clock on. Running out of time returns false, so the caller can name the case that failed.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// frames of a stereo chunk with the given level on each side.
audio_chunk_impl stereo(std::size_t frames, double left, double right, uint32_t rate = 44100) {
    // Samples are interleaved: frame i has its left value at 2i and its right one at 2i + 1.
    std::vector<double> data(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        data[2 * i] = left;
        data[2 * i + 1] = right;
    }
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, data.data(), frames, {rate, 2, 3});
    return chunk;
}

// The frames of every block from index first on, one channel.
std::vector<double> channel_of(const std::vector<timed_device::block>& blocks, std::size_t first,
                               unsigned c) {
    // Steps by each block's own channel count. With first set to the block count noted before an
    // event, the result holds just what was written after it.
    std::vector<double> out;
    for (std::size_t b = first; b < blocks.size(); ++b)
        for (std::size_t i = c; i < blocks[b].samples.size(); i += blocks[b].format.channels)
            out.push_back(blocks[b].samples[i]);
    return out;
}

// advance() returns the value after its step: 99 steps of 100 stay below 1 and the hundredth gives
// exactly 1. Only the midpoint needs a tolerance, as the end is hit without rounding error.
TEST(FadeRamp, RisesAlongASineAndRestsAtItsEnd) {
    fade_ramp ramp;
    ramp.set(0, 1, 100);
    EXPECT_EQ(ramp.value(), 0.0);
    for (int i = 0; i < 50; ++i)
        ramp.advance();
    EXPECT_NEAR(ramp.value(), 0.5, 1e-12);
    for (int i = 50; i < 99; ++i)
        EXPECT_LT(ramp.advance(), 1.0);
    EXPECT_EQ(ramp.advance(), 1.0);
    EXPECT_FALSE(ramp.running());
    EXPECT_EQ(ramp.advance(), 1.0);
    ramp.set(0.25, 0.75, 0);
    EXPECT_EQ(ramp.value(), 0.75) << "no length: at the end at once";
}

class SoftFader : public ::testing::Test {
protected:
    // All six fade lengths become 100 ms, so a full fade is 4410 frames at 44100 Hz wherever a
    // test does not set another length.
    SoftFader() {
        core().add<output_entry>(service_ptr_t<output_entry>(&shared));
        core().add<output_entry>(service_ptr_t<output_entry>(&exclusive));
        for (auto* setting : {&cfg_fade_in_pause, &cfg_fade_out_pause, &cfg_fade_in_seek, &cfg_fade_out_seek,
                              &cfg_fade_in_manual, &cfg_fade_out_manual})
            setting->set(100);
        // The setting keeps what an earlier case set for the process; this
        // case's store starts with fades off.
        cfg_fades_enabled.set(false);
    }
    ~SoftFader() override {
        // A worker stays as long as an output uses it, so dropping these comes before the wait for
        // the instance count to reach zero.
        outputs.clear();
        // The workers use the registry and the clock: they go first.
        EXPECT_TRUE(eventually(
            [&] {
                clock.advance(10);
                return tlyn::softfader_instance_count() == 0;
            },
            60));
        core().reset();
    }

    // The reference stays valid through the pointer kept in outputs; after outputs.clear() it must
    // not be used.
    output_v7& open(timed_entry& entry, double buffer = 1.0, bool fading = true) {
        output::ptr out = tlyn::softfader_open(entry, device_guid, buffer, false, 16, clock);
        service_ptr_t<output_v7> v7;
        EXPECT_TRUE(out->service_query_t(v7));
        v7->enable_fading(fading);
        outputs.push_back(v7);
        return *v7;
    }
    // Feeds chunks of 100 ms until the output's buffer is full.
    void fill(output& out, double left, double right, uint32_t rate = 44100) {
        // The clock stands still during the loop, so the device drains nothing and the output
        // stops reporting ready once its buffer is full.
        bool ready = true;
        for (out.update(ready); ready; out.update(ready))
            out.process_samples(stereo(rate / 10, left, right, rate));
    }
    // Moves the clock on in steps of 10 ms, waiting after each until the
    // worker has topped the device up again.
    void play(timed_entry& entry, int ms) {
        // Time is rounded up to whole steps, so 25 ms would play 30. An update_v2() of 0 means the
        // device has no room left. The ASSERT leaves this helper but not the test that called it.
        for (int t = 0; t < ms; t += 10) {
            clock.advance(10);
            ASSERT_TRUE(eventually([&] {
                auto device = entry.device();
                return device && device->update_v2() == 0;
            }));
        }
    }

    scope env;
    // Declared before the entries, which take it in their constructors, so it is destroyed after
    // them.
    output_fakes::manual_clock clock;
    service_impl_single_t<timed_entry> shared{shared_type, 0x50u, clock};
    service_impl_single_t<timed_entry> exclusive{exclusive_type, 0x40u, clock};
    service_impl_single_t<output_manager_impl> manager;
    std::vector<service_ptr_t<output_v7>> outputs;
};

TEST_F(SoftFader, TheDeviceIsOpenedWithFiftyMillisecondsAndWrittenInBlocksOfAtMost25) {
    auto& out = open(shared);
    fill(out, 0.5, 0.5);
    play(shared, 100);
    const auto buffers = shared.buffers();
    ASSERT_EQ(buffers.size(), 2u) << "the probe, then the worker's device";
    EXPECT_EQ(buffers[0], 1.0);
    EXPECT_EQ(buffers[1], 0.05);
    std::size_t largest = 0;
    for (const auto& b : shared.device()->blocks())
        largest = std::max(largest, b.samples.size() / 2);
    // 25 ms at 44100 Hz is 1102.5 frames; 1103 would already be over the limit.
    EXPECT_EQ(largest, 1102u);
}

// Both outputs stay open together, so the answer follows each output's own buffer length and not
// the device they share.
TEST_F(SoftFader, OnlyAShortBufferGivesATriggerEvent) {
    EXPECT_NE(open(shared, 0.3).get_trigger_event(), nullptr);
    EXPECT_EQ(open(shared, 0.5).get_trigger_event(), nullptr);
}

TEST_F(SoftFader, TwoStreamsOfOneDeviceAreSummed) {
    auto& a = open(shared, 1.0, false);
    auto& b = open(shared, 1.0, false);
    fill(a, 0.25, -0.5);
    fill(b, 0.5, 0.25);
    EXPECT_EQ(tlyn::softfader_instance_count(), 1u);
    play(shared, 50);
    const auto blocks = shared.device()->blocks();
    ASSERT_FALSE(blocks.empty());
    // The last block is used because an early one may have been mixed before both streams had
    // started. The levels are exact in binary, so the sums 0.75 and -0.25 can be compared for
    // equality.
    const auto& last = blocks.back().samples;
    EXPECT_EQ(last[0], 0.75);
    EXPECT_EQ(last[1], -0.25);
}

TEST_F(SoftFader, VolumeChangesRampOverTwentyMilliseconds) {
    auto& out = open(shared, 1.0, false);
    fill(out, 0.5, 0.5);
    play(shared, 30);
    const std::size_t before = shared.device()->block_count();
    // A gain of one half, about -6.02 dB, takes the level from 0.5 to 0.25.
    out.volume_set(20 * std::log10(0.5));
    play(shared, 60);
    const auto left = channel_of(shared.device()->blocks(), before, 0);
    std::size_t ramp = 0;
    // Counts the frames before the first one at exactly 0.25, hence the + 1 in the check: 881 on
    // the way and the 882nd at the target.
    while (ramp < left.size() && left[ramp] != 0.25)
        ++ramp;
    EXPECT_EQ(ramp + 1, 882u) << "llround(44100 x 0.02) frames, the last at the new gain";
}

TEST_F(SoftFader, ASeekFadesTheOldStreamOutWhileTheNewOneFadesIn) {
    auto& out = open(shared);
    // The old stream sounds on the left alone and the new one on the right alone, so each fade can
    // be measured in the mixed output.
    fill(out, 0.5, 0.0);
    play(shared, 50);
    // Blocks before this index are already with the device; the fade starts in the first one
    // written after the flush.
    const std::size_t at_seek = shared.device()->block_count();
    out.flush();
    fill(out, 0.0, 0.5);
    play(shared, 200);
    const auto blocks = shared.device()->blocks();
    const auto left = channel_of(blocks, at_seek, 0);
    const auto right = channel_of(blocks, at_seek, 1);
    // Both in the first block after the seek.
    EXPECT_GT(blocks[at_seek].samples[0], 0.49);
    // The new stream's first frame is one step into its fade, so it is above zero but still close
    // to it.
    EXPECT_GT(blocks[at_seek].samples[1], 0.0);
    EXPECT_LT(blocks[at_seek].samples[1], 0.01);
    // 100 ms at 44100: 4409 frames on the way down, the new stream at full
    // level with the 4410th.
    std::size_t old_heard = 0;
    while (old_heard < left.size() && left[old_heard] > 0)
        ++old_heard;
    EXPECT_EQ(old_heard, 4409u);
    for (std::size_t i = old_heard; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0) << i;
    ASSERT_GT(right.size(), 4410u);
    // Index 4408 is the 4409th frame, one short of the end; index 4409 is the first at full level.
    EXPECT_LT(right[4408], 0.5);
    EXPECT_EQ(right[4409], 0.5);
    for (std::size_t i = 1; i < 4410; ++i)
        ASSERT_GT(right[i], right[i - 1]) << i;
}

// 50 ms is half of the 100 ms fade-out, so the resume meets the ramp on its way down, well above
// silence.
TEST_F(SoftFader, ResumingDuringAPauseFadeTurnsTheRampRound) {
    auto& out = open(shared);
    fill(out, 0.5, 0.5);
    play(shared, 30);
    const std::size_t at_pause = shared.device()->block_count();
    out.pause(true);
    play(shared, 50);
    out.pause(false);
    fill(out, 0.5, 0.5);
    play(shared, 150);
    const auto left = channel_of(shared.device()->blocks(), at_pause, 0);
    // One step of a 4410-sample raised sine at 0.5 is at most 0.5 x pi / 8820.
    const double largest_step = 0.5 * std::numbers::pi / 8820 * 1.0001;
    double lowest = 1;
    for (std::size_t i = 1; i < left.size(); ++i) {
        ASSERT_LE(std::fabs(left[i] - left[i - 1]), largest_step) << i;
        lowest = std::min(lowest, left[i]);
    }
    EXPECT_GT(lowest, 0.1) << "turned round before the fade-out ended";
    EXPECT_EQ(left.back(), 0.5);
}

TEST_F(SoftFader, WithoutAFadeLengthPausingIsImmediate) {
    struct pause_case {
        const char* what;
        int64_t fade_out_ms;
        bool fading;
    };
    const pause_case cases[] = {
        {"pause fade-out of 0", 0, true},
        {"fading not enabled on the output", 100, false},
    };
    for (const auto& c : cases) {
        // The second case keeps a length of 100 ms but opens the output with fading off, which
        // alone must be enough to pause at once.
        cfg_fade_out_pause.set(c.fade_out_ms);
        auto& out = open(shared, 1.0, c.fading);
        fill(out, 0.5, 0.5);
        play(shared, 30);
        const auto device = shared.device();
        const std::size_t at_pause = device->block_count();
        out.pause(true);
        ASSERT_TRUE(eventually([&] { return device->paused(); })) << c.what;
        // A whole fade length passes on the clock; the device must stay paused and receive nothing
        // but zeros.
        clock.advance(100);
        EXPECT_TRUE(device->paused()) << c.what;
        for (double v : channel_of(device->blocks(), at_pause, 0))
            ASSERT_EQ(v, 0.0) << c.what;
        EXPECT_GE(device->flushes(), 1) << c.what << ": what was written is dropped";
        // Each case needs a worker of its own, so the old one has to be gone before the next open.
        // The reference out ends here.
        outputs.clear();
        ASSERT_TRUE(eventually([&] {
            clock.advance(10);
            return tlyn::softfader_instance_count() == 0;
        }));
    }
}

TEST_F(SoftFader, AnOutputLetGoWhilePrebufferingEndsItsWorker) {
    auto& out = open(shared, 1.0, false);
    // 1000 frames are about 23 ms, too little of the 1 s buffer to start playback.
    out.process_samples(stereo(1000, 0.5, 0.5));
    ASSERT_EQ(tlyn::softfader_instance_count(), 1u);
    outputs.clear();
    // Nothing was ever played: the worker goes without the clock moving.
    EXPECT_TRUE(eventually([] { return tlyn::softfader_instance_count() == 0; }));
}

TEST_F(SoftFader, AStreamOfANewRateStartsOnceTheOldOneHasBeenHeard) {
    auto& out = open(shared, 1.0, false);
    fill(out, 0.5, 0.5);
    play(shared, 50);
    out.process_samples(stereo(4800, 0.25, 0.25, 48000));
    bool ready = true;
    // While audio of the old rate is still to be heard, the output takes no more of the new one.
    out.update(ready);
    EXPECT_FALSE(ready);
    // Play the old stream out, asking now and then, as the engine does.
    bool drained = false;
    // 400 steps are 4 s of the clock against a buffer of 1 s, so a stream that never drains ends
    // the loop instead of hanging the test.
    for (int step = 0; step < 400 && !drained; ++step) {
        play(shared, 10);
        out.update(drained);
    }
    ASSERT_TRUE(drained);
    fill(out, 0.25, 0.25, 48000);
    ASSERT_TRUE(eventually([&] {
        clock.advance(10);
        for (const auto& b : shared.device()->blocks())
            if (b.format.sample_rate == 48000) return true;
        return false;
    }));
    const auto blocks = shared.device()->blocks();
    double old_audio_end = 0;
    for (const auto& b : blocks) {
        if (b.format.sample_rate == 48000) {
            // played_at_write must have reached the end of the last non-zero frame of the old
            // rate. For frame i / 2 of a block that end is its start plus (i / 2 + 1) / 44100 s.
            EXPECT_GE(b.played_at_write + 1e-9, old_audio_end) << "the old stream was still playing";
            break;
        }
        for (std::size_t i = 0; i < b.samples.size(); i += 2)
            if (b.samples[i] != 0) old_audio_end = b.at + double(i / 2 + 1) / 44100;
    }
    // Shows that nearly the whole second of the old stream was seen; with old_audio_end left at 0
    // the check above would prove nothing.
    EXPECT_GT(old_audio_end, 0.9);
}

TEST_F(SoftFader, AShortStreamStillPrebufferingIsPlayedOutForANewRate) {
    // A tenth of a second is below the quarter of the buffer that starts a
    // stream. The stream of the new rate waits for it to be heard, so it
    // must play now, or the wait never ends.
    auto& out = open(shared, 1.0, false);
    out.process_samples(stereo(4410, 0.5, 0.5));
    out.process_samples(stereo(4800, 0.25, 0.25, 48000));
    // Starts as true so that the false expected below must come from update().
    bool drained = true;
    out.update(drained);
    EXPECT_FALSE(drained) << "the new rate came before the old stream was heard";
    // A failed ASSERT in play() returns from play() alone, so the loop asks for it itself.
    for (int step = 0; step < 400 && !drained && !HasFatalFailure(); ++step) {
        play(shared, 10);
        out.update(drained);
    }
    ASSERT_TRUE(drained) << "the new rate waits on a stream that never plays";
    ASSERT_TRUE(shared.device());
    std::size_t heard = 0;
    for (const auto& b : shared.device()->blocks())
        for (std::size_t i = 0; b.format.sample_rate == 44100 && i < b.samples.size(); i += 2)
            if (b.samples[i] == 0.5) ++heard;
    // Fades are off, so the frames keep their exact level. The count fails both when the end is
    // cut and when frames are played twice.
    EXPECT_EQ(heard, 4410u) << "the short stream was not heard whole";
}

// A latency in seconds that the device is made to report, with words to name the case.
struct failure_case {
    const char* what;
    double latency;
};

TEST_F(SoftFader, AMeaninglessDeviceLatencyFailsTheOwnersNextUpdate) {
    const failure_case cases[] = {
        {"not a number", std::nan("")},
        {"negative", -0.001},
        {"above an hour", 3600.5},
    };
    for (const auto& c : cases) {
        env.console_lines.clear();
        auto& out = open(shared, 1.0, false);
        fill(out, 0.5, 0.5);
        // Waits until the worker has opened its device, which the next line needs.
        play(shared, 20);
        shared.device()->set_latency_override(c.latency);
        // The worker meets the bad latency on its own thread, and the owner learns of it through a
        // later update(), so the call is repeated until it throws.
        EXPECT_TRUE(eventually([&] {
            try {
                bool ready;
                out.update(ready);
                return false;
            } catch (const std::runtime_error&) {
                return true;
            }
        })) << c.what;
        ASSERT_FALSE(env.console_lines.empty()) << c.what;
        EXPECT_NE(env.console_lines.back().find("Soft fader output failed : "), std::string::npos);
        outputs.clear();
        // The clock is left alone here: a failed worker has to end without any more device time.
        ASSERT_TRUE(eventually([] { return tlyn::softfader_instance_count() == 0; })) << c.what;
    }
}

TEST_F(SoftFader, AnExclusiveWorkerKeepsOthersWaitingUntilItRetires) {
    auto& out = open(exclusive, 1.0, false);
    fill(out, 0.5, 0.5);
    play(exclusive, 20);
    std::atomic<bool> returned{false};
    // 99 cannot be mistaken for the expected 0 if the waiter never stores a count.
    std::atomic<std::size_t> instances_at_return{99};
    std::thread waiter([&] {
        tamberlyne_io::abort_callback_impl abort;
        tlyn::softFaderWaitTillReady(abort);
        // Stored before returned is set, so whoever sees returned as true also sees this count.
        instances_at_return = tlyn::softfader_instance_count();
        returned = true;
    });
    play(exclusive, 50);
    // EXPECT and not ASSERT up to the join: leaving the test with the waiter still joinable would
    // end the process.
    EXPECT_FALSE(returned.load());
    outputs.clear();
    EXPECT_TRUE(eventually([&] {
        clock.advance(10);
        return returned.load();
    }));
    waiter.join();
    EXPECT_EQ(instances_at_return.load(), 0u);
}

TEST_F(SoftFader, AWaitForAnExclusiveWorkerEndsByAbort) {
    auto& out = open(exclusive, 1.0, false);
    fill(out, 0.5, 0.5);
    play(exclusive, 20);
    tamberlyne_io::abort_callback_impl abort;
    // Raised before the wait begins, since the wait runs on this same thread and the worker is
    // still alive.
    abort.abort();
    EXPECT_THROW(tlyn::softFaderWaitTillReady(abort), tamberlyne_io::exception_aborted);
}

TEST_F(SoftFader, TheHelperFadesOnlyWhenFadesAreOn) {
    core().add<output_manager>(service_ptr_t<output_manager>(&manager));
    // The mode is the entry's type id as text, and it selects the shared entry for both helpers.
    env.store->setConfigString("core.output.mode", zcl::guid_to_text(shared_type).c_str());
    tamberlyne_io::abort_callback_impl abort;
    {
        output_helper helper(clock);
        helper.set_fades_allowed(true);
        helper.open(abort);
        // One device means no fader between: opening through it would give two, the probe and the
        // worker's own.
        EXPECT_EQ(shared.device_count(), 1u) << "fades off: opened directly";
    }
    // Allowing fades on the helper was not enough above; this setting must be on as well.
    cfg_fades_enabled.set(true);
    output_helper helper(clock);
    helper.set_fades_allowed(true);
    helper.open(abort);
    EXPECT_NE(dynamic_cast<tlyn::output_softfader*>(helper.get_output().get_ptr()), nullptr);
    helper.process_samples(stereo(22050, 0.5, 0.5));
    play(shared, 20);
    // The newest device has the worker's 50 ms buffer, so the audio really goes through the fader.
    EXPECT_EQ(shared.buffers().back(), 0.05);
    // The helper's output is not in the fixture's list, so the helper has to let it go before
    // teardown waits for the workers to end.
    helper.close();
}

} // namespace
