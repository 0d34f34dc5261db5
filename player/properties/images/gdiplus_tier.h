// The first decoder tier and the raster operations, over the window layer's
// GDI+ images: PNG, JPEG, GIF, TIFF and BMP decoded with their embedded
// colour profiles applied, high-quality scaling, PNG and JPEG writing. The
// pictures come out as the sdk's rasters. Any thread; nothing is shared
// between calls.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/ui/gdi/gdiplus.h"
#include "sdk/ui/image.h"

namespace imaging::gdiplus {

using ui::Gdiplus::Ok;
using ui::Gdiplus::Status;
// Also the answer for bytes this tier does not read, which sends the decoder
// to the second tier.
using ui::Gdiplus::InvalidParameter;
using ui::Gdiplus::ValueOverflow;
// Damaged bytes of a format this tier reads, among them a header whose
// parts reach past the bytes, refused before a decoder sees them.
using ui::Gdiplus::UnknownImageFormat;

struct loadResult {
    Status status = Ok;
    std::unique_ptr<tlyn::bitmap> bitmap;
};

// Decodes the first frame. A picture with transparency becomes
// PixelFormat32bppARGB, any other PixelFormat24bppRGB. A picture past the
// limits is ValueOverflow, refused before its pixels are made. With a size
// in decodeFor a JPEG may come out reduced (see ui::Gdiplus::DecodeFor).
loadResult loadImageFromBytes(const void* data, std::size_t size,
                              const ui::Gdiplus::PictureLimits& limits = {},
                              const ui::Gdiplus::DecodeFor& decodeFor = {});

// What the raster says about itself: size, bits 8 to 15 of its pixel format,
// the alpha bit, the name of its raw format.
tlyn::bitmapInfo_t infoFromBitmap(const tlyn::bitmap& bitmap);

// A new raster of width x height in format (PixelFormat32bppARGB or
// PixelFormat32bppRGB), cleared to transparent black with source drawn over
// the whole of it in high quality. Throws as gdiplus_check does.
std::unique_ptr<tlyn::bitmap> drawScaled(const tlyn::bitmap& source, uint32_t width, uint32_t height,
                                         uint32_t format);

// Writes the raster to the file at nativePath with the encoder whose MIME
// type is mime ("image/png", or "image/jpeg" with quality 0 to 100). Throws
// as gdiplus_save does.
void save(const tlyn::bitmap& bitmap, const char* nativePath, const char* mime, int quality);

} // namespace imaging::gdiplus
