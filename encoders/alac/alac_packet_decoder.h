// ALAC tracks of MP4 and CAF files: the packet decoder over the project's ALAC
// codec, and the reader steps that build it from a track's magic cookie or
// from a CAF file's stream description and cookie.
//
// The stream format always comes from the cookie: the codec decodes by the
// cookie, so a description that disagrees with it (channels, bit depth,
// frames per packet) is refused rather than trusted for buffer sizes.
#pragma once

#include "encoders/alac/codec/alac_decoder.h"
#include "encoders/sources/packet_decoder.h"
#include "encoders/sources/source.h"

#include <memory>
#include <optional>
#include <vector>

class ALACPacketDecoder : public IPacketDecoder {
public:
    // From an ALAC stream format (flags = depth code 1-4 for 16, 20, 24, 32
    // bits). Throws "Malformed ALAC magic cookie" for a format the codec
    // cannot decode (no depth, 0 or more than 8 channels, 0 or more than
    // 65536 frames per packet).
    explicit ALACPacketDecoder(const AudioStreamBasicDescription& format);

    void reset() override {}
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    // Throws "Malformed ALAC magic cookie" when the codec refuses the cookie
    // or the cookie disagrees with the stream format.
    void setMagicCookie(const std::vector<uint8_t>& cookie) override;
    // An empty packet gives 0 frames without the codec. Throws
    // "ALACDecoder: decode error: <status>" on a damaged packet.
    size_t decode(const void* packet, size_t size, std::vector<uint8_t>* output) override;

    size_t decodeBufferSize() const { return m_decodeBuffer.size(); }

private:
    AudioStreamBasicDescription m_inputFormat;
    AudioStreamBasicDescription m_outputFormat;
    uint32_t m_bitDepth;
    std::shared_ptr<alac::ALACDecoder> m_decoder;
    std::vector<uint8_t> m_decodeBuffer;
};

// The ALAC stream format a cookie describes. Throws "Malformed ALAC magic
// cookie" when it is short or outside what the codec decodes.
AudioStreamBasicDescription alacFormatFromCookie(const std::vector<uint8_t>& cookie);

struct ALACTrackDecoder {
    std::shared_ptr<ALACPacketDecoder> decoder;
    AudioStreamBasicDescription pcmFormat;
    ChannelLayout channels; // empty: keep the file's own layout
};

// An MP4 'alac' track: the decoder from its cookie, and the ALAC channel
// order for the cookie's channel count.
ALACTrackDecoder parseALACMagicCookie(const std::vector<uint8_t>& cookie);
// A CAF 'alac' stream: the decoder from the 'desc' and 'kuki' chunks; the
// ALAC default channel order only when the file has no layout of its own.
// Throws "Malformed ALAC magic cookie" when desc disagrees with the cookie.
ALACTrackDecoder setupALACDecoder(const AudioStreamBasicDescription& desc, const std::vector<uint8_t>& cookie,
                                  bool fileHasLayout);
