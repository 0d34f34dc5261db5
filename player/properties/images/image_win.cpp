// Loading, scaling and saving of images.
#include "player/properties/images/image_win.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "foundation/zcl/exceptions.h"
#include "platform/shared/bugcheck.h"
#include "player/properties/images/bitmap_decoder.h"
#include "player/properties/images/gdiplus_tier.h"
#include "player/properties/images/picture_shrink.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/exceptions.h"

namespace imaging {

// Holds one picture from its source to its scaled or saved forms. load takes the block, or reads
// the file when there is none, and fills m_bitmap and m_info together; resize and the two save
// methods work from those. load must have succeeded before resize, which uses m_bitmap unchecked.
// resize leaves this image alone and returns a new one that owns its own raster.
imageWin::imageWin(tlyn::memBlock::ptr source, tlyn::string::ptr location)
    : m_location(std::move(location)), m_source(std::move(source)) {}

// Such an image has neither location nor source block, so it is not meant for load: its pixels are
// already here.
imageWin::imageWin(std::unique_ptr<tlyn::bitmap> bitmap, const tlyn::bitmapInfo_t& info)
    : m_info(info), m_bitmap(std::move(bitmap)) {}

void imageWin::load() {
    load(ui::Gdiplus::DecodeFor{});
}

// The decoder service unless a size is given, which only this module's
// decoder takes.

void imageWin::load(const ui::Gdiplus::DecodeFor& decodeFor) {
    // Bytes read from a file stay in this local block and are freed after the decode; m_source is
    // not set, so sourceData stays empty for an image loaded by location.
    tlyn::memBlock::ptr block = m_source;
    if (block.is_empty()) {
        if (!m_location.is_valid()) uBugCheck("`anonymous-namespace'::imageWin::load");
        const char* path = m_location->c_str();
        tamberlyne_io::filesystem::ptr fs = tamberlyne_io::filesystem::g_get_interface(path);
        if (fs.is_empty()) throw tamberlyne_io::exception_io_no_handler_for_path();
        tamberlyne_io::mem_block_container_impl bytes;
        zcl::stringLite contentType;
        tamberlyne_io::filesystem::g_read_whole_file(path, bytes, contentType, maxImageFileSize,
                                                     tamberlyne_io::g_abort_dummy);
        block = tlyn::makeMemBlock(std::move(bytes.m_data));
    }
    // One zero side is enough to mean no target size. m_reduced and m_scaledFrom are not written
    // on this path.
    if (decodeFor.width == 0 || decodeFor.height == 0) {
        m_bitmap = tlyn::bitmapDecoder::get()->decodeBlock(block, &m_info, tamberlyne_io::g_abort_dummy);
        return;
    }
    m_bitmap = decodePicture(block->data(), block->size(), &m_info, tamberlyne_io::g_abort_dummy, decodeFor,
                             &m_reduced, &m_scaledFrom);
}

tlyn::image::ptr imageWin::resize(double width, double height) {
    const double w = std::round(width), h = std::round(height);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. A
    // width of 0.4 rounds to 0 and is refused, 0.5 rounds to 1 and passes. The upper bound keeps
    // the sides within int, which drawScaled casts them to.
    if (!(w >= 1 && h >= 1 && w < 2147483648.0 && h < 2147483648.0)) throw zcl::exception_invalid_params();
    const uint32_t format = m_info.hasAlpha ? tlyn::PixelFormat32bppARGB : tlyn::PixelFormat32bppRGB;
    // A picture made smaller is scaled here; one that grows is drawn by the
    // window layer.
    std::unique_ptr<tlyn::bitmap> scaled =
        shrinks(*m_bitmap, uint32_t(w), uint32_t(h))
            ? shrinkPicture(*m_bitmap, uint32_t(w), uint32_t(h), format)
            : gdiplus::drawScaled(*m_bitmap, uint32_t(w), uint32_t(h), format);
    // Only size and alpha are carried over; the scaled raster no longer has the source's file
    // format.
    tlyn::bitmapInfo_t info;
    info.width = uint32_t(w);
    info.height = uint32_t(h);
    info.hasAlpha = m_info.hasAlpha;
    return new service_impl_t<imageWin>(std::move(scaled), info);
}

void imageWin::saveAsPNG(const char* path) {
    save(path, "image/png", 0);
}

void imageWin::saveAsJPEG(const char* path, float quality) {
    // quality is a fraction of 1. Rounding matters: 0.29f is slightly below 0.29, and truncating
    // its product would give 28 rather than 29.
    save(path, "image/jpeg", int(std::lround(quality * 100.0)));
}

void imageWin::save(const char* path, const char* mime, int quality) {
    // A file:// path becomes the plain path; any other text is used as it is.
    tamberlyne_io::filesystem::strip_file_scheme(path);
    // An image that was never loaded has no bitmap and ends here as well.
    if (!m_bitmap || m_bitmap->imageType() != tlyn::bitmap::imageTypeBitmap)
        throw std::runtime_error("Bitmap expected");
    gdiplus::save(*m_bitmap, path, mime, quality);
}

void imageWin::reserved_12() {
    throw zcl::exception_not_implemented();
}

} // namespace imaging
