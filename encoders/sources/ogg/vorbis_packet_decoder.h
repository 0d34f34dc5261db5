// Vorbis audio packets decoded through libvorbis into interleaved 32-bit
// float, channels in WAVE order for up to 8 channels and in coded order
// beyond. The cookie holds the three header packets, each behind a 4-byte
// big-endian length.
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/packet_decoder.h"

class VorbisPacketDecoder : public IPacketDecoder {
public:
    // Throws "libvorbis not loaded" when no libvorbis was found.
    VorbisPacketDecoder();
    ~VorbisPacketDecoder() override;
    VorbisPacketDecoder(const VorbisPacketDecoder&) = delete;
    VorbisPacketDecoder& operator=(const VorbisPacketDecoder&) = delete;

    // Forgets the overlap: the next packet yields no frames. Nothing before
    // the cookie.
    void reset() override;
    // All zero until the cookie was taken.
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    // Throws "Malformed Vorbis header packets" when the record does not hold
    // three packets, "Invalid Vorbis header packet" when libvorbis refuses
    // one, "!?" when the synthesis state cannot be set up. Once only.
    void setMagicCookie(const std::vector<uint8_t>& cookie) override;
    // A packet libvorbis does not synthesise (a header packet, a damaged
    // one) gives 0 frames; so does every packet before the cookie.
    size_t decode(const void* packet, size_t size, std::vector<uint8_t>* output) override;

private:
    VorbisModule& m_module;
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    bool m_headersBegun = false;
    bool m_initialized = false;
    AudioStreamBasicDescription m_outputFormat;
    // The libvorbis channel of each output channel.
    std::vector<int> m_order;
};
