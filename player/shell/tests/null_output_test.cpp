/*
 * Checks an output that plays nothing but consumes audio at the pace of a clock. The tests feed
 * chunks of known length, move a hand-driven clock and read back latency, readiness and progress,
 * so the timing results do not depend on real time. The fixture swaps the global core API for a
 * test registry and must put it back afterwards. Most tests drive the output directly; the last
 * one first selects it in a configuration store and then goes through the output helper.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "player/core/config/config_store.h"
#include "player/playback/output/output_helper.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/shell/null_output.h"
#include "sdk/service/abort_callback.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/console.h"
#include "sdk/testing/test_core_api.h"

namespace {

using tlyn::null_output;
using tlyn::null_output_entry;

// Time moves only when the test moves it.
class manual_clock final : public tlyn::output_clock {
public:
    uint64_t now_ms() override { return m_ms.load(); }
    // advance_ms does not notify the condition variable, so the wait wakes every real millisecond
    // to look at the condition and the manual time again. The result is done(), so reaching the
    // deadline first gives false.
    bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms,
                    const std::function<bool()>& done) override {
        while (!done() && m_ms.load() < deadline_ms)
            cv.wait_for(lock, std::chrono::milliseconds(1));
        return done();
    }
    void advance_ms(uint64_t ms) { m_ms += ms; }

private:
    // Atomic because a waiting thread may read the time while the test advances it.
    std::atomic<uint64_t> m_ms{50000};
};

class recording_sink : public console_sink {
public:
    // A negative length means the text is zero-terminated; otherwise exactly that many characters
    // are kept.
    void print(const char* text, std::ptrdiff_t length) override {
        lines.emplace_back(text, length < 0 ? std::strlen(text) : std::size_t(length));
    }
    std::vector<std::string> lines;
};

// A registry with a console that keeps its lines, and, for the tests that
// open through the output helper, a configuration store selecting the null
// output.
class NullOutput : public ::testing::Test {
protected:
    // Saves the global API pointer before replacing it, so the destructor can restore whatever was
    // there.
    NullOutput() {
        m_saved = g_core_api;
        g_core_api = &core;
        services_available = true;
        core.add<console_sink>(service_ptr_t<console_sink>(&sink));
    }
    // The registry lets go of its services first, while the fixture members they refer to still
    // exist. The configuration folder goes last, after the store that uses it has been released.
    ~NullOutput() override {
        core.clear();
        store.release();
        g_core_api = m_saved;
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // Called only by tests that open through the helper. A failed ASSERT here leaves just this
    // function, not the calling test.
    void select_null_output() {
        char pattern[] = "/tmp/tam_null_output_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        core.profile_path = folder;
        config_store_impl::options opts;
        opts.folder = folder;
        // Runs posted work at once on the calling thread, so no queue has to be drained.
        opts.poster = [](std::function<void()> fn) { fn(); };
        store = new service_impl_t<config_store_impl>(opts);
        core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        core.add<output_manager>(service_ptr_t<output_manager>(&manager));
        core.add<output_entry>(service_ptr_t<output_entry>(&entry));
        store->setConfigString("core.output.mode", zcl::guid_to_text(tlyn::null_output_entry_guid).c_str());
        store->setConfigString("core.output.device",
                               zcl::guid_to_text(tlyn::null_output_device_guid).c_str());
        // One second of buffer, the figure behind the limits of 1.0 and 1.1 s in the helper test.
        store->setConfigInt("core.output.buffer.ms", 1000);
    }

    // At 1000 samples per second one sample lasts one millisecond, so 0.1 s becomes 100 samples
    // and the sums in the tests stay easy to follow.
    static audio_chunk_impl seconds_of_audio(double seconds) {
        audio_chunk_impl chunk;
        audio_chunk_set_data(chunk, nullptr, static_cast<std::size_t>(seconds * 1000), {1000, 1, 4});
        return chunk;
    }

    // Declared before entry, which is constructed with a reference to it.
    manual_clock clock;
    tam_testing::test_core_api core;
    service_impl_single_t<recording_sink> sink;
    service_impl_single_t<null_output_entry> entry{clock};
    service_impl_single_t<output_manager_impl> manager;
    service_ptr_t<config_store_impl> store;
    std::string folder;

private:
    core_api_interface* m_saved = nullptr;
};

TEST_F(NullOutput, TheTypeOffersOneDeviceAndMayBeFaded) {
    // Copies each name, since the callback gets a pointer and a length that may be negative for
    // zero-terminated text.
    struct collect : output_device_enum_callback {
        void on_device(const GUID& device, const char* name, std::ptrdiff_t length) override {
            devices.push_back(device);
            names.emplace_back(length < 0 ? std::string(name) : std::string(name, std::size_t(length)));
        }
        std::vector<GUID> devices;
        std::vector<std::string> names;
    } found;
    entry.enum_devices(found);
    ASSERT_EQ(found.devices.size(), 1u);
    EXPECT_EQ(found.devices[0], tlyn::null_output_device_guid);
    EXPECT_EQ(found.names[0], "No output");
    EXPECT_EQ(entry.get_guid(), tlyn::null_output_entry_guid);
    EXPECT_EQ(output_entry_config_flags(entry), 0x50u);
}

TEST_F(NullOutput, TenSecondsWithAOneSecondBufferWaitForNineSecondsOfClock) {
    service_impl_single_t<null_output> out(1.0, clock);
    bool ready = false;
    out.update(ready);
    EXPECT_TRUE(ready) << "stopped: always ready";
    for (int i = 0; i < 10; ++i)
        out.process_samples(seconds_of_audio(1.0));
    // 10 s queued minus 8.999 s played leaves 1.001 s, just over the 1 s buffer, so the output is
    // not ready. One more millisecond brings it to exactly 1.0 s, which counts as ready.
    clock.advance_ms(8999);
    out.update(ready);
    EXPECT_FALSE(ready);
    EXPECT_NEAR(out.get_latency(), 1.001, 1e-9);
    EXPECT_TRUE(out.is_progressing());
    clock.advance_ms(1);
    out.update(ready);
    EXPECT_TRUE(ready);
}

TEST_F(NullOutput, APauseHoldsTheLatency) {
    service_impl_single_t<null_output> out(1.0, clock);
    out.process_samples(seconds_of_audio(3.0));
    clock.advance_ms(500);
    out.pause(true);
    const double held = out.get_latency();
    // 3.0 s queued less 0.5 s played. The 5 s that pass during the pause must not count, so one
    // second after resuming 1.5 s remain.
    EXPECT_NEAR(held, 2.5, 1e-9);
    for (int i = 0; i < 5; ++i) {
        clock.advance_ms(1000);
        EXPECT_NEAR(out.get_latency(), held, 1e-9);
    }
    out.pause(false);
    clock.advance_ms(1000);
    EXPECT_NEAR(out.get_latency(), 1.5, 1e-9);
}

TEST_F(NullOutput, StarvingReportsOnceAndPlaysOnFromWhereItStopped) {
    service_impl_single_t<null_output> out(1.0, clock);
    out.process_samples(seconds_of_audio(1.0));
    // Two seconds more than the queued audio lasts, so the output has run dry when the latency is
    // next read.
    clock.advance_ms(3000);
    EXPECT_EQ(out.get_latency(), 0.0);
    EXPECT_FALSE(out.is_progressing());
    clock.advance_ms(2000);
    EXPECT_EQ(out.get_latency(), 0.0);
    ASSERT_EQ(sink.lines.size(), 1u) << "at most one line per 10 seconds";
    EXPECT_NE(sink.lines[0].find("interrupted"), std::string::npos);
    // New audio starts from now, not from where the clock ran to.
    out.process_samples(seconds_of_audio(2.0));
    EXPECT_NEAR(out.get_latency(), 2.0, 1e-9);
    clock.advance_ms(500);
    EXPECT_NEAR(out.get_latency(), 1.5, 1e-9);
    clock.advance_ms(8000);
    // Called for its side effect: reading the latency is what notices that the audio ran out.
    // Since the first report 2000 + 500 + 8000 = 10500 ms have passed, so a second line is due.
    out.get_latency();
    EXPECT_EQ(sink.lines.size(), 2u) << "10 seconds after the first line another may come";
}

TEST_F(NullOutput, RunningDryReadsExactlyEmptyUntilNewAudio) {
    // Tenths of a second do not add up exactly in binary. Each time the
    // audio has played out, the latency must read 0, not a rounding residue
    // that would keep a waiting player from ever seeing the end of the
    // stream: a tenth at a time, each played out before the next comes.
    service_impl_single_t<null_output> out(1.0, clock);
    audio_chunk_impl tenth;
    audio_chunk_set_data(tenth, nullptr, 4410, {44100, 1, 4});
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        out.process_samples(tenth);
        // Between 101 and 250 ms, varied from step to step, so each 100 ms chunk has fully played
        // out but by a different margin.
        clock.advance_ms(101 + (step * 37) % 150);
        EXPECT_EQ(out.get_latency(), 0.0);
        // Read twice because the first read may itself change the state; the second must still
        // give exactly 0.
        EXPECT_EQ(out.get_latency(), 0.0);
        EXPECT_FALSE(out.is_progressing());
    }
    out.process_samples(tenth);
    EXPECT_NEAR(out.get_latency(), 0.1, 1e-9);
}

TEST_F(NullOutput, APauseAcrossAFlushCountsFromTheFlush) {
    service_impl_single_t<null_output> out(1.0, clock);
    out.process_samples(seconds_of_audio(2.0));
    out.pause(true);
    clock.advance_ms(4000);
    out.flush();
    EXPECT_FALSE(out.is_progressing());
    EXPECT_EQ(out.get_latency(), 0.0);
    // Chunks may come a while after the flush; the gap is not heard twice.
    clock.advance_ms(1000);
    // Arrives 1 s after the flush and while still paused. Neither that second nor the next 250 ms
    // may be taken off the 2 s, and only the 750 ms after resuming count, leaving 1.25 s.
    out.process_samples(seconds_of_audio(2.0));
    clock.advance_ms(250);
    out.pause(false);
    // Paused from the flush on: the restarted clock has not moved yet.
    EXPECT_NEAR(out.get_latency(), 2.0, 1e-9);
    clock.advance_ms(750);
    EXPECT_NEAR(out.get_latency(), 1.25, 1e-9);
}

TEST_F(NullOutput, ThroughTheOutputHelperChunksGoAtTheClocksPace) {
    select_null_output();
    // Uses the same clock as the registered entry, so helper and output agree on the time.
    output_helper helper(clock);
    tamberlyne_io::abort_callback_impl abort;
    helper.open(abort);
    ASSERT_TRUE(helper.is_open());
    // Feed 100 ms chunks while the helper says ready, for 5 s of clock.
    double fed = 0;
    // The first pass fills the buffer with eleven chunks, 1.1 s. Each of the 50 later passes makes
    // room for one more.
    for (int step = 0; step <= 50; ++step) {
        while (helper.update(0)) {
            helper.process_samples(seconds_of_audio(0.1));
            fed += 0.1;
        }
        const double heard = step * 0.1;
        // Never more than the buffer (plus the chunk that crossed it) ahead.
        EXPECT_LE(fed - heard, 1.1 + 1e-9) << step;
        EXPECT_GE(fed - heard, 1.0 - 1e-9) << step;
        clock.advance_ms(100);
    }
    // 5.0 s heard by the last pass plus the 1.1 s held ahead.
    EXPECT_NEAR(fed, 6.1, 1e-6);
}

} // namespace
