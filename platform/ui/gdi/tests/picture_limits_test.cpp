// The size ceiling of decoded pictures: what the header reader takes from
// each format, pictures whose headers claim huge sizes refused before any
// decoder sees them (tried in a child held to 2 GiB), and a header that
// disagrees with its decoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/gdi/picture_header.h"
#include "platform/ui/testing/huge_pictures.h"

namespace {

using namespace ui;
using namespace ui::Gdiplus;
using ui::detail::header_size;

struct fixture {
    const char* name;
    const char* loader;
    std::vector<uint8_t> bytes;
    uint32_t width;
    uint32_t height;
    std::size_t header; // the bytes the size needs
};

std::vector<fixture> huge_ones() {
    return {
        {"png", "png", ui_testing::huge_png(), 65535, 65535, 24},
        {"bmp", "bmp", ui_testing::huge_bmp(), 32768, 16384, 22},
        {"gif", "gif", ui_testing::huge_gif(), 63993, 63993, 11},
        {"tiff", "tiff", ui_testing::tiff_with_two_lengths(32769), 1, 32769, 8 + 2 + 9 * 12 + 8},
    };
}

TEST(PictureHeaders, GiveTheSizeTheyClaimAndTheLargerOfTwoClaims) {
    EXPECT_EQ(ui_testing::huge_png().size(), 58u);
    EXPECT_EQ(ui_testing::huge_bmp().size(), 32u);
    for (const fixture& f : huge_ones()) {
        const auto size = header_size(f.loader, f.bytes.data(), f.bytes.size());
        ASSERT_TRUE(size) << f.name;
        EXPECT_EQ(size->width, f.width) << f.name;
        EXPECT_EQ(size->height, f.height) << f.name;
        // Cut anywhere inside the header, nothing is claimed; no read goes
        // past the end (the sanitizers watch).
        for (std::size_t cut = 0; cut < f.header; ++cut) {
            const std::vector<uint8_t> head(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(cut));
            EXPECT_FALSE(header_size(f.loader, head.data(), head.size())) << f.name << " cut at " << cut;
        }
    }
    // A GIF frame reaching past its screen makes the picture that large.
    std::vector<uint8_t> gif = ui_testing::huge_gif();
    gif[6] = gif[7] = gif[8] = gif[9] = 0;
    gif[6] = gif[8] = 4; // a 4 x 4 screen
    gif[19 + 5] = 0x10;  // frame width 0x10 + 0x100 * 0
    const auto frame = header_size("gif", gif.data(), gif.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 16u);
    EXPECT_EQ(frame->height, 4u);
}

TEST(PictureHeaders, JpegSizeComesFromTheFrameAfterOtherSegments) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, // APP0 of 2 bytes
                                       0xFF, 0xFF,                                     // a fill byte
                                       0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x01, 0x02, 0x03,
                                       0x04, 0x01, 0x01, 0x11, 0x00};
    const auto size = header_size("jpeg", jpeg.data(), jpeg.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 0x0304u);
    EXPECT_EQ(size->height, 0x0102u);
    // The scan before any frame: no size.
    const std::vector<uint8_t> scan_first = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    EXPECT_FALSE(header_size("jpeg", scan_first.data(), scan_first.size()));
}

TEST(PictureHeaders, ABmpWhosePartsReachPastItsBytesGivesNoSize) {
    struct honest {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const honest& h : {honest{"24 bits", ui_testing::small_bmp(40, 54, 0, 24)},
                            honest{"8 bits with four colours", ui_testing::small_bmp(40, 70, 4, 8)}}) {
        const auto size = header_size("bmp", h.bytes.data(), h.bytes.size());
        ASSERT_TRUE(size) << h.name;
        EXPECT_EQ(size->width, 2u) << h.name;
        std::unique_ptr<Image> image(Image::FromBytes(h.bytes.data(), h.bytes.size()));
        EXPECT_EQ(image->GetLastStatus(), Ok) << h.name;
        EXPECT_EQ(image->GetHeight(), 2u) << h.name;
    }
    for (const ui_testing::hostile_bmp& h : ui_testing::hostile_bmps())
        EXPECT_FALSE(header_size("bmp", h.bytes.data(), h.bytes.size())) << h.name;
}

