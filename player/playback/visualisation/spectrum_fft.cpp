// The radix-2 transform, its plan and window, and the two magnitude forms.
#include "player/playback/visualisation/spectrum_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/zcl/exceptions.h"

namespace tlyn {

namespace {

using complex_f = std::complex<float>;

bool is_power_of_two(std::size_t n) {
    // A power of two has a single set bit, so clearing the lowest one leaves zero: 8 & 7 is 0,
    // while 6 & 5 is 4. The n >= 2 test refuses 0 and 1, which would otherwise pass.
    return n >= 2 && (n & (n - 1)) == 0;
}

// The samples of in that its sample count and channels promise are present.
void check_buffer(const audio_chunk& in) {
    const std::size_t needed = in.get_sample_count() * in.get_channels();
    // A chunk with no samples or no channels needs nothing and passes even with a null buffer. 64
    // frames of two channels need 128 values, so a buffer of 100 throws.
    if (needed > 0 && (in.get_data() == nullptr || in.get_data_size() < needed))
        throw zcl::exception_invalid_params();
}

// One butterfly: the sum stays, the difference turns by the twiddle.
inline void butterfly(complex_f& a, complex_f& b, complex_f w) {
    // Both differences are taken before a is overwritten, since a is a reference to the value they
    // read.
    const float dr = a.real() - b.real();
    const float di = a.imag() - b.imag();
    a = complex_f(a.real() + b.real(), a.imag() + b.imag());
    b = complex_f(dr * w.real() - di * w.imag(), dr * w.imag() + di * w.real());
}

inline float magnitude(complex_f v) {
    return std::sqrt(v.real() * v.real() + v.imag() * v.imag());
}

} // namespace

// Sums go to the first half, which then yields the even bins, and turned differences to the
// second, which yields the odd ones. Each half-size transform needs every second twiddle of its
// parent, hence the doubled stride: for n = 8 the levels read entries 0 to 3, then 0 and 2, then
// 0.
void fft_butterfly(std::size_t n, complex_f* x, const complex_f* w, std::size_t stride) {
    for (;;) {
        const std::size_t h = n / 2;
        std::size_t j = 0;
        if (h >= 4) {
            for (; j + 4 <= h; j += 4) {
                butterfly(x[j], x[j + h], w[j * stride]);
                butterfly(x[j + 1], x[j + 1 + h], w[(j + 1) * stride]);
                butterfly(x[j + 2], x[j + 2 + h], w[(j + 2) * stride]);
                butterfly(x[j + 3], x[j + 3 + h], w[(j + 3) * stride]);
            }
        }
        // With a power of two this loop does work only when h is 1 or 2; larger halves are used up
        // by the groups of four.
        for (; j < h; ++j)
            butterfly(x[j], x[j + h], w[j * stride]);
        // Only h == 1 ends the descent, so n must be a power of two of at least 2.
        if (h == 1) return;
        fft_butterfly(h, x, w, stride * 2);
        // The second half, in place of a second recursive call.
        x += h;
        n = h;
        stride *= 2;
    }
}

void spectrum_fft_plan::build_plan(std::size_t n) {
    // The size is cleared first and set last, so an allocation that throws midway leaves no
    // half-built plan that run() would take as ready.
    m_size = 0;
    m_twiddles.clear();
    m_swaps.clear();
    m_twiddles.resize(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        m_twiddles[k] = complex_f(static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle)));
    }
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n)
        ++bits;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t r = 0;
        std::size_t v = i;
        for (unsigned b = 0; b < bits; ++b) {
            r = (r << 1) | (v & 1);
            v >>= 1;
        }
        // Keeping only r > i lists each exchange once; a second swap would undo the first. For n =
        // 8 the pairs are (4, 1) and (6, 3), and palindromes such as 2 (010) stay put.
        if (r > i) m_swaps.emplace_back(static_cast<uint32_t>(r), static_cast<uint32_t>(i));
    }
    m_size = n;
    ++m_plan_builds;
}

