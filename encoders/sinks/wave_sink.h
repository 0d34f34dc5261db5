// Linear PCM written as RIFF WAVE to a disk file, standard output or a pipe.
// The extensible record is used where the plain one cannot describe the
// samples. On a disk file room is kept in front of the format record so that
// finishing can turn the file into RF64 when its data passes 4 GiB, and in
// front of the data for the frame count of extensible files; on a pipe the
// header is written once with the sizes it can know and never sought.
#pragma once

#include "encoders/sinks/sink.h"
#include "encoders/sources/coreaudio_types.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class WaveSink : public ISink {
public:
    // frameCount is -1 when unknown. format describes the blocks to come
    // (integers in 32-bit containers with the sample high, or floats).
    WaveSink(std::shared_ptr<FILE> file, int64_t frameCount, const AudioStreamBasicDescription& format,
             uint32_t channelMask);
    ~WaveSink() override;
    WaveSink(const WaveSink&) = delete;
    WaveSink& operator=(const WaveSink&) = delete;

    void writeSamples(void* data, size_t byteCount, size_t frameCount) override;
    // Pads the data and, on a disk file, writes the final sizes; runs once.
    void finishWrite();

    // How the sink tells a disk file (sought and patched) from anything else;
    // replaceable so that a stream standing for a huge file can be used.
    using DiskFileTest = bool (*)(FILE*);
    static DiskFileTest setDiskFileTest(DiskFileTest test);

private:
    void write(const void* data, size_t size);
    void write32(uint32_t value);
    void write64(uint64_t value);

    std::shared_ptr<FILE> m_file;
    bool m_finished = false;
    bool m_isDiskFile = false;
    bool m_rf64Reserved = false;
    bool m_factReserved = false;
    uint16_t m_blockAlign = 0;
    uint32_t m_channelMask = 0;
    uint32_t m_dataOffset = 0;
    uint64_t m_dataBytes = 0;
    AudioStreamBasicDescription m_format;
};
