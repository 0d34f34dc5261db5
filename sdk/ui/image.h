// Decoded pictures and the services that make them: the raster a picture is
// held in, what a decoder learns about encoded bytes, the image object, the
// factory that builds images, and the decoder behind both. Components reach
// the factory and the decoder through the registry by class GUID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/zcl/guid.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

namespace tamberlyne_io {
class fsItemBase;
}

namespace tlyn {

// The pixel formats a decoded raster is kept in, by their system values.
enum : uint32_t {
    PixelFormat24bppRGB = 137224,
    PixelFormat32bppRGB = 139273,
    PixelFormat32bppARGB = 2498570,
};
// Bit 18 of a pixel format value: the format carries alpha.
inline constexpr uint32_t PixelFormatAlpha = 0x40000;

// A decoded raster: every pixel is four bytes, blue, green, red, alpha, in
// rows of width * 4 bytes, alpha not premultiplied. pixelFormat names the
// format the picture was decoded in (one of the three above); formats
// without alpha keep alpha 255. rawFormat is the encoded format the first
// decoder tier reports (null for pictures it did not read). Not shared
// between threads while it changes; read-only bitmaps are shareable.
class bitmap {
public:
    enum imageType_t { imageTypeUnknown = 0, imageTypeBitmap = 1, imageTypeMetafile = 2 };

    bitmap(uint32_t width, uint32_t height, uint32_t pixelFormat)
        : m_width(width), m_height(height), m_pixelFormat(pixelFormat),
          m_pixels(std::size_t(width) * height * 4) {}
    virtual ~bitmap() = default;
    bitmap(const bitmap&) = delete;
    bitmap& operator=(const bitmap&) = delete;

    // A raster answers imageTypeBitmap; only rasters can be saved.
    virtual imageType_t imageType() const { return imageTypeBitmap; }

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t pixelFormat() const { return m_pixelFormat; }
    bool hasAlpha() const { return (m_pixelFormat & PixelFormatAlpha) != 0; }
    std::size_t stride() const { return std::size_t(m_width) * 4; }
    uint8_t* row(uint32_t y) { return m_pixels.data() + stride() * y; }
    const uint8_t* row(uint32_t y) const { return m_pixels.data() + stride() * y; }
    uint8_t* pixels() { return m_pixels.data(); }
    const uint8_t* pixels() const { return m_pixels.data(); }

