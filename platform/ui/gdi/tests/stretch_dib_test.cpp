// Pictures in memory drawn with StretchDIBits: colour order, stretching by
// nearest pixel, the DC's clip, and the pictures and arguments it refuses.
#include <cstdint>
#include <vector>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;
using StretchDib = PaintTest;

// Draws small 32-bit pictures held in vectors into a window with StretchDIBits and compares the
// window's pixels and the returned row count with what is expected. TopDown describes such a
// picture and Bgrx builds its pixels with a filled top byte, which must not show up in the
// colours. Tests pump the window first, draw through a DC, release it and then read pixels back.
// The last test goes the other way and reads a memory bitmap's pixels into a vector with
// GetBitmapBits.
constexpr COLORREF white = RGB(255, 255, 255);

// A negative biHeight marks the first row in memory as the top one. With a positive height the
// rows would run from the bottom up, which the refusal test below expects to be turned down.
BITMAPINFO TopDown(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Blue, green, red and an unused byte, as the picture holds them.
uint32_t Bgrx(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b) | 0xAB000000u; }

TEST_F(StretchDib, SameSizeCopiesRowsInColourOrder) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    // 3 x 2: each pixel's colour tells its place.
    std::vector<uint32_t> bits;
    // Red carries the column and green the row, so the pixel at (2, 1) is (12, 21, 30). Swapped
    // channels, rows or columns would each give a different colour.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) bits.push_back(Bgrx(10 + x, 20 + y, 30));
    const BITMAPINFO info = TopDown(3, 2);
    HDC dc = GetDC(w);
    EXPECT_EQ(StretchDIBits(dc, 5, 6, 3, 2, 0, 0, 3, 2, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
    ReleaseDC(w, dc);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel(w, 5 + x, 6 + y), RGB(10 + x, 20 + y, 30)) << x << "," << y;
    // The picture covers columns 5 to 7 and rows 6 to 7; these are its neighbours to the left, to
    // the right and below.
    EXPECT_EQ(pixel(w, 4, 6), white);
    EXPECT_EQ(pixel(w, 8, 6), white);
    EXPECT_EQ(pixel(w, 5, 8), white);
    // All but the 6 drawn pixels must still be white, 1594 of 1600.
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, white), 40 * 40 - 6);
}

TEST_F(StretchDib, StretchesAndShrinksByNearestPixelFromTheSourceRectangle) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    // 4 x 4 whose lower-right 2 x 2 quarter is drawn 8 x 8 at (0, 0).
    std::vector<uint32_t> bits(16, Bgrx(0, 0, 0));
    // The index is row times 4 plus column, so 2 * 4 + 2 is the pixel at (2, 2), the first of the
    // quarter that is drawn.
    bits[2 * 4 + 2] = Bgrx(255, 0, 0);
    bits[2 * 4 + 3] = Bgrx(0, 255, 0);
    bits[3 * 4 + 2] = Bgrx(0, 0, 255);
    bits[3 * 4 + 3] = Bgrx(9, 9, 9);
    const BITMAPINFO info = TopDown(4, 4);
    HDC dc = GetDC(w);
    // The result counts source rows and not rows drawn: 2 here although 8 rows are filled, and 4
    // in the next call although it fills 2.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 8, 2, 2, 2, 2, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
    // The whole picture shrunk to 2 x 2 at (20, 20): the pixels under the centres.
    EXPECT_EQ(StretchDIBits(dc, 20, 20, 2, 2, 0, 0, 4, 4, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 4);
    ReleaseDC(w, dc);
    // Each source pixel grows into a block of 4 by 4, hence 16 of each colour.
    EXPECT_EQ(count(w, RECT{0, 0, 4, 4}, RGB(255, 0, 0)), 16);
    EXPECT_EQ(count(w, RECT{4, 0, 8, 4}, RGB(0, 255, 0)), 16);
    EXPECT_EQ(count(w, RECT{0, 4, 4, 8}, RGB(0, 0, 255)), 16);
    EXPECT_EQ(count(w, RECT{4, 4, 8, 8}, RGB(9, 9, 9)), 16);
    EXPECT_EQ(pixel(w, 8, 8), white);
    // Shrinking 4 to 2 puts the centre of target pixel 0 at 0.5 * 2 = 1 and that of pixel 1 at 1.5
    // * 2 = 3. So (20, 20) shows source (1, 1), which is black, and (21, 21) shows source (3, 3).
    EXPECT_EQ(pixel(w, 20, 20), RGB(0, 0, 0));
    EXPECT_EQ(pixel(w, 21, 21), RGB(9, 9, 9));
}

