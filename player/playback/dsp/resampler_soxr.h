// The program's own resampler DSP, on libsoxr: any rate from 1,000 to
// 1,000,000 Hz to any other, at a quality from 0.0 (quick) to 1.0 (very
// high). Presets: the destination rate (unsigned 32-bit) and the quality
// (32-bit float), little-endian.
#pragma once

#include "sdk/playback/dsp.h"

#include <cstdint>
#include <vector>

struct soxr;

inline constexpr GUID soxr_resampler_dsp_guid = {
    0x8C32C0D1, 0x7EF0, 0x4403, {0x90, 0xC9, 0x10, 0xA0, 0xAF, 0x05, 0x6F, 0xBE}};

inline constexpr unsigned soxr_resampler_min_rate = 1000;
inline constexpr unsigned soxr_resampler_max_rate = 1000000;

// The preset's values; false for a preset of another owner, size or range.
bool soxr_resampler_parse_preset(const dsp_preset& preset, uint32_t& rate, float& quality);
dsp_preset soxr_resampler_make_preset(uint32_t rate, float quality);

// Converts every chunk to the destination rate; a chunk of another rate or
// layout first drains what the old conversion held.
class soxr_resampler_dsp : public dsp_v2 {
public:
    soxr_resampler_dsp(uint32_t rate, float quality);
    ~soxr_resampler_dsp();

    void run(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags) override;
    void run_abortable(dsp_chunk_list* list, const metadb_handle_ptr& track, uint32_t flags,
                       tamberlyne_io::abort_callback& abort) override;
    void flush() override;
    // The audio held inside, in seconds of output.
    double get_latency() override;
    bool need_track_change_mark() override { return false; }

private:
    void open(uint32_t rate, uint32_t channels, uint32_t mask);
    void close();
    // Feeds frames (null: the end of the input) and appends what comes out.
    void process(const float* input, std::size_t frames, std::vector<float>& out);
    void emit(dsp_chunk_list& list, std::size_t at, const std::vector<float>& samples);

    uint32_t m_rate;
    float m_quality;
    soxr* m_soxr = nullptr;
    uint32_t m_in_rate = 0, m_channels = 0, m_mask = 0;
};

// Registered as a DSP entry that answers the resampler interface.
class soxr_resampler_entry : public resampler_entry {
public:
    void get_name(zcl::string_base& out) override;
    bool get_default_preset(dsp_preset& out) override;
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset& preset) override;
    GUID get_guid() override { return soxr_resampler_dsp_guid; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }
    bool is_conversion_supported(unsigned source, unsigned destination) override;
    bool create_preset(dsp_preset& out, unsigned destination, float quality) override;
    float get_priority() override { return 1.0f; }
};
