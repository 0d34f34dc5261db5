// Ogg files of the Ogg reader tests, made by the codecs' own tools, and the
// helpers that read an Ogg source or a decoder's output as samples.
#pragma once

#include "encoders/sources/ogg_source.h"
#include "test_files.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Recomputes the checksum of the page at offset after a test changed it.
inline void fixPageChecksum(std::vector<uint8_t>& bytes, size_t offset) {
    uint8_t* header = bytes.data() + offset;
    const size_t headerLength = 27 + header[26];
    long bodyLength = 0;
    for (size_t i = 0; i < header[26]; ++i)
        bodyLength += header[27 + i];
    ogg_page page{header, long(headerLength), header + headerLength, bodyLength};
    ogg_page_checksum_set(&page);
}

// Every chain of the file at path, scanned.
inline std::shared_ptr<OggChainList> scanOgg(const std::shared_ptr<IInputStream>& stream) {
    auto chains = std::make_shared<OggChainList>();
    OggSource::scanChains(*stream, chains.get());
    return chains;
}

// The source of one chain of a file.
inline std::unique_ptr<OggSource> openChain(const std::string& path, size_t chain = 0) {
    auto stream = fileStream(path);
    auto chains = scanOgg(stream);
    return std::make_unique<OggSource>(stream, chains, chain);
}

inline std::vector<float> floatsOf(const std::vector<uint8_t>& bytes) {
    std::vector<float> samples(bytes.size() / 4);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Little-endian 16-bit samples scaled to -1..1.
inline std::vector<float> s16Of(const std::vector<uint8_t>& bytes) {
    std::vector<float> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int16_t(le16(bytes, 2 * i))) / 32768.0f;
    return samples;
}

// The largest difference between two runs of samples of equal length.
inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
    return worst;
}
