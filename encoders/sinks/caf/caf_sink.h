// Core Audio Format output: linear PCM from the decode job or the packets of
// an encoder, with the codec's cookie, a channel layout, text tags and, for
// packetised formats, a packet table written at the end. Packetised formats
// need a disk file (their sizes and table are patched in); PCM may stream
// into a pipe. One thread (the job's).
#pragma once

#include "encoders/sinks/sink.h"
#include "encoders/sources/coreaudio_types.h"
#include "encoders/sources/source.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAFSink : public ISink, public ITagStore, public IFinishWriteSink {
public:
    // channelLayout: a WAVE channel mask for PCM, a layout tag otherwise; 0
    // for none. Throws "piped output of CAF is only available for LPCM" for a
    // packetised format on anything but a disk file; nothing is written yet.
    CAFSink(const std::string& path, const AudioStreamBasicDescription& format, uint32_t channelLayout,
            const std::vector<uint8_t>& magicCookie);
    CAFSink(std::shared_ptr<FILE> file, const AudioStreamBasicDescription& format, uint32_t channelLayout,
            const std::vector<uint8_t>& magicCookie);

    // Everything up to the audio data; once, after the tags and before the
    // first block. Throws "write failed: ..." on a failed write.
    void writeHeader();
    // One packet per call for a packetised format; PCM blocks in wider
    // containers are packed first (data is changed in place).
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override;
    // Keys starting "iTunes:" are not stored; a later value replaces an
    // earlier one.
    void setTag(const std::string& key, const std::string& value) override;
    // On a disk file: the data size, then for packetised formats the packet
    // table. Zero info: all frames valid, the remainder from the packets.
    void finishWrite(const AudioFilePacketTableInfo& info) override;

private:
    void open(std::shared_ptr<FILE> file, const AudioStreamBasicDescription& format, uint32_t channelLayout,
              const std::vector<uint8_t>& magicCookie);
    bool packetised() const { return m_format.mBytesPerFrame == 0; }
    void write(const void* data, size_t size);
    void write32(uint32_t value);
    void write64(uint64_t value);
    void writeDescription(uint32_t formatId);

    std::shared_ptr<FILE> m_file;
    bool m_isDiskFile = false;
    uint32_t m_dataStart = 0;
    uint64_t m_dataBytes = 0;
    uint64_t m_framesWritten = 0;
    uint32_t m_channelLayout = 0;
    std::vector<uint8_t> m_magicCookie;
    std::map<std::string, std::string> m_tags;
    std::vector<uint32_t> m_packetSizes;
    AudioStreamBasicDescription m_format;
};

// A packet size as CAF writes it: 7-bit groups, most significant first, the
// high bit set on all but the last byte.
std::vector<uint8_t> cafVariableLengthInteger(uint64_t value);
