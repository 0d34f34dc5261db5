// The picture services on pictures made at test time: the format table, the
// two decoder tiers, scaling, saving and loading from paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "player/properties/images/gdiplus_tier.h"
#include "player/properties/images/image_formats.h"
#include "player/properties/images/image_win.h"
#include "player/properties/images/wic_tier.h"
#include "player/properties/tests/support/imaging_env.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/exceptions.h"

using imaging_test::make;
using imaging_test::readFile;

namespace {

// Each test runs on its own instance of this fixture, so it starts with a new env. Tests have
// command-line tools write pictures into the env's folder, read the bytes back and pass them to
// one decoder tier, to the decoder service or to the factory.
class Pictures : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return e.dir + "/" + name; }
    // The command in argv has to write to path(name) itself, as nothing here passes the name on.
    // The check is an EXPECT because gtest's fatal ASSERT only compiles in a function returning
    // void, so a caller may still get an empty vector.
    std::vector<uint8_t> made(const std::string& name, std::vector<std::string> argv) {
        make(argv);
        std::vector<uint8_t> bytes = readFile(path(name));
        EXPECT_FALSE(bytes.empty()) << name;
        return bytes;
    }
    tlyn::image::ptr load(const std::vector<uint8_t>& bytes) {
        return tlyn::imageFactory::get()->loadFromBytes(bytes.data(), bytes.size(), tlyn::string::ptr());
    }
    // Rows hold four bytes a pixel in the order blue, green, red, alpha, even when the format is
    // the 24-bit one. Pixel (99, 99) has its alpha at byte 99 * 4 + 3 = 399 of row 99.
    static uint8_t alphaAt(const tlyn::bitmap& b, uint32_t x, uint32_t y) { return b.row(y)[x * 4 + 3]; }

    imaging_test::env e;
};

// Pairs such as "png" and "PNG" show that the lookup ignores case. A name without a MIME type, and
// a null name, both give a null pointer and not an empty string.
TEST(MimeForFormatName, TableOfNames) {
    struct row {
        const char* name;
        const char* mime;
    };
    const row rows[] = {
        {"png", "image/png"},
        {"PNG", "image/png"},
        {"BMP", "image/x-portable-bitmap"},
        {"bmp", "image/x-portable-bitmap"},
        {"jpeg xl", "image/jxl"},
        {"JPEG", "image/jpeg"},
        {"avif", "image/avif"},
        {"ICO", nullptr},
        {"WMP", nullptr},
        {"DDS", nullptr},
        {"ADNG", nullptr},
        {"Raw", nullptr},
        {nullptr, nullptr},
    };
    for (const row& r : rows) {
        const char* got = imaging::mimeForFormatName(r.name);
        // EXPECT_STREQ compares the text, while the null case compares the pointer itself.
        if (r.mime)
            EXPECT_STREQ(got, r.mime) << r.name;
        else
            EXPECT_EQ(got, nullptr) << (r.name ? r.name : "(null)");
    }
}

