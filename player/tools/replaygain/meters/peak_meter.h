// Peak meters: the largest absolute sample of a track, measured on the
// samples as they are or on an upsampled copy (true peak). A peak above the
// limit fails the track as corrupt.
#pragma once
#include <memory>
#include <optional>

#include "player/tools/replaygain/meters/loudness_meter.h"

class rg_peak_meter {
public:
    virtual ~rg_peak_meter() = default;
    // Throws tamberlyne_io::exception_io_data when the peak passes the limit.
    virtual void process_chunk(const audio_chunk& chunk) = 0;
    virtual float get_peak() = 0;
    virtual void reset() = 0;

protected:
    explicit rg_peak_meter(float limit) : m_limit(limit) {}
    // Takes the chunk's largest absolute sample into the peak.
    void measure(const audio_chunk& chunk);
    double m_peak = 0.0;
    const float m_limit;
};

class rg_sample_peak_meter final : public rg_peak_meter {
public:
    explicit rg_sample_peak_meter(float limit) : rg_peak_meter(limit) {}
    void process_chunk(const audio_chunk& chunk) override { measure(chunk); }
    float get_peak() override { return static_cast<float>(m_peak); }
    void reset() override { m_peak = 0.0; }
};

// Measures after a resampler to rate x factor.
class rg_oversampled_peak_meter final : public rg_peak_meter {
public:
    rg_oversampled_peak_meter(float limit, unsigned factor, rg_resampler_factory make_resampler)
        : rg_peak_meter(limit), m_factor(factor), m_make_resampler(std::move(make_resampler)) {}
    void process_chunk(const audio_chunk& chunk) override;
    float get_peak() override;
    void reset() override;

private:
    void flush();
    const unsigned m_factor;
    rg_resampler_factory m_make_resampler;
    unsigned m_rate = 0;
    std::optional<rg_dsp_pipe> m_resampler;
    bool m_holds_data = false;
};

// Measures after a user-chosen DSP chain.
class rg_dsp_peak_meter final : public rg_peak_meter {
public:
    rg_dsp_peak_meter(float limit, std::vector<service_ptr_t<dsp>> chain)
        : rg_peak_meter(limit), m_chain(std::move(chain)) {}
    void process_chunk(const audio_chunk& chunk) override;
    float get_peak() override;
    void reset() override;

private:
    void run(const audio_chunk* chunk, uint32_t flags);
    std::vector<service_ptr_t<dsp>> m_chain;
    dsp_chunk_list_impl m_list;
    bool m_holds_data = false;
};

std::unique_ptr<rg_peak_meter> rg_peak_meter_create(const rg_meter_settings& settings);
