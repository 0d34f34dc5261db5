// The cell types' answers and fonts, and what they and the shared drawing
// functions paint into a memory DC, light and dark, read back pixel by pixel.
#include "uilib/cell_types.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/core/cursor.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"
#include "platform/ui/theme/classic.h"
#include "uilib/draw.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Checks plain answers by calling the cell types and colour functions directly, and drawings by
// reading pixels. For a drawing, canvas() makes a fresh memory DC, the test paints into it, show()
// copies it to the window and frees it, and the window is then read. Some tests draw a reference
// with theme or classic calls and compare the two pictures, so they need no table of pixels. The
// DC and its bitmap are kept in the fixture, so each canvas() needs its show() before the next.
constexpr COLORREF white = RGB(255, 255, 255);

TEST(CellTypes, AnswersOfTheEightInstances) {
    // One expected answer per question. glyph_hot means that the hot rectangle is only the left
    // square of the cell, and hand that the cursor is the hand rather than null.
    struct row {
        const char* name;
        const cell_type& type;
        const char* theme;
        bool interactive, mouse, clicks, toggle, radio, type_find, glyph_hot, hand, plain;
        LONG role;
        uint32_t edit_flags;
        bool activates;
    };
    // The values go by position, and nine bools stand side by side, so a new field must be put at
    // the same place in each row.
    const row rows[] = {
        {"cellText", cellText, nullptr, false, false, false, false, false, true, false, false, true, 0x22, 0,
         false},
        {"cellMultiLineText", cellMultiLineText, nullptr, false, false, false, false, false, true, false,
         false, false, 0x22, 0, false},
        {"cellLink", cellLink, nullptr, true, false, true, false, false, true, false, true, false, 0x1E, 0,
         false},
        {"cellButtonFlat", cellButtonFlat, "BUTTON", true, false, true, false, false, false, false, false,
         false, 0x2B, 0, false},
        {"cellButtonFlatLarge", cellButtonFlatLarge, "BUTTON", true, false, true, false, false, false, false,
         false, false, 0x2B, 0, false},
        {"cellCheckBox", cellCheckBox, "BUTTON", true, false, false, true, false, true, true, false, false,
         0x2C, 0, false},
        {"cellRadio", cellRadio, "BUTTON", true, false, false, true, true, true, true, false, false, 0x2D, 0,
         false},
        {"cellDropDown", cellDropDown, "COMBOBOX", true, false, false, false, false, true, false, false,
         false, 0x2F, 0x100, true},
    };
    // The cell starts at x = 10, not 0, so that a hot square which forgot the cell's left edge
    // would be noticed.
    const RECT cell{10, 0, 110, 20};
    for (const row& r : rows) {
        // Puts the name of the instance into each failure message, since all rows share the same
        // checks.
        SCOPED_TRACE(r.name);
        const cell_type& t = r.type;
        if (r.theme)
            EXPECT_STREQ(r.theme, t.cell_themeClass());
        else
            EXPECT_EQ(nullptr, t.cell_themeClass());
        EXPECT_EQ(r.interactive, t.cell_isInteractive());
        EXPECT_EQ(r.mouse, t.cell_wantsMouseMessages());
        EXPECT_EQ(r.clicks, t.cell_takesClicks());
        EXPECT_EQ(r.toggle, t.cell_isToggle());
        EXPECT_EQ(r.radio, t.cell_isRadio());
        EXPECT_EQ(r.type_find, t.cell_allowsTypeFind());
        EXPECT_EQ(r.glyph_hot ? (RECT{10, 0, 30, 20}) : cell, t.cell_hotRect(cell));
        EXPECT_EQ(r.hand ? LoadCursor(nullptr, IDC_HAND) : nullptr, t.cell_cursor());
        EXPECT_EQ(r.plain, t.cell_isPlainText());
        EXPECT_EQ(r.role, t.cell_accRole());
        EXPECT_EQ(r.edit_flags, t.cell_editFlags());
        EXPECT_EQ(r.activates, t.cell_activatesOnClick());
    }
}

