// Keeps content above 48000 Hz out of the loudness analysis by resampling it
// first, so that inaudible high frequencies do not move the value.
#pragma once
#include <memory>
#include <optional>

#include "player/tools/replaygain/meters/loudness_meter.h"
#include "sdk/playback/audio_chunk.h"

class rg_downsampling_meter final : public rg_loudness_meter {
public:
    // chain: the stored downsampling chain; one preset names the DSP to use,
    // anything else means the automatic resampler to 44100 Hz.
    rg_downsampling_meter(std::unique_ptr<rg_loudness_meter> inner, std::vector<dsp_preset> chain,
                          rg_resampler_factory make_resampler, rg_dsp_instantiator instantiate_dsp);
    void process_chunk(const audio_chunk& chunk) override;
    std::unique_ptr<rg_loudness_result> finalize() override;

private:
    void flush();
    std::unique_ptr<rg_loudness_meter> m_inner;
    std::vector<dsp_preset> m_chain;
    rg_resampler_factory m_make_resampler;
    rg_dsp_instantiator m_instantiate_dsp;
    bool m_started = false;
    audio_chunk_format m_format;
    std::optional<rg_dsp_pipe> m_resampler;
};
