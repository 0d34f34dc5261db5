// Picture decoding, scaling and JPEG encoding.
#include "encoders/sinks/tags/image_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <png.h>
#include <stdexcept>
#include <turbojpeg.h>

namespace {

// Turns JPEG, PNG, GIF and BMP bytes into rows of 8-bit RGB, shrinks such pictures and encodes
// them as JPEG. The leading bytes select the decoder, both for reading the size alone and for
// decoding in full. Each decoder takes the dimensions from the header, lets blankImage check them
// and allocate the pixels, then fills those in. Decoder and encoder handles belong to scope-bound
// owners, so an exception from any step still releases them.
enum class ImageKind { Jpeg, Png, Gif, Bmp };

// Each test checks size before touching the bytes, so short or empty input falls through to the
// exception. The four signatures differ in their first byte, which makes the order of the tests
// irrelevant.
ImageKind kindOf(const uint8_t* p, size_t size) {
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return ImageKind::Jpeg;
    if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) return ImageKind::Png;
    if (size >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
        return ImageKind::Gif;
    if (size >= 2 && p[0] == 'B' && p[1] == 'M') return ImageKind::Bmp;
    throw std::runtime_error("decodeImage: unknown image format");
}

// Runs on dimensions claimed by the header, before memory is allocated for them. Widening width
// first makes the whole byte count a 64-bit product; in 32 bits a large picture could wrap to a
// small number and pass.
void checkLimits(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) throw std::runtime_error("decodeImage: empty image");
    if (width > kMaxImageSide || height > kMaxImageSide || uint64_t(width) * height * 3 > kMaxDecodeBytes)
        throw ImageTooLargeError("decodeImage: image too large (" + std::to_string(width) + "x" +
                                 std::to_string(height) + ")");
}

// The common starting point of the decoders: three bytes a pixel, rows packed without padding, all
// black. The row arithmetic elsewhere (y * width * 3) depends on that packing.
RgbImage blankImage(ImageSize size) {
    checkLimits(size.width, size.height);
    RgbImage image;
    image.width = size.width;
    image.height = size.height;
    image.pixels.assign(size_t(size.width) * size.height * 3, 0);
    return image;
}

// ---- JPEG

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

// The handle is null when creating it failed; TurboJPEG then supplies its global error text.
// Otherwise the text is copied into the exception before unwinding destroys the handle.
[[noreturn]] void throwTj(const char* call, void* handle) {
    throw std::runtime_error(std::string(call) + ": " + tjGetErrorStr2(handle));
}

ImageSize jpegSize(const uint8_t* data, size_t size, void* handle) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) != 0)
        throwTj("tjDecompressHeader3", handle);
    // Damaged data can end the header early without an error and without a size.
    if (width <= 0 || height <= 0) throw std::runtime_error("tjDecompressHeader3: no picture size");
    return {uint32_t(width), uint32_t(height)};
}

RgbImage decodeJpeg(const uint8_t* data, size_t size) {
    TjHandle handle(tjInitDecompress());
    if (!handle) throwTj("tjInitDecompress", nullptr);
    RgbImage image = blankImage(jpegSize(data, size, handle.get()));
    // TurboJPEG also returns non-zero for mere warnings, such as a file that ends early. Only a
    // fatal error throws; after a warning the picture is kept as far as it was decoded. The pitch
    // of 0 means tightly packed rows, as blankImage allocates them.
    if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), image.pixels.data(),
                      int(image.width), 0, int(image.height), TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL)
        throwTj("tjDecompress2", handle.get());
    return image;
}

// ---- PNG

struct PngReader {
    png_image image{};
    PngReader(const uint8_t* data, size_t size) {
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data, size))
            throw std::runtime_error(std::string("png_image_begin_read_from_memory: ") + image.message);
    }
    ~PngReader() { png_image_free(&image); }
    // The image holds a pointer to libpng's state that the destructor frees, so a copy would free
    // it twice.
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

RgbImage decodePng(const uint8_t* data, size_t size) {
    PngReader reader(data, size);
    RgbImage image = blankImage({reader.image.width, reader.image.height});
    // Must come between the two libpng calls: the first fills in the file's own format, and the
    // second converts to whatever is set here. Without it the output could need more bytes a pixel
    // than the three allocated.
    reader.image.format = PNG_FORMAT_RGB;
    // RGB output has no alpha channel, so libpng blends transparent pixels onto this background.
    png_color white{255, 255, 255};
    if (!png_image_finish_read(&reader.image, &white, image.pixels.data(), 0, nullptr))
        throw std::runtime_error(std::string("png_image_finish_read: ") + reader.image.message);
    return image;
}

