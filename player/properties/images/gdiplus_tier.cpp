// The first decoder tier over gdk-pixbuf and lcms2, and the raster
// operations of the picture services.
#include "player/properties/images/gdiplus_tier.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/properties/images/image_formats.h"

namespace imaging::gdiplus {

namespace {

struct sniffed {
    const char* loader; // gdk-pixbuf's name of the format
    const GUID* raw;
};

// The formats of this tier, told by their first bytes. Anything else is left
// to the second tier, even where gdk-pixbuf has a loader for it.
bool sniff(const uint8_t* p, std::size_t n, sniffed& out) {
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(p, pngSig, 8) == 0) {
        out = {"png", &rawFormat::png};
    } else if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
        out = {"jpeg", &rawFormat::jpeg};
    } else if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) {
        out = {"gif", &rawFormat::gif};
    } else if (n >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0)) {
        out = {"tiff", &rawFormat::tiff};
    } else if (n >= 14 && p[0] == 'B' && p[1] == 'M') {
        out = {"bmp", &rawFormat::bmp};
    } else {
        return false;
    }
    return true;
}

struct pixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using pixbufPtr = std::unique_ptr<GdkPixbuf, pixbufUnref>;

// The transform of an embedded RGB profile into sRGB, or null when the
// picture has none that lcms2 accepts.
class iccTransform {
public:
    iccTransform(GdkPixbuf* pixbuf, bool alpha) {
        const gchar* encoded = gdk_pixbuf_get_option(pixbuf, "icc-profile");
        if (!encoded) return;
        gsize length = 0;
        guchar* profile = g_base64_decode(encoded, &length);
        if (!profile) return;
        cmsHPROFILE in = cmsOpenProfileFromMem(profile, cmsUInt32Number(length));
        g_free(profile);
        if (!in) return;
        if (cmsGetColorSpace(in) == cmsSigRgbData) {
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            const cmsUInt32Number format = alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
            m_transform = cmsCreateTransform(in, format, srgb, format, INTENT_PERCEPTUAL,
                                             alpha ? cmsFLAGS_COPY_ALPHA : 0);
            cmsCloseProfile(srgb);
        }
        cmsCloseProfile(in);
    }
    ~iccTransform() {
        if (m_transform) cmsDeleteTransform(m_transform);
    }
    iccTransform(const iccTransform&) = delete;
    iccTransform& operator=(const iccTransform&) = delete;

    explicit operator bool() const { return m_transform != nullptr; }
    void apply(const guchar* in, guchar* out, int pixels) const {
        cmsDoTransform(m_transform, in, out, cmsUInt32Number(pixels));
    }

private:
    cmsHTRANSFORM m_transform = nullptr;
};

std::unique_ptr<tlyn::bitmap> bitmapFromPixbuf(GdkPixbuf* pixbuf, const GUID& raw) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alphaChannel = gdk_pixbuf_get_has_alpha(pixbuf) && channels == 4;
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4) || width <= 0 ||
        height <= 0)
        return nullptr;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);

    // An alpha channel that is opaque everywhere (GIF and TIFF readers always
    // give one) carries no transparency.
    bool transparent = false;
    if (alphaChannel)
        for (int y = 0; y < height && !transparent; ++y) {
            const guchar* p = pixels + std::size_t(y) * rowstride;
            for (int x = 0; x < width; ++x)
                if (p[x * 4 + 3] != 255) {
                    transparent = true;
                    break;
                }
        }

    auto out =
        std::make_unique<tlyn::bitmap>(uint32_t(width), uint32_t(height),
                                       transparent ? tlyn::PixelFormat32bppARGB : tlyn::PixelFormat24bppRGB);
    out->rawFormat = raw;
    iccTransform icc(pixbuf, alphaChannel);
    std::vector<guchar> corrected(std::size_t(width) * channels);
    for (int y = 0; y < height; ++y) {
        const guchar* in = pixels + std::size_t(y) * rowstride;
        if (icc) {
            icc.apply(in, corrected.data(), width);
            in = corrected.data();
        }
        uint8_t* o = out->row(uint32_t(y));
        for (int x = 0; x < width; ++x, in += channels, o += 4) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            o[3] = transparent ? in[3] : 255;
        }
    }
    return out;
}