TEST(CellTypes, GlyphSquareIsTheLeftSquareOrTheWholeCell) {
    // The square's side is the cell's height, 20 of the 100 pixels of width. The next cell is
    // narrower than it is high, 16 against 40, so no square fits and the whole cell is the answer.
    EXPECT_EQ((RECT{0, 0, 20, 20}), cellCheckBox.cell_hotRect(RECT{0, 0, 100, 20}));
    EXPECT_EQ((RECT{0, 0, 16, 40}), cellRadio.cell_hotRect(RECT{0, 0, 16, 40}));
}

TEST(CellTypes, FontsScaleAndTheLinkUnderlinesOnlyWhenHot) {
    LOGFONT lf;
    lf.lfHeight = -11;
    // The return value says whether lf was changed; at scale 1.0 a plain cell leaves it alone.
    EXPECT_FALSE(cellText.cell_applyFont(lf, 1.0, false));
    EXPECT_EQ(-11, lf.lfHeight);
    EXPECT_TRUE(cellText.cell_applyFont(lf, 1.5, false));
    // -11 * 1.5 = -16.5, which is rounded away from zero.
    EXPECT_EQ(-17, lf.lfHeight);
    // Set back each time, because cell_applyFont works on lf in place and the changes would add
    // up.
    lf.lfHeight = -10;
    EXPECT_TRUE(cellButtonFlatLarge.cell_applyFont(lf, 1.0, false));
    // The large button enlarges the font even at scale 1.0, from 10 to 13.
    EXPECT_EQ(-13, lf.lfHeight);
    lf.lfHeight = -10;
    EXPECT_FALSE(cellButtonFlat.cell_applyFont(lf, 1.0, true));
    EXPECT_EQ(-10, lf.lfHeight);
    EXPECT_FALSE(cellLink.cell_applyFont(lf, 1.0, false));
    EXPECT_EQ(0, lf.lfUnderline);
    EXPECT_TRUE(cellLink.cell_applyFont(lf, 1.0, true));
    EXPECT_EQ(1, lf.lfUnderline);
}

TEST(Blend, RoundsHalfAwayFromZero) {
    // Half of the way up is 127.5, rounded to 128.
    EXPECT_EQ(RGB(128, 128, 128), blend_colors(RGB(0, 0, 0), RGB(255, 255, 255), 50));
    // The rounding applies to the difference, not to the result: -127.5 becomes -128, and 255 -
    // 128 = 127.
    EXPECT_EQ(RGB(127, 127, 127), blend_colors(RGB(255, 255, 255), RGB(0, 0, 0), 50));
    // At 0 and 100 percent the result is exactly the first or the second colour.
    EXPECT_EQ(RGB(10, 20, 30), blend_colors(RGB(10, 20, 30), RGB(200, 0, 90), 0));
    EXPECT_EQ(RGB(200, 0, 90), blend_colors(RGB(10, 20, 30), RGB(200, 0, 90), 100));
}

TEST(SelectionMiddle, ThreeStepsFromTheBase) {
    // Black and white move by 6, while the mixed colours below move by 3.
    EXPECT_EQ(RGB(6, 6, 6), selection_middle(false, RGB(0, 0, 0)));
    EXPECT_EQ(RGB(249, 249, 249), selection_middle(true, RGB(255, 255, 255)));
    // The light variant goes up and stops at 255: 100 becomes 103, 10 becomes 13, and 253 becomes
    // 255 instead of wrapping round.
    EXPECT_EQ(RGB(103, 255, 13), selection_middle(false, RGB(100, 253, 10)));
    // The dark variant goes down and stops at 0: 100 becomes 97, 10 becomes 7 and 2 becomes 0.
    EXPECT_EQ(RGB(97, 0, 7), selection_middle(true, RGB(100, 2, 10)));
}

// Pixels drawn into a memory DC, shown in a window to be read back.
class Drawing : public PaintTest {
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 60;

    void SetUp() override {
        w = window(0, 0, kWidth, kHeight);
        drv.pump();
    }