// ---- GIF

struct GifInput {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// The read callback for giflib. It hands out at most what is left, so position never passes size;
// a count lower than requested tells giflib that the input has ended.
int readGifBytes(GifFileType* gif, GifByteType* buffer, int count) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    size_t n = std::min(size_t(count), input->size - input->position);
    std::memcpy(buffer, input->data + input->position, n);
    input->position += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void throwGif(const char* call, int error) {
    const char* text = GifErrorString(error);
    throw std::runtime_error(std::string(call) + ": " + (text ? text : "unknown error"));
}

// Opens the GIF and reads records up to the first image descriptor.
GifHandle openFirstGifFrame(GifInput& input) {
    // Receives the error only while there is no GIF handle; once opened, the handle carries its
    // own error code. The handle also keeps a pointer to input, so input has to outlive it.
    int error = 0;
    GifHandle gif(DGifOpen(&input, readGifBytes, &error));
    if (!gif) throwGif("DGifOpen", error);
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) throwGif("DGifGetRecordType", gif->Error);
        // After the descriptor is read the decoder stands at the first row of pixels, so the
        // caller can fetch lines straight away.
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) throwGif("DGifGetImageDesc", gif->Error);
            return gif;
        }
        if (type == TERMINATE_RECORD_TYPE)
            throw std::runtime_error("DGifGetRecordType: no image in the file");
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) == GIF_ERROR)
                throwGif("DGifGetExtension", gif->Error);
            // An extension is a chain of data blocks that ends with a null pointer. All of them
            // must be consumed, or the next record type would be read from the middle of the
            // extension.
            while (extension)
                if (DGifGetExtensionNext(gif.get(), &extension) == GIF_ERROR)
                    throwGif("DGifGetExtensionNext", gif->Error);
        }
    }
}

// Decodes the first frame only, at the frame's own size rather than that of the GIF's canvas.
// Extensions have been skipped by then, so transparency plays no part: each pixel gets its palette
// colour.
RgbImage decodeGif(const uint8_t* data, size_t size) {
    GifInput input{data, size};
    GifHandle gif = openFirstGifFrame(input);
    const GifImageDesc& desc = gif->Image;
    // A negative size becomes 0, which blankImage rejects as an empty image, instead of turning
    // into a huge unsigned number.
    RgbImage image = blankImage({uint32_t(std::max(desc.Width, 0)), uint32_t(std::max(desc.Height, 0))});
    // A frame's own colour map takes precedence over the one shared by the file.
    const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!colors) throw std::runtime_error("DGifGetImageDesc: no color map");
    std::vector<GifPixelType> line(image.width);
    auto storeRow = [&](uint32_t y) {
        uint8_t* out = image.pixels.data() + size_t(y) * image.width * 3;
        for (uint32_t x = 0; x < image.width; ++x) {
            int index = line[x];
            // The index comes from the pixel data and may exceed the colour map; such pixels take
            // the first colour instead of reading past the table.
            if (index >= colors->ColorCount) index = 0;
            out[3 * x] = colors->Colors[index].Red;
            out[3 * x + 1] = colors->Colors[index].Green;
            out[3 * x + 2] = colors->Colors[index].Blue;
        }
    };
    // Interlaced rows come in four passes.
    static const uint32_t starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        uint32_t step = desc.Interlace ? steps[pass] : 1;
        // Lines arrive in file order and y is where each belongs. For an interlaced height of 10
        // the passes store rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9. In a very
        // low picture a pass may have no rows.
        for (uint32_t y = desc.Interlace ? starts[pass] : 0; y < image.height; y += step) {
            if (DGifGetLine(gif.get(), line.data(), int(image.width)) == GIF_ERROR)
                throwGif("DGifGetLine", gif->Error);
            storeRow(y);
        }
    }
    return image;
}

// ---- BMP

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
// Assembled byte by byte, so neither the alignment of p nor the byte order of the machine matters:
// 78 56 34 12 gives 0x12345678.
uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0; // negative: rows top to bottom
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t masks[3] = {0, 0, 0};
    std::vector<uint8_t> palette; // 4 bytes (B, G, R, unused) an entry
    uint32_t pixelOffset = 0;
};

[[noreturn]] void throwBmp(const char* what) {
    throw std::runtime_error(std::string("BMP reader: ") + what);
}

