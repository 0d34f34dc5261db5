#include "platform/shared/audio_math.h"

#include <cmath>
#include <limits>

namespace audio_math {

namespace {

// Clamping in double before the conversion keeps every value inside the
// integer range, where lrint is defined; the comparisons are written so that
// NaN fails both and lands on 0.
template <typename T> void convert(const double* in, std::size_t count, T* out, double factor) {
    constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    for (std::size_t i = 0; i < count; ++i) {
        double v = in[i] * factor;
        if (v >= high) {
            out[i] = std::numeric_limits<T>::max();
        } else if (v <= low) {
            out[i] = std::numeric_limits<T>::min();
        } else if (v == v) {
            out[i] = static_cast<T>(std::lrint(v));
        } else {
            out[i] = 0;
        }
    }
}

} // namespace

void scale(const double* in, std::size_t count, double* out, double gain) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = in[i] * gain;
}

void convert_to_int16(const double* in, std::size_t count, int16_t* out, double scale) {
    convert(in, count, out, scale * 32768.0);
}

void convert_to_int32(const double* in, std::size_t count, int32_t* out, double scale) {
    convert(in, count, out, scale * 2147483648.0);
}

} // namespace audio_math

double audio_math::calculate_peak(const double* in, std::size_t count) {
    double peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = in[i] < 0 ? -in[i] : in[i];
        if (v > peak) peak = v;
    }
    return peak;
}
