// Windows of a program without a display: painted as ever, their pixels kept
// nowhere, their text measured by a fixed cell.
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;

// Runs windows, painting and text measurement on a driver without a display. The first two tests
// look at the backend: painters run as usual, but a store of pixels exists only after keep_pixels
// and a later change of the window. The others measure text through a DC of no window, where fixed
// cells make the expected numbers exact. They build on one another: the cell of a font of height
// -20 is checked first, then used as the unit for line breaking.
class Displayless : public ::testing::Test {
protected:
    // The painters are shared beyond a single test and may capture its locals by reference, so
    // they are dropped here before a later test could call one.
    ~Displayless() override { test::painters().clear(); }
    test::Driver drv{1'000'000, false};
};

TEST_F(Displayless, WindowsArePaintedAndMeasureTextButKeepNoPixels) {
    HWND w = CreateWindowEx(0, test::painting_class(), "", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    int paints = 0;
    test::painters()[w] = [&paints](HWND, HDC dc, const PAINTSTRUCT&) {
        ++paints;
        RECT band{0, 0, 50, 20};
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        RECT text{0, 20, 200, 40};
        DrawText(dc, "Now playing", -1, &text, DT_LEFT | DT_SINGLELINE);
        // Double-buffered, as the views paint: the bitmap holds pixels of
        // its own, and copying it onto the window copies nothing.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 20, 10);
        HGDIOBJ old = SelectObject(mem, bitmap);
        RECT all{0, 0, 20, 10};
        FillRect(mem, &all, GetSysColorBrush(COLOR_BTNFACE));
        // Copies run both ways, so a window without pixels is tried as the destination and then as
        // the source.
        BitBlt(dc, 60, 0, 20, 10, mem, 0, 0, SRCCOPY);
        BitBlt(mem, 0, 0, 20, 10, dc, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
    };
    drv.pump();
    EXPECT_EQ(paints, 1);
    const headless_backend::shown* shown = drv.backend().find(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->visible);
    // The edges are position plus size: 10 + 200 and 10 + 100.
    EXPECT_EQ(shown->rect, (RECT{10, 10, 210, 110}));
    EXPECT_EQ(shown->pixels, nullptr);

    // Only the size changes; growing uncovers new area, which is what brings the further paint.
    SetWindowPos(w, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    EXPECT_GT(paints, 1) << "the uncovered part is painted";
    EXPECT_EQ(drv.backend().store(w), nullptr);

    HDC dc = GetDC(w);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32(dc, "Now playing", 11, &size));
    EXPECT_GT(size.cx, 0);
    EXPECT_GT(size.cy, 0);
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

// One window exists before pixels are asked for and one is made after. The new one has a store
// after its first paint, the old one only once it is resized and painted again.
TEST_F(Displayless, AskedToKeepPixelsWindowsKeepThemFromTheirNextChangeOn) {
    HWND before = CreateWindowEx(0, test::painting_class(), "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    test::painters()[before] = [](HWND, HDC dc, const PAINTSTRUCT&) {
        RECT band{0, 0, 30, 10};
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
    };
    drv.pump();
    EXPECT_EQ(drv.backend().store(before), nullptr);

    drv.backend().keep_pixels();
    EXPECT_TRUE(drv.backend().shows_pixels());
    HWND after = CreateWindowEx(0, test::painting_class(), "", WS_POPUP | WS_VISIBLE, 200, 0, 100, 50, nullptr,
                                nullptr, nullptr, nullptr);
    test::painters()[after] = test::painters()[before];
    drv.pump();
    auto store = drv.backend().store(after);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->width, 100);
    ASSERT_EQ(store->height, 50);
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    // COLORREF keeps red in its lowest byte, while the store keeps blue there and alpha at the
    // top, so the channels are repacked instead of compared directly.
    const uint32_t painted = 0xFF000000u | uint32_t(GetRValue(highlight)) << 16 | uint32_t(GetGValue(highlight)) << 8 |
                             GetBValue(highlight);
    // Row 5, column 5 lies inside the 30 by 10 band; the next sample, row 40 and column 80, lies
    // outside it.
    EXPECT_EQ(store->pixels[5 * 100 + 5], painted);
    EXPECT_EQ(store->pixels[40 * 100 + 80], 0xFFFFFFFFu) << "white where nothing was painted";

    // The older window has its pixels once it changes, and is painted anew.
    SetWindowPos(before, nullptr, 0, 0, 120, 50, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(before, nullptr, TRUE);
    drv.pump();
    store = drv.backend().store(before);
    ASSERT_NE(store, nullptr);
    // Rows are now 120 pixels long, so the same point has index 605 instead of 505.
    EXPECT_EQ(store->pixels[5 * 120 + 5], painted);
    DestroyWindow(before);
    DestroyWindow(after);
}

// A font made on the thread is a cell: 0.93 em above the base line, 0.24
// below, 0.55 wide, whole pixels rounded out.
HFONT cell_font(LONG height) {
    LOGFONT lf{};
    lf.lfHeight = height;
    return CreateFontIndirect(&lf);
}

TEST_F(Displayless, FontsAreCellsOfTheirSize) {
    HDC dc = GetDC(nullptr);
    // Height -20 gives 18.6, 4.8 and 11, so 19, 5 and 11. At -11 the ascent 10.23 goes up to 11,
    // but the width 6.05 is expected as 6. A cell height of 24 fits an em of 20 exactly, as 21
    // would need 20 + 6. For 1 no em fits, and the smallest still gives a cell two pixels high.
    struct row {
        LONG height;
        LONG ascent, descent, average;
    } const rows[] = {
        {-20, 19, 5, 11},
        {-11, 11, 3, 6},
        // A cell height: the largest em whose rounded cell fits it.
        {24, 19, 5, 11},
        {1, 1, 1, 1},
    };
    for (const row& r : rows) {
        HFONT font = cell_font(r.height);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
        EXPECT_EQ(tm.tmAscent, r.ascent) << r.height;
        EXPECT_EQ(tm.tmDescent, r.descent) << r.height;
        EXPECT_EQ(tm.tmHeight, r.ascent + r.descent) << r.height;
        EXPECT_EQ(tm.tmAveCharWidth, r.average) << r.height;
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ReleaseDC(nullptr, dc);
}

// A start that began measuring the dialog font but ended up without a
// display: the stock font is a cell all the same.
TEST_F(Displayless, TheStockFontStaysACellWhenTheDialogFontWasMeasuredAhead) {
    start_font_library();
    HDC dc = GetDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    // The same numbers as a font of height -11, so the stock font follows the cell rule too.
    EXPECT_EQ(tm.tmAscent, 11);
    EXPECT_EQ(tm.tmDescent, 3);
    EXPECT_EQ(tm.tmAveCharWidth, 6);
    // A cell per character, whatever the character: no face measured it.
    SIZE narrow{}, wide{};
    ASSERT_TRUE(GetTextExtentPoint32(dc, "iiiiii", 6, &narrow));
    ASSERT_TRUE(GetTextExtentPoint32(dc, "WWWWWW", 6, &wide));
    // Letters of very different width in a real face come out equal here.
    EXPECT_EQ(narrow.cx, 6 * 6);
    EXPECT_EQ(wide.cx, 6 * 6);
    ReleaseDC(nullptr, dc);
}

TEST_F(Displayless, TextIsACellPerCharacterInLinesOfItsHeight) {
    HDC dc = GetDC(nullptr);
    HFONT font = cell_font(-20);
    HGDIOBJ old = SelectObject(dc, font);
    // The average width and the height, 19 + 5, of a font of height -20 as the previous tests
    // expect them.
    const int cell = 11;
    const int line = 24;

    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(dc, "Now playing", 11, &size));
    EXPECT_EQ(size.cx, 11 * cell);
    EXPECT_EQ(size.cy, line);
    // The length passed counts bytes, five here, while the width counts the four characters they
    // encode.
    ASSERT_TRUE(GetTextExtentPoint32(dc, "Caf\xC3\xA9", 5, &size));
    EXPECT_EQ(size.cx, 4 * cell) << "a character of two bytes is one cell";

    // At 8 cells "one two" fits and "three" wraps, so the widest line is 7. DT_SINGLELINE
    // overrides wrapping, and a newline then takes a cell of its own. A word longer than the line
    // is split: 4 + 4 + 2. A carriage return with its newline is one break. The prefix sign takes
    // no cell unless DT_NOPREFIX is set, and empty text still counts as one line.
    struct row {
        const char* text;
        UINT format;
        int width; // of the rectangle, in cells
        int lines;
        int widest; // in cells
    } const rows[] = {
        {"one two three", DT_WORDBREAK, 8, 2, 7},
        {"one two three", DT_WORDBREAK, 13, 1, 13},
        {"one two three", DT_SINGLELINE | DT_WORDBREAK, 8, 1, 13},
        {"abcdefghij", DT_WORDBREAK, 4, 3, 4},
        {"a\nbb\r\nccc", 0, 1, 3, 3},
        {"a\nbb", DT_SINGLELINE, 1, 1, 4},
        {"&Open", 0, 1, 1, 4},
        {"&Open", DT_NOPREFIX, 1, 1, 5},
        {"", 0, 1, 1, 0},
    };
    for (const row& r : rows) {
        // The height starts at zero, so the bottom checked below must come from the call. The
        // width is the limit for wrapping and is then replaced by the widest line: 88 pixels
        // become 77 in the first row.
        RECT rect{10, 20, 10 + r.width * cell, 20};
        EXPECT_EQ(DrawText(dc, r.text, -1, &rect, r.format | DT_CALCRECT), r.lines * line) << r.text;
        EXPECT_EQ(rect.right - rect.left, r.widest * cell) << r.text;
        EXPECT_EQ(rect.bottom - rect.top, r.lines * line) << r.text;
        // Drawing must report the same height as measuring, or a caller that sizes a rectangle
        // first would lose lines.
        RECT drawn{10, 20, 10 + r.width * cell, 400};
        EXPECT_EQ(DrawText(dc, r.text, -1, &drawn, r.format), r.lines * line) << r.text;
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
}

} // namespace
