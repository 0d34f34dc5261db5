// Cover-art resizing over pictures that ImageMagick made: the new sizes,
// the JPEG it writes (read back by identify), each decoder against
// ImageMagick's own PNG of the same picture, the averaging and the refusals.
#include "encoders/sinks/tags/artwork_resize.h"
#include "encoders/sinks/tags/image_codec.h"
#include "encoders/sinks/tags/itunes_metadata.h"

#include "encoders/sources/tests/support/test_files.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

std::string readText(const std::string& path) {
    auto bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// What identify says of a file as "FORMAT WxH".
std::string identify(const ScratchFolder& dir, const std::string& file) {
    std::string command = "identify -format '%m %wx%h' '" + dir.file(file) + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        out.append(buffer.data(), n);
    return out;
}

// Resizes the picture file to maxSize; the result's identify text, or
// "unchanged" when the bytes were left as they were.
std::string resized(const ScratchFolder& dir, const std::string& file, uint32_t maxSize) {
    std::string bytes = readText(dir.file(file));
    std::string output = bytes;
    bool changed = resizeArtwork(bytes.data(), bytes.size(), maxSize, output);
    if (!changed) return output == bytes ? "unchanged" : "changed without saying so";
    auto result = std::vector<uint8_t>(output.begin(), output.end());
    writeBytes(dir.file("out.jpg"), result);
    return identify(dir, "out.jpg");
}

RgbImage decodeFile(const std::string& path) {
    std::string bytes = readText(path);
    return decodeImage(bytes.data(), bytes.size());
}

} // namespace

TEST(ArtworkResize, NewSizesKeepTheAspectRatio) {
    ScratchFolder dir;
    runIn(dir, "convert -size 1200x800 xc:red a.jpg && convert -size 500x300 xc:green b.png && "
               "convert -size 1000x500 xc:blue c.png && convert -size 500x1000 xc:blue d.gif && "
               "convert -size 301x100 xc:white BMP3:e.bmp && convert -size 300x300 xc:gray f.png");
    EXPECT_EQ(resized(dir, "a.jpg", 600), "JPEG 600x400");
    EXPECT_EQ(resized(dir, "b.png", 600), "unchanged");
    EXPECT_EQ(resized(dir, "c.png", 300), "JPEG 300x150");
    EXPECT_EQ(resized(dir, "d.gif", 300), "JPEG 150x300");
    EXPECT_EQ(resized(dir, "e.bmp", 300), "JPEG 300x99");
    EXPECT_EQ(resized(dir, "f.png", 300), "unchanged");
}

TEST(ArtworkResize, TheJpegIsOfAKnownCoverType) {
    ScratchFolder dir;
    runIn(dir, "convert -size 800x600 gradient:red-blue a.png");
    std::string bytes = readText(dir.file("a.png"));
    std::string output;
    ASSERT_TRUE(resizeArtwork(bytes.data(), bytes.size(), 400, output));
    EXPECT_EQ(imageDataType(output), 13);
    // Quality 95 keeps a smooth gradient close to the original.
    RgbImage image = decodeImage(output.data(), output.size());
    RgbImage reference = scaleByAreaAverage(decodeImage(bytes.data(), bytes.size()), 400, 300);
    ASSERT_EQ(image.pixels.size(), reference.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(image.pixels[i]) - int(reference.pixels[i])));
    EXPECT_LE(worst, 8);
}

TEST(ArtworkResize, DecodersAgreeWithImageMagick) {
    ScratchFolder dir;
    runIn(dir, "convert -size 37x23 gradient:yellow-navy -fill red -draw 'rectangle 3,4 9,12' src.png");
    // Each picture, and ImageMagick's PNG of it as the reference.
    const char* commands[] = {
        "convert src.png BMP3:rgb24.bmp",
        "convert src.png -type TrueColorAlpha BMP:rgb32.bmp",
        "convert src.png -colors 16 -type Palette BMP3:pal4.bmp",
        "convert src.png -colors 200 -type Palette BMP3:pal8.bmp",
        "convert src.png -monochrome BMP3:mono.bmp",
        "convert src.png -define bmp:subtype=RGB565 BMP:rgb565.bmp",
        "convert src.png -flip -define bmp:top-down=true BMP3:topdown.bmp",
        "convert src.png -colors 64 gif.gif",
        "convert src.png -colors 64 -interlace GIF interlaced.gif",
        "convert src.png -quality 100 jpeg.jpg",
        "convert src.png -type Grayscale gray.png",
        "convert src.png -alpha set -channel A -evaluate set 100% png32.png",
    };
    for (const char* command : commands) {
        runIn(dir, command);
        std::string file = std::string(command).substr(std::string(command).rfind(' ') + 1);
        if (auto colon = file.find(':'); colon != std::string::npos) file = file.substr(colon + 1);
        runIn(dir, "convert '" + file + "' -alpha off -depth 8 PNG24:ref.png");
        RgbImage mine = decodeFile(dir.file(file));
        RgbImage reference = decodeFile(dir.file("ref.png"));
        EXPECT_EQ(mine.width, reference.width) << file;
        EXPECT_EQ(mine.height, reference.height) << file;
        int worst = 0;
        for (size_t i = 0; i < std::min(mine.pixels.size(), reference.pixels.size()); ++i)
            worst = std::max(worst, std::abs(int(mine.pixels[i]) - int(reference.pixels[i])));
        // JPEG decoders may round the colour conversion differently; libpng
        // widens grey and takes off alpha in linear light; 5-bit channels
        // are widened by rounding here and by bit copying in ImageMagick.
        int allowed = file == "jpeg.jpg"                                                  ? 2
                      : file == "gray.png" || file == "png32.png" || file == "rgb565.bmp" ? 1
                                                                                          : 0;
        EXPECT_LE(worst, allowed) << file;
    }
}

