// The one image implementation: a decoded raster with its description and
// the location or bytes it came from. Loaded once, never changed after.
#pragma once

#include <memory>

#include "platform/ui/gdi/gdiplus.h"
#include "sdk/ui/image.h"

namespace imaging {

class imageWin : public tlyn::image {
public:
    // An image to be loaded from the block, else from the location.
    imageWin(tlyn::memBlock::ptr source, tlyn::string::ptr location);
    // An image of a raster that is already decoded.
    imageWin(std::unique_ptr<tlyn::bitmap> bitmap, const tlyn::bitmapInfo_t& info);

    // Decodes the source block, or reads the file at the location (at most
    // 67108864 bytes) and decodes that. Throws exception_io_no_handler_for_path,
    // exception_io_data for a longer file, the file system's and the
    // decoder's errors; with neither block nor location, the fatal check.
    void load();
    // The same, for a picture that will be scaled to fit decodeFor: a JPEG
    // may be decoded reduced (see ui::Gdiplus::DecodeFor).
    void load(const ui::Gdiplus::DecodeFor& decodeFor);
    // Whether the loaded picture has fewer pixels than its header gives: a
    // reduced decode, or a decoder that found less than was claimed.
    bool reduced() const { return m_reduced; }
    // For a reduced decode, the size of the whole picture its pixels stand
    // for; 0 x 0 for any other.
    tlyn::imageSize_t scaledFrom() const { return m_scaledFrom; }

    const tlyn::bitmapInfo_t& info() const { return m_info; }

    tlyn::string::ptr location() override { return m_location; }
    tlyn::memBlock::ptr sourceData() override { return m_source; }
    tlyn::image::ptr resize(double width, double height) override;
    tlyn::imageSize_t size() override { return {double(m_info.width), double(m_info.height)}; }
    void saveAsPNG(const char* path) override;
    void saveAsJPEG(const char* path, float quality) override;
    bool hasAlpha() override { return m_info.hasAlpha; }
    bool reserved_10() override { return false; }
    const tlyn::bitmap* nativeBitmap() override { return m_bitmap.get(); }
    void reserved_12() override;

private:
    void save(const char* path, const char* mime, int quality);

    tlyn::string::ptr m_location;
    tlyn::memBlock::ptr m_source;
    tlyn::bitmapInfo_t m_info;
    std::unique_ptr<tlyn::bitmap> m_bitmap;
    bool m_reduced = false;
    tlyn::imageSize_t m_scaledFrom;
};

// The largest file loadFromPath reads.
inline constexpr std::size_t maxImageFileSize = 67108864;

} // namespace imaging
