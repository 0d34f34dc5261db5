// Images of the GDI+ subset: decoding and encoding through gdk-pixbuf (only
// its PNG, JPEG, GIF, TIFF and BMP loaders ever see the bytes), embedded ICC
// profiles applied into sRGB with lcms2, and scaling with cairo. gdk-pixbuf
// and lcms2 are opened on the first picture decoded or saved, so a start
// that shows none maps neither, nor the GLib stack gdk-pixbuf brings. The
// size a picture's header claims is read first (picture_header.h), and a
// picture past the caller's limits never reaches gdk-pixbuf.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/system/shared_library.h"
#include "platform/ui/gdi/gdi_state.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/gdi/painting_api.h"
#include "platform/ui/gdi/picture_header.h"

namespace ui::Gdiplus {

namespace {

// One handle on gdk-pixbuf also finds the GObject and GLib calls, since a
// library's handle reaches what it was linked with.
struct pixbuf_api {
    platform::shared_library library{"libgdk_pixbuf-2.0.so.0", "Pictures"};
    TAM_LIBRARY_ENTRY(g_base64_decode)
    TAM_LIBRARY_ENTRY(g_clear_error)
    TAM_LIBRARY_ENTRY(g_free)
    TAM_LIBRARY_ENTRY(g_object_unref)
    TAM_LIBRARY_ENTRY(g_signal_connect_data)
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    TAM_LIBRARY_ENTRY(gdk_pixbuf_animation_get_iter)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_animation_iter_advance)
    G_GNUC_END_IGNORE_DEPRECATIONS
    TAM_LIBRARY_ENTRY(gdk_pixbuf_animation_iter_get_delay_time)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_animation_iter_get_pixbuf)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_copy)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_bits_per_sample)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_has_alpha)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_height)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_n_channels)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_option)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_pixels)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_rowstride)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_get_width)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_loader_close)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_loader_get_animation)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_loader_get_pixbuf)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_loader_new_with_type)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_loader_set_size)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_loader_write)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_new)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_savev)
    TAM_LIBRARY_ENTRY(gdk_pixbuf_set_option)
};

struct colour_api {
    platform::shared_library library{"liblcms2.so.2", "Colour profiles"};
    TAM_LIBRARY_ENTRY(cmsCloseProfile)
    TAM_LIBRARY_ENTRY(cmsCreateTransform)
    TAM_LIBRARY_ENTRY(cmsCreate_sRGBProfile)
    TAM_LIBRARY_ENTRY(cmsDeleteTransform)
    TAM_LIBRARY_ENTRY(cmsDoTransform)
    TAM_LIBRARY_ENTRY(cmsGetColorSpace)
    TAM_LIBRARY_ENTRY(cmsOpenProfileFromMem)
};

// Null when the library is missing or lacks an entry point: the codec call
// then fails as it does for bytes it cannot read. Any thread.
const pixbuf_api* pixbuf() {
    static const pixbuf_api api;
    return api.library.loaded() ? &api : nullptr;
}

const colour_api* colour() {
    static const colour_api api;
    return api.library.loaded() ? &api : nullptr;
}

// The layer's own encoder identifiers.
constexpr CLSID png_encoder{0x7a6d0100, 0x0001, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0x01, 0x01}};
constexpr CLSID jpeg_encoder{0x7a6d0100, 0x0002, 0x4c00, {0x80, 0, 0, 0, 0, 0, 0x01, 0x02}};

