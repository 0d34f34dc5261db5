// Command links, labels with path ellipsis and the marquee progress bar,
// painted in a small dialog and read back from its pixels.
#include <string>

#include "platform/ui/controls/common/progress_bar.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/gdi/text.h"

namespace dialog_test {
namespace {

// Opens one dialog holding pairs of controls that differ in a style or a text, and compares what
// they paint. place turns a control into a rectangle within the dialog; ink counts the pixels
// there that are not dialog face, and pixels_of copies them all for exact comparison. The tests
// mostly compare counts with zero or with an earlier count, so they do not depend on exact glyph
// shapes. Messages and input must be pumped, or time advanced, before pixels are read.
constexpr int kStylesDialog = 197;
enum : int {
    kLink = 60,
    kLinkNoNote = 61,
    kDefLink = 62,
    kPathShort = 63,
    kPlainShort = 64,
    kPathLong = 65,
    kPlainLong = 66,
    kMarquee = 67,
    kPlainBar = 68,
};

const char* const kLongPath =
    "/music/Some Artist Name/A Rather Long Album Title/Disc One/01 - The Track.flac";

// The newline in the first caption separates the headline from the note. Each path text appears
// twice at the same size, with and without SS_PATHELLIPSIS, so that the plain label serves as the
// reference.
constexpr DialogItem kStyleItems[] = {
    {kLink, "Button", "Run it now\nThe note says what happens then.", 7, 7, 200, 30,
     WS_VISIBLE | WS_TABSTOP | BS_COMMANDLINK},
    {kLinkNoNote, "Button", "Run it now", 7, 41, 200, 30, WS_VISIBLE | WS_TABSTOP | BS_COMMANDLINK},
    {kDefLink, "Button", "Default", 7, 75, 200, 20, WS_VISIBLE | WS_TABSTOP | BS_DEFCOMMANDLINK},
    {kPathShort, "Static", "/music/a.flac", 7, 100, 200, 16, WS_VISIBLE | SS_PATHELLIPSIS},
    {kPlainShort, "Static", "/music/a.flac", 7, 120, 200, 16, WS_VISIBLE},
    {kPathLong, "Static", kLongPath, 7, 140, 120, 16, WS_VISIBLE | SS_PATHELLIPSIS},
    {kPlainLong, "Static", kLongPath, 7, 160, 120, 16, WS_VISIBLE},
    {kMarquee, PROGRESS_CLASS, "", 7, 180, 200, 10, WS_VISIBLE | PBS_MARQUEE},
    {kPlainBar, PROGRESS_CLASS, "", 7, 194, 200, 10, WS_VISIBLE},
};
constexpr DialogTemplate kStylesTemplate{
    .id = kStylesDialog, .cx = 214, .cy = 210, .style = WS_POPUP, .caption = "Styles", .items = kStyleItems};

class StylesTest : public DialogTest {
protected:
    StylesTest() {
        // The template has to be registered before open can find it by its id; the pump afterwards
        // lets the dialog paint.
        register_dialog(module(), &kStylesTemplate);
        dlg = open(kStylesDialog);
        drv.pump();
    }

    // Both rectangles are in screen coordinates; subtracting the dialog's corner gives the
    // coordinates that pixel takes.
    RECT place(int id) {
        RECT rc;
        GetWindowRect(GetDlgItem(dlg, id), &rc);
        RECT d;
        GetWindowRect(dlg, &d);
        return {rc.left - d.left, rc.top - d.top, rc.right - d.left, rc.bottom - d.top};
    }

    // Pixels of the control's rectangle that differ from the dialog face,
    // in the rows from top to bottom (relative to the control).
    int ink(int id, int top, int bottom, int left = 0, int right = -1) {
        const RECT rc = place(id);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        // A negative right stands for the full width. The rows are cut at the control's bottom,
        // but a right given by the caller is used as it is.
        if (right < 0) right = rc.right - rc.left;
        int n = 0;
        for (int y = rc.top + top; y < rc.top + bottom && y < rc.bottom; ++y)
            for (int x = rc.left + left; x < rc.left + right; ++x)
                if (pixel(dlg, x, y) != face) ++n;
        return n;
    }

    // The control's pixels, row by row.
    std::vector<COLORREF> pixels_of(int id) {
        const RECT rc = place(id);
        std::vector<COLORREF> out;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                out.push_back(pixel(dlg, x, y));
        return out;
    }

