// Conversions at the edges of the encoders' sample convention: inside the
// pipeline integer samples travel as signed 32-bit containers with the sample
// in the high bits (full scale 2^31 whatever the source width), float samples
// as 32- or 64-bit values at unit scale.
#pragma once

#include "encoders/sources/source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace util {

// Widens packed samples of srcWidth bytes (1, 2 or 3) into 4-byte containers,
// or copies equal widths; *byteCount becomes the destination byte count (a
// trailing partial 3-byte sample is dropped). Throws "util::unpack(): BUG"
// for any other pair.
void unpack(const void* source, void* destination, size_t* byteCount, unsigned srcWidth, unsigned dstWidth);
// Narrows 4-byte containers to their high dstWidth bytes (1, 2 or 3) in place,
// without rounding. Throws "util::pack(): BUG" for any other pair.
void pack(void* buffer, size_t* byteCount, unsigned srcWidth, unsigned dstWidth);

} // namespace util

// Reads up to count frames of any sample format and delivers them as floats
// at unit scale (count × channels values). scratch belongs to the caller and
// only ever grows. Throws "readSamplesAsFloat(): BUG" for float samples of a
// width other than 2, 4 or 8 bytes.
size_t readSamplesAsFloat(ISource* source, std::vector<uint8_t>* scratch, float* buffer, size_t count);
size_t readSamplesAsFloat(ISource* source, std::vector<uint8_t>* scratch, double* buffer, size_t count);

// True when stages that compute in float must use 64 bits for the format:
// more than 32 bits per sample, or integers of more than 24.
bool needsDoublePrecision(const AudioStreamBasicDescription& format);

// Calls readSamples until count frames have come or a call returns 0.
size_t readSamplesFully(ISource* source, void* buffer, size_t count);

// The exact value of every binary16 code, built once and shared by all threads.
const float* halfFloatTable();