pixbufPtr pixbufFromBitmap(const tlyn::bitmap& source, bool alpha) {
    const int channels = alpha ? 4 : 3;
    GdkPixbuf* raw = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, int(source.width()), int(source.height()));
    if (!raw) return nullptr;
    pixbufPtr pixbuf(raw);
    const int rowstride = gdk_pixbuf_get_rowstride(raw);
    guchar* pixels = gdk_pixbuf_get_pixels(raw);
    for (uint32_t y = 0; y < source.height(); ++y) {
        const uint8_t* in = source.row(y);
        guchar* o = pixels + std::size_t(y) * rowstride;
        for (uint32_t x = 0; x < source.width(); ++x, in += 4, o += channels) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            if (alpha) o[3] = in[3];
        }
    }
    return pixbuf;
}

} // namespace

loadResult loadImageFromBytes(const void* data, std::size_t size) {
    loadResult result;
    sniffed format{};
    if (!data || !sniff(static_cast<const uint8_t*>(data), size, format)) {
        result.status = InvalidParameter;
        return result;
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format.loader, &error);
    if (!loader) {
        // No reader for the format on this machine.
        g_clear_error(&error);
        result.status = InvalidParameter;
        return result;
    }
    const bool written = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, &error);
    g_clear_error(&error);
    const bool closed = gdk_pixbuf_loader_close(loader, &error);
    g_clear_error(&error);
    // A damaged picture that still gave a first frame is shown as far as it
    // decoded.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) result.bitmap = bitmapFromPixbuf(pixbuf, *format.raw);
    g_object_unref(loader);
    if (!result.bitmap) result.status = (written && closed) ? OutOfMemory : GenericError;
    return result;
}

tlyn::bitmapInfo_t infoFromBitmap(const tlyn::bitmap& bitmap) {
    tlyn::bitmapInfo_t info;
    info.width = bitmap.width();
    info.height = bitmap.height();
    info.bitsPerPixel = (bitmap.pixelFormat() >> 8) & 0xFF;
    info.hasAlpha = (bitmap.pixelFormat() & tlyn::PixelFormatAlpha) != 0;
    info.formatName = formatNameOfRawFormat(bitmap.rawFormat);
    info.mimeType = mimeForFormatName(info.formatName);
    return info;
}

std::unique_ptr<tlyn::bitmap> drawScaled(const tlyn::bitmap& source, uint32_t width, uint32_t height,
                                         uint32_t format) {
    if (width == 0 || height == 0 || source.width() == 0 || source.height() == 0) return nullptr;
    pixbufPtr from = pixbufFromBitmap(source, true);
    if (!from) return nullptr;
    pixbufPtr scaled(gdk_pixbuf_scale_simple(from.get(), int(width), int(height), GDK_INTERP_HYPER));
    if (!scaled) return nullptr;
    auto out = std::make_unique<tlyn::bitmap>(width, height, format);
    const bool alpha = (format & tlyn::PixelFormatAlpha) != 0;
    const int rowstride = gdk_pixbuf_get_rowstride(scaled.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
    for (uint32_t y = 0; y < height; ++y) {
        const guchar* in = pixels + std::size_t(y) * rowstride;
        uint8_t* o = out->row(y);
        for (uint32_t x = 0; x < width; ++x, in += 4, o += 4) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            o[3] = alpha ? in[3] : 255;
        }
    }
    return out;
}

bool haveEncoder(const char* mime) {
    return mime && (std::strcmp(mime, "image/png") == 0 || std::strcmp(mime, "image/jpeg") == 0);
}

Status save(const tlyn::bitmap& bitmap, const char* nativePath, const char* mime, long quality) {
    const bool jpeg = std::strcmp(mime, "image/jpeg") == 0;
    pixbufPtr pixbuf = pixbufFromBitmap(bitmap, !jpeg && bitmap.hasAlpha());
    if (!pixbuf) return OutOfMemory;
    GError* error = nullptr;
    bool saved;
    if (jpeg && quality >= 0) {
        const std::string text = std::to_string(quality < 0 ? 0 : quality > 100 ? 100 : quality);
        saved = gdk_pixbuf_save(pixbuf.get(), nativePath, "jpeg", &error, "quality", text.c_str(), nullptr);
    } else {
        saved = gdk_pixbuf_save(pixbuf.get(), nativePath, jpeg ? "jpeg" : "png", &error, nullptr);
    }
    Status status = Ok;
    if (!saved) status = (error && error->domain == G_FILE_ERROR) ? Win32Error : GenericError;
    g_clear_error(&error);
    return status;
}

} // namespace imaging::gdiplus
