// Classic ReplayGain loudness: an equal-loudness filter, 50 ms RMS blocks and
// the 95th percentile of a histogram of their levels.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "player/tools/replaygain/meters/loudness_meter.h"
#include "sdk/playback/audio_chunk.h"

// One rate's filters: the order-10 Yule-Walker equal-loudness filter and the
// order-2 Butterworth high-pass.
struct rg_equal_loudness_record {
    int32_t sample_rate;
    double yule_b[11];
    double yule_a[11];
    double butter_b[3];
    double butter_a[3];
};

// Searched by exact rate from the first record; null for other rates.
const rg_equal_loudness_record* rg_equal_loudness_find(uint32_t rate);

// The block length for a rate: 50 ms, rounded up.
unsigned rg_classic_block_length(unsigned rate);

inline constexpr std::size_t rg_classic_bins = 12000;

class rg_classic_result final : public rg_loudness_result {
public:
    using histogram = std::array<uint32_t, rg_classic_bins>;
    explicit rg_classic_result(const histogram& bins) : m_bins(bins) {}
    float get_gain() const override;
    GUID get_type() const override { return rg_classic_result_type; }
    std::unique_ptr<rg_loudness_result> merge(const rg_loudness_result& other) const override;

private:
    histogram m_bins;
};

class rg_classic_meter final : public rg_loudness_meter {
public:
    // make_resampler serves rates outside the filter table.
    explicit rg_classic_meter(rg_resampler_factory make_resampler)
        : m_make_resampler(std::move(make_resampler)) {}
    void process_chunk(const audio_chunk& chunk) override;
    std::unique_ptr<rg_loudness_result> finalize() override;

private:
    struct channel_state {
        double weight = 1.0;
        double x[11] = {}; // Yule-Walker inputs, newest first
        double y[11] = {}; // Yule-Walker outputs
        double z[3] = {};  // Butterworth outputs
        double sum = 0;
    };
    void finish();
    void start_analysis(const audio_chunk_format& format);
    void analyse(const audio_chunk& chunk);

    rg_resampler_factory m_make_resampler;
    bool m_started = false;
    audio_chunk_format m_format;
    std::optional<rg_dsp_pipe> m_resampler;
    // The analysis running on the current format.
    bool m_analysing = false;
    const rg_equal_loudness_record* m_record = nullptr;
    std::vector<channel_state> m_channels;
    double m_weight_sum = 0;
    unsigned m_block = 0;
    unsigned m_missing = 0;
    rg_classic_result::histogram m_running{};
    std::optional<rg_classic_result::histogram> m_accumulated;
};