const ImageCodecInfo encoders[] = {
    {png_encoder, "Built-in PNG Codec", "*.PNG", "image/png"},
    {jpeg_encoder, "Built-in JPEG Codec", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg"},
};

bool has_alpha(PixelFormat f) {
    return f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB;
}

bool known_format(PixelFormat f) {
    return f == PixelFormat24bppRGB || f == PixelFormat32bppRGB || has_alpha(f);
}

struct sniffed {
    const char* loader; // gdk-pixbuf's name of the format
    const GUID* raw;
};

// The loader for the bytes; a null loader for formats this layer does not
// read.
sniffed sniff(const BYTE* d, std::size_t n) {
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return {"png", &ImageFormatPNG};
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return {"jpeg", &ImageFormatJPEG};
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return {"gif", &ImageFormatGIF};
    if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
        return {"tiff", &ImageFormatTIFF};
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return {"bmp", &ImageFormatBMP};
    return {nullptr, nullptr};
}

// Only made once pixbuf() has answered, so the table is there.
struct unref_object {
    void operator()(void* p) const {
        if (p) pixbuf()->g_object_unref(p);
    }
};
using pixbuf_ptr = std::unique_ptr<GdkPixbuf, unref_object>;

// Converts the pixbuf's pixels from its embedded profile into sRGB in place.
// A profile that is damaged or not RGB leaves the pixels as they are. False
// only when the picture has a profile and lcms2 cannot be opened.
bool apply_profile(const pixbuf_api& px, GdkPixbuf* pb) {
    const char* encoded = px.gdk_pixbuf_get_option(pb, "icc-profile");
    if (!encoded) return true;
    const colour_api* cms = colour();
    if (!cms) return false;
    gsize length = 0;
    std::unique_ptr<guchar, decltype(px.g_free)> icc(px.g_base64_decode(encoded, &length), px.g_free);
    if (!icc || length == 0) return true;
    cmsHPROFILE in = cms->cmsOpenProfileFromMem(icc.get(), static_cast<cmsUInt32Number>(length));
    if (!in) return true;
    cmsHPROFILE out = cms->cmsCreate_sRGBProfile();
    const bool alpha = px.gdk_pixbuf_get_has_alpha(pb);
    cmsHTRANSFORM t = nullptr;
    if (out && cms->cmsGetColorSpace(in) == cmsSigRgbData)
        t = cms->cmsCreateTransform(in, alpha ? TYPE_RGBA_8 : TYPE_RGB_8, out,
                                    alpha ? TYPE_RGBA_8 : TYPE_RGB_8, INTENT_PERCEPTUAL,
                                    alpha ? cmsFLAGS_COPY_ALPHA : 0);
    if (t) {
        const int width = px.gdk_pixbuf_get_width(pb);
        const int height = px.gdk_pixbuf_get_height(pb);
        const int stride = px.gdk_pixbuf_get_rowstride(pb);
        guchar* p = px.gdk_pixbuf_get_pixels(pb);
        for (int y = 0; y < height; ++y)
            cms->cmsDoTransform(t, p + static_cast<std::ptrdiff_t>(y) * stride,
                                p + static_cast<std::ptrdiff_t>(y) * stride,
                                static_cast<cmsUInt32Number>(width));
        cms->cmsDeleteTransform(t);
    }
    if (out) cms->cmsCloseProfile(out);
    cms->cmsCloseProfile(in);
    return true;
}

uint32_t pack(int r, int g, int b, int a) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
           (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

void unpack(uint32_t p, int& r, int& g, int& b, int& a) {
    a = static_cast<int>(p >> 24);
    r = static_cast<int>((p >> 16) & 0xFF);
    g = static_cast<int>((p >> 8) & 0xFF);
    b = static_cast<int>(p & 0xFF);
}

// Cairo works on premultiplied pixels; images keep theirs straight, so that
// a half-transparent pixel keeps its colour exactly.
std::vector<uint32_t> premultiplied(const std::vector<uint32_t>& straight) {
    std::vector<uint32_t> out(straight.size());
    for (size_t i = 0; i < straight.size(); ++i) {
        int r, g, b, a;
        unpack(straight[i], r, g, b, a);
        const auto pm = [a](int c) { return (c * a + 127) / 255; };
        out[i] = pack(pm(r), pm(g), pm(b), a);
    }
    return out;
}

void store_straight(std::vector<uint32_t>& straight, const std::vector<uint32_t>& premultiplied_pixels) {
    for (size_t i = 0; i < straight.size(); ++i) {
        int r, g, b, a;
        unpack(premultiplied_pixels[i], r, g, b, a);
        if (a != 0 && a != 255) {
            r = std::min(255, (r * 255 + a / 2) / a);
            g = std::min(255, (g * 255 + a / 2) / a);
            b = std::min(255, (b * 255 + a / 2) / a);
        }
        straight[i] = pack(r, g, b, a);
    }
}

cairo_surface_t* surface_of(std::vector<uint32_t>& pixels, int width, int height) {
    return painting().cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                          CAIRO_FORMAT_ARGB32, width, height, width * 4);
}

cairo_filter_t filter_for(InterpolationMode mode) {
    switch (mode) {
    case InterpolationModeNearestNeighbor:
        return CAIRO_FILTER_NEAREST;
    case InterpolationModeHighQuality:
    case InterpolationModeHighQualityBicubic:
    case InterpolationModeHighQualityBilinear:
        return CAIRO_FILTER_BEST;
    default:
        return CAIRO_FILTER_GOOD;
    }
}

// The whole of src stretched into (x, y, width, height) on cr.
void paint_stretched(cairo_t* cr, cairo_surface_t* src, int src_w, int src_h, int x, int y, int width,
                     int height, InterpolationMode mode) {
    painting().cairo_save(cr);
    painting().cairo_rectangle(cr, x, y, width, height);
    painting().cairo_clip(cr);
    painting().cairo_translate(cr, x, y);
    painting().cairo_scale(cr, static_cast<double>(width) / src_w, static_cast<double>(height) / src_h);
    painting().cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_t* pattern = painting().cairo_get_source(cr);
    painting().cairo_pattern_set_filter(pattern, filter_for(mode));
    // Edge pixels average with themselves, not with transparent black.
    painting().cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    painting().cairo_paint(cr);
    painting().cairo_restore(cr);
}

void make_opaque(Image& image, std::vector<uint32_t>& pixels) {
    if (has_alpha(image.GetPixelFormat())) return;
    for (uint32_t& p : pixels)
        p |= 0xFF000000u;
}

// What the decoder is told it may make: the size the header claimed, within
// the limits.
struct size_check {
    const pixbuf_api* px;
    detail::picture_size claimed;
    const PictureLimits* limits;
    DecodeFor decodeFor;
    bool refused = false;
};

// The JPEG reader's reduced decodes: its sides are the full sides divided by
// the denominator and rounded up. The reader picks the same denominator
// itself when asked for exactly this size, so the pixels come from the
// reduced inverse transform and no second scaling follows.
constexpr int jpeg_denominators[] = {8, 4, 2};

int reduced_side(int side, int denominator) {
    return (side + denominator - 1) / denominator;
}

// The fit of width x height into the box, for the smaller scale of the two
// orientations (a picture may be shown turned by its orientation tag).
bool covers(int width, int height, const DecodeFor& box, int denominator) {
    const double fit = std::max(std::min(double(box.width) / width, double(box.height) / height),
                                std::min(double(box.width) / height, double(box.height) / width));
    return reduced_side(width, denominator) >= std::ceil(width * fit) &&
           reduced_side(height, denominator) >= std::ceil(height * fit);
}

// The loader's announcement of the size it found, made before it allocates
// the picture. A size of 0 is the loader's sign to stop.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* check = static_cast<size_check*>(data);
    const bool within_claim = width > 0 && height > 0 && uint32_t(width) <= check->claimed.width &&
                              uint32_t(height) <= check->claimed.height;
    if (within_claim && check->limits->allows(uint32_t(width), uint32_t(height))) {
        if (check->decodeFor.width == 0 || check->decodeFor.height == 0) return;
        for (const int denominator : jpeg_denominators) {
            if (!covers(width, height, check->decodeFor, denominator)) continue;
            check->px->gdk_pixbuf_loader_set_size(loader, reduced_side(width, denominator),
                                                  reduced_side(height, denominator));
            return;
        }
        return;
    }
    check->refused = true;
    check->px->gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// A decoded picture in straight ARGB.
struct raster {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    bool transparent = false; // some pixel is not opaque
};

// The pixbuf's 8-bit pixels as straight ARGB; premultiplied_alpha for a
// reader that hands out colours multiplied by alpha.
raster raster_of(const pixbuf_api& px, const GdkPixbuf* pb, bool premultiplied_alpha) {
    raster out;
    out.width = px.gdk_pixbuf_get_width(pb);
    out.height = px.gdk_pixbuf_get_height(pb);
    const int channels = px.gdk_pixbuf_get_n_channels(pb);
    const bool alpha = px.gdk_pixbuf_get_has_alpha(pb);
    const int stride = px.gdk_pixbuf_get_rowstride(pb);
    const guchar* p = px.gdk_pixbuf_get_pixels(pb);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const guchar* row = p + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < out.width; ++x) {
            const guchar* c = row + static_cast<std::ptrdiff_t>(x) * channels;
            const int a = alpha ? c[3] : 255;
            out.transparent = out.transparent || a != 255;
            int r = c[0], g = c[1], b = c[2];
            if (premultiplied_alpha && alpha && a != 0 && a != 255) {
                r = std::min(255, (r * 255 + a / 2) / a);
                g = std::min(255, (g * 255 + a / 2) / a);
                b = std::min(255, (b * 255 + a / 2) / a);
            }
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = pack(r, g, b, a);
        }
    }
    return out;
}

