// In-place routines over raw sample buffers shared by the readers, the sinks
// and the sample conversions. They never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace util {

// Reverses the byte order of every sample of bits 16, 24, 32 or 64; any other
// width leaves the buffer as it is.
void byteSwapSamples(void* buffer, size_t byteCount, unsigned bits);
// Exclusive or of 0x80000000 on each 32-bit sample: offset binary of any width
// held high in its container becomes two's complement and back.
void flipSign8(void* buffer, size_t sampleCount);
// In place: byte i becomes the most significant byte of 32-bit sample i.
size_t narrow32To8(void* buffer, size_t sampleCount);
// In place: 16-bit unit i becomes the upper half of 32-bit sample i.
size_t narrow32To16(void* buffer, size_t sampleCount);
// destination[i] = source[i] << 24 (source bytes unsigned).
size_t widen8To32(const void* source, void* destination, size_t sampleCount);
// destination[i] = source[i] << 16.
size_t widen16To32(const void* source, void* destination, size_t sampleCount);
// Reads until byteCount bytes have come or read returns 0 or less; returns the
// bytes read when any came, else that last result (0 at the end, -1 on error).
ssize_t readFully(int fd, void* buffer, size_t byteCount);

// The plain loops and the vector forms behind the routines above, apart so
// that they can be compared; the vector forms need SSE4.2 (vectorKernelsUsable).
namespace kernels {
bool vectorKernelsUsable();
void byteSwapPlain(void* buffer, size_t byteCount, unsigned bits);
void byteSwapVector(void* buffer, size_t byteCount, unsigned bits);
size_t narrow32To16Plain(void* buffer, size_t sampleCount);
size_t narrow32To16Vector(void* buffer, size_t sampleCount);
} // namespace kernels

} // namespace util
