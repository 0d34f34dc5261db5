/*
 * Feeds pictures to readImageInfo and checks the format name, size, depth, alpha and orientation
 * it reports. Some inputs come from external programs (convert, cwebp, exiftool, ffmpeg), which
 * have to be installed; others are put together byte by byte with the small put and box helpers,
 * to reach cases such tools would not write. Most go through infoOf, which wraps the bytes in a
 * memory stream, while forwardStream stands for sources that cannot seek. Input that is cut,
 * garbled or no picture at all may fail with invalid_input and nothing else.
 */
#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/image_info.h"
#include "support/net_peers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as an empty vector, so the failure surfaces in the checks
// that follow.
bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// ASSERT_EQ needs a function returning void, hence this wrapper. A failure leaves run but not its
// caller, which carries on with whatever file there is.
void run(const std::vector<std::string>& arguments) {
    ASSERT_EQ(kvtest::runProgram(arguments), 0) << arguments[0] << " " << arguments.back();
}

// The stream is built on the vector's own bytes and does not outlive this call, so passing a
// temporary is fine.
KV::imageInfo infoOf(const bytes& data) {
    KV::streamInMemory stream(data.data(), data.size());
    return KV::readImageInfo(stream);
}

// A stream that cannot seek, remembering the largest single read asked of it.
class forwardStream : public KV::streamIn {
public:
    // Keeps a reference, so the vector has to outlive the stream.
    explicit forwardStream(const bytes& data) : data_(data) {}
    std::size_t readSome(void* buffer, std::size_t n) override {
        // Notes the size asked for, not the size delivered: a huge request counts even when few
        // bytes are left.
        largestRead = std::max(largestRead, n);
        const std::size_t count = std::min(n, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, count);
        position_ += count;
        return count;
    }
    // Skipped bytes do not count towards largestRead, so passing over a large chunk stays distinct
    // from loading it. Like readSome, it stops at the end of the data and returns the shorter
    // count.
    uint64_t skip(uint64_t n) override {
        const uint64_t count = std::min<uint64_t>(n, data_.size() - position_);
        position_ += static_cast<std::size_t>(count);
        return count;
    }
    std::size_t largestRead = 0;

private:
    const bytes& data_;
    std::size_t position_ = 0;
};

