// Opus packets (from Ogg and MP4) decoded through libopus's multistream
// decoder into 48 kHz interleaved 32-bit float, channels in WAVE order; a
// mono or stereo stream in the usual order goes through its single-stream
// decoder, which gives the same samples at half the multistream decoder's
// cost per packet. The
// cookie is the body of an MP4 'dOps' box; pre-skip and output gain are left
// to the container reader.
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/packet_decoder.h"

#include <memory>

class OpusPacketDecoder : public IPacketDecoder {
public:
    // Throws "libopus not loaded" when no libopus was found.
    OpusPacketDecoder();

    // Forgets the decoding state; nothing before a cookie configured it.
    void reset() override;
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    // A cookie shorter than 11 bytes, or one with no channels or a zero
    // input rate, is ignored. Throws libopus's error text when the decoder
    // refuses the layout.
    void setMagicCookie(const std::vector<uint8_t>& cookie) override;
    // The frames of one packet. Throws "Opus decoder not configured" before
    // a cookie did, and libopus's error text for a packet it refuses.
    size_t decode(const void* packet, size_t size, std::vector<uint8_t>* output) override;

    // 48000 Hz, 'opus', the channel count, and the first packet's frame count
    // as frames per packet (0 before it).
    AudioStreamBasicDescription inputFormat;

    // What the last cookie gave the decoder (for callers that check the
    // layout).
    struct Layout {
        int streams = 0;
        int coupled = 0;
        std::vector<uint8_t> mapping;
    };
    // The layout setMagicCookie would give the decoder; channels == 0 when
    // the cookie configures nothing.
    static Layout layoutOf(const std::vector<uint8_t>& cookie, unsigned* channels, uint32_t* inputRate);
    const Layout& layout() const { return m_layout; }

private:
    OpusModule& m_module;
    std::shared_ptr<OpusMSDecoder> m_decoder;
    // Set instead of m_decoder for a mono or stereo stream in the usual order.
    std::shared_ptr<OpusDecoder> m_single;
    AudioStreamBasicDescription m_outputFormat;
    Layout m_layout;
};
