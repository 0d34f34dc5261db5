#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/playback/output/output_format_adapter.h"
#include "sdk/playback/dsp.h"
#include "sdk/testing/holding_resampler.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;
using output_fakes::fake_output;
using namespace output_fakes;

namespace {

// What the stand-in automatic resampler was asked.
struct resampler_log {
    std::vector<std::vector<uint8_t>> presets;
    std::vector<uint32_t> run_flags;
};

// Makes holding resamplers for the automatic resampler's presets.
class test_resampler_entry : public dsp_entry {
public:
    explicit test_resampler_entry(resampler_log& log) : m_log(log) {}
    void get_name(zcl::string_base& out) override { out.set_bounded("Resampler"); }
    bool get_default_preset(dsp_preset&) override { return false; }
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override {
        const auto* bytes = static_cast<const uint8_t*>(preset.get_data());
        m_log.presets.emplace_back(bytes, bytes + preset.get_data_size());
        uint32_t rate = 0;
        // A preset shorter than four bytes leaves the rate at 0 instead of reading past its end.
        if (preset.get_data_size() >= 4) std::memcpy(&rate, bytes, 4);
        out = new service_impl_t<tam_testing::holding_resampler>(rate, &m_log.run_flags);
        return true;
    }
    GUID get_guid() override { return output_resampler_dsp_guid; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }

private:
    resampler_log& m_log;
};

class OutputFormatAdapter : public ::testing::Test {
protected:
    // The members, though declared further down, are built before this body runs, so the entry can
    // keep a reference to log.
    OutputFormatAdapter() { core().add<dsp_entry>(new service_impl_t<test_resampler_entry>(log)); }
    // The core is reset while log still exists, because members are destroyed only after this
    // body.
    ~OutputFormatAdapter() override { core().reset(); }

    // The forced format is set before wrapping, as wrap() decides from it whether an adapter is
    // needed; 0 forces nothing. The inner member keeps a second reference, so a test can steer and
    // read the fake behind the adapter.
    output::ptr wrap(unsigned rate, uint32_t mask) {
        inner = new service_impl_t<fake_output>();
        inner->forced_rate = rate;
        inner->forced_mask = mask;
        return output_format_adapter::wrap(inner);
    }

