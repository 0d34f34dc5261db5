// The dither quantiser of integer output and the stored noise-shaping
// filters it uses.
#include "player/playback/output/pcm_dither.h"

#include <algorithm>
#include <cmath>

#include "platform/shared/bugcheck.h"

namespace tlyn {

namespace {

// The published Shibata and low-Shibata noise-shaping filters, negated. The
// 32000 and 22050 Hz sets keep their first 16 taps; the low 44100 Hz set has
// 15, and its 16th stays 0.
constexpr float shibata_48000[16] = {
    -2.87207293510437f,    5.041323184967041f,   -6.244299411773682f,  5.848398685455322f,
    -3.706754207611084f,   1.0495119094848633f,  1.1830236911773682f,  -2.1126792430877686f,
    1.9094531536102295f,   -0.9991308450698853f, 0.17090806365013123f, 0.32615602016448975f,
    -0.39127644896507263f, 0.2687646150588989f,  -0.0976761057972908f, 0.023473845794796944f,
};

constexpr float shibata_44100[20] = {
    -2.6773197650909424f, 4.830892562866211f,   -6.570110321044922f,   7.4572014808654785f,
    -6.726327419281006f,  4.848165035247803f,   -2.0412089824676514f,  -0.7006359100341797f,
    2.95375657081604f,    -4.080038547515869f,  4.184521675109863f,    -3.331181287765503f,
    2.117992639541626f,   -0.879302978515625f,  0.031759146600961685f, 0.4238278865814209f,
    -0.4788210391998291f, 0.35490813851356506f, -0.1749683916568756f,  0.06090816855430603f,
};

constexpr float shibata_37800[16] = {
    -1.6335992813110352f,  2.261549234390259f,    -2.407702922821045f,  2.634171724319458f,
    -2.144036293029785f,   1.8153258562088013f,   -1.0816224813461304f, 0.703026533126831f,
    -0.15991993248462677f, -0.04154951870441437f, 0.2941657602787018f,  -0.25183168053627014f,
    0.27766478061676025f,  -0.15785403549671173f, 0.10165894031524658f, -0.016833892092108727f,
};

constexpr float shibata_32000[16] = {
    -0.8211855292320251f,  1.0063692331314087f,  -0.6234196424484253f,  1.0447187423706055f,
    -0.6453251242637634f,  0.8761513233184814f,  -0.5221975445747375f,  0.6743426322937012f,
    -0.44954317808151245f, 0.5255749821662903f,  -0.34567299485206604f, 0.39618203043937683f,
    -0.26791760325431824f, 0.28936097025871277f, -0.1883765310049057f,  0.19097308814525604f,
};

constexpr float shibata_22050[16] = {
    -0.056581053882837296f, 0.5695690512657166f,  0.40727734565734863f,  0.33870288729667664f,
    0.29810553789138794f,   0.19039161503314972f, 0.16510021686553955f,  0.1346815973520279f,
    0.09663376957178116f,   0.0810491293668747f,  0.06495305895805359f,  0.054459091275930405f,
    0.04337870702147484f,   0.03660014271736145f, 0.026256965473294258f, 0.01878620684146881f,
};

constexpr float low_shibata_48000[16] = {
    -2.3925774097442627f, 3.4350297451019287f,   -3.185370922088623f,   1.8117271661758423f,
    0.2012477070093155f,  -1.4759907722473145f,  1.7210904359817505f,   -0.9774670004844666f,
    0.13790138065814972f, 0.38185903429985046f,  -0.27421241998672485f, -0.06658421456813812f,
    0.35223302245140076f, -0.37672343850135803f, 0.23964276909828186f,  -0.06867482513189316f,
};

constexpr float low_shibata_44100[16] = {
    -2.0833916664123535f,  3.0418450832366943f,  -3.204789876937866f,  2.757192611694336f,
    -1.4978630542755127f,  0.34275946021080017f, 0.7173374891281128f,  -1.073705792427063f,
    1.0225815773010254f,   -0.5664999485015869f, 0.20968692004680634f, 0.06537853181362152f,
    -0.10322438180446625f, 0.06744202226400375f, 0.00495197344571352f,
};
// The index is the d chosen by setup: 0 has no taps, 1 to 5 follow the order of g_filter_rates,
// and 6 and 7 are the low variants for 48000 and 44100 Hz. The first number of each entry is its
// filter order and must not exceed the length of its table, since shaping_sum reads that many
// taps.
const pcm_shaping_filter g_filters[8] = {
    {0, 8, nullptr},        {16, 18, shibata_48000}, {20, 27, shibata_44100},     {16, 8, shibata_37800},
    {16, 8, shibata_32000}, {16, 8, shibata_22050},  {16, 10, low_shibata_48000}, {16, 9, low_shibata_44100},
};

// The rates with a Shibata filter, in the order of the filter index d.
constexpr uint32_t g_filter_rates[5] = {48000, 44100, 37800, 32000, 22050};

} // namespace

const pcm_shaping_filter& pcm_shaping_filter_of(unsigned d) {
    // An index of 8 or more falls back to the entry without a filter instead of reading past the
    // table.
    return g_filters[d < 8 ? d : 0];
}

// The noise is scaled down for the types that feed their error back; the plain type and unknown
// values keep the full amplitude.
float pcm_dither_amplitude(int type) {
    switch (type) {
    case pcm_dither_shibata:
    case pcm_dither_low_shibata:
        return 0.7f;
    case pcm_dither_first_order:
        return 0.9f;
    default:
        return 1.0f;
    }
}

// Fills the generator's state by repeated multiplication modulo 2^32, so seed 1 gives 1, 69069 and
// so on. The seed must not be 0: every word would be 0, and next would then return nothing else.
pcm_random::pcm_random(uint32_t seed) {
    m_state[0] = seed;
    for (std::size_t i = 1; i < m_state.size(); ++i)
        m_state[i] = m_state[i - 1] * 69069u;
}

uint32_t pcm_random::next() {
    constexpr std::size_t n = 624, m = 397;
    // The Mersenne Twister step: all 624 words are renewed in place once they are used up, and the
    // calls in between only read the next one. The loop must run upwards, because later words
    // build on ones already renewed in the same pass.
    if (m_index >= n) {
        for (std::size_t i = 0; i < n; ++i) {
            const uint32_t y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % n] & 0x7FFFFFFFu);
            m_state[i] = m_state[(i + m) % n] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        }
        m_index = 0;
    }
    uint32_t y = m_state[m_index++];
    // These shifts and masks scramble only the returned copy; the stored word has to stay as it is
    // for the next renewal.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void pcm_dither_channel::setup(uint32_t sample_rate, unsigned bits, int type, float amplitude) {
    unsigned rate_index = 0;
    // The index is one-based so that 0 can mean a rate without a filter: 48000 gives 1, 44100
    // gives 2 and 22050 gives 5.
    for (unsigned i = 0; i < 5; ++i)
        if (g_filter_rates[i] == sample_rate) rate_index = i + 1;
    unsigned d = 0;
    // The order of these tests matters: rate index 0 is handled first, so the low variant's test
    // for 2 or less can only mean 1 or 2. At 44100 Hz Shibata picks filter 2 and low Shibata 7; at
    // 32000 Hz both pick 4; at 96000 Hz both become first order.
    if ((type == pcm_dither_shibata || type == pcm_dither_low_shibata) && rate_index == 0) {
        type = pcm_dither_first_order;
    } else if (type == pcm_dither_low_shibata && rate_index <= 2) {
        d = rate_index + 5;
    } else if (type == pcm_dither_shibata || type == pcm_dither_low_shibata) {
        d = rate_index;
    }
    m_type = type;
    m_d = d;
    m_amplitude = amplitude;
    const pcm_shaping_filter& filter = pcm_shaping_filter_of(d);
    if (d != 0) {
        // quantise writes history slots up to twice the order less one, so an order of 20 reaches
        // index 39. A larger order stops the program here rather than writing further.
        if (filter.order > 20) uBugCheck();
        m_order = filter.order;
        m_taps = filter.taps;
        // Errors left from an earlier stream must not leak into the new one, so the state of the
        // chosen mode is cleared.
        m_history.fill(0);
    } else {
        m_order = 0;
        m_taps = nullptr;
        m_previous_error = 0;
    }
    // The limits are in integer steps: 16 bits give -32768 to 32767. Samples passed to quantise
    // must already be scaled to that range.
    m_minimum = -std::ldexp(1.0f, static_cast<int>(bits) - 1);
    m_maximum = std::ldexp(1.0f, static_cast<int>(bits) - 1) - 1;
    m_position = 0;
    // Uses the type after the fallback above, so a Shibata request at an unsupported rate ends up
    // as first order.
    if (type == pcm_dither_plain) {
        m_quantiser = plain;
        m_peak = 1;
    } else {
        m_quantiser = d != 0 ? shaped : first_order;
        m_peak = filter.peak_factor;
    }
}

