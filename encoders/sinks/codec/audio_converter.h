// Typed access to a back-end converter: every failing call becomes a
// CoreAudioException that names the call.
#pragma once

#include "encoders/sinks/codec/audio_toolbox.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CoreAudioException : public std::runtime_error {
public:
    CoreAudioException(const std::string& message, OSStatus status)
        : std::runtime_error(message), m_status(status) {}
    OSStatus status() const { return m_status; }

private:
    OSStatus m_status;
};

// Throws CoreAudioException with formatCoreAudioError's text when status is
// not 0.
void checkCoreAudio(OSStatus status, const char* call);

class AudioConverterX {
public:
    AudioConverterX() = default;
    // Copies share the converter.
    AudioConverterX(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
    virtual ~AudioConverterX() = default;

    AudioConverterRef get() const { return m_converter.get(); }

    AudioStreamBasicDescription getCurrentInputStreamDescription() const;
    AudioStreamBasicDescription getCurrentOutputStreamDescription() const;
    uint32_t getMaximumOutputPacketSize() const;
    AudioConverterPrimeInfo getPrimeInfo() const;
    std::vector<uint8_t> getCompressionMagicCookie() const;
    std::vector<AudioValueRange> getApplicableEncodeBitRates() const;
    uint32_t getBitRateControlMode() const;
    void setBitRateControlMode(uint32_t mode);
    uint32_t getEncodeBitRate() const;
    void setEncodeBitRate(uint32_t bitsPerSecond);
    uint32_t getCodecQuality() const;
    void setCodecQuality(uint32_t quality);
    uint32_t getSoundQualityForVBR() const;
    void setSoundQualityForVBR(uint32_t quality);
    uint32_t getSampleRateConverterComplexity() const;
    void setSampleRateConverterComplexity(uint32_t complexity);
    uint32_t getSampleRateConverterQuality() const;
    void setSampleRateConverterQuality(uint32_t quality);
    // The 32-byte parameter record of an encoding converter: "vers" 1,
    // "acbf" the rate-control mode, "brat" the bit rate and "cdcv" the
    // version of the output format's encoder component (0 when there is
    // none), each a four-character code and a big-endian 32-bit value.
    std::vector<uint8_t> getEncodingParams() const;
    // Channel layouts, set as records of 12 bytes and 20 per description
    // (32 at least). An AAC converter has no coding of its own for 7.1 with
    // side and rear pairs (0xB70008): it is given AAC 7.1 (0x7F0008) in its
    // place, the getters answer 0xB70008 and the cookie describes it with a
    // program config element.
    void setInputChannelLayout(const AudioChannelLayout& layout);
    void setOutputChannelLayout(const AudioChannelLayout& layout);
    AudioChannelLayout getInputChannelLayout() const;
    AudioChannelLayout getOutputChannelLayout() const;
    // The output layout tag the converter itself holds (0x7F0008 where the
    // getter answers 0xB70008).
    uint32_t getConverterOutputLayoutTag() const;

private:
    void setChannelLayout(uint32_t property, const AudioChannelLayout& layout, const char* call);
    AudioChannelLayout getChannelLayout(uint32_t property, const char* infoCall, const char* getCall) const;

    std::shared_ptr<OpaqueAudioConverter> m_converter;
};
