// Fills, frames, focus rectangles, gradients and blits, checked pixel by
// pixel in a real window's backing store.
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Draws a shape or a blit into a small window and compares the backing store's pixels with the
// expected colours, mostly at the first pixel inside an edge and the first one outside. Counts
// over an area catch stray pixels that single probes would miss. Most tests draw through GetDC
// after a pump, while the double-buffering test draws from the window's paint callback, which the
// pump itself runs. The blit tests add a memory DC as the source.
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF red = RGB(255, 0, 0);

using Shapes = PaintTest;

TEST_F(Shapes, FillRectCoversRightAndBottomExclusive) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    HBRUSH brush = CreateSolidBrush(red);
    RECT r{10, 10, 20, 20};
    EXPECT_EQ(FillRect(dc, &r, brush), 1);
    ReleaseDC(w, dc);
    DeleteObject(brush);
    EXPECT_EQ(pixel(w, 10, 10), red);
    EXPECT_EQ(pixel(w, 19, 19), red);
    EXPECT_EQ(pixel(w, 20, 20), white);
    EXPECT_EQ(pixel(w, 20, 10), white);
    EXPECT_EQ(pixel(w, 10, 20), white);
    EXPECT_EQ(pixel(w, 9, 9), white);
    // Columns and rows 10 to 19 make 100 pixels; a fill that took in the right and bottom edges
    // would make 11 x 11 = 121.
    EXPECT_EQ(count(w, RECT{0, 0, 40, 40}, red), 100);
}

TEST_F(Shapes, SystemColourIndexPlusOneIsABrush) {
    HWND w = window(0, 0, 20, 20);
    drv.pump();
    HDC dc = GetDC(w);
    RECT r{0, 0, 5, 5};
    // A system colour index plus one can be passed in place of a brush handle. The one added keeps
    // index 0 apart from a null handle.
    EXPECT_EQ(FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1))), 1);
    RECT s{5, 5, 10, 10};
    EXPECT_EQ(FillRect(dc, &s, GetSysColorBrush(COLOR_BTNSHADOW)), 1);
    ReleaseDC(w, dc);
    EXPECT_EQ(pixel(w, 2, 2), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(pixel(w, 7, 7), GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(Shapes, FrameRectIsOnePixelInsideTheRectangle) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    HBRUSH brush = CreateSolidBrush(red);
    // Right and bottom are exclusive, so the frame's last column is 14 and its last row 11, as the
    // loops below expect.
    RECT r{5, 5, 15, 12};
    EXPECT_EQ(FrameRect(dc, &r, brush), 1);
    ReleaseDC(w, dc);
    DeleteObject(brush);
    for (int x = 5; x < 15; ++x) {
        EXPECT_EQ(pixel(w, x, 5), red) << x;
        EXPECT_EQ(pixel(w, x, 11), red) << x;
    }
    for (int y = 5; y < 12; ++y) {
        EXPECT_EQ(pixel(w, 5, y), red) << y;
        EXPECT_EQ(pixel(w, 14, y), red) << y;
    }
    // What the frame encloses is x 6 to 13 and y 6 to 10, and all 40 of those pixels keep the
    // background.
    EXPECT_EQ(count(w, RECT{6, 6, 14, 11}, white), 8 * 5);
    EXPECT_EQ(pixel(w, 15, 5), white);
    EXPECT_EQ(pixel(w, 5, 12), white);
}

TEST_F(Shapes, FocusRectangleTwiceRestoresThePixels) {
    HWND w = window(0, 0, 30, 30);
    drv.pump();
    HDC dc = GetDC(w);
    // Colours the upper half only, so the focus frame crosses both green and white pixels and has
    // to restore both.
    RECT stripe{0, 0, 30, 15};
    HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
    FillRect(dc, &stripe, brush);
    DeleteObject(brush);
    // A copy, not a reference: the store itself changes with the drawing that follows.
    auto before = *drv.backend().store(w);
    RECT r{3, 3, 25, 25};
    EXPECT_TRUE(DrawFocusRect(dc, &r));
    const auto once = *drv.backend().store(w);
    EXPECT_NE(once.pixels, before.pixels);
    // Inverted: a white pixel of the frame turned black, or its neighbour did.
    EXPECT_TRUE(pixel(w, 4, 24) == RGB(0, 0, 0) || pixel(w, 3, 24) == RGB(0, 0, 0));
    EXPECT_EQ(pixel(w, 10, 10), RGB(10, 200, 30)); // inside untouched
    // Drawing inverts the pixels, so the same rectangle drawn again cancels the first. That holds
    // only because nothing else is drawn in between.
    EXPECT_TRUE(DrawFocusRect(dc, &r));
    ReleaseDC(w, dc);
    EXPECT_EQ(drv.backend().store(w)->pixels, before.pixels);
}

TEST_F(Shapes, VerticalGradientRunsFromTopColourToBottomColour) {
    // A height of 101 makes row 100 the last and row 50 the exact middle.
    HWND w = window(0, 0, 20, 101);
    drv.pump();
    HDC dc = GetDC(w);
    TRIVERTEX v[2];
    v[0].x = 0;
    v[0].y = 0;
    // Vertex colours have 16 bits a channel with the 8-bit value in the high byte, so 0xFF00 comes
    // out as 255.
    v[0].Red = 0xFF00;
    v[1].x = 20;
    v[1].y = 101;
    v[1].Blue = 0xFF00;
    GRADIENT_RECT g{0, 1};
    EXPECT_TRUE(GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V));
    ReleaseDC(w, dc);
    EXPECT_EQ(pixel(w, 5, 0), RGB(255, 0, 0));
    EXPECT_EQ(pixel(w, 5, 100), RGB(0, 0, 255));
    const COLORREF mid = pixel(w, 5, 50);
    // Halfway between 255 and 0 is 127.5; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(GetRValue(mid), 128, 2);
    EXPECT_NEAR(GetBValue(mid), 128, 2);
    EXPECT_EQ(GetGValue(mid), 0);
    // Every column of a row has the same colour.
    EXPECT_EQ(pixel(w, 0, 30), pixel(w, 19, 30));
}