// Skips a GIF's data sub-blocks from i; false when the data end first.
bool skip_sub_blocks(const BYTE* d, std::size_t n, std::size_t& i) {
    for (;;) {
        if (i >= n) return false;
        const std::size_t length = d[i++];
        if (length == 0) return true;
        if (length > n - i) return false;
        i += length;
    }
}

// The delay (hundredths of a second, 0 when the file gives none) of each
// complete frame of a GIF, read from its blocks: the graphic control
// extension before an image gives that image's delay. A frame cut off by the
// end of the data is not counted.
std::vector<LONG> gif_frame_delays(const BYTE* d, std::size_t n) {
    std::vector<LONG> delays;
    if (n < 13) return delays;
    std::size_t i = 13;
    if (d[10] & 0x80) i += 3u << ((d[10] & 7) + 1); // the global colour table
    LONG pending = 0;
    while (i < n) {
        const BYTE block = d[i++];
        if (block == 0x3B) break; // the trailer
        if (block == 0x21) {
            if (i >= n) break;
            const BYTE label = d[i++];
            if (label == 0xF9 && i + 5 <= n && d[i] >= 4) pending = LONG(d[i + 2]) | (LONG(d[i + 3]) << 8);
            if (!skip_sub_blocks(d, n, i)) break;
            continue;
        }
        if (block != 0x2C || n - i < 10) break;
        const BYTE flags = d[i + 8];
        i += 9;
        if (flags & 0x80) {
            const std::size_t table = 3u << ((flags & 7) + 1);
            if (table > n - i) break;
            i += table;
        }
        ++i; // the LZW code size
        if (!skip_sub_blocks(d, n, i)) break;
        delays.push_back(pending);
        pending = 0;
    }
    return delays;
}

} // namespace

