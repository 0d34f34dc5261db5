// Fonts from LOGFONT and text drawn and measured through Pango, with the
// DejaVu fonts of the headless session.
#include <cstring>
#include <functional>
#include <vector>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Draws and measures text through the GDI calls and judges the result by font metrics, measured
// widths and the rectangle of non-white pixels that ink finds. The Text fixture keeps one window,
// its DC and the dialog font for a whole test; clear() whitens the window so that ink sees just
// the latest drawing. A test that selects a font of its own puts another back before deleting it.
// The two DialogFontAhead tests build their own driver, because the font library has to start
// after it.
constexpr COLORREF white = RGB(255, 255, 255);

// The sign of the height matters: a negative one asks for the em size in pixels, a positive one
// for the height of the whole cell. So -11 and 11 give fonts of different size.
LOGFONT font(const char* face, LONG height, LONG weight = FW_NORMAL) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// The smallest rectangle holding the pixels that are not white.
RECT ink(const ui::backing_store& s, const RECT& area) {
    // The rectangle starts inside out, so an area without ink comes back with left not less than
    // right; for 300 by 40 that is {300, 40, 0, 0}. Callers use this to tell that nothing was
    // drawn.
    RECT r{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            // The top byte of a stored pixel is not part of its colour and is masked off before
            // the test for white.
            if ((s.pixels[static_cast<size_t>(y) * s.width + x] & 0xFFFFFF) == 0xFFFFFF) continue;
            r.left = std::min<LONG>(r.left, x);
            r.top = std::min<LONG>(r.top, y);
            // Right and bottom are exclusive: a lone pixel at (5, 7) gives {5, 7, 6, 8}.
            r.right = std::max<LONG>(r.right, x + 1);
            r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    }
    return r;
}

// The DC stays open from SetUp to TearDown, so a font, colour or background mode selected in a
// test lasts until that test changes it or ends.
class Text : public PaintTest {
protected:
    void SetUp() override {
        w = window(0, 0, 300, 120);
        // Pending painting is handled before the DC is taken, so that it doesn't later wipe what a
        // test has drawn.
        drv.pump();
        dc = GetDC(w);
        LOGFONT lf = font("MS Shell Dlg", -11);
        dialog = CreateFontIndirect(&lf);
        SelectObject(dc, dialog);
    }
    void TearDown() override {
        // The DC is released before the font is deleted, since the font may still be selected in
        // it.
        ReleaseDC(w, dc);
        DeleteObject(dialog);
    }
    void clear() {
        RECT all{0, 0, 300, 120};
        // COLOR_WINDOW is white, the one colour that ink skips.
        FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    }
    // Measures with whatever font is selected at the moment. An ampersand counts as an ordinary
    // character here, which lets the prefix tests use this width as the plain one to compare with.
    SIZE extent(const char* text) {
        SIZE s{};
        EXPECT_TRUE(GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &s));
        return s;
    }
    // Ink of DrawText at the top left of a wide rectangle.
    RECT drawn(const char* text, UINT format) {
        // Without clearing first, ink of an earlier call would widen the rectangle that is
        // returned.
        clear();
        RECT r{0, 0, 300, 40};
        DrawText(dc, text, -1, &r, format);
        return ink(*drv.backend().store(w), RECT{0, 0, 300, 40});
    }

    HWND w = nullptr;
    HDC dc = nullptr;
    HFONT dialog = nullptr;
};

