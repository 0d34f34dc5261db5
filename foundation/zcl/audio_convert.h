// Conversion of scaled double-precision samples to the forms that devices take:
// 32-bit floats and packed little-endian 24-bit integers, and the processor
// feature flags that pick the fastest 24-bit form.
#pragma once

#include <cstddef>

namespace zcl {

// Feature bits of cpu_supports, each naming a bit of CPUID leaf 1 ECX.
enum : unsigned {
    cpu_feature_sse3 = 0x10,  // ECX bit 0
    cpu_feature_ssse3 = 0x20, // ECX bit 9
    cpu_feature_sse41 = 0x40, // ECX bit 19
    cpu_feature_sse42 = 0x80, // ECX bit 20
    cpu_feature_avx = 0x100,  // ECX bit 28, and the system saves the wide registers
};

// True when the processor reports every tested feature in flags. Bits outside
// the table above are never tested, so flags without tested bits give true
// without executing CPUID. Any thread; never blocks.
bool cpu_supports(unsigned flags);

// Set once while the program starts (static initialisation); read-only after.
extern const bool g_cpu_avx;
extern const bool g_cpu_sse41;

// destination[i] = (float)(scale * source[i]).
void convert_to_float32(const double* source, float* destination, std::size_t count, double scale);

// Packed 24-bit conversion: each sample becomes scale * source[i], clamped to
// [-8388608, 8388607], rounded to nearest with ties to even, and written as
// three bytes, least significant first (3 * count bytes). Callers pass
// scale = gain * 8388608. A NaN sample gives 8388607 in every form.
//
// convert_to_int24 picks the AVX form when g_cpu_avx is set, else the SSE4.1
// form when g_cpu_sse41 is set, else the plain form. The forms give identical
// bytes; the wide ones may only be called when cpu_supports says the
// processor has their feature.
void convert_to_int24(const double* source, std::size_t count, void* destination, double scale);
void convert_to_int24_plain(const double* source, std::size_t count, void* destination, double scale);
void convert_to_int24_sse41(const double* source, std::size_t count, void* destination, double scale);
void convert_to_int24_avx(const double* source, std::size_t count, void* destination, double scale);

} // namespace zcl
