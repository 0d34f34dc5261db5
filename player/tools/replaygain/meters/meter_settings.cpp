// The scanner's measuring settings, its branch of the advanced settings, and
// the creation of resamplers from the installed DSPs.
#include <stdexcept>

#include "player/tools/replaygain/meters/loudness_meter.h"
#include "player/tools/replaygain/meters/meter_settings.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/playback/dsp_chain_config.h"
#include "sdk/playback/resampler.h"

// The defaults of these values match the member initialisers of rg_meter_settings, so a
// default-built struct and a fresh configuration describe the same meter. Keep the two in step.
config_bool_value
    rg_cfg_classic_mode({0x50831BD4, 0x4A6E, 0x4464, {0x89, 0x75, 0x50, 0x12, 0xEA, 0x93, 0xB7, 0x96}},
                        false);
config_bool_value
    rg_cfg_downsample({0x69F5EC49, 0x922D, 0x4DCF, {0xB6, 0xDF, 0xBF, 0xAB, 0xB3, 0x62, 0x95, 0x9D}}, true);
// Holds a whole DSP chain as written by write_chain. While it is empty, downsampling uses the
// automatic resampler.
config_blob_value
    rg_cfg_downsample_dsp({0xDBD69CD5, 0x391F, 0x44C2, {0x9A, 0x62, 0x4A, 0x33, 0xFC, 0xFA, 0x57, 0x26}});
config_bool_value
    rg_cfg_true_peak({0x61E66EBF, 0x79E7, 0x4554, {0xAF, 0x7A, 0x7D, 0xD6, 0x6C, 0x44, 0xAC, 0x50}}, false);
config_int_value
    rg_cfg_true_peak_factor({0xC0606C0F, 0xFDF2, 0x4FD0, {0x8F, 0x3F, 0x3A, 0xD9, 0x74, 0xDC, 0x58, 0x33}},
                            2);
config_blob_value
    rg_cfg_true_peak_dsp({0xC11C5DE4, 0xAE35, 0x4F72, {0x80, 0x7C, 0x31, 0xA6, 0x47, 0x73, 0xDA, 0x92}});

static advconfig_branch_factory g_rg_branch("ReplayGain Scanner", rg_advconfig_branch, advconfig_branch_tools,
                                            0.0);

// The last three numbers are the default of 20 and the limits 2 and 100.
advconfig_integer_range_factory rg_cfg_fail_if_peak_exceeds(
    "Fail when the peak exceeds", "replayGain.failIfPeakExceeds",
    {0x5ED9605A, 0xA753, 0x4F52, {0x8A, 0xAE, 0x0E, 0xBF, 0x9D, 0x4B, 0xB4, 0x0B}}, rg_advconfig_branch, 0.0,
    20, 2, 100);

namespace {
// An outside resampler preferred over the built-in choice when installed.
constexpr GUID preferred_resampler = {
    0x421C3E6E, 0xF642, 0x465D, {0x8D, 0xBD, 0xDE, 0xE5, 0x28, 0x75, 0x61, 0xD6}};

// The presets of a stored chain; an empty or unreadable blob gives none.
std::vector<dsp_preset> read_chain(config_blob_value& value) {
    // This stays empty until the whole blob has been parsed, so a damaged one cannot yield part of
    // a chain.
    std::vector<dsp_preset> presets;
    auto block = value.get();
    if (!block.is_valid() || block->size() == 0) return presets;
    dsp_chain_config_impl chain;
    try {
        chain.set_data(block->data(), block->size());
    } catch (const std::exception&) {
        // An unreadable chain therefore counts as no choice made, and downsampling falls back to
        // the automatic resampler instead of failing the scan.
        return presets;
    }
    for (std::size_t i = 0; i < chain.get_count(); ++i)
        presets.push_back(chain.get_item(i));
    return presets;
}

// Both a refusal and an exception from the DSP come back as null, which rg_downsampling_meter
// takes as a reason to pass the audio on as it is.
service_ptr_t<dsp> instantiate_installed(const dsp_preset& preset) {
    service_ptr_t<dsp> out;
    try {
        if (dsp_entry_instantiate(out, preset)) return out;
    } catch (const std::exception&) {
    }
    return nullptr;
}

// The preset names only the target rate. Both steps have to succeed, and the instance is not
// attempted when no preset could be made.
service_ptr_t<dsp> instance_from(const service_ptr_t<resampler_entry>& entry, unsigned target_rate) {
    dsp_preset preset;
    service_ptr_t<dsp> out;
    if (entry->create_preset(preset, target_rate, 0.0f) && entry->instantiate(out, preset)) return out;
    return nullptr;
}
} // namespace

