/*
 * Drives the fixture's dialog through real input and button messages, then compares the commands
 * its procedure recorded, the check states and the drawn pixels. A table covers single presses,
 * and separate tests cover toggling, radio groups, refused clicks and painting. The record
 * g_commands is shared by the whole program, so a test clears it after any set-up that may notify
 * and before the action it measures. Input or painting that is still queued has to be pumped
 * before its result is read.
 */
#include "platform/ui/controls/tests/dialog_fixture.h"

#include <gtest/gtest-spi.h>

namespace dialog_test {
namespace {

// What each way of pressing or setting a button tells the dialog.
struct press_case {
    // Shown by SCOPED_TRACE, so a failure inside the loop tells which case it belongs to.
    const char* name;
    int id;
    std::function<void(ui::test::Driver&, HWND)> act;
    std::vector<command> commands;
    // Compared for push buttons too, where it stays false: a click must not leave them checked.
    bool checked_after;
};

TEST_F(DialogTest, ButtonNotificationsFollowTheirRules) {
    const press_case cases[] = {
        {"push clicked",
         kPush,
         [](ui::test::Driver& d, HWND) { d.click(kPush); },
         {{kPush, BN_CLICKED}},
         false},
        {"Space on push",
         kPush,
         [](ui::test::Driver& d, HWND dlg) {
             // Keys go to the window with the focus, so the button needs it before Space can press
             // it.
             SetFocus(GetDlgItem(dlg, kPush));
             d.key("Space");
         },
         {{kPush, BN_CLICKED}},
         false},
        {"BM_CLICK on push",
         kPush,
         [](ui::test::Driver&, HWND dlg) { SendDlgItemMessage(dlg, kPush, BM_CLICK, 0, 0); },
         {{kPush, BN_CLICKED}},
         false},
        {"BM_SETCHECK on check box",
         kCheck,
         [](ui::test::Driver&, HWND dlg) { SendDlgItemMessage(dlg, kCheck, BM_SETCHECK, BST_CHECKED, 0); },
         {},
         true},
        {"check box clicked",
         kCheck,
         [](ui::test::Driver& d, HWND) { d.click(kCheck); },
         {{kCheck, BN_CLICKED}},
         true},
        {"check box access key",
         kCheck,
         [](ui::test::Driver& d, HWND) { d.key("Alt+C"); },
         {{kCheck, BN_CLICKED}},
         true},
        {"radio clicked",
         kRadioB,
         [](ui::test::Driver& d, HWND) { d.click(kRadioB); },
         {{kRadioB, BN_CLICKED}},
         true},
        {"pressed then released outside",
         kPush,
         [](ui::test::Driver& d, HWND dlg) {
             // The press starts inside the button, but the release is over the dialog's corner, so
             // it must not count as a click. The pump delivers any late notification before the
             // record is compared.
             d.mouse_move(GetDlgItem(dlg, kPush), 2, 2);
             d.mouse_down();
             d.mouse_move(dlg, 1, 1);
             d.mouse_up();
             d.pump();
         },
         {},
         false},
    };
    for (const press_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new dialog, so a box checked by one case does not start checked in the
        // next.
        HWND dlg = open();
        g_commands.clear();
        c.act(drv, dlg);
        EXPECT_EQ(c.commands, g_commands);
        EXPECT_EQ(c.checked_after, drv.checked(c.id));
        DestroyWindow(dlg);
    }
}

TEST_F(DialogTest, AnAutoCheckBoxTogglesOnEachClick) {
    open();
    drv.click(kCheck);
    EXPECT_TRUE(drv.checked(kCheck));
    drv.click(kCheck);
    EXPECT_FALSE(drv.checked(kCheck));
    EXPECT_EQ((std::vector<command>{{kCheck, BN_CLICKED}, {kCheck, BN_CLICKED}}), g_commands);
    // Two clicks have left the box clear, so this call has to change it and not merely find it
    // set.
    drv.check(kCheck, true);
    EXPECT_TRUE(drv.checked(kCheck));
}

TEST_F(DialogTest, ArrowsMoveFocusAndCheckThroughARadioGroup) {
    HWND dlg = open();
    drv.click(kRadioA);
    EXPECT_TRUE(drv.checked(kRadioA));
    g_commands.clear();
    // An arrow moves the focus and also clicks the button it lands on, so every step clears the
    // old choice and notifies like a mouse click.
    drv.key("Down");
    EXPECT_EQ(kRadioB, drv.focus());
    EXPECT_TRUE(drv.checked(kRadioB));
    EXPECT_FALSE(drv.checked(kRadioA));
    drv.key("Down");
    drv.key("Down"); // wraps inside the group, never to the push button after it
    EXPECT_EQ(kRadioA, drv.focus());
    EXPECT_TRUE(drv.checked(kRadioA));
    EXPECT_FALSE(drv.checked(kRadioC));
    drv.key("Up");
    EXPECT_EQ(kRadioC, drv.focus());
    // The path is A, down to B, down to C, down round to A, then up round to C: four moves and
    // four clicks. The first click on A was cleared from the record.
    EXPECT_EQ(
        (std::vector<command>{
            {kRadioB, BN_CLICKED}, {kRadioC, BN_CLICKED}, {kRadioA, BN_CLICKED}, {kRadioC, BN_CLICKED}}),
        g_commands);
    // Only one of the group is ever checked.
    int checked = 0;
    for (int id : {kRadioA, kRadioB, kRadioC})
        checked += drv.checked(id) ? 1 : 0;
    EXPECT_EQ(1, checked);
    EXPECT_TRUE(IsWindow(dlg));
}

TEST_F(DialogTest, ActingOnAHiddenOrDisabledControlFailsTheTest) {
    open();
    // The driver reports a control the user could not act on as a test failure. The macro catches
    // that failure and passes only if its text holds the given words.
    EXPECT_NONFATAL_FAILURE(drv.click(kHidden), "hidden");
    EXPECT_NONFATAL_FAILURE(drv.click(kDisabled), "disabled");
    EXPECT_NONFATAL_FAILURE(drv.click(999), "no control 999");
    // A refused click must stop in the driver, with nothing sent to the dialog.
    EXPECT_TRUE(g_commands.empty());
    EXPECT_FALSE(drv.visible(kHidden));
    EXPECT_FALSE(drv.enabled(kDisabled));
}

TEST_F(DialogTest, ButtonsAndCaptionsShow) {
    HWND dlg = open();
    SendDlgItemMessage(dlg, kCheck, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessage(dlg, kRadioB, BM_SETCHECK, BST_CHECKED, 0);
    // Painting is queued, so pixels read before the pump would show the dialog as it was before
    // the checks were set.
    drv.pump();
    drv.snapshot(dlg);
    // The face colour fills the dialog; the default button has a dark frame.
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), pixel(dlg, 2, 2));
    RECT ok;
    GetWindowRect(GetDlgItem(dlg, IDOK), &ok);
    RECT frame;
    GetWindowRect(dlg, &frame);
    // Both rectangles are in screen coordinates. Taking the dialog's origin away gives window
    // pixels, here on the button's left edge, five rows down.
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), pixel(dlg, ok.left - frame.left, ok.top - frame.top + 5));
}

} // namespace
} // namespace dialog_test

