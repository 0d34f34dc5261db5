// Loudness and peak measurement of decoded audio, turned into ReplayGain
// values. The meters are pure computation on chunks: they decode nothing and
// write nothing. Each meter belongs to one scanning object and is used by one
// thread at a time; results are immutable once made and may be handed between
// threads without locking.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/playback/dsp.h"

class audio_chunk;

// The gain a meter reports when it has nothing to say.
inline constexpr float rg_gain_unset = -1000.0f;

inline constexpr GUID rg_r128_result_type = {
    0xC50D00E7, 0x037A, 0x4ED5, {0xA9, 0x1E, 0xA5, 0x04, 0x6C, 0x16, 0xBC, 0x90}};
inline constexpr GUID rg_classic_result_type = {
    0xFBEB6AB9, 0xB324, 0x40B2, {0xB7, 0x80, 0xDC, 0x97, 0x26, 0x6B, 0x88, 0xCF}};

// The accumulated loudness of one track, or of several merged into an album.
class rg_loudness_result {
public:
    virtual ~rg_loudness_result() = default;
    // Gain in dB towards the reference loudness; rg_gain_unset when unknown.
    virtual float get_gain() const = 0;
    virtual GUID get_type() const = 0;
    // A new result covering both; null when other is of another type.
    virtual std::unique_ptr<rg_loudness_result> merge(const rg_loudness_result& other) const = 0;
};

class rg_loudness_meter {
public:
    virtual ~rg_loudness_meter() = default;
    // Throws std::runtime_error for a channel layout or rate it cannot
    // analyse, or when a needed resampler cannot be made.
    virtual void process_chunk(const audio_chunk& chunk) = 0;
    // The result so far (null when nothing was measured); the meter starts
    // over afterwards.
    virtual std::unique_ptr<rg_loudness_result> finalize() = 0;
};

// Makes a resampler instance converting source_rate to target_rate. Throws
// std::runtime_error when none can be made.
using rg_resampler_factory = std::function<service_ptr_t<dsp>(unsigned source_rate, unsigned target_rate)>;

// Finds an installed DSP by the owner of a stored preset and instantiates
// it; null when it is missing or refuses the preset.
using rg_dsp_instantiator = std::function<service_ptr_t<dsp>(const dsp_preset& preset)>;

// The settings a meter is built from, read once when it is created.
struct rg_meter_settings {
    bool classic_mode = false;
    bool downsample = true;
    // The stored downsampling chain's presets (empty: automatic).
    std::vector<dsp_preset> downsample_chain;
    bool true_peak = false;
    int64_t true_peak_factor = 2;
    std::vector<dsp_preset> true_peak_chain;
    float peak_limit = 20.0f;
    rg_resampler_factory make_resampler;
    rg_dsp_instantiator instantiate_dsp;
};

// Reads the scanner's configuration values, with the installed resamplers
// and DSPs behind the two factories. Any thread.
rg_meter_settings rg_meter_settings_read();
// Stores the options of the scanner's preferences: classic mode, the
// downsampling and true-peak switches, the true-peak factor and both chains.
void rg_meter_options_write(const rg_meter_settings& options);

// The resampler for a pair of rates: the preferred outside resampler when
// installed, else the resampler-choosing service's best. Throws
// std::runtime_error when neither gives an instance.
service_ptr_t<dsp> rg_resampler_create(unsigned source_rate, unsigned target_rate);

std::unique_ptr<rg_loudness_meter> rg_loudness_meter_create(const rg_meter_settings& settings);

// Runs chunks through a resampler or DSP chain and hands every output chunk
// on. Used by the downsampling, classic and true-peak meters.
class rg_dsp_pipe {
public:
    explicit rg_dsp_pipe(service_ptr_t<dsp> instance) : m_dsp(std::move(instance)) {}
    template <typename F> void run(const audio_chunk& chunk, F&& sink) {
        run_list(&chunk, 0);
        drain(sink);
    }
    template <typename F> void flush(F&& sink) {
        run_list(nullptr, dsp::FLUSH);
        drain(sink);
    }

private:
    void run_list(const audio_chunk* chunk, uint32_t flags);
    template <typename F> void drain(F& sink) {
        for (std::size_t i = 0; i < m_list.get_count(); ++i)
            sink(*m_list.get_item(i));
        while (m_list.get_count() > 0)
            m_list.remove_by_index(m_list.get_count() - 1);
    }
    service_ptr_t<dsp> m_dsp;
    dsp_chunk_list_impl m_list;
};