// A GIF's frames as the decoder composes them: an iterator walked forward
// by the decoder's own frame times, from the start again for an earlier
// frame. Owner: the image's.
struct animated_frames {
    GdkPixbufLoader* loader = nullptr; // holds frames
    GdkPixbufAnimation* frames = nullptr;
    GdkPixbufAnimationIter* at = nullptr;
    UINT frame = 0;
    long long elapsed_ms = 0; // of the iterator's time, at the start of frame

    ~animated_frames() {
        if (at) pixbuf()->g_object_unref(at);
        if (loader) pixbuf()->g_object_unref(loader);
    }

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    static GTimeVal time_of(long long ms) { return GTimeVal{glong(ms / 1000), glong(ms % 1000 * 1000)}; }

    void restart() {
        if (at) pixbuf()->g_object_unref(at);
        const GTimeVal start = time_of(0);
        at = pixbuf()->gdk_pixbuf_animation_get_iter(frames, &start);
        frame = 0;
        elapsed_ms = 0;
    }

    // The pixbuf of frame index; null when the decoder has no such frame.
    const GdkPixbuf* seek(UINT index) {
        if (!at || index < frame) restart();
        if (!at) return nullptr;
        while (frame < index) {
            const int delay = pixbuf()->gdk_pixbuf_animation_iter_get_delay_time(at);
            if (delay <= 0) return nullptr; // the decoder's last frame
            elapsed_ms += delay;
            const GTimeVal now = time_of(elapsed_ms);
            pixbuf()->gdk_pixbuf_animation_iter_advance(at, &now);
            ++frame;
        }
        return pixbuf()->gdk_pixbuf_animation_iter_get_pixbuf(at);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
};

Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void*) {
    if (!token || !input || input->GdiplusVersion != 1) return InvalidParameter;
    *token = 1;
    return Ok;
}