// The dialog font measured ahead on a thread of its own, as the desktop
// start has it, is the stock font of the thread that asks for it, and
// measures and lays text out as the same font made on that thread.
TEST(DialogFontAhead, TheStockFontMeasuredOnAnotherThreadMeasuresAsOneMadeHere) {
    test::Driver drv; // its fonts, before the font library starts
    start_font_library();
    HWND w = CreateWindowEx(0, test::painting_class(), "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 60, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    const HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
    detail::font_object probe;
    probe.lf = detail::dialog_font_logfont();
    // The stock font has taken the measured result by now and it is given out once, so a second
    // request for the very same font must come back empty. If it succeeded, the comparison below
    // would not be testing the font measured ahead.
    EXPECT_FALSE(detail::take_font_measured_ahead(probe)) << "the stock font took what was measured ahead";
    LOGFONT lf;
    ASSERT_EQ(GetObject(stock, sizeof lf, &lf), static_cast<int>(sizeof lf));
    // Made from the stock font's own LOGFONT, so the two differ just in where they were measured.
    HFONT here = CreateFontIndirect(&lf);
    const char* text = "Playback order: Shuffle (tracks)";
    TEXTMETRIC a, b;
    SIZE sa, sb;
    SelectObject(dc, stock);
    ASSERT_TRUE(GetTextMetrics(dc, &a));
    ASSERT_TRUE(GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &sa));
    SelectObject(dc, here);
    ASSERT_TRUE(GetTextMetrics(dc, &b));
    ASSERT_TRUE(GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &sb));
    EXPECT_EQ(a.tmHeight, b.tmHeight);
    EXPECT_EQ(a.tmAscent, b.tmAscent);
    EXPECT_EQ(a.tmDescent, b.tmDescent);
    EXPECT_EQ(a.tmInternalLeading, b.tmInternalLeading);
    EXPECT_EQ(a.tmAveCharWidth, b.tmAveCharWidth);
    EXPECT_EQ(sa.cx, sb.cx);
    EXPECT_EQ(sa.cy, sb.cy);
    // Cell height less internal leading is the em size, 11 pixels for the dialog font.
    EXPECT_EQ(a.tmHeight - a.tmInternalLeading, 11);
    // The stock font goes back into the DC so that the other one is no longer in use when it is
    // deleted.
    SelectObject(dc, stock);
    DeleteObject(here);
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

// What was measured ahead is the dialog font's alone.
TEST(DialogFontAhead, AnotherFontIsNotGivenTheMeasuredOne) {
    test::Driver drv;
    start_font_library();
    detail::font_object other;
    other.lf = font("Monospace", -13);
    EXPECT_FALSE(detail::take_font_measured_ahead(other));
    // A refused request must leave the font object untouched, with no description filled in.
    EXPECT_EQ(other.desc, nullptr);
}

TEST_F(Text, DialogFontHasElevenPixelEm) {
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
    // Ascent and descent are rounded to whole pixels, and the cell height must be their exact sum
    // for lines to stack without gaps.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 0);
}

TEST_F(Text, PositiveHeightIsTheCellHeight) {
    LOGFONT lf = font("MS Shell Dlg", 13);
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    // The font has to be scaled until its whole cell comes to 13 pixels; one pixel either way is
    // allowed for rounding.
    EXPECT_NEAR(tm.tmHeight, 13, 1);
    SelectObject(dc, old);
    DeleteObject(f);
}

TEST_F(Text, BoldIsWiderThanRegular) {
    LOGFONT lf = font("MS Shell Dlg", -11, FW_BOLD);
    HFONT bold = CreateFontIndirect(&lf);
    const SIZE regular = extent("Playback order");
    SelectObject(dc, bold);
    const SIZE heavy = extent("Playback order");
    // The dialog font is selected again before the bold one is deleted, as TearDown deletes the
    // dialog font alone.
    SelectObject(dc, dialog);
    DeleteObject(bold);
    EXPECT_GT(heavy.cx, regular.cx);
}

TEST_F(Text, GetObjectGivesBackTheLogfont) {
    LOGFONT lf = font("Courier New", -13, 600);
    lf.lfItalic = 1;
    HFONT f = CreateFontIndirect(&lf);
    LOGFONT back;
    EXPECT_EQ(GetObject(f, sizeof back, &back), static_cast<int>(sizeof(LOGFONT)));
    EXPECT_EQ(back.lfHeight, -13);
    EXPECT_EQ(back.lfWeight, 600);
    EXPECT_EQ(back.lfItalic, 1);
    EXPECT_STREQ(back.lfFaceName, "Courier New");
    // With no buffer the call returns the size that is needed.
    EXPECT_EQ(GetObject(f, 0, nullptr), static_cast<int>(sizeof(LOGFONT)));
    // A buffer one byte too short gets 0 and not a part of the structure.
    EXPECT_EQ(GetObject(f, sizeof back - 1, &back), 0);
    DeleteObject(f);
}

TEST_F(Text, CourierNewIsMonospaced) {
    LOGFONT lf = font("Courier New", -11);
    HFONT mono = CreateFontIndirect(&lf);
    SelectObject(dc, mono);
    EXPECT_EQ(extent("iii").cx, extent("MMM").cx);
    SelectObject(dc, dialog);
    // The same strings in the dialog font must differ, which shows that the equal widths above
    // come from the font and not from the measuring.
    EXPECT_LT(extent("iii").cx, extent("MMM").cx);
    DeleteObject(mono);
}

