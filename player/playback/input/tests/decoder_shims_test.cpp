/*
 * Checks that DSPs at the front of a chain which a decoder shim can replace are split off, and
 * that replacing them wraps the decoder and reports the shims on the console.
 */
#include <gtest/gtest.h>

#include "player/playback/input/decoder_shims.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

const GUID shimmed = make_guid(40), plain = make_guid(41);

class counting_shim : public decoder_shim {
public:
    GUID replaced_dsp() override { return shimmed; }
    void list_input_guids(std::vector<GUID>&) override {}
    void get_name(zcl::string_base& out) override { out.set_bounded("Gain shim"); }
    // Hands the decoder back untouched, which lets the test pass null and look only at the count.
    service_ptr_t<input_decoder> wrap_decoder(const service_ptr_t<input_decoder>& decoder, void*,
                                              const dsp_preset&, void*) override {
        ++wraps;
        return decoder;
    }
    int wraps = 0;
};

// The set of shimmable DSPs is built once per process, so one test holds it.
TEST(DecoderShims, LeadingShimmableDspsSplitOffAndReplaceTheirDspOnce) {
    scope env;
    service_ptr_t<counting_shim> shim = new service_impl_t<counting_shim>();
    // The shim must be registered before that set is built, or its DSP would not count as
    // shimmable.
    core().add<decoder_shim>(shim);

    dsp_chain_config_impl chain;
    chain.add_item(dsp_preset(shimmed, nullptr, 0), "a");
    chain.add_item(dsp_preset(plain, nullptr, 0), "b");
    chain.add_item(dsp_preset(shimmed, nullptr, 0), "c");
    // Only the leading run moves to front: the plain DSP ends it, so the second shimmed entry
    // stays in rest behind "b".
    auto [front, rest] = tlyn::split_shim_dsps(chain);
    ASSERT_EQ(front.get_count(), 1u);
    ASSERT_EQ(rest.get_count(), 2u);
    EXPECT_STREQ(rest.get_name(0), "b");

    tlyn::shim_dsp_replacement(nullptr, nullptr, front, nullptr);
    tlyn::shim_dsp_replacement(nullptr, nullptr, front, nullptr);
    EXPECT_EQ(shim->wraps, 2);
    EXPECT_EQ(env.console_lines, (std::vector<std::string>{"Using decoder shim instead of DSP: Gain shim"}))
        << "the same line is not repeated";
    // The whole chain names two shimmed DSPs, so the text differs from the last line and is
    // printed.
    tlyn::shim_dsp_replacement(nullptr, nullptr, chain, nullptr);
    ASSERT_EQ(env.console_lines.size(), 2u);
    EXPECT_EQ(env.console_lines[1], "Using decoder shims instead of DSPs: Gain shim, Gain shim");
    core().reset();
}

} // namespace
