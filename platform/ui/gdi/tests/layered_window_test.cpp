// Layered windows given their pixels whole: per-pixel and constant alpha
// blended with the windows below in the composed snapshot, the window's
// own painting left out, and the calls it refuses.
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

using LayeredPixels = PaintTest;

// The snapshot's pixel as 0xAARRGGBB.
struct snapshot_image {
    std::unique_ptr<Gdiplus::Image> image;
    // Takes the path that the driver's snapshot call returns and decodes the file through the GDI+
    // subset. The extra parentheses around the first iterator keep the line from being read as a
    // function declaration.
    explicit snapshot_image(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        image.reset(Gdiplus::Image::FromBytes(bytes.data(), bytes.size()));
    }
    uint32_t at(int x, int y) const {
        Gdiplus::Color c;
        static_cast<Gdiplus::Bitmap*>(image.get())->GetPixel(x, y, &c);
        return c.GetValue();
    }
};

// A memory DC over a DIB section of width x height, every pixel p
// (premultiplied 0xAARRGGBB); the caller deletes both.
struct dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    // Leaves bits null when the section can't be made, so a test can check it before it writes
    // pixels.
    dib(int width, int height, uint32_t p) {
        BITMAPINFO info;
        info.bmiHeader.biWidth = width;
        // A negative height asks for rows from top to bottom, so pixel (x, y) is bits[y * width +
        // x].
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biBitCount = 32;
        void* b = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &b, nullptr, 0);
        bits = static_cast<uint32_t*>(b);
        if (bits) std::fill(bits, bits + static_cast<size_t>(width) * height, p);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
    }
    ~dib() {
        // The DC goes first: a bitmap can't be deleted while it is selected into one. As the
        // destructor frees both handles, a dib must not be copied.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

// Visible and without a parent, so its coordinates are those of the screen and the snapshot can be
// read at the same places.
HWND layered(int x, int y, int width, int height) {
    return CreateWindowEx(WS_EX_LAYERED, ui::test::painting_class(), "", WS_POPUP | WS_VISIBLE, x, y, width,
                          height, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(LayeredPixels, PerPixelAndConstantAlphaBlendWithTheWindowBelow) {
    // A white window below; above it rows of red at alpha 255, 128 and 0
    // (premultiplied), given with a constant alpha of 255 and then 128.
    window(0, 0, 40, 40);
    HWND above = layered(0, 0, 10, 10);
    // Keeps the layered window above the white one; the flags leave its place and size alone, and
    // those are changed by UpdateLayeredWindow later.
    SetWindowPos(above, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    drv.pump();
    dib source(30, 3, 0);
    ASSERT_NE(nullptr, source.bits);
    for (int x = 0; x < 30; ++x) {
        source.bits[x] = 0xFFFF0000u;
        // Premultiplied: red at alpha 128 is stored with a red of 0x80, not 0xFF. The three rows
        // start at 0, 30 and 60 because the picture is 30 pixels wide.
        source.bits[30 + x] = 0x80800000u;
        source.bits[60 + x] = 0u;
    }
    const POINT at{5, 5};
    const SIZE size{30, 3};
    const POINT from{0, 0};
    struct row {
        BYTE constant;
        uint32_t opaque, half, clear;
    };
    // White under red: alpha 128 gives 0x80 of red plus 0x7F of white.
    const row rows[] = {
        {255, 0xFFFF0000u, 0xFFFF7F7Fu, 0xFFFFFFFFu},
        {128, 0xFFFF7F7Fu, 0xFFFFBFBFu, 0xFFFFFFFFu},
    };
    for (const row& r : rows) {
        BLENDFUNCTION blend;
        blend.SourceConstantAlpha = r.constant;
        blend.AlphaFormat = AC_SRC_ALPHA;
        ASSERT_TRUE(UpdateLayeredWindow(above, nullptr, &at, &size, source.dc, &from, 0, &blend, ULW_ALPHA));
        RECT placed;
        GetWindowRect(above, &placed);
        // The window was made 10x10 at (0, 0); the same call that gives the pixels moves it to (5,
        // 5) and makes it 30x3, the size of the picture.
        EXPECT_EQ((RECT{5, 5, 35, 8}), placed);
        drv.pump();
        const snapshot_image shot(drv.snapshot(nullptr, "LayeredPixels.Alpha"));
        ASSERT_NE(nullptr, shot.image);
        auto near = [](uint32_t a, uint32_t b) {
            for (int s = 0; s < 32; s += 8)
                if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 1) return false;
            return true;
        };
        EXPECT_PRED2(near, r.opaque, shot.at(20, 5)) << int(r.constant);
        EXPECT_PRED2(near, r.half, shot.at(20, 6)) << int(r.constant);
        EXPECT_PRED2(near, r.clear, shot.at(20, 7)) << int(r.constant);
        EXPECT_EQ(0xFFFFFFFFu, shot.at(20, 9)); // below the layered window
    }
}

TEST_F(LayeredPixels, WithoutSourceAlphaTheWindowIsOpaqueOrEvenlyBlended) {
    window(0, 0, 20, 20);
    HWND above = layered(0, 0, 20, 20);
    SetWindowPos(above, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    drv.pump();
    // Pixels with alpha 0 still count as opaque when the blend does not
    // read the source's alpha.
    dib source(20, 20, 0x000000FFu);
    BLENDFUNCTION blend;
    blend.SourceConstantAlpha = 128;
    // Null for position and size keeps the window where it is. The blend gives 128 of blue over
    // 127 of white, so blue is 255 and red and green are 0x7F.
    ASSERT_TRUE(
        UpdateLayeredWindow(above, nullptr, nullptr, nullptr, source.dc, nullptr, 0, &blend, ULW_ALPHA));
    drv.pump();
    EXPECT_EQ(0xFF7F7FFFu, snapshot_image(drv.snapshot()).at(10, 10));
    // The constant alpha of the call before must not linger: the same pixels now cover the white
    // window completely.
    ASSERT_TRUE(
        UpdateLayeredWindow(above, nullptr, nullptr, nullptr, source.dc, nullptr, 0, nullptr, ULW_OPAQUE));
    drv.pump();
    EXPECT_EQ(0xFF0000FFu, snapshot_image(drv.snapshot()).at(10, 10));
}

TEST_F(LayeredPixels, GivenPixelsAreNotPaintedOverUntilAttributesAreSetAgain) {
    HWND w = layered(0, 0, 10, 10);
    int paints = 0;
    // Registered before the first pump, so the window's first painting is counted too. It paints
    // black, which can't be mistaken for the green given later.
    ui::test::painters()[w] = [&](HWND, HDC dc, const PAINTSTRUCT&) {
        ++paints;
        RECT all{0, 0, 10, 10};
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &all, b);
        DeleteObject(b);
    };
    drv.pump();
    // The baseline: later checks compare with this count, so it doesn't matter how often the
    // window was painted up to here.
    const int before = paints;
    dib source(10, 10, 0xFF00FF00u);
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, nullptr, source.dc, nullptr, 0, nullptr, 0));
    // Asks for a repaint, which the pump would normally deliver to the painter. Both the unchanged
    // count and the green pixel show that the given pixels stand.
    InvalidateRect(w, nullptr, TRUE);
    drv.pump();
    EXPECT_EQ(before, paints);
    EXPECT_EQ(RGB(0, 255, 0), pixel(w, 5, 5));
    // Back to a window painted by its messages.
    ASSERT_TRUE(SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA));
    drv.pump();
    // No new invalidation is made here, so setting the attributes must itself bring the painting
    // back.
    EXPECT_GT(paints, before);
    EXPECT_EQ(RGB(0, 0, 0), pixel(w, 5, 5));
}

