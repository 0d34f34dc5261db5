// Polygons: the fill by the poly fill mode with the selected brush and the
// closed outline with the selected pen; and a layered window's colour key
// in the composed snapshot.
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

// Draws polygons, rounded rectangles and shapes in the DC's own colours, then reads single pixels
// to tell fill, outline and background apart. Two tests turn to layered windows instead: one looks
// at pixels of the composed snapshot, the other at the key and alpha stored with the window. Where
// a test selects a brush or pen that it made, it releases the DC before it deletes them.
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF red = RGB(255, 0, 0);

using Polygons = PaintTest;

TEST_F(Polygons, FillWithTheBrushAndOutlineWithThePen) {
    HWND w = window(0, 0, 60, 60);
    drv.pump();
    HDC dc = GetDC(w);
    HBRUSH fill = CreateSolidBrush(black);
    HPEN edge = CreatePen(PS_SOLID, 1, red);
    SelectObject(dc, fill);
    SelectObject(dc, edge);
    // The first point is not repeated at the end. The left edge, from (10, 40) back to (10, 10),
    // is the one Polygon has to close itself, and pixel (10, 25) checks it.
    const POINT square[] = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
    EXPECT_TRUE(Polygon(dc, square, 4));
    ReleaseDC(w, dc);
    DeleteObject(fill);
    DeleteObject(edge);
    EXPECT_EQ(black, pixel(w, 25, 25));
    EXPECT_EQ(red, pixel(w, 10, 25)); // the outline on the left edge
    EXPECT_EQ(red, pixel(w, 25, 10));
    EXPECT_EQ(white, pixel(w, 5, 5));
    EXPECT_EQ(white, pixel(w, 50, 50));
}

// A rounded rectangle: filled and outlined like a polygon, its corners cut
// round; and an inverted rectangle turns each colour into its complement.
TEST_F(Polygons, ARoundedRectangleLeavesItsCornersAndInvertingFlipsColours) {
    HWND w = window(0, 0, 60, 60);
    drv.pump();
    HDC dc = GetDC(w);
    HBRUSH fill = CreateSolidBrush(black);
    HPEN edge = CreatePen(PS_SOLID, 1, red);
    SelectObject(dc, fill);
    SelectObject(dc, edge);
    EXPECT_TRUE(RoundRect(dc, 10, 10, 40, 40, 8, 8));
    // Left and right are both 10, so the rectangle has no width and the call reports failure.
    EXPECT_FALSE(RoundRect(dc, 10, 10, 10, 40, 8, 8)) << "empty";
    EXPECT_EQ(black, pixel(w, 25, 25));
    EXPECT_EQ(red, pixel(w, 10, 25)) << "the outline on the left edge";
    // The right side is exclusive: with right = 40 the outline's last column is 39, and (40, 25)
    // below is still background.
    EXPECT_EQ(red, pixel(w, 39, 25)) << "and on the right, inside the rectangle";
    EXPECT_EQ(white, pixel(w, 10, 10)) << "a round corner leaves the corner pixel";
    EXPECT_EQ(white, pixel(w, 40, 25));
    // Lies wholly inside the black fill, clear of the outline, so (25, 25) flips to white while
    // the outline at (25, 10) keeps its red.
    const RECT part{20, 20, 30, 30};
    EXPECT_TRUE(InvertRect(dc, &part));
    EXPECT_EQ(white, pixel(w, 25, 25));
    EXPECT_EQ(red, pixel(w, 25, 10)) << "outside stays";
    // One pixel wide and two high: it covers only x = 10 at y = 24 and 25, a piece of the red left
    // outline.
    const RECT edge_part{10, 24, 11, 26};
    EXPECT_TRUE(InvertRect(dc, &edge_part));
    EXPECT_EQ(RGB(0, 255, 255), pixel(w, 10, 25)) << "red turns cyan";
    ReleaseDC(w, dc);
    DeleteObject(fill);
    DeleteObject(edge);
}