// Checks that the headers, masks and palette lie within size before reading them. The pixel offset
// is only recorded here; decodeBmp has to compare it with size before using it.
BmpLayout readBmpLayout(const uint8_t* p, size_t size) {
    if (size < 26) throwBmp("damaged header");
    BmpLayout layout;
    layout.pixelOffset = le32(p + 10);
    uint32_t headerSize = le32(p + 14);
    // Since size is at least 26, the subtraction cannot wrap. The fields read below are covered by
    // this check together with the minimum of 40 for the larger headers.
    if (headerSize < 12 || headerSize > size - 14) throwBmp("damaged header");
    const uint8_t* h = p + 14;
    uint32_t paletteEntry = 4;
    // The oldest header form has 16-bit dimensions, no compression field and palette entries of
    // three bytes instead of four.
    if (headerSize == 12) {
        layout.width = int32_t(le16(h + 4));
        layout.height = int32_t(le16(h + 6));
        layout.bitCount = le16(h + 10);
        paletteEntry = 3;
    } else {
        if (headerSize < 40) throwBmp("damaged header");
        layout.width = int32_t(le32(h + 4));
        layout.height = int32_t(le32(h + 8));
        layout.bitCount = le16(h + 14);
        layout.compression = le32(h + 16);
    }
    // 0 none, 1 RLE8, 2 RLE4, 3 bit fields.
    if (layout.compression > 3) throwBmp("compressed pictures are not supported");
    size_t afterHeader = 14 + headerSize;
    if (layout.compression == 3) {
        // Masks in the larger headers, or right behind the 40-byte one.
        size_t at = headerSize >= 52 ? 14 + 40 : afterHeader;
        if (at + 12 > size) throwBmp("damaged header");
        for (int i = 0; i < 3; ++i)
            layout.masks[i] = le32(p + at + 4 * i);
        if (headerSize < 52) afterHeader += 12;
    } else if (layout.bitCount == 16) {
        // Layouts used when the file gives no masks: five bits a channel for 16-bit pixels, eight
        // for 32-bit ones, whose top byte is ignored.
        layout.masks[0] = 0x7C00, layout.masks[1] = 0x03E0, layout.masks[2] = 0x001F;
    } else if (layout.bitCount == 32) {
        layout.masks[0] = 0xFF0000, layout.masks[1] = 0xFF00, layout.masks[2] = 0xFF;
    }
    switch (layout.bitCount) {
    case 1:
    case 4:
    case 8: {
        // RLE8 is accepted only with 8 bits and RLE4 only with 4, which lets decodeBmpRuns choose
        // between them by the bit count alone.
        bool rle = (layout.bitCount == 8 && layout.compression == 1) ||
                   (layout.bitCount == 4 && layout.compression == 2);
        if (layout.compression != 0 && !rle) throwBmp("damaged header");
        uint32_t used = headerSize >= 40 ? le32(h + 32) : 0;
        // A count of 0 means a full palette, and one too large is cut to that: at 4 bits, both 0
        // and 300 give 16 entries. So the palette is never empty, and putPaletteColor can always
        // fall back to entry 0.
        uint32_t count = used == 0 || used > (1u << layout.bitCount) ? (1u << layout.bitCount) : used;
        if (afterHeader + size_t(count) * paletteEntry > size) throwBmp("damaged palette");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = p + afterHeader + size_t(i) * paletteEntry;
            layout.palette.insert(layout.palette.end(), {entry[0], entry[1], entry[2], 0});
        }
        break;
    }
    case 16:
    case 24:
    case 32:
        if (layout.compression == 1 || layout.compression == 2 ||
            (layout.bitCount == 24 && layout.compression != 0))
            throwBmp("damaged header");
        break;
    default:
        throwBmp("unsupported bit count");
    }
    // INT32_MIN is refused because its magnitude does not fit in an int32_t.
    if (layout.width <= 0 || layout.height == 0 || layout.height == INT32_MIN) throwBmp("damaged header");
    return layout;
}

// A channel value under mask, scaled to 8 bits and rounded.
uint8_t maskedChannel(uint32_t value, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    uint64_t top = mask >> shift;
    return uint8_t((((value & mask) >> shift) * 255 + top / 2) / top);
}

void putPaletteColor(const BmpLayout& layout, uint32_t index, uint8_t* out) {
    // With 10 entries the palette holds 40 bytes; index 12 would start at byte 48, so it is drawn
    // as entry 0.
    if (size_t(index) * 4 >= layout.palette.size()) index = 0;
    const uint8_t* entry = layout.palette.data() + size_t(index) * 4;
    out[0] = entry[2], out[1] = entry[1], out[2] = entry[0];
}