    // A fresh white memory DC of the window's size; shown by show().
    HDC canvas() {
        mem = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(mem, kWidth, kHeight);
        // The bitmap selected before is kept, as show() must put it back before it can delete this
        // one.
        old = SelectObject(mem, bitmap);
        RECT all{0, 0, kWidth, kHeight};
        // Filled with the system's window colour, because that is what not_white() compares with.
        FillRect(mem, &all, GetSysColorBrush(COLOR_WINDOW));
        return mem;
    }
    // Copies the memory DC into the window and frees it.
    void show() {
        // Draws straight into the window and not in answer to WM_PAINT, so the pixels should be
        // read before anything makes the window repaint.
        HDC dc = GetDC(w);
        BitBlt(dc, 0, 0, kWidth, kHeight, mem, 0, 0, SRCCOPY);
        ReleaseDC(w, dc);
        // The order matters: a bitmap cannot be deleted while it is selected into a DC.
        SelectObject(mem, old);
        DeleteObject(bitmap);
        DeleteDC(mem);
        mem = nullptr;
    }
    // Goes row by row from the top left, so two results can be compared only if their rectangles
    // have the same size.
    std::vector<COLORREF> area(const RECT& r) {
        std::vector<COLORREF> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(pixel(w, x, y));
        return out;
    }
    // Everything drawn by fn, in the rectangle.
    std::vector<COLORREF> render(const std::function<void(HDC)>& fn, const RECT& r) {
        // Each call uses a canvas of its own, so nothing of an earlier drawing gets into the
        // result.
        fn(canvas());
        show();
        return area(r);
    }
    int not_white(const RECT& r) {
        int n = 0;
        for (COLORREF c : area(r))
            n += c != GetSysColor(COLOR_WINDOW);
        return n;
    }

    // Fills in the common case: no state, light colours and the text over the whole cell. The type
    // is asked only for its hot rectangle, so a caller can still draw the arguments with another
    // type.
    cell_paint_args args(HDC dc, RECT cell, const char* text, const cell_type& type, HTHEME theme = nullptr) {
        cell_paint_args a;
        a.dc = dc;
        a.cell = cell;
        a.hot = type.cell_hotRect(cell);
        a.textRect = cell;
        a.text = text;
        a.theme = theme;
        return a;
    }

