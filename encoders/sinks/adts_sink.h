// Raw AAC frames as an ADTS stream: a 7-byte header without CRC in front of
// every frame. A configuration without a standard channel configuration but
// with a program config element gets that element rebuilt once and put in
// front of every frame's data, so each frame describes its own layout.
#pragma once

#include "encoders/sinks/sink.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ADTSSink : public ISink {
public:
    // Opens path for writing ("-" is standard output); audioSpecificConfig is
    // the encoder's configuration.
    ADTSSink(const std::string& path, const std::vector<uint8_t>& audioSpecificConfig);
    // Writes one frame of byteCount bytes straight to the descriptor.
    // Throws "write failed: <strerror>".
    void writeSamples(void* data, size_t byteCount, size_t frameCount) override;

    const std::vector<uint8_t>& programConfigElement() const { return m_pceBytes; }

private:
    std::shared_ptr<FILE> m_file;
    uint32_t m_samplingFrequencyIndex = 0;
    uint32_t m_channelConfiguration = 0;
    std::vector<uint8_t> m_pceBytes;
};
