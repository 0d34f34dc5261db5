/*
 * Converts samples between packed integers, 32-bit containers and unit-scale floats. Both
 * readSamplesAsFloat overloads go through readAsFloat, which reads straight into the caller's
 * buffer when the format already fits and otherwise reads into scratch and converts from there.
 * Half floats are looked up in a table that halfToFloatBits fills on first use; the pointer to it
 * is the only state shared between calls. The integer packing functions and readSamplesFully work
 * on their arguments alone.
 */
#include "encoders/frontend/jobs/sample_convert.h"

#include "encoders/sinks/sample_kernels.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace util {

void unpack(const void* source, void* destination, size_t* byteCount, unsigned srcWidth, unsigned dstWidth) {
    size_t count = *byteCount;
    if (srcWidth == dstWidth) {
        // Equal widths may overlap, and *byteCount already holds the right value.
        std::memmove(destination, source, count);
        return;
    }
    if (dstWidth == 4 && srcWidth == 1) {
        widen8To32(source, destination, count);
        *byteCount = count * 4;
    } else if (dstWidth == 4 && srcWidth == 2) {
        widen16To32(source, destination, count / 2);
        *byteCount = count / 2 * 4;
    } else if (dstWidth == 4 && srcWidth == 3) {
        auto* in = static_cast<const uint8_t*>(source);
        auto* out = static_cast<uint8_t*>(destination);
        size_t samples = count / 3;
        for (size_t i = 0; i < samples; ++i) {
            // The sample goes to the three high bytes of a little-endian container: 56 34 12
            // becomes 00 56 34 12, which is 0x12345600. Source and destination must not overlap
            // here, since the zero is written before the input byte is read.
            out[i * 4] = 0;
            out[i * 4 + 1] = in[i * 3];
            out[i * 4 + 2] = in[i * 3 + 1];
            out[i * 4 + 3] = in[i * 3 + 2];
        }
        *byteCount = samples * 4;
    } else {
        throw std::runtime_error("util::unpack(): BUG");
    }
}

void pack(void* buffer, size_t* byteCount, unsigned srcWidth, unsigned dstWidth) {
    if (srcWidth == dstWidth) return;
    size_t samples = *byteCount / 4;
    if (srcWidth == 4 && dstWidth == 1) {
        narrow32To8(buffer, samples);
    } else if (srcWidth == 4 && dstWidth == 2) {
        narrow32To16(buffer, samples);
    } else if (srcWidth == 4 && dstWidth == 3) {
        auto* p = static_cast<uint8_t*>(buffer);
        // Works in place because it runs upwards and each write lands below the bytes still to be
        // read. 0x12345678, stored as 78 56 34 12, leaves 56 34 12.
        for (size_t i = 0; i < samples; ++i) {
            p[i * 3] = p[i * 4 + 1];
            p[i * 3 + 1] = p[i * 4 + 2];
            p[i * 3 + 2] = p[i * 4 + 3];
        }
    } else {
        throw std::runtime_error("util::pack(): BUG");
    }
    *byteCount = samples * dstWidth;
}

} // namespace util

namespace {

std::atomic<const float*> g_halfFloatTable{nullptr};

uint32_t halfToFloatBits(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    if (exponent == 0) {
        // Keeps the sign of zero, and keeps a zero mantissa out of the loop below, which would
        // never end on it.
        if (mantissa == 0) return sign;
        unsigned shifts = 0;
        // Subnormals are shifted until the leading one reaches bit 10, and the exponent drops by
        // one per shift. Code 0x0001 takes 10 shifts, giving exponent 103, that is 2^-24.
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            ++shifts;
        }
        return sign | ((113 - shifts) << 23) | ((mantissa & 0x3FF) << 13);
    }
    // Infinities and NaNs: the mantissa bits are carried over, so a NaN stays a NaN.
    if (exponent == 31) return sign | (255u << 23) | (mantissa << 13);
    // Moves the exponent bias from 15 to 127: 0x3C00 has exponent 15, which becomes 127, the value
    // 1.0.
    return sign | ((exponent + 112) << 23) | (mantissa << 13);
}

