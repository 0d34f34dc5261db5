/*
 * Describes PCM of no known length to a renderer, either by a WAV header or by a media type and
 * path for bare samples. plainForm picks the header's layout for both wavStreamHeader and
 * wavStreamHeaderSize, so the bytes written and the size reported agree. The header is gathered in
 * memory and written in one call. Nothing is kept between calls.
 */
#include "plugins/upnp/output/stream_encodings.h"

#include <vector>

namespace KV::UPnP {

namespace {

class headerBytes {
public:
    void text(const char* four) { bytes_.insert(bytes_.end(), four, four + 4); }
    void u16(uint32_t value) {
        bytes_.push_back(uint8_t(value));
        bytes_.push_back(uint8_t(value >> 8));
    }
    // Low half first makes the value little-endian: 44100 (0xAC44) becomes 44 AC 00 00.
    void u32(uint32_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    void raw(const uint8_t* data, std::size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Any other mask, even on one or two channels, needs the extensible chunk, because only that one
// carries a mask.
bool plainForm(const pcmFormat& format) {
    return (format.channels == 1 && format.channelMask == 0x4) ||
           (format.channels == 2 && format.channelMask == 0x3);
}

// The sub-format GUIDs {0000000X-0000-0010-8000-00AA00389B71} in their byte
// layout: the first three fields little-endian.
constexpr uint8_t guidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

std::string lpcmMimeType(const pcmFormat& format) {
    std::string type = "audio/";
    if (format.isFloat)
        type += "x-float32";
    else if (format.bitsPerSample == 16)
        type += "L16";
    else
        type += "x-int" + std::to_string(format.bitsPerSample);
    return type + ";rate=" + std::to_string(format.sampleRate) +
           ";channels=" + std::to_string(format.channels);
}

std::string lpcmStreamPath(const pcmFormat& format) {
    if (format.isFloat) return "/stream.floatpcm";
    return "/stream.l" + std::to_string(format.bitsPerSample);
}

uint32_t wavStreamHeaderSize(const pcmFormat& format) {
    return plainForm(format) ? 46 : 68;
}

void wavStreamHeader(streamOut& out, const pcmFormat& format, bool zeroLength) {
    const bool plain = plainForm(format);
    const uint32_t blockAlign = format.bitsPerSample / 8 * format.channels;
    headerBytes h;
    h.text("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 0xFFFFFFFE - 8 = 0xFFFFFFF6.
    h.u32(zeroLength ? 0 : 0xFFFFFFF6u);
    h.text("WAVE");
    h.text("fmt ");
    h.u32(plain ? 18 : 40);
    h.u16(plain ? (format.isFloat ? 3 : 1) : 0xFFFE);
    h.u16(format.channels);
    h.u32(format.sampleRate);
    h.u32(format.sampleRate * blockAlign);
    h.u16(blockAlign);
    h.u16(format.bitsPerSample);
    if (plain) {
        h.u16(0);
    } else {
        // The extension's length: 2 bytes of valid bits, 4 of mask and 16 of GUID. With the 18
        // before them they make 40.
        h.u16(22);
        h.u16(format.bitsPerSample);
        h.u32(format.channelMask);
        h.u16(format.isFloat ? 3 : 1);
        h.u16(0);
        h.raw(guidTail, sizeof guidTail);
    }
    h.text("data");
    // The same total less the header: 0xFFFFFFFE - 46 = 0xFFFFFFD0, or - 68 = 0xFFFFFFBA.
    h.u32(zeroLength ? 0 : (plain ? 0xFFFFFFD0u : 0xFFFFFFBAu));
    out.write(h.bytes().data(), h.bytes().size());
}

std::unique_ptr<streamIn> byteSwapReader(uint32_t bytesPerSample, streamIn& source) {
    return std::make_unique<streamInByteSwap>(source, bytesPerSample);
}

} // namespace KV::UPnP
