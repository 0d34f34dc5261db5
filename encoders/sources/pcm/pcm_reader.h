// The read step shared by the readers of plain PCM (WAV, RF64, raw): whole
// frames from the stream, optionally byte-swapped, widened into the caller's
// 32-bit containers and sign-flipped from offset binary.
#pragma once

#include "encoders/sources/input_stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PcmReadLayout {
    uint32_t fileBytesPerFrame = 0;
    uint32_t channels = 0;
    uint32_t deliveredBytesPerFrame = 0;
    unsigned swapBits = 0; // sample width to byte-swap, 0 for none
    bool flipSign = false; // unsigned samples, delivered signed
};

// Reads up to count frames; returns the whole frames delivered (a trailing
// partial frame is dropped), 0 at the end of the data.
size_t readPcmFrames(IInputStream* stream, std::vector<uint8_t>* readBuffer, const PcmReadLayout& layout,
                     void* buffer, size_t count);
