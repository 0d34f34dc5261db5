// The files the stand-in TAK and Avisynth libraries of the tests read. A fake
// TAK file is a fixed header and then the decoded bytes (8-bit samples
// unsigned); a fake Avisynth script is lines of "key=value".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct FakeTakHeader {
    char magic[4] = {'F', 'T', 'A', 'K'};
    int32_t sampleRate = 44100;
    int32_t sampleBits = 16;
    int32_t channels = 2;
    int32_t validBits = 0; // 0: the stream has no version 2.2 extension
    int64_t frames = 0;
    int64_t damagedFrame = -1; // a read or seek that reaches it reports damage
    uint8_t speakers[16] = {};
};

inline std::vector<uint8_t> fakeTakFile(const FakeTakHeader& header, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The sample the fake Avisynth clip holds at (frame, channel), as the
// little-endian bytes of its type: integers count up from a channel offset
// (wrapping at the width), floats are small fractions.
inline void fakeAvsSample(int32_t sampleType, int64_t frame, int32_t channel, uint8_t* out) {
    uint32_t value = uint32_t(frame * 2654435761u) ^ uint32_t(channel * 40503u);
    switch (sampleType) {
    case 16: {
        float f = float(int32_t(value % 2001) - 1000) / 1024.0f;
        std::memcpy(out, &f, 4);
        return;
    }
    case 8:
        std::memcpy(out, &value, 4);
        return;
    case 4:
        std::memcpy(out, &value, 3);
        return;
    case 2:
        std::memcpy(out, &value, 2);
        return;
    default:
        out[0] = uint8_t(value);
        return;
    }
}
