// Signatures of the formats the presets decode.
#include "plugins/ffmpeg-decoder/sniffed_format.h"

#include <cstring>

namespace ffmpeg_decoder {

namespace {

// The length of the MPEG audio frame whose header is at p; 0 when it is no
// valid header.
std::size_t mpegFrameLength(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
    const unsigned version = (p[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const unsigned layer = (p[1] >> 1) & 3;   // 3 layer I, 2 layer II, 1 layer III
    const unsigned bitrateIndex = p[2] >> 4;
    const unsigned rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    static const unsigned kbits[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 layer II
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 layer III
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 layer I
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 layers II, III
    };
    static const unsigned rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const unsigned rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const unsigned table = mpeg1 ? 3 - layer : layer == 3 ? 3 : 4;
    const unsigned long bits = kbits[table][bitrateIndex - 1] * 1000UL;
    const unsigned padding = (p[2] >> 1) & 1;
    if (layer == 3) return (12 * bits / rate + padding) * 4;
    const unsigned long perFrame = layer == 1 && !mpeg1 ? 72 : 144;
    return perFrame * bits / rate + padding;
}

// The length of the ADTS frame whose header is at p; 0 when it is none.
std::size_t adtsFrameLength(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;
    const std::size_t length = std::size_t(p[3] & 3) << 11 | std::size_t(p[4]) << 3 | p[5] >> 5;
    return length >= 7 ? length : 0;
}

// Two frames in a row: one header alone is too easily found in noise.
bool twoFrames(const uint8_t* head, std::size_t size, std::size_t (*frameLength)(const uint8_t*)) {
    if (size < 6) return false;
    const std::size_t first = frameLength(head);
    return first != 0 && first + 6 <= size && frameLength(head + first) != 0;
}

} // namespace

std::string sniffedExtension(const uint8_t* head, std::size_t size) {
    auto startsWith = [&](std::size_t at, const char* signature) {
        const std::size_t n = std::strlen(signature);
        return size >= at + n && std::memcmp(head + at, signature, n) == 0;
    };
    if (startsWith(0, "fLaC")) return "flac";
    if (startsWith(0, "OggS")) return "ogg";
    if (startsWith(0, "wvpk")) return "wv";
    if (startsWith(4, "ftyp")) return "m4a";
    if (startsWith(0, "ID3")) return "mp3";
    if (twoFrames(head, size, mpegFrameLength)) return "mp3";
    if (twoFrames(head, size, adtsFrameLength)) return "aac";
    return {};
}

} // namespace ffmpeg_decoder
