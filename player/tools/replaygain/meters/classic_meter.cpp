// The classic ReplayGain meter, its filter table and its result.
#include "player/tools/replaygain/meters/classic_meter.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace {
// Only the rows for 48000 and 44100 Hz are held; every other rate is
// resampled to 48000 Hz before the analysis.
constexpr rg_equal_loudness_record equal_loudness_table[] = {
    {48000,
     {0.038575994352, -0.02160367184185, -0.00123395316851, -0.00009291677959, -0.01655260341619,
      0.02161526843274, -0.02074045215285, 0.00594298065125, 0.00306428023191, 0.00012025322027,
      0.00288463683916},
     {1, -3.84664617118067, 7.81501653005538, -11.34170355132042, 13.05504219327545, -12.28759895145294,
      9.4829380631979, -5.87257861775999, 2.75465861874613, -0.86984376593551, 0.13919314567432},
     {0.98621192462708, -1.97242384925416, 0.98621192462708},
     {1, -1.97223372919527, 0.97261396931306}},
    {44100,
     {0.0541865640643, -0.02911007808948, -0.00848709379851, -0.00851165645469, -0.00834990904936,
      0.02245293253339, -0.02596338512915, 0.01624864962975, -0.00240879051584, 0.00674613682247,
      -0.00187763777362},
     {1, -3.47845948550071, 6.36317777566148, -8.54751527471874, 9.4769360780128, -8.81498681370155,
      6.85401540936998, -4.39470996079559, 2.19611684890774, -0.75104302451432, 0.13149317958808},
     {0.98500175787242, -1.97000351574484, 0.98500175787242},
     {1, -1.96977855582618, 0.9702284756635}},
};

constexpr uint32_t speaker_lfe = 8;
} // namespace

// process_chunk takes null as the sign to resample, so adding a row to the table also makes that
// rate go through the filters directly.
const rg_equal_loudness_record* rg_equal_loudness_find(uint32_t rate) {
    for (const auto& record : equal_loudness_table)
        if (static_cast<uint32_t>(record.sample_rate) == rate) return &record;
    return nullptr;
}

// Adding 99 before the division rounds up: 44100 gives 2205 exactly, while 11025 gives 552 instead
// of 551.
unsigned rg_classic_block_length(unsigned rate) {
    return (rate * 5 + 99) / 100;
}

float rg_classic_result::get_gain() const {
    uint64_t total = 0;
    for (uint32_t count : m_bins)
        total += count;
    if (total == 0) return 0.0f;
    // The level that 95 % of the blocks stay below, from the loud end.
    int64_t target = static_cast<int64_t>(std::ceil(static_cast<double>(total) * (1.0 - 0.95)));
    // The unsigned index is tested before it is lowered, so the loop visits bins 11999 down to 0
    // without wrapping. With 50 blocks target starts at 3, and the loop stops in the bin holding
    // the third loudest block.
    for (std::size_t b = rg_classic_bins; b-- > 0;) {
        target -= m_bins[b];
        // Bins are 0.01 dB wide and b + 1 is the upper edge of bin b. Stopping in bin 7000 gives
        // 64.82 - 70.01 = -5.19 dB.
        if (target <= 0) return static_cast<float>(64.82 - static_cast<double>(b + 1) * 0.01);
    }
    return 64.82f;
}

// Adding the counts makes an album's percentile run over the blocks of all its tracks, which
// averaging the track gains would not do. The type check has to come before the cast, and both
// inputs stay unchanged.
std::unique_ptr<rg_loudness_result> rg_classic_result::merge(const rg_loudness_result& other) const {
    if (other.get_type() != rg_classic_result_type) return nullptr;
    histogram sum = m_bins;
    const auto& more = static_cast<const rg_classic_result&>(other).m_bins;
    for (std::size_t i = 0; i < rg_classic_bins; ++i)
        sum[i] += more[i];
    return std::make_unique<rg_classic_result>(sum);
}

void rg_classic_meter::start_analysis(const audio_chunk_format& format) {
    m_record = rg_equal_loudness_find(format.sample_rate);
    if (!m_record) throw std::runtime_error("ReplayGain initialization error");
    m_channels.assign(format.channels, channel_state{});
    if (format.channel_mask & speaker_lfe) {
        // Channels are interleaved in the order of their mask bits, so the number of bits set
        // below the LFE bit is its index. For a 5.1 mask of 0x3F that is 3. The channel is still
        // filtered, but its zero weight keeps it out of the level.
        const unsigned lfe = std::popcount(format.channel_mask & (speaker_lfe - 1));
        if (lfe < m_channels.size()) m_channels[lfe].weight = 0.0;
    }
    m_weight_sum = 0;
    for (const auto& ch : m_channels)
        m_weight_sum += ch.weight;
    // A stream with no channel other than LFE ends here, since the weight sum later serves as a
    // divisor.
    if (m_weight_sum <= 0) throw std::runtime_error("Invalid channel map data");
    m_block = rg_classic_block_length(format.sample_rate);
    m_missing = m_block;
    m_running.fill(0);
    // Set last, so that a throw above does not leave an analysis marked as running.
    m_analysing = true;
}

