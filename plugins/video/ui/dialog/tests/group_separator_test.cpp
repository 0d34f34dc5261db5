// A page's group box drawn as a header: the caption in the hot-light colour,
// an etched line on to the right edge, no frame, and the controls inside the
// box as they painted themselves.
#include "plugins/video/ui/options/group_separator.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

// The address of a local static is non-null and the same at each call, so registering the template
// and opening the dialog name one and the same module without a real instance handle.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kGroup = 501, kCheck = 502, kEdit = 503;
// The check box and the edit lie within the group box's rectangle: it spans 4 to 154 across and 4
// to 64 down in dialog units, and the edit ends at 44 down. A header that painted over its whole
// rectangle would therefore hit them.
constexpr DialogItem kItems[] = {
    {kGroup, "Button", "Network", 4, 4, 150, 60, WS_VISIBLE | BS_GROUPBOX},
    {kCheck, "Button", "Loud", 10, 16, 80, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
    {kEdit, "Edit", "8080", 10, 32, 60, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP},
};
constexpr DialogTemplate kPage{
    .id = 8871, .cx = 160, .cy = 70, .style = WS_POPUP | WS_CAPTION, .caption = "Headers", .items = kItems};

// FALSE leaves a message to the default dialog handling.
INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class GroupHeader : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test, but the static's initialiser runs once in the process, so
        // the template is registered a single time.
        static const bool registered = register_dialog(module(), &kPage) != FALSE;
        ASSERT_TRUE(registered);
        dialog = drv.window({.dialog = kPage.id, .module = module(), .proc = plain_dialog});
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    RECT area(int id) { return dark_test::control_area(dialog, id); }
    int count(const RECT& r, COLORREF c) { return dark_test::count_colour(drv, dialog, r, c); }
    // Row by row with the right and bottom edges left out, so two results are equal just when the
    // same colours stand at the same places.
    std::vector<COLORREF> pixels(const RECT& r) {
        std::vector<COLORREF> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) out.push_back(dark_test::window_pixel(drv, dialog, x, y));
        return out;
    }
    void repaint(HWND w) {
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        drv.pump();
    }

    test::Driver drv;
    HWND dialog = nullptr;
};

TEST_F(GroupHeader, TheCaptionAndAnEtchedLineReplaceTheFrame) {
    const RECT box = area(kGroup);
    // The lowest three pixel rows of the box, where a plain group box draws the bottom of its
    // frame.
    const RECT bottom{box.left, box.bottom - 3, box.right, box.bottom};
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // Without this check the later count of zero would also hold for a strip that never showed a
    // frame.
    ASSERT_GT(count(bottom, shadow), 0) << "a plain group box has a frame at the bottom";

    options::GroupSeparator header;
    ASSERT_TRUE(header.Attach(GetDlgItem(dialog, kGroup)));
    EXPECT_FALSE(header.Attach(GetDlgItem(dialog, kGroup))) << "once";
    dark_test::repaint(drv, dialog);
    EXPECT_EQ(count(bottom, shadow), 0) << "no frame";
    const RECT caption_row{box.left, box.top, box.left + 60, box.top + 14};
    EXPECT_GT(count(caption_row, GetSysColor(COLOR_HOTLIGHT)), 0) << "the caption in the hot-light colour";
    // The etched line at the caption's middle runs to the right edge.
    int row = -1;
    // Stops at the first shadow pixel in the last pixel column. If none is found row stays -1, and
    // the assertion below ends the test before row + 1 is used.
    for (int y = box.top; y < box.top + 14 && row < 0; ++y)
        if (dark_test::window_pixel(drv, dialog, box.right - 1, y) == shadow) row = y;
    ASSERT_GE(row, 0) << "a shadow line at the right edge";
    EXPECT_EQ(dark_test::window_pixel(drv, dialog, box.right - 1, row + 1), GetSysColor(COLOR_BTNHIGHLIGHT))
        << "etched: its light line below";
    // One pixel high and as many shadow pixels as it is wide, so the line has no gap: a box 300
    // pixels wide must give 230. The 70 pixels skipped leave room for the caption.
    EXPECT_EQ(count(RECT{box.left + 70, row, box.right, row + 1}, shadow), box.right - box.left - 70)
        << "from past the caption to the edge";
}

TEST_F(GroupHeader, TheControlsInsideKeepWhatTheyPainted) {
    options::GroupSeparator header;
    ASSERT_TRUE(header.Attach(GetDlgItem(dialog, kGroup)));
    dark_test::repaint(drv, dialog);
    // The reference is taken after the header's first repaint; the second repaint below goes to
    // the group box alone.
    const std::vector<COLORREF> check = pixels(area(kCheck)), edit = pixels(area(kEdit));
    repaint(GetDlgItem(dialog, kGroup));
    EXPECT_EQ(pixels(area(kCheck)), check);
    EXPECT_EQ(pixels(area(kEdit)), edit);

    header.Detach();
    EXPECT_EQ(header.window(), nullptr);
    // Here the box goes after Detach, the opposite order to the next test, where it goes while the
    // header still holds it.
    DestroyWindow(GetDlgItem(dialog, kGroup));
    drv.pump();
}

TEST_F(GroupHeader, AGroupBoxDestroyedWhileAttachedIsLetGo) {
    options::GroupSeparator header;
    ASSERT_TRUE(header.Attach(GetDlgItem(dialog, kGroup)));
    DestroyWindow(GetDlgItem(dialog, kGroup));
    EXPECT_EQ(header.window(), nullptr);
}

} // namespace
