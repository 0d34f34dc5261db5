// Block operations on double-precision samples: gain, and conversion to
// 16- and 32-bit signed integers. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio_math {

// out[i] = in[i] x gain; in and out may be the same block.
void scale(const double* in, std::size_t count, double* out, double gain);

// out[i] = in[i] x scale x 2^15, rounded to nearest and clamped to the range
// of int16_t. NaN becomes 0.
void convert_to_int16(const double* in, std::size_t count, int16_t* out, double scale);

// out[i] = in[i] x scale x 2^31, rounded to nearest and clamped to the range
// of int32_t. NaN becomes 0.
void convert_to_int32(const double* in, std::size_t count, int32_t* out, double scale);

} // namespace audio_math

namespace audio_math {
// The largest absolute value of count samples; 0 for none.
double calculate_peak(const double* in, std::size_t count);
} // namespace audio_math
