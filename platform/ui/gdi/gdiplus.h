// The GDI+ subset the window code uses: anti-aliased lines (a graphics
// object on a DC, a solid pen of a fractional width, the smoothing mode and
// DrawLine; coordinates name pixel centres), and images (decoded from PNG,
// JPEG, GIF, TIFF or BMP bytes, an embedded ICC profile applied into sRGB,
// bitmaps drawn into with high-quality scaling, their pixels locked for
// direct access, saved as PNG or JPEG). A
// failure is a status, never an exception. Owner thread of the DC; an image
// belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/core/com.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui::Gdiplus {

using REAL = float;
using ARGB = DWORD;

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    NotImplemented = 6,
    Win32Error = 7,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    PropertyNotFound = 19,
};

using GUID = IID;
using CLSID = IID;
using INT = int;
using PixelFormat = INT;
inline constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

enum ImageType { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

// The encoded formats a decoded image reports as its raw format; an image
// made in memory reports the null GUID.
inline constexpr GUID ImageFormatBMP{
    0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatJPEG{
    0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatPNG{
    0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatGIF{
    0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatTIFF{
    0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

struct Rect {
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;
};

enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2 };

// The pixels a lock gives: Scan0 is the first pixel of the locked area and
// rows are Stride bytes apart.
struct BitmapData {
    UINT Width = 0;
    UINT Height = 0;
    INT Stride = 0;
    INT PixelFormat = 0; // a PixelFormat value
    void* Scan0 = nullptr;
    UINT_PTR Reserved = 0;
};

enum InterpolationMode {
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

// Starting up keeps nothing: the layer's images need no session.
struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(uintptr_t token);

enum SmoothingMode {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

class Color {
public:
    Color() = default;
    Color(BYTE r, BYTE g, BYTE b) : argb_(0xFF000000u | (DWORD(r) << 16) | (DWORD(g) << 8) | b) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b)
        : argb_((DWORD(a) << 24) | (DWORD(r) << 16) | (DWORD(g) << 8) | b) {}
    ARGB GetValue() const { return argb_; }

private:
    ARGB argb_ = 0xFF000000u;
};

class Pen {
public:
    explicit Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
    const Color& color() const { return color_; }
    REAL width() const { return width_; }
    Status GetLastStatus() const { return width_ > 0 ? Ok : InvalidParameter; }

private:
    Color color_;
    REAL width_;
};

// Encoder parameters of Save: EncoderQuality (a long from 0 to 100) is the
// one the JPEG encoder reads.
inline constexpr GUID EncoderQuality{
    0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
inline constexpr ULONG EncoderParameterValueTypeLong = 4;
struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues = 0;
    ULONG Type = 0;
    void* Value = nullptr;
};
struct EncoderParameters {
    UINT Count = 0;
    EncoderParameter Parameter[1];
};

// An installed encoder: "image/png" and "image/jpeg".
struct ImageCodecInfo {
    CLSID Clsid;
    const char* CodecName = nullptr;
    const char* FilenameExtension = nullptr;
    const char* MimeType = nullptr;
};
// The number of encoders and the bytes GetImageEncoders needs.
Status GetImageEncodersSize(UINT* count, UINT* size);
// Fills count entries (size bytes of room); InvalidParameter when either
// is not what GetImageEncodersSize gave.
Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);

class Graphics;

// The largest picture Image::FromBytes decodes: no side longer than maxSide
// pixels and no more than maxPixelBytes bytes of 32-bit pixels. The defaults
// are the largest picture the program shows or scales.
struct PictureLimits {
    UINT maxSide = 16384;
    uint64_t maxPixelBytes = uint64_t(256) << 20;
    bool allows(uint64_t width, uint64_t height) const {
        return width <= maxSide && height <= maxSide && width * height <= maxPixelBytes / 4;
    }
};

// The size a caller will scale a picture down to fit (0 x 0: no scaling
// known). A JPEG may then be decoded at 1/2, 1/4 or 1/8 of its size, the
// smallest of those whose picture still covers the fit of either
// orientation, so that a thumbnail costs a fraction of a full decode.
struct DecodeFor {
    UINT width = 0;
    UINT height = 0;
};

// The dimensions an image's frames run along: a GIF's frames are moments of
// time, any other picture has one frame on the page dimension.
inline constexpr GUID FrameDimensionTime{
    0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
inline constexpr GUID FrameDimensionPage{
    0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};

using PROPID = ULONG;
// A GIF's frame delays: one LONG per frame, in hundredths of a second, as
// the file gives them.
inline constexpr PROPID PropertyTagFrameDelay = 0x5100;
inline constexpr WORD PropertyTagTypeLong = 4;
// A property as GetPropertyItem gives it: value points into the same buffer,
// just after the item.
struct PropertyItem {
    PROPID id = 0;
    ULONG length = 0; // bytes of value
    WORD type = 0;
    void* value = nullptr;
};

// The decoder's composing of a GIF's frames (gdiplus_image.cpp).
struct animated_frames;

// An image: a raster of 32-bit pixels (kept straight, not premultiplied) with the status
// of its last operation. Types of other images (metafiles) derive from it;
// only bitmaps have pixels, draw and save.
class Image {
public:
    virtual ~Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Decodes PNG, JPEG, GIF (its first frame active; see SelectActiveFrame),
    // TIFF (the first page) or
    // BMP bytes into a bitmap; with icm an embedded ICC profile is applied
    // into sRGB. A picture with transparency is PixelFormat32bppARGB, any
    // other PixelFormat24bppRGB (the GIF and TIFF readers give every picture
    // an alpha channel, so there it counts only where a pixel is not
    // opaque). The status is InvalidParameter for null data and for bytes of
    // any other format (the answer that lets a caller try another decoder),
    // UnknownImageFormat for damaged data of a format read here (a header
    // that gives no size among it), and ValueOverflow for a picture past the
    // limits, told from its header before any decoder sees the bytes and
    // checked again against the size the decoder finds before it allocates.
    // A decoder that finds the picture larger than its header said refuses
    // it the same way. With a size in decodeFor, a JPEG may come out smaller
    // than its header says (see DecodeFor). Never null.
    static Image* FromBytes(const BYTE* data, std::size_t size, BOOL icm = FALSE,
                            const PictureLimits& limits = {}, const DecodeFor& decodeFor = {});

    virtual ImageType GetType() const { return ImageTypeBitmap; }
    UINT GetWidth() const { return static_cast<UINT>(width_); }
    UINT GetHeight() const { return static_cast<UINT>(height_); }
    PixelFormat GetPixelFormat() const { return format_; }
    Status GetRawFormat(GUID* format) const {
        if (!format) return InvalidParameter;
        *format = raw_format_;
        return Ok;
    }
    Status GetLastStatus() const { return status_; }

    // Frames. Every picture has one dimension: FrameDimensionTime for a GIF,
    // FrameDimensionPage for any other; GetFrameDimensionsList gives it
    // (count must be 1). GetFrameCount is the number of frames along the
    // dimension named (a GIF's complete frames; 1 for other pictures), 0 for
    // another dimension. SelectActiveFrame makes frame index the pixels of
    // the image, the GIF's frames composed as they show one after another;
    // InvalidParameter for another dimension or an index past the count.
    UINT GetFrameDimensionsCount() const { return pixels_.empty() ? 0 : 1; }
    Status GetFrameDimensionsList(GUID* dimensions, UINT count) const;
    UINT GetFrameCount(const GUID* dimension) const;
    Status SelectActiveFrame(const GUID* dimension, UINT index);
    // A GIF's PropertyTagFrameDelay: the bytes GetPropertyItem needs, 0 for
    // a property the image lacks; GetPropertyItem fills item (size bytes of
    // room) or gives PropertyNotFound, or InvalidParameter for too little
    // room.
    UINT GetPropertyItemSize(PROPID id) const;
    Status GetPropertyItem(PROPID id, UINT size, PropertyItem* item) const;

    // Writes the bitmap with the encoder of GetImageEncoders; parameters may
    // be null. InvalidParameter for an unknown encoder or a value out of
    // range, Win32Error when the file cannot be written.
    Status Save(const char* path, const CLSID* encoder, const EncoderParameters* parameters);

protected:
    Image() = default;
    friend class Graphics;
    friend class Bitmap;
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat32bppARGB;
    std::vector<uint32_t> pixels_; // straight ARGB, rows without padding
    Status status_ = Ok;
    GUID raw_format_{};
    UINT lock_flags_ = 0; // of the lock in force, 0 when unlocked
    // A GIF's frame delays in hundredths (one per complete frame), and with
    // two frames or more the decoder's animation that composes them.
    std::vector<LONG> frame_delays_;
    std::shared_ptr<animated_frames> animation_;
    UINT active_frame_ = 0;
};

class Bitmap : public Image {
public:
    // A bitmap of transparent black; InvalidParameter for a size below 1 or
    // a format not listed above.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // The pixel, not premultiplied.
    Status GetPixel(INT x, INT y, Color* color) const;
    Status SetPixel(INT x, INT y, const Color& color);
    // The pixels of the area (the whole bitmap for a null rect), as 32-bit
    // straight ARGB in the bitmap's own memory: format must be
    // PixelFormat32bppARGB or PixelFormat32bppRGB. InvalidParameter for an
    // area outside the bitmap, another format or a bitmap already locked.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* locked);
    // Ends the lock; after a write lock a bitmap without alpha is opaque
    // again.
    Status UnlockBits(BitmapData* locked);

private:
    friend class Image;
    Bitmap() = default;
};

// A colour matrix: a pixel's straight components as the row (r, g, b, a, 1),
// each from 0 to 1, times m give the new ones, clamped to 0..1. The identity
// with m[3][3] = 0.5 halves the alpha.
struct ColorMatrix {
    REAL m[5][5];
};
enum ColorMatrixFlags {
    ColorMatrixFlagsDefault = 0,
    ColorMatrixFlagsSkipGrays = 1,
    ColorMatrixFlagsAltGray = 2
};
enum ColorAdjustType { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };
// The unit of a source rectangle: only pixels here.
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2 };

// How DrawImage changes the colours it draws: a colour matrix for images
// (ColorAdjustTypeDefault or ColorAdjustTypeBitmap, ColorMatrixFlagsDefault
// only; InvalidParameter for others or a null matrix).
class ImageAttributes {
public:
    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
    // The matrix in force; null when none.
    const ColorMatrix* matrix() const { return has_matrix_ ? &matrix_ : nullptr; }
    Status GetLastStatus() const { return status_; }

private:
    ColorMatrix matrix_{};
    bool has_matrix_ = false;
    Status status_ = Ok;
};

class Graphics {
public:
    explicit Graphics(HDC dc);
    // A new graphics object (the caller deletes it) drawing into the bitmap;
    // its status is InvalidParameter for a null image or one without pixels.
    static Graphics* FromImage(Image* image);
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return mode_; }
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return interpolation_; }
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    // Every pixel becomes the colour (a bitmap only).
    Status Clear(const Color& color);
    // The whole image stretched into (x, y, width, height), blended over what
    // is there. High-quality modes average the source pixels a target pixel
    // covers when shrinking.
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    // The source rectangle of the image (inside it, in pixels) stretched into
    // dest, its colours changed by the attributes (null: as they are) before
    // they are blended. InvalidParameter for another unit, a source outside
    // the image or an empty rectangle; callback and data are not used.
    Status DrawImage(Image* image, const Rect& dest, INT src_x, INT src_y, INT src_width, INT src_height,
                     Unit src_unit, const ImageAttributes* attributes = nullptr, void* callback = nullptr,
                     void* callback_data = nullptr);
    Status GetLastStatus() const { return status_; }

private:
    struct on_image {};
    Graphics(on_image, Image* image);
    // Straight pixels of width x height stretched into the rectangle.
    Status draw_pixels(const std::vector<uint32_t>& straight, INT src_width, INT src_height, INT x, INT y,
                       INT width, INT height);
    HDC dc_ = nullptr;
    Image* image_ = nullptr;
    SmoothingMode mode_ = SmoothingModeDefault;
    InterpolationMode interpolation_ = InterpolationModeDefault;
    Status status_ = Ok;
};

} // namespace ui::Gdiplus