    int line_height() {
        HDC dc = GetDC(dlg);
        // The dialog's own font is selected first, since a fresh DC would measure the default font
        // and the rows tested would miss the text lines.
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(dlg, WM_GETFONT, 0, 0)));
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        ReleaseDC(dlg, dc);
        return tm.tmHeight;
    }

    HWND dlg = nullptr;
};

TEST_F(StylesTest, ACommandLinkActsAsAPushButtonAndDrawsItsNoteBelow) {
    drv.click(kLink);
    EXPECT_EQ(g_commands, (std::vector<command>{{kLink, BN_CLICKED}}));
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, kLink), WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, kDefLink), WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // A command link holds no check state, like a push button: setting it leaves BST_UNCHECKED.
    SendMessage(GetDlgItem(dlg, kLink), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, kLink), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The focus goes to the third button, so that no focus mark counts as ink in the two measured
    // below.
    SetFocus(GetDlgItem(dlg, kDefLink));
    drv.pump();
    const int h = line_height();
    // The headline stands on the first line, the note on the second; the
    // arrow before both.
    EXPECT_GT(ink(kLink, 6, 6 + h, 30), 0);
    EXPECT_GT(ink(kLink, 8 + h, 8 + 2 * h, 30), 0);
    // Without a note the second row must be bare face. The columns start at 30, past the arrow,
    // and end 4 short of the right edge, which keeps the border out of the count.
    EXPECT_EQ(ink(kLinkNoNote, 8 + h, 8 + 2 * h, 30, place(kLinkNoNote).right - place(kLinkNoNote).left - 4),
              0);
    EXPECT_GT(ink(kLinkNoNote, 6, 6 + h, 0, 6 + h), 0);
}

TEST_F(StylesTest, PathEllipsisKeepsOneLineAndLeavesAFittingTextAlone) {
    // The short path fits, so the style must not change a single pixel compared with the plain
    // label.
    EXPECT_EQ(pixels_of(kPathShort), pixels_of(kPlainShort));
    const int h = line_height();
    // The plain label wraps the long path; the ellipsis keeps it on one
    // line, its end (the file name) still shown at the right.
    EXPECT_GT(ink(kPlainLong, h, 2 * h), 0);
    EXPECT_EQ(ink(kPathLong, h, 2 * h), 0);
    const int width = place(kPathLong).right - place(kPathLong).left;
    // Ink in the last quarter shows that the end of the path survived, and ink in the first
    // quarter below that its start did; a width of 180 gives columns 135 to 179 and 0 to 44.
    EXPECT_GT(ink(kPathLong, 0, h, width * 3 / 4, width), 0);
    EXPECT_GT(ink(kPathLong, 0, h, 0, width / 4), 0);
}

TEST_F(StylesTest, AMarqueeRunsABlockAcrossTheBarOnlyWithItsStyle) {
    HWND marquee = GetDlgItem(dlg, kMarquee);
    HWND plain = GetDlgItem(dlg, kPlainBar);
    // Rows 3 and 4, as the end is exclusive. Together with the 2 columns left out at each side,
    // this counts the inside of the bar without its frame.
    const int inner_rows[] = {3, 5};
    auto filled = [&](int id) {
        return ink(id, inner_rows[0], inner_rows[1], 2, place(id).right - place(id).left - 2);
    };
    // The baseline is measured rather than taken as 0, because the empty bar's inside may itself
    // differ from the dialog face.
    const int resting = filled(kMarquee);
    EXPECT_EQ(SendMessage(marquee, PBM_SETMARQUEE, TRUE, 40), TRUE);
    // The same message goes to the bar without PBS_MARQUEE, whose pixels must then stay the same
    // while time advances.
    SendMessage(plain, PBM_SETMARQUEE, TRUE, 40);
    drv.advance(400);
    const std::vector<COLORREF> first = pixels_of(kMarquee);
    EXPECT_GT(filled(kMarquee), resting);
    const std::vector<COLORREF> plain_before = pixels_of(kPlainBar);
    drv.advance(400);
    // Ink above the baseline shows only that a block is there; a second picture that differs from
    // the first shows that it moves.
    EXPECT_NE(pixels_of(kMarquee), first);
    EXPECT_EQ(pixels_of(kPlainBar), plain_before);
    SendMessage(marquee, PBM_SETMARQUEE, FALSE, 0);
    drv.pump();
    // Stopping takes the block away, so the count returns to the baseline.
    EXPECT_EQ(filled(kMarquee), resting);
}

} // namespace
} // namespace dialog_test
