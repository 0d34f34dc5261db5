// Images of the GDI+ subset against files that ImageMagick makes at test
// time: the five formats, the first frame of an animation, alpha, colour
// profiles applied as lcms2's own calculator says, scaling, the encoders and
// what they accept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gdi/gdiplus.h"

namespace {

using namespace ui;
using namespace ui::Gdiplus;

// GoogleTest builds a new fixture object for each test, so dir and the files in it belong to one
// test and two tests can both write a red.png without meeting.
class Images : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/tam-gdiplus-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the command in the folder; the test fails when it does.
    void run(const std::string& command) {
        // The cd runs in the same shell as the command, so relative file names land in the test's
        // folder, and the && keeps the command from running elsewhere when the cd fails.
        const std::string line = "cd '" + dir + "' && " + command;
        // The status covers the whole chain of && commands. A fatal assertion returns from this
        // helper alone, so the calling test goes on to its next line after a failure here.
        ASSERT_EQ(0, std::system(line.c_str())) << line;
    }
    // Collects what the command writes to its standard output. The exit status is dropped, so a
    // caller has to judge success by the text; when the pipe can't be opened the text is empty.
    std::string output(const std::string& command) {
        const std::string line = "cd '" + dir + "' && " + command;
        // pclose as the deleter closes the pipe and waits for the command on every way out; a null
        // pointer from popen is never passed to it.
        std::unique_ptr<FILE, decltype(&pclose)> p(popen(line.c_str(), "r"), pclose);
        std::string out;
        char buffer[256];
        // fgets takes at most 255 characters at a time, so a longer line arrives in pieces that
        // the appending joins again.
        while (p && fgets(buffer, sizeof buffer, p.get()))
            out += buffer;
        return out;
    }
    std::vector<BYTE> bytes(const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        // Stream buffer iterators copy each byte as it is, whitespace included; the {} is the end
        // iterator. A file that can't be opened gives an empty vector.
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    // The caller owns the image. The file's bytes end with this call, so whatever a test reads
    // from the image later is read after its source buffer is gone. With icm set, the embedded
    // colour profile is to be applied while decoding.
    std::unique_ptr<Image> load(const std::string& name, BOOL icm = FALSE) {
        const std::vector<BYTE> b = bytes(name);
        return std::unique_ptr<Image>(Image::FromBytes(b.data(), b.size(), icm));
    }
    // The sRGB values lcms2's calculator gives for an 8-bit RGB pixel in the
    // profile.
    std::vector<double> transicc(const std::string& profile, ARGB in) {
        // The channels go to the calculator as decimal numbers in the order red, green, blue:
        // 0xFFC8321E is sent as "200 50 30". Alpha is left out.
        const std::string out =
            output("echo '" + std::to_string((in >> 16) & 0xFF) + " " + std::to_string((in >> 8) & 0xFF) +
                   " " + std::to_string(in & 0xFF) + "' | transicc -i '" + profile + "' -o '*sRGB' -t0");
        // The values stay at -1 when the output holds no "R=", for instance because the tool isn't
        // installed; a caller tests the first one for being at least 0 before it compares.
        double R = -1, G = -1, B = -1;
        const size_t at = out.find("R=");
        if (at != std::string::npos) std::sscanf(out.c_str() + at, "R=%lf G=%lf B=%lf", &R, &G, &B);
        return {R, G, B};
    }
    // The cast to Bitmap is unchecked, so it must be given an image that really is one. EXPECT is
    // used because a fatal assertion can't stand in a function that returns a value.
    static Color at(Image& image, int x, int y) {
        Color c;
        EXPECT_EQ(Ok, static_cast<Bitmap&>(image).GetPixel(x, y, &c));
        return c;
    }

    // Holds no trailing slash, so each use adds its own.
    std::string dir;
};

// Packs an expected value with alpha in the top byte and blue in the lowest: argb(128, 255, 0, 0)
// is 0x80FF0000. Each argument is narrowed to a byte, so it has to lie in 0 to 255.
ARGB argb(int a, int r, int g, int b) {
    return Color(static_cast<BYTE>(a), static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b))
        .GetValue();
}

