// PCM and IEEE-float audio of RIFF WAVE and RF64 files, from a regular file or
// a pipe. Integer samples are delivered in 32-bit containers with the sample
// high, float samples as they are; the channel labels come from the
// extensible record's mask. Every failure of the header throws, so the input
// factory can go on to the next reader.
#pragma once

#include "encoders/sources/input_stream.h"
#include "encoders/sources/pcm/pcm_reader.h"
#include "encoders/sources/source.h"

#include <memory>
#include <vector>

class WaveSource : public ISeekableSource {
public:
    // stream stands at the start of the file; ignoreLength disregards the
    // data size of the header (--ignorelength).
    WaveSource(std::shared_ptr<IInputStream> stream, bool ignoreLength);

    uint64_t length() const override { return m_length < 0 ? kUnknownLength : uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_asbd; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    uint64_t getPosition() override { return uint64_t(m_position); }
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override;

private:
    void readBytes(void* buffer, uint32_t count);
    uint16_t read16();
    uint32_t read32();
    uint64_t read64();
    uint32_t nextChunk(uint32_t* size);
    void skipChunk(uint32_t size);
    void parseFormat(uint32_t size);

    std::shared_ptr<IInputStream> m_stream;
    int32_t m_block_align = 0;
    int64_t m_data_pos = 0;
    int64_t m_position = 0;
    int64_t m_length = -1;
    ChannelLayout m_channels;
    std::vector<uint8_t> m_readBuffer;
    AudioStreamBasicDescription m_asbd;
    PcmReadLayout m_layout;
};
