// The choice among the installed resamplers by the user's preference
// ("core.resamplerPreference": names separated by semicolons), the chain
// that converts one format into another, and the automatic resampler DSP
// that converts whatever arrives to one target format.
#pragma once

#include "sdk/playback/dsp_chain.h"

#include <memory>
#include "sdk/playback/resampler.h"

#include <string>
#include <vector>

namespace auto_resampler {

// The preference names: the text split at ";", each lower-cased without
// trailing spaces; empty names dropped.
std::vector<std::string> preference_list(const std::string& setting);
// The normalised form of one name.
std::string normalise_name(const std::string& name);

// The automatic resampler's preset values; zeros for data of another size.
struct preset_values {
    uint32_t rate = 0;
    uint32_t mask = 0; // 0 keeps the layout
    float quality = 0;
};
preset_values parse_preset(const dsp_preset& preset);
dsp_preset make_preset(const preset_values& values);

// The chain converting source to destination rate (0 keeps it) and source to
// destination layout (0 keeps it): with fewer channels out than in the mixer
// comes first, otherwise after the resampler. A source mask of 0 counts as
// two channels. Throws std::runtime_error when no resampler accepts the
// conversion.
void build_chain(dsp_chain_config& out, unsigned source, unsigned destination, float quality, uint32_t source_mask,
                 uint32_t destination_mask);

} // namespace auto_resampler

class auto_resampler_service_impl : public auto_resampler_service_v3 {
public:
    bool get_resampler(service_ptr_t<resampler_entry>& out, unsigned source, unsigned destination) override;
    void make_chain(dsp_chain_config& out, unsigned source, unsigned destination, float quality) override;
    void make_chain_ex(dsp_chain_config& out, unsigned source, unsigned destination, float quality,
                       uint32_t destination_mask) override;
};

// Converts every chunk to the preset's rate and layout, rebuilding its inner
// chain whenever the input format changes.
class auto_resampler_dsp : public dsp_v2 {
public:
    explicit auto_resampler_dsp(const auto_resampler::preset_values& target) : m_target(target) {}

    void run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) override;
    void run_abortable(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                       tamberlyne_io::abort_callback& abort) override;
    void flush() override;
    double get_latency() override { return m_latency; }
    bool need_track_change_mark() override { return false; }

private:
    struct format {
        uint32_t rate = 0, channels = 0, mask = 0;
        bool operator==(const format&) const = default;
    };
    static format format_of(const audio_chunk& chunk);

    auto_resampler::preset_values m_target;
    format m_input;
    // Made anew for each format, so that the old chain never sees new audio.
    std::unique_ptr<dsp_manager> m_inner = std::make_unique<dsp_manager>();
    double m_latency = 0;
};

class auto_resampler_entry : public dsp_entry_hidden {
public:
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override;
    GUID get_guid() override { return auto_resampler_dsp_guid; }
};
