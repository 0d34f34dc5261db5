// A source over samples held in memory, in any format, delivered in pieces
// of at most `step` frames.
#pragma once

#include "encoders/sources/source.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Stands in for a decoder at the head of a chain: it holds samples as raw bytes and hands them out
// frame by frame. The format alone gives those bytes their meaning, and floatFormat and intFormat
// build the usual ones. A stage under test pulls from readSamples, which moves the shared position
// forward, and drain pulls from the stage until it returns 0. A source can therefore be read
// through only once.
class BufferSource : public ISource {
public:
    template <typename T>
    BufferSource(const AudioStreamBasicDescription& format, const std::vector<T>& samples, size_t step = 4096)
        : m_format(format), m_step(step) {
        // T only sets the number of bytes and need not be the sample type: half floats come in as
        // uint16_t and silence as uint8_t.
        m_bytes.resize(samples.size() * sizeof(T));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!m_bytes.empty()) std::memcpy(m_bytes.data(), samples.data(), m_bytes.size());
    }
    uint64_t length() const override { return m_unknownLength ? kUnknownLength : frames(); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return m_labels.empty() ? nullptr : &m_labels; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        // A read stops at the request, the step or the end, whichever is nearest. With 10 frames
        // and a step of 7, requests of 8 return 7, then 3, then 0.
        size_t n = std::min({count, m_step, size_t(frames() - m_position)});
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_position * m_format.mBytesPerFrame,
                        n * m_format.mBytesPerFrame);
        m_position += n;
        return n;
    }
    // The division drops an incomplete last frame.
    uint64_t frames() const { return m_bytes.size() / m_format.mBytesPerFrame; }
    void setLabels(ChannelLayout labels) { m_labels = std::move(labels); }
    void setUnknownLength() { m_unknownLength = true; }

private:
    AudioStreamBasicDescription m_format;
    size_t m_step;
    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
    ChannelLayout m_labels;
    bool m_unknownLength = false;
};

inline AudioStreamBasicDescription floatFormat(uint32_t channels, uint32_t bits = 32, double rate = 44100) {
    return makeLPCMDescription(rate, channels, bits, kAudioFormatFlagIsFloat);
}

// Integers in left-aligned 32-bit words, as the readers deliver them.
inline AudioStreamBasicDescription intFormat(uint32_t channels, uint32_t bits, double rate = 44100) {
    return makeLPCMDescriptionEx(rate, channels, bits, 32, kAudioFormatFlagIsSignedInteger,
                                 kAudioFormatFlagIsAlignedHigh);
}

// Reads the stage to its end in requests of step frames.
template <typename T> std::vector<T> drain(ISource& source, size_t step = 1000) {
    const size_t channels = source.getSampleFormat().mChannelsPerFrame;
    // T must be as wide as the stage's samples, because the buffer is sized in T while the stage
    // writes in its own format.
    std::vector<T> all, buffer(step * channels);
    // A short read is not the end; only 0 is. Just the n frames delivered are appended, since the
    // rest of the buffer is left from earlier reads.
    while (size_t n = source.readSamples(buffer.data(), step))
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(n * channels));
    return all;
}
