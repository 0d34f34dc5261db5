// Drives a back-end converter: pulls PCM frames from a source through the
// converter's input procedure and hands every packet it produces to a sink,
// counting what went out.
#pragma once

#include "encoders/sinks/codec/audio_converter.h"
#include "encoders/sinks/sink.h"
#include "encoders/sources/source.h"

#include <cstdint>
#include <memory>
#include <vector>

// Separates driving an encoder from watching it: one interface takes source and sink and is called
// chunk by chunk until it returns 0, the other only reads counters. CoreAudioEncoder implements
// both around a single converter. PCM enters through readInput and packets leave through
// writePacket, which derived classes can override; the counters advance in the base writePacket,
// so an override that does not call it leaves them, and the gapless figures, unchanged.
class IEncoder {
public:
    virtual ~IEncoder() = default;
    virtual void setSource(const std::shared_ptr<ISource>& source) = 0;
    virtual void setSink(const std::shared_ptr<ISink>& sink) = 0;
    // Up to count output packets; the number the converter produced, 0 once
    // encoding has ended.
    virtual uint32_t encodeChunk(uint32_t count) = 0;
    virtual ISource* getSource() = 0;
    virtual const AudioStreamBasicDescription& getInputDescription() const = 0;
    virtual const AudioStreamBasicDescription& getOutputDescription() const = 0;
};

// Samples are PCM frames per channel, while framesWritten counts the blocks handed to the sink.
// Both bit rates are in kbit/s and are 0 before anything is written.
class IEncoderStat {
public:
    virtual ~IEncoderStat() = default;
    virtual uint64_t samplesRead() const = 0;
    virtual uint64_t samplesWritten() const = 0;
    virtual uint64_t framesWritten() const = 0;
    virtual double currentBitrate() const = 0;
    virtual double overallBitrate() const = 0;
};

// The three add up to the frames written, or to half of them for 'aach'.
struct GaplessInfo {
    int64_t validFrames = 0;
    int32_t primingFrames = 0;
    int32_t remainderFrames = 0;
};

class CoreAudioEncoder : public IEncoder, public IEncoderStat {
public:
    // Throws CoreAudioException when the converter cannot describe itself.
    explicit CoreAudioEncoder(const AudioConverterX& converter);

    void setSource(const std::shared_ptr<ISource>& source) override { m_source = source; }
    void setSink(const std::shared_ptr<ISink>& sink) override { m_sink = sink; }
    uint32_t encodeChunk(uint32_t count) override;
    ISource* getSource() override { return m_source.get(); }
    const AudioStreamBasicDescription& getInputDescription() const override { return m_inputDescription; }
    const AudioStreamBasicDescription& getOutputDescription() const override { return m_outputDescription; }

    // This is the source's position, not a count kept here, so it also covers frames consumed
    // before encoding began.
    uint64_t samplesRead() const override { return m_source ? m_source->getPosition() : 0; }
    uint64_t samplesWritten() const override { return m_samplesWritten; }
    uint64_t framesWritten() const override { return m_framesWritten; }
    double currentBitrate() const override { return m_currentBitrate; }
    double overallBitrate() const override;

    virtual GaplessInfo getGaplessInfo() const;

protected:
    virtual size_t readInput(void* buffer, size_t count);
    virtual void writePacket(const void* data, size_t byteCount, uint32_t frameCount);

private:
    // Static because the converter takes a plain function pointer; the encoder itself travels as
    // the user data.
    static OSStatus staticInputDataProc(AudioConverterRef converter, uint32_t* packets, AudioBufferList* data,
                                        AudioStreamPacketDescription** descriptions, void* self);

    AudioConverterX m_converter;
    bool m_externallyFramed = false;
    // Set by the first packet that states its own frame count and never cleared, as it changes
    // what a later count of 0 means.
    bool m_variableFramesSeen = false;
    std::shared_ptr<ISource> m_source;
    std::shared_ptr<ISink> m_sink;
    AudioBufferList m_outputBufferList;
    std::vector<uint8_t> m_inputBuffer;
    std::vector<uint8_t> m_outputBuffer;
    // Its size is also the largest chunk asked for so far, which decides when m_outputBuffer
    // grows.
    std::vector<AudioStreamPacketDescription> m_packetDescriptions;
    AudioStreamBasicDescription m_inputDescription;
    AudioStreamBasicDescription m_outputDescription;
    uint64_t m_samplesWritten = 0;
    uint64_t m_framesWritten = 0;
    uint64_t m_bytesWritten = 0;
    double m_currentBitrate = 0;
};
