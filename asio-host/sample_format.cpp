// The sample type table and the conversion of the buffer switch.
#include "asio-host/sample_format.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace asiohost {
namespace {

// Converts samples held as doubles into the byte layout of a driver's sample type.
// findSampleFormat looks up the row for a type, and convertSamples takes that row and writes
// through storeBytes, so the result does not depend on the processor's byte order. A row gives the
// type, container bits, significant bits, big-endian flag and float flag; a type without a row
// yields nullptr.
constexpr sampleFormat formats[] = {
    {0, 16, 16, true, false},   {1, 24, 24, true, false},   {2, 32, 32, true, false},
    {3, 32, 32, true, true},    {4, 64, 64, true, true},    {8, 32, 16, true, false},
    {9, 32, 18, true, false},   {10, 32, 20, true, false},  {11, 32, 24, true, false},
    {16, 16, 16, false, false}, {17, 24, 24, false, false}, {18, 32, 32, false, false},
    {19, 32, 32, false, true},  {20, 64, 64, false, true},  {24, 32, 16, false, false},
    {25, 32, 18, false, false}, {26, 32, 20, false, false}, {27, 32, 24, false, false},
};

// Stores the low `bytes` bytes of `value` in the given byte order.
inline void storeBytes(uint8_t* out, uint64_t value, unsigned bytes, bool bigEndian) {
    for (unsigned i = 0; i < bytes; ++i) {
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        // 0x123456 in 3 bytes is laid out as 12 34 56 in big-endian order and as 56 34 12
        // otherwise.
        out[bigEndian ? bytes - 1 - i : i] = byte;
    }
}

} // namespace

const sampleFormat* findSampleFormat(asio::ASIOSampleType type) {
    for (const auto& row : formats)
        if (row.type == type) return &row;
    return nullptr;
}

void convertSamples(const sampleFormat& format, const double* source, std::size_t count, float gain,
                    void* target) {
    auto* out = static_cast<uint8_t*>(target);
    const unsigned bytes = format.containerBits / 8;
    // Float samples are not clamped in either branch: values beyond 1.0 and NaN pass through.
    if (format.isFloat && bytes == 4) {
        for (std::size_t i = 0; i < count; ++i)
            storeBytes(out + i * 4, std::bit_cast<uint32_t>(static_cast<float>(gain * source[i])), 4,
                       format.bigEndian);
        return;
    }
    if (format.isFloat) {
        for (std::size_t i = 0; i < count; ++i)
            storeBytes(out + i * 8, std::bit_cast<uint64_t>(static_cast<double>(gain) * source[i]), 8,
                       format.bigEndian);
        return;
    }
    // With 16 significant bits full is 32768; at gain 1, 0.5 becomes 16384, -1.0 becomes -32768
    // and 1.0 is held at 32767.
    const double full = std::ldexp(1.0, static_cast<int>(format.significantBits) - 1);
    const double scale = full * gain;
    for (std::size_t i = 0; i < count; ++i) {
        double v = source[i] * scale;
        // NaN fails both comparisons; it is taken as silence rather than
        // handed to an integer conversion whose result is undefined.
        if (!(v >= -full)) v = std::isnan(v) ? 0.0 : -full;
        if (v > full - 1) v = full - 1;
        // Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
        const auto stored = static_cast<int64_t>(std::floor(v + 0.5));
        // The value sits in the low bits with its sign extended: -8388608, the 24-bit minimum, is
        // stored in a little-endian 32-bit container as 00 00 80 FF.
        storeBytes(out + i * bytes, static_cast<uint64_t>(stored), bytes, format.bigEndian);
    }
}

} // namespace asiohost
