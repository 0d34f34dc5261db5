// Linear PCM packets of any byte order, width and signedness turned into the
// encoders' working layout: integer samples high in signed 32-bit
// containers, float samples packed in native byte order.
#pragma once

#include "encoders/sources/packet_decoder.h"

#include <vector>

class LPCMPacketDecoder : public IPacketDecoder {
public:
    void reset() override {}
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    // The cookie is one AudioStreamBasicDescription record describing the
    // packets. A record of another size, or one whose channels, bits or frame
    // size do not fit together, throws "invalid LPCM description".
    void setMagicCookie(const std::vector<uint8_t>& cookie) override;
    // A trailing partial frame of the packet is dropped.
    size_t decode(const void* packet, size_t size, std::vector<uint8_t>* output) override;

    const AudioStreamBasicDescription& inputFormat() const { return m_inputFormat; }

private:
    AudioStreamBasicDescription m_inputFormat;
    AudioStreamBasicDescription m_outputFormat;
    std::vector<uint8_t> m_work;
};

// True when a linear-PCM description can be decoded: 1 or more channels, 1 to
// 64 bits, and a frame of whole bytes per channel wide enough for the bits.
bool isValidLPCMDescription(const AudioStreamBasicDescription& format);
