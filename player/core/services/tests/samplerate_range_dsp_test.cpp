// The sample-rate range DSP over a stand-in resampler that relabels rates
// and holds its last chunk back until it is drained.
#include "player/core/services/samplerate_range_dsp.h"
#include "sdk/playback/resampler.h"
#include "sdk/testing/holding_resampler.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Ties the pieces together: the entry reports this GUID and create_preset stamps it on its
// presets. The last test also uses it as a GUID the range DSP's entry must refuse.
constexpr GUID test_resampler_guid = {0x5EED0001, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

class test_resampler_entry : public resampler_entry {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("Test resampler"); }
    bool get_default_preset(dsp_preset&) override { return false; }
    // The preset's data is the destination rate as four raw bytes, exactly as create_preset wrote
    // them, so 176400 put in there comes back here. A preset with fewer than four bytes must not
    // be passed in. memcpy avoids assuming anything about the alignment of the data.
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override {
        uint32_t rate;
        std::memcpy(&rate, preset.get_data(), 4);
        out = new service_impl_t<tam_testing::holding_resampler>(rate);
        return true;
    }
    GUID get_guid() override { return test_resampler_guid; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }
    bool is_conversion_supported(unsigned, unsigned) override { return true; }
    bool create_preset(dsp_preset& out, unsigned destination, float) override {
        out = dsp_preset(test_resampler_guid, &destination, 4);
        return true;
    }
    float get_priority() override { return 1; }
};

class choice_service : public auto_resampler_service {
public:
    // Records each destination asked for, so a test can tell how often a resampler was chosen and
    // for which rate. The answer is a fresh entry each time and never a refusal.
    bool get_resampler(service_ptr_t<resampler_entry>& out, unsigned, unsigned destination) override {
        asked.push_back(destination);
        out = new service_impl_t<test_resampler_entry>();
        return true;
    }
    void make_chain(dsp_chain_config&, unsigned, unsigned, float) override {}
    void make_chain_ex(dsp_chain_config&, unsigned, unsigned, float, uint32_t) override {}
    std::vector<unsigned> asked;
};

// Builds a mono chunk with every sample set to one value, which lets a test recognise the chunk
// after the DSP has run. With zero frames the loop does nothing and the chunk stays empty.
audio_chunk_impl chunk_at(uint32_t rate, std::size_t frames, double value) {
    audio_chunk_impl chunk;
    chunk.set_sample_rate(rate);
    chunk.set_channels(1, 0x4);
    chunk.set_data_size(frames);
    for (std::size_t i = 0; i < frames; ++i) chunk.get_data()[i] = value;
    chunk.set_sample_count(frames);
    return chunk;
}

// "rate:value" of each chunk.
std::vector<std::string> run_dsp(dsp& range, std::vector<audio_chunk_impl> chunks, uint32_t flags = 0) {
    // The list is both input and output: the DSP edits it in place, and what is left after run()
    // is the result. State such as a held chunk stays in the DSP, so successive calls on one
    // object continue the same stream.
    dsp_chunk_list_impl list;
    for (const audio_chunk_impl& c : chunks) list.add_chunk(c);
    range.run(&list, metadb_handle_ptr(), flags);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.get_count(); ++i) {
        const audio_chunk& c = *list.get_item(i);
        // Tenths are rounded to a whole number to hide floating-point error: 0.3 becomes 3.5, then
        // 3. Sample 0 is read unconditionally, so an empty chunk must not survive the DSP.
        out.push_back(std::to_string(c.get_sample_rate()) + ":" + std::to_string(int(c.get_data()[0] * 10 + 0.5)));
    }
    return out;
}

class SampleRateRange : public ::testing::Test {
protected:
    SampleRateRange() {
        // The fixture keeps its own pointer to the registered service in order to read `asked`
        // later. Members are destroyed in reverse, so the DSP goes before the services it may use.
        core.add(auto_resampler_service::class_guid, service.get_ptr());
        core.add(dsp_entry::class_guid, new service_impl_t<test_resampler_entry>());
        service_ptr_t<samplerate_range_dsp_entry> entry = new service_impl_t<samplerate_range_dsp_entry>();
        EXPECT_TRUE(entry->instantiate(range, dsp_preset(samplerate_range_dsp_guid, nullptr, 0)));
    }
    tam_testing::scoped_test_core_api core;
    service_ptr_t<choice_service> service = new service_impl_t<choice_service>();
    service_ptr_t<dsp> range;
};

