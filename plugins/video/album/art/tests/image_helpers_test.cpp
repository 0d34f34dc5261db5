// Cutting dark borders off decoded pixels: which rows and columns count as
// dark, what stops the cut, and pictures that are dark everywhere.
#include "plugins/video/album/art/image_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "plugins/video/tests/support/video_test_env.h"

namespace {

using zu::img::Pixels;

// w x h of light grey with a bar of rows at the top and the bottom in the
// given colour (0xRRGGBB).
Pixels Barred(int w, int h, int bar_rows, uint32_t bar) {
    Pixels p;
    p.width = w;
    p.height = h;
    p.data.assign(std::size_t(w) * std::size_t(h), 0xFF808080u);
    for (int y = 0; y < h; ++y)
        if (y < bar_rows || y >= h - bar_rows)
            for (int x = 0; x < w; ++x)
                p.data[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 0xFF000000u | bar;
    return p;
}

TEST(CropDarkBorders, BarsUpToLevelTwentyGoOneBrighterPixelStopsThem) {
    struct Case {
        const char* what;
        uint32_t bar;
        int height;
    } cases[] = {
        {"black", 0x000000, 360},
        {"level 20 grey", 0x141414, 360},
        {"red 21 is not dark", 0x150000, 480},
        {"green 21 is not dark", 0x001500, 480},
        {"blue 21 is not dark", 0x000015, 480},
    };
    for (const Case& c : cases) {
        const Pixels out = zu::art::CropDarkBorders(Barred(640, 480, 60, c.bar));
        EXPECT_EQ(out.width, 640) << c.what;
        EXPECT_EQ(out.height, c.height) << c.what;
    }
}

TEST(CropDarkBorders, OneBrightPixelInABarKeepsItsRowAndTheAlphaByteIsIgnored) {
    Pixels p = Barred(640, 480, 60, 0x000000);
    for (auto& px : p.data)
        if ((px & 0xFFFFFF) == 0) px = 0x00000000u;  // transparent black is black too
    p.data[std::size_t(10) * 640 + 5] = 0xFF150000u; // row 10 of the top bar
    const Pixels out = zu::art::CropDarkBorders(p);
    EXPECT_EQ(out.height, 480 - 10 - 60);
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.at(5, 0), 0xFF150000u);

    Pixels grey20 = Barred(640, 480, 60, 0x000000);
    grey20.data[std::size_t(10) * 640 + 5] = 0xFF141414u;
    EXPECT_EQ(zu::art::CropDarkBorders(grey20).height, 360);
}

TEST(CropDarkBorders, SideBarsAndDarkEverywhere) {
    Pixels p = Barred(100, 50, 0, 0);
    for (int y = 0; y < 50; ++y)
        for (int x : {0, 1, 2, 97, 98, 99})
            p.data[std::size_t(y) * 100 + std::size_t(x)] = 0xFF0A0A0Au;
    const Pixels out = zu::art::CropDarkBorders(p);
    EXPECT_EQ(out.width, 94);
    EXPECT_EQ(out.height, 50);

    const Pixels black = Barred(64, 48, 24, 0x000000);
    const Pixels whole = zu::art::CropDarkBorders(black);
    EXPECT_EQ(whole.width, 64);
    EXPECT_EQ(whole.height, 48);
}

TEST(CropDarkBorders, WithoutTheProgramsCodecNothingDecodes) {
    // This test program has no window side, so no codec is registered.
    video_test::core();
    const char bytes[] = "\x89PNG\r\n\x1a\n";
    EXPECT_FALSE(zu::art::ImageFromMemory(bytes, sizeof bytes));
    zu::img::Pixels p = Barred(4, 4, 0, 0);
    std::string out;
    EXPECT_FALSE(zu::art::EncodeBitmap("jpeg", out, p));
}

} // namespace