TEST_F(Images, TheFourFormatsDecode) {
    // The sizes differ from picture to picture and none is square except the GIF's, so a swapped
    // width and height would show. The GIF gets two frames, red and then blue, to tell which one
    // is decoded.
    run("convert -size 4x3 xc:'rgba(255,0,0,0.5)' alpha.png && convert -size 5x4 xc:'rgb(0,0,255)' blue.jpg "
        "&& "
        "convert -size 4x4 xc:red xc:blue frames.gif && convert -size 6x2 xc:lime BMP3:lime.bmp");
    auto png = load("alpha.png");
    ASSERT_EQ(Ok, png->GetLastStatus());
    EXPECT_EQ(4u, png->GetWidth());
    EXPECT_EQ(3u, png->GetHeight());
    EXPECT_EQ(ImageTypeBitmap, png->GetType());
    EXPECT_EQ(PixelFormat32bppARGB, png->GetPixelFormat());
    // An alpha of 0.5 is 127.5 of 255, stored as 128. The colour is expected at its full 255, not
    // multiplied by the alpha.
    EXPECT_EQ(argb(128, 255, 0, 0), at(*png, 1, 1).GetValue());

    auto jpeg = load("blue.jpg");
    ASSERT_EQ(Ok, jpeg->GetLastStatus());
    EXPECT_EQ(5u, jpeg->GetWidth());
    // JPEG has no alpha, so the pixel must come out fully opaque; its colours are stored with
    // loss, so blue is only asked to be close to 255.
    const ARGB j = at(*jpeg, 2, 2).GetValue();
    EXPECT_EQ(0xFFu, j >> 24);
    EXPECT_GE(j & 0xFF, 250u);

    auto gif = load("frames.gif");
    ASSERT_EQ(Ok, gif->GetLastStatus());
    EXPECT_EQ(argb(255, 255, 0, 0), at(*gif, 0, 0).GetValue()) << "the first frame";

    auto bmp = load("lime.bmp");
    ASSERT_EQ(Ok, bmp->GetLastStatus());
    EXPECT_EQ(6u, bmp->GetWidth());
    // The lower right pixel of a 6x2 picture: reading it also checks that the last row and column
    // are in place.
    EXPECT_EQ(argb(255, 0, 255, 0), at(*bmp, 5, 1).GetValue());

    // Borrowed pointers: the unique_ptrs above still own the images and outlive the table.
    const std::pair<Image*, const GUID*> raws[] = {{png.get(), &ImageFormatPNG},
                                                   {jpeg.get(), &ImageFormatJPEG},
                                                   {gif.get(), &ImageFormatGIF},
                                                   {bmp.get(), &ImageFormatBMP}};
    for (const auto& [image, expected] : raws) {
        GUID raw{};
        EXPECT_EQ(Ok, image->GetRawFormat(&raw));
        EXPECT_TRUE(raw == *expected) << expected->Data1;
    }
    Bitmap made(2, 2);
    // Preset to a real format, so the check below proves that the call writes the zero GUID and
    // doesn't merely leave the variable alone.
    GUID raw = ImageFormatPNG;
    made.GetRawFormat(&raw);
    EXPECT_TRUE(raw == GUID{}) << "a bitmap made in memory has no encoded format";
}