// Run-length coded rows (RLE8, or RLE4 with two indexes a byte), bottom row
// first. Pixels the runs skip keep palette entry 0.
void decodeBmpRuns(const BmpLayout& layout, const uint8_t* data, size_t size, RgbImage& image) {
    bool nibbles = layout.bitCount == 4;
    // Needed because blankImage leaves the pixels black, while palette entry 0 can be any colour.
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i)
        putPaletteColor(layout, 0, image.pixels.data() + 3 * i);
    uint32_t x = 0, y = 0; // y counts rows from the bottom
    auto put = [&](uint32_t index) {
        // Runs may overshoot the picture, so pixels outside it are dropped. x still advances past
        // the right edge and does not wrap into the next row; only an end-of-row code or an offset
        // changes y.
        if (x < image.width && y < image.height)
            putPaletteColor(layout, index,
                            image.pixels.data() + (size_t(image.height - 1 - y) * image.width + x) * 3);
        ++x;
    };
    size_t at = 0;
    // Data that stops between codes, without an end marker, is no error: the rows drawn so far are
    // kept. A literal run that is cut short throws.
    while (at + 2 <= size && y < image.height) {
        uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // In RLE4 the two halves of the byte alternate, high half first: count 5 with value
            // 0x1A draws 1, A, 1, A, 1.
            for (uint32_t i = 0; i < count; ++i)
                put(nibbles ? (i % 2 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0, ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (at + 2 > size) break;
            // An offset moves right and up from the current pixel; whatever lies between keeps the
            // background.
            x += data[at], y += data[at + 1];
            at += 2;
        } else {
            size_t bytes = nibbles ? (value + 1) / 2 : value;
            if (at + bytes > size) throwBmp("pixel data cut short");
            for (uint32_t i = 0; i < value; ++i)
                put(nibbles ? (i % 2 ? data[at + i / 2] & 0x0F : data[at + i / 2] >> 4) : data[at + i]);
            // Five RLE4 indexes take 3 bytes and advance by 4; without the padding step the next
            // code would be read one byte early.
            at += (bytes + 1) & ~size_t(1); // runs of literal bytes keep 16-bit alignment
        }
    }
}

RgbImage decodeBmp(const uint8_t* p, size_t size) {
    BmpLayout layout = readBmpLayout(p, size);
    uint32_t height = uint32_t(layout.height < 0 ? -int64_t(layout.height) : layout.height);
    RgbImage image = blankImage({uint32_t(layout.width), height});
    if (layout.compression == 1 || layout.compression == 2) {
        // decodeBmpRuns places rows from the bottom up only, so a top-down picture is refused
        // here.
        if (layout.height < 0 || layout.pixelOffset > size) throwBmp("damaged header");
        decodeBmpRuns(layout, p + layout.pixelOffset, size - layout.pixelOffset, image);
        return image;
    }
    // Each row is padded to a multiple of 4 bytes: 5 pixels of 24 bits use 15 bytes and occupy 16.
    size_t stride = ((uint64_t(image.width) * layout.bitCount + 31) / 32) * 4;
    // The offset is tested first, so the subtraction after it cannot wrap. Together the two tests
    // keep the row reads below inside the data.
    if (layout.pixelOffset > size || stride * height > size - layout.pixelOffset)
        throwBmp("pixel data cut short");
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* in = p + layout.pixelOffset + stride * row;
        uint32_t y = layout.height < 0 ? row : height - 1 - row;
        uint8_t* out = image.pixels.data() + size_t(y) * image.width * 3;
        for (uint32_t x = 0; x < image.width; ++x, out += 3) {
            if (layout.bitCount <= 8) {
                uint32_t bits = layout.bitCount;
                uint32_t bit = x * bits;
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3 starts
                // at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, which is its low half.
                putPaletteColor(layout, (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1), out);
            } else if (layout.bitCount == 24) {
                out[0] = in[3 * x + 2], out[1] = in[3 * x + 1], out[2] = in[3 * x];
            } else {
                uint32_t value = layout.bitCount == 16 ? le16(in + 2 * x) : le32(in + 4 * x);
                for (int c = 0; c < 3; ++c)
                    out[c] = maskedChannel(value, layout.masks[c]);
            }
        }
    }
    return image;
}

// The source pixels that destination pixel i covers, each with the part of
// it that falls inside.
struct Coverage {
    uint32_t first;
    std::vector<double> weights;
};