void put32be(bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void put16le(bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32le(bytes& out, uint32_t v) {
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}
void append(bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}
// The size field includes its own four bytes and the four of the type, so an 8-byte payload gives
// 16. The type has to be four characters long for that to hold.
bytes box(const std::string& type, const bytes& payload) {
    bytes out;
    put32be(out, static_cast<uint32_t>(payload.size() + 8));
    append(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A little-endian TIFF block: width, height, three 8-bit samples, and the
// orientation when given.
bytes tiffBlock(uint32_t width, uint32_t height, uint32_t orientation) {
    bytes out{'I', 'I', 42, 0};
    // Offset of the directory, which follows the 8-byte header directly.
    put32le(out, 8);
    const uint16_t entries = orientation != 0 ? 4 : 3;
    put16le(out, entries);
    // The samples lie behind the header (8), the entry count (2), the entries (12 bytes each) and
    // the link to the next directory (4). That is offset 50 with three entries and 62 with four,
    // so a change in the entries has to be reflected here.
    const uint32_t samplesAt = 8 + 2 + entries * 12 + 4;
    // An entry takes 2 + 2 + 4 + 4 = 12 bytes. A 16-bit value (type 3) belongs in the first two
    // bytes of the value field, which is where little-endian put32le leaves any value below 65536.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16le(out, tag);
        put16le(out, type);
        put32le(out, count);
        put32le(out, value);
    };
    entry(256, 4, 1, width);
    entry(257, 3, 1, height);
    // Three 16-bit samples need 6 bytes and do not fit the 4-byte value field, so the entry
    // carries their offset instead.
    entry(258, 3, 3, samplesAt);
    if (orientation != 0) entry(274, 3, 1, orientation);
    // A zero link says that no further directory follows.
    put32le(out, 0);
    for (int i = 0; i < 3; ++i) put16le(out, 8);
    return out;
}

// Gives a test its own temporary folder and a way to have convert write a picture there and hand
// back its bytes. The file stays in the folder, so a test can alter it with another program and
// read it again.
class ImageInfo : public ::testing::Test {
protected:
    kvtest::tempFolder folder;

    // `format` forces the written format ("PNG8:", "BMP3:").
    bytes convert(const std::vector<std::string>& arguments, const std::string& name,
                  const std::string& format = "") {
        std::vector<std::string> command{"convert"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(format + (folder / name));
        run(command);
        return readFile(folder / name);
    }
};

TEST_F(ImageInfo, JpegSizeDepthAndExifOrientation) {
    const bytes plain = convert({"-size", "40x20", "xc:red"}, "plain.jpg");
    KV::imageInfo info = infoOf(plain);
    EXPECT_STREQ(info.name, "JPEG");
    EXPECT_STREQ(info.mime, "image/jpeg");
    EXPECT_EQ(info.width, 40u);
    EXPECT_EQ(info.height, 20u);
    EXPECT_EQ(info.bitsPerPixel, 24u);
    // Zero means that the picture states no orientation.
    EXPECT_EQ(info.orientation, 0u);
    EXPECT_FALSE(info.alpha);

    convert({"-size", "40x20", "xc:red"}, "turned.jpg");
    run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", folder / "turned.jpg"});
    // Orientation 6 is a quarter turn, and the reported size is the one after turning: the stored
    // 40x20 comes out as 20x40.
    info = infoOf(readFile(folder / "turned.jpg"));
    EXPECT_EQ(info.orientation, 6u);
    EXPECT_EQ(info.width, 20u);
    EXPECT_EQ(info.height, 40u);

    const bytes grey = convert({"-size", "9x5", "xc:gray", "-colorspace", "Gray"}, "grey.jpg");
    EXPECT_EQ(infoOf(grey).bitsPerPixel, 8u);
}

TEST_F(ImageInfo, AJpegScanEndsWhenTheThreadIsAborted) {
    const bytes plain = convert({"-size", "8x8", "xc:red"}, "a.jpg");
    KV::waitable abort;
    KV::abortScope scope(abort);
    // Set before reading starts, so even an 8x8 picture has to end in user_abort instead of a
    // result.
    abort.set();
    EXPECT_THROW(infoOf(plain), KV::user_abort);
}

TEST_F(ImageInfo, TiffNeedsASeekableStreamAndDefaultsToOrientationOne) {
    // MSB makes this file big-endian while tiffBlock writes little-endian, so both byte orders are
    // read in this test.
    const bytes made = convert({"-size", "30x10", "xc:blue", "-endian", "MSB"}, "a.tiff");
    KV::imageInfo info = infoOf(made);
    EXPECT_STREQ(info.name, "TIFF");
    EXPECT_EQ(info.width, 30u);
    EXPECT_EQ(info.height, 10u);
    forwardStream forward(made);
    // The same bytes that were just read successfully are refused when the stream cannot seek.
    EXPECT_THROW(KV::readImageInfo(forward), KV::invalid_input);

    // Passing 0 leaves the orientation entry out. A TIFF then reports 1, unlike a JPEG, which
    // reports 0. The depth is the sum of three 8-bit samples.
    const bytes bare = tiffBlock(30, 10, 0);
    info = infoOf(bare);
    EXPECT_EQ(info.orientation, 1u);
    EXPECT_EQ(info.bitsPerPixel, 24u);
    // Data and size come from two separate but equal blocks; both temporaries live until the end
    // of the statement.
    info = KV::readTiffInfo(tiffBlock(30, 10, 8).data(), tiffBlock(30, 10, 8).size());
    EXPECT_EQ(info.orientation, 8u);
    EXPECT_EQ(info.width, 10u);
    EXPECT_EQ(info.height, 30u);
}

TEST_F(ImageInfo, IcoTakesTheEntryThatIsLargestInEverything) {
    struct entry {
        uint8_t width, height;
        uint16_t bits;
    };
    // An entry displaces the chosen one just when it is not smaller in anything. 48x48 with 8 bits
    // loses to 16x16 with 32 bits because its depth is lower, while 32x32 with 32 bits wins. A
    // stored size of 0 stands for 256, which does not fit a byte.
    struct icoCase {
        std::vector<entry> entries;
        uint32_t width, height, bits;
    } cases[] = {
        {{{16, 16, 32}, {48, 48, 8}}, 16, 16, 32},
        {{{16, 16, 32}, {32, 32, 32}}, 32, 32, 32},
        {{{0, 0, 32}}, 256, 256, 32},
    };
    for (const icoCase& c : cases) {
        bytes data{0, 0};
        put16le(data, 1);
        put16le(data, static_cast<uint32_t>(c.entries.size()));
        for (const entry& e : c.entries) {
            data.insert(data.end(), {e.width, e.height, 0, 0});
            put16le(data, 1);
            put16le(data, e.bits);
            // Eight zero bytes fill the length and offset fields of the 16-byte entry. No picture
            // data follows, so the answer has to come from the directory alone.
            data.insert(data.end(), 8, 0);
        }
        const KV::imageInfo info = infoOf(data);
        EXPECT_STREQ(info.name, "ICO");
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        EXPECT_TRUE(info.alpha);
    }
    const bytes made = convert({"-size", "24x24", "xc:red"}, "a.ico");
    EXPECT_EQ(infoOf(made).width, 24u);
}

TEST_F(ImageInfo, GifTransparencyAlsoAfterOtherExtensions) {
    // GIF89a, 256-colour global table, a looping extension, then a graphic
    // control extension with the transparency bit.
    bytes data;
    append(data, "GIF89a");
    put16le(data, 300);
    put16le(data, 200);
    // The low three bits of 0xF7 are 7, which means a table of 2^(7+1) = 256 colours. At three
    // bytes a colour that makes the 768 bytes added next.
    data.insert(data.end(), {0xF7, 0, 0});
    data.insert(data.end(), 768, 0);
    // The looping extension comes first, so a reader that looks at just one extension would miss
    // the transparency bit behind it. Its blocks have to be stepped over by their length bytes:
    // 11, then 3, then the closing 0.
    data.insert(data.end(), {0x21, 0xFF, 11});
    append(data, "NETSCAPE2.0");
    data.insert(data.end(), {3, 1, 0, 0, 0});
    data.insert(data.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0, 0x2C});
    KV::imageInfo info = infoOf(data);
    EXPECT_STREQ(info.name, "GIF");
    EXPECT_EQ(info.width, 300u);
    EXPECT_EQ(info.height, 200u);
    EXPECT_EQ(info.bitsPerPixel, 8u);
    EXPECT_TRUE(info.alpha);

    // The same answer is expected of files from a real encoder, with and without transparency.
    EXPECT_TRUE(infoOf(convert({"-size", "10x10", "xc:none"}, "clear.gif")).alpha);
    EXPECT_FALSE(infoOf(convert({"-size", "10x10", "xc:red"}, "red.gif")).alpha);
}

TEST_F(ImageInfo, WebpOfEveryKind) {
    convert({"-size", "33x17", "xc:rgba(255,0,0,0.5)"}, "alpha.png");
    convert({"-size", "33x17", "xc:red"}, "solid.png");
    struct webpCase {
        std::vector<std::string> options;
        const char* source;
        bool alpha;
    } cases[] = {
        {{"-q", "80"}, "alpha.png", true},      // VP8X with ALPH and VP8
        {{"-q", "80"}, "solid.png", false},     // plain VP8
        {{"-lossless"}, "alpha.png", true},     // VP8L
        {{"-lossless"}, "solid.png", false},
    };
    for (const webpCase& c : cases) {
        std::vector<std::string> command{"cwebp", "-quiet"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.insert(command.end(), {folder / c.source, "-o", folder / "out.webp"});
        run(command);
        const KV::imageInfo info = infoOf(readFile(folder / "out.webp"));
        EXPECT_STREQ(info.name, "WebP") << c.options[0] << " " << c.source;
        EXPECT_EQ(info.width, 33u) << c.options[0] << " " << c.source;
        EXPECT_EQ(info.height, 17u) << c.options[0] << " " << c.source;
        EXPECT_EQ(info.alpha, c.alpha) << c.options[0] << " " << c.source;
        // The depth follows the alpha channel: three 8-bit colours, plus 8 bits when there is
        // alpha.
        EXPECT_EQ(info.bitsPerPixel, c.alpha ? 32u : 24u) << c.options[0] << " " << c.source;
    }
}

TEST_F(ImageInfo, PngChannelsTransparencyAndExif) {
    const bytes palette = convert(
        {"-size", "8x8", "xc:red", "-alpha", "set", "-channel", "A", "-evaluate", "set", "0", "+channel"},
        "p.png", "PNG8:");
    ASSERT_GT(palette.size(), 26u);
    // Byte 25 is the colour type and byte 24 the bit depth, after the signature (8), the chunk
    // header (8), the width (4) and the height (4). Type 3 is a palette; without this check the
    // test could pass on another kind of PNG.
    ASSERT_EQ(palette[25], 3) << "not a palette picture";
    KV::imageInfo info = infoOf(palette);
    EXPECT_STREQ(info.name, "PNG");
    EXPECT_TRUE(info.alpha);
    // Compared with the file's own depth, since an encoder may use fewer than 8 bits for a small
    // palette.
    EXPECT_EQ(info.bitsPerPixel, palette[24]);

    const bytes rgba = convert({"-size", "5x3", "xc:rgba(1,2,3,0.5)"}, "rgba.png", "PNG32:");
    info = infoOf(rgba);
    EXPECT_EQ(info.width, 5u);
    EXPECT_EQ(info.height, 3u);
    EXPECT_EQ(info.bitsPerPixel, 32u);
    EXPECT_TRUE(info.alpha);

    convert({"-size", "5x3", "xc:red"}, "turned.png", "PNG24:");
    run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", folder / "turned.png"});
    info = infoOf(readFile(folder / "turned.png"));
    EXPECT_EQ(info.orientation, 6u);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 5u);
    EXPECT_FALSE(info.alpha);
}

TEST_F(ImageInfo, AnExifChunkClaimingGigabytesIsNeverReadIntoMemory) {
    const bytes png = convert({"-size", "5x3", "xc:red"}, "a.png", "PNG24:");
    // The first 33 bytes are the signature (8) and the whole header chunk (8 + 13 + 4).
    bytes crafted(png.begin(), png.begin() + 33); // signature and header chunk
    // The chunk claims 2 GiB but brings just two bytes of its own. A forward stream cannot tell
    // how much is left, so the reader has to limit its requests by itself; the last check allows 1
    // MiB at a time.
    put32be(crafted, 0x80000000u);
    append(crafted, "eXIf");
    append(crafted, "MM");
    crafted.insert(crafted.end(), png.begin() + 33, png.end());
    forwardStream stream(crafted);
    const KV::imageInfo info = KV::readImageInfo(stream);
    // The size still comes from the header chunk, and the orientation stays 0 because the bad
    // chunk yields none.
    EXPECT_EQ(info.width, 5u);
    EXPECT_EQ(info.orientation, 0u);
    EXPECT_LE(stream.largestRead, 0x100000u);
}

TEST_F(ImageInfo, BmpHeadersOfBothSizes) {
    KV::imageInfo info = infoOf(convert({"-size", "12x7", "xc:red", "-type", "TrueColor"}, "a.bmp", "BMP3:"));
    EXPECT_STREQ(info.name, "BMP");
    EXPECT_STREQ(info.mime, "image/x-portable-bitmap");
    EXPECT_EQ(info.width, 12u);
    EXPECT_EQ(info.height, 7u);
    EXPECT_EQ(info.bitsPerPixel, 24u);

    // A top-down bitmap stores its height negative.
    bytes topDown{'B', 'M'};
    // Twelve zero bytes complete the 14-byte file header. The length and offset fields among them
    // are left empty, so the reader must manage without them.
    topDown.insert(topDown.end(), 12, 0);
    put32le(topDown, 40);
    put32le(topDown, 12);
    // The cast wraps -7 to 0xFFFFFFF9. Read as unsigned, that would be an enormous height, while 7
    // is expected.
    put32le(topDown, static_cast<uint32_t>(-7));
    put16le(topDown, 1);
    put16le(topDown, 32);
    info = infoOf(topDown);
    EXPECT_EQ(info.height, 7u);
    EXPECT_EQ(info.bitsPerPixel, 32u);

    bytes core{'B', 'M'};
    core.insert(core.end(), 12, 0);
    // The leading size of 12 announces the old header, where width and height take two bytes each
    // instead of four. The reader has to choose the layout by this value.
    put32le(core, 12);
    put16le(core, 640);
    put16le(core, 480);
    put16le(core, 1);
    put16le(core, 8);
    info = infoOf(core);
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(info.bitsPerPixel, 8u);
}

// Puts four zero bytes, the version and flags, in front of the payload. The payload is taken by
// value because it is changed here.
bytes fullBox(const std::string& type, bytes payload) {
    payload.insert(payload.begin(), 4, 0);
    return box(type, payload);
}

bytes ispe(uint32_t width, uint32_t height) {
    bytes payload;
    put32be(payload, width);
    put32be(payload, height);
    return fullBox("ispe", payload);
}

TEST_F(ImageInfo, AvifAndHeicFromTheirPropertyBoxes) {
    const bytes ftyp = box("ftyp", {'a', 'v', 'i', 'f', 0, 0, 0, 0});
    // Builds the nesting meta, iprp, ipco around the given properties, with the picture data last.
    // The order matters, as the mdat-first case below shows.
    auto file = [&](const bytes& properties) {
        return concat({ftyp, fullBox("meta", concat({fullBox("hdlr", bytes(20, 0)),
                                                     box("iprp", box("ipco", properties))})),
                       box("mdat", bytes(16, 0))});
    };
    // Properties of two pictures: a 640x480 one with three 8-bit channels and a 64x48 one with a
    // single channel. The size must come from the first and the alpha from the second, giving 24 +
    // 8 = 32 bits.
    KV::imageInfo info = infoOf(file(concat({box("av1C", bytes(4, 0)), ispe(640, 480),
                                             fullBox("pixi", {3, 8, 8, 8}), ispe(64, 48),
                                             fullBox("pixi", {1, 8})})));
    EXPECT_STREQ(info.name, "AVIF");
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(info.bitsPerPixel, 32u);
    EXPECT_TRUE(info.alpha);

    // The ftyp box still says avif here, so the HEIC name has to come from the hvcC codec box.
    // With no channel description the depth is taken as 24.
    info = infoOf(file(concat({box("hvcC", bytes(4, 0)), ispe(100, 50)})));
    EXPECT_STREQ(info.name, "HEIC");
    EXPECT_EQ(info.bitsPerPixel, 24u);
    EXPECT_FALSE(info.alpha);

    // Picture data before the description, or no codec at all.
    EXPECT_THROW(infoOf(concat({ftyp, box("mdat", bytes(8, 0)), fullBox("meta", {})})), KV::invalid_input);
    EXPECT_THROW(infoOf(file(ispe(10, 10))), KV::invalid_input);
}

TEST_F(ImageInfo, AnAudioFileInAnIsoContainerIsNoPicture) {
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "aac",
         folder / "a.m4a"});
    // The container is made of the same kind of boxes, so having them is not enough to pass as a
    // picture.
    EXPECT_THROW(infoOf(readFile(folder / "a.m4a")), KV::invalid_input);
}

// FF 0A, small size 31 (height 256), ratio 16:9, default metadata.
const bytes smallCodestream{0xFF, 0x0A, 0x7F, 0x03};

TEST_F(ImageInfo, JpegXlCodestreamAndContainer) {
    KV::imageInfo info = infoOf(smallCodestream);
    EXPECT_STREQ(info.name, "JPEG XL");
    // The width is not stored but worked out from the ratio: 256 * 16 / 9 is 455.1, cut to 455.
    EXPECT_EQ(info.width, 455u);
    EXPECT_EQ(info.height, 256u);
    EXPECT_EQ(info.bitsPerPixel, 24u);

    // Four zero bytes, the offset of the TIFF header, precede the block in an Exif box.
    bytes exif{0, 0, 0, 0};
    const bytes tiff = tiffBlock(455, 256, 6);
    exif.insert(exif.end(), tiff.begin(), tiff.end());
    const bytes signature = box("JXL ", {0x0D, 0x0A, 0x87, 0x0A});
    const bytes ftyp = box("ftyp", {'j', 'x', 'l', ' ', 0, 0, 0, 0, 'j', 'x', 'l', ' '});
    // The codestream split over two partial boxes, Exif after it.
    bytes first{0, 0, 0, 0, 0xFF, 0x0A};
    // The leading four bytes number the part, here 1, with the top bit marking the last one. The
    // split falls between the signature FF 0A and the size, so neither part can be understood
    // alone, and the unrelated box between them has to be passed over.
    bytes second{0x80, 0, 0, 1, 0x7F, 0x03, 0x00};
    info = infoOf(concat({signature, ftyp, box("jxlp", first), box("junk", bytes(5, 1)), box("jxlp", second),
                          box("Exif", exif)}));
    EXPECT_EQ(info.orientation, 6u);
    EXPECT_EQ(info.width, 256u);
    EXPECT_EQ(info.height, 455u);

    // An Exif box above 1 MiB is passed over.
    bytes huge = exif;
    // One byte over the limit. The valid block with orientation 6 is still at the front, so a
    // result of 0 shows that the box was left unread.
    huge.resize(0x100001, 0);
    info = infoOf(concat({signature, ftyp, box("jxlc", smallCodestream), box("Exif", huge)}));
    EXPECT_EQ(info.orientation, 0u);
    EXPECT_EQ(info.width, 455u);
}

TEST_F(ImageInfo, CutAndGarbledPicturesFailCleanly) {
    std::vector<bytes> pictures{
        convert({"-size", "40x20", "xc:red"}, "a.jpg"),
        convert({"-size", "5x3", "xc:rgba(1,2,3,0.5)"}, "a.png", "PNG32:"),
        convert({"-size", "10x10", "xc:none"}, "a.gif"),
        convert({"-size", "12x7", "xc:red"}, "a.bmp", "BMP3:"),
        convert({"-size", "30x10", "xc:blue"}, "a.tiff"),
        convert({"-size", "16x16", "xc:red"}, "a.ico"),
        smallCodestream,
    };
    run({"cwebp", "-quiet", folder / "a.png", "-o", folder / "a.webp"});
    pictures.push_back(readFile(folder / "a.webp"));
    // A fixed seed makes the damage the same on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const bytes& picture : pictures) {
        // Tries the first 200 lengths, starting with an empty input. A cut picture may still be
        // readable, so a normal return is accepted too; an exception other than invalid_input
        // fails the test.
        for (std::size_t length = 0; length < std::min<std::size_t>(picture.size(), 200); ++length) {
            const bytes cut(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(length));
            try {
                infoOf(cut);
            } catch (const KV::invalid_input&) {
            }
        }
        for (int round = 0; round < 200; ++round) {
            bytes garbled = picture;
            // Leaves the first two bytes alone and damages one of the next 64 at most, where the
            // headers are. For the 4-byte codestream the position is 2 or 3.
            const std::size_t at = 2 + random() % std::min<std::size_t>(garbled.size() - 2, 64);
            garbled[at] = static_cast<uint8_t>(random());
            try {
                infoOf(garbled);
            } catch (const KV::invalid_input&) {
            }
        }
    }
    for (int round = 0; round < 2000; ++round) {
        bytes noise(4 + random() % 60);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        try {
            infoOf(noise);
        } catch (const KV::invalid_input&) {
        }
    }
    // A RIFF file that is not WebP, then an input too short for a signature.
    EXPECT_THROW(infoOf(bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), KV::invalid_input);
    EXPECT_THROW(infoOf(bytes{'x', 'y'}), KV::invalid_input);
}

} // namespace
