// The section caption control on a test dialog, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/paint_fixture.h"
#include "uilib/separator.h"

using namespace ui;

namespace {

constexpr int kDialog = 9001;
constexpr int kSeparator = 100;

constexpr int kCombo = 101;

constexpr DialogItem kItems[] = {
    {kSeparator, uilib::separator_class_name, "Playback", 7, 7, 200, 12, WS_CHILD | WS_VISIBLE},
    {kCombo, "ComboBox", "", 7, 22, 100, 60, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST},
};
constexpr DialogTemplate kTemplate{.id = kDialog,
                                   .cx = 220,
                                   .cy = 40,
                                   .style = WS_POPUP | WS_VISIBLE | DS_SETFONT,
                                   .caption = "Separator",
                                   .font = "MS Shell Dlg",
                                   .point_size = 8,
                                   .items = kItems};

int tag;
HINSTANCE module() {
    static const bool registered = register_dialog(reinterpret_cast<HINSTANCE>(&tag), &kTemplate);
    (void)registered;
    return reinterpret_cast<HINSTANCE>(&tag);
}

INT_PTR quiet_proc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

class SeparatorControl : public test::PaintTest {
protected:
    SeparatorControl() {
        uilib::register_separator_class();
        dialog = CreateDialogParam(module(), kDialog, nullptr, quiet_proc, 0);
        separator = GetDlgItem(dialog, kSeparator);
        drv.pump();
    }
    ~SeparatorControl() override { DestroyWindow(dialog); }

    // The control's rectangle in the dialog window's pixels.
    RECT area() {
        RECT r;
        GetWindowRect(separator, &r);
        RECT d;
        GetWindowRect(dialog, &d);
        return RECT{r.left - d.left, r.top - d.top, r.right - d.left, r.bottom - d.top};
    }
    // Columns of the control holding a pixel of colour c, as [first, last].
    std::pair<int, int> columns_with(COLORREF c) {
        const RECT r = area();
        int first = -1, last = -1;
        for (int x = r.left; x < r.right; ++x) {
            if (count(dialog, RECT{x, r.top, x + 1, r.bottom}, c) == 0) continue;
            if (first < 0) first = x;
            last = x;
        }
        return {first, last};
    }

    HWND dialog = nullptr;
    HWND separator = nullptr;
};

TEST_F(SeparatorControl, RegisteringTwiceRegistersOnce) {
    uilib::register_separator_class();
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = uilib::separator_class_name;
    // The class is there already: a second registration of the name fails.
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_NE(separator, nullptr);
}

TEST_F(SeparatorControl, PaintsItsTextThenAnEtchedLineToTheRightEdgeAtHalfHeight) {
    const RECT r = area();
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const auto [text_first, text_last] = columns_with(text);
    ASSERT_GE(text_first, r.left) << "no text drawn";
    EXPECT_LT(text_first, r.left + 4);
    const int middle = (r.top + r.bottom) / 2;
    // The line's shadow row: from just after the text to the right edge.
    const int line_row = middle - 1;
    int line_first = -1;
    for (int x = text_last + 1; x < r.right && line_first < 0; ++x)
        if (pixel(dialog, x, line_row) == shadow) line_first = x;
    ASSERT_GT(line_first, text_last + 1) << "the line touches the text";
    EXPECT_LT(line_first, text_last + 10) << "the line starts far from the text";
    // Unbroken to the right edge, one row high above its highlight row.
    EXPECT_EQ(count(dialog, RECT{line_first, line_row, r.right, line_row + 1}, shadow), r.right - line_first);
    EXPECT_EQ(pixel(dialog, line_first, line_row + 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(count(dialog, RECT{line_first, r.top, r.right, line_row}, shadow), 0);
    EXPECT_EQ(count(dialog, RECT{line_first, line_row + 1, r.right, r.bottom}, shadow), 0);
    // The font it was given: a larger one makes the text wider.
    LOGFONT lf;
    lf.lfHeight = -20;
    lf.lfWeight = 700;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    HFONT big = CreateFontIndirect(&lf);
    SendMessage(separator, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    drv.pump();
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(separator, WM_GETFONT, 0, 0)), big);
    EXPECT_GT(columns_with(text).second, text_last + 10);
    drv.snapshot(dialog, "UiSeparator");
    SendMessage(separator, WM_SETFONT, 0, FALSE);
    DeleteObject(big);
}

TEST_F(SeparatorControl, DisablingRepaintsItGreyAndAResizeRepaintsItWhole) {
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    ASSERT_GT(count(dialog, area(), text), 0);
    EnableWindow(separator, FALSE);
    drv.pump();
    EXPECT_EQ(count(dialog, area(), text), 0);
    EXPECT_GT(count(dialog, area(), grey), 0);

    const RECT before = area();
    SetWindowPos(separator, nullptr, 0, 0, (before.right - before.left) / 2, before.bottom - before.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    const RECT after = area();
    const int line_row = (after.top + after.bottom) / 2 - 1;
    EXPECT_EQ(pixel(dialog, after.right - 1, line_row), GetSysColor(COLOR_BTNSHADOW));
    // The old right end is the dialog's background again.
    EXPECT_NE(pixel(dialog, before.right - 1, line_row), GetSysColor(COLOR_BTNSHADOW));

    // Growing again: the line reaches the new edge unbroken, and the text,
    // centred in the taller control, is drawn afresh.
    SetWindowPos(separator, nullptr, 0, 0, before.right - before.left, (before.bottom - before.top) * 2,
                 SWP_NOMOVE | SWP_NOZORDER);
    drv.pump();
    const RECT grown = area();
    const int grown_row = (grown.top + grown.bottom) / 2 - 1;
    EXPECT_EQ(count(dialog, RECT{after.right - 20, grown_row, grown.right, grown_row + 1},
                    GetSysColor(COLOR_BTNSHADOW)),
              grown.right - (after.right - 20));
    EXPECT_EQ(count(dialog, RECT{after.right - 20, line_row, grown.right, line_row + 1}, GetSysColor(COLOR_BTNSHADOW)),
              0)
        << "the line of the old size is still there";
}

} // namespace

namespace {

// A section's caption is the label of the control under it.
TEST_F(SeparatorControl, ACaptionReadsAsALabelAndNamesTheControlAfterIt) {
    const acc::node caption = drv.accessible_tree(separator);
    EXPECT_EQ(ROLE_SYSTEM_STATICTEXT, caption.role);
    EXPECT_EQ("Playback", caption.name);
    EXPECT_EQ("Playback", drv.accessible_tree(GetDlgItem(dialog, kCombo)).name);
}

} // namespace