// Run only as the child of the test below, under its memory limit.
TEST(HugePictureChild, DISABLED_EachHostileBmpIsRefusedBeforeTheReaderSeesIt) {
    for (const ui_testing::hostile_bmp& h : ui_testing::hostile_bmps()) {
        std::unique_ptr<Image> image(Image::FromBytes(h.bytes.data(), h.bytes.size()));
        EXPECT_EQ(image->GetLastStatus(), UnknownImageFormat) << h.name;
        std::printf("refused %s: status %d\n", h.name, int(image->GetLastStatus()));
    }
}

TEST(PictureLimits, HostileBmpFieldsFailFastUnderHalfAGigabyteOfMemory) {
    const ui_testing::limited_run run = ui_testing::run_test_under_memory_limit(
        "HugePictureChild.DISABLED_EachHostileBmpIsRefusedBeforeTheReaderSeesIt", 512);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const ui_testing::hostile_bmp& h : ui_testing::hostile_bmps())
        EXPECT_NE(run.output.find(std::string("refused ") + h.name + ": status 13\n"), std::string::npos)
            << h.name << "\n"
            << run.output;
}

// Run only as the child of the test below, under its memory limit.
TEST(HugePictureChild, DISABLED_EachIsRefusedBeforeItsPixelsAreMade) {
    for (const fixture& f : huge_ones()) {
        std::unique_ptr<Image> image(Image::FromBytes(f.bytes.data(), f.bytes.size()));
        EXPECT_EQ(image->GetLastStatus(), ValueOverflow) << f.name;
        EXPECT_EQ(image->GetWidth(), 0u) << f.name;
        std::printf("refused %s of %ux%u: status %d\n", f.name, f.width, f.height,
                    int(image->GetLastStatus()));
    }
}

TEST(PictureLimits, HugeHeadersFailFastUnderTwoGigabytesOfMemory) {
    const ui_testing::limited_run run = ui_testing::run_test_under_memory_limit(
        "HugePictureChild.DISABLED_EachIsRefusedBeforeItsPixelsAreMade", 2048);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"refused png of 65535x65535: status 11", "refused bmp of 32768x16384: status 11",
                             "refused gif of 63993x63993: status 11", "refused tiff of 1x32769: status 11"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

class PictureLimitsOnFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tam-limits-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A PNG of the size, written by the layer's own encoder.
    std::vector<uint8_t> png(int width, int height) {
        Bitmap bitmap(width, height, PixelFormat32bppARGB);
        UINT count = 0, size = 0;
        GetImageEncodersSize(&count, &size);
        std::vector<ImageCodecInfo> encoders(count);
        GetImageEncoders(count, size, encoders.data());
        const std::string path = dir + "/made.png";
        EXPECT_EQ(bitmap.Save(path.c_str(), &encoders[0].Clsid, nullptr), Ok);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir;
};

TEST_F(PictureLimitsOnFiles, TheCallersLimitsApplyToEachSideAndToThePixels) {
    const std::vector<uint8_t> bytes = png(40, 10);
    struct row {
        PictureLimits limits;
        Status status;
    };
    for (const row& r : {row{{}, Ok}, row{{40, 1600}, Ok}, row{{39, 1u << 20}, ValueOverflow},
                         row{{100, 1599}, ValueOverflow}}) {
        std::unique_ptr<Image> image(Image::FromBytes(bytes.data(), bytes.size(), FALSE, r.limits));
        EXPECT_EQ(image->GetLastStatus(), r.status) << r.limits.maxSide << " " << r.limits.maxPixelBytes;
    }
}

TEST_F(PictureLimitsOnFiles, ATiffWhoseHeaderAndDecoderDisagreeIsTheSmallerOrRefused) {
    // Within the limits the decoder's 1 x 1 stands.
    const std::vector<uint8_t> small = ui_testing::tiff_with_two_lengths(100);
    std::unique_ptr<Image> image(Image::FromBytes(small.data(), small.size()));
    ASSERT_EQ(image->GetLastStatus(), Ok);
    EXPECT_EQ(image->GetWidth(), 1u);
    EXPECT_EQ(image->GetHeight(), 1u);
    // Past them the header's claim refuses it, though the decoder would
    // have made one pixel.
    const std::vector<uint8_t> tall = ui_testing::tiff_with_two_lengths(32769);
    image.reset(Image::FromBytes(tall.data(), tall.size()));
    EXPECT_EQ(image->GetLastStatus(), ValueOverflow);
}

} // namespace