TEST_F(Polygons, TheFillModeDecidesAboutTwiceEnclosedParts) {
    // A path around the square twice: even-odd leaves it empty, winding fills it.
    const POINT twice[] = {{10, 10}, {40, 10}, {40, 40}, {10, 40}, {10, 10}, {40, 10}, {40, 40}, {10, 40}};
    struct mode_case {
        int mode;
        COLORREF inside;
    };
    // Each mode gets a new window, so the second case starts from an unpainted background and a
    // new DC with the default fill mode.
    for (const mode_case c : {mode_case{ALTERNATE, white}, {WINDING, black}}) {
        HWND w = window(0, 0, 60, 60);
        drv.pump();
        HDC dc = GetDC(w);
        HBRUSH fill = CreateSolidBrush(black);
        SelectObject(dc, fill);
        // The call returns the mode it replaces. The first call thus shows that a new DC starts
        // with ALTERNATE, and the second that the first one took effect.
        EXPECT_EQ(ALTERNATE, SetPolyFillMode(dc, c.mode));
        EXPECT_EQ(c.mode, SetPolyFillMode(dc, c.mode));
        Polygon(dc, twice, 8);
        ReleaseDC(w, dc);
        DeleteObject(fill);
        // A line from (25, 25) outwards crosses two edges that lie on each other. Two is even, so
        // ALTERNATE counts the point as outside; both edges run the same way, so the winding count
        // is 2, not zero, and WINDING fills it.
        EXPECT_EQ(c.inside, pixel(w, 25, 25)) << c.mode;
        DestroyWindow(w);
    }
    HDC screen = GetDC(nullptr);
    // 7 is neither of the two modes. The result 0 cannot be mistaken for a previous mode, since
    // ALTERNATE is 1 and WINDING is 2.
    EXPECT_EQ(0, SetPolyFillMode(screen, 7));
    ReleaseDC(nullptr, screen);
    EXPECT_FALSE(Polygon(nullptr, twice, 8));
}

TEST_F(Polygons, ALayeredWindowsKeyColourIsSeeThroughInTheSnapshot) {
    constexpr COLORREF key = 0xC0FFEE;
    HWND below = window(0, 0, 40, 40);
    HWND above = CreateWindowEx(WS_EX_LAYERED, ui::test::painting_class(), "", WS_POPUP | WS_VISIBLE, 10, 10,
                                20, 20, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(SetLayeredWindowAttributes(above, key, 0, LWA_COLORKEY));
    EXPECT_FALSE(SetLayeredWindowAttributes(below, key, 0, LWA_COLORKEY)); // not layered
    // Puts the layered window on top of the other in the composition. The zero position and size
    // are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    SetWindowPos(above, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    drv.pump();
    HDC dc = GetDC(above);
    HBRUSH k = CreateSolidBrush(key);
    HBRUSH b = CreateSolidBrush(black);
    // The key colour fills the whole window first and black then covers the middle, which leaves a
    // ring of key colour five pixels wide.
    RECT all{0, 0, 20, 20}, middle{5, 5, 15, 15};
    FillRect(dc, &all, k);
    FillRect(dc, &middle, b);
    ReleaseDC(above, dc);
    DeleteObject(k);
    DeleteObject(b);
    const std::string path = drv.snapshot(nullptr, "Polygons.LayeredKey");
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromBytes(bytes.data(), bytes.size()));
    // FromBytes hands out an Image, but GetPixel needs a Bitmap. The cast gives null if the
    // snapshot did not decode to one, and the assertion then ends the test before the pointer is
    // used.
    auto* bitmap = dynamic_cast<Gdiplus::Bitmap*>(image.get());
    ASSERT_NE(nullptr, bitmap);
    auto at = [&](int x, int y) {
        Gdiplus::Color c;
        bitmap->GetPixel(x, y, &c);
        // Drops the alpha byte, so that only red, green and blue are compared.
        return c.GetValue() & 0xFFFFFFu;
    };
    // The upper window sits at (10, 10), so snapshot pixel (12, 12) is its own (2, 2), in the key
    // ring, and (20, 20) is its (10, 10), in the black middle.
    EXPECT_EQ(0xFFFFFFu, at(12, 12)); // the key shows the window below
    EXPECT_EQ(0x000000u, at(20, 20)); // the marker's own pixels stay
}

