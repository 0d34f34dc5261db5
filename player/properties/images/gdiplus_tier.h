// The first decoder tier and the raster operations: PNG, JPEG, GIF, TIFF and
// BMP read through gdk-pixbuf, with an embedded colour profile applied into
// sRGB through lcms2; high-quality scaling; PNG and JPEG writing. Failures
// are status values as the rest of the picture code expects them. Any
// thread; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <memory>

#include "sdk/ui/image.h"

namespace imaging::gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    // Also the answer for bytes this tier does not read, which sends the
    // decoder to the second tier.
    InvalidParameter = 2,
    OutOfMemory = 3,
    Win32Error = 7,
    UnknownImageFormat = 13,
};

struct loadResult {
    Status status = Ok;
    std::unique_ptr<tlyn::bitmap> bitmap;
};

// Decodes the first frame. A picture with transparency becomes
// PixelFormat32bppARGB, any other PixelFormat24bppRGB.
loadResult loadImageFromBytes(const void* data, std::size_t size);

// What the raster says about itself: size, bits 8 to 15 of its pixel format,
// the alpha bit, the name of its raw format.
tlyn::bitmapInfo_t infoFromBitmap(const tlyn::bitmap& bitmap);

// A new raster of width x height in format (PixelFormat32bppARGB or
// PixelFormat32bppRGB), cleared to transparent black with source drawn over
// the whole of it in high quality.
std::unique_ptr<tlyn::bitmap> drawScaled(const tlyn::bitmap& source, uint32_t width, uint32_t height,
                                         uint32_t format);

// The encoders by MIME type: "image/png" and "image/jpeg", compared exactly.
bool haveEncoder(const char* mime);
// Writes bitmap to the file at nativePath with the encoder of mime; quality
// (0 to 100) is used only by JPEG, and a negative one means no parameter.
Status save(const tlyn::bitmap& bitmap, const char* nativePath, const char* mime, long quality);

} // namespace imaging::gdiplus
