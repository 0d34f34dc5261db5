// The picture ceiling's settings and its failure.
#include "player/properties/images/picture_limits.h"

#include <stdexcept>
#include <string>

#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"

namespace imaging {

namespace {

// Turns two settings into the limits that decoders are given, and refuses sizes past them.
// configuredPictureLimits reads both settings anew on each call, so a change applies from the next
// call. decodePicture passes the result to checkPictureSize for the header's size, then to the
// tiers.
advconfig_integer_range_factory
    cfg_maxPictureSide("Largest picture decoded, in pixels per side", "albumArt.maxPictureSide",
                       {0x105B6BE2, 0x723D, 0x4061, {0xB7, 0x7D, 0x88, 0x3C, 0x50, 0x56, 0xA1, 0x73}},
                       advconfig_branch_album_art, 10, 16384, 1, 1 << 20);
advconfig_integer_range_factory
    cfg_maxPictureMB("Largest picture decoded, in MB of pixels", "albumArt.maxPictureMB",
                     {0x263E5A73, 0xE29B, 0x47BF, {0xA1, 0x2A, 0x69, 0x70, 0xEF, 0xCB, 0x2B, 0xCF}},
                     advconfig_branch_album_art, 11, 256, 1, 1 << 16);

} // namespace

ui::Gdiplus::PictureLimits configuredPictureLimits() {
    ui::Gdiplus::PictureLimits limits;
    limits.maxSide = ui::UINT(cfg_maxPictureSide.get_static_instance().get_value());
    // Megabytes become bytes, 256 giving 268435456, or 8192 x 8192 pixels of four bytes. The
    // widening comes before the shift because 4096 MB already needs more than 32 bits.
    limits.maxPixelBytes = uint64_t(cfg_maxPictureMB.get_static_instance().get_value()) << 20;
    return limits;
}

void checkPictureSize(const ui::Gdiplus::PictureLimits& limits, uint64_t width, uint64_t height) {
    if (limits.allows(width, height)) return;
    throw std::runtime_error("The picture is too large to decode: " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
}

} // namespace imaging