void rg_classic_meter::analyse(const audio_chunk& chunk) {
    // The setup uses the format of the chunk that arrives here, which is the resampler's output
    // format when one is in use.
    if (!m_analysing) start_analysis(chunk.get_format());
    const unsigned channels = static_cast<unsigned>(m_channels.size());
    if (chunk.get_channels() != channels) throw std::runtime_error("Invalid channel map data");
    const double* yb = m_record->yule_b;
    const double* ya = m_record->yule_a;
    const double* bb = m_record->butter_b;
    const double* ba = m_record->butter_a;
    const audio_sample* data = chunk.get_data();
    std::size_t frames = chunk.get_sample_count();
    while (frames > 0) {
        // A block may span chunks and a chunk may hold several blocks. At 48000 Hz a block is 2400
        // frames, so a first chunk of 4096 is taken as runs of 2400 and 1696, leaving 704 missing.
        const std::size_t run = std::min<std::size_t>(frames, m_missing);
        for (unsigned c = 0; c < channels; ++c) {
            channel_state& ch = m_channels[c];
            const audio_sample* in = data + c;
            for (std::size_t i = 0; i < run; ++i, in += channels) {
                // Shifting starts at the oldest entry; going the other way would copy the newest
                // value over the whole history.
                for (int k = 10; k > 0; --k)
                    ch.x[k] = ch.x[k - 1];
                ch.x[0] = *in;
                double y1 = 0;
                for (int k = 0; k <= 10; ++k)
                    y1 += yb[k] * ch.x[k];
                // The outputs are not shifted yet, so y[k - 1] is the output k samples back. The
                // leading coefficient is 1 and is skipped.
                for (int k = 1; k <= 10; ++k)
                    y1 -= ya[k] * ch.y[k - 1];
                for (int k = 10; k > 0; --k)
                    ch.y[k] = ch.y[k - 1];
                ch.y[0] = y1;
                // ch.y[0..2] now holds y1 and its two previous values.
                const double y2 =
                    bb[0] * ch.y[0] + bb[1] * ch.y[1] + bb[2] * ch.y[2] - ba[1] * ch.z[0] - ba[2] * ch.z[1];
                // The two previous outputs move only after y2 has used them.
                ch.z[1] = ch.z[0];
                ch.z[0] = y2;
                ch.sum += y2 * y2;
            }
        }
        data += run * channels;
        frames -= run;
        m_missing -= static_cast<unsigned>(run);
        if (m_missing == 0) {
            double val = 0;
            for (auto& ch : m_channels) {
                val += ch.weight * ch.sum;
                // Only the energy starts over with a block. The filter histories run on, so a
                // block boundary causes no new settling of the filters.
                ch.sum = 0;
            }
            // Dividing by the weight sum as well gives the mean square per channel, so the same
            // signal in one channel or in two reaches the same level.
            val /= static_cast<double>(m_block) * m_weight_sum;
            // 2^30 puts full scale on the scale of 16-bit sample values.
            const double level = std::trunc(1000.0 * std::log10(val * 1073741824.0 + 1e-37));
            // The level is in hundredths of a dB. A mean square of 1 gives 9030, while silence
            // gives -37000 because of the small added term, and falls into bin 0. Levels past the
            // end go into the last bin.
            std::size_t bin = 0;
            if (level > 11999.0)
                bin = rg_classic_bins - 1;
            else if (level > 0)
                bin = static_cast<std::size_t>(level);
            ++m_running[bin];
            m_missing = m_block;
        }
    }
}

// The resampler is flushed first because its remaining output still belongs to the running
// analysis. A block not yet full is dropped: its energy never reaches m_running, and the next
// start_analysis clears it.
void rg_classic_meter::finish() {
    if (m_resampler) {
        m_resampler->flush([this](const audio_chunk& out) { analyse(out); });
        m_resampler.reset();
    }
    if (m_analysing) {
        // Sections of different formats add up in one histogram. It stays unset until an analysis
        // has run, which is how finalize knows to return null.
        if (!m_accumulated)
            m_accumulated = m_running;
        else
            for (std::size_t i = 0; i < rg_classic_bins; ++i)
                (*m_accumulated)[i] += m_running[i];
        m_analysing = false;
    }
}

void rg_classic_meter::process_chunk(const audio_chunk& chunk) {
    const audio_chunk_format format = chunk.get_format();
    if (!m_started || format != m_format) {
        // The old format has to be closed before the new one is recorded. This also removes its
        // resampler, so a following section at a table rate goes straight to analyse.
        finish();
        m_started = true;
        m_format = format;
        if (!rg_equal_loudness_find(format.sample_rate)) {
            m_resampler.emplace(m_make_resampler(format.sample_rate, 48000));
        }
    }
    if (m_resampler)
        m_resampler->run(chunk, [this](const audio_chunk& out) { analyse(out); });
    else
        analyse(chunk);
}

std::unique_ptr<rg_loudness_result> rg_classic_meter::finalize() {
    finish();
    m_started = false;
    if (!m_accumulated) return nullptr;
    auto result = std::make_unique<rg_classic_result>(*m_accumulated);
    m_accumulated.reset();
    return result;
}
