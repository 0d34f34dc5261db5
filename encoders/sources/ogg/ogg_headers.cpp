// Codec detection and set-up records of Ogg streams.
#include "encoders/sources/ogg/ogg_headers.h"

#include <cstring>
#include <stdexcept>

namespace {

bool startsWith(const std::vector<uint8_t>& packet, const char* prefix, size_t length) {
    return packet.size() >= length && std::memcmp(packet.data(), prefix, length) == 0;
}

} // namespace

unsigned vorbisToWaveChannel(unsigned channels, unsigned i) {
    static const uint8_t kOrder[8][8] = {
        {0},
        {0, 1},
        {0, 2, 1},             // L C R -> L R C
        {0, 1, 2, 3},          // FL FR RL RR
        {0, 2, 1, 3, 4},       // FL C FR RL RR -> FL FR C RL RR
        {0, 2, 1, 5, 3, 4},    // FL C FR RL RR LFE -> FL FR C LFE RL RR
        {0, 2, 1, 6, 5, 3, 4}, // FL C FR SL SR RC LFE -> FL FR C LFE RC SL SR
        {0, 2, 1, 7, 5, 6, 3, 4},
    };
    return channels >= 1 && channels <= 8 ? kOrder[channels - 1][i] : i;
}

std::string detectOggCodec(const std::vector<uint8_t>& packet) {
    if (startsWith(packet, "OpusHead", 8)) return "opus";
    if (startsWith(packet,
                   "\x7F"
                   "FLAC",
                   5))
        return "flac";
    if (startsWith(packet, "\x01vorbis", 7)) return "vorbis";
    return {};
}

std::vector<uint8_t> opusHeadToCookie(const std::vector<uint8_t>& packet, uint16_t* preSkip) {
    if (packet.size() <= 18 || !startsWith(packet, "OpusHead", 8))
        throw std::runtime_error("Malformed OpusHead packet");
    const uint8_t* p = packet.data();
    const uint8_t channels = p[9];
    const uint8_t family = p[18];
    // Little-endian in the packet, big-endian in the record.
    std::vector<uint8_t> record = {p[8],  channels, p[11], p[10], p[15], p[14],
                                   p[13], p[12],    p[17], p[16], family};
    if (family != 0) {
        if (packet.size() < 21u + channels)
            throw std::runtime_error("Malformed OpusHead packet (channel mapping truncated)");
        record.insert(record.end(), p + 19, p + 21 + channels);
    }
    *preSkip = static_cast<uint16_t>(p[10] | p[11] << 8);
    return record;
}

std::vector<uint8_t> oggFlacHeaderToCookie(const std::vector<uint8_t>& packet) {
    if (packet.size() <= 12 || !startsWith(packet,
                                           "\x7F"
                                           "FLAC",
                                           5))
        throw std::runtime_error("Malformed Ogg FLAC id header packet");
    std::vector<uint8_t> record(packet.begin() + 13, packet.end());
    if (!record.empty()) record[0] |= 0x80;
    return record;
}

std::vector<uint8_t> vorbisHeadersToCookie(const std::array<std::vector<uint8_t>, 3>& headers) {
    std::vector<uint8_t> record;
    for (const auto& header : headers) {
        const auto size = static_cast<uint32_t>(header.size());
        record.insert(record.end(),
                      {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
        record.insert(record.end(), header.begin(), header.end());
    }
    return record;
}
