/*
 * Swaps, narrows, widens and sign-flips raw sample buffers, and fills a buffer from a file
 * descriptor. byteSwapSamples and narrow32To16 pick a plain loop or a vector form at run time,
 * taking the latter only when the processor has it and the buffer holds at least one full vector
 * step. The vector forms handle whole steps and leave the tail to scalar code, so both forms give
 * the same bytes. The narrowing loops run forward in place, relying on output never overtaking
 * input.
 */
#include "encoders/sinks/sample_kernels.h"

#include "foundation/zcl/audio_convert.h"

#include <cerrno>
#include <cstring>
#include <immintrin.h>
#include <unistd.h>
#include <utility>

namespace util {
namespace kernels {

namespace {

template <typename T> T swapped(T value) {
    if constexpr (sizeof(T) == 2)
        return __builtin_bswap16(value);
    else if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(value);
    else
        return __builtin_bswap64(value);
}

// Samples are loaded and stored with memcpy: buffers come unaligned.
template <typename T> void swapRange(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += sizeof(T)) {
        T value;
        std::memcpy(&value, p, sizeof(T));
        value = swapped(value);
        std::memcpy(p, &value, sizeof(T));
    }
}

// Only the outer bytes trade places, the middle one stays: 01 02 03 becomes 03 02 01.
void swap24(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 3)
        std::swap(p[0], p[2]);
}

// Returns the bytes handled, a multiple of 32; the caller does the rest. width must divide 16, or
// samples would straddle two registers. Needs a processor that passed vectorKernelsUsable.
__attribute__((target("sse4.2"))) size_t shuffleBlocks(uint8_t* p, size_t byteCount, unsigned width) {
    alignas(16) uint8_t order[16];
    for (unsigned i = 0; i < 16; ++i)
        order[i] = static_cast<uint8_t>(i - i % width + (width - 1 - i % width));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
    size_t done = 0;
    for (; done + 32 <= byteCount; done += 32) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done), _mm_shuffle_epi8(a, mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done + 16), _mm_shuffle_epi8(b, mask));
    }
    return done;
}

__attribute__((target("sse4.2"))) size_t narrowBlocks16(uint8_t* p, size_t sampleCount) {
    // Four samples in, the high halves of each out: eight samples per step
    // make one full 16-byte store. The store never passes the loads of the
    // same step, since output index i / 2 lags input index i.
    size_t done = 0;
    for (; done + 8 <= sampleCount; done += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done * 4));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done * 4 + 16));
        // The arithmetic shift keeps the sign, so each value already fits 16 bits and the
        // saturating pack changes nothing: 0x80000000 becomes -32768, then 0x8000. A logical shift
        // would give 32768, which the pack would clip to 32767.
        a = _mm_srai_epi32(a, 16);
        b = _mm_srai_epi32(b, 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done * 2), _mm_packs_epi32(a, b));
    }
    return done;
}

} // namespace

bool vectorKernelsUsable() {
    // Tested once and kept. SSSE3 is asked for too, since the byte shuffle belongs to it.
    static const bool usable = zcl::cpu_supports(zcl::cpu_feature_sse42 | zcl::cpu_feature_ssse3);
    return usable;
}

// Bytes after the last whole sample stay untouched: 10 bytes at 32 bits swap two samples and leave
// 2 bytes.
void byteSwapPlain(void* buffer, size_t byteCount, unsigned bits) {
    auto* p = static_cast<uint8_t*>(buffer);
    switch (bits) {
    case 16:
        swapRange<uint16_t>(p, byteCount / 2);
        break;
    case 24:
        swap24(p, byteCount / 3);
        break;
    case 32:
        swapRange<uint32_t>(p, byteCount / 4);
        break;
    case 64:
        swapRange<uint64_t>(p, byteCount / 8);
        break;
    default:
        break;
    }
}