TEST_F(Images, AGifsFramesRunAlongTimeWithTheDelaysOfTheFile) {
    // Four frames with their own delays (hundredths), the third only a 2x2
    // patch at (2, 2) over the second, which it leaves in place.
    run("convert -dispose none -delay 0 -size 4x4 xc:red -delay 2 xc:lime "
        "-delay 7 \\( -size 2x2 xc:blue -set page +2+2 \\) -delay 10 -size 4x4 xc:yellow -loop 0 anim.gif && "
        "convert -size 4x4 xc:red still.gif && convert -size 4x4 xc:red still.png");
    auto gif = load("anim.gif");
    ASSERT_EQ(Ok, gif->GetLastStatus());
    ASSERT_EQ(1u, gif->GetFrameDimensionsCount());
    GUID dimension{};
    ASSERT_EQ(Ok, gif->GetFrameDimensionsList(&dimension, 1));
    EXPECT_TRUE(dimension == FrameDimensionTime);
    EXPECT_EQ(4u, gif->GetFrameCount(&FrameDimensionTime));
    EXPECT_EQ(0u, gif->GetFrameCount(&FrameDimensionPage));

    // The size covers the PropertyItem header and one LONG for each of the four frames, so a
    // single buffer can take both.
    const UINT size = gif->GetPropertyItemSize(PropertyTagFrameDelay);
    ASSERT_EQ(sizeof(PropertyItem) + 4 * sizeof(LONG), size);
    // Elements of max_align_t give the buffer an alignment fit for a PropertyItem, which a vector
    // of bytes wouldn't promise. The division rounds down and the added element makes up for the
    // remainder, so the room is never smaller than size.
    std::vector<std::max_align_t> room(size / sizeof(std::max_align_t) + 1);
    auto* item = reinterpret_cast<PropertyItem*>(room.data());
    // A buffer said to be one byte short is refused outright and not filled in part.
    EXPECT_EQ(InvalidParameter, gif->GetPropertyItem(PropertyTagFrameDelay, size - 1, item));
    ASSERT_EQ(Ok, gif->GetPropertyItem(PropertyTagFrameDelay, size, item));
    EXPECT_EQ(PropertyTagTypeLong, item->type);
    ASSERT_EQ(4 * sizeof(LONG), item->length);
    const LONG* delays = static_cast<const LONG*>(item->value);
    // The first delay stays 0: the values are reported as the file has them, with no smallest
    // delay put in their place.
    EXPECT_EQ((std::vector<LONG>{0, 2, 7, 10}), std::vector<LONG>(delays, delays + 4));

    // Frames in order, then back to an earlier one and past the last.
    struct step {
        UINT frame;
        ARGB corner; // (0, 0)
        ARGB patch;  // (3, 3)
    };
    const ARGB red = argb(255, 255, 0, 0), lime = argb(255, 0, 255, 0), blue = argb(255, 0, 0, 255),
               yellow = argb(255, 255, 255, 0);
    // Frame 2 shows lime at (0, 0) and blue at (3, 3), so it has to be composed over frame 1 and
    // not shown as a bare patch. Going from 3 back to 1 proves that no yellow of the later frame
    // stays behind, and the second visit to 2 that the patch is laid on again.
    const step steps[] = {{0, red, red},       {1, lime, lime}, {2, lime, blue},
                          {3, yellow, yellow}, {1, lime, lime}, {2, lime, blue}};
    for (const step& s : steps) {
        ASSERT_EQ(Ok, gif->SelectActiveFrame(&FrameDimensionTime, s.frame)) << s.frame;
        EXPECT_EQ(s.corner, at(*gif, 0, 0).GetValue()) << s.frame;
        EXPECT_EQ(s.patch, at(*gif, 3, 3).GetValue()) << s.frame;
    }
    // Valid indexes run from 0 to 3, so 4 is the first one past the end. The next call has a valid
    // index but names a dimension that this GIF doesn't have.
    EXPECT_EQ(InvalidParameter, gif->SelectActiveFrame(&FrameDimensionTime, 4));
    EXPECT_EQ(InvalidParameter, gif->SelectActiveFrame(&FrameDimensionPage, 0));

    // A still GIF has one frame in time and a delay; other pictures one page
    // and no delay.
    auto still = load("still.gif");
    EXPECT_EQ(1u, still->GetFrameCount(&FrameDimensionTime));
    EXPECT_EQ(sizeof(PropertyItem) + sizeof(LONG), still->GetPropertyItemSize(PropertyTagFrameDelay));
    auto png = load("still.png");
    // Overwrites the time dimension read from the animation, so the next check sees what the PNG
    // reports.
    ASSERT_EQ(Ok, png->GetFrameDimensionsList(&dimension, 1));
    EXPECT_TRUE(dimension == FrameDimensionPage);
    EXPECT_EQ(1u, png->GetFrameCount(&FrameDimensionPage));
    EXPECT_EQ(Ok, png->SelectActiveFrame(&FrameDimensionPage, 0));
    EXPECT_EQ(0u, png->GetPropertyItemSize(PropertyTagFrameDelay));
    // Size and buffer are still those of the animated GIF and large enough, so the refusal comes
    // from the missing property and not from the room offered.
    EXPECT_EQ(PropertyNotFound, png->GetPropertyItem(PropertyTagFrameDelay, size, item));
}

// A row of the matrix stands for an input (red, green, blue, alpha, constant 1) and a column for
// an output: m[0][2] is the share of red that goes into blue. Ones on the diagonal leave each
// channel as it is, and the tests change single cells from there.
ColorMatrix identity() {
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i)
        m.m[i][i] = 1;
    return m;
}

