// Sample-rate conversion through the codec back end's PCM converter, driven
// by an encoder whose sink is this stage: one read is one fill of the
// converter. Output is interleaved 32-bit float.
#pragma once

#include "encoders/filters/filter_base.h"
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include <cstdint>
#include <memory>

class CoreAudioResampler : public FilterBase, public ISink {
public:
    // quality 0 to 127; complexity 'line', 'norm' or 'bats'. Throws
    // CoreAudioException when the converter refuses the formats or settings.
    CoreAudioResampler(std::shared_ptr<ISource> upstream, uint32_t rate, int32_t quality,
                       uint32_t complexity);

    uint64_t length() const override { return m_length; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;
    // The encoder's output: lands at the start of the buffer being read.
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override;

    const AudioConverterX& converter() const { return m_converter; }

private:
    void* m_currentReadBuffer = nullptr;
    uint64_t m_position = 0;
    uint64_t m_length;
    AudioStreamBasicDescription m_outputFormat;
    AudioConverterX m_converter;
    std::shared_ptr<CoreAudioEncoder> m_encoder;
};