int32_t pcm_dither_channel::quantise(double sample, pcm_random& random) {
    const float raw = static_cast<float>(sample);
    const float x = raw == raw ? std::clamp(raw, m_minimum, m_maximum) : 0.0f; // NaN is silence
    // Both numbers are drawn before the mode is looked at, so each sample uses up two draws in
    // every mode, even for NaN input.
    const double r1 = random.uniform();
    const double r2 = random.uniform();
    // The difference of two uniform draws is centred on zero and triangular, so small offsets are
    // likelier than large ones.
    const float noise = static_cast<float>((r1 - r2) * m_amplitude);
    float result;
    switch (m_quantiser) {
    case plain:
        // Clamped before rounding, so noise cannot push a sample near full scale past the limit.
        result = std::nearbyint(std::clamp(x + noise, m_minimum, m_maximum));
        break;
    case first_order: {
        // Carries the last rounding error into the next sample. With no noise and a constant 10.3,
        // the first result is 10 with error -0.3; the next target is 10.6, giving 11 with error
        // 0.4; then 9.9 gives 10. The average stays close to 10.3.
        const float target = x - m_previous_error;
        const float v = std::floor(target + noise + 0.5f);
        if (v < m_minimum || v > m_maximum) {
            // After clipping, the error measures the overshoot rather than rounding, so it is
            // dropped instead of being carried on.
            m_previous_error = 0;
            result = std::clamp(v, m_minimum, m_maximum);
        } else {
            // The error is measured against the target without noise, so it holds the added dither
            // as well as the rounding.
            m_previous_error = v - target;
            result = v;
        }
        break;
    }
    case shaped:
    default: {
        // The taps are stored negated, so the weighted errors are added here, where the
        // first-order branch subtracts its one error.
        const float target = x + shaping_sum();
        const float v = std::floor(target + noise + 0.5f);
        if (v >= m_minimum && v <= m_maximum) {
            // Steps backwards through a ring so that the newest error comes first. With order 16,
            // position 0 moves to 15.
            m_position = (m_position + m_order - 1) % m_order;
            // Each error is written twice, one order apart, for example to slots 15 and 31. A full
            // run of errors can then be read from any position without wrapping.
            m_history[m_position] = m_history[m_position + m_order] = v - target;
            result = v;
        } else {
            // A clipped sample's error says nothing about the signal: the
            // filter would keep pushing against the limit.
            m_history.fill(0);
            result = std::clamp(v, m_minimum, m_maximum);
        }
        break;
    }
    }
    return static_cast<int32_t>(std::clamp(result, m_minimum, m_maximum));
}

// Pairs the first tap with the latest error and later taps with older ones. It relies on the
// doubled history, since it reads m_order slots in a row from m_position.
float pcm_dither_channel::shaping_sum() const {
    float s = 0;
    for (unsigned j = 0; j < m_order; ++j)
        s += m_taps[j] * m_history[m_position + j];
    return s;
}

// Looks at the whole history array, not just the slots the current order uses. It holds right
// after setup selects a filter, and again after a shaped sample clips.
bool pcm_dither_channel::history_is_clear() const {
    return std::all_of(m_history.begin(), m_history.end(), [](float v) { return v == 0; });
}

} // namespace tlyn