// Every file is read twice: by the first tier alone, then through the decoder service, which must
// report the same format name.
TEST_F(Pictures, FirstTierReadsPngJpegGifTiffBmp) {
    struct row {
        const char* file;
        std::vector<std::string> argv;
        const char* format;
        bool alpha;
        uint8_t red, green, blue; // of pixel (0, 0)
    };
    // The PNG's alpha of hex 80 is 128. The GIF has a red frame and then a lime one, so expecting
    // red means the first frame is the one decoded. The JPEG's blue is 254 because of the trip
    // through luma and chroma: 255 becomes Y 29 and Cb 255, and 29 + 1.772 * 127 is about 254.
    const row rows[] = {
        {"a.png",
         {"convert", "-size", "8x8", "xc:#FF000080", "PNG32:" + path("a.png")},
         "PNG",
         true,
         255,
         0,
         0},
        {"a.jpg", {"convert", "-size", "8x8", "xc:blue", path("a.jpg")}, "JPEG", false, 0, 0, 254},
        {"a.gif", {"convert", "-size", "8x8", "xc:red", "xc:lime", path("a.gif")}, "GIF", false, 255, 0, 0},
        {"a.tiff", {"convert", "-size", "8x8", "xc:lime", path("a.tiff")}, "TIFF", false, 0, 255, 0},
        {"a.bmp", {"convert", "-size", "8x8", "xc:yellow", path("a.bmp")}, "BMP", false, 255, 255, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::vector<uint8_t> bytes = made(r.file, r.argv);
        imaging::gdiplus::loadResult first = imaging::gdiplus::loadImageFromBytes(bytes.data(), bytes.size());
        // Fatal, because the next line dereferences the bitmap, which a failed load may not have.
        ASSERT_EQ(first.status, imaging::gdiplus::Ok);
        EXPECT_STREQ(imaging::gdiplus::infoFromBitmap(*first.bitmap).formatName, r.format);

        tlyn::bitmapInfo_t info;
        std::unique_ptr<tlyn::bitmap> b = tlyn::bitmapDecoder::get()->decode(
            bytes.data(), bytes.size(), &info, tamberlyne_io::g_abort_dummy);
        ASSERT_TRUE(b);
        EXPECT_STREQ(info.formatName, r.format);
        // The description and the bitmap are checked separately, since callers may rely on either
        // of them for alpha.
        EXPECT_EQ(info.hasAlpha, r.alpha);
        EXPECT_EQ(info.width, 8u);
        EXPECT_EQ(b->width(), 8u);
        EXPECT_EQ(b->hasAlpha(), r.alpha);
        EXPECT_EQ(b->pixelFormat(), r.alpha ? tlyn::PixelFormat32bppARGB : tlyn::PixelFormat24bppRGB);
        const uint8_t* p = b->row(0);
        // The tolerance of 2 leaves room for JPEG rounding. The PNG pixel shows that colours are
        // stored straight: red stays 255 beside an alpha of 128, where a premultiplied pixel would
        // hold 128.
        EXPECT_NEAR(p[2], r.red, 2);
        EXPECT_NEAR(p[1], r.green, 2);
        EXPECT_NEAR(p[0], r.blue, 2);
        // Alpha is compared exactly. A picture without alpha must still have 255 in its fourth
        // byte, so code that reads four bytes a pixel sees it as opaque.
        EXPECT_EQ(p[3], r.alpha ? 128 : 255);
    }
}

// One red PNG is the input of all four encoders, so the expected size and colour are the same in
// each row.
TEST_F(Pictures, SecondTierReadsWebPHeifAvifJpegXl) {
    make({"convert", "-size", "128x64", "xc:red", path("in.png")});
    struct row {
        const char* file;
        std::vector<std::string> argv;
        const char* format;
    };
    const row rows[] = {
        {"a.webp", {"cwebp", "-quiet", path("in.png"), "-o", path("a.webp")}, "WebP"},
        {"a.heic", {"heif-enc", "-q", "90", path("in.png"), "-o", path("a.heic")}, "HEIF"},
        // The container table has no AVIF row: AVIF is a HEIF container.
        {"a.avif", {"avifenc", path("in.png"), path("a.avif")}, "HEIF"},
        {"a.jxl", {"cjxl", path("in.png"), path("a.jxl")}, "JPEG XL"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        std::string ignored;
        std::vector<std::string> argv = r.argv;
        // A failing encoder ends the test here, before its absent or partial output could be
        // mistaken for a decoder error.
        ASSERT_EQ(imaging_test::run(argv, &ignored), 0);
        const std::vector<uint8_t> bytes = readFile(path(r.file));
        // The first tier has to turn these formats down with this status. That shows the picture
        // the factory returns below did not come from it.
        EXPECT_EQ(imaging::gdiplus::loadImageFromBytes(bytes.data(), bytes.size()).status,
                  imaging::gdiplus::InvalidParameter);
        imaging::wic::decoded second = imaging::wic::createBitmap(bytes.data(), bytes.size());
        const tlyn::bitmapInfo_t info = imaging::wic::infoFromSource(second);
        EXPECT_STREQ(info.formatName, r.format);
        EXPECT_EQ(info.width, 128u);
        EXPECT_EQ(info.height, 64u);
        // Through the decoder service and the factory as well.
        tlyn::image::ptr image = load(bytes);
        ASSERT_TRUE(image.is_valid());
        EXPECT_EQ(image->size().width, 128);
        const uint8_t* p = image->nativeBitmap()->row(32);
        // The bounds are loose because the encoders may be lossy. Row 32 is halfway down the 64
        // rows, and its first pixel has to be clearly red: high in byte 2, low in green and blue.
        EXPECT_GT(p[2], 200);
        EXPECT_LT(p[1], 60);
        EXPECT_LT(p[0], 60);
    }
}

// Both pictures have three drawn points on a plain background and differ only in that background:
// transparent in t, white in o. PNG8 makes them indexed before they are turned into lossless WebP.
TEST_F(Pictures, IndexedWebPBecomes32BitsWithAlphaOnlyWithATransparentEntry) {
    const std::string drawn = "point 0,0";
    make({"convert", "-size", "4x4", "xc:none", "-fill", "red", "-draw", "point 0,0", "-fill", "lime",
          "-draw", "point 1,0", "-fill", "blue", "-draw", "point 2,0", "PNG8:" + path("t.png")});
    make({"convert", "-size", "4x4", "xc:white", "-fill", "red", "-draw", "point 0,0", "-fill", "lime",
          "-draw", "point 1,0", "-fill", "blue", "-draw", "point 2,0", "PNG8:" + path("o.png")});
    make({"cwebp", "-quiet", "-lossless", path("t.png"), "-o", path("t.webp")});
    make({"cwebp", "-quiet", "-lossless", path("o.png"), "-o", path("o.webp")});
    for (const char* name : {"t.webp", "o.webp"}) {
        SCOPED_TRACE(name);
        // The first letter of the file name selects the expectations, so renaming a file changes
        // what is checked.
        const bool transparent = name[0] == 't';
        const std::vector<uint8_t> bytes = readFile(path(name));
        imaging::wic::decoded d = imaging::wic::createBitmap(bytes.data(), bytes.size());
        EXPECT_EQ(d.bitmap->pixelFormat(),
                  transparent ? tlyn::PixelFormat32bppARGB : tlyn::PixelFormat32bppRGB);
        const tlyn::bitmapInfo_t info = imaging::wic::infoFromSource(d);
        EXPECT_EQ(info.bitsPerPixel, 32u);
        EXPECT_EQ(info.hasAlpha, transparent);
        // Pixel (3, 3) is not one of the drawn points, so it shows the background: alpha 0 in t
        // and 255 in o.
        EXPECT_EQ(alphaAt(*d.bitmap, 3, 3), transparent ? 0 : 255);
    }
}

// The description keeps the depth of the file, four channels of 16 bits making 64, while the
// bitmap is already reduced to 8 bits a channel. The two are meant to differ here.
TEST_F(Pictures, SixteenBitJpegXlWithAlphaReports64BitsAndBecomes32WithAlpha) {
    make({"convert", "-size", "4x4", "xc:#0A14C880", "-depth", "16", "PNG64:" + path("deep.png")});
    std::string ignored;
    ASSERT_EQ(imaging_test::run({"cjxl", "-d", "0", path("deep.png"), path("deep.jxl")}, &ignored), 0);
    const std::vector<uint8_t> bytes = readFile(path("deep.jxl"));
    imaging::wic::decoded d = imaging::wic::createBitmap(bytes.data(), bytes.size());
    const tlyn::bitmapInfo_t info = imaging::wic::infoFromSource(d);
    EXPECT_EQ(info.bitsPerPixel, 64u);
    EXPECT_TRUE(info.hasAlpha);
    EXPECT_EQ(d.bitmap->pixelFormat(), tlyn::PixelFormat32bppARGB);
    // Hex 80 in the colour is 128, and it has to survive the reduction from 16 bits to 8.
    EXPECT_NEAR(alphaAt(*d.bitmap, 1, 1), 128, 2);
}

TEST_F(Pictures, BytesNoTierReadsRaiseComponentNotFound) {
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(110);
    std::vector<uint8_t> noise(4096);
    for (uint8_t& b : noise)
        b = uint8_t(random());
    // An icon is a format the header reader knows and neither tier reads.
    make({"convert", "-size", "16x16", "xc:red", path("a.ico")});
    for (const std::vector<uint8_t>& bytes : {noise, readFile(path("a.ico"))}) {
        try {
            load(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const exception_com& error) {
            const std::string text = error.what();
            // The cast is needed because the code is a signed 32-bit value and this constant has
            // its top bit set.
            EXPECT_EQ(error.code(), int32_t(0x88982F50));
            // The closing text is 12 characters long: two brackets, "0x" and eight digits. The
            // message has to end with the code, whatever comes before it.
            EXPECT_EQ(text.substr(text.size() - 12), "(0x88982F50)") << text;
        }
    }
}

// The copy compose mode makes the transparent square replace the red under it; blending it over
// would leave the red unchanged. The square covers 100 of 400 columns and 100 of 300 rows, so
// about 25 x 33 pixels of the result.
TEST_F(Pictures, ResizeRoundsAndKeepsTransparentCorner) {
    make({"convert", "-size", "400x300", "xc:red", "(", "-size", "100x100", "xc:none", ")", "-compose",
          "copy", "-composite", "PNG32:" + path("c.png")});
    tlyn::image::ptr image = load(readFile(path("c.png")));
    ASSERT_TRUE(image->hasAlpha());
    // Truncation would also turn 100.4 into 100, so it is 99.6 becoming 100 that shows rounding.
    // The sides are scaled independently: 400 x 300 becomes a square.
    tlyn::image::ptr small = image->resize(100.4, 99.6);
    EXPECT_EQ(small->size().width, 100);
    EXPECT_EQ(small->size().height, 100);
    const tlyn::bitmap& b = *small->nativeBitmap();
    EXPECT_EQ(b.width(), 100u);
    EXPECT_EQ(b.height(), 100u);
    EXPECT_EQ(alphaAt(b, 0, 0), 0);
    EXPECT_EQ(alphaAt(b, 99, 99), 255);
    EXPECT_GT(b.row(99)[99 * 4 + 2], 250);
    // A resized picture is no longer the one at the path or in the bytes, so it carries neither.
    EXPECT_TRUE(small->location().is_empty());
    EXPECT_TRUE(small->sourceData().is_empty());
}

TEST_F(Pictures, SavesJpegOfTheQualityAskedAndPngThatPassesACheck) {
    make({"convert", "-size", "64x48", "gradient:red-blue", path("g.png")});
    tlyn::image::ptr image = load(readFile(path("g.png")));
    image->saveAsJPEG(("file://" + path("out.jpg")).c_str(), 0.9f);
    std::string quality;
    ASSERT_EQ(imaging_test::run({"identify", "-format", "%Q", path("out.jpg")}, &quality), 0);
    EXPECT_EQ(quality, "90");
    image->saveAsPNG(path("out.png").c_str());
    std::string check;
    EXPECT_EQ(imaging_test::run({"pngcheck", path("out.png")}, &check), 0) << check;
    std::string size;
    ASSERT_EQ(imaging_test::run({"identify", "-format", "%wx%h", path("out.png")}, &size), 0);
    EXPECT_EQ(size, "64x48");
}

// A picture that is not a raster, as a vector picture would be.
class vectorPicture : public tlyn::bitmap {
public:
    vectorPicture() : tlyn::bitmap(4, 4, tlyn::PixelFormat32bppARGB) {}
    // Only the reported type differs from a normal bitmap. The 4 x 4 pixels are there, so a saver
    // that skipped the type check would find something to write.
    imageType_t imageType() const override { return imageTypeMetafile; }
};

TEST_F(Pictures, SavingAPictureThatIsNoRasterFails) {
    tlyn::bitmapInfo_t info;
    info.width = info.height = 4;
    // Built directly around the bitmap, which the image then owns, because no decoder would
    // produce this type.
    service_ptr_t<imaging::imageWin> image =
        new service_impl_t<imaging::imageWin>(std::make_unique<vectorPicture>(), info);
    for (bool png : {true, false}) {
        try {
            if (png)
                image->saveAsPNG(path("v.png").c_str());
            else
                image->saveAsJPEG(path("v.jpg").c_str(), 0.5f);
            ADD_FAILURE() << "saved";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Bitmap expected");
        }
    }
    // Neither attempt may leave a file behind, not even an empty one. The only entry is the folder
    // "profile/".
    EXPECT_TRUE(imaging_test::listFolder(e.dir) == std::vector<std::string>{"profile/"});
}

// Extends the file with ftruncate, so even 64 MiB takes no writing and reads back as zeros.
// O_TRUNC lets a name be used again. A failed ASSERT here returns from this helper only, and the
// calling test goes on.
void sparseFile(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The exception type tells which step refused the file. At 67108864 bytes, which is 64 * 1024 *
// 1024, it is read and the decoder fails; from one byte more, reading itself fails with
// exception_io_data.
TEST_F(Pictures, LoadFromPathReadsAtMost64MiB) {
    tlyn::imageFactory::ptr factory = tlyn::imageFactory::get();
    sparseFile(path("limit"), 67108864);
    // Read whole, then no decoder reads zeros.
    EXPECT_THROW(factory->loadFromPath(path("limit").c_str()), exception_com);
    for (off_t size : {off_t(67108865), off_t(70000000)}) {
        sparseFile(path("over"), size);
        try {
            factory->loadFromPath(("file://" + path("over")).c_str());
            ADD_FAILURE() << "loaded";
        } catch (const exception_com&) {
            ADD_FAILURE() << "decoded a file longer than the limit";
        } catch (const tamberlyne_io::exception_io_data&) {
        }
    }
    // A scheme that nothing handles has its own error, distinct from an unreadable file.
    EXPECT_THROW(factory->loadFromPath("nofs://a.png"), tamberlyne_io::exception_io_no_handler_for_path);
}

TEST_F(Pictures, FactoryKeepsNothingAndHasNoStockPictures) {
    tlyn::imageFactory::ptr factory = tlyn::imageFactory::get();
    make({"convert", "-size", "30x20", "xc:red", path("r.png")});
    tlyn::image::ptr loaded = factory->loadFromPath(path("r.png").c_str());
    EXPECT_STREQ(loaded->location()->c_str(), path("r.png").c_str());
    EXPECT_TRUE(loaded->sourceData().is_empty());
    // Asked right after a successful load of the same path, so an empty answer means the load was
    // not cached.
    EXPECT_TRUE(factory->findCached(path("r.png").c_str()).is_empty());
    EXPECT_THROW(factory->loadStock("x", nullptr), zcl::exception_not_implemented);
    // Filled in by the call below as a by-product of loading; the returned picture is dropped.
    tlyn::imageSizeRecord_t record;
    factory->loadFromPathEx(path("r.png").c_str(), tamberlyne_io::g_abort_dummy, &record);
    EXPECT_EQ(record.width, 30);
    EXPECT_EQ(record.height, 20);
}

// Either outcome passes, as a decoder may fill in the missing half or give up. What fails the test
// is a crash, an exception not derived from std::exception, or a picture of another width.
TEST_F(Pictures, TruncatedJpegDecodesOrFailsWithOneError) {
    make({"convert", "-size", "300x200", "plasma:", "-quality", "85", path("p.jpg")});
    std::vector<uint8_t> bytes = readFile(path("p.jpg"));
    bytes.resize(bytes.size() / 2);
    // Held in a block of exactly its size, so a read past it shows.
    tlyn::memBlock::ptr block = tlyn::makeMemBlock(std::vector<uint8_t>(bytes));
    try {
        tlyn::image::ptr image = tlyn::imageFactory::get()->loadFromData(block, tlyn::string::ptr());
        EXPECT_EQ(image->size().width, 300);
    } catch (const std::exception& error) {
        SUCCEED() << error.what();
    }
}

} // namespace

namespace {

// Searches the process's own memory map. The leading slash ties the match to the start of a file
// name, and the open end accepts a version suffix: "/libjxl.so" matches "libjxl.so.0" but not
// "libjxl_threads.so".
bool mapped(const char* library) {
    const std::vector<uint8_t> maps = readFile("/proc/self/maps");
    return std::string(maps.begin(), maps.end()).find(std::string("/") + library) != std::string::npos;
}

} // namespace

// Each decoder library is opened by the first picture of its own format, so
// a picture of one format loads neither of the others.
TEST_F(Pictures, EachPictureLibraryOpensWithTheFirstPictureOfItsFormat) {
    // Earlier tests in the same process may have opened these libraries already, so the later
    // checks compare with this state and don't expect them to be absent.
    const bool heifBefore = mapped("libheif.so");
    const bool jxlBefore = mapped("libjxl.so");
    make({"convert", "-size", "8x8", "xc:red", path("in.png")});
    make({"cwebp", "-quiet", path("in.png"), "-o", path("a.webp")});
    make({"cjxl", path("in.png"), path("a.jxl")});

    std::vector<uint8_t> bytes = readFile(path("a.webp"));
    EXPECT_EQ(imaging::wic::createBitmap(bytes.data(), bytes.size()).bitmap->width(), 8u);
    EXPECT_TRUE(mapped("libwebp.so"));
    EXPECT_EQ(mapped("libjxl.so"), jxlBefore);
    EXPECT_EQ(mapped("libheif.so"), heifBefore);

    // The JPEG XL picture comes second, so the WebP step above could show that it left libjxl as
    // it was.
    bytes = readFile(path("a.jxl"));
    EXPECT_EQ(imaging::wic::createBitmap(bytes.data(), bytes.size()).bitmap->width(), 8u);
    EXPECT_TRUE(mapped("libjxl.so"));
    EXPECT_EQ(mapped("libheif.so"), heifBefore);
}
