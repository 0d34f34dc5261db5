/*
 * Identifies an image by its leading bytes and reads its size, bits per pixel, alpha and
 * orientation from the headers, without decoding pixels. readImageInfo consumes the first bytes,
 * picks a format reader and passes on either the stream where it stands or a streamInPrefixed that
 * replays what was taken, so a reader must agree with the dispatcher about its starting position.
 * Exif blocks inside JPEG, WebP, PNG and JPEG XL go back through the TIFF reader, from memory, to
 * get their orientation. Where a quarter turn is found, width and height are swapped once, at the
 * end. Broken structure ends in invalid_input, while damaged metadata after a good header is
 * mostly passed over.
 */
#include "foundation/kv/image_info.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace KV {
namespace {

// Metadata blocks read into memory (Exif in PNG, WebP and JPEG XL) are at
// most this long; a longer one is skipped, whatever its header claims.
constexpr uint64_t metadataLimit = 0x100000;

struct formatName {
    const char* name;
    const char* extension;
    const char* mime;
};

constexpr formatName avifFormat{"AVIF", "avif", "image/avif"};
constexpr formatName heicFormat{"HEIC", "heic", "image/heic"};
constexpr formatName tiffFormat{"TIFF", "tiff", "image/tiff"};
constexpr formatName icoFormat{"ICO", "ico", "image/x-icon"};
constexpr formatName gifFormat{"GIF", "gif", "image/gif"};
constexpr formatName jpegFormat{"JPEG", "jpg", "image/jpeg"};
constexpr formatName webpFormat{"WebP", "webp", "image/webp"};
constexpr formatName pngFormat{"PNG", "png", "image/png"};
constexpr formatName bmpFormat{"BMP", "bmp", "image/x-portable-bitmap"};
constexpr formatName jxlFormat{"JPEG XL", "jxl", "image/jxl"};

void setFormat(imageInfo& info, const formatName& format) {
    info.name = format.name;
    info.extension = format.extension;
    info.mime = format.mime;
}

// Orientations 5 to 8 exchange rows and columns. 1 to 4 keep the shape, and so does 0, which the
// readers use for "not known".
bool quarterTurn(uint32_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

// With orientation 6, a stored 4000 x 3000 becomes 3000 x 4000. It must run once per image, since
// a second call would undo the first.
void swapForOrientation(imageInfo& info, uint32_t orientation) {
    if (quarterTurn(orientation)) std::swap(info.width, info.height);
}

uint8_t readU8(streamIn& stream) {
    uint8_t value;
    stream.readExact(&value, 1);
    return value;
}

uint16_t readU16(streamIn& stream, bool bigEndian) {
    uint8_t b[2];
    stream.readExact(b, 2);
    return bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

// The bytes are widened before the shift because a uint8_t promotes to int, where shifting a value
// of 0x80 or more by 24 would not fit.
uint32_t readU32(streamIn& stream, bool bigEndian) {
    uint8_t b[4];
    stream.readExact(b, 4);
    return bigEndian ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                     : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t le24(const uint8_t* p) {
    return le16(p) | uint32_t(p[2]) << 16;
}

// Reads a metadata block of `length` bytes; false when it is longer than
// metadataLimit, and skipped.
bool readBlock(streamIn& stream, uint64_t length, std::vector<uint8_t>& out) {
    // The length comes from the file, so it is compared before any memory is reserved. On false
    // the payload has been consumed all the same, and the caller continues right behind it in both
    // cases.
    if (length > metadataLimit) {
        stream.skipExact(length);
        return false;
    }
    out.resize(static_cast<std::size_t>(length));
    stream.readExact(out.data(), out.size());
    return true;
}

// The orientation of an embedded Exif block, or 0 when it cannot be read.
uint32_t exifOrientation(const std::vector<uint8_t>& block, std::size_t offset) {
    // Two bytes are what readTiffInfo needs at least. The test also keeps the subtraction below
    // from wrapping when the block is shorter than the offset.
    if (block.size() < offset + 2) return 0;
    try {
        // readTiff never returns orientation 0, so a readable block without the tag yields 1.
        // Callers can therefore take 0 to mean that the block was unusable. The swap readTiff
        // makes affects only its own result, which is dropped here.
        return readTiffInfo(block.data() + offset, block.size() - offset).orientation;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- TIFF ----

imageInfo readTiff(streamInSeekable& stream) {
    imageInfo info;
    setFormat(info, tiffFormat);
    uint8_t order;
    stream.readExact(&order, 1);
    // Anything but 'M' is taken as little-endian. The number 42, read in that order just below,
    // then rejects data that is not TIFF.
    const bool bigEndian = order == 'M';
    stream.skipExact(1);
    if (readU16(stream, bigEndian) != 42) throw invalid_input();
    const uint32_t directory = readU32(stream, bigEndian);
    // The header fills bytes 0 to 7, so the directory cannot start before offset 8.
    if (directory <= 7) throw invalid_input();
    stream.seek(directory);
    const uint16_t entries = readU16(stream, bigEndian);
    uint32_t bitsOffset = 0, bitsCount = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        const uint16_t tag = readU16(stream, bigEndian);
        const uint16_t type = readU16(stream, bigEndian);
        const uint32_t count = readU32(stream, bigEndian);
        uint32_t value = 0, first = 0, second = 0;
        // Values of up to four bytes sit in the entry itself, with shorts filling it from the
        // left. Reading two shorts consumes the same four bytes as one long, which keeps the loop
        // aligned on 12-byte entries. A big-endian short 300 is stored as 01 2C 00 00 and would
        // come out as 0x012C0000 if read as a long.
        if (type == 3 && count <= 2) {
            first = readU16(stream, bigEndian);
            second = readU16(stream, bigEndian);
        } else {
            value = readU32(stream, bigEndian);
        }
        const bool shortOne = type == 3 && count == 1;
        switch (tag) {
        case 256:
        case 257:
            if ((type == 3 || type == 4) && count == 1) (tag == 256 ? info.width : info.height) = type == 3 ? first : value;
            break;
        case 258:
            if (count > 3) info.alpha = true;
            if (type == 3 && count <= 2) {
                info.bitsPerPixel = first + second;
            } else if (type == 3) {
                // Three or more shorts do not fit in the entry, which then holds their offset.
                // They are read after the loop, because seeking now would lose the place in the
                // directory.
                bitsOffset = value;
                bitsCount = count;
            }
            break;
        case 262:
            if (shortOne && first == 4) info.alpha = true;
            break;
        case 274:
            if (shortOne) info.orientation = first;
            break;
        default:
            break;
        }
    }
    if (bitsCount != 0) {
        stream.seek(bitsOffset);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < bitsCount; ++i) sum += readU16(stream, bigEndian);
        // Three samples of 8 bits give 24. Four give 32, and the count above 3 has already set
        // alpha.
        info.bitsPerPixel = sum;
    }
    // Makes 0 mean "unreadable" for exifOrientation, never "tag absent".
    if (info.orientation == 0) info.orientation = 1;
    swapForOrientation(info, info.orientation);
    return info;
}

// ---- ISO boxes (AVIF, HEIC, the JPEG XL container) ----

struct boxHeader {
    char type[4] = {};
    uint64_t headerSize = 8;
    uint64_t payload = 0; // bytes after the header
    bool toEnd = false;   // runs to the end of what holds it

    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

constexpr uint64_t unknownRoom = std::numeric_limits<uint64_t>::max();

// Reads a box header; false at a clean end (no byte left). `room` is what
// remains of the parent, unknownRoom at the top. A box that runs to the end
// gets the parent's room, or unknownRoom.
bool readBoxHeader(streamIn& stream, uint64_t room, boxHeader& box) {
    uint8_t head[8];
    const std::size_t got = stream.read(head, 8);
    if (got == 0) return false;
    if (got < 8) throw invalid_input();
    uint64_t size = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    std::memcpy(box.type, head + 4, 4);
    box.headerSize = 8;
    // A size field of 1 announces a 64-bit size after the type, which makes the header 16 bytes
    // long. A size field of 0 means that the box runs to the end of its parent.
    if (size == 1) {
        const uint64_t high = readU32(stream, true);
        size = high << 32 | readU32(stream, true);
        box.headerSize = 16;
    }
    box.toEnd = size == 0;
    if (box.toEnd) {
        box.payload = room == unknownRoom ? unknownRoom : room - box.headerSize;
        return true;
    }
    // The size counts the header too, so a smaller one would make the payload wrap around. With
    // 100 bytes of room, a size of 24 gives a payload of 16, and walkBoxes goes on with 76.
    if (size < box.headerSize) throw invalid_input();
    if (room != unknownRoom && size > room) throw invalid_input();
    box.payload = size - box.headerSize;
    return true;
}

// Walks the boxes of `room` bytes (unknownRoom: to the end of the stream),
// handing each with its payload to `visit` until it answers false.
template <typename Visit>
void walkBoxes(streamIn& stream, uint64_t room, Visit&& visit) {
    while (room == unknownRoom || room > 0) {
        boxHeader box;
        if (!readBoxHeader(stream, room, box)) {
            // Running out of bytes is a normal end only at the top level. Inside a parent that
            // still has room, it means the data was cut.
            if (room == unknownRoom) return;
            throw invalid_input();
        }
        // The visitor sees only the payload, so it cannot read into the next box whatever the
        // box's contents claim.
        streamInLimited body(stream, box.payload);
        if (!visit(box, body) || box.toEnd) return;
        // Visitors may leave a payload partly or wholly unread. Skipping the rest puts the stream
        // on the next header.
        body.skipExact(body.remaining());
        // Cannot wrap, because readBoxHeader has refused a box larger than the room.
        if (room != unknownRoom) room -= box.headerSize + box.payload;
    }
}

// Three nested walks lead to the facts: the top level looks for "meta", its children for "iprp",
// and that box's children for "ipco", whose boxes are the properties. The lambdas share info and
// format by reference, so results add up across properties. The codec configuration box found
// there decides between AVIF and HEIC, not the file's brand.
imageInfo readIsoMedia(streamIn& stream) {
    imageInfo info;
    const formatName* format = nullptr;
    bool metaSeen = false;
    auto visitProperty = [&](const boxHeader& box, streamInLimited& body) {
        if (box.is("ispe")) {
            if (body.remaining() < 4) throw invalid_input();
            // Steps over the version and flags that precede the fields of such a box, as is done
            // for "pixi" and "meta" below.
            body.skipExact(4);
            const uint32_t width = readU32(body, true);
            const uint32_t height = readU32(body, true);
            // Several images: the largest wins.
            if (width >= info.width && height >= info.height) {
                info.width = width;
                info.height = height;
            }
        } else if (box.is("pixi")) {
            body.skipExact(4);
            const uint8_t channels = readU8(body);
            if (channels >= 1 && channels <= 4) {
                // A second set of planes belongs to an alpha image.
                if (info.bitsPerPixel != 0) info.alpha = true;
                // The sum runs on across sets: three channels of 8 bits give 24, and a following
                // set with one channel of 8 makes it 32.
                for (uint8_t i = 0; i < channels; ++i) info.bitsPerPixel += readU8(body);
            }
        } else if (box.is("av1C")) {
            format = &avifFormat;
        } else if (box.is("hvcC")) {
            format = &heicFormat;
        }
        return true;
    };
    auto visitMetaChild = [&](const boxHeader& box, streamInLimited& body) {
        if (box.is("iprp"))
            walkBoxes(body, box.payload, [&](const boxHeader& group, streamInLimited& properties) {
                if (group.is("ipco")) walkBoxes(properties, group.payload, visitProperty);
                return true;
            });
        return true;
    };
    walkBoxes(stream, unknownRoom, [&](const boxHeader& box, streamInLimited& body) {
        if (box.is("meta")) {
            metaSeen = true;
            if (box.payload < 4) throw invalid_input();
            body.skipExact(4);
            // The four bytes just skipped belong to the payload, so the children have that much
            // less room. A "meta" box that runs to the end of the stream keeps unknownRoom, which
            // must not be reduced or it would no longer be recognised.
            walkBoxes(body, box.payload == unknownRoom ? unknownRoom : box.payload - 4, visitMetaChild);
            // Ends the top-level walk without skipping to the end of the box, so media data behind
            // it is never read.
            return false;
        }
        // The properties must come before the media data. A different box that runs to the end is
        // refused as well, since no "meta" can follow it.
        if (box.is("mdat") || box.toEnd) throw invalid_input();
        return true;
    });
    if (!metaSeen || format == nullptr || info.width == 0 || info.height == 0) throw invalid_input();
    setFormat(info, *format);
    // Reached when no usable "pixi" property was found; three channels of 8 bits are then assumed.
    if (info.bitsPerPixel == 0) info.bitsPerPixel = 24;
    return info;
}

// ---- ICO ----

imageInfo readIco(streamIn& stream) {
    stream.skipExact(2);
    if (readU16(stream, false) != 1) throw invalid_input();
    const uint16_t count = readU16(stream, false);
    if (count < 1 || count > 100) throw invalid_input();
    imageInfo info;
    setFormat(info, icoFormat);
    bool chosen = false;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t entry[16];
        stream.readExact(entry, 16);
        if (entry[3] != 0) throw invalid_input();
        // One byte cannot hold 256, so the format stores it as 0.
        const uint32_t width = entry[0] == 0 ? 256 : entry[0];
        const uint32_t height = entry[1] == 0 ? 256 : entry[1];
        const uint32_t bits = le16(entry + 6);
        // The first entry is always taken. A later one replaces it only if it is no smaller in
        // width, height and depth, so among equals the last wins. After 32 x 32 at 8 bits, 48 x 48
        // at 32 bits is chosen, but 48 x 48 at 4 bits is not.
        if (!chosen || (width >= info.width && height >= info.height && bits >= info.bitsPerPixel)) {
            info.width = width;
            info.height = height;
            info.bitsPerPixel = bits;
            chosen = true;
        }
    }
    info.alpha = true;
    return info;
}

// ---- GIF ----

imageInfo readGif(streamIn& stream) {
    imageInfo info;
    setFormat(info, gifFormat);
    // The dispatcher has taken the first two signature bytes; these are the other four.
    stream.skipExact(4);
    info.width = readU16(stream, false);
    info.height = readU16(stream, false);
    if (info.width == 0 || info.height == 0) throw invalid_input();
    const uint8_t flags = readU8(stream);
    stream.skipExact(2);
    // The global colour table has 2 to the power of n + 1 entries of three bytes, n being the low
    // three flag bits. For n = 7 that is 3 << 8 = 768 bytes, or 256 colours.
    if (flags & 0x80) stream.skipExact(3u << ((flags & 7) + 1));
    info.bitsPerPixel = 8;
    for (;;) {
        uint8_t introducer;
        // Only the extensions before the first image are examined. The end of the data and any
        // other introducer stop the loop quietly, with the size already known.
        if (stream.read(&introducer, 1) != 1 || introducer != 0x21) break;
        const uint8_t label = readU8(stream);
        bool first = true;
        for (;;) {
            // An extension is a chain of blocks, each led by its length and closed by a length of
            // 0. The whole chain has to be read to find the next introducer.
            const uint8_t size = readU8(stream);
            if (size == 0) break;
            uint8_t block[255];
            stream.readExact(block, size);
            // Only the first block of a graphic control extension carries the flags; bit 0 says
            // that a transparent colour is in use.
            if (first && label == 0xF9 && size == 4 && (block[0] & 1)) info.alpha = true;
            first = false;
        }
    }
    return info;
}

// ---- JPEG ----

bool isFrameMarker(uint8_t code) {
    // The three codes left out lie in the same range but do not start a frame: 0xC4 holds Huffman
    // tables, 0xC8 is reserved and 0xCC holds arithmetic coding conditions.
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// The stored length counts its own two bytes. Refusing less than 2 lets callers subtract 2 without
// wrapping.
uint16_t readSegmentLength(streamIn& stream) {
    const uint16_t length = readU16(stream, true);
    if (length < 2) throw invalid_input();
    return length;
}

imageInfo readJpeg(streamIn& stream) {
    imageInfo info;
    setFormat(info, jpegFormat);
    bool frame = false, exifDone = false;
    uint32_t orientation = 0;
    // Exif may stand before or after the frame header, so the walk goes on until both are known.
    // Without a readable orientation it ends at the start of scan or the end of the image.
    while (!(frame && orientation != 0)) {
        abortCheck();
        uint8_t marker[2];
        stream.readExact(marker, 2);
        if (marker[0] != 0xFF) throw invalid_input();
        const uint8_t code = marker[1];
        if (isFrameMarker(code)) {
            const uint16_t length = readU16(stream, true);
            if (frame) {
                if (length < 2) throw invalid_input();
                stream.skipExact(length - 2u);
                continue;
            }
            // Eight bytes are the two of the length, one of precision, four of height and width,
            // and one for the number of components. The rest of the segment describes the
            // components and is skipped.
            if (length < 8) throw invalid_input();
            const uint8_t precision = readU8(stream);
            info.height = readU16(stream, true);
            info.width = readU16(stream, true);
            if (info.width == 0 || info.height == 0) throw invalid_input();
            // Precision is per component: 8 bits and 3 components give 24.
            info.bitsPerPixel = precision * uint32_t(readU8(stream));
            stream.skipExact(length - 8u);
            frame = true;
        } else if (code == 0xE1 && !exifDone) {
            exifDone = true;
            const uint16_t length = readSegmentLength(stream);
            std::vector<uint8_t> data(length - 2u);
            stream.readExact(data.data(), data.size());
            // "Exif" and two zero bytes come before the TIFF data, hence offset 6. This segment
            // type is also used for other metadata, which fails the comparison.
            if (data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0)
                orientation = exifOrientation(data, 6);
        } else if (code == 0xC4 || code == 0xDB || code == 0xE0 || (code >= 0xE1 && code <= 0xEF) || code == 0xFE) {
            stream.skipExact(readSegmentLength(stream) - 2u);
        } else if (code == 0xDD) {
            stream.skipExact(4);
        } else if (code == 0xD9 || code == 0xDA) {
            if (!frame) throw invalid_input();
            break;
        } else {
            throw invalid_input();
        }
    }
    // Stays 0 when no orientation was found, and the swap then does nothing.
    info.orientation = orientation;
    swapForOrientation(info, orientation);
    return info;
}

// ---- WebP ----

imageInfo readWebp(streamIn& stream) {
    imageInfo info;
    setFormat(info, webpFormat);
    bool sized = false, exifSeen = false;
    uint32_t orientation = 0;
    // The dispatcher has consumed the 12-byte file header, so this starts at the first chunk. The
    // walk ends early once size and orientation are known, and otherwise when no full chunk name
    // is left.
    while (!(sized && orientation != 0)) {
        char fourcc[4];
        if (stream.read(fourcc, 4) < 4) break;
        const uint32_t size = readU32(stream, false);
        // Chunks are padded to an even length that the size field does not count: a size of 7
        // occupies 8 bytes. The sum is made in 64 bits so that the largest odd size cannot wrap to
        // 0.
        const uint64_t padded = uint64_t(size) + (size & 1);
        streamInLimited chunk(stream, padded);
        auto is = [&](const char* name) { return std::memcmp(fourcc, name, 4) == 0; };
        if (!sized && is("VP8 ")) {
            if (size < 10) throw invalid_input();
            uint8_t d[10];
            chunk.readExact(d, 10);
            if (d[3] != 0x9D || d[4] != 0x01 || d[5] != 0x2A) throw invalid_input();
            // The low 14 bits are the dimension; the two bits above them are a scaling hint and
            // are masked off.
            info.width = le16(d + 6) & 0x3FFF;
            info.height = le16(d + 8) & 0x3FFF;
            if (info.width == 0 || info.height == 0) throw invalid_input();
            info.bitsPerPixel = 24;
            sized = true;
        } else if (!sized && is("VP8X")) {
            if (size != 10) throw invalid_input();
            uint8_t d[10];
            chunk.readExact(d, 10);
            // The canvas size is stored less one, in 24 bits each. This chunk comes ahead of the
            // image data, so the canvas size is taken and later image chunks no longer match.
            info.width = 1 + le24(d + 4);
            info.height = 1 + le24(d + 7);
            info.alpha = (d[0] & 0x10) != 0;
            info.bitsPerPixel = info.alpha ? 32 : 24;
            sized = true;
        } else if (!sized && is("VP8L")) {
            if (size < 10) throw invalid_input();
            uint8_t d[5];
            chunk.readExact(d, 5);
            // Width and height less one are packed in 14 bits each from the lowest bit of d[1] up,
            // with the alpha bit next. For bytes 8F C1 4A 00 in d[1] to d[4], the width is 1 +
            // (0x01 << 8 | 0x8F) = 400 and the height is 1 + (0x4A << 2 | 3) = 300.
            info.width = 1 + ((uint32_t(d[2] & 0x3F) << 8) | d[1]);
            info.height = 1 + ((uint32_t(d[4] & 0x0F) << 10) | uint32_t(d[3]) << 2 | d[2] >> 6);
            info.alpha = (d[4] & 0x10) != 0;
            info.bitsPerPixel = info.alpha ? 32 : 24;
            sized = true;
        } else if (!exifSeen && is("EXIF")) {
            exifSeen = true;
            std::vector<uint8_t> data;
            try {
                if (readBlock(chunk, size, data)) orientation = exifOrientation(data, 0);
            } catch (const invalid_input&) {
                // A cut Exif chunk is passed over like a damaged one.
            }
        }
        // Uses skip, not skipExact, as the last chunk may be cut short without spoiling what was
        // read.
        chunk.skip(chunk.remaining());
    }
    if (!sized) throw invalid_input();
    info.orientation = orientation;
    swapForOrientation(info, orientation);
    return info;
}

// ---- PNG ----

imageInfo readPng(streamIn& stream) {
    uint8_t signature[6];
    stream.readExact(signature, 6);
    if (std::memcmp(signature, "NG\r\n\x1a\n", 6) != 0) throw invalid_input();
    const uint32_t headerLength = readU32(stream, true);
    char type[4];
    stream.readExact(type, 4);
    // The first chunk must be the header, and must be long enough for the ten bytes read from it
    // below.
    if (headerLength <= 9 || std::memcmp(type, "IHDR", 4) != 0) throw invalid_input();
    imageInfo info;
    setFormat(info, pngFormat);
    info.width = readU32(stream, true);
    info.height = readU32(stream, true);
    const uint8_t depth = readU8(stream);
    const uint8_t colourType = readU8(stream);
    // Skips the rest of the header and its 4-byte checksum. For the usual length of 13 that is 13
    // - 10 + 4 = 7 bytes.
    stream.skipExact(uint64_t(headerLength) - 10 + 4);
    // Type 2 is RGB, 4 grey with alpha and 6 RGB with alpha. Grey and palette images have one
    // channel, so a palette image reports the depth of its indices.
    const uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    info.bitsPerPixel = depth * channels;
    info.alpha = colourType == 4 || colourType == 6;
    try {
        for (;;) {
            uint8_t head[8];
            if (stream.read(head, 8) < 8) break;
            const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
            if (std::memcmp(head + 4, "tRNS", 4) == 0) {
                // Falls through to the common skip below, which passes the chunk's data and
                // checksum.
                info.alpha = true;
            } else if (std::memcmp(head + 4, "eXIf", 4) == 0) {
                std::vector<uint8_t> data;
                if (readBlock(stream, length, data)) {
                    stream.skipExact(4);
                    if (const uint32_t orientation = exifOrientation(data, 0); orientation != 0)
                        info.orientation = orientation;
                    continue;
                }
                // readBlock has already skipped the oversized data, so only the checksum is left.
                // Going on to the common skip would count the data twice.
                stream.skipExact(4);
                continue;
            }
            stream.skipExact(uint64_t(length) + 4);
        }
    } catch (const user_abort&) {
        // Cancellation must reach the caller; the handler below would turn it into a normal
        // result.
        throw;
    } catch (const std::exception&) {
        // A damaged chunk after the header ends the walk with what was read.
    }
    swapForOrientation(info, info.orientation);
    return info;
}

// ---- BMP ----

imageInfo readBmp(streamIn& stream) {
    imageInfo info;
    setFormat(info, bmpFormat);
    // Passes the rest of the 14-byte file header, whose first two bytes the dispatcher has read.
    stream.skipExact(12);
    const uint32_t headerSize = readU32(stream, false);
    if (headerSize < 12) throw invalid_input();
    // The short header stores its dimensions in 16 bits, the longer ones in 32.
    if (headerSize < 40) {
        info.width = readU16(stream, false);
        info.height = readU16(stream, false);
    } else {
        const auto width = static_cast<int32_t>(readU32(stream, false));
        const auto height = static_cast<int32_t>(readU32(stream, false));
        // A top-down bitmap stores a negative height; its size is the same.
        info.width = static_cast<uint32_t>(width);
        // Negated as unsigned because the most negative int32_t has no positive counterpart. A
        // stored -480 gives 480.
        info.height = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    }
    stream.skipExact(2);
    info.bitsPerPixel = readU16(stream, false);
    return info;
}

// ---- JPEG XL ----

// The codestream of a container: payloads of "jxlc" boxes, and of "jxlp"
// boxes after their index; other boxes are passed over.
class jxlCodestream : public streamIn {
public:
    explicit jxlCodestream(streamIn& inner) : inner_(inner) {}

    // Joins the codestream boxes into one stream, so that readJxlHeader need not know where a box
    // ends. The loop also passes over empty boxes, since returning 0 for one of them would look
    // like the end of the data.
    std::size_t readSome(void* buffer, std::size_t n) override {
        while (left_ == 0 && !toEnd_) {
            if (!nextBox()) return 0;
        }
        const std::size_t want = toEnd_ ? n : static_cast<std::size_t>(std::min<uint64_t>(n, left_));
        const std::size_t got = inner_.read(buffer, want);
        if (!toEnd_) {
            // The box header promised these bytes, so a short read means a cut file. For a box
            // that runs to the end, a short read is simply the end.
            if (got < want) throw invalid_input();
            left_ -= got;
        }
        return got;
    }

    // Skips what is left of the current codestream box.
    void finishBox() {
        if (toEnd_) return;
        // Leaves the inner stream on the next box header, where readJxlContainer takes over.
        inner_.skipExact(left_);
        left_ = 0;
    }

private:
    bool nextBox() {
        for (;;) {
            abortCheck();
            boxHeader box;
            if (!readBoxHeader(inner_, unknownRoom, box)) return false;
            if (box.is("jxlc") || box.is("jxlp")) {
                if (box.is("jxlp")) {
                    // Keeps the subtraction of the 4-byte index below from wrapping around.
                    if (!box.toEnd && box.payload < 4) throw invalid_input();
                    inner_.skipExact(4);
                    if (!box.toEnd) box.payload -= 4;
                }
                toEnd_ = box.toEnd;
                // A box that runs to the end has no count. toEnd_ stands in for it, and so
                // readSome tests both before asking for another box.
                left_ = box.toEnd ? 0 : box.payload;
                return true;
            }
            // Nothing can follow such a box, so the codestream bytes being asked for cannot come.
            if (box.toEnd) throw invalid_input();
            inner_.skipExact(box.payload);
        }
    }

    streamIn& inner_;
    uint64_t left_ = 0;
    bool toEnd_ = false;
};

// Bits of a codestream, least significant first.
class bitReader {
public:
    explicit bitReader(streamIn& stream) : stream_(stream) {}

    // Takes up to 32 bits, the first one read becoming bit 0 of the result. A byte is fetched only
    // when a bit of it is needed. From the byte 0x0D, bits(2) gives 1 and a following bits(3)
    // gives 3.
    uint32_t bits(unsigned count) {
        uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (used_ == 8) {
                current_ = readU8(stream_);
                used_ = 0;
            }
            value |= uint64_t((current_ >> used_++) & 1) << i;
        }
        return static_cast<uint32_t>(value);
    }
    bool flag() { return bits(1) != 0; }
    void skip(uint64_t count) {
        // Goes in steps because bits returns at most 32 at a time.
        while (count > 0) {
            const unsigned step = count > 32 ? 32 : static_cast<unsigned>(count);
            bits(step);
            count -= step;
        }
    }

    // One of four distributions chosen by a 2-bit selector: a constant
    // (bits 0) or offset plus so many bits.
    struct choice {
        uint32_t offset;
        unsigned bits;
    };
    uint32_t u32(choice a, choice b, choice c, choice d) {
        const choice chosen[4] = {a, b, c, d};
        // The selector is read before the value it governs. With {1, 9} as the first choice,
        // selector 0 followed by nine bits holding 299 gives 300.
        const choice& pick = chosen[bits(2)];
        return pick.offset + bits(pick.bits);
    }

private:
    streamIn& stream_;
    uint8_t current_ = 0;
    // Starts as if a byte were used up, so the first call loads one.
    unsigned used_ = 8;
};

using choice = bitReader::choice;

// Height (or width) of a size header.
uint32_t jxlDimension(bitReader& in, bool small) {
    // The small form covers multiples of 8 from 8 to 256: a stored 31 gives (31 + 1) * 8 = 256.
    if (small) return (in.bits(5) + 1) * 8;
    return in.u32({1, 9}, {1, 13}, {1, 18}, {1, 30});
}

void jxlSize(bitReader& in, uint32_t& width, uint32_t& height) {
    static constexpr uint32_t ratios[8][2] = {{0, 0}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
    const bool small = in.flag();
    height = jxlDimension(in, small);
    const uint32_t ratio = in.bits(3);
    // A nonzero ratio replaces the stored width. Height 1080 with ratio 5 (16:9) gives 1080 * 16 /
    // 9 = 1920. The product is made in 64 bits because a height near 2 to the power of 30 would
    // overflow 32.
    width = ratio != 0 ? static_cast<uint32_t>(uint64_t(height) * ratios[ratio][0] / ratios[ratio][1])
                       : jxlDimension(in, small);
}

// The values are dropped, but the bits must be consumed exactly: nothing marks where fields begin,
// so one bit too few or too many would shift whatever is read after it.
void jxlSkipPreview(bitReader& in) {
    const bool div8 = in.flag();
    auto dimension = [&] {
        if (div8) in.u32({16, 0}, {32, 0}, {1, 5}, {33, 9});
        else in.u32({1, 6}, {65, 8}, {321, 10}, {1, 12});
    };
    dimension();
    if (in.bits(3) == 0) dimension();
}

void jxlSkipAnimation(bitReader& in) {
    in.u32({100, 0}, {1000, 0}, {1, 10}, {1, 30});
    in.u32({1, 0}, {1001, 0}, {1, 8}, {1, 10});
    in.u32({0, 0}, {0, 3}, {0, 16}, {0, 32});
    in.flag();
}

uint32_t jxlBitDepth(bitReader& in) {
    if (!in.flag()) return in.u32({8, 0}, {10, 0}, {12, 0}, {1, 6});
    const uint32_t bits = in.u32({32, 0}, {16, 0}, {24, 0}, {1, 6});
    // Passes the exponent size that only floating-point samples have.
    in.bits(4);
    return bits;
}

// Reads the codestream header; true when its orientation is a quarter turn.
bool readJxlHeader(streamIn& stream, imageInfo& info) {
    bitReader in(stream);
    if (in.bits(8) != 0xFF || in.bits(8) != 0x0A) throw invalid_input();
    jxlSize(in, info.width, info.height);
    // A set flag says that the metadata has its default values, so no further fields are stored: 8
    // bits in three channels, not turned.
    if (in.flag()) {
        info.bitsPerPixel = 24;
        return false;
    }
    uint32_t orientation = 1;
    if (in.flag()) {
        orientation = in.bits(3) + 1;
        if (in.flag()) {
            uint32_t w, h;
            // An intrinsic size, read only to get past it; the coded size stays in info.
            jxlSize(in, w, h);
        }
        if (in.flag()) jxlSkipPreview(in);
        if (in.flag()) jxlSkipAnimation(in);
    }
    info.bitsPerPixel = 3 * jxlBitDepth(in);
    in.flag();
    const uint32_t extraChannels = in.u32({0, 0}, {1, 0}, {2, 4}, {1, 12});
    for (uint32_t i = 0; i < extraChannels; ++i) {
        // The short form of an extra channel stands for 8-bit alpha and has no further fields.
        if (in.flag()) {
            info.alpha = true;
            info.bitsPerPixel += 8;
            continue;
        }
        const uint32_t type = in.u32({0, 0}, {1, 0}, {2, 4}, {18, 6});
        const uint32_t bits = jxlBitDepth(in);
        in.u32({0, 0}, {3, 0}, {4, 0}, {1, 3});
        // The channel's name: a length in bytes, then that many bytes, turned into bits for skip.
        in.skip(uint64_t(in.u32({0, 0}, {0, 4}, {16, 5}, {48, 10})) * 8);
        // Some types carry fields of their own, which must be read before the next channel: alpha
        // has one flag, a spot colour four 16-bit numbers, and type 5 one more number.
        if (type == 0) {
            in.flag();
            info.alpha = true;
        } else if (type == 2) {
            in.skip(64);
        } else if (type == 5) {
            in.u32({1, 0}, {0, 2}, {3, 4}, {19, 8});
        }
        info.bitsPerPixel += bits;
    }
    const bool turned = quarterTurn(orientation);
    if (turned) std::swap(info.width, info.height);
    // The swap is made here, so the result tells readJxlContainer not to turn the size again for
    // Exif.
    return turned;
}

imageInfo readJxlContainer(streamIn& stream) {
    imageInfo info;
    setFormat(info, jxlFormat);
    jxlCodestream codestream(stream);
    const bool turned = readJxlHeader(codestream, info);
    codestream.finishBox();
    for (;;) {
        abortCheck();
        boxHeader box;
        if (!readBoxHeader(stream, unknownRoom, box)) break;
        // A box that runs to the end has no usable length and is not read as Exif. The lower bound
        // leaves at least one byte behind the 4-byte prefix that exifOrientation is told to pass.
        if (box.is("Exif") && !box.toEnd && box.payload > 4 && box.payload <= metadataLimit) {
            std::vector<uint8_t> data(static_cast<std::size_t>(box.payload));
            stream.readExact(data.data(), data.size());
            info.orientation = exifOrientation(data, 4);
            // The codestream's own quarter turn was applied already.
            if (!turned) swapForOrientation(info, info.orientation);
            break;
        }
        if (box.toEnd) break;
        stream.skipExact(box.payload);
    }
    return info;
}

imageInfo readJxlCodestream(streamIn& stream) {
    imageInfo info;
    setFormat(info, jxlFormat);
    readJxlHeader(stream, info);
    return info;
}

} // namespace

imageInfo readTiffInfo(const void* data, std::size_t length) {
    if (length < 2) throw invalid_input();
    streamInMemory stream(data, length);
    return readTiff(stream);
}

imageInfo readImageInfo(streamIn& stream) {
    auto* seekable = dynamic_cast<streamInSeekable*>(&stream);
    // A stream that can seek is read from its beginning wherever it stood; others are read from
    // their current position.
    if (seekable != nullptr && seekable->canSeek()) seekable->seek(0);
    uint8_t head[8];
    stream.readExact(head, 2);
    const uint8_t b0 = head[0], b1 = head[1];
    // Three formats begin with two zero bytes: ICO, and the two box formats, whose first box has a
    // small big-endian size. The box type in bytes 4 to 7 tells them apart, and ICO is what
    // remains. All eight bytes are replayed because these readers parse from the start.
    if (b0 == 0 && b1 == 0) {
        stream.readExact(head + 2, 6);
        streamInPrefixed replay(head, 8, stream);
        if (std::memcmp(head + 4, "JXL ", 4) == 0) return readJxlContainer(replay);
        if (std::memcmp(head + 4, "ftyp", 4) == 0) return readIsoMedia(replay);
        return readIco(replay);
    }
    if (b0 == 'B' && b1 == 'M') return readBmp(stream);
    if (b0 == 'G' && b1 == 'I') return readGif(stream);
    if ((b0 == 'I' && b1 == 'I') || (b0 == 'M' && b1 == 'M')) {
        // TIFF follows offsets that may point anywhere in the file, so a stream that only runs
        // forward cannot be used.
        if (seekable == nullptr || !seekable->canSeek()) throw invalid_input();
        seekable->seek(0);
        return readTiff(*seekable);
    }
    if (b0 == 'R' && b1 == 'I') {
        uint8_t rest[10];
        stream.readExact(rest, 10);
        // Between "RIFF" and "WEBP" stands a 4-byte file size, which is not used; that puts "WEBP"
        // at rest + 6.
        if (std::memcmp(rest, "FF", 2) != 0 || std::memcmp(rest + 6, "WEBP", 4) != 0) throw invalid_input();
        return readWebp(stream);
    }
    if (b0 == 0x89 && b1 == 'P') return readPng(stream);
    if (b0 == 0xFF && b1 == 0xD8) return readJpeg(stream);
    if (b0 == 0xFF && b1 == 0x0A) {
        // readJxlHeader checks the two signature bytes itself, as it must for a codestream inside
        // a container, so they are put back.
        streamInPrefixed replay(head, 2, stream);
        return readJxlCodestream(replay);
    }
    throw invalid_input();
}

} // namespace KV
