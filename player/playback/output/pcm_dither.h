// Dither and noise shaping for integer output: the per-channel quantiser with
// its stored shaping filters, and the random generator that feeds it. One
// state per channel and converter; owned by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tlyn {

// 1 plain triangular dither; 2 triangular with first-order error feedback;
// 3 Shibata noise shaping; 4 low Shibata where the rate has one.
enum pcm_dither_type : int {
    pcm_dither_plain = 1,
    pcm_dither_first_order = 2,
    pcm_dither_shibata = 3,
    pcm_dither_low_shibata = 4,
};

// A stored shaping filter: taps already negated so that the error feedback
// is a plain sum.
struct pcm_shaping_filter {
    unsigned order;
    float peak_factor;
    const float* taps;
};
// d = 1 to 7; d = 0 (no filter) gives order 0 and peak factor 8.
const pcm_shaping_filter& pcm_shaping_filter_of(unsigned d);
// Noise amplitude in LSB given to channels set up under a type.
float pcm_dither_amplitude(int type);

// MT19937 seeded as a linear-congruential fill of its 624 words from one
// seed word.
class pcm_random {
public:
    explicit pcm_random(uint32_t seed);
    uint32_t next();
    // A uniform value in [0, 1).
    double uniform() { return next() * (1.0 / 4294967296.0 + 1.0 / 18446744073709551616.0); }

private:
    std::array<uint32_t, 624> m_state;
    std::size_t m_index = 624;
};

class pcm_dither_channel {
public:
    enum quantiser { plain, first_order, shaped };

    void setup(uint32_t sample_rate, unsigned bits, int type, float amplitude);
    // One sample (already in LSB units, x = sample x 2^(bits-1) x scale);
    // returns the integer within [minimum, maximum].
    int32_t quantise(double x, pcm_random& random);

    int type() const { return m_type; }
    unsigned filter() const { return m_d; }
    unsigned order() const { return m_order; }
    float amplitude() const { return m_amplitude; }
    float peak_factor() const { return m_peak; }
    quantiser kind() const { return m_quantiser; }
    // What the shaping filter adds to the next sample.
    float shaping_sum() const;
    // Whether every stored error is 0.
    bool history_is_clear() const;

private:
    std::array<float, 40> m_history{}; // the window of order values, stored twice
    unsigned m_position = 0;
    unsigned m_order = 0;
    unsigned m_d = 0;
    int m_type = pcm_dither_plain;
    float m_minimum = 0;
    float m_maximum = 0;
    float m_amplitude = 1;
    float m_previous_error = 0;
    const float* m_taps = nullptr;
    float m_peak = 1;
    quantiser m_quantiser = plain;
};

} // namespace tlyn