    GUID rawFormat{};

private:
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_pixelFormat;
    std::vector<uint8_t> m_pixels;
};

// What a decoder learns about a picture.
struct bitmapInfo_t {
    uint32_t width = 0;
    uint32_t height = 0;
    // 0 when the format is not one the decoder has a bit count for.
    uint32_t bitsPerPixel = 0;
    bool hasAlpha = false;
    // Static texts ("JPEG", "PNG", "HEIF", ...), or null.
    const char* formatName = nullptr;
    const char* mimeType = nullptr;
};

// A picture's size as two doubles.
struct imageSize_t {
    double width = 0;
    double height = 0;
};

// The 32-byte record of the factory's Ex forms: the caller's request in the
// first 16 bytes (passed on to loadStock), the loaded size in the last 16.
struct imageSizeRecord_t {
    uint8_t request[16] = {};
    double width = 0;
    double height = 0;
};
static_assert(sizeof(imageSizeRecord_t) == 32);

// A decoded picture. It does not change once loaded: resize makes a new one.
// Any thread; counting is atomic.
class image : public service_base {
    TAM_SERVICE_INTERFACE(image, service_base,
                          {0x93F81022, 0xD8F9, 0x499E, {0x89, 0xD9, 0x1C, 0xD7, 0xD9, 0x0B, 0x43, 0x16}})
public:
    using ptr = service_ptr_t<image>;
    // Position 3. The path or location text it was loaded from, or null.
    virtual string::ptr location() = 0;
    // Position 4. The encoded bytes when it was built from a memory block,
    // else null.
    virtual memBlock::ptr sourceData() = 0;
    // Position 5. A new image of width x height, each rounded to the nearest
    // integer; no aspect ratio is kept. Throws std::runtime_error on failure.
    virtual ptr resize(double width, double height) = 0;
    // Position 6.
    virtual imageSize_t size() = 0;
    // Position 7. Writes the picture as PNG to path (a file:// path or a
    // plain one). Throws std::runtime_error ("Bitmap expected", "Encoder not
    // found", "Gdiplus error (N)") or zcl::exception_invalid_params. Blocks.
    virtual void saveAsPNG(const char* path) = 0;
    // Position 8. As saveAsPNG, as JPEG of quality 0 to 1.
    virtual void saveAsJPEG(const char* path, float quality) = 0;
    // Position 9.
    virtual bool hasAlpha() = 0;
    // Position 10. Reserved; always false.
    virtual bool reserved_10() = 0;
    // Position 11. The decoded raster, borrowed: valid while the image lives.
    virtual const bitmap* nativeBitmap() = 0;
    // Position 12. Reserved; throws zcl::exception_not_implemented.
    virtual void reserved_12() = 0;
};

// Builds images. One static service; any thread; every load blocks.
class imageFactory : public service_base {
    TAM_SERVICE_INTERFACE(imageFactory, service_base,
                          {0xC25CF6AF, 0x5DC5, 0x4473, {0xB6, 0xBA, 0x7A, 0x24, 0x8A, 0xBA, 0xFE, 0xE4}})
public:
    using ptr = service_ptr_t<imageFactory>;
    // Position 3. A stock picture by name: none exist, so this always throws
    // zcl::exception_not_implemented.
    virtual image::ptr loadStock(const char* name, const void* request16) = 0;
    // Position 4. Decodes block (kept by the image) with the optional
    // location; a null block with a location loads the file there. Throws
    // the decoder's errors.
    virtual image::ptr loadFromData(const memBlock::ptr& block, const string::ptr& location) = 0;
    // Position 5. Copies the bytes, then as loadFromData.
    virtual image::ptr loadFromBytes(const void* data, std::size_t size, const string::ptr& location) = 0;
    // Position 6. Reads the whole file (at most 67108864 bytes) and decodes
    // it. Throws exception_io_no_handler_for_path when no file system claims
    // the path, exception_io_data when the file is longer, the file system's
    // errors and the decoder's.
    virtual image::ptr loadFromPath(const char* path) = 0;
    // Position 7. Pictures kept in memory: there are none, always null.
    virtual image::ptr findCached(const char* path) = 0;
    // Positions 8 to 12: the forms above that also write the loaded size
    // into record (both 0 when nothing was loaded, or when the load throws;
    // a null record is allowed). loadStockEx hands the record's request to
    // loadStock; loadFromItemEx loads the item's canonical path through
    // loadFromPathEx. abort is accepted and not consulted. Every factory
    // gets these from the operations above.
    virtual image::ptr loadStockEx(const char* name, imageSizeRecord_t* record);
    virtual image::ptr loadFromDataEx(const memBlock::ptr& block, const string::ptr& location,
                                      imageSizeRecord_t* record);
    virtual image::ptr loadFromBytesEx(const void* data, std::size_t size, const string::ptr& location,
                                       imageSizeRecord_t* record);
    virtual image::ptr loadFromPathEx(const char* path, tamberlyne_io::abort_callback& abort,
                                      imageSizeRecord_t* record);
    virtual image::ptr loadFromItemEx(tamberlyne_io::fsItemBase* item, tamberlyne_io::abort_callback& abort,
                                      imageSizeRecord_t* record);

    static ptr get() { return service_get_checked<imageFactory>(); }
};

// Turns encoded picture bytes into a raster. One static service (exactly
// one must be registered); keeps no state; any thread; blocks.
class bitmapDecoder : public service_base {
    TAM_SERVICE_INTERFACE(bitmapDecoder, service_base,
                          {0xBE06EAD9, 0x01C9, 0x42E0, {0x9F, 0x9F, 0x12, 0xB2, 0xDE, 0x95, 0xCA, 0x96}})
public:
    using ptr = service_ptr_t<bitmapDecoder>;
    // Position 3. decode over the block's bytes.
    virtual std::unique_ptr<bitmap> decodeBlock(const memBlock::ptr& block, bitmapInfo_t* info,
                                                tamberlyne_io::abort_callback& abort) = 0;
    // Position 4. The raster of the first frame, owned by the caller; info,
    // when not null, is filled. Throws exception_aborted before work starts,
    // exception_com when no decoder reads the bytes, std::runtime_error
    // "Gdiplus error (N)" for a picture the first tier reads and fails on.
    virtual std::unique_ptr<bitmap> decode(const void* data, std::size_t size, bitmapInfo_t* info,
                                           tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. getInfo over the block's bytes.
    virtual bitmapInfo_t getInfoBlock(const memBlock::ptr& block, tamberlyne_io::abort_callback& abort) = 0;
    // Position 6. What the picture is, from its headers when they are known,
    // else from the second decoder tier; exception_com when neither reads it.
    virtual bitmapInfo_t getInfo(const void* data, std::size_t size,
                                 tamberlyne_io::abort_callback& abort) = 0;

    static ptr get() { return service_get_checked<bitmapDecoder>(); }
};

} // namespace tlyn
