// Packets of AAC (LC and HE), MPEG audio and ALAC decoded one per call
// through a back-end converter: AAC and MPEG audio as 32-bit float, ALAC as
// signed integers high in 32-bit containers.
#pragma once

#include "encoders/sinks/codec/audio_converter.h"
#include "encoders/sources/packet_decoder.h"

#include <algorithm>
#include <vector>

class CoreAudioPacketDecoder : public IPacketDecoder {
public:
    // The longest packet of the codecs (ALAC's largest frame length).
    static constexpr uint32_t kMaxFramesPerPacket = 65536;

    // Throws "Not supported input codec" for any other format, and for ALAC
    // format flags outside 1 (16 bits) to 4 (32 bits); "invalid frames per
    // packet" outside 1 to kMaxFramesPerPacket.
    explicit CoreAudioPacketDecoder(const AudioStreamBasicDescription& inputFormat);

    // HE-AAC holds its first packet back again after a reset.
    void reset() override;
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    void setMagicCookie(const std::vector<uint8_t>& cookie) override;
    // Asks for one packet's frames (the input's frames per packet). HE-AAC
    // gives 0 frames for the first packet after construction or a reset and
    // then runs one packet behind; an empty packet drains what the decoder
    // still holds. Failures throw CoreAudioException.
    size_t decode(const void* packet, size_t size, std::vector<uint8_t>* output) override;

private:
    static OSStatus staticInputDataProc(AudioConverterRef, uint32_t* packets, AudioBufferList* data,
                                        AudioStreamPacketDescription** descriptions, void* userData);
    OSStatus inputDataProc(uint32_t* packets, AudioBufferList* data,
                           AudioStreamPacketDescription** descriptions);

    AudioConverterX m_converter;
    AudioStreamBasicDescription m_inputFormat;
    AudioStreamBasicDescription m_outputFormat;
    std::vector<uint8_t> m_magicCookie;
    std::vector<uint8_t> m_currentPacket;
    std::vector<uint8_t> m_heldPacket;
    bool m_currentSupplied = false;
    AudioStreamPacketDescription m_packetDescription;
    int m_heState = 0; // 1: hold the next packet back; 2: a held packet waits
};

// The back end's decoders deliver channels in speaker-mask order (left,
// right, centre, LFE, ...), not in the codec's element order: labels taken
// from a codec's configuration or a container's layout are put in that order.
inline void labelsInDecodedOrder(std::vector<AudioChannelLabel>* labels) {
    std::sort(labels->begin(), labels->end());
}

// The description an ALAC decoder needs, completed from the cookie: format
// flags from its bit depth when the container gave none (16, 20, 24, 32 bits
// give 1 to 4) and frames per packet from its frame length. Throws
// "Malformed ALAC magic cookie" for a cookie without a configuration, or one
// with frame length 0, no channels or another bit depth.
AudioStreamBasicDescription alacInputFormat(AudioStreamBasicDescription format,
                                            const std::vector<uint8_t>& cookie);
