// The picture decoder service. Bytes go to the first tier; when it answers
// that it does not read them (InvalidParameter), to the second. What a
// picture is comes from its headers where the header reader knows the
// format, so most descriptions need no decoding. A decode is held to the
// picture ceiling twice: the size the header claims is checked before
// either tier sees the bytes, and each tier checks the size its library
// finds before making the pixels. A decoder that makes a picture larger
// than the header claimed is not believed.
#include <stdexcept>
#include <string>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/image_info.h"
#include "foundation/kv/stream.h"
#include "player/properties/images/bitmap_decoder.h"
#include "player/properties/images/gdiplus_tier.h"
#include "player/properties/images/picture_limits.h"
#include "player/properties/images/wic_tier.h"
#include "uilib/gdiplus_images.h"

namespace imaging {

namespace {

bool infoFromHeaders(const void* data, std::size_t size, tlyn::bitmapInfo_t& out) {
    try {
        KV::streamInMemory stream(data, size);
        const KV::imageInfo info = KV::readImageInfo(stream);
        out.width = info.width;
        out.height = info.height;
        out.bitsPerPixel = info.bitsPerPixel;
        out.hasAlpha = info.alpha;
        out.formatName = info.name;
        out.mimeType = info.mime;
        return true;
    } catch (const KV::invalid_input&) {
        return false;
    }
}

// The header's size, turned as the pixels are, when the pixels have the
// sides of a reduced JPEG decode of it (each full side divided by 2, 4 or 8
// and rounded up); 0 x 0 for pixels of any other size, such as a damaged
// picture that decoded short.
tlyn::imageSize_t reducedFrom(const tlyn::bitmap& pixels, const tlyn::bitmapInfo_t& header) {
    const uint32_t turns[2][2] = {{header.width, header.height}, {header.height, header.width}};
    for (const auto& full : turns)
        for (const uint32_t denominator : {2u, 4u, 8u})
            if (pixels.width() == (full[0] + denominator - 1) / denominator &&
                pixels.height() == (full[1] + denominator - 1) / denominator)
                return {double(full[0]), double(full[1])};
    return {};
}

} // namespace

std::unique_ptr<tlyn::bitmap> decodePicture(const void* data, std::size_t size, tlyn::bitmapInfo_t* info,
                                            tamberlyne_io::abort_callback& abort,
                                            const ui::Gdiplus::DecodeFor& decodeFor, bool* reduced,
                                            tlyn::imageSize_t* scaledFrom) {
    tamberlyne_io::throw_exception_aborted(abort);
    const ui::Gdiplus::PictureLimits limits = configuredPictureLimits();
    tlyn::bitmapInfo_t header;
    const bool known = infoFromHeaders(data, size, header);
    if (known) checkPictureSize(limits, header.width, header.height);
    tamberlyne_io::throw_exception_aborted(abort);
    std::unique_ptr<tlyn::bitmap> bitmap;
    tlyn::bitmapInfo_t decoded;
    gdiplus::loadResult first = gdiplus::loadImageFromBytes(data, size, limits, decodeFor);
    if (first.status == gdiplus::Ok) {
        decoded = gdiplus::infoFromBitmap(*first.bitmap);
        bitmap = std::move(first.bitmap);
    } else if (first.status == gdiplus::ValueOverflow) {
        // Only a header the reader here does not know gets this far.
        throw std::runtime_error("The picture is too large to decode");
    } else if (first.status == gdiplus::UnknownImageFormat) {
        throw std::runtime_error("The picture is damaged and cannot be decoded");
    } else if (first.status != gdiplus::InvalidParameter) {
        throw std::runtime_error(gdiplus_error_text(first.status));
    } else {
        wic::decoded second = wic::createBitmap(data, size, limits);
        decoded = wic::infoFromSource(second);
        bitmap = std::move(second.bitmap);
    }
    if (known) {
        // The header's size may be given turned by its orientation.
        const bool fits = (bitmap->width() <= header.width && bitmap->height() <= header.height) ||
                          (bitmap->width() <= header.height && bitmap->height() <= header.width);
        if (!fits)
            throw std::runtime_error(
                "The picture is larger than its header says: " + std::to_string(bitmap->width()) + " x " +
                std::to_string(bitmap->height()) + " pixels");
    }
    const bool fewer =
        known && bitmap->width() * uint64_t(bitmap->height()) < uint64_t(header.width) * header.height;
    if (reduced) *reduced = fewer;
    if (scaledFrom)
        *scaledFrom = fewer && decodeFor.width > 0 && decodeFor.height > 0 ? reducedFrom(*bitmap, header)
                                                                           : tlyn::imageSize_t{};
    if (info) {
        *info = known ? header : decoded;
        // Where the header claims more than the decoder made, the pixels
        // there are are the picture.
        if (fewer) {
            info->width = bitmap->width();
            info->height = bitmap->height();
        }
    }
    return bitmap;
}

namespace {

class bitmapDecoderImpl : public tlyn::bitmapDecoder {
public:
    std::unique_ptr<tlyn::bitmap> decodeBlock(const tlyn::memBlock::ptr& block, tlyn::bitmapInfo_t* info,
                                              tamberlyne_io::abort_callback& abort) override {
        return decode(block->data(), block->size(), info, abort);
    }

    std::unique_ptr<tlyn::bitmap> decode(const void* data, std::size_t size, tlyn::bitmapInfo_t* info,
                                         tamberlyne_io::abort_callback& abort) override {
        return decodePicture(data, size, info, abort, {});
    }

    tlyn::bitmapInfo_t getInfoBlock(const tlyn::memBlock::ptr& block,
                                    tamberlyne_io::abort_callback& abort) override {
        return getInfo(block->data(), block->size(), abort);
    }

    tlyn::bitmapInfo_t getInfo(const void* data, std::size_t size,
                               tamberlyne_io::abort_callback& abort) override {
        tamberlyne_io::throw_exception_aborted(abort);
        tlyn::bitmapInfo_t info;
        if (infoFromHeaders(data, size, info)) return info;
        // Only the second tier describes what the header reader does not
        // know, so a format that only the first tier reads fails here.
        return wic::infoFromSource(wic::createBitmap(data, size));
    }
};

service_factory_single_t<bitmapDecoderImpl> g_decoder;

} // namespace

} // namespace imaging
