// The ALAC decoder: configured from a magic cookie, it turns one packet into
// interleaved little-endian samples of ceil(bit depth / 8) bytes (20-bit
// samples in the high bits of three bytes). Damaged packets give an error
// status; the decoder never reads outside the packet nor writes more than the
// frames asked for. One thread at a time.
#pragma once

#include "encoders/alac/codec/alac_bits.h"
#include "encoders/alac/codec/alac_format.h"

#include <cstdint>
#include <vector>

namespace alac {

class ALACDecoder {
public:
    // The cookie may start with 'frma' and 'alac' atom headers, which are
    // skipped; bytes after the 24-byte record are ignored. kALAC_ParamError
    // when the record is short or outside what the decoder handles.
    int32_t Init(const void* cookie, uint32_t size);
    // Decodes one packet of at most frameCapacity frames of channelCount
    // channels into sampleBuffer (frameCapacity × channelCount samples).
    int32_t Decode(BitBuffer* bits, uint8_t* sampleBuffer, uint32_t frameCapacity, uint32_t channelCount,
                   uint32_t* outFrames);

    const ALACSpecificConfig& config() const { return m_config; }

private:
    int32_t decodeElement(BitBuffer* bits, bool pair, uint32_t frameCapacity, uint32_t* frames);

    ALACSpecificConfig m_config;
    bool m_ready = false;
    std::vector<int32_t> m_mix[2];
    std::vector<int32_t> m_residual;
    std::vector<uint16_t> m_shift;
};

} // namespace alac