void GdiplusShutdown(uintptr_t) {}

Status GetImageEncodersSize(UINT* count, UINT* size) {
    if (!count || !size) return InvalidParameter;
    *count = static_cast<UINT>(std::size(encoders));
    *size = static_cast<UINT>(sizeof encoders);
    return Ok;
}

Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* out) {
    if (!out || count != std::size(encoders) || size != sizeof encoders) return InvalidParameter;
    std::memcpy(out, encoders, sizeof encoders);
    return Ok;
}

Image* Image::FromBytes(const BYTE* data, std::size_t size, BOOL icm, const PictureLimits& limits,
                        const DecodeFor& decodeFor) {
    auto* image = new Bitmap();
    if (!data) {
        image->status_ = InvalidParameter;
        return image;
    }
    // Bytes of a format not read here, or one whose reader this machine
    // lacks, are the caller's to hand to another decoder.
    image->status_ = InvalidParameter;
    const sniffed format = sniff(data, size);
    const char* type = format.loader;
    if (!type) return image;
    const pixbuf_api* px = pixbuf();
    if (!px) return image;
    // A header that claims more than may be shown, or no size at all, never
    // reaches a decoder: some allocate all the claimed pixels and fill
    // them before they find the data missing.
    const std::optional<detail::picture_size> claimed = detail::header_size(type, data, size);
    if (!claimed) {
        image->status_ = UnknownImageFormat;
        return image;
    }
    if (!limits.allows(claimed->width, claimed->height)) {
        image->status_ = ValueOverflow;
        return image;
    }
    GError* error = nullptr;
    std::unique_ptr<GdkPixbufLoader, unref_object> loader(px->gdk_pixbuf_loader_new_with_type(type, &error));
    if (!loader) {
        px->g_clear_error(&error);
        return image;
    }
    // Only the JPEG reader decodes at a reduced size; another reader asked
    // for one would scale its full picture down in low quality.
    size_check check{px, *claimed, &limits, std::strcmp(type, "jpeg") == 0 ? decodeFor : DecodeFor{}};
    px->g_signal_connect_data(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check, nullptr,
                              GConnectFlags(0));
    image->status_ = UnknownImageFormat;
    const bool written = px->gdk_pixbuf_loader_write(loader.get(), data, size, &error);
    px->g_clear_error(&error);
    const bool closed = px->gdk_pixbuf_loader_close(loader.get(), &error);
    px->g_clear_error(&error);
    GdkPixbuf* loaded = px->gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (check.refused) {
        image->status_ = ValueOverflow;
        return image;
    }
    if (!written || !closed || !loaded || px->gdk_pixbuf_get_bits_per_sample(loaded) != 8) return image;
    pixbuf_ptr pb(px->gdk_pixbuf_copy(loaded));
    if (!pb) {
        image->status_ = OutOfMemory;
        return image;
    }
    // Options (the embedded profile among them) stay with the loader's pixbuf.
    if (icm) {
        if (const char* icc = px->gdk_pixbuf_get_option(loaded, "icc-profile"))
            px->gdk_pixbuf_set_option(pb.get(), "icc-profile", icc);
        if (!apply_profile(*px, pb.get())) {
            image->status_ = InvalidParameter;
            return image;
        }
    }
    // The TIFF reader hands out its colours multiplied by alpha, whatever
    // the file holds.
    raster decoded = raster_of(*px, pb.get(), std::strcmp(type, "tiff") == 0);
    const bool alpha = px->gdk_pixbuf_get_has_alpha(pb.get());
    // The GIF and TIFF readers give an alpha channel whatever the picture
    // holds.
    const bool gif = std::strcmp(type, "gif") == 0;
    const bool always_alpha = gif || std::strcmp(type, "tiff") == 0;
    image->width_ = decoded.width;
    image->height_ = decoded.height;
    image->pixels_ = std::move(decoded.pixels);
    image->format_ =
        alpha && (decoded.transparent || !always_alpha) ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    if (gif) {
        image->frame_delays_ = gif_frame_delays(data, size);
        GdkPixbufAnimation* frames = px->gdk_pixbuf_loader_get_animation(loader.get());
        if (image->frame_delays_.size() >= 2 && frames) {
            image->animation_ = std::make_shared<animated_frames>();
            image->animation_->frames = frames;
            image->animation_->loader = loader.release();
        }
    }
    image->raw_format_ = *format.raw;
    image->status_ = Ok;
    return image;
}

