/*
 * Checks the conversion from dialog units to pixels against base units measured independently from
 * the dialog font. A base unit pair is the font's average character width and its height; a
 * horizontal dialog unit is a quarter of the first, a vertical one an eighth of the second.
 */
#include "platform/ui/controls/tests/dialog_fixture.h"

#include <cstring>

#include "platform/ui/gdi/text.h"

namespace dialog_test {
namespace {

// The base units measured the long way: the alphabet's extent and the text
// height of the dialog font.
SIZE measured(int point_size) {
    LOGFONT lf;
    // A negative height asks for the character height without internal leading: 8 points at 96 dpi
    // is 10.67, rounded to -11.
    lf.lfHeight = -MulDiv(point_size, 96, 72);
    std::strcpy(lf.lfFaceName, "MS Shell Dlg");
    HFONT font = CreateFontIndirect(&lf);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &extent);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // The font must leave the DC before it is deleted.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    // Rounds the average of 52 letters to the nearest pixel: an extent of 338 gives 13, then 14 /
    // 2 = 7, where 338 / 52 would truncate to 6.
    return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

TEST_F(DialogTest, BaseUnitsComeFromTheDialogFont) {
    EXPECT_EQ(-11, -MulDiv(8, 96, 72));
    HWND dlg = open();
    ASSERT_NE(nullptr, dlg);
    const SIZE base = measured(8);
    EXPECT_GT(base.cx, 3);
    EXPECT_GT(base.cy, 10);
    RECT r{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dlg, &r));
    EXPECT_EQ((RECT{0, 0, base.cx, base.cy}), r);
    RECT client;
    GetClientRect(dlg, &client);
    EXPECT_EQ(MulDiv(344, base.cx, 4), client.right);
    EXPECT_EQ(MulDiv(178, base.cy, 8), client.bottom);
    EXPECT_EQ(base, dialog_base_units(kTemplate));
}

TEST_F(DialogTest, ALargerFontGivesLargerUnitsAndControls) {
    const SIZE small = dialog_base_units(kTemplate);
    const SIZE large = dialog_base_units(kLargeTemplate);
    EXPECT_EQ(measured(12), large);
    EXPECT_GT(large.cx, small.cx);
    EXPECT_GT(large.cy, small.cy);
    HWND dlg = open(kLargeFont);
    RECT push;
    GetWindowRect(GetDlgItem(dlg, kPush), &push);
    // Each edge is rounded on its own, so the width is a difference of edges. With a base width of
    // 9 it is 128 - 16 = 112, while converting 50 directly would give 113.
    EXPECT_EQ(MulDiv(7 + 50, large.cx, 4) - MulDiv(7, large.cx, 4), push.right - push.left);
}

TEST_F(DialogTest, ControlsSitWhereTheTemplateSays) {
    HWND dlg = open();
    for (const DialogItem& item : kItems) {
        SCOPED_TRACE(item.id);
        HWND c = GetDlgItem(dlg, item.id);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(item.id, GetDlgCtrlID(c));
        RECT want{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(dlg, &want);
        RECT got;
        GetWindowRect(c, &got);
        POINT origin{0, 0};
        ClientToScreen(dlg, &origin);
        // The window rectangle is in screen coordinates and the template's in client ones, hence
        // the shift by the client origin.
        EXPECT_EQ(want, (RECT{got.left - origin.x, got.top - origin.y, got.right - origin.x,
                              got.bottom - origin.y}));
        EXPECT_EQ(item.text, get_window_text(c));
        EXPECT_EQ(SendMessage(dlg, WM_GETFONT, 0, 0), SendMessage(c, WM_GETFONT, 0, 0));
    }
}

} // namespace
} // namespace dialog_test