TEST_F(Polygons, LayeredAttributesKeepWhatTheirFlagsNameAndRefuseOtherFlags) {
    constexpr COLORREF key = 0xC0FFEE;
    HWND w = CreateWindowEx(WS_EX_LAYERED, ui::test::painting_class(), "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20,
                            nullptr, nullptr, nullptr, nullptr);
    struct row {
        DWORD flags;
        BOOL ok;
        // Wider than a COLORREF, so that -1 can stand for no key without colliding with a colour.
        int64_t key;
        BYTE alpha;
    };
    // Each row starts from the state the one above left.
    const row rows[] = {
        {LWA_COLORKEY, TRUE, key, 255},
        {LWA_ALPHA, TRUE, -1, 128}, // the key is off again
        {LWA_COLORKEY | LWA_ALPHA, TRUE, key, 128},
        {0, FALSE, key, 128},
        {LWA_COLORKEY | 4, FALSE, key, 128},
    };
    for (const row& r : rows) {
        // Key and alpha 128 are passed for every row, whatever the flags. The first row still
        // expects alpha 255, as LWA_ALPHA is not set there; the last two expect no change at all,
        // even though one of them also carries a valid flag.
        EXPECT_EQ(r.ok, SetLayeredWindowAttributes(w, key, 128, r.flags)) << r.flags;
        EXPECT_EQ(r.key, ui::detail::live(w)->color_key) << r.flags;
        EXPECT_EQ(r.alpha, ui::detail::live(w)->layered_alpha) << r.flags;
    }
    DestroyWindow(w);
}

} // namespace

namespace {

using ui::test::PaintTest;
using DcBrush = PaintTest;

// The colour belongs to the DC, not to the brush: one stock handle fills in red and then frames in
// blue. The setters return the colour they replace, and the test uses that to read the DC's state.
TEST_F(DcBrush, TheDcBrushAndPenDrawInTheDcsColours) {
    using namespace ui;
    HWND w = window(0, 0, 60, 60);
    drv.pump();
    HDC dc = GetDC(w);
    HBRUSH dcBrush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    ASSERT_NE(nullptr, dcBrush);
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(RGB(255, 255, 255), SetDCBrushColor(dc, RGB(255, 0, 0))); // white in a new DC
    FillRect(dc, &r, dcBrush);
    const int saved = SaveDC(dc);
    EXPECT_EQ(RGB(255, 0, 0), SetDCBrushColor(dc, RGB(0, 0, 255)));
    RECT s{10, 0, 20, 10};
    FrameRect(dc, &s, dcBrush);
    RestoreDC(dc, saved);
    // Setting red again also leaves the DC brush in the colour that the polygon's inside is
    // checked for.
    EXPECT_EQ(RGB(255, 0, 0), SetDCBrushColor(dc, RGB(255, 0, 0))); // the saved state came back
    // A polygon with the DC brush and pen.
    SelectObject(dc, dcBrush);
    SelectObject(dc, GetStockObject(DC_PEN));
    EXPECT_EQ(RGB(0, 0, 0), SetDCPenColor(dc, RGB(0, 255, 0)));
    const POINT square[] = {{30, 30}, {50, 30}, {50, 50}, {30, 50}};
    Polygon(dc, square, 4);
    ReleaseDC(w, dc);
    EXPECT_TRUE(DeleteObject(dcBrush)); // a stock object stays
    EXPECT_EQ(RGB(255, 0, 0), pixel(w, 5, 5));
    // The frame's left column is x = 10, just past the red square, whose right side 10 is
    // exclusive.
    EXPECT_EQ(RGB(0, 0, 255), pixel(w, 10, 5));
    EXPECT_EQ(RGB(255, 255, 255), pixel(w, 15, 5)); // inside the frame: the background
    EXPECT_EQ(RGB(255, 0, 0), pixel(w, 40, 40));
    EXPECT_EQ(RGB(0, 255, 0), pixel(w, 30, 40));
    EXPECT_EQ(CLR_INVALID, SetDCBrushColor(nullptr, RGB(1, 2, 3)));
}

} // namespace