TEST(ArtworkResize, RunLengthCodedFourBitBmp) {
    // 4x2, two palette entries; bottom row first: a run of 0 1 0 1, then a
    // literal run of 1 1 0 that leaves the last pixel at entry 0.
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0};
    std::vector<uint8_t> header(40, 0);
    header[0] = 40, header[4] = 4, header[8] = 2, header[12] = 1, header[14] = 4, header[16] = 2,
    header[32] = 2;
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    file.insert(file.end(), {4, 0x01, 0, 0, 0, 3, 0x11, 0x00, 0, 1});
    RgbImage image = decodeImage(file.data(), file.size());
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 2u);
    std::vector<uint8_t> expected;
    for (int v : {1, 1, 0, 0, 0, 1, 0, 1})
        expected.insert(expected.end(), 3, uint8_t(v * 255));
    EXPECT_EQ(image.pixels, expected);
}

TEST(ArtworkResize, EachNewPixelAveragesTheAreaItCovers) {
    RgbImage row{3, 1, {0, 0, 0, 90, 90, 90, 255, 255, 255}};
    RgbImage two = scaleByAreaAverage(row, 2, 1);
    // Pixel 0 covers all of the first and half of the second: (0 + 45) / 1.5.
    EXPECT_EQ(two.pixels, (std::vector<uint8_t>{30, 30, 30, 200, 200, 200}));
    RgbImage block{2, 2, {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0}};
    EXPECT_EQ(scaleByAreaAverage(block, 1, 1).pixels, (std::vector<uint8_t>{25, 0, 0}));
}

TEST(ArtworkResize, Refusals) {
    ScratchFolder dir;
    // ImageMagick's own policy stops at 16384 pixels a side: the wide PNG is
    // written by hand.
    runIn(dir,
          "python3 -c \"import struct, zlib\n"
          "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
          "rows = (b'\\0' + b'\\xff' * 20000) * 100\n"
          "open('wide.png', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', "
          "20000, 100, 8, 0, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\" && "
          "convert -size 4000x1 xc:white line.png && convert -size 64x64 xc:red full.jpg && "
          "(head -c 20 full.jpg; head -c 300 /dev/zero) > broken.jpg");
    auto error = [&](const std::string& file, uint32_t maxSize) {
        std::string bytes = readText(dir.file(file));
        std::string output = "untouched";
        std::string text = errorOf([&] { resizeArtwork(bytes.data(), bytes.size(), maxSize, output); });
        EXPECT_EQ(output, "untouched") << file;
        return text;
    };
    EXPECT_EQ(error("wide.png", 300), "decodeImage: image too large (20000x100)");
    EXPECT_EQ(error("line.png", 300), "resizeArtwork: 4000x1 cannot be scaled to 300 pixels");
    EXPECT_EQ(error("broken.jpg", 10).rfind("tjDecompressHeader3: ", 0), 0u);
    // A picture that fits is never decoded, so the limits do not apply.
    std::string wide = readText(dir.file("wide.png")), output;
    EXPECT_FALSE(resizeArtwork(wide.data(), wide.size(), 20000, output));

    std::string damaged[] = {
        std::string("BM\x00\x00", 4),
        std::string("BM") + std::string(12, '\0') +
            std::string("\x28\0\0\0\xFF\xFF\xFF\x7F\x01\0\0\0\x01\0\x18\0", 16) + std::string(40, '\0'),
        "GIF89a\x01",
        std::string("\x89PNG\r\n\x1A\n", 8) + "garbage",
        "text, not a picture",
    };
    for (const auto& bytes : damaged) {
        std::string out;
        EXPECT_NE(errorOf([&] { resizeArtwork(bytes.data(), bytes.size(), 1, out); }), "") << bytes;
    }
}
