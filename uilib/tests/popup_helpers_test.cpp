// Menu placement on one and two headless monitors, a scripted popup menu,
// and the balloon under an edit.
#include "uilib/dialog/popup_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/paint_fixture.h"

namespace {

using namespace ui;
using ui::test::PaintTest;

class PopupHelpers : public PaintTest {};

TEST_F(PopupHelpers, ClampKeepsXOnAMonitorAndElseUsesTheNearestWorkArea) {
    EXPECT_EQ(700, clamp_to_work_area_x(700, 300));
    EXPECT_EQ(0, clamp_to_work_area_x(-250, 300));
    EXPECT_EQ(1920, clamp_to_work_area_x(2500, 300));
    drv.backend().set_monitors({monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                                monitor{RECT{1920, 0, 3200, 1024}, RECT{1960, 0, 3150, 1000}, 96}});
    EXPECT_EQ(3150, clamp_to_work_area_x(4000, 100)) << "the right monitor's work area";
    EXPECT_EQ(2500, clamp_to_work_area_x(2500, 100));
    EXPECT_EQ(0, clamp_to_work_area_x(-10, 500));
}

TEST_F(PopupHelpers, ClampedPopupReturnsTheChosenCommand) {
    HWND owner = window(100, 100, 200, 100);
    drv.pump();
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 7, "Play");
    AppendMenu(menu, MF_STRING, 8, "Remove");
    drv.expect_menu([](ui::test::Menu& m) { m.choose("Remove"); });
    EXPECT_EQ(8, popup_menu_clamped(menu, TPM_RETURNCMD | TPM_NONOTIFY, -400, 150, owner));
    DestroyMenu(menu);
}

class Balloon : public PaintTest {
protected:
    void SetUp() override {
        register_controls();
        top = window(100, 100, 300, 120);
        edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE, 20, 30, 160, 22, top, nullptr, nullptr,
                              nullptr);
        drv.pump();
    }
    HWND top = nullptr;
    HWND edit = nullptr;
};

TEST_F(Balloon, ShowsCentredUnderTheTargetReplacesAndHides) {
    CTooltipBalloon balloon;
    balloon.tooltip_show("Name is taken", edit);
    drv.pump();
    EXPECT_EQ("Name is taken", drv.tooltip());
    RECT e, t;
    GetWindowRect(edit, &e);
    GetWindowRect(balloon.window(), &t);
    EXPECT_NEAR((e.left + e.right) / 2, (t.left + t.right) / 2, 1);
    EXPECT_GE(t.top, e.bottom - 1);
    EXPECT_LE(t.top, e.bottom + 12);
    balloon.tooltip_show("Another", edit);
    drv.pump();
    EXPECT_EQ("Another", drv.tooltip());
    balloon.tooltip_show(nullptr, edit);
    drv.pump();
    EXPECT_EQ("", drv.tooltip());
}

TEST_F(Balloon, LineFeedWrapsAtTheTargetsWidthAndDisabledShowsNothing) {
    CTooltipBalloon balloon;
    balloon.tooltip_show("First line\nsecond line", edit);
    drv.pump();
    RECT e;
    GetWindowRect(edit, &e);
    EXPECT_EQ(e.right - e.left, SendMessage(balloon.window(), TTM_GETMAXTIPWIDTH, 0, 0));
    CTooltipBalloon off;
    off.disabled = true;
    balloon.tooltip_show(nullptr, edit);
    off.tooltip_show("Hidden", edit);
    drv.pump();
    EXPECT_EQ("", drv.tooltip());
    EXPECT_EQ(nullptr, off.window());
}

TEST_F(Balloon, ATextFreedRightAfterTheCallStillShows) {
    CTooltipBalloon balloon;
    {
        auto text = std::make_unique<char[]>(32);
        std::strcpy(text.get(), "Temporary text");
        balloon.tooltip_show(text.get(), edit);
        std::memset(text.get(), 'x', 31);
    }
    InvalidateRect(balloon.window(), nullptr, TRUE);
    drv.pump();
    EXPECT_EQ("Temporary text", drv.tooltip());
}

} // namespace
