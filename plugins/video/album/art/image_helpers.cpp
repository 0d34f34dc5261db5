/*
 * Decodes, crops and encodes pictures through the program's codec, and treats a missing codec like
 * a failed operation. Cropping first trims rows over the full width and then trims columns within
 * the rows that are left, copying pixels only if something was cut.
 */
#include "plugins/video/album/art/image_helpers.h"

#include <algorithm>

namespace zu::art {

namespace {

// Each colour byte is judged alone: 0x141414 has 20 in all three and is dark, 0x150000 has 21 in
// one and is not.
bool Dark(uint32_t pixel) {
    return (pixel & 0xFF) <= kDarkLevel && ((pixel >> 8) & 0xFF) <= kDarkLevel &&
           ((pixel >> 16) & 0xFF) <= kDarkLevel;
}

} // namespace

std::optional<img::Pixels> ImageFromMemory(const void* bytes, std::size_t size) {
    img::ImageCodec* codec = img::TheImageCodec();
    img::Pixels picture;
    if (!codec || !codec->Decode(bytes, size, picture)) return std::nullopt;
    return picture;
}

img::Pixels CropDarkBorders(const img::Pixels& picture) {
    const int w = picture.width, h = picture.height;
    auto dark_row = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (!Dark(picture.at(x, y))) return false;
        return true;
    };
    auto dark_column = [&](int x, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            if (!Dark(picture.at(x, y))) return false;
        return true;
    };
    int top = 0;
    while (top < h && dark_row(top))
        ++top;
    // A picture without rows or columns also returns here, since an empty row counts as dark.
    if (top == h) return picture; // dark everywhere: nothing would be left
    int bottom = h;
    while (bottom > top && dark_row(bottom - 1))
        --bottom;
    // The rows between hold a light pixel, so the columns are judged there.
    int left = 0;
    while (left < w && dark_column(left, top, bottom))
        ++left;
    int right = w;
    while (right > left && dark_column(right - 1, top, bottom))
        --right;
    if (top == 0 && left == 0 && right == w && bottom == h) return picture;

    img::Pixels cropped;
    // The right and bottom bounds are exclusive: 480 rows with bars of 60 give top 60 and bottom
    // 420, so a height of 360.
    cropped.width = right - left;
    cropped.height = bottom - top;
    cropped.data.reserve(std::size_t(cropped.width) * std::size_t(cropped.height));
    for (int y = top; y < bottom; ++y) {
        // Rows lie one after another, w pixels each. The cast comes before the product so that a
        // large picture does not overflow int.
        const auto row = picture.data.begin() + std::ptrdiff_t(y) * w;
        cropped.data.insert(cropped.data.end(), row + left, row + right);
    }
    return cropped;
}

std::optional<img::Pixels> RemoveBlackAreas(const void* bytes, std::size_t size) {
    auto picture = ImageFromMemory(bytes, size);
    if (!picture) return std::nullopt;
    return CropDarkBorders(*picture);
}

bool EncodeBitmap(const std::string& format, std::string& out, const img::Pixels& picture) {
    img::ImageCodec* codec = img::TheImageCodec();
    if (!codec) return false;
    return codec->Encode(picture, ("image/" + format).c_str(), out);
}

} // namespace zu::art
