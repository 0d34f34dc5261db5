// The second decoder tier: WebP through libwebp, HEIF and AVIF through
// libheif, JPEG XL through libjxl. Each reports its container and pixel
// format the way the format tables name them; bytes no library here reads
// raise exception_com with the component-not-found code. Only the first
// frame is decoded. Any thread; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/zcl/guid.h"
#include "platform/ui/gdi/gdiplus.h"
#include "sdk/ui/image.h"

namespace imaging::wic {

// No decoder accepts the bytes.
inline constexpr int32_t componentNotFound = int32_t(0x88982F50);
// The bytes claim a format but do not decode.
inline constexpr int32_t badImage = int32_t(0x88982F60);

struct decoded {
    // PixelFormat32bppARGB when the source format has alpha, else
    // PixelFormat32bppRGB (or PixelFormat24bppRGB for an 8-bit RGB source).
    std::unique_ptr<tlyn::bitmap> bitmap;
    GUID container{};
    GUID sourceFormat{};
};

// Decodes frame 0. Throws exception_com, and as checkPictureSize does when
// the library finds the picture past the limits, before its pixels are
// made.
decoded createBitmap(const void* data, std::size_t size, const ui::Gdiplus::PictureLimits& limits = {});

// The description of a decoded source: size, bits and alpha of its pixel
// format, the container's name and MIME type.
tlyn::bitmapInfo_t infoFromSource(const decoded& source);

// The exception for a code, its text being our description of the code
// followed by " (0x" and the code in 8 hexadecimal digits and ")".
[[noreturn]] void throwCom(int32_t code);

} // namespace imaging::wic
