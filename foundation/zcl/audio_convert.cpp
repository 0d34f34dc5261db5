#include "foundation/zcl/audio_convert.h"

#include <cmath>
#include <cpuid.h>
#include <cstdint>
#include <immintrin.h>

namespace zcl {

namespace {

constexpr double int24_min = -8388608.0;
constexpr double int24_max = 8388607.0;

// Reads XCR0. Only called once OSXSAVE says the instruction exists.
uint64_t read_xcr0() {
    uint32_t eax, edx;
    asm volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (uint64_t(edx) << 32) | eax;
}

// The clamp is written as the packed min/max instructions behave (the second
// operand wins when either is NaN), so a NaN sample gives the same bytes in
// every form.
inline int32_t to_int24(double sample, double scale) {
    double v = scale * sample;
    v = v < int24_max ? v : int24_max;
    v = v > int24_min ? v : int24_min;
    // lrint follows the current rounding mode, as the packed conversions do;
    // the default is to nearest, ties to even.
    return int32_t(std::lrint(v));
}

inline void store_int24(uint8_t* out, int32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
}

// Packs four vectors of four 32-bit samples (16 samples) into 48 bytes of
// 24-bit triplets. pshufb is an SSSE3 instruction, present on every processor
// with SSE4.1 or AVX.
__attribute__((target("ssse3"), always_inline)) inline void pack16_int24(__m128i v0, __m128i v1, __m128i v2,
                                                                         __m128i v3, uint8_t* out) {
    // Low three bytes of each 32-bit lane to the front; the top four bytes are zeroed.
    const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i s0 = _mm_shuffle_epi8(v0, pick);
    const __m128i s1 = _mm_shuffle_epi8(v1, pick);
    const __m128i s2 = _mm_shuffle_epi8(v2, pick);
    const __m128i s3 = _mm_shuffle_epi8(v3, pick);
    // 12 + 4 | 8 + 8 | 4 + 12 bytes.
    const __m128i o0 = _mm_or_si128(s0, _mm_slli_si128(s1, 12));
    const __m128i o1 = _mm_or_si128(_mm_srli_si128(s1, 4), _mm_slli_si128(s2, 8));
    const __m128i o2 = _mm_or_si128(_mm_srli_si128(s2, 8), _mm_slli_si128(s3, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), o0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), o1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), o2);
}

// Two doubles to two 32-bit integers in the low half of the result.
__attribute__((target("sse4.1"), always_inline)) inline __m128i convert2_sse(const double* in, __m128d scale,
                                                                             __m128d lo, __m128d hi) {
    __m128d v = _mm_mul_pd(_mm_loadu_pd(in), scale);
    v = _mm_max_pd(_mm_min_pd(v, hi), lo);
    return _mm_cvtpd_epi32(v);
}

__attribute__((target("sse4.1"), always_inline)) inline __m128i convert4_sse(const double* in, __m128d scale,
                                                                             __m128d lo, __m128d hi) {
    const __m128i a = convert2_sse(in, scale, lo, hi);
    const __m128i b = convert2_sse(in + 2, scale, lo, hi);
    return _mm_unpacklo_epi64(a, b);
}

__attribute__((target("avx"), always_inline)) inline __m128i convert4_avx(const double* in, __m256d scale,
                                                                          __m256d lo, __m256d hi) {
    __m256d v = _mm256_mul_pd(_mm256_loadu_pd(in), scale);
    v = _mm256_max_pd(_mm256_min_pd(v, hi), lo);
    return _mm256_cvtpd_epi32(v);
}

} // namespace

bool cpu_supports(unsigned flags) {
    struct feature {
        unsigned flag;
        unsigned ecx_bit;
    };
    static constexpr feature table[] = {
        {cpu_feature_sse3, 0},   {cpu_feature_ssse3, 9}, {cpu_feature_sse41, 19},
        {cpu_feature_sse42, 20}, {cpu_feature_avx, 28},
    };
    unsigned tested = 0;
    for (const feature& f : table)
        tested |= f.flag;
    if ((flags & tested) == 0) return true;

    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    for (const feature& f : table) {
        if ((flags & f.flag) && !(ecx & (1u << f.ecx_bit))) return false;
    }
    if (flags & cpu_feature_avx) {
        // The processor may have AVX while the system does not save the upper
        // register halves; executing AVX code then faults. Require OSXSAVE
        // (ECX bit 27) and both the SSE and AVX state enabled in XCR0.
        if (!(ecx & (1u << 27))) return false;
        if ((read_xcr0() & 0x6) != 0x6) return false;
    }
    return true;
}

const bool g_cpu_avx = cpu_supports(cpu_feature_avx);
const bool g_cpu_sse41 = cpu_supports(cpu_feature_sse41);

void convert_to_float32(const double* source, float* destination, std::size_t count, double scale) {
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = float(scale * source[i]);
}

void convert_to_int24_plain(const double* source, std::size_t count, void* destination, double scale) {
    auto* out = static_cast<uint8_t*>(destination);
    for (std::size_t i = 0; i < count; ++i, out += 3)
        store_int24(out, to_int24(source[i], scale));
}

__attribute__((target("sse4.1"))) void convert_to_int24_sse41(const double* source, std::size_t count,
                                                              void* destination, double scale) {
    auto* out = static_cast<uint8_t*>(destination);
    const __m128d s = _mm_set1_pd(scale);
    const __m128d lo = _mm_set1_pd(int24_min);
    const __m128d hi = _mm_set1_pd(int24_max);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, out += 48) {
        const double* in = source + i;
        pack16_int24(convert4_sse(in, s, lo, hi), convert4_sse(in + 4, s, lo, hi),
                     convert4_sse(in + 8, s, lo, hi), convert4_sse(in + 12, s, lo, hi), out);
    }
    convert_to_int24_plain(source + i, count - i, out, scale);
}

__attribute__((target("avx"))) void convert_to_int24_avx(const double* source, std::size_t count,
                                                         void* destination, double scale) {
    auto* out = static_cast<uint8_t*>(destination);
    const __m256d s = _mm256_set1_pd(scale);
    const __m256d lo = _mm256_set1_pd(int24_min);
    const __m256d hi = _mm256_set1_pd(int24_max);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, out += 48) {
        const double* in = source + i;
        pack16_int24(convert4_avx(in, s, lo, hi), convert4_avx(in + 4, s, lo, hi),
                     convert4_avx(in + 8, s, lo, hi), convert4_avx(in + 12, s, lo, hi), out);
    }
    convert_to_int24_plain(source + i, count - i, out, scale);
}

void convert_to_int24(const double* source, std::size_t count, void* destination, double scale) {
    if (g_cpu_avx)
        convert_to_int24_avx(source, count, destination, scale);
    else if (g_cpu_sse41)
        convert_to_int24_sse41(source, count, destination, scale);
    else
        convert_to_int24_plain(source, count, destination, scale);
}

} // namespace zcl