// For 5 pixels onto 2 the ratio is 2.5: the first result covers pixels 0 to 2 with weights 0.4,
// 0.4 and 0.2, the second pixels 2 to 4 with 0.2, 0.4 and 0.4. Weights add up to 1 apart from
// rounding, which preserves brightness. target must not be 0.
std::vector<Coverage> coverages(uint32_t source, uint32_t target) {
    std::vector<Coverage> list(target);
    double ratio = double(source) / target;
    for (uint32_t i = 0; i < target; ++i) {
        double begin = i * ratio, end = (i + 1) * ratio;
        uint32_t first = uint32_t(begin);
        // Subtracting 1 leaves out a pixel that merely touches the end: an end of 3.0 stops at
        // pixel 2. The limit of source - 1 guards against end being rounded up past the last
        // pixel.
        uint32_t last = std::min<uint32_t>(source - 1, uint32_t(std::ceil(end) - 1));
        list[i].first = first;
        for (uint32_t s = first; s <= last; ++s)
            list[i].weights.push_back((std::min(end, s + 1.0) - std::max(begin, double(s))) / ratio);
    }
    return list;
}

} // namespace

// Returns the size the header claims, without applying checkLimits; that happens only on decoding.
// For a GIF it is the first frame's size, matching what decodeGif produces.
ImageSize readImageSize(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    switch (kindOf(p, size)) {
    case ImageKind::Jpeg: {
        TjHandle handle(tjInitDecompress());
        if (!handle) throwTj("tjInitDecompress", nullptr);
        return jpegSize(p, size, handle.get());
    }
    case ImageKind::Png: {
        PngReader reader(p, size);
        return {reader.image.width, reader.image.height};
    }
    case ImageKind::Gif: {
        GifInput input{p, size};
        GifHandle gif = openFirstGifFrame(input);
        return {uint32_t(std::max(gif->Image.Width, 0)), uint32_t(std::max(gif->Image.Height, 0))};
    }
    case ImageKind::Bmp: {
        BmpLayout layout = readBmpLayout(p, size);
        return {uint32_t(layout.width),
                uint32_t(layout.height < 0 ? -int64_t(layout.height) : layout.height)};
    }
    }
    return {};
}

RgbImage decodeImage(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    switch (kindOf(p, size)) {
    case ImageKind::Jpeg:
        return decodeJpeg(p, size);
    case ImageKind::Png:
        return decodePng(p, size);
    case ImageKind::Gif:
        return decodeGif(p, size);
    case ImageKind::Bmp:
        return decodeBmp(p, size);
    }
    return {};
}

// Averaging along one axis at a time costs far less than visiting the whole source rectangle for
// each result pixel. The intermediate picture has the new width and the old height, and stays in
// floating point so that values are rounded only once, at the end.
RgbImage scaleByAreaAverage(const RgbImage& image, uint32_t width, uint32_t height) {
    auto columns = coverages(image.width, width);
    auto rows = coverages(image.height, height);
    // Columns first, into floating point, then rows.
    std::vector<float> narrow(size_t(width) * image.height * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.pixels.data() + size_t(y) * image.width * 3;
        float* out = narrow.data() + size_t(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x)
            for (size_t k = 0; k < columns[x].weights.size(); ++k)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] += float(columns[x].weights[k] * in[3 * (columns[x].first + k) + c]);
    }
    RgbImage result;
    result.width = width;
    result.height = height;
    result.pixels.resize(size_t(width) * height * 3);
    std::vector<float> sum(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        // The accumulator is shared by all result rows and has to start each one at zero.
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (size_t k = 0; k < rows[y].weights.size(); ++k) {
            const float* in = narrow.data() + size_t(rows[y].first + k) * width * 3;
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += float(rows[y].weights[k]) * in[i];
        }
        uint8_t* out = result.pixels.data() + size_t(y) * width * 3;
        // Adding 0.5 turns truncation into rounding, so 127.6 becomes 128. The clamp keeps
        // accumulated rounding errors from leaving the range of a byte.
        for (size_t i = 0; i < sum.size(); ++i)
            out[i] = uint8_t(std::clamp(sum[i] + 0.5f, 0.0f, 255.0f));
    }
    return result;
}

std::string encodeJpeg(const RgbImage& image, int quality) {
    TjHandle handle(tjInitCompress());
    if (!handle) throwTj("tjInitCompress", nullptr);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The null buffer and zero size make TurboJPEG allocate the output itself, so it has to be
    // released with tjFree.
    if (tjCompress2(handle.get(), image.pixels.data(), int(image.width), 0, int(image.height), TJPF_RGB,
                    &buffer, &size, TJSAMP_420, quality, 0) != 0) {
        // throwTj does not return, so the buffer must be freed before it is called.
        tjFree(buffer);
        throwTj("tjCompress2", handle.get());
    }
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    return bytes;
}
