// The sample types the host can write into a driver's buffers, and the
// conversion of one channel's values into one of them.
#pragma once

#include "asio-host/driver.h"

#include <cstddef>
#include <cstdint>

namespace asiohost {

struct sampleFormat {
    asio::ASIOSampleType type;
    uint32_t containerBits;   // 16, 24, 32 or 64
    uint32_t significantBits; // 16, 18, 20, 24, 32 or 64
    bool bigEndian;
    bool isFloat;
};

// The row for a type code, or nullptr for a type the host cannot write.
const sampleFormat* findSampleFormat(asio::ASIOSampleType type);

// Writes `count` values of `source`, scaled by `gain`, into `target` in the
// row's format. Integers are rounded and clamped to the significant bits and
// sign-extended into the container; floats are not clamped. No allocation.
void convertSamples(const sampleFormat& format, const double* source, std::size_t count, float gain,
                    void* target);

} // namespace asiohost