TEST_F(Text, DefaultGuiFontIsTheDialogFontAtEightPoints) {
    LOGFONT lf;
    ASSERT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
    // With 96 pixels to the inch, 8 * 96 / 72 is 10.67, which MulDiv rounds to 11, so the height
    // is -11.
    EXPECT_EQ(lf.lfHeight, -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72));
    EXPECT_STREQ(lf.lfFaceName, "MS Shell Dlg");
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
    // A stock object is never deleted.
    EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_GUI_FONT)));
    // DeleteObject reports success on a stock object, yet the handle must go on working, for later
    // callers receive it too.
    EXPECT_NE(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), 0);
}

TEST_F(Text, AccessKeyIsUnderlinedAndMeasuredWithoutTheMark) {
    RECT calc{0, 0, 300, 40};
    // DT_CALCRECT draws nothing and writes the measured size into the rectangle.
    DrawText(dc, "&OK", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(calc.right, extent("OK").cx);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(calc.bottom, tm.tmHeight);

    const RECT marked = drawn("&OK", DT_SINGLELINE);
    const RECT plain = drawn("OK", DT_SINGLELINE);
    // The underline reaches below the letters, under the O only.
    EXPECT_GT(marked.bottom, plain.bottom);
    const auto& s = *drv.backend().store(w);
    (void)s;
    // The last call to drawn() left the text without its underline in the window, so the marked
    // one is drawn again.
    clear();
    RECT r{0, 0, 300, 40};
    DrawText(dc, "&OK", -1, &r, DT_SINGLELINE);
    const int o_width = extent("O").cx;
    // Both strips start below the lowest ink of the plain letters, so any ink in them belongs to
    // the underline. Column o_width is left out of both, as the end of the line may spill into it.
    const RECT line_under_o = ink(*drv.backend().store(w), RECT{0, plain.bottom, o_width, 40});
    const RECT line_under_k = ink(*drv.backend().store(w), RECT{o_width + 1, plain.bottom, 300, 40});
    EXPECT_LT(line_under_o.left, line_under_o.right);
    // An empty strip comes back from ink inside out, so left not less than right means no ink.
    EXPECT_GE(line_under_k.left, line_under_k.right); // nothing under the K
}

TEST_F(Text, PrefixesFollowTheFormat) {
    struct row {
        const char* text;
        UINT format;
        const char* same_as;
    };
    // The last column is the text as it should appear. It is measured and drawn with prefixes off,
    // so "a&&b" with prefixes on must match a literal "a&b".
    const row rows[] = {
        {"&OK", DT_SINGLELINE | DT_NOPREFIX, "&OK"},
        {"a&&b", DT_SINGLELINE, "a&b"},
        {"a&&b", DT_SINGLELINE | DT_NOPREFIX, "a&&b"},
    };
    for (const row& r : rows) {
        RECT calc{0, 0, 300, 40};
        DrawText(dc, r.text, -1, &calc, r.format | DT_CALCRECT);
        EXPECT_EQ(calc.right, extent(r.same_as).cx) << r.text;
        const RECT a = drawn(r.text, r.format);
        const RECT b = drawn(r.same_as, DT_SINGLELINE | DT_NOPREFIX);
        EXPECT_EQ(a, b) << r.text;
    }
}

TEST_F(Text, WordBreakMeasuresTheWrappedLines) {
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // The width of 40 is the limit to wrap at; the height of 0 is replaced by the call.
    RECT r{0, 0, 40, 0};
    const int height = DrawText(dc, "one two three four", -1, &r, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_LE(r.right, 40);
    EXPECT_GT(r.right, 0);
    // The returned height and the bottom of the rectangle agree because the rectangle starts at 0.
    EXPECT_EQ(height, r.bottom);
    // The height must be a whole number of lines, and four words in 40 pixels need at least three.
    EXPECT_EQ(r.bottom % tm.tmHeight, 0);
    EXPECT_GE(r.bottom / tm.tmHeight, 3);
    // What is drawn stays inside the measured rectangle.
    clear();
    RECT box = r;
    DrawText(dc, "one two three four", -1, &box, DT_WORDBREAK);
    const RECT i = ink(*drv.backend().store(w), RECT{0, 0, 300, 120});
    EXPECT_LE(i.right, 40);
    EXPECT_LE(i.bottom, r.bottom);
}

TEST_F(Text, EndEllipsisFitsTheWidth) {
    clear();
    RECT r{0, 0, 60, 20};
    // DT_NOCLIP matters here: with clipping on, text that was never shortened would also end at 60
    // and the test would pass.
    DrawText(dc, "A rather long title that cannot fit", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    const RECT i = ink(*drv.backend().store(w), RECT{0, 0, 300, 20});
    EXPECT_LE(i.right, 60);
    // The lower bound catches text cut much shorter than the width calls for.
    EXPECT_GT(i.right, 40);
    // The last ink is the ellipsis: three dots on the baseline, so the last
    // columns hold no ink above the lower part of the line.
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    const RECT tail = ink(*drv.backend().store(w), RECT{i.right - 2, 0, i.right, 20});
    EXPECT_GT(tail.top, tm.tmAscent / 2);
}

// Each text is laid out from its own call alone: a width to wrap or end in
// an ellipsis at, an underlined or struck font, a marked access key or a
// single paragraph asked for by one call is gone by the next.
TEST_F(Text, NothingAnEarlierCallAskedForStaysWithTheNext) {
    struct shown {
        std::vector<uint32_t> line; // a long line drawn where it fits
        LONG extent;   // the width measured of that line
        int paragraphs; // the height measured of two lines, in lines
    };
    const char* long_line = "A rather long title that fits here";
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // Takes three readings that a leftover setting would change: the pixels of a long line, its
    // width, and the line count of a two-line text. drawn() clears the window first, so the ink of
    // the earlier call itself doesn't count.
    const auto probe = [&] {
        shown out{};
        drawn(long_line, DT_SINGLELINE | DT_NOPREFIX);
        out.line = drv.backend().store(w)->pixels;
        out.extent = extent(long_line).cx;
        RECT two{0, 0, 300, 0};
        // Two lines measure twice tmHeight, giving 2. If the single-paragraph setting of an
        // earlier call had stayed, the result would be 1.
        out.paragraphs = DrawText(dc, "one\ntwo", -1, &two, DT_CALCRECT | DT_NOPREFIX) / tm.tmHeight;
        return out;
    };
    // Read before any of the calls below, as the state to compare with.
    const shown alone = probe();
    ASSERT_EQ(alone.paragraphs, 2);
    // The line must be well over the 30 pixels used below, or a leftover width would neither wrap
    // nor shorten it and would go unnoticed.
    ASSERT_GT(alone.extent, 60);

    LOGFONT lf = font("MS Shell Dlg", -11);
    lf.lfUnderline = TRUE;
    lf.lfStrikeOut = TRUE;
    HFONT marked = CreateFontIndirect(&lf);
    const struct {
        const char* name;
        std::function<void()> call;
    } earlier[] = {
        {"a text wrapped at 30 pixels",
         [&] {
             RECT r{0, 0, 30, 0};
             DrawText(dc, long_line, -1, &r, DT_WORDBREAK);
         }},
        {"an end ellipsis at 30 pixels",
         [&] {
             RECT r{0, 0, 30, 20};
             DrawText(dc, long_line, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
         }},
        {"a path ellipsis at 30 pixels",
         [&] {
             RECT r{0, 0, 30, 20};
             DrawText(dc, long_line, -1, &r, DT_SINGLELINE | DT_PATH_ELLIPSIS);
         }},
        {"an underlined and struck font",
         [&] {
             // The dialog font is put back after the call, so underline or strike-out seen later
             // can't come from the font selected in the DC.
             HGDIOBJ old = SelectObject(dc, marked);
             RECT r{0, 0, 300, 20};
             DrawText(dc, long_line, -1, &r, DT_SINGLELINE);
             SelectObject(dc, old);
         }},
        {"an access key",
         [&] {
             RECT r{0, 0, 300, 20};
             DrawText(dc, "&A rather long title", -1, &r, DT_SINGLELINE);
         }},
        {"a single line", [&] { ExtTextOut(dc, 0, 0, 0, nullptr, "one\ntwo", 7, nullptr); }},
    };
    // Each earlier call is followed by the same probe, and its name is printed with a failure.
    for (const auto& e : earlier) {
        clear();
        e.call();
        const shown after = probe();
        // Comparing inside EXPECT_TRUE makes a failure print the name of the earlier call in place
        // of the pixel values.
        EXPECT_TRUE(after.line == alone.line) << e.name << ": the line is drawn otherwise";
        EXPECT_EQ(after.extent, alone.extent) << e.name;
        EXPECT_EQ(after.paragraphs, alone.paragraphs) << e.name;
    }
    DeleteObject(marked);
}

TEST_F(Text, CentredTextHasItsInkInTheMiddle) {
    clear();
    RECT r{20, 10, 220, 70};
    DrawText(dc, "OK", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    const RECT i = ink(*drv.backend().store(w), RECT{0, 0, 300, 120});
    // The rectangle's middle is at (120, 40). The ink may be one pixel off, as letters don't fill
    // their cell evenly and positions are whole pixels.
    EXPECT_NEAR((i.left + i.right) / 2.0, (r.left + r.right) / 2.0, 1.0);
    EXPECT_NEAR((i.top + i.bottom) / 2.0, (r.top + r.bottom) / 2.0, 1.0);
}

TEST_F(Text, RightAlignedTextEndsAtTheRight) {
    clear();
    RECT r{0, 0, 200, 20};
    DrawText(dc, "H", -1, &r, DT_SINGLELINE | DT_RIGHT);
    const RECT i = ink(*drv.backend().store(w), RECT{0, 0, 300, 20});
    EXPECT_LE(i.right, 200);
    // The H may stand up to two pixels short of the edge, because a glyph's advance includes a
    // little space beside its ink.
    EXPECT_GE(i.right, 200 - 2);
}

TEST_F(Text, DrawTextClipsToItsRectangle) {
    clear();
    RECT r{0, 0, 20, 20};
    // Ten wide letters need far more than 20 pixels, and without DT_NOCLIP the rectangle cuts them
    // off.
    DrawText(dc, "WWWWWWWWWW", -1, &r, DT_SINGLELINE);
    EXPECT_LE(ink(*drv.backend().store(w), RECT{0, 0, 300, 20}).right, 20);
}

TEST_F(Text, OpaqueExtTextOutFillsWithTheBackgroundColour) {
    clear();
    SetBkColor(dc, RGB(0, 120, 215));
    RECT r{10, 10, 100, 40};
    // ETO_OPAQUE fills the whole rectangle and not just the cell behind the one letter, so even
    // its far corners take the background colour.
    EXPECT_TRUE(ExtTextOut(dc, 12, 12, ETO_OPAQUE, &r, "x", 1, nullptr));
    EXPECT_EQ(pixel(w, 10, 10), RGB(0, 120, 215));
    EXPECT_EQ(pixel(w, 99, 39), RGB(0, 120, 215));
    // The right and bottom edges are exclusive: (99, 39) is the last filled pixel and (100, 40) is
    // still white.
    EXPECT_EQ(pixel(w, 100, 40), white);
}

TEST_F(Text, BackgroundModeDecidesWhetherTheCellIsFilled) {
    clear();
    SetBkColor(dc, RGB(255, 0, 0));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    // No rectangle and no ETO_OPAQUE are given, so a red cell can come from the background mode
    // alone.
    ExtTextOut(dc, 0, 0, 0, nullptr, "ab", 2, nullptr);
    EXPECT_GT(count(w, RECT{0, 0, 50, 20}, RGB(255, 0, 0)), 20);
    clear();
    // SetBkMode returns the mode it replaces.
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    ExtTextOut(dc, 0, 0, 0, nullptr, "ab", 2, nullptr);
    EXPECT_EQ(count(w, RECT{0, 0, 50, 20}, RGB(255, 0, 0)), 0);
    EXPECT_GT(50 * 20 - count(w, RECT{0, 0, 50, 20}, white), 0); // the text itself is there
}

TEST_F(Text, TextColourIsUsed) {
    clear();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 255));
    ExtTextOut(dc, 0, 0, 0, nullptr, "IIII", 4, nullptr);
    // Anti-aliased: the stems are blue, mixed with white at the edges only.
    int blue = 0;
    int other = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 50; ++x) {
            const COLORREF c = pixel(w, x, y);
            if (c == white) continue;
            // Blue text mixed with white keeps blue at 255 and red equal to green: half covered, a
            // pixel is about (128, 128, 255). A different hue, such as black text or coloured
            // fringes, fails this.
            const bool tint = GetBValue(c) == 255 && GetRValue(c) == GetGValue(c);
            // Red below 64 means that about three quarters or more of the pixel is covered, so
            // these are the stems and not their pale edges.
            blue += tint && GetRValue(c) < 64;
            other += !tint;
        }
    }
    EXPECT_GT(blue, 5);
    EXPECT_EQ(other, 0);
}

} // namespace