TEST_F(LayeredPixels, RefusesWhatItCannotShow) {
    HWND plain = window(0, 0, 10, 10);
    HWND w = layered(0, 0, 10, 10);
    dib source(10, 10, 0xFF000000u);
    dib small(5, 5, 0xFF000000u);
    BLENDFUNCTION blend;
    BLENDFUNCTION other;
    // The default operation is source-over, whose value is 0, so 1 names another one.
    other.BlendOp = 1;
    const POINT inside{0, 0}, shifted{1, 0};
    struct row {
        const char* what;
        HWND hwnd;
        HDC src;
        const POINT* src_pos;
        const BLENDFUNCTION* blend;
        DWORD flags;
        BOOL ok;
    };
    // Each refused row departs in one point from the last row, "whole", which is accepted, so the
    // refusal has one cause. Shifted by 1, a 10 pixel window would need column 10 of a source that
    // ends at 9. "blending only" comes before "whole", so it is accepted for a window that has not
    // been given pixels yet.
    const row rows[] = {
        {"not layered", plain, source.dc, &inside, &blend, ULW_ALPHA, FALSE},
        {"alpha without blend", w, source.dc, &inside, nullptr, ULW_ALPHA, FALSE},
        {"another blend operation", w, source.dc, &inside, &other, ULW_ALPHA, FALSE},
        {"unknown flag", w, source.dc, &inside, &blend, 8, FALSE},
        {"source smaller than the window", w, small.dc, &inside, &blend, ULW_ALPHA, FALSE},
        {"source shifted past its edge", w, source.dc, &shifted, &blend, ULW_ALPHA, FALSE},
        {"a deleted source", w, reinterpret_cast<HDC>(uintptr_t(12345)), &inside, &blend, ULW_ALPHA, FALSE},
        {"blending only", w, nullptr, nullptr, &blend, ULW_ALPHA, TRUE},
        {"whole", w, source.dc, &inside, &blend, ULW_ALPHA, TRUE},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.ok, UpdateLayeredWindow(r.hwnd, nullptr, nullptr, nullptr, r.src, r.src_pos, 0, r.blend,
                                            r.flags))
            << r.what;
}

TEST_F(LayeredPixels, DibSectionsTakeOnlyTopDownThirtyTwoBitPictures) {
    struct row {
        LONG height;
        WORD bits;
        bool made;
    };
    // The first row is the accepted form; the others change the sign of the height, the depth, or
    // make the height 0.
    const row rows[] = {{-4, 32, true}, {4, 32, false}, {-4, 24, false}, {0, 32, false}};
    for (const row& r : rows) {
        BITMAPINFO info;
        info.bmiHeader.biWidth = 4;
        info.bmiHeader.biHeight = r.height;
        info.bmiHeader.biBitCount = r.bits;
        // Starts as a pointer that isn't null, so the check below proves that a refused call sets
        // it to null and doesn't just leave it.
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(r.made, b != nullptr) << r.height << " " << r.bits;
        EXPECT_EQ(r.made, bits != nullptr) << r.height << " " << r.bits;
        if (b) DeleteObject(b);
    }
}

} // namespace