TEST_F(Images, AColourMatrixChangesTheColoursDrawnBeforeTheyBlend) {
    // The source: its left column red, its right column half-transparent
    // lime; the target is transparent, so each drawn pixel is the changed
    // source pixel itself.
    Bitmap source(2, 1);
    source.SetPixel(0, 0, Color(255, 255, 0, 0));
    source.SetPixel(1, 0, Color(128, 0, 255, 0));
    ColorMatrix half_alpha = identity();
    // Scales alpha alone: 255 becomes 127.5, expected as 128, and 128 becomes 64, while the
    // colours keep their values.
    half_alpha.m[3][3] = 0.5f;
    ColorMatrix red_to_blue = identity(); // red moves to blue, and blue gains 0.2
    red_to_blue.m[0][0] = 0;
    red_to_blue.m[0][2] = 1;
    // Row 4 is the constant offset, on a scale where 1 is 255, so 0.2 adds 51 to blue. The red
    // pixel would reach 1.2 in blue and is held at 255; the lime pixel, with no red to move, ends
    // at exactly 51 and keeps its alpha of 128.
    red_to_blue.m[4][2] = 0.2f;
    struct row {
        const char* what;
        const ColorMatrix* matrix;
        ARGB left, right;
    };
    const row rows[] = {
        {"no matrix", nullptr, argb(255, 255, 0, 0), argb(128, 0, 255, 0)},
        {"alpha halved", &half_alpha, argb(128, 255, 0, 0), argb(64, 0, 255, 0)},
        {"colours moved and offset", &red_to_blue, argb(255, 0, 0, 255), argb(128, 0, 255, 51)},
    };
    for (const row& r : rows) {
        // A new target for each row, since drawing blends: the half-transparent pixels of one row
        // would otherwise mix with the result of the row before.
        Bitmap target(2, 1);
        std::unique_ptr<Graphics> g(Graphics::FromImage(&target));
        ImageAttributes attributes;
        if (r.matrix) ASSERT_EQ(Ok, attributes.SetColorMatrix(r.matrix));
        ASSERT_EQ(Ok, g->DrawImage(&source, Rect{0, 0, 2, 1}, 0, 0, 2, 1, UnitPixel, &attributes));
        const ARGB left = at(target, 0, 0).GetValue(), right = at(target, 1, 0).GetValue();
        // Compares the four channels one by one and lets each be off by 1 for rounding. The casts
        // to int matter, as the difference of two unsigned values could not go below zero.
        auto near = [](ARGB a, ARGB b) {
            for (int s = 0; s < 32; s += 8)
                if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 1) return false;
            return true;
        };
        EXPECT_PRED2(near, r.left, left) << r.what;
        EXPECT_PRED2(near, r.right, right) << r.what;
    }

    // Over an opaque white target, a halved opaque red is pink; a source
    // rectangle draws only its part, stretched.
    Bitmap white(2, 1, PixelFormat24bppRGB);
    std::unique_ptr<Graphics> g(Graphics::FromImage(&white));
    g->Clear(Color(255, 255, 255));
    ImageAttributes halved;
    halved.SetColorMatrix(&half_alpha);
    // The source rectangle takes in the red pixel alone and the target is two wide, so both target
    // pixels must come out pink. Any lime in the right one would mean that the rectangle was
    // ignored.
    ASSERT_EQ(Ok, g->DrawImage(&source, Rect{0, 0, 2, 1}, 0, 0, 1, 1, UnitPixel, &halved));
    // Red at alpha 128 leaves 127 of 255 of the white: red is 128 + 127 = 255, green and blue are
    // 0 + 127.
    EXPECT_EQ(argb(255, 255, 127, 127), at(white, 0, 0).GetValue());
    EXPECT_EQ(argb(255, 255, 127, 127), at(white, 1, 0).GetValue());

    // What it refuses.
    EXPECT_EQ(InvalidParameter, g->DrawImage(&source, Rect{0, 0, 2, 1}, 1, 0, 2, 1, UnitPixel, &halved));
    // This differs from an accepted drawing in its unit alone; the call before it in its source
    // rectangle, which runs to column 3 of a source two wide, and the call after it in its target
    // of zero width.
    EXPECT_EQ(InvalidParameter, g->DrawImage(&source, Rect{0, 0, 2, 1}, 0, 0, 2, 1, UnitWorld, &halved));
    EXPECT_EQ(InvalidParameter, g->DrawImage(&source, Rect{0, 0, 0, 1}, 0, 0, 2, 1, UnitPixel, &halved));
    EXPECT_EQ(InvalidParameter, halved.SetColorMatrix(nullptr));
    EXPECT_EQ(InvalidParameter, halved.SetColorMatrix(&half_alpha, ColorMatrixFlagsSkipGrays));
    // Clearing is a call of its own because a null matrix is refused above; afterwards matrix()
    // gives null, the mark for having none.
    EXPECT_EQ(Ok, halved.ClearColorMatrix());
    EXPECT_EQ(nullptr, halved.matrix());
}