// Tries two sources in turn, and a preferred resampler that is installed but gives no instance
// still leads on to the second. source_rate matters only to the choosing service.
service_ptr_t<dsp> rg_resampler_create(unsigned source_rate, unsigned target_rate) {
    service_ptr_t<dsp_entry> found;
    service_ptr_t<resampler_entry> preferred;
    // The entry found by GUID must also offer the resampler interface, since instance_from needs
    // its create_preset.
    if (dsp_entry_find(found, preferred_resampler) && found->service_query_t(preferred)) {
        if (auto out = instance_from(preferred, target_rate)) return out;
    }
    service_ptr_t<resampler_entry> best;
    if (service_ptr_t<auto_resampler_service> chooser;
        std_api_try_get(chooser) && chooser->get_resampler(best, source_rate, target_rate)) {
        if (auto out = instance_from(best, target_rate)) return out;
    }
    // Throwing instead of returning null matters to the meters: they put the result straight into
    // an rg_dsp_pipe, which calls it without a check.
    throw std::runtime_error("Could not create resampler");
}

namespace {
// The counterpart of read_chain. An empty list is stored too and replaces the earlier chain, which
// is how a user's choice returns to automatic.
void write_chain(config_blob_value& value, const std::vector<dsp_preset>& presets) {
    dsp_chain_config_impl chain;
    for (const dsp_preset& p : presets)
        chain.add_item(p);
    const std::vector<uint8_t> data = chain.get_data();
    value.set(data.data(), data.size());
}
} // namespace

// The peak limit is not stored here, as it belongs to the advanced settings, and the two factories
// are code rather than configuration. Changing peak_limit in the struct therefore has no lasting
// effect.
void rg_meter_options_write(const rg_meter_settings& options) {
    rg_cfg_classic_mode.set(options.classic_mode);
    rg_cfg_downsample.set(options.downsample);
    write_chain(rg_cfg_downsample_dsp, options.downsample_chain);
    rg_cfg_true_peak.set(options.true_peak);
    rg_cfg_true_peak_factor.set(options.true_peak_factor);
    write_chain(rg_cfg_true_peak_dsp, options.true_peak_chain);
}

// The result is a copy, so a meter built from it keeps its settings when the configuration changes
// during a scan.
rg_meter_settings rg_meter_settings_read() {
    rg_meter_settings s;
    s.classic_mode = rg_cfg_classic_mode.get();
    s.downsample = rg_cfg_downsample.get();
    s.downsample_chain = read_chain(rg_cfg_downsample_dsp);
    s.true_peak = rg_cfg_true_peak.get();
    s.true_peak_factor = rg_cfg_true_peak_factor.get();
    s.true_peak_chain = read_chain(rg_cfg_true_peak_dsp);
    // The advanced setting is a whole number, so the limit moves in steps of 1 although the field
    // is a float.
    s.peak_limit = static_cast<float>(rg_cfg_fail_if_peak_exceeds.get_static_instance().get_value());
    // Real DSPs enter only through these two functions, so a caller can build a meter with others
    // by filling in the struct itself.
    s.make_resampler = rg_resampler_create;
    s.instantiate_dsp = instantiate_installed;
    return s;
}
