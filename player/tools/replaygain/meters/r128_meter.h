// Integrated loudness after ITU-R BS.1770: K-weighting, 400 ms blocks
// overlapping by 75 %, the absolute gate at -70 LUFS and the relative gate
// 10 LU below the mean of what passed it. The reference is -18 LUFS.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

#include "player/tools/replaygain/meters/loudness_meter.h"
#include "sdk/playback/audio_chunk.h"

// The sub-block length for a rate: a tenth of a second, rounded.
inline unsigned rg_r128_sub_block_length(unsigned rate) {
    return (rate + 5) / 10;
}

// The weight of channel index of a stream with the given layout.
double rg_r128_channel_weight(uint32_t channel_mask, unsigned channels, unsigned index);

// The integrated loudness of block energies; NaN when no block passes.
double rg_r128_integrated_loudness(const std::vector<double>& energies);

class rg_r128_result final : public rg_loudness_result {
public:
    explicit rg_r128_result(std::vector<double> energies) : m_energies(std::move(energies)) {}
    float get_gain() const override;
    GUID get_type() const override { return rg_r128_result_type; }
    std::unique_ptr<rg_loudness_result> merge(const rg_loudness_result& other) const override;
    const std::vector<double>& energies() const { return m_energies; }

private:
    std::vector<double> m_energies;
};

class rg_r128_meter final : public rg_loudness_meter {
public:
    void process_chunk(const audio_chunk& chunk) override;
    std::unique_ptr<rg_loudness_result> finalize() override;

private:
    struct channel_state {
        double weight = 0;
        std::array<double, 4> w{}; // filter history, newest first
        std::array<double, 4> ring{};
    };
    void start(const audio_chunk_format& format);
    void close_format();
    void close_sub_block();

    bool m_started = false;
    audio_chunk_format m_format;
    std::vector<channel_state> m_channels;
    double m_b[5] = {};
    double m_a[5] = {};
    unsigned m_length = 0;
    unsigned m_missing = 0;
    unsigned m_countdown = 4;
    unsigned m_slot = 0;
    std::vector<double> m_blocks;
    std::vector<double> m_accumulated;
};