void byteSwapVector(void* buffer, size_t byteCount, unsigned bits) {
    auto* p = static_cast<uint8_t*>(buffer);
    // Three-byte samples do not fit evenly into 16-byte registers, so 24 bits takes the plain
    // loop.
    if (bits != 16 && bits != 32 && bits != 64) return byteSwapPlain(buffer, byteCount, bits);
    size_t width = bits / 8;
    // For 70 bytes at 32 bits, 68 are whole samples: 64 go through the vector loop and 4 through
    // the plain one.
    size_t whole = byteCount / width * width;
    size_t done = shuffleBlocks(p, whole, static_cast<unsigned>(width));
    byteSwapPlain(p + done, whole - done, bits);
}

size_t narrow32To16Plain(void* buffer, size_t sampleCount) {
    auto* p = static_cast<uint8_t*>(buffer);
    // Must run forward: sample i is read at 4i before anything is stored there, as stores have
    // only reached 2i. The low half is cut, not rounded: 0x12345678 becomes 0x1234.
    for (size_t i = 0; i < sampleCount; ++i) {
        uint32_t value;
        std::memcpy(&value, p + i * 4, 4);
        uint16_t high = static_cast<uint16_t>(value >> 16);
        std::memcpy(p + i * 2, &high, 2);
    }
    return sampleCount;
}

size_t narrow32To16Vector(void* buffer, size_t sampleCount) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = narrowBlocks16(p, sampleCount);
    // The tail input from done * 4 is still intact, because the vector stores ended at done * 2.
    for (size_t i = done; i < sampleCount; ++i) {
        uint32_t value;
        std::memcpy(&value, p + i * 4, 4);
        uint16_t high = static_cast<uint16_t>(value >> 16);
        std::memcpy(p + i * 2, &high, 2);
    }
    return sampleCount;
}

} // namespace kernels

void byteSwapSamples(void* buffer, size_t byteCount, unsigned bits) {
    if (byteCount >= 32 && kernels::vectorKernelsUsable())
        kernels::byteSwapVector(buffer, byteCount, bits);
    else
        kernels::byteSwapPlain(buffer, byteCount, bits);
}

void flipSign8(void* buffer, size_t sampleCount) {
    auto* p = static_cast<uint8_t*>(buffer);
    // The sign bit is the top bit of the last byte of each little-endian sample.
    for (size_t i = 0; i < sampleCount; ++i)
        p[i * 4 + 3] ^= 0x80;
}

size_t narrow32To8(void* buffer, size_t sampleCount) {
    auto* p = static_cast<uint8_t*>(buffer);
    // Takes the top byte of each little-endian sample; the read index is never below the write
    // index.
    for (size_t i = 0; i < sampleCount; ++i)
        p[i] = p[i * 4 + 3];
    return sampleCount;
}

size_t narrow32To16(void* buffer, size_t sampleCount) {
    if (sampleCount >= 8 && kernels::vectorKernelsUsable())
        return kernels::narrow32To16Vector(buffer, sampleCount);
    return kernels::narrow32To16Plain(buffer, sampleCount);
}

// The buffers must not overlap: the first store covers four bytes and would overwrite source bytes
// 1 to 3 before they are read.
size_t widen8To32(const void* source, void* destination, size_t sampleCount) {
    auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < sampleCount; ++i) {
        uint32_t value = uint32_t(in[i]) << 24;
        std::memcpy(out + i * 4, &value, 4);
    }
    return sampleCount;
}

size_t widen16To32(const void* source, void* destination, size_t sampleCount) {
    auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < sampleCount; ++i) {
        uint16_t unit;
        std::memcpy(&unit, in + i * 2, 2);
        uint32_t value = uint32_t(unit) << 16;
        std::memcpy(out + i * 4, &value, 4);
    }
    return sampleCount;
}

ssize_t readFully(int fd, void* buffer, size_t byteCount) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    ssize_t last = 0;
    while (done < byteCount) {
        last = ::read(fd, p + done, byteCount - done);
        // A signal that interrupts the read is not a failure, so the read is repeated.
        if (last < 0 && errno == EINTR) continue;
        if (last <= 0) break;
        done += static_cast<size_t>(last);
    }
    // An error after some bytes is hidden behind the partial count, so callers must compare the
    // result with byteCount.
    return done > 0 ? static_cast<ssize_t>(done) : last;
}

} // namespace util