    scope env;
    resampler_log log;
    service_ptr_t<fake_output> inner;
};

TEST_F(OutputFormatAdapter, AnOutputThatForcesNothingIsNotWrapped) {
    output::ptr out = wrap(0, 0);
    EXPECT_EQ(out.get_ptr(), inner.get_ptr());
}

TEST_F(OutputFormatAdapter, ChunksInTheForcedFormatPassWithoutAChain) {
    output::ptr out = wrap(48000, 0x3);
    out->process_samples(chunk_of(100, 48000));
    out->process_samples(chunk_of(50, 48000));
    EXPECT_EQ(inner->samples, 150u);
    EXPECT_TRUE(log.presets.empty());
}

TEST_F(OutputFormatAdapter, AnotherRateStartsTheResamplerWithItsPreset) {
    output::ptr out = wrap(48000, 0);
    // Already at 48000 Hz, these 100 samples go straight through; the next 100, at 44100 Hz, start
    // the one resampler logged.
    out->process_samples(chunk_of(100, 48000));
    out->process_samples(chunk_of(100, 44100));
    ASSERT_EQ(log.presets.size(), 1u);
    const std::vector<uint8_t> expected = {0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(log.presets[0], expected);
    // The resampler holds the chunk back; the next one pushes it out.
    EXPECT_EQ(inner->samples, 100u);
    // The 30 samples push out the 100 held ones, giving 100 + 100 = 200, and are then held
    // themselves.
    out->process_samples(chunk_of(30, 44100));
    EXPECT_EQ(inner->samples, 200u);
    // Held audio counts in the latency.
    inner->latency = 0.5;
    // The 30 held samples came in at 44100 Hz but count at the forced rate, 30 / 48000 = 0.000625
    // s.
    EXPECT_NEAR(out->get_latency(), 0.5 + 30.0 / 48000, 1e-9);
}

TEST_F(OutputFormatAdapter, TheForcedMaskAcceptsSubsetsOnly) {
    {
        output::ptr out = wrap(0, 0x3);
        try {
            // Mask 0x7 has the bit 0x4, which 0x3 lacks. Either call may raise the error, so both
            // stand inside the try block.
            out->process_samples(chunk_of(10, 44100, 0x7));
            out->force_play();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Expected channel mask that fits 0x3, got 0x7");
        }
    }
    output::ptr out = wrap(0, 0x3);
    out->process_samples(chunk_of(10, 44100, 0x1));
    EXPECT_NO_THROW(out->force_play());
    EXPECT_EQ(inner->samples, 10u);
}

TEST_F(OutputFormatAdapter, AfterFlushTheNextChunkDecidesAfresh) {
    output::ptr out = wrap(48000, 0);
    // The cast is valid because a forced rate makes wrap() return an adapter and not the inner
    // output.
    auto* adapter = static_cast<output_format_adapter*>(out.get_ptr());
    out->process_samples(chunk_of(100, 44100));
    EXPECT_TRUE(adapter->is_converting());
    // Flushing drops the 100 samples held by the resampler, so the count at the end is 100 and not
    // 200.
    out->flush();
    EXPECT_FALSE(adapter->is_converting());
    out->process_samples(chunk_of(100, 48000));
    EXPECT_FALSE(adapter->is_converting());
    EXPECT_EQ(inner->samples, 100u);
}

TEST_F(OutputFormatAdapter, ForcePlayReleasesTheChainsAudioBeforeTheDevicesForcePlay) {
    output::ptr out = wrap(48000, 0);
    out->process_samples(chunk_of(100, 44100));
    EXPECT_EQ(inner->samples, 0u);
    out->force_play();
    EXPECT_EQ(inner->samples, 100u);
    std::vector<std::string> order;
    for (const auto& c : inner->calls()) {
        if (c.name == "process_samples" || c.name == "force_play") order.push_back(c.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"process_samples", "force_play"}));
    EXPECT_EQ(log.run_flags.back(), static_cast<uint32_t>(dsp::FLUSH));
}

TEST_F(OutputFormatAdapter, ABusyDeviceKeepsTheConvertedAudioWaiting) {
    output::ptr out = wrap(48000, 0);
    inner->ready = false;
    out->process_samples(chunk_of(100, 44100));
    // The device takes nothing yet, so both the converted audio and the force_play have to wait in
    // the adapter.
    out->force_play();
    bool ready = true;
    out->update(ready);
    EXPECT_FALSE(ready);
    EXPECT_EQ(inner->count("force_play"), 0u);
    inner->ready = true;
    out->update(ready);
    EXPECT_TRUE(ready);
    EXPECT_EQ(inner->samples, 100u);
    EXPECT_EQ(inner->count("force_play"), 1u);
}

TEST_F(OutputFormatAdapter, AnEmptyAdapterReportsTheWrappedLatency) {
    output::ptr out = wrap(44100, 0);
    inner->latency = 0.375;
    inner->progressing_latency = 0.25;
    EXPECT_EQ(out->get_latency(), 0.375);
    double latency = 0, progressing = 0;
    static_cast<output_v8*>(out.get_ptr())->get_latency_pair(latency, progressing);
    EXPECT_EQ(latency, 0.375);
    EXPECT_EQ(progressing, 0.25);
}

// A resampler that keeps every chunk until the chain is flushed, then hands
// them all on at its rate.
class hold_all_resampler : public dsp {
public:
    explicit hold_all_resampler(uint32_t rate) : m_rate(rate) {}
    // Moves the list's chunks into m_held and leaves the list empty, so nothing goes downstream
    // until a run with FLUSH puts them back in their order of arrival.
    void run(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t flags) override {
        for (std::size_t i = 0; i < list->get_count(); ++i)
            m_held.add_chunk(*list->get_item(i));
        list->remove_all();
        if ((flags & dsp::FLUSH) == 0) return;
        for (std::size_t i = 0; i < m_held.get_count(); ++i) {
            audio_chunk* out = list->insert_item(list->get_count());
            audio_chunk_set_data(*out, m_held.get_item(i)->get_data(), m_held.get_item(i)->get_sample_count(),
                                 m_held.get_item(i)->get_format());
            // Only the rate changes, not the sample count, so the duration does: 4410 samples last
            // 0.091875 s at 48000 Hz and 0.1 s at 44100 Hz.
            out->set_sample_rate(m_rate);
        }
        m_held.remove_all();
    }
    void flush() override { m_held.remove_all(); }
    double get_latency() override { return m_held.get_duration(); }
    bool need_track_change_mark() override { return false; }

private:
    uint32_t m_rate;
    dsp_chunk_list_impl m_held;
};

class hold_all_entry : public test_resampler_entry {
public:
    using test_resampler_entry::test_resampler_entry;
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override {
        uint32_t rate = 0;
        std::memcpy(&rate, preset.get_data(), 4);
        out = new service_impl_t<hold_all_resampler>(rate);
        return true;
    }
};

class OutputFormatAdapterQueued : public ::testing::Test {
protected:
    OutputFormatAdapterQueued() { core().add<dsp_entry>(new service_impl_t<hold_all_entry>(log)); }
    ~OutputFormatAdapterQueued() override { core().reset(); }
    scope env;
    resampler_log log;
};

TEST_F(OutputFormatAdapterQueued, QueuedChunksAddTheirDurationToTheFirstValueOnly) {
    service_ptr_t<fake_output> inner = new service_impl_t<fake_output>();
    inner->forced_rate = 44100;
    output::ptr out = output_format_adapter::wrap(inner);
    auto* adapter = static_cast<output_format_adapter*>(out.get_ptr());
    inner->latency = 0.5;
    inner->progressing_latency = 0.125;
    out->process_samples(chunk_of(4410, 48000));
    out->process_samples(chunk_of(4410, 48000));
    // The chain holds both: its latency counts.
    EXPECT_NEAR(out->get_latency(), 0.5 + 2 * 4410.0 / 48000, 1e-9);
    // Flushed at the end while the device is busy: both wait in the queue,
    // converted to 44100 Hz, and the chain holds nothing.
    inner->ready = false;
    // The chain empties into the queue, where 2 * 4410 / 44100 gives 0.2 s in place of the 0.18375
    // s counted before.
    out->force_play();
    EXPECT_EQ(inner->samples, 0u);
    EXPECT_NEAR(adapter->queued_duration(), 0.2, 1e-9);
    EXPECT_NEAR(out->get_latency(), 0.5 + 0.2, 1e-9);
    double latency = 0, progressing = 0;
    adapter->get_latency_pair(latency, progressing);
    EXPECT_NEAR(latency, 0.5 + 0.2, 1e-9);
    EXPECT_EQ(progressing, 0.125);
}

TEST(OutputFormatAdapterQueue, AChunkWithoutARateAddsNothing) {
    dsp_chunk_list_impl queue;
    audio_chunk_impl known = chunk_of(4, 44100);
    audio_chunk_impl unknown = chunk_of(4, 44100);
    // A rate of 0 gives no duration to compute, so only the known chunk counts.
    unknown.set_sample_rate(0);
    queue.add_chunk(known);
    queue.add_chunk(unknown);
    EXPECT_NEAR(queue.get_duration(), 4.0 / 44100, 1e-12);
}

} // namespace