void spectrum_fft_plan::build_window(std::size_t n) {
    m_window_size = 0;
    m_window.resize(n);
    const double middle = (static_cast<double>(n) - 1) / 2;
    // 6.67 / (N - 1) puts both ends 3.33 standard deviations from the middle.
    const double spread = 6.666666666666667 / (static_cast<double>(n) - 1);
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double x = (static_cast<double>(k) - middle) * spread;
        m_window[k] = static_cast<float>(std::exp(-0.5 * x * x));
        // Adds the weight as rounded to float, so the scale matches the weights run() applies.
        sum += m_window[k];
    }
    m_window_scale = sum > 0 ? static_cast<float>(2.0 / sum) : 0.0f;
    m_window_size = n;
    ++m_window_builds;
}

void spectrum_fft_plan::run(audio_chunk& out, const audio_chunk& in, bool windowed) {
    const std::size_t n = in.get_sample_count();
    // This comes before the other checks because 2^33 is itself a power of two, and the swap list
    // stores indices in 32 bits.
    if (n > 0xFFFFFFFFu) throw zcl::exception_overflow();
    if (!is_power_of_two(n)) throw zcl::exception_invalid_params();
    check_buffer(in);
    // Plan, window and work buffer are ready before out is first changed, so a failure up to there
    // leaves out as it was.
    if (n != m_size) build_plan(n);
    if (windowed && n != m_window_size) build_window(n);

    const std::size_t channels = in.get_channels();
    const std::size_t half = n / 2;
    m_work.resize(n);
    out.set_data_size(channels * half);
    out.set_sample_rate(in.get_sample_rate());
    out.set_channels(in.get_channels(), in.get_channel_config());
    out.set_sample_count(half);
    if (channels == 0) return;

    const audio_sample* source = in.get_data();
    audio_sample* target = out.get_data();
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t k = 0; k < n; ++k) {
            const float sample = static_cast<float>(source[k * channels + c]);
            m_work[k] = complex_f(windowed ? sample * m_window[k] : sample, 0.0f);
        }
        fft_butterfly(n, m_work.data(), m_twiddles.data(), 1);
        // The butterflies leave bins in bit-reversed order, so the swaps must come before any bin
        // is read by its index.
        for (const auto& [r, i] : m_swaps)
            std::swap(m_work[r], m_work[i]);
        if (windowed) {
            for (std::size_t k = 0; k < half; ++k)
                target[k * channels + c] = static_cast<double>(magnitude(m_work[k]) * m_window_scale);
        } else {
            // The last stored bin is the floor the others are measured from.
            const double floor = magnitude(m_work[half - 1]);
            for (std::size_t k = 0; k < half; ++k) {
                // Bins below the floor are clamped to 0, which keeps the logarithm at 0 or more. A
                // magnitude of 20 over a floor of 1 gives ln(20) / 3, about 0.999.
                const double above = std::max(static_cast<double>(magnitude(m_work[k])) - floor, 0.0);
                target[k * channels + c] = std::log(above + 1.0) / 3.0;
            }
        }
    }
}

void audio_chunk_power_of_two_excerpt(audio_chunk& out, const audio_chunk& in, double centre) {
    check_buffer(in);
    const std::size_t count = in.get_sample_count();
    const std::size_t channels = in.get_channels();
    std::size_t size = 2;
    if (count >= 3)
        while (size * 2 <= count)
            size *= 2;
    std::size_t first = 0;
    // These defaults take the whole input. Only a count of 0 or 1 is then smaller than size and
    // leaves a tail to be silenced.
    std::size_t taken = count;
    if (count > size) {
        const double rate = in.get_sample_rate();
        const double from =
            rate > 0 ? std::max(centre - static_cast<double>(size) / 2 / rate, 0.0) * rate : 0.0;
        // Holds the excerpt inside the input: 100 samples at 1000 Hz with centre 0.09 give size 64
        // and a start of 58, which is pulled back to 36.
        first = std::min(static_cast<std::size_t>(std::llround(from)), count - size);
        taken = size;
    }
    out.set_data_size(size * channels);
    out.set_sample_rate(in.get_sample_rate());
    out.set_channels(in.get_channels(), in.get_channel_config());
    out.set_sample_count(size);
    if (channels == 0) return;
    audio_sample* target = out.get_data();
    std::copy_n(in.get_data() + first * channels, taken * channels, target);
    std::fill(target + taken * channels, target + size * channels, 0.0);
}

} // namespace tlyn
