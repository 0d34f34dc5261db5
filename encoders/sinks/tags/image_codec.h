// Pictures of cover art in memory: the size and the pixels of a JPEG (libturbojpeg),
// PNG (libpng), GIF (giflib, first frame) or BMP (a reader of our own), a
// box-averaging scaler and the JPEG encoder. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Pictures larger than this on a side, or whose pixels would take more than
// kMaxDecodeBytes, are refused before their pixels are decoded.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxDecodeBytes = 256ull << 20;

// The refusal of a picture over those limits.
class ImageTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 8-bit RGB, rows top to bottom, no padding.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The picture's size from its header (the first frame of a GIF). Throws
// std::runtime_error naming the failing call for bytes of no known type or
// a damaged header.
ImageSize readImageSize(const void* data, size_t size);
// The picture's pixels; transparent parts are put on white. Throws like
// readImageSize, and ImageTooLargeError for pictures over the limits above.
RgbImage decodeImage(const void* data, size_t size);
// The picture reduced to width x height (each at most the source's) by
// averaging the area each new pixel covers.
RgbImage scaleByAreaAverage(const RgbImage& image, uint32_t width, uint32_t height);
// A baseline JPEG (JFIF, 4:2:0) of quality 1..100. Throws std::runtime_error.
std::string encodeJpeg(const RgbImage& image, int quality);
