// The picture ceiling of the decoder service: pictures whose headers claim
// huge sizes refused with a clear error through the factory, the loader and
// its cache folder (tried in a child held to 2 GiB, as a fault would make
// the decoder allocate all the claimed pixels), the limits as settings, and
// a header that claims more than its decoder makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/testing/huge_pictures.h"
#include "player/properties/tests/support/imaging_env.h"
#include "sdk/config/config_store.h"
#include "sdk/ui/image.h"
#include "sdk/ui/image_loader.h"

namespace {

// The name is both the label in messages and the extension of the file the child writes. The error
// is the full message, compared exactly.
struct fixture {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
};

// VP8X, the extended WebP header: a canvas of 20000 x 20000 and no image.
std::vector<uint8_t> huge_webp() {
    // The RIFF size of 22 counts what follows it: 4 bytes of "WEBP", 8 of chunk header and 10 of
    // payload. The payload is the four zero bytes here and the two sides added below, three bytes
    // each.
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P',
                                'V', 'P', '8', 'X', 10, 0, 0, 0, 0,   0,   0,   0};
    for (int side = 0; side < 2; ++side) {
        // The format stores each side less one in 24 bits, low byte first: 19999 is hex 4E1F,
        // written as 1F 4E 00.
        const uint32_t minus_one = 20000 - 1;
        out.insert(out.end(), {uint8_t(minus_one), uint8_t(minus_one >> 8), uint8_t(minus_one >> 16)});
    }
    return out;
}

// The child and its parent both use this list, so the text one prints is the text the other looks
// for. The TIFF needs only 32769 * 4 = 131076 bytes of pixels, so it is refused for its side and
// not for its memory.
std::vector<fixture> huge_ones() {
    return {
        {"png", ui_testing::huge_png(), "The picture is too large to decode: 65535 x 65535 pixels"},
        {"bmp", ui_testing::huge_bmp(), "The picture is too large to decode: 32768 x 16384 pixels"},
        {"gif", ui_testing::huge_gif(), "The picture is too large to decode: 63993 x 63993 pixels"},
        {"tiff", ui_testing::tiff_with_two_lengths(32769),
         "The picture is too large to decode: 1 x 32769 pixels"},
        {"webp", huge_webp(), "The picture is too large to decode: 20000 x 20000 pixels"},
    };
}

// Turns the outcome into text, so a test can compare success and failure alike with one EXPECT_EQ.
// A picture that decodes is dropped at once.
std::string failure_of(const std::vector<uint8_t>& bytes) {
    try {
        tlyn::imageFactory::get()->loadFromBytes(bytes.data(), bytes.size(), tlyn::string::ptr());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(decoded)";
}

// Run only as the child of the test below, under its memory limit.
TEST(HugePictureServiceChild, DISABLED_EachFailsWithItsSizeBeforeItsPixelsAreMade) {
    imaging_test::env e;
    for (const fixture& f : huge_ones()) {
        const std::string failure = failure_of(f.bytes);
        EXPECT_EQ(failure, f.error) << f.name;
        // The parent searches the output for exactly this form, name, colon and message, so the
        // two have to change together.
        std::printf("%s: %s\n", f.name, failure.c_str());
        // From a file, through the loader and its cache folder.
        const std::string path = e.dir + "/huge." + f.name;
        imaging_test::writeFile(path, f.bytes);
        tlyn::imageLocation_t location{tlyn::makeString(("file://" + path).c_str()), 0};
        // Zero and 300 are both tried so that a request with a target size is refused just as one
        // without.
        for (double side : {0.0, 300.0}) {
            tlyn::imageLoader::arg_t arg;
            arg.width = arg.height = side;
            try {
                tlyn::image::ptr image =
                    tlyn::imageLoader::get()->loadSynchronously(location, arg, tamberlyne_io::g_abort_dummy);
                // The loader may answer with an empty picture or throw the message; a real picture
                // is the failure.
                EXPECT_TRUE(image.is_empty()) << f.name;
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), f.error) << f.name;
            }
        }
    }
    // Printed even after failed EXPECTs, so it proves only that the loop reached its end; the
    // parent checks the exit status too.
    std::printf("all refused\n");
}

