// Pictures as 32-bit pixels: decoding encoded bytes and encoding pixels back.
// The work is done by the program's one picture decoder and JPEG encoder on
// the window side, which registers the codec; the parts of the plug-in
// without windows reach it through this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/service/service.h"

namespace zu::img {

// Top-down rows, one word per pixel: blue in the lowest byte, then green,
// red and alpha.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> data;

    uint32_t at(int x, int y) const { return data[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The largest encoded picture handed to the decoder, and the longest side
// decoded; bigger ones are refused before any decoding.
inline constexpr std::size_t kMaxImageBytes = 104857600;
inline constexpr int kMaxImageSide = 16384;

class ImageCodec : public service_base {
    TAM_SERVICE_INTERFACE(ImageCodec, service_base,
                          {0x3C1F8E52, 0x7A4B, 0x4D6E, {0x9B, 0x21, 0x5E, 0x0D, 0x8A, 0x73, 0xC4, 0x19}})
public:
    // 3. False for bytes that are no picture, a damaged or too large one.
    // Never throws. Any thread; each call works on its own picture.
    virtual bool Decode(const void* bytes, std::size_t size, Pixels& out) = 0;
    // 4. The complete encoding with the encoder whose MIME type is exactly
    // mime_type; false when there is none or it fails. Never throws. Any
    // thread.
    virtual bool Encode(const Pixels& pixels, const char* mime_type, std::string& out) = 0;
};

// The registered codec; null when the program has none (a test host without
// windows).
ImageCodec* TheImageCodec();

} // namespace zu::img