TEST_F(StretchDib, StaysInsideTheClipAndTheWindow) {
    HWND w = window(0, 0, 20, 20);
    drv.pump();
    std::vector<uint32_t> bits(30 * 30, Bgrx(1, 2, 3));
    const BITMAPINFO info = TopDown(30, 30);
    HDC dc = GetDC(w);
    IntersectClipRect(dc, 5, 5, 10, 10);
    // The picture reaches past the window on all four sides and the clip leaves 5 by 5 pixels of
    // it, yet the result is still the full 30 source rows.
    EXPECT_EQ(StretchDIBits(dc, -5, -5, 30, 30, 0, 0, 30, 30, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 30);
    ReleaseDC(w, dc);
    // The same 25 is found in the whole window and inside the clip, so no pixel outside the clip
    // was touched.
    EXPECT_EQ(count(w, RECT{0, 0, 20, 20}, RGB(1, 2, 3)), 25);
    EXPECT_EQ(count(w, RECT{5, 5, 10, 10}, RGB(1, 2, 3)), 25);
}

TEST_F(StretchDib, RefusesWhatItCannotDrawAndDrawsNothing) {
    HWND w = window(0, 0, 20, 20);
    drv.pump();
    std::vector<uint32_t> bits(16, Bgrx(7, 7, 7));
    const BITMAPINFO good = TopDown(4, 4);
    BITMAPINFO bottom_up = good;
    bottom_up.bmiHeader.biHeight = 4;
    BITMAPINFO rgb24 = good;
    rgb24.bmiHeader.biBitCount = 24;
    BITMAPINFO packed = good;
    packed.bmiHeader.biCompression = 3;
    // Each row of the table spoils one thing in an otherwise drawable call, so a failure points at
    // one check. For example, "source past the bottom" asks for 2 rows from row 3 of a picture
    // that has rows 0 to 3.
    struct Case {
        const char* what;
        const BITMAPINFO* info;
        const void* bits;
        int x_src, y_src, src_w, src_h, dest_w, dest_h;
        UINT usage;
        DWORD rop;
    };
    const Case cases[] = {
        {"bottom-up", &bottom_up, bits.data(), 0, 0, 4, 4, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"24-bit", &rgb24, bits.data(), 0, 0, 4, 4, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"bit fields", &packed, bits.data(), 0, 0, 4, 4, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"no bits", &good, nullptr, 0, 0, 4, 4, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"no header", nullptr, bits.data(), 0, 0, 4, 4, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"source past the right", &good, bits.data(), 1, 0, 4, 4, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"source past the bottom", &good, bits.data(), 0, 3, 4, 2, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"negative source", &good, bits.data(), -1, 0, 2, 2, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"mirrored", &good, bits.data(), 0, 0, 4, 4, -4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"empty source", &good, bits.data(), 0, 0, 0, 4, 4, 4, DIB_RGB_COLORS, SRCCOPY},
        {"palette colours", &good, bits.data(), 0, 0, 4, 4, 4, 4, 1, SRCCOPY},
        {"other operation", &good, bits.data(), 0, 0, 4, 4, 4, 4, DIB_RGB_COLORS, 0x00EE0086},
    };
    HDC dc = GetDC(w);
    for (const Case& c : cases)
        EXPECT_EQ(StretchDIBits(dc, 0, 0, c.dest_w, c.dest_h, c.x_src, c.y_src, c.src_w, c.src_h, c.bits, c.info,
                                c.usage, c.rop),
                  0)
            << c.what;
    ReleaseDC(w, dc);
    // Checked once after the whole table: a call that returned 0 but had drawn part of the picture
    // would leave fewer than 400 white pixels.
    EXPECT_EQ(count(w, RECT{0, 0, 20, 20}, white), 400);
    EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 4, 4, 0, 0, 4, 4, bits.data(), &good, DIB_RGB_COLORS, SRCCOPY), 0);
}

} // namespace

namespace {

// A memory bitmap read back: what was drawn into it, in the order
// StretchDIBits takes, so that a picture can go through a bitmap and back.
TEST_F(StretchDib, BitmapBitsReadBackWhatWasDrawnInTheirOrder) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 3);
    // The bitmap selected before is kept, because the new one has to be taken out of the DC again
    // before it is deleted.
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH red = CreateSolidBrush(RGB(200, 10, 20));
    // Right and bottom are exclusive, so the cell is two pixels, (1, 1) and (2, 1).
    const RECT cell{1, 1, 3, 2};
    FillRect(memory, &cell, red);
    // The filler differs from both expected colours, so a pixel that GetBitmapBits left unwritten
    // is noticed.
    std::vector<uint32_t> bits(12, 0x12345678);
    // 4 by 3 pixels of 4 bytes make 48.
    EXPECT_EQ(GetBitmapBits(bitmap, LONG(bits.size() * 4), bits.data()), 48);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x < 3 && y == 1;
            // RGB(200, 10, 20) reads back as 0xC80A14, red in the high byte and blue in the low
            // one, whereas a COLORREF has them the other way round. The top byte is masked off and
            // so is not checked. Pixels that were not drawn read as 0.
            EXPECT_EQ(bits[std::size_t(y) * 4 + std::size_t(x)] & 0xFFFFFF, inside ? 0xC80A14u : 0u) << x << "," << y;
        }
    // A short buffer gets what fits, and nothing past it.
    std::vector<uint32_t> two(3, 0x12345678);
    // Eight bytes are two pixels, so the third element must keep its filler.
    EXPECT_EQ(GetBitmapBits(bitmap, 8, two.data()), 8);
    EXPECT_EQ(two[2], 0x12345678u);
    EXPECT_EQ(GetBitmapBits(bitmap, -1, two.data()), 0);
    EXPECT_EQ(GetBitmapBits(bitmap, 8, nullptr), 0);
    EXPECT_EQ(GetBitmapBits(nullptr, 8, two.data()), 0);
    SelectObject(memory, old);
    DeleteObject(red);
    DeleteObject(bitmap);
    // A deleted bitmap's handle must yield 0 bytes, not its former pixels.
    EXPECT_EQ(GetBitmapBits(bitmap, 8, two.data()), 0);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

} // namespace