Status Image::GetFrameDimensionsList(GUID* dimensions, UINT count) const {
    if (!dimensions || count != 1 || pixels_.empty()) return InvalidParameter;
    *dimensions = raw_format_ == ImageFormatGIF ? FrameDimensionTime : FrameDimensionPage;
    return Ok;
}

UINT Image::GetFrameCount(const GUID* dimension) const {
    if (!dimension || pixels_.empty()) return 0;
    const bool gif = raw_format_ == ImageFormatGIF;
    if (*dimension != (gif ? FrameDimensionTime : FrameDimensionPage)) return 0;
    return gif && !frame_delays_.empty() ? static_cast<UINT>(frame_delays_.size()) : 1;
}

Status Image::SelectActiveFrame(const GUID* dimension, UINT index) {
    const UINT count = GetFrameCount(dimension);
    if (index >= count) return status_ = InvalidParameter;
    if (index == active_frame_) return status_ = Ok;
    const GdkPixbuf* pb = animation_ ? animation_->seek(index) : nullptr;
    if (!pb) return status_ = GenericError;
    raster frame = raster_of(*pixbuf(), pb, false);
    if (frame.width != width_ || frame.height != height_) return status_ = GenericError;
    pixels_ = std::move(frame.pixels);
    if (frame.transparent) format_ = PixelFormat32bppARGB;
    make_opaque(*this, pixels_);
    active_frame_ = index;
    return status_ = Ok;
}

UINT Image::GetPropertyItemSize(PROPID id) const {
    if (id != PropertyTagFrameDelay || frame_delays_.empty()) return 0;
    return static_cast<UINT>(sizeof(PropertyItem) + frame_delays_.size() * sizeof(LONG));
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* item) const {
    const UINT needed = GetPropertyItemSize(id);
    if (needed == 0) return PropertyNotFound;
    if (!item || size < needed) return InvalidParameter;
    item->id = id;
    item->type = PropertyTagTypeLong;
    item->length = static_cast<ULONG>(frame_delays_.size() * sizeof(LONG));
    item->value = reinterpret_cast<BYTE*>(item) + sizeof(PropertyItem);
    std::memcpy(item->value, frame_delays_.data(), item->length);
    return Ok;
}

