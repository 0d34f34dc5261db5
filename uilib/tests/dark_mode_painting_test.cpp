// The controls the dark-mode hooks paint themselves, read back as pixels of
// a real dialog: check boxes and radio buttons, statics while disabled,
// status bars and up-down controls, dark and after switching back to light.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/status_bar.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/theme/icons.h"
#include "uilib/dark_mode.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

// Judges the painting of the dark-mode hooks by sampling and counting pixels of one real dialog.
// SetUp opens and fills the dialog without hooks; a test then sets config.dark and calls attach(),
// which creates the hooks, attaches the dialog and its controls, and repaints. Pixels show the
// last paint, so after a change of state repaint() has to run before they are read again. Apart
// from the push-like case, the tests end by switching the configuration to light and checking that
// the dark colours are gone.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kCheck = 201, kRadio = 202, kOffCheck = 203, kLabel = 204, kOffLabel = 205, kStatus = 206,
              kSpin = 207, kPushLike = 208, kTabs = 209;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The status bar gets no rectangle because that control places itself along the bottom edge of its
// parent.
constexpr DialogItem kItems[] = {
    {kCheck, "Button", "Check box", 6, 6, 120, 12, kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kRadio, "Button", "Radio button", 6, 22, 120, 12, kChild | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {kOffCheck, "Button", "Disabled check", 6, 38, 120, 12, kChild | WS_DISABLED | BS_AUTOCHECKBOX},
    {kLabel, "Static", "Enabled label", 6, 54, 120, 10, kChild},
    {kOffLabel, "Static", "Disabled label", 6, 68, 120, 10, kChild | WS_DISABLED},
    {kSpin, "msctls_updown32", "", 140, 6, 12, 24, kChild},
    {kPushLike, "Button", "Push-like", 140, 40, 50, 14, kChild | BS_AUTOCHECKBOX | 0x1000},
    {kTabs, "SysTabControl32", "", 6, 84, 140, 30, kChild},
    {kStatus, "msctls_statusbar32", "", 0, 0, 0, 0, kChild},
};
constexpr DialogTemplate kDialog{
    .id = 8812, .cx = 200, .cy = 140, .style = WS_POPUP | WS_CAPTION, .caption = "Painted", .items = kItems};

INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The expected dark colours are written out as numbers, so a change of the palette shows up as a
// failure here. Smoothed text reaches its exact colour only in fully covered pixels, which is why
// captions are checked with a count above zero and not with an exact number.
constexpr COLORREF kDarkBack = RGB(32, 32, 32);
constexpr COLORREF kDarkText = RGB(192, 192, 192);
constexpr COLORREF kDisabledText = RGB(119, 119, 119);
constexpr COLORREF kWhite = RGB(255, 255, 255);

class DarkModePainting : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = register_dialog(module(), &kDialog) != FALSE;
        ASSERT_TRUE(registered);
        dialog = drv.window({.dialog = 8812, .module = module(), .proc = plain_dialog});
        ASSERT_NE(dialog, nullptr);
        HWND status = GetDlgItem(dialog, kStatus);
        // The first part ends 120 pixels from the bar's left edge; -1 lets the second run to the
        // right edge. The status bar test derives its columns from this 120.
        const int edges[] = {120, -1};
        SendMessage(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
        SendMessage(status, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Ready"));
        SendMessage(status, SB_SETTEXT, 1, reinterpret_cast<LPARAM>("Second part"));
        HWND tabs = GetDlgItem(dialog, kTabs);
        for (const char* name : {"First", "Second"}) {
            TCITEM item;
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<char*>(name);
            // Index 9 lies past the end, and the control then appends the item. The tabs therefore
            // end up in the order of the loop, at indexes 0 and 1.
            SendMessage(tabs, TCM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&item));
        }
        // Selects the second tab, so that the highlight is not simply on the first one.
        SendMessage(tabs, TCM_SETCURSEL, 1, 0);
    }
    void TearDown() override {
        // The hooks go first, while the window they are attached to still exists.
        hooks.release();
        // SetUp may have stopped before a dialog was opened, so the handle can still be null here.
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    // config.dark has to be set before this call, because the hooks take their starting state from
    // the configuration when they are created.
    void attach() {
        hooks = new service_impl_t<tlyn::CDarkModeHooks>(&config);
        hooks->attach_dialog(dialog);
        hooks->attach_controls(dialog);
        repaint();
    }
    void repaint() { dark_test::repaint(drv, dialog); }
    // The control's rectangle in the dialog window's coordinates.
    RECT area(int id) { return dark_test::control_area(dialog, id); }
    COLORREF pixel(int x, int y) { return dark_test::window_pixel(drv, dialog, x, y); }
    int count(const RECT& r, COLORREF c) { return dark_test::count_colour(drv, dialog, r, c); }
    // Pixels lighter than mid-grey inside r (text drawn smoothed).
    int count_light(const RECT& r) { return dark_test::count_light(drv, dialog, r); }
    // The first 13 pixels of a check box or radio button: its glyph.
    RECT glyph(int id) {
        RECT r = area(id);
        r.right = r.left + 13;
        return r;
    }
    RECT text_part(int id) {
        RECT r = area(id);
        // Starts three pixels beyond the 13-pixel glyph, so no glyph edge is counted as caption
        // text.
        r.left += 16;
        return r;
    }

    test::Driver drv;
    dark_test::switchable_config config;
    HWND dialog = nullptr;
    // Declared after config and therefore destroyed before it, which matters because the hooks
    // hold its address.
    service_ptr_t<tlyn::dark_mode_hooks> hooks;
};

TEST_F(DarkModePainting, CheckBoxesAndRadioButtonsGetADarkGlyphAndLightTextBothWays) {
    config.dark = true;
    attach();
    for (int id : {kCheck, kRadio}) {
        SCOPED_TRACE(id);
        const RECT r = area(id);
        // Two pixels in from the right edge and one below the top is clear of the caption, so the
        // background shows there.
        EXPECT_EQ(kDarkBack, pixel(r.right - 2, r.top + 1)) << "the dialog's dark background behind the text";
        EXPECT_GT(count(text_part(id), kDarkText), 0) << "the caption in the dark palette's text colour";
        EXPECT_EQ(0, count(glyph(id), kWhite)) << "an unchecked glyph has no white box";
        EXPECT_GT(count(glyph(id), kDarkBack), 0);
    }
    EXPECT_GT(count(text_part(kOffCheck), kDisabledText), 0) << "a disabled caption is dimmed";
    // Together with the check above, this shows that the dimmed colour replaces the normal one and
    // is not drawn in addition to it.
    EXPECT_EQ(0, count(text_part(kOffCheck), kDarkText));

    // White was absent from the unchecked glyph, so any white found after this can only be the
    // mark.
    SendMessage(GetDlgItem(dialog, kCheck), BM_SETCHECK, BST_CHECKED, 0);
    repaint();
    EXPECT_GT(count(glyph(kCheck), kWhite), 0) << "the check mark shows on the dark box";

    config.set(false);
    repaint();
    for (int id : {kCheck, kRadio, kOffCheck}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(0, count(area(id), kDarkBack)) << "back to the light look";
        // In light mode the text has to match the system's own colours, with the grey one for the
        // disabled box.
        EXPECT_GT(count(text_part(id), GetSysColor(id == kOffCheck ? COLOR_GRAYTEXT : COLOR_BTNTEXT)), 0);
    }
    EXPECT_GT(count(glyph(kRadio), kWhite), 0) << "the light glyph's white box";
}

TEST_F(DarkModePainting, APushLikeCheckBoxIsNotPaintedAsACheckBox) {
    config.dark = true;
    attach();
    // The query goes to the control itself, so the result tells whether a painting hook sits on
    // that window. The ordinary check box is asked the same way below, to show that the query does
    // get 1 where a hook is attached.
    EXPECT_EQ(0, SendMessage(GetDlgItem(dialog, kPushLike), dark_mode_message_id(), static_cast<WPARAM>(-1),
                             static_cast<LPARAM>(-1)))
        << "no painting hook answers for it";
    EXPECT_EQ(1, SendMessage(GetDlgItem(dialog, kCheck), dark_mode_message_id(), static_cast<WPARAM>(-1),
                             static_cast<LPARAM>(-1)));
}

TEST_F(DarkModePainting, ADisabledStaticIsDimmedWhileAnEnabledOneKeepsTheDialogsColours) {
    config.dark = true;
    attach();
    EXPECT_GT(count(area(kOffLabel), kDisabledText), 0);
    EXPECT_EQ(kDarkBack, pixel(area(kOffLabel).right - 2, area(kOffLabel).top + 1));
    EXPECT_GT(count(area(kLabel), kDarkText), 0);
    EXPECT_EQ(0, count(area(kLabel), kDisabledText));

    // The control changes state while the hooks stay attached, so the choice between the hook's
    // painting and the control's own has to follow the current state.
    EnableWindow(GetDlgItem(dialog, kOffLabel), TRUE);
    repaint();
    EXPECT_EQ(0, count(area(kOffLabel), kDisabledText)) << "enabled again, it paints itself";
    EXPECT_GT(count(area(kOffLabel), kDarkText), 0);

    // Disabled again before the switch, so that the return to light is tested in the state which
    // the hook paints itself.
    EnableWindow(GetDlgItem(dialog, kOffLabel), FALSE);
    config.set(false);
    repaint();
    EXPECT_EQ(0, count(area(kOffLabel), kDarkBack));
}

TEST_F(DarkModePainting, TheStatusBarIsDarkWithSeparatedPartsAndLightAgainAfterTheSwitch) {
    config.dark = true;
    attach();
    const RECT bar = area(kStatus);
    // Column 110 is still inside the first part, which ends at 120, but well to the right of the
    // short word, so it shows plain background.
    EXPECT_EQ(kDarkBack, pixel(bar.left + 110, (bar.top + bar.bottom) / 2));
    // The two text areas stop before column 120 and start after it, which keeps the separator out
    // of both.
    EXPECT_GT(count(RECT{bar.left, bar.top, bar.left + 119, bar.bottom}, kDarkText), 0) << "\"Ready\"";
    EXPECT_GT(count(RECT{bar.left + 121, bar.top, bar.right, bar.bottom}, kDarkText), 0) << "the second part";
    // Looks at the single column 120 without its top and bottom pixel, and each pixel in it must
    // have the separator colour. A bar 20 pixels high has to give exactly 18.
    EXPECT_EQ(bar.bottom - bar.top - 2, count(RECT{bar.left + 120, bar.top + 1, bar.left + 121, bar.bottom - 1},
                                              RGB(56, 56, 56)))
        << "the separator at the second part's left edge";

    SendMessage(GetDlgItem(dialog, kStatus), SB_SETICON, 1,
                reinterpret_cast<LPARAM>(LoadIcon(nullptr, IDI_INFORMATION)));
    repaint();
    // The 24 pixels after the separator, columns 121 to 144, are where the icon is expected; the
    // text check further down starts at 145.
    const RECT lead{bar.left + 121, bar.top + 1, bar.left + 121 + 24, bar.bottom - 1};
    EXPECT_EQ(0, count(lead, kDarkText)) << "the text moves right of the icon";
    // More than a quarter of the area must differ from the background. With 24 by 18 pixels, 432
    // in all, fewer than 324 may be dark, so a few stray pixels would not pass as an icon.
    EXPECT_LT(count(lead, kDarkBack), (lead.right - lead.left) * (lead.bottom - lead.top) * 3 / 4) << "the icon";
    EXPECT_GT(count(RECT{bar.left + 145, bar.top, bar.right, bar.bottom}, kDarkText), 0);

    config.set(false);
    repaint();
    EXPECT_EQ(0, count(bar, kDarkBack));
    EXPECT_EQ(0, count(bar, kDarkText));
}

TEST_F(DarkModePainting, TheUpDownControlHasADarkFaceInAWhiteFrame) {
    config.dark = true;
    attach();
    const RECT spin = area(kSpin);
    // With integer division an odd height puts the extra pixel in the lower half: top 10 and
    // bottom 49 give 29.
    const int middle = spin.top + (spin.bottom - spin.top) / 2;
    EXPECT_EQ(kWhite, pixel(spin.left, spin.top));
    EXPECT_EQ(kWhite, pixel(spin.left + 2, middle)) << "the line between the halves";
    EXPECT_EQ(RGB(51, 51, 51), pixel(spin.left + 1, spin.top + 1));
    // Both halves leave out the frame and the middle line. Those are white, and counting them
    // would make the check pass without any arrow.
    for (const RECT half : {RECT{spin.left + 1, spin.top + 1, spin.right - 1, middle},
                            RECT{spin.left + 1, middle + 1, spin.right - 1, spin.bottom - 1}})
        EXPECT_GT(count_light(half), 0) << "an arrow in each half";

    config.set(false);
    repaint();
    EXPECT_EQ(0, count(spin, RGB(51, 51, 51)));
}

TEST_F(DarkModePainting, TabsAreFilledDarkTheSelectedOneHighlightedAndLightAgainAfterTheSwitch) {
    config.dark = true;
    attach();
    // The tab faces are looked up in the same dark palette, so these two expectations follow it if
    // it changes.
    const dark_mode_settings dark{true, false, 0};
    const COLORREF selected_face = dark_mode_sys_color(COLOR_HIGHLIGHT, dark);
    const COLORREF other_face = dark_mode_sys_color(COLOR_BTNFACE, dark);
    HWND tabs = GetDlgItem(dialog, kTabs);
    const RECT control = area(kTabs);
    // The control reports an item's rectangle relative to itself, while pixels are read in the
    // dialog window's coordinates, so the control's corner is added. For a control at left 9, an
    // item from 2 to 60 becomes 11 to 69.
    auto tab = [&](int index) {
        RECT r{};
        EXPECT_TRUE(SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
        return RECT{control.left + r.left, control.top + r.top, control.left + r.right, control.top + r.bottom};
    };
    const RECT first = tab(0), second = tab(1);
    EXPECT_GT(count(second, selected_face), 0) << "the selected tab";
    EXPECT_GT(count(second, RGB(16, 16, 16)), 0) << "its dark text";
    EXPECT_EQ(0, count(first, selected_face));
    EXPECT_GT(count(first, other_face), 0);
    EXPECT_GT(count(first, kDarkText), 0) << "the other tab's light text";
    // The strip beside the last tab belongs to no item, so it must be filled with the dialog's
    // background.
    EXPECT_EQ(kDarkBack, pixel(control.right - 3, control.top + 1)) << "right of the tabs";

    SendMessage(tabs, TCM_SETCURSEL, 0, 0);
    repaint();
    // The rectangles are asked for again and not reused from above, because a tab's rectangle may
    // change with the selection.
    EXPECT_GT(count(tab(0), selected_face), 0) << "the highlight follows the selection";
    EXPECT_EQ(0, count(tab(1), selected_face));

    config.set(false);
    repaint();
    EXPECT_EQ(0, count(control, kDarkBack));
    EXPECT_EQ(0, count(control, kDarkText));
}

} // namespace
