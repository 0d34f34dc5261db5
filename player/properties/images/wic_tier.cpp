// The second decoder tier over libwebp, libheif and libjxl. Each library is
// opened with the first picture of its format, so a start that shows none
// does not load them (nor the codec libraries they pull in), and a missing one
// costs only its own format.
#include "player/properties/images/wic_tier.h"

#include <jxl/decode.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/shared_library.h"
#include "player/properties/images/image_formats.h"
#include "player/properties/images/picture_limits.h"
#include "sdk/playback/output_exceptions.h"

namespace imaging::wic {

namespace {

// Decodes a picture held in memory into a bitmap, trying three formats by their leading bytes.
// createBitmap runs the signature tests and hands the bytes to one decoder, which checks the
// library, checks the picture's size before decoding pixels, and then builds the raster. The HEIF
// and JPEG XL decoders go through fill, while WebP decodes straight into the bitmap. The only
// state that outlives a call is the three tables of library entries, each built on first use and
// read-only afterwards. Failures leave as exception_com, mostly through throwCom, and
// infoFromSource later describes the result from its recorded source format.
struct webpApi {
    platform::shared_library library{"libwebp.so.7", "Decoding WebP pictures"};
    // WebPGetFeatures is an inline wrapper over this one.
    TAM_LIBRARY_ENTRY(WebPGetFeaturesInternal)
    TAM_LIBRARY_ENTRY(WebPDecodeBGRAInto)
};

struct heifApi {
    platform::shared_library library{"libheif.so.1", "Decoding HEIF pictures"};
    TAM_LIBRARY_ENTRY(heif_check_filetype)
    TAM_LIBRARY_ENTRY(heif_context_alloc)
    TAM_LIBRARY_ENTRY(heif_context_free)
    TAM_LIBRARY_ENTRY(heif_context_read_from_memory_without_copy)
    TAM_LIBRARY_ENTRY(heif_context_get_primary_image_handle)
    TAM_LIBRARY_ENTRY(heif_image_handle_has_alpha_channel)
    TAM_LIBRARY_ENTRY(heif_image_handle_get_width)
    TAM_LIBRARY_ENTRY(heif_image_handle_get_height)
    TAM_LIBRARY_ENTRY(heif_image_handle_get_luma_bits_per_pixel)
    TAM_LIBRARY_ENTRY(heif_image_handle_release)
    TAM_LIBRARY_ENTRY(heif_decode_image)
    TAM_LIBRARY_ENTRY(heif_image_get_plane_readonly)
    TAM_LIBRARY_ENTRY(heif_image_get_width)
    TAM_LIBRARY_ENTRY(heif_image_get_height)
    TAM_LIBRARY_ENTRY(heif_image_release)
};

// The loader is asked for exactly this soname, so a libjxl installed under another one does not
// count. JPEG XL pictures then fail in requireLibrary while the other formats go on working.
struct jxlApi {
    platform::shared_library library{"libjxl.so.0.7", "Decoding JPEG XL pictures"};
    TAM_LIBRARY_ENTRY(JxlDecoderCreate)
    TAM_LIBRARY_ENTRY(JxlDecoderDestroy)
    TAM_LIBRARY_ENTRY(JxlDecoderSubscribeEvents)
    TAM_LIBRARY_ENTRY(JxlDecoderSetInput)
    TAM_LIBRARY_ENTRY(JxlDecoderCloseInput)
    TAM_LIBRARY_ENTRY(JxlDecoderProcessInput)
    TAM_LIBRARY_ENTRY(JxlDecoderGetBasicInfo)
    TAM_LIBRARY_ENTRY(JxlDecoderImageOutBufferSize)
    TAM_LIBRARY_ENTRY(JxlDecoderSetImageOutBuffer)
};

const webpApi& webp() {
    // A function-local static is constructed on the first call, and the language guarantees that
    // threads arriving together construct it once. heif() and jxl() rely on the same rule.
    static const webpApi api;
    return api;
}
const heifApi& heif() {
    static const heifApi api;
    return api;
}
const jxlApi& jxl() {
    static const jxlApi api;
    return api;
}

// A picture whose library cannot be opened is one this tier cannot decode;
// the message says which library is missing.
void requireLibrary(const platform::shared_library& library) {
    // The code is the one for undecodable bytes, but the text is the library's own error, so this
    // does not go through throwCom. Each decoder calls it before its first call through the entry
    // table.
    if (!library.loaded()) throw exception_com(badImage, library.error().c_str());
}

// throwCom scans these rows by code; a code without a row still gets a general text, so a new code
// works before it is listed.
struct codeText {
    int32_t code;
    const char* text;
};
// Our own descriptions of the codes this tier raises.
constexpr codeText codeTexts[] = {
    {componentNotFound, "The component cannot be found."},
    {badImage, "The image cannot be decoded."},
    {int32_t(0x80070057), "The parameter is incorrect."},
    {int32_t(0x8007000E), "Not enough memory resources are available to complete this operation."},
};

// The raster for a source format: the three formats the raster keeps are
// taken as they are, any other is converted to 32 bits, with alpha when the
// format carries it.
uint32_t rasterFormatFor(const GUID& source) {
    if (source == pixelFormat::bgr32) return tlyn::PixelFormat32bppRGB;
    if (source == pixelFormat::bgr24) return tlyn::PixelFormat24bppRGB;
    if (source == pixelFormat::bgra32) return tlyn::PixelFormat32bppARGB;
    // The WebP decoder's two formats are matched above. The rgb24, rgba32, rgb48 and rgba64 that
    // the HEIF and JPEG XL decoders report end here, so a deep source keeps its name in
    // sourceFormat while its raster holds 8 bits per channel.
    return pixelFormatHasAlpha(source) ? tlyn::PixelFormat32bppARGB : tlyn::PixelFormat32bppRGB;
}

// Fills the raster from interleaved 8-bit rows, R G B (A) or B G R A.
void fill(tlyn::bitmap& out, const uint8_t* rows, std::size_t stride, int channels, bool bgr) {
    // Three-channel rows have no fourth byte to read, and a raster without alpha must not inherit
    // one from four-channel rows. In both cases the fourth byte becomes 255.
    const bool keepAlpha = out.hasAlpha() && channels == 4;
    for (uint32_t y = 0; y < out.height(); ++y) {
        // Each row starts from its own stride, since source rows may be padded beyond width times
        // channels; the output row is looked up separately for the same reason.
        const uint8_t* in = rows + stride * y;
        uint8_t* o = out.row(y);
        for (uint32_t x = 0; x < out.width(); ++x, in += channels, o += 4) {
            // The raster stores B, G, R, A in memory. With bgr false, an input pixel 10, 20, 30 is
            // stored as 30, 20, 10, 255. The output step is 4 bytes whatever the input has, so the
            // raster must be a 32-bit one.
            o[0] = bgr ? in[0] : in[2];
            o[1] = in[1];
            o[2] = bgr ? in[2] : in[0];
            o[3] = keepAlpha ? in[3] : 255;
        }
    }
}

bool isWebP(const uint8_t* p, std::size_t n) {
    // Bytes 4 to 7 hold the RIFF length and are not compared. The length test comes first because
    // the second comparison reads up to byte 11.
    return n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0;
}

decoded decodeWebP(const uint8_t* p, std::size_t n, const ui::Gdiplus::PictureLimits& limits) {
    const webpApi& api = webp();
    requireLibrary(api.library);
    WebPBitstreamFeatures features;
    // The ABI version lets libwebp refuse a caller built against incompatible headers; that
    // refusal ends in badImage just like a damaged header.
    if (api.WebPGetFeaturesInternal(p, n, &features, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK)
        throwCom(badImage);
    checkPictureSize(limits, uint32_t(features.width), uint32_t(features.height));
    decoded out;
    out.container = container::webp;
    out.sourceFormat = features.has_alpha ? pixelFormat::bgra32 : pixelFormat::bgr32;
    out.bitmap = std::make_unique<tlyn::bitmap>(uint32_t(features.width), uint32_t(features.height),
                                                rasterFormatFor(out.sourceFormat));
    tlyn::bitmap& b = *out.bitmap;
    // libwebp writes into the bitmap's own memory, using its stride, and gets the buffer's full
    // size so that it can refuse one that is too small. A null return means the pixels did not
    // decode.
    if (!api.WebPDecodeBGRAInto(p, n, b.pixels(), b.stride() * b.height(), int(b.stride()))) throwCom(badImage);
    // The decoder writes four bytes per pixel even for a picture without alpha, so the unused
    // fourth byte is set to 255 here, as fill does for the other formats.
    if (!b.hasAlpha())
        for (std::size_t i = 3; i < b.stride() * b.height(); i += 4)
            b.pixels()[i] = 255;
    return out;
}

bool isHeif(const uint8_t* p, std::size_t n) {
    if (n < 12) return false;
    const heifApi& api = heif();
    // Without the library every file-type box counts, so that such a picture
    // fails with the text that names the missing library.
    if (!api.library.loaded()) return std::memcmp(p + 4, "ftyp", 4) == 0;
    // The file-type box sits at the start, so 64 bytes at most are passed, which also keeps the
    // cast to int in range for a picture of any size.
    return api.heif_check_filetype(p, int(n < 64 ? n : 64)) == heif_filetype_yes_supported;
}

decoded decodeHeif(const uint8_t* p, std::size_t n, const ui::Gdiplus::PictureLimits& limits) {
    const heifApi& api = heif();
    requireLibrary(api.library);
    // Owns the libheif objects, so every throw below releases them. The destructor goes from image
    // to handle to context, the reverse of the order in which they are obtained.
    struct scope {
        const heifApi& api;
        heif_context* context = api.heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~scope() {
            if (image) api.heif_image_release(image);
            if (handle) api.heif_image_handle_release(handle);
            api.heif_context_free(context);
        }
    } s{api};
    if (!s.context) throwCom(int32_t(0x8007000E));
    // The context refers to the caller's bytes without copying them, which holds because it is
    // freed before this function returns. The handle is requested only after the read succeeded.
    if (api.heif_context_read_from_memory_without_copy(s.context, p, n, nullptr).code != heif_error_Ok ||
        api.heif_context_get_primary_image_handle(s.context, &s.handle).code != heif_error_Ok)
        throwCom(badImage);
    // A negative size is raised to 0 first; cast directly to unsigned, -1 would become 4294967295.
    checkPictureSize(limits, uint32_t(std::max(0, api.heif_image_handle_get_width(s.handle))),
                     uint32_t(std::max(0, api.heif_image_handle_get_height(s.handle))));
    const bool alpha = api.heif_image_handle_has_alpha_channel(s.handle) != 0;
    const int bits = api.heif_image_handle_get_luma_bits_per_pixel(s.handle);
    decoded out;
    out.container = container::heif;
    // Only the reported format follows the source depth. A 10-bit picture with alpha is described
    // as rgba64, yet the decode below asks for 8-bit interleaved RGBA.
    if (bits > 8)
        out.sourceFormat = alpha ? pixelFormat::rgba64 : pixelFormat::rgb48;
    else
        out.sourceFormat = alpha ? pixelFormat::rgba32 : pixelFormat::rgb24;
    if (api.heif_decode_image(s.handle, &s.image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        throwCom(badImage);
    int stride = 0;
    // The rows belong to the image in s, so fill has to copy them before s goes out of scope.
    const uint8_t* rows = api.heif_image_get_plane_readonly(s.image, heif_channel_interleaved, &stride);
    const int width = api.heif_image_get_width(s.image, heif_channel_interleaved);
    const int height = api.heif_image_get_height(s.image, heif_channel_interleaved);
    if (!rows || width <= 0 || height <= 0) throwCom(badImage);
    // The raster is sized from the decoded plane, not from the handle checked earlier, so these
    // dimensions are held to the limits as well.
    checkPictureSize(limits, uint32_t(width), uint32_t(height));
    out.bitmap =
        std::make_unique<tlyn::bitmap>(uint32_t(width), uint32_t(height), rasterFormatFor(out.sourceFormat));
    fill(*out.bitmap, rows, std::size_t(stride), alpha ? 4 : 3, false);
    return out;
}

// The two signatures of the format, a bare codestream or the box container,
// read from the bytes so that other pictures need not open the library.
bool isJxl(const uint8_t* p, std::size_t n) {
    static constexpr uint8_t container[] = {0x00, 0x00, 0x00, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    // The second byte tells a bare codestream from a JPEG, which also begins with 0xFF but
    // continues with 0xD8.
    if (n >= 2 && p[0] == 0xFF && p[1] == 0x0A) return true;
    return n >= sizeof container && std::memcmp(p, container, sizeof container) == 0;
}

decoded decodeJxl(const uint8_t* p, std::size_t n, const ui::Gdiplus::PictureLimits& limits) {
    const jxlApi& api = jxl();
    requireLibrary(api.library);
    struct scope {
        const jxlApi& api;
        JxlDecoder* decoder = api.JxlDecoderCreate(nullptr);
        ~scope() { api.JxlDecoderDestroy(decoder); }
    } s{api};
    if (!s.decoder) throwCom(int32_t(0x8007000E));
    if (api.JxlDecoderSubscribeEvents(s.decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        api.JxlDecoderSetInput(s.decoder, p, n) != JXL_DEC_SUCCESS)
        throwCom(badImage);
    // All the bytes are already supplied, so the input is closed at once, and a cut-off stream
    // ends in the loop's last branch instead of waiting for more.
    api.JxlDecoderCloseInput(s.decoder);
    // Four 8-bit channels with no row alignment give tightly packed rows, which is why fill is
    // later given a stride of xsize * 4. Byte order has no effect on 8-bit samples.
    const JxlPixelFormat format = {4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    std::vector<uint8_t> pixels;
    bool haveInfo = false;
    // Each pass runs the decoder to its next event: the basic info, then the request for a buffer,
    // then the finished frame. Any other status raises badImage, so the loop cannot wait for
    // input.
    for (;;) {
        const JxlDecoderStatus status = api.JxlDecoderProcessInput(s.decoder);
        if (status == JXL_DEC_BASIC_INFO) {
            if (api.JxlDecoderGetBasicInfo(s.decoder, &info) != JXL_DEC_SUCCESS) throwCom(badImage);
            checkPictureSize(limits, info.xsize, info.ysize);
            haveInfo = true;
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            std::size_t bytes = 0;
            // The buffer size must agree with the dimensions that passed the limits: 100 by 50
            // pixels must ask for 20000 bytes. A buffer request before the basic info is refused.
            if (!haveInfo || api.JxlDecoderImageOutBufferSize(s.decoder, &format, &bytes) != JXL_DEC_SUCCESS ||
                bytes != std::size_t(info.xsize) * info.ysize * 4)
                throwCom(badImage);
            // The decoder keeps the pointer it is given next and writes through it on later
            // passes, so the vector must not be resized after that.
            pixels.resize(bytes);
            if (api.JxlDecoderSetImageOutBuffer(s.decoder, &format, pixels.data(), bytes) != JXL_DEC_SUCCESS)
                throwCom(badImage);
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break; // the first frame is all that is shown
        } else {
            // An error, or a stream that ends before its first frame.
            throwCom(badImage);
        }
    }
    if (pixels.empty()) throwCom(badImage);
    const bool alpha = info.alpha_bits > 0;
    decoded out;
    out.container = container::jpegXL;
    if (info.bits_per_sample > 8)
        out.sourceFormat = alpha ? pixelFormat::rgba64 : pixelFormat::rgb48;
    else
        out.sourceFormat = alpha ? pixelFormat::rgba32 : pixelFormat::rgb24;
    out.bitmap = std::make_unique<tlyn::bitmap>(info.xsize, info.ysize, rasterFormatFor(out.sourceFormat));
    fill(*out.bitmap, pixels.data(), std::size_t(info.xsize) * 4, 4, false);
    return out;
}

} // namespace

void throwCom(int32_t code) {
    const char* text = "Unspecified error";
    for (const codeText& row : codeTexts)
        if (row.code == code) text = row.text;
    // The suffix takes 13 characters and a terminator, which fits. For badImage the whole text
    // reads "The image cannot be decoded. (0x88982F60)".
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " (0x%08X)", unsigned(code));
    throw exception_com(code, (std::string(text) + suffix).c_str());
}

decoded createBitmap(const void* data, std::size_t size, const ui::Gdiplus::PictureLimits& limits) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size == 0) throwCom(componentNotFound);
    // The first signature that matches decides: if that decoder fails, its exception leaves and no
    // other is tried. HEIF comes last because its test opens libheif, while the two before it only
    // compare bytes.
    if (isWebP(p, size)) return decodeWebP(p, size, limits);
    if (isJxl(p, size)) return decodeJxl(p, size, limits);
    if (isHeif(p, size)) return decodeHeif(p, size, limits);
    throwCom(componentNotFound);
}

tlyn::bitmapInfo_t infoFromSource(const decoded& source) {
    tlyn::bitmapInfo_t info;
    info.width = source.bitmap->width();
    info.height = source.bitmap->height();
    // Depth comes from the source format, not from the raster, so a deep picture is not described
    // as the 32-bit bitmap it was decoded into.
    info.bitsPerPixel = bitsOfPixelFormat(source.sourceFormat);
    // The decoders here have no palettes: alpha is the pixel format's.
    info.hasAlpha = pixelFormatHasAlpha(source.sourceFormat);
    info.formatName = formatNameOfContainer(source.container);
    // The MIME type is looked up from the name, so formatName has to be set first.
    info.mimeType = mimeForFormatName(info.formatName);
    return info;
}

} // namespace imaging::wic