TEST_F(Images, TiffDecodesWithAlphaOnlyWhereAPixelIsTransparent) {
    // Unassociated alpha means that the file stores the colours unmultiplied. The last command
    // copies a fully transparent picture over the red one, so frame.gif holds transparent pixels.
    run("convert -size 4x3 xc:'rgb(0,255,0)' opaque.tif && "
        "convert -size 4x3 xc:'rgba(0,0,255,0.5)' -define tiff:alpha=unassociated half.tif && "
        "convert -size 4x4 xc:red xc:blue pages.tif && "
        "convert -size 4x4 xc:red xc:none -compose copy -composite frame.gif");
    auto opaque = load("opaque.tif");
    ASSERT_EQ(Ok, opaque->GetLastStatus());
    EXPECT_EQ(4u, opaque->GetWidth());
    EXPECT_EQ(3u, opaque->GetHeight());
    EXPECT_EQ(PixelFormat24bppRGB, opaque->GetPixelFormat()) << "the reader's channel is opaque";
    EXPECT_EQ(argb(255, 0, 255, 0), at(*opaque, 3, 2).GetValue());

    GUID raw{};
    EXPECT_EQ(Ok, opaque->GetRawFormat(&raw));
    EXPECT_TRUE(raw == ImageFormatTIFF);

    auto half = load("half.tif");
    ASSERT_EQ(Ok, half->GetLastStatus());
    EXPECT_EQ(PixelFormat32bppARGB, half->GetPixelFormat());
    // Blue must still be near 255, as a colour left multiplied by the alpha would read about 128.
    // The small margins allow for rounding.
    const ARGB h = at(*half, 1, 1).GetValue();
    EXPECT_NEAR(128, static_cast<int>(h >> 24), 1);
    EXPECT_GE(h & 0xFF, 250u);

    auto pages = load("pages.tif");
    ASSERT_EQ(Ok, pages->GetLastStatus());
    EXPECT_EQ(argb(255, 255, 0, 0), at(*pages, 0, 0).GetValue()) << "the first page";

    auto gif = load("frame.gif");
    ASSERT_EQ(Ok, gif->GetLastStatus());
    // Although its pixels are transparent the GIF must report the format without alpha, unlike the
    // half-transparent TIFF above: the choice by pixels is not expected of a GIF.
    EXPECT_EQ(PixelFormat24bppRGB, gif->GetPixelFormat());
}

TEST_F(Images, OtherFormatsAreInvalidParametersAndDamagedDataUnknownFormats) {
    // The first 40 bytes hold the PNG signature (8) and the whole header chunk (25), then 7 bytes
    // of what follows. The data can thus be recognised as PNG but not decoded, which is the
    // difference between the two statuses tested here.
    run("convert -size 16x16 xc:red red.png && head -c 40 red.png > cut.png && "
        "convert -size 16x16 xc:red red.ico && convert -size 16x16 xc:red PPM:red.ppm");
    std::vector<BYTE> noise(300);
    // Noise from a formula, so each run sees the same bytes. They begin with 13 and 151, which
    // start none of the formats decoded here.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<BYTE>((i * 7919 + 13) % 251);
    std::unique_ptr<Image> random(Image::FromBytes(noise.data(), noise.size()));
    EXPECT_EQ(InvalidParameter, random->GetLastStatus());
    // gdk-pixbuf reads both, yet they are not formats of this layer.
    EXPECT_EQ(InvalidParameter, load("red.ico")->GetLastStatus());
    EXPECT_EQ(InvalidParameter, load("red.ppm")->GetLastStatus());
    EXPECT_EQ(UnknownImageFormat, load("cut.png")->GetLastStatus());
    // FromBytes hands back an object even for a null pointer or a length of 0, and the failure is
    // read from its status; a caller must check that status and not the pointer.
    std::unique_ptr<Image> none(Image::FromBytes(nullptr, 10));
    EXPECT_EQ(InvalidParameter, none->GetLastStatus());
    std::unique_ptr<Image> empty(Image::FromBytes(noise.data(), 0));
    EXPECT_EQ(InvalidParameter, empty->GetLastStatus());
}