namespace dialog_test {
namespace {

// A push button made a split button without a split: it keeps its style,
// draws the arrow at its right, and a click on the arrow is a plain click.
TEST_F(DialogTest, ASplitButtonWithoutASplitIsOneClickTargetWithAnArrow) {
    HWND dlg = open();
    HWND button = GetDlgItem(dlg, kPush);
    RECT rc;
    GetClientRect(button, &rc);
    RECT outer, at;
    GetWindowRect(dlg, &outer);
    GetWindowRect(button, &at);
    // The arrow's middle row, in the dialog's window pixels.
    const int arrow_x = at.left - outer.left + rc.right - 10;
    const int arrow_y = at.top - outer.top + rc.bottom / 2;
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    // Read before the style changes, so the later match at the same point comes from the arrow and
    // not from the caption.
    EXPECT_NE(pixel(dlg, arrow_x, arrow_y), text) << "no arrow on a push button";

    SendMessage(button, BM_SETSTYLE, BS_SPLITBUTTON, TRUE);
    BUTTON_SPLITINFO info;
    // The mask names the fields that count, so the others can stay unset.
    info.mask = BCSIF_STYLE;
    info.uSplitStyle = BCSS_NOSPLIT;
    EXPECT_EQ(SendMessage(button, BCM_SETSPLITINFO, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
    BUTTON_SPLITINFO read;
    read.mask = BCSIF_STYLE;
    SendMessage(button, BCM_GETSPLITINFO, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.uSplitStyle, BCSS_NOSPLIT);
    drv.pump();
    EXPECT_EQ(pixel(dlg, arrow_x, arrow_y), text) << "the arrow";
    // The dialog manager must still see an ordinary push button that is not the default one.
    EXPECT_EQ(SendMessage(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);

    g_commands.clear();
    // The point lies on the arrow. A real split would answer a press here with a drop-down
    // notification instead of the click expected below.
    drv.mouse_move(button, rc.right - 8, rc.bottom / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(g_commands, (std::vector<command>{{kPush, BN_CLICKED}}));
}

} // namespace
} // namespace dialog_test