template <typename T> void convertFloats(const uint8_t* in, size_t values, unsigned width, T* out) {
    if (width == 8) {
        for (size_t i = 0; i < values; ++i) {
            double v;
            std::memcpy(&v, in + i * 8, 8);
            if constexpr (sizeof(T) == 4) {
                // Adding and removing a small constant in single precision
                // flushes denormals and anything too small to survive to zero.
                volatile float f = static_cast<float>(v);
                // volatile makes both steps happen in float, so they cannot be folded away. 1e-40
                // is lost in the sum and comes out as 0, while 0.5 is far too large to be changed.
                f = f + 1e-30f;
                f = f - 1e-30f;
                out[i] = f;
            } else {
                out[i] = v;
            }
        }
    } else if (width == 4) {
        for (size_t i = 0; i < values; ++i) {
            float v;
            std::memcpy(&v, in + i * 4, 4);
            out[i] = v;
        }
    } else if (width == 2) {
        const float* table = halfFloatTable();
        for (size_t i = 0; i < values; ++i) {
            uint16_t h;
            std::memcpy(&h, in + i * 2, 2);
            out[i] = table[h];
        }
    } else {
        throw std::runtime_error("readSamplesAsFloat(): BUG");
    }
}

template <typename T>
size_t readAsFloat(ISource* source, std::vector<uint8_t>* scratch, T* buffer, size_t count) {
    const AudioStreamBasicDescription& format = source->getSampleFormat();
    const uint32_t bytesPerFrame = format.mBytesPerFrame;
    // The container's width, not the sample's: 24-bit integers in 4-byte containers give 4.
    const unsigned width = bytesPerFrame / format.mChannelsPerFrame;
    const bool isFloat = format.mFormatFlags & kAudioFormatFlagIsFloat;
    if (isFloat && width == sizeof(T)) return source->readSamples(buffer, count);
    // Checked before reading, so a bad width loses no frames.
    if (isFloat && width != 2 && width != 4 && width != 8)
        throw std::runtime_error("readSamplesAsFloat(): BUG");
    if (scratch->size() < count * bytesPerFrame) scratch->resize(count * bytesPerFrame);
    // The read may be short; only the frames that came are converted and counted.
    size_t frames = source->readSamples(scratch->data(), count);
    size_t bytes = frames * bytesPerFrame;
    const uint8_t* in = scratch->data();
    if (isFloat) {
        convertFloats(in, bytes / width, width, buffer);
    } else {
        for (size_t i = 0; i < bytes / 4; ++i) {
            int32_t v;
            std::memcpy(&v, in + i * 4, 4);
            // Full scale is 2^31, so 0x40000000 becomes 0.5 and the lowest value -1.0. With T =
            // float the cast rounds, and 0x7FFFFFFF becomes exactly 1.0.
            buffer[i] = static_cast<T>(v) * static_cast<T>(0x1p-31);
        }
    }
    return frames;
}

} // namespace

size_t readSamplesAsFloat(ISource* source, std::vector<uint8_t>* scratch, float* buffer, size_t count) {
    return readAsFloat(source, scratch, buffer, count);
}

size_t readSamplesAsFloat(ISource* source, std::vector<uint8_t>* scratch, double* buffer, size_t count) {
    return readAsFloat(source, scratch, buffer, count);
}

size_t readSamplesFully(ISource* source, void* buffer, size_t count) {
    const uint32_t bytesPerFrame = source->getSampleFormat().mBytesPerFrame;
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        size_t n = source->readSamples(p + done * bytesPerFrame, count - done);
        if (n == 0) break;
        done += n;
    }
    return done;
}

const float* halfFloatTable() {
    // Pairs with the release in the exchange below: a thread that sees the pointer also sees the
    // finished table.
    const float* table = g_halfFloatTable.load(std::memory_order_acquire);
    if (table) return table;
    auto fresh = std::make_unique<float[]>(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        uint32_t bits = halfToFloatBits(static_cast<uint16_t>(i));
        std::memcpy(&fresh[i], &bits, 4);
    }
    const float* expected = nullptr;
    // The table lives until the process ends; a thread that loses the race
    // drops its own copy.
    if (g_halfFloatTable.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
        return fresh.release();
    // The failed exchange has stored the winner's pointer in expected.
    return expected;
}

// A 32-bit float holds 24 significant bits, so 24-bit integers and 32-bit floats pass as they are,
// while 32-bit integers and 64-bit floats need double.
bool needsDoublePrecision(const AudioStreamBasicDescription& format) {
    return format.mBitsPerChannel > 32 ||
           ((format.mFormatFlags & kAudioFormatFlagIsSignedInteger) && format.mBitsPerChannel > 24);
}
