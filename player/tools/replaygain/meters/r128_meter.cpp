// The EBU R128 loudness meter and its result.
#include "player/tools/replaygain/meters/r128_meter.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace {
// -70 LUFS: 10^((-70 + 0.691) / 10).
constexpr double absolute_gate = 1.1724653045822981e-7;
// 10 / ln(10), so that ln(x) times this equals 10 * log10(x): ln(0.01) gives -20.
constexpr double ln_to_db = 4.3429448190325175;

constexpr uint32_t speaker_front_centre = 4;
constexpr uint32_t surround_positions = 16 | 32 | 64 | 128 | 256 | 512 | 1024;
} // namespace

// Clears the lowest set bit index times, then judges the lowest one left. With mask 63 and index
// 4, bits 1, 2, 4 and 8 go, 48 remains, its lowest bit is 16 and the weight is 1.41. Index 3 stops
// at bit 8, which has no weight and returns 0.
double rg_r128_channel_weight(uint32_t channel_mask, unsigned channels, unsigned index) {
    // The n-th channel sits at the n-th set bit of the mask.
    uint32_t mask = channel_mask;
    for (unsigned i = 0; i < index && mask != 0; ++i)
        mask &= mask - 1;
    // More channels than mask bits: the surplus channels do not count towards loudness.
    if (mask == 0) return 0.0;
    const uint32_t position = mask & (~mask + 1);
    if (position == 1 || position == 2) return 1.0;
    // A lone centre channel counts double, as if the same signal came from both left and right.
    if (position == speaker_front_centre) return channels == 1 ? 2.0 : 1.0;
    if (position & surround_positions) return 1.41;
    return 0.0;
}

// Applies the relative gate alone; the meter has already dropped blocks under the absolute one.
// For 0.01, 0.01 and 0.0001 the mean is 0.0067 and the threshold 0.00067, so the last is dropped
// and the result is -20 - 0.691 = -20.691.
double rg_r128_integrated_loudness(const std::vector<double>& energies) {
    if (energies.empty()) return std::nan("");
    double sum = 0;
    for (double e : energies)
        sum += e;
    const double threshold = 0.1 * (sum / static_cast<double>(energies.size()));
    double gated = 0;
    std::size_t count = 0;
    for (double e : energies) {
        if (e >= threshold) {
            gated += e;
            ++count;
        }
    }
    if (count == 0) return std::nan("");
    return std::log(gated / static_cast<double>(count)) * ln_to_db - 0.691;
}

float rg_r128_result::get_gain() const {
    if (m_energies.empty()) return rg_gain_unset;
    const double loudness = rg_r128_integrated_loudness(m_energies);
    // The comparison is false for NaN, which leaves the gain unset.
    if (!(loudness > -666000000.0 && loudness < 666000000.0)) return rg_gain_unset;
    // The gain is the distance to the reference: a loudness of -20.691 gives +2.691 dB.
    return static_cast<float>(-18.0 - loudness);
}

std::unique_ptr<rg_loudness_result> rg_r128_result::merge(const rg_loudness_result& other) const {
    if (other.get_type() != rg_r128_result_type) return nullptr;
    // Album loudness is gated over the blocks of every track together.
    std::vector<double> both = m_energies;
    // The cast relies on the type check above; another result type has no block energies to read.
    const auto& more = static_cast<const rg_r128_result&>(other).m_energies;
    both.insert(both.end(), more.begin(), more.end());
    return std::make_unique<rg_r128_result>(std::move(both));
}

void rg_r128_meter::start(const audio_chunk_format& format) {
    m_format = format;
    m_started = true;
    const double rate = format.sample_rate;
    // K-weighting, designed for the actual rate by the bilinear transform:
    // a high-shelf stage followed by a high-pass stage.
    const double k1 = std::tan(std::numbers::pi * 1681.974450955533 / rate);
    // In the shelf stage built from these, the gain is 1 at frequency zero and vh, about 4 dB, at
    // half the sample rate.
    const double vh = 1.5848647011308556, vbq = 1.7799278940417869, inv_q1 = 1.414076664088621;
    const double a0 = 1 + k1 * inv_q1 + k1 * k1;
    const double pb0 = (vh + vbq * k1 + k1 * k1) / a0;
    const double pb1 = 2 * (k1 * k1 - vh) / a0;
    const double pb2 = (vh - vbq * k1 + k1 * k1) / a0;
    const double pa1 = 2 * (k1 * k1 - 1) / a0;
    const double pa2 = (1 - k1 * inv_q1 + k1 * k1) / a0;
    const double k2 = std::tan(std::numbers::pi * 38.13547087602444 / rate);
    const double inv_q2 = 1.9986927057725021;
    const double d = 1 + k2 * inv_q2 + k2 * k2;
    const double ra1 = 2 * (k2 * k2 - 1) / d;
    const double ra2 = (1 - k2 * inv_q2 + k2 * k2) / d;
    // Both stages are multiplied out into one fourth-order filter, so each sample needs a single
    // pass. The high-pass numerator is 1, -2, 1, which is where the factors of 2 come from.
    m_b[0] = pb0;
    m_b[1] = pb1 - 2 * pb0;
    m_b[2] = pb0 - 2 * pb1 + pb2;
    m_b[3] = pb1 - 2 * pb2;
    m_b[4] = pb2;
    m_a[0] = 1;
    m_a[1] = pa1 + ra1;
    m_a[2] = pa1 * ra1 + pa2 + ra2;
    m_a[3] = pa1 * ra2 + pa2 * ra1;
    m_a[4] = pa2 * ra2;

    m_channels.assign(format.channels, channel_state{});
    for (unsigned c = 0; c < format.channels; ++c)
        m_channels[c].weight = rg_r128_channel_weight(format.channel_mask, format.channels, c);
    m_length = rg_r128_sub_block_length(format.sample_rate);
    m_missing = m_length;
    // The first block needs four full sub-blocks. m_accumulated is not cleared here, because it
    // carries the blocks of earlier formats in the same track.
    m_countdown = 4;
    m_slot = 0;
    m_blocks.clear();
}

