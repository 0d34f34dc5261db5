// The picture decoder service. Bytes go to the first tier; when it answers
// that it does not read them (InvalidParameter), to the second. What a
// picture is comes from its headers where the header reader knows the
// format, so most descriptions need no decoding.
#include <stdexcept>
#include <string>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/image_info.h"
#include "foundation/kv/stream.h"
#include "player/properties/images/gdiplus_tier.h"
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

class bitmapDecoderImpl : public tlyn::bitmapDecoder {
public:
    std::unique_ptr<tlyn::bitmap> decodeBlock(const tlyn::memBlock::ptr& block, tlyn::bitmapInfo_t* info,
                                              tamberlyne_io::abort_callback& abort) override {
        return decode(block->data(), block->size(), info, abort);
    }

    std::unique_ptr<tlyn::bitmap> decode(const void* data, std::size_t size, tlyn::bitmapInfo_t* info,
                                         tamberlyne_io::abort_callback& abort) override {
        bool wanted = info != nullptr;
        if (wanted) {
            tamberlyne_io::throw_exception_aborted(abort);
            if (infoFromHeaders(data, size, *info)) wanted = false;
        }
        tamberlyne_io::throw_exception_aborted(abort);
        gdiplus::loadResult first = gdiplus::loadImageFromBytes(data, size);
        if (first.status == gdiplus::Ok) {
            if (wanted) *info = gdiplus::infoFromBitmap(*first.bitmap);
            return std::move(first.bitmap);
        }
        if (first.status != gdiplus::InvalidParameter)
            throw std::runtime_error(gdiplus_error_text(first.status));
        wic::decoded second = wic::createBitmap(data, size);
        if (wanted) *info = wic::infoFromSource(second);
        return std::move(second.bitmap);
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
