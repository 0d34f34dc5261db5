// Cover-art resizing.
#include "encoders/sinks/tags/artwork_resize.h"

#include "encoders/sinks/tags/image_codec.h"

#include <algorithm>
#include <stdexcept>

// Reads the size from the picture's header first, so pictures within maxSize are not decoded at
// all. That early return also ensures the longer side is at least 1 for the division. With a limit
// of 250, 2000x5 would become 250x0 and throws before decoding.
bool resizeArtwork(const void* data, size_t size, uint32_t maxSize, std::string& output) {
    ImageSize original = readImageSize(data, size);
    if (maxSize >= original.width && maxSize >= original.height) return false;
    double scale = double(maxSize) / std::max(original.width, original.height);
    auto width = static_cast<uint32_t>(original.width * scale);
    auto height = static_cast<uint32_t>(original.height * scale);
    if (width == 0 || height == 0)
        throw std::runtime_error("resizeArtwork: " + std::to_string(original.width) + "x" +
                                 std::to_string(original.height) + " cannot be scaled to " +
                                 std::to_string(maxSize) + " pixels");
    RgbImage image = decodeImage(data, size);
    output = encodeJpeg(scaleByAreaAverage(image, width, height), 95);
    return true;
}
