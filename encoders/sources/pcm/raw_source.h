// Header-less PCM (--raw): the sample format comes from the switches, not the
// data. Integer samples are delivered signed in 32-bit containers with the
// sample high, in the machine's byte order; float samples unchanged.
#pragma once

#include "encoders/sources/input_stream.h"
#include "encoders/sources/pcm/pcm_reader.h"
#include "encoders/sources/source.h"

#include <memory>
#include <vector>

class RawSource : public ISeekableSource {
public:
    // format is the input's own description: flags signed, float or none
    // (unsigned), plus big-endian; whole bytes per sample.
    RawSource(std::shared_ptr<IInputStream> stream, const AudioStreamBasicDescription& format);

    uint64_t length() const override { return m_length < 0 ? kUnknownLength : uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_outputFormat; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return uint64_t(m_position); }
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override;

private:
    std::shared_ptr<IInputStream> m_stream;
    int64_t m_length = -1;
    int64_t m_position = 0;
    std::vector<uint8_t> m_readBuffer;
    AudioStreamBasicDescription m_asbd;
    AudioStreamBasicDescription m_outputFormat;
    PcmReadLayout m_layout;
};
