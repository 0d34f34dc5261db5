// The ALAC encoder: interleaved little-endian integer samples packed in
// ceil(bit depth / 8) bytes (20-bit samples in the high bits of three bytes)
// become one packet per call. Each element is coded with the adaptive
// predictor seeded by a linear prediction of the packet, or stored verbatim
// when that is smaller, so a packet never exceeds the verbatim size by more
// than its headers. Fast mode tries one stereo mix and one predictor order.
// One thread at a time.
#pragma once

#include "encoders/alac/codec/alac_bits.h"
#include "encoders/alac/codec/alac_format.h"
#include "encoders/sources/coreaudio_types.h"

#include <cstdint>
#include <vector>

namespace alac {

class ALACEncoder {
public:
    // Takes effect for later Encode calls, also after InitializeEncoder.
    void SetFastMode(bool fast) { m_fast = fast; }
    // From the output description: channels (1-8), sample rate, frames per
    // packet (1-65536) and the depth code in the flags (1 = 16 bits, 2 = 20,
    // 3 = 24, 4 = 32). kALAC_ParamError otherwise.
    int32_t InitializeEncoder(const AudioStreamBasicDescription& output);
    // *ioNumBytes: the input byte count in, the packet size out. The output
    // buffer holds at least MaxPacketSize bytes.
    int32_t Encode(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output,
                   const uint8_t* inBuffer, uint8_t* outBuffer, int32_t* ioNumBytes);
    // 24 for one or two channels, 48 for more (with the 'chan' atom).
    uint32_t GetMagicCookieSize(uint32_t channels) const;
    void GetMagicCookie(void* cookie, uint32_t* ioSize) const;
    // The largest packet Encode writes for frames frames.
    size_t MaxPacketSize(uint32_t frames) const;

private:
    struct Choice {
        uint32_t mixRes = 0;
        uint32_t order[2] = {};
        int16_t coefs[2][32] = {};
    };

    void encodeElement(BitWriter* out, ElementType type, uint32_t tag, const int32_t* samples,
                       uint32_t channel, uint32_t frames, uint32_t stride, bool partial);
    void writeCompressed(BitWriter* out, const Choice& choice, uint32_t channels, uint32_t frames,
                         uint32_t shift);
    void writeVerbatim(BitWriter* out, const int32_t* samples, uint32_t channel, uint32_t channels,
                       uint32_t frames, uint32_t stride);
    size_t residualBits(const int32_t* signal, uint32_t frames, uint32_t order, const int16_t* coefs,
                        uint32_t chanBits);

    ALACSpecificConfig m_config;
    bool m_fast = false;
    bool m_ready = false;
    std::vector<int32_t> m_samples;
    std::vector<int32_t> m_mix[2];
    std::vector<int32_t> m_residual;
    std::vector<uint32_t> m_low;
};

} // namespace alac