Status Image::Save(const char* path, const CLSID* encoder, const EncoderParameters* parameters) {
    if (!path || !encoder || pixels_.empty()) return status_ = InvalidParameter;
    const bool png = *encoder == png_encoder;
    const bool jpeg = *encoder == jpeg_encoder;
    if (!png && !jpeg) return status_ = InvalidParameter;
    int quality = -1;
    if (parameters) {
        for (UINT i = 0; i < parameters->Count; ++i) {
            const EncoderParameter& e = parameters->Parameter[i];
            // The PNG encoder reads no parameter; the JPEG one the quality.
            if (!jpeg || !(e.Guid == EncoderQuality) || e.Type != EncoderParameterValueTypeLong ||
                e.NumberOfValues != 1 || !e.Value)
                return status_ = InvalidParameter;
            const auto value = *static_cast<const LONG*>(e.Value);
            if (value < 0 || value > 100) return status_ = InvalidParameter;
            quality = value;
        }
    }
    const pixbuf_api* px = pixbuf();
    if (!px) return status_ = Win32Error;
    const bool alpha = png && has_alpha(format_);
    pixbuf_ptr pb(px->gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width_, height_));
    if (!pb) return status_ = OutOfMemory;
    const int channels = px->gdk_pixbuf_get_n_channels(pb.get());
    const int stride = px->gdk_pixbuf_get_rowstride(pb.get());
    guchar* out = px->gdk_pixbuf_get_pixels(pb.get());
    for (int y = 0; y < height_; ++y) {
        guchar* row = out + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width_; ++x) {
            int r, g, b, a;
            unpack(pixels_[static_cast<std::size_t>(y) * width_ + x], r, g, b, a);
            guchar* c = row + static_cast<std::ptrdiff_t>(x) * channels;
            c[0] = static_cast<guchar>(r);
            c[1] = static_cast<guchar>(g);
            c[2] = static_cast<guchar>(b);
            if (alpha) c[3] = static_cast<guchar>(a);
        }
    }
    GError* error = nullptr;
    gboolean saved;
    if (jpeg && quality >= 0) {
        const std::string q = std::to_string(quality);
        char* keys[] = {const_cast<char*>("quality"), nullptr};
        char* values[] = {const_cast<char*>(q.c_str()), nullptr};
        saved = px->gdk_pixbuf_savev(pb.get(), path, "jpeg", keys, values, &error);
    } else if (png) {
        // zlib's fastest level: the pictures written are thumbnails and
        // copies kept for the cache, where the default level costs five times
        // the time for a sixth less of file.
        char* keys[] = {const_cast<char*>("compression"), nullptr};
        char* values[] = {const_cast<char*>("1"), nullptr};
        saved = px->gdk_pixbuf_savev(pb.get(), path, "png", keys, values, &error);
    } else {
        saved = px->gdk_pixbuf_savev(pb.get(), path, "jpeg", nullptr, nullptr, &error);
    }
    px->g_clear_error(&error);
    return status_ = saved ? Ok : Win32Error;
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    format_ = format;
    if (width < 1 || height < 1 || !known_format(format)) {
        status_ = InvalidParameter;
        return;
    }
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * height, has_alpha(format) ? 0u : 0xFF000000u);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
    if (!color || x < 0 || y < 0 || x >= width_ || y >= height_) return InvalidParameter;
    int r, g, b, a;
    unpack(pixels_[static_cast<std::size_t>(y) * width_ + x], r, g, b, a);
    *color = Color(static_cast<BYTE>(a), static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return InvalidParameter;
    const ARGB v = color.GetValue();
    const int a = has_alpha(format_) ? static_cast<int>(v >> 24) : 255;
    pixels_[static_cast<std::size_t>(y) * width_ + x] = (v & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24);
    return Ok;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* locked) {
    if (!locked || pixels_.empty() || lock_flags_ != 0 ||
        (format != PixelFormat32bppARGB && format != PixelFormat32bppRGB) ||
        (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return status_ = InvalidParameter;
    const Rect area = rect ? *rect : Rect{0, 0, width_, height_};
    if (area.X < 0 || area.Y < 0 || area.Width < 1 || area.Height < 1 || area.Width > width_ - area.X ||
        area.Height > height_ - area.Y)
        return status_ = InvalidParameter;
    locked->Width = static_cast<UINT>(area.Width);
    locked->Height = static_cast<UINT>(area.Height);
    locked->Stride = width_ * 4;
    locked->PixelFormat = format;
    locked->Scan0 = &pixels_[static_cast<std::size_t>(area.Y) * width_ + area.X];
    lock_flags_ = flags;
    return status_ = Ok;
}

Status Bitmap::UnlockBits(BitmapData* locked) {
    if (!locked || lock_flags_ == 0) return status_ = InvalidParameter;
    if (lock_flags_ & ImageLockModeWrite) make_opaque(*this, pixels_);
    lock_flags_ = 0;
    locked->Scan0 = nullptr;
    return status_ = Ok;
}

Graphics* Graphics::FromImage(Image* image) {
    return new Graphics(on_image{}, image);
}

Graphics::Graphics(on_image, Image* image) : image_(image) {
    status_ = image && image->GetType() == ImageTypeBitmap && !image->pixels_.empty() ? Ok : InvalidParameter;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    if (status_ != Ok) return status_;
    interpolation_ = mode;
    return Ok;
}

Status Graphics::Clear(const Color& color) {
    if (status_ != Ok) return status_;
    if (!image_) return NotImplemented;
    const ARGB v = color.GetValue();
    const int a = has_alpha(image_->format_) ? static_cast<int>(v >> 24) : 255;
    const uint32_t p = (v & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24);
    std::fill(image_->pixels_.begin(), image_->pixels_.end(), p);
    return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    if (status_ != Ok) return status_;
    if (!image || image->GetType() != ImageTypeBitmap || image->pixels_.empty() || width <= 0 || height <= 0)
        return InvalidParameter;
    return draw_pixels(image->pixels_, image->width_, image->height_, x, y, width, height);
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT src_x, INT src_y, INT src_width,
                           INT src_height, Unit src_unit, const ImageAttributes* attributes, void*, void*) {
    if (status_ != Ok) return status_;
    if (!image || image->GetType() != ImageTypeBitmap || image->pixels_.empty() || dest.Width <= 0 ||
        dest.Height <= 0 || src_unit != UnitPixel || src_x < 0 || src_y < 0 || src_width <= 0 ||
        src_height <= 0 || src_width > image->width_ - src_x || src_height > image->height_ - src_y)
        return InvalidParameter;
    const ColorMatrix* matrix = attributes ? attributes->matrix() : nullptr;
    const bool whole = src_x == 0 && src_y == 0 && src_width == image->width_ && src_height == image->height_;
    if (whole && !matrix)
        return draw_pixels(image->pixels_, src_width, src_height, dest.X, dest.Y, dest.Width, dest.Height);
    std::vector<uint32_t> part(static_cast<std::size_t>(src_width) * src_height);
    for (int y = 0; y < src_height; ++y)
        std::copy_n(image->pixels_.begin() + static_cast<std::ptrdiff_t>(src_y + y) * image->width_ + src_x,
                    src_width, part.begin() + static_cast<std::ptrdiff_t>(y) * src_width);
    // A matrix that only scales alpha (the usual fade) maps each alpha
    // through a table.
    const auto alpha_only = [](const ColorMatrix& cm) {
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                if (!(j == 3 && k == 3) && cm.m[j][k] != (j == k ? 1.0f : 0.0f)) return false;
        return true;
    };
    if (matrix && alpha_only(*matrix)) {
        uint32_t table[256];
        for (int a = 0; a < 256; ++a)
            table[a] =
                static_cast<uint32_t>(std::lround(std::clamp(a / 255.0 * matrix->m[3][3], 0.0, 1.0) * 255.0))
                << 24;
        for (uint32_t& p : part)
            p = (p & 0x00FFFFFFu) | table[p >> 24];
    } else if (matrix) {
        const auto& m = matrix->m;
        for (uint32_t& p : part) {
            int c[4];
            unpack(p, c[0], c[1], c[2], c[3]);
            const double in[4] = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
            int out[4];
            for (int k = 0; k < 4; ++k) {
                double v = m[4][k];
                for (int j = 0; j < 4; ++j)
                    v += in[j] * m[j][k];
                out[k] = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
            }
            p = pack(out[0], out[1], out[2], out[3]);
        }
    }
    return draw_pixels(part, src_width, src_height, dest.X, dest.Y, dest.Width, dest.Height);
}

Status Graphics::draw_pixels(const std::vector<uint32_t>& straight, INT src_width, INT src_height, INT x,
                             INT y, INT width, INT height) {
    std::vector<uint32_t> source = premultiplied(straight);
    cairo_surface_t* src = surface_of(source, src_width, src_height);
    if (image_) {
        std::vector<uint32_t> target = premultiplied(image_->pixels_);
        cairo_surface_t* dst = surface_of(target, image_->width_, image_->height_);
        cairo_t* cr = painting().cairo_create(dst);
        paint_stretched(cr, src, src_width, src_height, x, y, width, height, interpolation_);
        painting().cairo_destroy(cr);
        painting().cairo_surface_flush(dst);
        painting().cairo_surface_destroy(dst);
        store_straight(image_->pixels_, target);
        make_opaque(*image_, image_->pixels_);
    } else {
        detail::draw(dc_, [&](cairo_t* cr, detail::dc_object&) {
            paint_stretched(cr, src, src_width, src_height, x, y, width, height, interpolation_);
        });
    }
    painting().cairo_surface_destroy(src);
    return Ok;
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags,
                                       ColorAdjustType type) {
    if (!matrix || flags != ColorMatrixFlagsDefault ||
        (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap))
        return status_ = InvalidParameter;
    matrix_ = *matrix;
    has_matrix_ = true;
    return status_ = Ok;
}

Status ImageAttributes::ClearColorMatrix(ColorAdjustType type) {
    if (type != ColorAdjustTypeDefault && type != ColorAdjustTypeBitmap) return status_ = InvalidParameter;
    has_matrix_ = false;
    return status_ = Ok;
}

} // namespace ui::Gdiplus
