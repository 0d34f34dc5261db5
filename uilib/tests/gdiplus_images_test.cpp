// The GDI+ wrappers against files ImageMagick makes at test time: loading
// the four formats with their alpha and colour profiles, the overflow and
// error texts, resizing, saving checked by pngcheck and identify, and the
// refusals of save.
#include "uilib/gdiplus_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "foundation/zcl/exceptions.h"

namespace {

using namespace ui;
using namespace ui::Gdiplus;

// Gives a test its own temporary directory, where shell commands make pictures and the loader gets
// their bytes from memory. A test makes a file with run, opens it with load and reads pixels with
// at, while output brings back what a command-line tool says about it. GDI+ is started before the
// test body.
class GdiplusImages : public ::testing::Test {
protected:
    void SetUp() override {
        gdiplus_startup();
        // mkdtemp writes the real name over the X's, so the pattern must be a writable array and
        // is copied to dir after the call.
        char pattern[] = "/tmp/tam-uilib-images-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void run(const std::string& command) {
        const std::string line = "cd '" + dir + "' && " + command;
        // A failed assertion leaves this helper but not the test that called it, so later lines
        // still run and may fail in turn.
        ASSERT_EQ(0, std::system(line.c_str())) << line;
    }
    std::string output(const std::string& command) {
        const std::string line = "cd '" + dir + "' && " + command;
        // The exit status is dropped here, unlike in run: a command that fails shows up as missing
        // or wrong text.
        std::unique_ptr<FILE, decltype(&pclose)> p(popen(line.c_str(), "r"), pclose);
        std::string out;
        char buffer[256];
        while (p && fgets(buffer, sizeof buffer, p.get()))
            out += buffer;
        return out;
    }
    std::unique_ptr<Image> load(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        // A file that cannot be opened gives an empty vector, so a wrong name surfaces as a loader
        // error and not here.
        const std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
        return gdiplus_load_image(b.data(), b.size());
    }
    // The cast is unchecked, so the image must really be a Bitmap. The result holds alpha in the
    // top byte, then red, green and blue.
    static ARGB at(Image& image, int x, int y) {
        Color c;
        EXPECT_EQ(Ok, static_cast<Bitmap&>(image).GetPixel(x, y, &c));
        return c.GetValue();
    }

    std::string dir;
};

TEST_F(GdiplusImages, PngWithAlphaJpegGifAndBmpLoad) {
    // Half of 255 is 127.5, which is stored as 128, or 0x80. The GIF gets a blue frame and then a
    // red one, so the colour read back tells which frame was decoded.
    run("convert -size 4x4 xc:'rgba(0,128,255,0.5)' alpha.png && convert -size 6x6 xc:white white.jpg && "
        "convert -size 3x3 xc:'rgb(0,0,255)' xc:red frames.gif && convert -size 2x2 xc:red BMP3:red.bmp");
    auto png = load("alpha.png");
    EXPECT_EQ(128u, at(*png, 2, 2) >> 24) << "the half-transparent pixel keeps its alpha";
    EXPECT_EQ(0x0080FFu, at(*png, 2, 2) & 0xFFFFFF);
    auto jpeg = load("white.jpg");
    EXPECT_EQ(6u, jpeg->GetWidth());
    EXPECT_EQ(0xFFFFFFFFu, at(*jpeg, 3, 3));
    EXPECT_EQ(0xFF0000FFu, at(*load("frames.gif"), 1, 1)) << "the first frame";
    EXPECT_EQ(0xFFFF0000u, at(*load("red.bmp"), 0, 1));
}

TEST_F(GdiplusImages, HugeSizeOverflowsNoiseIsAnInvalidParameterAndDamageErrorThirteen) {
    // The size is one more than 32 bits can hold. The null pointer means it has to be refused
    // before a byte is read.
    EXPECT_THROW(gdiplus_load_image(nullptr, std::size_t{1} << 32), zcl::exception_overflow);
    std::vector<BYTE> noise(200);
    // A fixed sequence, starting 7, 138, 13, keeps the noise the same on each run.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<BYTE>((i * 131 + 7) % 256);
    // Bytes of no format read here answer status 2, so callers can try
    // another decoder.
    EXPECT_THROW(gdiplus_load_image(noise.data(), noise.size()), zcl::exception_invalid_params);
    EXPECT_THROW(gdiplus_load_image(nullptr, 4), zcl::exception_invalid_params);
    // The PNG signature and header chunk take 33 bytes, so 40 bytes still name the format and size
    // but break off before the pixel data. That must give a decoding error, not the "unknown
    // format" answer the noise gets.
    run("convert -size 16x16 xc:red red.png && head -c 40 red.png > cut.png");
    try {
        load("cut.png");
        FAIL() << "loaded a cut picture";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Gdiplus error (13)", e.what());
    }
    EXPECT_EQ("Gdiplus error (7)", gdiplus_error_text(7));
}

TEST_F(GdiplusImages, ResizeAveragesAFineCheckerToGrey) {
    // gray50: black and white pixels in turn.
    run("convert -size 400x300 pattern:gray50 checker.png");
    auto fine = load("checker.png");
    // If neighbours were equal the average below would prove nothing.
    ASSERT_NE(at(*fine, 0, 0), at(*fine, 1, 0));
    // Each target pixel covers 4x4 source pixels, eight black and eight white, which average
    // 127.5. Picking a single source pixel would give 0 or 255 and fail.
    auto small = gdiplus_resize(fine.get(), 100, 75);
    ASSERT_EQ(100u, small->GetWidth());
    ASSERT_EQ(75u, small->GetHeight());
    // The two corners show that the edges stay opaque and are not mixed with something outside the
    // picture.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{50, 37}, std::pair{99, 74}}) {
        const ARGB c = at(*small, x, y);
        EXPECT_EQ(0xFFu, c >> 24);
        EXPECT_NEAR(128, static_cast<int>((c >> 8) & 0xFF), 12) << x << "," << y;
    }
    EXPECT_THROW(gdiplus_resize(fine.get(), 0, 10), zcl::exception_invalid_params);
}