TEST(PictureCeiling, HugeHeadersFailFastWithTheirSizeUnderTwoGigabytesOfMemory) {
    // The test is chosen by its full name as text, so renaming the child means changing this
    // string. The marker is checked as well because a filter that matches no test can still exit
    // with 0.
    const ui_testing::limited_run run = ui_testing::run_test_under_memory_limit(
        "HugePictureServiceChild.DISABLED_EachFailsWithItsSizeBeforeItsPixelsAreMade", 2048);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("all refused"), std::string::npos) << run.output;
    for (const fixture& f : huge_ones())
        EXPECT_NE(run.output.find(std::string(f.name) + ": " + f.error), std::string::npos) << run.output;
}

TEST(PictureCeiling, ABmpWhoseFieldsReachPastItsBytesIsRefusedAsDamaged) {
    imaging_test::env e;
    for (const ui_testing::hostile_bmp& h : ui_testing::hostile_bmps())
        EXPECT_EQ(failure_of(h.bytes), "The picture is damaged and cannot be decoded") << h.name;
    // The counterpart to the refusals: an ordinary small BMP has to go on decoding.
    EXPECT_EQ(failure_of(ui_testing::small_bmp(40, 54, 0, 24)), "(decoded)");
}

class PictureCeilingSettings : public ::testing::Test {
protected:
    // Each call overwrites the same file, but the bytes are returned in a vector, so pictures made
    // earlier stay usable.
    std::vector<uint8_t> png(const char* size) {
        const std::string path = e.dir + "/made.png";
        imaging_test::make({"convert", "-size", size, "xc:red", path});
        return imaging_test::readFile(path);
    }
    tlyn::configStore& store() { return *tlyn::configStore::get(); }

    imaging_test::env e;
};

TEST_F(PictureCeilingSettings, TheLargestSideAndPixelBytesAreSettings) {
    const std::vector<uint8_t> wide = png("40x10");
    EXPECT_EQ(failure_of(wide), "(decoded)");
    // The limit is inclusive: a side of 40 is refused at 39 and accepted at 40. The new value has
    // to count for the very next decode.
    store().setConfigInt("albumArt.maxPictureSide", 39);
    EXPECT_EQ(failure_of(wide), "The picture is too large to decode: 40 x 10 pixels");
    store().setConfigInt("albumArt.maxPictureSide", 40);
    EXPECT_EQ(failure_of(wide), "(decoded)");
    // One megabyte holds 262144 pixels.
    store().deleteConfigInt("albumArt.maxPictureSide");
    // Made after the side limit is deleted, so only the memory limit can refuse it below. It has
    // 513 * 512 = 262656 pixels, 512 more than one megabyte holds, while 512 x 512 fits exactly.
    const std::vector<uint8_t> large = png("513x512");
    EXPECT_EQ(failure_of(large), "(decoded)");
    store().setConfigInt("albumArt.maxPictureMB", 1);
    EXPECT_EQ(failure_of(large), "The picture is too large to decode: 513 x 512 pixels");
    EXPECT_EQ(failure_of(png("512x512")), "(decoded)");
}

// The header gives a height of 100, but the decoder makes a single pixel. The description returned
// with the bitmap has to follow the bitmap, or a caller looping over info.height would run past
// its one row.
TEST_F(PictureCeilingSettings, AHeaderThatClaimsMoreThanItsDecoderMakesIsDescribedByThePixels) {
    const std::vector<uint8_t> tiff = ui_testing::tiff_with_two_lengths(100);
    tlyn::bitmapInfo_t info;
    std::unique_ptr<tlyn::bitmap> bitmap =
        tlyn::bitmapDecoder::get()->decode(tiff.data(), tiff.size(), &info, tamberlyne_io::g_abort_dummy);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 1u);
    EXPECT_EQ(bitmap->height(), 1u);
    EXPECT_EQ(info.width, 1u);
    EXPECT_EQ(info.height, 1u);
    // The header-only description stays the header's.
    const tlyn::bitmapInfo_t header =
        tlyn::bitmapDecoder::get()->getInfo(tiff.data(), tiff.size(), tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(header.height, 100u);
}

} // namespace
