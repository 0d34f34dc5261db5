// The back end's rate converter as a chain stage.
#include "encoders/filters/coreaudio_resampler.h"

#include <cstring>

CoreAudioResampler::CoreAudioResampler(std::shared_ptr<ISource> upstream, uint32_t rate, int32_t quality,
                                       uint32_t complexity)
    : FilterBase(std::move(upstream)) {
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    m_outputFormat = makeLPCMDescription(rate, in.mChannelsPerFrame, 32, kAudioFormatFlagIsFloat);
    uint64_t inLength = m_upstream->length();
    // An unknown length stays unknown; otherwise it is scaled by the rates and rounded. 1000
    // frames from 44100 to 48000 Hz become 1088.
    m_length = inLength == kUnknownLength
                   ? kUnknownLength
                   : static_cast<uint64_t>(double(inLength) * rate / in.mSampleRate + 0.5);
    m_converter = AudioConverterX(in, m_outputFormat);
    // Quality and complexity are set before the converter is handed to the encoder.
    m_converter.setSampleRateConverterQuality(static_cast<uint32_t>(quality));
    m_converter.setSampleRateConverterComplexity(complexity);
    m_encoder = std::make_shared<CoreAudioEncoder>(m_converter);
    m_encoder->setSource(m_upstream);
    // The stage owns the encoder, so this reference never outlives it.
    m_encoder->setSink(std::shared_ptr<ISink>(this, [](ISink*) {}));
}

// encodeChunk calls writeSamples on this same object before it returns, so the target buffer has
// to be noted first. It must have room for count frames of 32-bit float in every channel.
size_t CoreAudioResampler::readSamples(void* buffer, size_t count) {
    m_currentReadBuffer = buffer;
    size_t n = m_encoder->encodeChunk(static_cast<uint32_t>(count));
    m_position += n;
    return n;
}

void CoreAudioResampler::writeSamples(void* data, size_t byteCount, size_t) {
    std::memcpy(m_currentReadBuffer, data, byteCount);
}
