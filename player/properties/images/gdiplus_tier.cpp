// The first decoder tier and the raster operations of the picture services,
// over the window layer's GDI+ images. The layer's pixels are 32-bit ARGB
// words, which on this little-endian machine are the raster's blue, green,
// red, alpha bytes, so rasters cross over a row at a time.
#include "player/properties/images/gdiplus_tier.h"

#include <cstdint>
#include <cstring>

#include "player/properties/images/image_formats.h"
#include "uilib/gdiplus_images.h"

namespace imaging::gdiplus {

namespace {

using namespace ui::Gdiplus;

// Carries pixels both ways between tlyn::bitmap and the layer's Bitmap. Loading and scaling end in
// rasterOf, while scaling and saving begin with bitmapOf; both lock the layer image as 32bppARGB
// and copy through copyRows. A failed load comes back as a status for decodePicture to choose by,
// whereas the lock helpers go through gdiplus_check. The two GUID types must match in size because
// loadImageFromBytes copies one over the other as raw bytes.
static_assert(sizeof(ui::Gdiplus::GUID) == sizeof(::GUID));

void copyRows(const uint8_t* from, std::size_t fromStride, uint8_t* to, std::size_t toStride, uint32_t width,
              uint32_t height) {
    // The two strides may differ, so each row is placed by its own side's stride and only its
    // width * 4 pixel bytes are copied, never the padding.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(to + y * toStride, from + y * fromStride, std::size_t(width) * 4);
}

// pixelFormat only labels the raster: the lock asks for 32bppARGB whatever it says, so a picture
// labelled 24bppRGB still has four bytes per pixel.
std::unique_ptr<tlyn::bitmap> rasterOf(Bitmap& image, uint32_t pixelFormat, const ::GUID& raw) {
    BitmapData data;
    gdiplus_check(image.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data));
    auto out = std::make_unique<tlyn::bitmap>(data.Width, data.Height, pixelFormat);
    copyRows(static_cast<const uint8_t*>(data.Scan0), std::size_t(data.Stride), out->pixels(), out->stride(),
             data.Width, data.Height);
    image.UnlockBits(&data);
    out->rawFormat = raw;
    return out;
}

// The raster as a layer bitmap of the same pixels.
std::unique_ptr<Bitmap> bitmapOf(const tlyn::bitmap& source) {
    auto image = std::make_unique<Bitmap>(int(source.width()), int(source.height()),
                                          source.hasAlpha() ? PixelFormat32bppARGB : PixelFormat32bppRGB);
    // A constructor cannot return a status, so a failed allocation has to be asked for here,
    // before the lock.
    gdiplus_check(image->GetLastStatus());
    BitmapData data;
    gdiplus_check(image->LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data));
    copyRows(source.pixels(), source.stride(), static_cast<uint8_t*>(data.Scan0), std::size_t(data.Stride),
             source.width(), source.height());
    // Unlocking is what commits the written pixels to the image, so it must come before the image
    // is used.
    image->UnlockBits(&data);
    return image;
}

} // namespace

loadResult loadImageFromBytes(const void* data, std::size_t size, const PictureLimits& limits,
                              const DecodeFor& decodeFor) {
    loadResult result;
    if (size > UINT32_MAX) {
        // More than the in-memory stream holds: no decoder of this tier.
        result.status = InvalidParameter;
        return result;
    }
    std::unique_ptr<Image> image(
        Image::FromBytes(static_cast<const ui::BYTE*>(data), size, ui::TRUE, limits, decodeFor));
    // Any failure leaves the bitmap null, so callers must look at the status first.
    result.status = image->GetLastStatus();
    if (result.status != Ok) return result;
    ::GUID raw{};
    ui::Gdiplus::GUID layerRaw{};
    image->GetRawFormat(&layerRaw);
    std::memcpy(&raw, &layerRaw, sizeof raw);
    // The label keeps whether the source had alpha, which the 32-bit pixels alone no longer tell.
    const uint32_t format = (image->GetPixelFormat() & tlyn::PixelFormatAlpha) ? tlyn::PixelFormat32bppARGB
                                                                               : tlyn::PixelFormat24bppRGB;
    result.bitmap = rasterOf(static_cast<Bitmap&>(*image), format, raw);
    return result;
}

tlyn::bitmapInfo_t infoFromBitmap(const tlyn::bitmap& bitmap) {
    tlyn::bitmapInfo_t info;
    info.width = bitmap.width();
    info.height = bitmap.height();
    // For 24bppRGB, 0x21808 >> 8 is 0x218, and the mask leaves 0x18, which is 24.
    info.bitsPerPixel = (bitmap.pixelFormat() >> 8) & 0xFF;
    info.hasAlpha = (bitmap.pixelFormat() & tlyn::PixelFormatAlpha) != 0;
    info.formatName = formatNameOfRawFormat(bitmap.rawFormat);
    // A raw format without a name gives null here, and the MIME type is then null too.
    info.mimeType = mimeForFormatName(info.formatName);
    return info;
}

std::unique_ptr<tlyn::bitmap> drawScaled(const tlyn::bitmap& source, uint32_t width, uint32_t height,
                                         uint32_t format) {
    std::unique_ptr<Bitmap> from = bitmapOf(source);
    std::unique_ptr<Bitmap> scaled = gdiplus_resize(from.get(), int(width), int(height), PixelFormat(format));
    return rasterOf(*scaled, format, ::GUID{});
}

void save(const tlyn::bitmap& bitmap, const char* nativePath, const char* mime, int quality) {
    std::unique_ptr<Bitmap> image = bitmapOf(bitmap);
    gdiplus_save(image.get(), nativePath, mime, quality);
}

} // namespace imaging::gdiplus