void rg_r128_meter::close_format() {
    // An unfinished sub-block is dropped, and no block spans a format change, since start rebuilds
    // the ring and filter state.
    m_accumulated.insert(m_accumulated.end(), m_blocks.begin(), m_blocks.end());
    m_blocks.clear();
    m_started = false;
}

void rg_r128_meter::close_sub_block() {
    // Blocks are 400 ms long and start every 100 ms: one second at 48000 Hz makes ten sub-blocks
    // of 4800 frames and closes seven blocks, the first after the fourth sub-block.
    if (--m_countdown == 0) {
        double energy = 0;
        for (const auto& ch : m_channels)
            energy += ch.weight * (ch.ring[0] + ch.ring[1] + ch.ring[2] + ch.ring[3]);
        // Each ring entry is a sum of squares over m_length frames, so this turns the four sums
        // into a mean.
        energy /= 4.0 * m_length;
        if (energy >= absolute_gate) m_blocks.push_back(energy);
        // Every later sub-block closes a block of the last four.
        m_countdown = 1;
    }
    // The next slot holds the oldest sub-block. It must be zeroed, because process_chunk adds to
    // it, possibly over several chunks.
    m_slot = (m_slot + 1) % 4;
    for (auto& ch : m_channels)
        ch.ring[m_slot] = 0;
    m_missing = m_length;
}

void rg_r128_meter::process_chunk(const audio_chunk& chunk) {
    const audio_chunk_format format = chunk.get_format();
    if (!m_started || format != m_format) {
        if (m_started) close_format();
        start(format);
    }
    const unsigned channels = format.channels;
    const audio_sample* data = chunk.get_data();
    std::size_t frames = chunk.get_sample_count();
    const double b0 = m_b[0], b1 = m_b[1], b2 = m_b[2], b3 = m_b[3], b4 = m_b[4];
    const double a1 = m_a[1], a2 = m_a[2], a3 = m_a[3], a4 = m_a[4];
    while (frames > 0) {
        // Never runs past the end of a sub-block: at 48000 Hz a first chunk of 10000 frames is
        // taken as 4800, 4800 and 400, leaving 4400 missing for the next chunk.
        const std::size_t run = std::min<std::size_t>(frames, m_missing);
        for (unsigned c = 0; c < channels; ++c) {
            channel_state& ch = m_channels[c];
            double w1 = ch.w[0], w2 = ch.w[1], w3 = ch.w[2], w4 = ch.w[3];
            double sum = 0;
            const audio_sample* in = data + c;
            for (std::size_t i = 0; i < run; ++i, in += channels) {
                // One history of four intermediate values serves both the feedback and the
                // feedforward part; it is written back after the run so the filter continues
                // seamlessly across chunks.
                const double w = *in - a1 * w1 - a2 * w2 - a3 * w3 - a4 * w4;
                const double y = b0 * w + b1 * w1 + b2 * w2 + b3 * w3 + b4 * w4;
                w4 = w3;
                w3 = w2;
                w2 = w1;
                w1 = w;
                sum += y * y;
            }
            ch.w = {w1, w2, w3, w4};
            ch.ring[m_slot] += sum;
        }
        data += run * channels;
        frames -= run;
        m_missing -= static_cast<unsigned>(run);
        if (m_missing == 0) close_sub_block();
    }
}

std::unique_ptr<rg_loudness_result> rg_r128_meter::finalize() {
    // Leaves the meter not started and without blocks, so the next chunk begins a new measurement.
    if (m_started) close_format();
    return std::make_unique<rg_r128_result>(std::exchange(m_accumulated, {}));
}