TEST_F(Shapes, GradientWithAVertexOutOfRangeFails) {
    HWND w = window(0, 0, 20, 20);
    drv.pump();
    HDC dc = GetDC(w);
    TRIVERTEX v[2];
    // Names vertices 0 and 2, but an array of two ends at index 1.
    GRADIENT_RECT g{0, 2};
    EXPECT_FALSE(GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V));
    ReleaseDC(w, dc);
}

TEST_F(Shapes, MemoryBitmapBlitsToTheWindow) {
    HWND w = window(0, 0, 40, 40);
    drv.pump();
    HDC dc = GetDC(w);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 10, 8);
    // Kept because the bitmap can be deleted only once the old one is selected again.
    HGDIOBJ old = SelectObject(mem, bmp);
    ASSERT_NE(old, nullptr);
    HBRUSH brush = CreateSolidBrush(red);
    RECT all{0, 0, 10, 8};
    FillRect(mem, &all, brush);
    // Marks one corner in another colour, so that a blit that is shifted or flipped would show.
    RECT corner{0, 0, 2, 2};
    FillRect(mem, &corner, GetSysColorBrush(COLOR_HIGHLIGHT));
    EXPECT_TRUE(BitBlt(dc, 5, 5, 10, 8, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(pixel(w, 5, 5), GetSysColor(COLOR_HIGHLIGHT));
    // Bitmap pixel (2, 2), the first one past the marked corner, moved by the blit's (5, 5). The
    // bitmap's last pixel (9, 7) lands on (14, 12) in the same way.
    EXPECT_EQ(pixel(w, 7, 7), red);
    EXPECT_EQ(pixel(w, 14, 12), red);
    EXPECT_EQ(pixel(w, 15, 12), white);
    EXPECT_EQ(pixel(w, 14, 13), white);
    EXPECT_EQ(pixel(w, 4, 4), white);
    // The bitmap cannot go while selected; after the old one is back it can.
    EXPECT_FALSE(DeleteObject(bmp));
    // SelectObject returns the object it displaces, here the test's own bitmap.
    EXPECT_EQ(SelectObject(mem, old), reinterpret_cast<HGDIOBJ>(bmp));
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteDC(mem));
    DeleteObject(brush);
    ReleaseDC(w, dc);
}

TEST_F(Shapes, DoubleBufferedPaintPutsTheBufferOnScreen) {
    // The callback draws the whole picture into a memory bitmap and copies it to the paint DC in a
    // single blit. It runs when the pump delivers WM_PAINT, so the pixels can be checked only
    // after that.
    HWND w = window(0, 0, 30, 20, WS_POPUP | WS_VISIBLE, nullptr, [](HWND hwnd, HDC dc, const PAINTSTRUCT&) {
        RECT client;
        GetClientRect(hwnd, &client);
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, client.right, client.bottom);
        HGDIOBJ old = SelectObject(mem, bmp);
        FillRect(mem, &client, GetSysColorBrush(COLOR_BTNFACE));
        RECT dot{3, 3, 6, 6};
        FillRect(mem, &dot, GetSysColorBrush(COLOR_HIGHLIGHT));
        BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
        // The order matters: the old bitmap goes back first, since the buffer cannot be deleted
        // while it is selected.
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
    });
    drv.pump();
    EXPECT_EQ(pixel(w, 0, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pixel(w, 4, 4), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(pixel(w, 29, 19), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Shapes, BlitFromAnUnselectedMemoryDcDrawsNothing) {
    HWND w = window(0, 0, 20, 20);
    drv.pump();
    HDC dc = GetDC(w);
    HDC mem = CreateCompatibleDC(nullptr);
    // No bitmap was ever selected into the memory DC, so there is nothing to copy from: the call
    // reports failure and all 20 x 20 = 400 window pixels stay white.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 10, 10, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(count(w, RECT{0, 0, 20, 20}, white), 400);
    DeleteDC(mem);
    ReleaseDC(w, dc);
}

} // namespace
