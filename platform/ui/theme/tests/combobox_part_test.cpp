// The "COMBOBOX" class's drop-down button: defined, drawn in each state,
// light and dark.
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/paint_fixture.h"
#include "platform/ui/theme/theme.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

// Draws the combo box drop-down button straight into a window's DC and reads single pixels back.
// One test compares the four states with each other, the other compares the light variant with the
// dark one. The buttons are placed side by side in one window, so all samples can be taken from
// the same picture.
class ComboPart : public PaintTest {};

TEST_F(ComboPart, DropDownButtonIsDefinedAndItsStatesDiffer) {
    HWND w = window(0, 0, 200, 40);
    drv.pump();
    HTHEME t = OpenThemeData(w, "COMBOBOX");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(IsThemePartDefined(t, CP_DROPDOWNBUTTONRIGHT, 0));
    EXPECT_FALSE(IsThemePartDefined(t, BP_PUSHBUTTON + 40, 0));
    HDC dc = GetDC(w);
    const int states[] = {CBXSR_NORMAL, CBXSR_HOT, CBXSR_PRESSED, CBXSR_DISABLED};
    std::vector<COLORREF> faces;
    for (int i = 0; i < 4; ++i) {
        // Cells are 16 wide and 20 apart, so state i = 1 covers x from 20 to 36 and no button
        // touches its neighbour.
        RECT r{i * 20, 0, i * 20 + 16, 20};
        EXPECT_EQ(S_OK, DrawThemeBackground(t, dc, CP_DROPDOWNBUTTONRIGHT, states[i], &r, nullptr));
        // Two pixels in from the corner lies inside the button's edge and away from the arrow, so
        // the sample is the face colour.
        faces.push_back(pixel(w, i * 20 + 2, 2));
    }
    // The arrow sits in the middle.
    EXPECT_NE(pixel(w, 8, 10), faces[0]);
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(faces[0], faces[i]) << states[i];
    EXPECT_EQ(E_INVALIDARG, DrawThemeBackground(t, dc, 99, CBXSR_NORMAL, nullptr, nullptr));
    ReleaseDC(w, dc);
    CloseThemeData(t);
}

TEST_F(ComboPart, DarkVariantIsDarker) {
    HWND w = window(0, 0, 60, 40);
    drv.pump();
    HTHEME light = OpenThemeData(w, "COMBOBOX");
    // The light handle was opened before this call and is used after it: the test needs an open
    // handle to keep the variant it was opened with.
    SetWindowTheme(w, "DarkMode_CFD", nullptr);
    HTHEME dark = OpenThemeData(w, "COMBOBOX");
    HDC dc = GetDC(w);
    RECT a{0, 0, 16, 20}, b{20, 0, 36, 20};
    DrawThemeBackground(light, dc, CP_DROPDOWNBUTTONRIGHT, CBXSR_NORMAL, &a, nullptr);
    DrawThemeBackground(dark, dc, CP_DROPDOWNBUTTONRIGHT, CBXSR_NORMAL, &b, nullptr);
    ReleaseDC(w, dc);
    const COLORREF l = pixel(w, 2, 2), d = pixel(w, 22, 2);
    // The sum of the three channels serves as brightness; the dark face need only be lower, no
    // exact colour is fixed.
    EXPECT_LT(GetRValue(d) + GetGValue(d) + GetBValue(d), GetRValue(l) + GetGValue(l) + GetBValue(l));
    CloseThemeData(light);
    CloseThemeData(dark);
}

} // namespace