TEST_F(Images, LockedBitsAreTheBitmapsOwnPixels) {
    Bitmap image(5, 4, PixelFormat24bppRGB);
    BitmapData data;
    // Columns 1 to 3 and rows 2 to 3 of the 5x4 bitmap, so the area touches neither the left nor
    // the upper edge and a wrong starting address would show.
    const Rect area{1, 2, 3, 2};
    ASSERT_EQ(Ok, image.LockBits(&area, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data));
    EXPECT_EQ(3u, data.Width);
    EXPECT_EQ(2u, data.Height);
    // 20 bytes are the 5 pixels of a full bitmap row at 4 bytes each, where a copy of the area
    // could do with 12. Code that walks the area must therefore step by Stride and not by Width.
    EXPECT_EQ(20, data.Stride);
    // The refused call gets the same data that the lines below go on using, so a refusal must
    // leave Scan0 and Stride untouched.
    EXPECT_EQ(InvalidParameter, image.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data))
        << "locked twice";
    auto* row = static_cast<uint32_t*>(data.Scan0);
    row[0] = argb(0, 10, 20, 30);
    // Stride counts bytes and row counts 32-bit pixels, hence the division: 20 / 4 + 2 is index 7,
    // the third pixel of the area's second row, which is (3, 3) in the bitmap.
    row[data.Stride / 4 + 2] = argb(7, 40, 50, 60);
    ASSERT_EQ(Ok, image.UnlockBits(&data));
    // The pixel was written with alpha 0 and reads back with 255, while its colours are kept as
    // written.
    EXPECT_EQ(argb(255, 10, 20, 30), at(image, 1, 2).GetValue()) << "a bitmap without alpha stays opaque";
    EXPECT_EQ(argb(255, 40, 50, 60), at(image, 3, 3).GetValue());
    EXPECT_EQ(InvalidParameter, image.UnlockBits(&data));

    // Columns 3 to 5 of a bitmap whose last column is 4. The area is refused and not cut to fit.
    const Rect outside{3, 0, 3, 1};
    EXPECT_EQ(InvalidParameter, image.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data));
    EXPECT_EQ(InvalidParameter, image.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data));
    Bitmap alpha(2, 2);
    ASSERT_EQ(Ok, alpha.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data));
    // The whole 2x2 bitmap is locked, with two pixels to a row, so index 3 is (1, 1). This bitmap
    // has an alpha channel, so the 128 must survive the unlocking.
    static_cast<uint32_t*>(data.Scan0)[3] = argb(128, 1, 2, 3);
    ASSERT_EQ(Ok, alpha.UnlockBits(&data));
    EXPECT_EQ(argb(128, 1, 2, 3), at(alpha, 1, 1).GetValue());
}

TEST_F(Images, AnEmbeddedProfileIsAppliedIntoSrgbAndNoProfileChangesNothing) {
    const std::string wide = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    run("convert -size 8x8 xc:'rgb(200,50,30)' -profile '" + wide +
        "' wide.jpg && convert -size 8x8 xc:'rgb(200,50,30)' plain.jpg");
    auto raw = load("wide.jpg", FALSE);
    auto managed = load("wide.jpg", TRUE);
    ASSERT_EQ(Ok, managed->GetLastStatus());
    // The comparison starts from the decoded pixel and not from rgb(200,50,30), because JPEG has
    // already changed the colour a little. Both loads decode the same file, so the profile is the
    // one difference between them.
    const ARGB in = at(*raw, 3, 3).GetValue();
    const std::vector<double> expected = transicc(wide, in);
    ASSERT_GE(expected[0], 0) << "transicc answered";
    const ARGB got = at(*managed, 3, 3).GetValue();
    EXPECT_NEAR(expected[0], (got >> 16) & 0xFF, 2);
    EXPECT_NEAR(expected[1], (got >> 8) & 0xFF, 2);
    EXPECT_NEAR(expected[2], got & 0xFF, 2);
    // Guards against a profile that is silently skipped: where the conversion moves a colour only
    // slightly, the margins of 2 above could accept the unconverted pixel.
    EXPECT_NE(in, got);

    auto plain_raw = load("plain.jpg", FALSE);
    auto plain_managed = load("plain.jpg", TRUE);
    // Equality without a margin: with no profile in the file the flag must not send the pixels
    // through any conversion.
    EXPECT_EQ(at(*plain_raw, 3, 3).GetValue(), at(*plain_managed, 3, 3).GetValue());
}

