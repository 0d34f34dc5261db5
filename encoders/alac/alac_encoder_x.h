// The ALAC encoder of the encoding jobs: one packet of up to 4096 frames per
// encodeChunk step, no priming, no padding, the last packet simply shorter.
// One thread at a time.
#pragma once

#include "encoders/alac/codec/alac_encoder.h"
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include <memory>
#include <vector>

class ALACEncoderX : public IEncoder, public IEncoderStat {
public:
    // From the PCM format the source delivers (integer, little-endian, 16,
    // 20, 24 or 32 valid bits, possibly in wider containers). Throws, in this
    // order, "ALAC: Float PCM is not supported", "ALAC: Not supported bit
    // depth", "ALAC: Big endian input is not supported"; CoreAudioException
    // when the codec refuses the format.
    explicit ALACEncoderX(const AudioStreamBasicDescription& inputFormat);

    void setSource(const std::shared_ptr<ISource>& source) override { m_source = source; }
    void setSink(const std::shared_ptr<ISink>& sink) override { m_sink = sink; }
    // Throws CoreAudioException ("m_encoder->Encode(…)") when the codec
    // fails; errors of the source and sink pass through.
    uint32_t encodeChunk(uint32_t count) override;
    ISource* getSource() override { return m_source.get(); }
    const AudioStreamBasicDescription& getInputDescription() const override { return m_inputFormat; }
    const AudioStreamBasicDescription& getOutputDescription() const override { return m_outputFormat; }

    uint64_t samplesRead() const override { return m_source ? m_source->getPosition() : 0; }
    uint64_t samplesWritten() const override { return m_samplesWritten; }
    uint64_t framesWritten() const override { return m_framesWritten; }
    double currentBitrate() const override { return m_currentBitrate; }
    double overallBitrate() const override;

    // The 24-byte configuration, followed by a 'chan' atom for more than two
    // channels.
    std::vector<uint8_t> getMagicCookie() const;
    // The codec, for SetFastMode.
    alac::ALACEncoder* getEncoder() { return m_encoder.get(); }

private:
    std::shared_ptr<ISource> m_source;
    std::shared_ptr<ISink> m_sink;
    std::shared_ptr<alac::ALACEncoder> m_encoder;
    std::vector<uint8_t> m_inputBuffer;
    std::vector<uint8_t> m_outputBuffer;
    AudioStreamBasicDescription m_inputFormat;
    AudioStreamBasicDescription m_codecInputFormat;
    AudioStreamBasicDescription m_outputFormat;
    AudioStreamBasicDescription m_oafd;
    uint64_t m_samplesWritten = 0;
    uint64_t m_framesWritten = 0;
    uint64_t m_bytesWritten = 0;
    double m_currentBitrate = 0;
    double m_outputRate = 0;
};