TEST(SampleRateRangeTarget, HalvesAboveAndDoublesBelowTheRange) {
    // Halving or doubling repeats until the rate fits: 800000 goes to 400000 and then 200000. Both
    // ends, 1000 and 200000, belong to the range and stay as they are.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {44100, 44100}, {384000, 192000}, {800000, 200000}, {200000, 200000},
        {500, 1000},    {999, 1998},      {352800, 176400}, {1000, 1000},
    };
    for (const auto& [rate, target] : cases) EXPECT_EQ(samplerate_range_target(rate), target) << rate;
}

TEST_F(SampleRateRange, RatesInsidePassAndOthersGoThroughOneResampler) {
    EXPECT_EQ(run_dsp(*range, {chunk_at(44100, 10, 0.1), chunk_at(44100, 10, 0.2)}),
              (std::vector<std::string>{"44100:1", "44100:2"}));
    EXPECT_EQ(range->get_latency(), 0.0);
    EXPECT_TRUE(service->asked.empty());

    // 48000 passes; 352800 is resampled (its last chunk held); back at
    // 48000 the held chunk comes out first.
    EXPECT_EQ(run_dsp(*range, {chunk_at(48000, 10, 0.1), chunk_at(352800, 10, 0.2), chunk_at(352800, 10, 0.3)}),
              (std::vector<std::string>{"48000:1", "176400:2"}));
    EXPECT_GT(range->get_latency(), 0.0);
    // The 0.3 chunk was still inside the resampler; it must precede the 0.4 chunk or the audio
    // would change order.
    EXPECT_EQ(run_dsp(*range, {chunk_at(48000, 10, 0.4)}), (std::vector<std::string>{"176400:3", "48000:4"}));

    // The end of playback drains what the resampler holds. (Rates below
    // 1,000 Hz never reach a DSP: a chain drops such chunks as invalid.)
    EXPECT_EQ(run_dsp(*range, {chunk_at(800000, 10, 0.5)}), (std::vector<std::string>{}));
    EXPECT_EQ(run_dsp(*range, {}, dsp::FLUSH), (std::vector<std::string>{"200000:5"}));
    // Two chunks at 352800 led to a single request for 176400, so the resampler is kept while the
    // rate stays the same.
    EXPECT_EQ(service->asked, (std::vector<unsigned>{176400, 200000}));
}

TEST_F(SampleRateRange, EmptyChunksAreDroppedAndARateOfZeroIsNeverResampled) {
    audio_chunk_impl empty = chunk_at(44100, 0, 0);
    EXPECT_EQ(run_dsp(*range, {empty, chunk_at(44100, 5, 0.7)}), (std::vector<std::string>{"44100:7"}));
    // Doubling zero gives zero again, so a rate of 0 could never be brought into the range.
    audio_chunk_impl no_rate = chunk_at(0, 5, 0.1);
    EXPECT_EQ(run_dsp(*range, {no_rate}), (std::vector<std::string>{}));
}

TEST(SampleRateRangeWithoutResampler, ChunksPassAtTheirOwnRate) {
    // No service is registered with this core, so there is no resampler to find. 384000 lies above
    // the range, yet the chunk comes out unchanged instead of being lost.
    tam_testing::scoped_test_core_api core;
    service_ptr_t<samplerate_range_dsp_entry> entry = new service_impl_t<samplerate_range_dsp_entry>();
    service_ptr_t<dsp> range;
    ASSERT_TRUE(entry->instantiate(range, dsp_preset(samplerate_range_dsp_guid, nullptr, 0)));
    // A preset with another DSP's GUID is refused. The next line still runs the DSP made before,
    // so the refusal must leave `range` usable.
    EXPECT_FALSE(entry->instantiate(range, dsp_preset(test_resampler_guid, nullptr, 0)));
    EXPECT_EQ(run_dsp(*range, {chunk_at(384000, 4, 0.3)}), (std::vector<std::string>{"384000:3"}));
}

} // namespace