    HWND w = nullptr;
    HDC mem = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

TEST_F(Drawing, NarrowCheckCellDrawsOnlyTheGlyphCentred) {
    HTHEME theme = OpenThemeData(w, "BUTTON");
    const RECT cell{0, 0, 16, 40};
    const auto drawn = render(
        [&](HDC dc) { cellCheckBox.cell_draw(args(dc, cell, "Label text", cellCheckBox, theme)); }, cell);
    // The 13-pixel glyph centred: rows 13..25, columns 1..13.
    const auto reference = render(
        [&](HDC dc) {
            RECT g{1, 13, 14, 26};
            DrawThemeBackground(theme, dc, BP_CHECKBOX, CBS_UNCHECKEDNORMAL, &g, nullptr);
        },
        cell);
    // Equality over the whole cell also shows that the label was left out, since any pixel of it
    // there would differ from the reference.
    EXPECT_EQ(reference, drawn);
    CloseThemeData(theme);
}

TEST_F(Drawing, WideCheckCellDrawsTheGlyphThenTheText) {
    HTHEME theme = OpenThemeData(w, "BUTTON");
    const RECT cell{0, 0, 120, 20};
    canvas();
    cellCheckBox.cell_draw(args(mem, cell, "Shuffle", cellCheckBox, theme));
    show();
    // The square is 20 pixels wide and the glyph 13, so it starts at (20 - 13) / 2 = 3. That is
    // also why the first three columns must stay empty below.
    EXPECT_GT(not_white(RECT{3, 3, 17, 17}), 20) << "the glyph in the square";
    EXPECT_GT(not_white(RECT{20, 0, 120, 20}), 10) << "the text after it";
    EXPECT_EQ(0, not_white(RECT{0, 0, 3, 20}));
    CloseThemeData(theme);
}

TEST_F(Drawing, ThemedGlyphThatDoesNotFitFallsBackToTheClassicOne) {
    HTHEME theme = OpenThemeData(w, "BUTTON");
    // One pixel less than the glyph's 13 in both directions.
    const RECT small{0, 0, 12, 12};
    const auto drawn = render(
        [&](HDC dc) {
            RECT r = small;
            draw_check_glyph(theme, dc, r, cell_state_pressed, false);
            // The rectangle is passed by reference and may be narrowed to the glyph, as in the
            // next test; the fallback here leaves it whole.
            EXPECT_EQ(small, r);
        },
        small);
    const auto classic = render(
        [&](HDC dc) {
            RECT r = small;
            // DFCS_CHECKED is the classic counterpart of the pressed state passed above.
            DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
        },
        small);
    EXPECT_EQ(classic, drawn);
    CloseThemeData(theme);
}

TEST_F(Drawing, ClassicGlyphIsThirteenPixelsScaledByTheDcsDpi) {
    for (UINT dpi : {96u, 192u}) {
        // Set before canvas(), so that the DC is created under this resolution.
        drv.backend().set_dpi(dpi);
        HDC dc = canvas();
        RECT r{0, 0, 40, 40};
        draw_check_glyph(nullptr, dc, r, cell_state_hot, true);
        // The function narrows r to the centred glyph: at 96 dpi (40 - 13) / 2 gives a left edge
        // of 13, at 192 dpi (40 - 26) / 2 gives 7.
        const int side = dpi == 96 ? 13 : 26;
        EXPECT_EQ(side, r.right - r.left) << dpi;
        EXPECT_EQ(side, r.bottom - r.top) << dpi;
        EXPECT_EQ((40 - side) / 2, r.left) << dpi;
        // No pixel is read in this test; the call is needed to free the canvas before the next
        // round.
        show();
    }
    // Back to the resolution at which the glyph is 13 pixels wide, as the other tests expect.
    drv.backend().set_dpi(96);
}

TEST_F(Drawing, FlatButtonShowsNoFrameUntilHotAndANonFlatOneAlways) {
    HTHEME theme = OpenThemeData(w, "BUTTON");
    const RECT cell{0, 0, 80, 24};
    // Made here with false for a button that is not flat; the two shared button instances tested
    // above are used as flat ones.
    const cell_button framed(false);
    struct row {
        const cell_type& type;
        uint32_t state;
        bool frame;
    };
    for (const row& r : {row{cellButtonFlat, 0, false}, row{cellButtonFlat, cell_state_hot, true},
                         row{cellButtonFlat, cell_state_pressed, true}, row{framed, 0, true}}) {
        // A fresh canvas per row, or the frame of an earlier state would still be in the top row.
        canvas();
        // The text is empty, so pixels in the top row can come only from the button itself.
        cell_paint_args a = args(mem, cell, "", r.type, theme);
        a.state = r.state;
        r.type.cell_draw(a);
        show();
        // The frame's top row.
        EXPECT_EQ(r.frame, not_white(RECT{2, 0, 78, 1}) > 0) << r.state;
    }
    CloseThemeData(theme);
}

TEST_F(Drawing, DropDownEndsItsTextBeforeTheArrowAndANarrowOneHasNone) {
    HTHEME theme = OpenThemeData(w, "COMBOBOX");
    // Too wide for the 24 pixels left beside the arrow, so the comparison also covers how the text
    // is cut off.
    const char* text = "WWWWWWWWWWWW";
    {
        const RECT cell{0, 0, 40, 20};
        const auto drawn =
            render([&](HDC dc) { cellDropDown.cell_draw(args(dc, cell, text, cellDropDown, theme)); },
                   RECT{0, 0, 40, 20});
        const auto reference = render(
            [&](HDC dc) {
                // The arrow takes the last 16 pixels of the cell: 40 - 16 = 24.
                RECT area{24, 0, 40, 20};
                DrawThemeBackground(theme, dc, CP_DROPDOWNBUTTONRIGHT, CBXSR_NORMAL, &area, nullptr);
                cell_paint_args a = args(dc, cell, text, cellText);
                // Ends the text where the arrow begins, which is what the drop-down has to do by
                // itself.
                a.textRect.right = 24;
                cellText.cell_draw(a);
            },
            RECT{0, 0, 40, 20});
        EXPECT_EQ(reference, drawn);
    }
    {
        // As wide as the arrow alone, which would leave no room for text; the cell is then drawn
        // as plain text.
        const RECT cell{0, 0, 16, 20};
        const auto drawn =
            render([&](HDC dc) { cellDropDown.cell_draw(args(dc, cell, text, cellDropDown, theme)); },
                   RECT{0, 0, 40, 20});
        const auto plain =
            render([&](HDC dc) { cellText.cell_draw(args(dc, cell, text, cellText)); }, RECT{0, 0, 40, 20});
        // Both pictures cover 40 pixels although the cell has 16, so an arrow drawn outside the
        // cell would be found too.
        EXPECT_EQ(plain, drawn);
    }
    CloseThemeData(theme);
}

TEST_F(Drawing, UnthemedDropDownDrawsTheArrowCharacterAndAFrameWhenHot) {
    const RECT cell{0, 0, 60, 20};
    canvas();
    cellDropDown.cell_draw(args(mem, cell, "", cellDropDown));
    show();
    EXPECT_GT(not_white(RECT{44, 0, 60, 20}), 0);
    // Looks at the top row only: the arrow character does not reach it, while a frame does.
    EXPECT_EQ(0, not_white(RECT{44, 0, 60, 1})) << "no frame when not hot";
    canvas();
    cell_paint_args a = args(mem, cell, "", cellDropDown);
    a.state = cell_state_hot;
    cellDropDown.cell_draw(a);
    show();
    EXPECT_GT(not_white(RECT{44, 0, 60, 1}), 0);
}

TEST_F(Drawing, DisabledTextIsGreyLightAndDarkAndTheTextColourComesBack) {
    LOGFONT lf;
    // A large bold font gives the strokes pixels that are fully covered and so have exactly the
    // text colour; in small text, smoothing could leave few of them.
    lf.lfHeight = -24;
    lf.lfWeight = FW_BOLD;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT font = CreateFontIndirect(&lf);
    for (bool dark : {false, true}) {
        HDC dc = canvas();
        // Selected anew in each round, because canvas() returns a new DC with the default font.
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        // An unusual colour that serves as a marker: the DC must have it again after drawing, and
        // no pixel may show it.
        SetTextColor(dc, RGB(1, 2, 3));
        cell_paint_args a = args(dc, RECT{0, 0, 200, 40}, "IIII", cellText);
        a.state = cell_state_disabled;
        a.darkMode.dark = dark;
        cellText.cell_draw(a);
        EXPECT_EQ(RGB(1, 2, 3), GetTextColor(dc));
        // Takes the font out of the DC, so that it can be deleted after the loop.
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        show();
        const COLORREF grey = dark ? RGB(119, 119, 119) : GetSysColor(COLOR_GRAYTEXT);
        EXPECT_GT(count(w, RECT{0, 0, 200, 40}, grey), 20) << dark;
        EXPECT_EQ(0, count(w, RECT{0, 0, 200, 40}, RGB(1, 2, 3))) << dark;
    }
    DeleteObject(font);
}

TEST_F(Drawing, IconDrawerPaintsTheSquareLeftOfTheText) {
    HDC dc = canvas();
    RECT got{};
    cell_paint_args a = args(dc, RECT{10, 0, 110, 20}, "x", cellText);
    // The drawer gets its square by reference; it is recorded to check the place as well as the
    // paint.
    a.iconDrawer = [&](HDC d, RECT& r) {
        got = r;
        HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(d, &r, b);
        DeleteObject(b);
    };
    cellText.cell_draw(a);
    show();
    // The side is the height of the text rectangle, 20, measured from its left edge at 10.
    EXPECT_EQ((RECT{10, 0, 30, 20}), got);
    // Exactly 20 * 20 pixels over the whole window: nothing is painted outside the square and no
    // text covers the icon.
    EXPECT_EQ(400, count(w, RECT{0, 0, 200, 60}, RGB(255, 0, 0)));
    EXPECT_GT(not_white(RECT{30, 0, 50, 20}), 0) << "the text after the icon";
}

TEST_F(Drawing, SoftRectHasTenPercentBands) {
    canvas();
    // At a height of 40, ten percent is a band of 4 rows at the top and at the bottom.
    draw_soft_rect(mem, RECT{0, 0, 10, 40}, RGB(0, 0, 0), RGB(255, 255, 255));
    show();
    EXPECT_EQ(RGB(0, 0, 0), pixel(w, 5, 0));
    // The band reaches the middle colour in its fourth row: 0, 255 / 3 = 85, 170, then 255. The
    // bottom band mirrors this, and the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(85, GetRValue(pixel(w, 5, 1)), 2) << "a third of a four-row band";
    EXPECT_NEAR(170, GetRValue(pixel(w, 5, 2)), 2);
    for (int y = 3; y <= 36; ++y)
        EXPECT_EQ(RGB(255, 255, 255), pixel(w, 5, y)) << y;
    EXPECT_NEAR(170, GetRValue(pixel(w, 5, 37)), 2);
    EXPECT_EQ(RGB(0, 0, 0), pixel(w, 5, 39));
    EXPECT_EQ(white, pixel(w, 10, 20)) << "nothing outside";
}

TEST_F(Drawing, SelectionRectMiddleLightAndDark) {
    canvas();
    draw_selection_rect(mem, RECT{0, 0, 20, 40}, false, RGB(0, 0, 0));
    draw_selection_rect(mem, RECT{30, 0, 50, 40}, true, RGB(255, 255, 255));
    show();
    // The middle has the colour that selection_middle() gives for the base, 6 for black and 249
    // for white, while the outermost rows keep the base itself.
    EXPECT_EQ(RGB(6, 6, 6), pixel(w, 10, 20));
    EXPECT_EQ(RGB(0, 0, 0), pixel(w, 10, 0));
    EXPECT_EQ(RGB(249, 249, 249), pixel(w, 40, 20));
    EXPECT_EQ(RGB(255, 255, 255), pixel(w, 40, 39));
}

TEST_F(Drawing, AntialiasedLineDrawsAndANullDcIsIgnored) {
    EXPECT_NO_THROW(draw_line_antialiased(nullptr, POINT{0, 0}, POINT{10, 10}, RGB(0, 0, 0), 1.5f));
    canvas();
    draw_line_antialiased(mem, POINT{5, 5}, POINT{100, 40}, RGB(0, 0, 255), 2.0f);
    show();
    // The line is about 101 pixels long and 2 wide, roughly 200 pixels, so the bound is loose on
    // purpose of the smoothing.
    EXPECT_GT(not_white(RECT{0, 0, 200, 60}), 100);
    // Edge pixels are blended, not only the full colour.
    int partial = 0;
    for (COLORREF c : area(RECT{0, 0, 200, 60}))
        partial += c != white && c != RGB(0, 0, 255);
    EXPECT_GT(partial, 10);
}

// A label whose painting is the separator's.
LRESULT separator_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_PAINT) {
        paint_separator_label(hwnd);
        return 0;
    }
    // Erasing is left to the default procedure, which fills with the brush of the window class.
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(Drawing, SeparatorLabelDrawsAnEtchedLineAfterItsText) {
    WNDCLASS wc;
    wc.lpfnWndProc = separator_proc;
    // A class may name a system colour instead of a brush, as the colour's index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = "UiLibSeparator";
    RegisterClass(&wc);
    HWND with = CreateWindowEx(0, "UiLibSeparator", "Output", WS_CHILD | WS_VISIBLE, 0, 0, 180, 20, w,
                               nullptr, nullptr, nullptr);
    HWND without = CreateWindowEx(0, "UiLibSeparator", "", WS_CHILD | WS_VISIBLE, 0, 30, 180, 20, w, nullptr,
                                  nullptr, nullptr);
    drv.pump();
    HDC dc = GetDC(with);
    // Measured in the control's own DC. The control was never sent a font, so its text is drawn in
    // the default one as well.
    SIZE text, hash;
    GetTextExtentPoint32(dc, "Output", 6, &text);
    GetTextExtentPoint32(dc, "#", 1, &hash);
    ReleaseDC(with, dc);
    // The gap between text and line is a quarter of the width of "#", so it grows with the font.
    const int start = text.cx + hash.cx / 4;
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // The control is 20 pixels high and starts at the window's top, so the line lies in row 10,
    // with its light half in row 11. Column 179 is the last of the 180.
    EXPECT_EQ(shadow, pixel(w, start, 10));
    EXPECT_EQ(shadow, pixel(w, 179, 10));
    EXPECT_NE(shadow, pixel(w, start - 1, 10));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), pixel(w, start, 11));
    EXPECT_GT(not_white(RECT{0, 0, text.cx, 20}), 10) << "the text";
    // The second control starts at y = 30, which puts its middle row at 40. With no text there is
    // no gap either, and the line begins at column 0.
    EXPECT_EQ(shadow, pixel(w, 0, 40)) << "from the left edge without text";
    (void)without;
}

} // namespace