TEST_F(GdiplusImages, PngTakesNoParameterAndJpegTheQuality) {
    const auto png = gdiplus_parameters_for("image/png", 90);
    EXPECT_EQ(0u, png->parameters.Count);
    const auto jpeg = gdiplus_parameters_for("image/jpeg", 90);
    // This stops the test before Parameter[0] is read from an empty list.
    ASSERT_EQ(1u, jpeg->parameters.Count);
    EXPECT_TRUE(jpeg->parameters.Parameter[0].Guid == EncoderQuality);
    // Type 4 is the GDI+ code for a long, which is what allows the cast to LONG* below.
    EXPECT_EQ(4u, jpeg->parameters.Parameter[0].Type);
    EXPECT_EQ(1u, jpeg->parameters.Parameter[0].NumberOfValues);
    EXPECT_EQ(90, *static_cast<LONG*>(jpeg->parameters.Parameter[0].Value));

    Bitmap image(32, 16);
    // The remainder keeps y inside the 16 rows: x = 20 lands on y = 4.
    for (int x = 0; x < 32; ++x)
        image.SetPixel(x, x % 16, Color(255, 200, 20, 20));
    gdiplus_save(&image, (dir + "/out.png").c_str(), "image/png", 90);
    run("pngcheck -q out.png");
    gdiplus_save(&image, (dir + "/out.jpg").c_str(), "image/jpeg", 90);
    // The whole output is compared, so even a line break after the number would fail.
    EXPECT_EQ("90", output("identify -format %Q out.jpg"));
}

// An image of another kind than a bitmap.
class metafile_double : public Image {
public:
    ImageType GetType() const override { return ImageTypeMetafile; }
};

TEST_F(GdiplusImages, SaveRefusesOtherImagesAndUnknownTypes) {
    Bitmap image(4, 4);
    try {
        // The type is matched with its case: the lower-case name saves in the test above.
        gdiplus_save(&image, (dir + "/x.png").c_str(), "IMAGE/PNG", 0);
        FAIL() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Encoder not found", e.what());
    }
    metafile_double metafile;
    try {
        gdiplus_save(&metafile, (dir + "/x.png").c_str(), "image/png", 0);
        FAIL() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Bitmap expected", e.what());
    }
    // Both refusals were given this path, so neither may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.png"));
    EXPECT_THROW(gdiplus_save(&image, (dir + "/no/folder.png").c_str(), "image/png", 0), std::runtime_error);
}

TEST_F(GdiplusImages, AWideGamutProfileDecodesToItsSrgbValues) {
    const std::string wide = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    // Attaching a profile to a picture that has none leaves the pixel values alone, so both files
    // store nearly the same numbers and differ in how they are to be read.
    run("convert -size 8x8 xc:'rgb(150,120,90)' -profile '" + wide +
        "' wide.jpg && convert wide.jpg -strip plain.jpg");
    auto managed = load("wide.jpg");
    auto plain = load("plain.jpg");
    const ARGB in = at(*plain, 4, 4);
    // transicc, the LittleCMS command-line converter, turns the stored values into sRGB
    // independently of the loader and so supplies the expected colour.
    const std::string out =
        output("echo '" + std::to_string((in >> 16) & 0xFF) + " " + std::to_string((in >> 8) & 0xFF) + " " +
               std::to_string(in & 0xFF) + "' | transicc -i '" + wide + "' -o '*sRGB' -t0 2>/dev/null");
    double r = -1, g = -1, b = -1;
    // Without this check a missing "R=" would be added to the pointer below as a huge offset.
    ASSERT_NE(std::string::npos, out.find("R="));
    std::sscanf(out.c_str() + out.find("R="), "R=%lf G=%lf B=%lf", &r, &g, &b);
    const ARGB got = at(*managed, 4, 4);
    EXPECT_NEAR(r, (got >> 16) & 0xFF, 2);
    EXPECT_NEAR(g, (got >> 8) & 0xFF, 2);
    EXPECT_NEAR(b, got & 0xFF, 2);
    // Without the profile the same pixels come out as they are stored.
    EXPECT_NEAR(150, static_cast<int>((in >> 16) & 0xFF), 3);
    EXPECT_NEAR(120, static_cast<int>((in >> 8) & 0xFF), 3);
}

} // namespace
