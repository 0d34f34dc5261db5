// A source of known content for the combinator and chain tests.
#pragma once

#include "encoders/sources/source.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cstdint>

// Frames whose every sample is the frame's own index (signed 32-bit, in the
// encoders' integer convention), length frames or, with kUnknownLength, until
// end frames have come; optional tags.
class CountingSource : public ISeekableSource, public ITagParser {
public:
    explicit CountingSource(uint64_t length, uint32_t channels = 1, double rate = 44100, TagMap tags = {},
                            uint64_t end = 0)
        : m_length(length), m_end(length == kUnknownLength ? end : length),
          m_format(makeLPCMDescriptionEx(rate, channels, 32, 32, kAudioFormatFlagIsSignedInteger)),
          m_tags(std::move(tags)) {}
    uint64_t length() const override { return m_length; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, m_end - std::min(m_end, m_position)));
        auto* out = static_cast<int32_t*>(buffer);
        for (size_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < m_format.mChannelsPerFrame; ++c)
                *out++ = static_cast<int32_t>(m_position + i);
        m_position += n;
        return n;
    }
    void seekTo(int64_t frame) override { m_position = static_cast<uint64_t>(frame); }
    const TagMap& getTags() const override { return m_tags; }
    AudioStreamBasicDescription& format() { return m_format; }

private:
    uint64_t m_length;
    uint64_t m_end;
    uint64_t m_position = 0;
    AudioStreamBasicDescription m_format;
    TagMap m_tags;
};
