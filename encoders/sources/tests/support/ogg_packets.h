// The packets of an Ogg file with one logical stream, for tests: pages are
// joined by their lacing values, so a packet spanning pages comes out whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

inline std::vector<std::vector<uint8_t>> oggPackets(const std::vector<uint8_t>& file) {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> current;
    size_t at = 0;
    while (at + 27 <= file.size()) {
        if (std::memcmp(file.data() + at, "OggS", 4) != 0) throw std::runtime_error("not an Ogg page");
        size_t segments = file[at + 26];
        size_t body = at + 27 + segments;
        for (size_t i = 0; i < segments; ++i) {
            size_t lace = file.at(at + 27 + i);
            current.insert(current.end(), file.begin() + long(body), file.begin() + long(body + lace));
            body += lace;
            if (lace < 255) packets.push_back(std::move(current)), current.clear();
        }
        at = body;
    }
    return packets;
}

// The FLAC metadata blocks of an Ogg FLAC file (the cookie of a FLAC packet
// decoder) and its audio packets, one frame each.
struct OggFlacStream {
    std::vector<uint8_t> metadata;
    std::vector<std::vector<uint8_t>> frames;
};

inline OggFlacStream oggFlacStream(const std::vector<uint8_t>& file) {
    auto packets = oggPackets(file);
    if (packets.empty() || packets[0].size() < 13 + 38) throw std::runtime_error("not Ogg FLAC");
    OggFlacStream stream;
    // 0x7F "FLAC", version, header count, "fLaC", then STREAMINFO.
    stream.metadata.assign(packets[0].begin() + 13, packets[0].end());
    size_t i = 1;
    for (; i < packets.size() && !packets[i].empty() && packets[i][0] != 0xFF; ++i)
        stream.metadata.insert(stream.metadata.end(), packets[i].begin(), packets[i].end());
    stream.frames.assign(packets.begin() + long(i), packets.end());
    return stream;
}
