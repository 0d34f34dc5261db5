// The encoder loop around a converter.
#include "encoders/sinks/codec/coreaudio_encoder.h"

#include "encoders/frontend/jobs/sample_convert.h"

// Runs the encode loop: encodeChunk asks the converter to fill the output buffer, the converter
// calls back into staticInputDataProc for PCM from the source, and what comes out goes through
// writePacket to the sink and into the counters. A source and a sink have to be set before the
// first chunk. The gapless figures are derived from those counters, so they describe the whole
// stream only after encodeChunk has returned 0.
CoreAudioEncoder::CoreAudioEncoder(const AudioConverterX& converter) : m_converter(converter) {
    m_inputDescription = m_converter.getCurrentInputStreamDescription();
    m_outputDescription = m_converter.getCurrentOutputStreamDescription();
    uint32_t framed = 0;
    uint32_t size = sizeof framed;
    checkCoreAudio(
        AudioFormatGetProperty(kAudioFormatProperty_FormatIsExternallyFramed, sizeof m_outputDescription,
                               &m_outputDescription, &size, &framed),
        "AudioFormatGetProperty( kAudioFormatProperty_FormatIsExternallyFramed, sizeof m_output_desc, "
        "&m_output_desc, &size, &res)");
    m_externallyFramed = framed != 0;
    m_outputBufferList.mNumberBuffers = 1;
    m_outputBufferList.mBuffers[0].mNumberChannels = m_outputDescription.mChannelsPerFrame;
}

uint32_t CoreAudioEncoder::encodeChunk(uint32_t count) {
    // The description count records the largest chunk so far, so both buffers grow together and
    // smaller chunks reuse them. A format with 0 bytes per packet has packets of varying size,
    // hence the question to the converter. With 4 packets of at most 1536 bytes the buffer gets
    // 12288.
    if (m_packetDescriptions.size() < count) {
        uint32_t packetBytes = m_outputDescription.mBytesPerPacket;
        if (packetBytes == 0) packetBytes = m_converter.getMaximumOutputPacketSize();
        m_packetDescriptions.resize(count);
        m_outputBuffer.resize(size_t(count) * packetBytes * 2);
    }
    AudioBuffer& buffer = m_outputBufferList.mBuffers[0];
    buffer.mData = m_outputBuffer.data();
    // Set again for each call, since the fill leaves the number of bytes it produced here.
    buffer.mDataByteSize = uint32_t(m_outputBuffer.size());
    uint32_t packets = count;
    checkCoreAudio(
        AudioConverterFillComplexBuffer(m_converter.get(), staticInputDataProc, this, &packets,
                                        &m_outputBufferList, m_packetDescriptions.data()),
        "AudioConverterFillComplexBuffer(m_converter, staticInputDataProc, this, &npackets, abl, aspd)");
    // A source that never gave a frame yields no output, even if the converter made packets from
    // its own padding.
    if (samplesRead() == 0) return 0;
    if (packets == 0 && buffer.mDataByteSize == 0) return 0;
    const auto* data = static_cast<const uint8_t*>(buffer.mData);
    // Without external framing the chunk goes out as one block, its packet count serving as the
    // frame count.
    if (!m_externallyFramed) {
        writePacket(data, buffer.mDataByteSize, packets);
        return packets;
    }
    for (uint32_t i = 0; i < packets; ++i) {
        const AudioStreamPacketDescription& packet = m_packetDescriptions[i];
        uint32_t frames;
        if (packet.mVariableFramesInPacket) {
            m_variableFramesSeen = true;
            frames = packet.mVariableFramesInPacket;
        } else {
            // A count of 0 means the format's fixed packet length until some packet has stated its
            // own count; from then on it means a packet without frames, which is not written. At
            // 1024 frames per packet, counts 0, 0 write 1024 twice, while 960, 0 write 960 and
            // skip the second.
            frames = m_variableFramesSeen ? 0 : m_outputDescription.mFramesPerPacket;
        }
        if (frames) writePacket(data + packet.mStartOffset, packet.mDataByteSize, frames);
    }
    return packets;
}

OSStatus CoreAudioEncoder::staticInputDataProc(AudioConverterRef, uint32_t* packets, AudioBufferList* data,
                                               AudioStreamPacketDescription** descriptions, void* self) {
    auto* encoder = static_cast<CoreAudioEncoder*>(self);
    const uint32_t frameBytes = encoder->m_inputDescription.mBytesPerFrame;
    const size_t needed = size_t(*packets) * frameBytes;
    AudioBuffer& first = data->mBuffers[0];
    // The converter may offer no memory or too little; the encoder's own buffer then stands in. It
    // is a member because the converter reads it after this procedure has returned.
    if (!first.mData || first.mDataByteSize < needed) {
        encoder->m_inputBuffer.resize(data->mNumberBuffers * needed);
        for (uint32_t i = 0; i < data->mNumberBuffers; ++i) {
            data->mBuffers[i].mData = encoder->m_inputBuffer.data() + i * needed;
            data->mBuffers[i].mDataByteSize = uint32_t(needed);
        }
    }
    size_t got = encoder->readInput(first.mData, *packets);
    *packets = uint32_t(got);
    // The size shrinks to what was read; 0 frames with status 0 tells the converter that the input
    // has ended.
    first.mDataByteSize = uint32_t(got * frameBytes);
    if (got == 0) first.mData = nullptr;
    if (descriptions) *descriptions = nullptr;
    return 0;
}

size_t CoreAudioEncoder::readInput(void* buffer, size_t count) {
    return readSamplesFully(m_source.get(), buffer, count);
}

void CoreAudioEncoder::writePacket(const void* data, size_t byteCount, uint32_t frameCount) {
    m_sink->writeSamples(const_cast<void*>(data), byteCount, frameCount);
    // Counts calls, so coded packets one by one but a PCM chunk as a single one; m_samplesWritten
    // counts PCM frames.
    ++m_framesWritten;
    m_samplesWritten += frameCount;
    m_bytesWritten += byteCount;
    // In kbit/s: 400 bytes for 1024 frames at 48000 Hz give 150.
    m_currentBitrate =
        frameCount ? double(byteCount) * m_outputDescription.mSampleRate * 8 / (frameCount * 1000.0) : 0.0;
}

double CoreAudioEncoder::overallBitrate() const {
    return m_samplesWritten ? double(m_bytesWritten) * m_outputDescription.mSampleRate * 8 /
                                  (double(m_samplesWritten) * 1000.0)
                            : 0.0;
}

GaplessInfo CoreAudioEncoder::getGaplessInfo() const {
    AudioConverterPrimeInfo prime = m_converter.getPrimeInfo();
    int64_t samples = int64_t(m_samplesWritten);
    // For 'aach' half the written total counts, 20480 becoming 10240, before priming and remainder
    // are taken off.
    if (m_outputDescription.mFormatID == fourcc("aach")) samples /= 2;
    return {samples - prime.leadingFrames - prime.trailingFrames, int32_t(prime.leadingFrames),
            int32_t(prime.trailingFrames)};
}
