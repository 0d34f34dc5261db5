// The containers in which the stream server serves a renderer stream's PCM:
// the endless WAV header, and the names, media types and byte order of raw
// LPCM.
#pragma once

#include "foundation/kv/stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KV::UPnP {

// The PCM a renderer stream carries: interleaved little-endian samples, 8-bit
// unsigned, wider ones signed, or 32-bit IEEE float.
struct pcmFormat {
    uint32_t sampleRate = 44100;
    uint32_t bitsPerSample = 16;
    uint32_t channels = 2;
    uint32_t channelMask = 0x3; // WAVE speaker bits
    bool isFloat = false;

    uint32_t frameSize() const { return bitsPerSample / 8 * channels; }
};

// "audio/L16;rate=44100;channels=2", "audio/x-int24;…", "audio/x-float32;…".
std::string lpcmMimeType(const pcmFormat& format);
// "/stream.floatpcm" for float PCM, else "/stream.l" and the bits per sample.
std::string lpcmStreamPath(const pcmFormat& format);

// Writes the header of a WAV file that never ends: 46 bytes with the plain
// format chunk (one or two channels with their default mask), else 68 with
// the extensible one. Its sizes describe a file of 4,294,967,294 bytes, or
// are 0 with zeroLength.
void wavStreamHeader(streamOut& out, const pcmFormat& format, bool zeroLength);
// The size of the header wavStreamHeader writes for format.
uint32_t wavStreamHeaderSize(const pcmFormat& format);

// The LPCM body: source's samples with their bytes reversed (big-endian). A
// sample split across two reads of the source is completed on the next one.
std::unique_ptr<streamIn> byteSwapReader(uint32_t bytesPerSample, streamIn& source);

} // namespace KV::UPnP
