// The downscale beside the window layer's one-step high-quality scale, on
// rasters drawn here: sizes, the look, the edges, and alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "player/properties/images/gdiplus_tier.h"
#include "player/properties/images/picture_shrink.h"

namespace {

// Smooth waves of three colours over blocks of 37 pixels with hard edges: a
// picture scaled half a pixel off, or turned, differs from the reference by
// tens of levels along the block edges.
std::unique_ptr<tlyn::bitmap> pattern(uint32_t width, uint32_t height, bool alpha) {
    auto b = std::make_unique<tlyn::bitmap>(width, height,
                                            alpha ? tlyn::PixelFormat32bppARGB : tlyn::PixelFormat24bppRGB);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = b->row(y) + x * 4;
            const bool block = ((x / 37) + (y / 37)) % 2 == 0;
            p[0] = uint8_t(128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.021));
            p[1] = uint8_t(block ? 220 : 30);
            p[2] = uint8_t(128 + 120 * std::sin((x + 2 * y) * 0.007));
            p[3] = alpha ? uint8_t(block ? 255 : 96) : 255;
        }
    return b;
}

struct difference {
    int largest = 0;
    double mean = 0;
};

difference between(const tlyn::bitmap& a, const tlyn::bitmap& b) {
    difference d;
    double sum = 0;
    for (uint32_t y = 0; y < a.height(); ++y)
        for (uint32_t x = 0; x < a.width() * 4; ++x) {
            const int v = std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
            sum += v;
            d.largest = std::max(d.largest, v);
        }
    d.mean = sum / (double(a.width()) * a.height() * 4);
    return d;
}

TEST(PictureShrink, MatchesTheOneStepScaleAtEverySize) {
    struct sizeCase {
        uint32_t fromWidth, fromHeight, width, height;
        bool alpha;
    };
    const sizeCase cases[] = {
        {1500, 1500, 300, 300, false}, // a box of 2, then the filter
        {3001, 1999, 301, 199, false}, // odd sides, a box of 4 across and 5 down
        {1200, 900, 599, 450, false},  // less than half: the filter alone
        {640, 480, 640, 123, false},   // one side kept
        {4000, 60, 300, 5, false},     // a long strip
        {999, 777, 97, 75, true},      // colours weighted by alpha
    };
    for (const sizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromWidth) + "x" + std::to_string(c.fromHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::unique_ptr<tlyn::bitmap> source = pattern(c.fromWidth, c.fromHeight, c.alpha);
        const uint32_t format = c.alpha ? tlyn::PixelFormat32bppARGB : tlyn::PixelFormat32bppRGB;
        ASSERT_TRUE(imaging::shrinks(*source, c.width, c.height));
        const std::unique_ptr<tlyn::bitmap> ours = imaging::shrinkPicture(*source, c.width, c.height, format);
        const std::unique_ptr<tlyn::bitmap> theirs =
            imaging::gdiplus::drawScaled(*source, c.width, c.height, format);
        ASSERT_EQ(ours->width(), c.width);
        ASSERT_EQ(ours->height(), c.height);
        EXPECT_EQ(ours->pixelFormat(), format);
        const difference d = between(*ours, *theirs);
        // The two filters ring differently beside a hard edge (most where
        // alpha steps, as colours are divided by it again); a picture
        // shifted by half a pixel differs by a hundred levels and more.
        EXPECT_LE(d.largest, 40);
        EXPECT_LE(d.mean, 2.5);
    }
}

// An edge pixel is its own colour, not darkened by anything past the edge;
// a uniform picture stays uniform at every size.
TEST(PictureShrink, UniformPictureStaysUniformToTheEdges) {
    auto source = std::make_unique<tlyn::bitmap>(1001, 703, tlyn::PixelFormat24bppRGB);
    for (uint32_t y = 0; y < source->height(); ++y)
        for (uint32_t x = 0; x < source->width(); ++x) {
            uint8_t* p = source->row(y) + x * 4;
            p[0] = 10, p[1] = 200, p[2] = 77, p[3] = 255;
        }
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{300, 211}, {1, 1}, {1000, 703}, {7, 700}}) {
        const std::unique_ptr<tlyn::bitmap> out =
            imaging::shrinkPicture(*source, w, h, tlyn::PixelFormat32bppRGB);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = out->row(y) + x * 4;
                ASSERT_EQ(p[0], 10) << w << "x" << h << " at " << x << "," << y;
                ASSERT_EQ(p[1], 200);
                ASSERT_EQ(p[2], 77);
                ASSERT_EQ(p[3], 255);
            }
    }
}

// The colour bytes of a transparent pixel are no colour: beside them an
// opaque red stays red, and where all is transparent the pixel is
// transparent black.
TEST(PictureShrink, TransparentPixelsLendNoColour) {
    auto source = std::make_unique<tlyn::bitmap>(800, 400, tlyn::PixelFormat32bppARGB);
    for (uint32_t y = 0; y < source->height(); ++y)
        for (uint32_t x = 0; x < source->width(); ++x) {
            uint8_t* p = source->row(y) + x * 4;
            const bool red = x < 400;
            p[0] = 0, p[1] = red ? 0 : 255, p[2] = red ? 255 : 0, p[3] = red ? 255 : 0;
        }
    const std::unique_ptr<tlyn::bitmap> out =
        imaging::shrinkPicture(*source, 100, 50, tlyn::PixelFormat32bppARGB);
    for (uint32_t y = 0; y < 50; ++y) {
        for (uint32_t x = 0; x < 100; ++x) {
            const uint8_t* p = out->row(y) + x * 4;
            if (p[3] == 0) {
                EXPECT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
                continue;
            }
            EXPECT_EQ(p[1], 0) << x << "," << y;
            EXPECT_GE(p[2], 250) << x << "," << y;
        }
        // Two output pixels from the edge the filter reads one side only.
        EXPECT_EQ(out->row(y)[47 * 4 + 3], 255);
        EXPECT_EQ(out->row(y)[52 * 4 + 3], 0);
    }
}

TEST(PictureShrink, OnlySizesThatShrink) {
    tlyn::bitmap source(400, 300, tlyn::PixelFormat24bppRGB);
    EXPECT_TRUE(imaging::shrinks(source, 399, 300));
    EXPECT_TRUE(imaging::shrinks(source, 1, 1));
    EXPECT_FALSE(imaging::shrinks(source, 400, 300));
    EXPECT_FALSE(imaging::shrinks(source, 401, 10));
    EXPECT_FALSE(imaging::shrinks(source, 10, 301));
    EXPECT_FALSE(imaging::shrinks(source, 0, 10));
}

} // namespace