TEST_F(Images, HighQualityShrinkAveragesAFineChecker) {
    Bitmap checker(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            checker.SetPixel(x, y, (x + y) % 2 ? Color(255, 255, 255) : Color(0, 0, 0));
    // From 40x30 to 10x5 each target pixel stands for 4 x 6 = 24 source pixels, 12 white and 12
    // black, with a mean of 127.5. Picking single source pixels would give 0 or 255, far outside
    // the margin of 12.
    Bitmap small(10, 5);
    std::unique_ptr<Graphics> g(Graphics::FromImage(&small));
    ASSERT_EQ(Ok, g->GetLastStatus());
    EXPECT_EQ(Ok, g->SetInterpolationMode(InterpolationModeHighQuality));
    // Starts from full transparency, so an alpha of 255 in each pixel proves that the drawing
    // covers the target up to its edges without fading there.
    EXPECT_EQ(Ok, g->Clear(Color(0, 0, 0, 0)));
    EXPECT_EQ(Ok, g->DrawImage(&checker, 0, 0, 10, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) {
            const ARGB c = at(small, x, y).GetValue();
            EXPECT_EQ(0xFFu, c >> 24) << x << "," << y;
            EXPECT_NEAR(128, static_cast<int>((c >> 16) & 0xFF), 12) << x << "," << y;
        }
    std::unique_ptr<Graphics> bad(Graphics::FromImage(nullptr));
    EXPECT_EQ(InvalidParameter, bad->GetLastStatus());
    EXPECT_EQ(InvalidParameter, g->DrawImage(nullptr, 0, 0, 1, 1));
}

TEST_F(Images, EncodersAreThePngAndJpegOnesAndCheckTheirParameters) {
    UINT count = 0, size = 0;
    ASSERT_EQ(Ok, GetImageEncodersSize(&count, &size));
    ASSERT_EQ(2u, count);
    std::vector<ImageCodecInfo> list(count);
    // The size is checked against the one reported before, and a single byte less is refused.
    EXPECT_EQ(InvalidParameter, GetImageEncoders(count, size - 1, list.data()));
    ASSERT_EQ(Ok, GetImageEncoders(count, size, list.data()));
    // The order is part of what is tested: the lines below take entry 0 for PNG and entry 1 for
    // JPEG, and the test of missing libraries takes its PNG encoder from entry 0.
    EXPECT_STREQ("image/png", list[0].MimeType);
    EXPECT_STREQ("image/jpeg", list[1].MimeType);

    Bitmap image(20, 10);
    // The Graphics is a temporary that is gone at the end of the statement, so the drawing is over
    // before the bitmap is saved.
    std::unique_ptr<Graphics>(Graphics::FromImage(&image))->Clear(Color(128, 10, 200, 30));
    EXPECT_EQ(Ok, image.Save((dir + "/out.png").c_str(), &list[0].Clsid, nullptr));
    run("pngcheck -q out.png");
    auto back = load("out.png");
    EXPECT_EQ(argb(128, 10, 200, 30), at(*back, 4, 4).GetValue());

    LONG quality = 90;
    EncoderParameters p;
    p.Count = 1;
    p.Parameter[0].Guid = EncoderQuality;
    p.Parameter[0].Type = EncoderParameterValueTypeLong;
    p.Parameter[0].NumberOfValues = 1;
    // The parameter keeps the address of quality and not its value. Setting the variable to 101
    // further down therefore changes what p says without filling it in again, and the variable has
    // to live as long as p is used.
    p.Parameter[0].Value = &quality;
    EXPECT_EQ(InvalidParameter, image.Save((dir + "/q.png").c_str(), &list[0].Clsid, &p))
        << "the PNG encoder reads no parameter";
    EXPECT_EQ(Ok, image.Save((dir + "/out.jpg").c_str(), &list[1].Clsid, &p));
    // ImageMagick works out the quality from the saved file, so this shows that the parameter
    // reached the encoder. %Q prints no line end, hence the bare "90".
    EXPECT_EQ("90", output("identify -format %Q out.jpg"));
    quality = 101;
    EXPECT_EQ(InvalidParameter, image.Save((dir + "/bad.jpg").c_str(), &list[1].Clsid, &p));
    // A path that can't be written gives another status than a bad parameter, so a caller can tell
    // the two apart.
    EXPECT_EQ(Win32Error, image.Save((dir + "/no/such/folder.png").c_str(), &list[0].Clsid, nullptr));
}

} // namespace

// A library that fails to load stands first on the search path of a fresh
// copy of this program (the loader reads the path only when a program
// starts). Without gdk-pixbuf nothing decodes or saves; without lcms2 only a
// picture whose profile is to be applied fails.
TEST_F(Images, AMissingCodecLibraryFailsTheCallAsUnreadableBytesDo) {
    // The copy runs the test from the start in a folder of its own, with the
    // stubs on its path: ImageMagick must not see them.
    run("unset LD_LIBRARY_PATH && convert -size 8x8 xc:'rgb(200,50,30)' -profile "
        "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc wide.jpg && convert -size 8x8 xc:red red.png");
    // Both pictures are read into memory here, so the calls with a missing library depend on the
    // codecs alone and not on files.
    const std::vector<BYTE> wide = bytes("wide.jpg");
    const std::vector<BYTE> red = bytes("red.png");
    UINT count = 0, size = 0;
    ASSERT_EQ(Ok, GetImageEncodersSize(&count, &size));
    std::vector<ImageCodecInfo> list(count);
    ASSERT_EQ(Ok, GetImageEncoders(count, size, list.data()));
    const CLSID png = list[0].Clsid;

    // The statuses expected while stub can't be loaded: decoding a PNG without a profile, decoding
    // a JPEG with its profile applied, and saving a PNG.
    struct missing_case {
        const char* stub;
        Status plain, managed, saved;
    };
    const missing_case cases[] = {
        {"libgdk_pixbuf-2.0.so.0", InvalidParameter, InvalidParameter, Win32Error},
        {"liblcms2.so.2", Ok, InvalidParameter, Ok},
    };
    // This style starts the program anew for each death test and runs it up to the statement. The
    // default style merely forks, and the child would inherit libraries that are already loaded
    // and a search path that was already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* old_path = std::getenv("LD_LIBRARY_PATH");
    // Copied at once, because setenv may invalidate the memory that getenv pointed to. After the
    // loop has changed the variable, old_path serves only to tell whether it was set at all.
    const std::string kept = old_path ? old_path : "";
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.stub);
        const std::string stubs = dir + "/stubs-" + c.stub;
        std::filesystem::create_directories(stubs);
        // A text file under the library's exact name: the loader finds it first and can't load it.
        // The temporary stream closes at the end of the statement, so the stub is complete before
        // the child starts.
        std::ofstream(stubs + "/" + c.stub) << "not a library";
        // Replaces the whole path, so this one library is shadowed while others are still found in
        // the system's default folders.
        setenv("LD_LIBRARY_PATH", stubs.c_str(), 1);
        const std::string out = dir + "/out-" + c.stub + ".png";
        // The child reports the three statuses as numbers on its standard error, and the parent
        // matches them against the row. Leaving through _Exit skips the rest of the test in the
        // child, so a code of 0 means that all the calls returned without a crash.
        EXPECT_EXIT(
            {
                std::unique_ptr<Image> plain(Image::FromBytes(red.data(), red.size(), FALSE));
                std::unique_ptr<Image> managed(Image::FromBytes(wide.data(), wide.size(), TRUE));
                Bitmap image(4, 4);
                const Status saved = image.Save(out.c_str(), &png, nullptr);
                std::fprintf(stderr, "plain=%d managed=%d saved=%d\n",
                             static_cast<int>(plain->GetLastStatus()),
                             static_cast<int>(managed->GetLastStatus()), static_cast<int>(saved));
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0),
            "plain=" + std::to_string(c.plain) + " managed=" + std::to_string(c.managed) +
                " saved=" + std::to_string(c.saved));
        // Restored before the next case, so neither it nor a later test inherits the stub folder;
        // a variable that wasn't set is removed and not left empty.
        if (old_path)
            setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
        else
            unsetenv("LD_LIBRARY_PATH");
    }
    // This process opened both libraries as usual.
    EXPECT_EQ(Ok, load("wide.jpg", TRUE)->GetLastStatus());
}
