// The anchor resizer in a resizable in-memory dialog of 300x200 dialog
// units: anchored controls, a control added at run time, one deferred
// positioning per size, the grip and the tracking limits.
#include "uilib/dialog/CDialogAnchorResizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace ui;

// Drives a CDialogAnchorResizer through dialogs opened by the test driver and compares control
// rectangles before and after a size change. The dialog procedure is a plain function, so it
// reaches the fixture's resizer through a global pointer, set in the constructor and cleared in
// the destructor. A test opens a dialog, which hands its messages to the resizer, changes the size
// with grow, drag_grip or a direct window call, reads the rectangles back in client coordinates
// and destroys the dialog at its end.
constexpr int kResizable = 8804;
constexpr int kChild = 8805;
constexpr int kList = 1069;
constexpr int kHalf = 50;
// No template item has this id. The constructor still gives it an anchor, so the tests also run
// with an anchor whose control does not exist.
constexpr int kMissing = 77;

// Both templates share these items. kHalf is absent from the constructor's anchors, so it stays
// put unless a test anchors it with AddControl.
constexpr DialogItem kItems[] = {
    {kList, "Static", "", 7, 7, 286, 160, WS_VISIBLE},
    {kHalf, "Static", "half", 7, 170, 40, 10, WS_VISIBLE},
    {IDOK, "Button", "OK", 180, 180, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 240, 180, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
constexpr DialogTemplate kTemplate{.id = kResizable,
                                   .cx = 300,
                                   .cy = 200,
                                   .style = WS_POPUP | WS_THICKFRAME | DS_SETFONT,
                                   .caption = "Resizable",
                                   .font = "MS Shell Dlg",
                                   .point_size = 8,
                                   .items = kItems};
constexpr DialogTemplate kChildTemplate{
    .id = kChild, .cx = 300, .cy = 200, .style = WS_CHILD | DS_CONTROL, .caption = "", .items = kItems};

// The address of a static is unique, not null and the same on each call, so registering and
// opening agree on the module; it is used as a handle only.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

// Null while no fixture is alive; the dialog procedure then leaves its messages to the default
// handling.
CDialogAnchorResizer* g_resizer = nullptr;

INT_PTR resizable_dialog(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    if (g_resizer && g_resizer->ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
        // A dialog procedure's own return value says only whether the message was handled. The
        // result for the sender has to go through DWLP_MSGRESULT, as the WM_GETMINMAXINFO check
        // below expects.
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Logs the positioning messages of the controls, to see one batch.
std::vector<std::string> g_positions;
// Passes every message on, so logging does not change how the control is positioned.
LRESULT log_positions(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_WINDOWPOSCHANGING) g_positions.push_back("changing");
    if (msg == WM_WINDOWPOSCHANGED) g_positions.push_back("changed");
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}

class AnchorResizer : public ::testing::Test {
protected:
    // The minimum of 300x100 dialog units has the template's full width but half its height, so a
    // fresh dialog can shrink in height only.
    AnchorResizer()
        : resizer({anchor_packed(kList, anchor_size_x | anchor_size_y),
                   anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                   anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y),
                   anchor_packed(kMissing, anchor_move_x)},
                  SIZE{300, 100}) {
        // The fixture is built anew for each test; the static keeps the templates from being
        // registered more than once per process.
        static const bool registered =
            register_dialog(module(), &kTemplate) && register_dialog(module(), &kChildTemplate);
        (void)registered;
        // Must be set before open(), because the resizer has to see the messages sent while the
        // dialog is created.
        g_resizer = &resizer;
    }
    ~AnchorResizer() override { g_resizer = nullptr; }

    HWND open() { return drv.window({.dialog = kResizable, .module = module(), .proc = resizable_dialog}); }

    RECT in_client(HWND dialog, int id) {
        // GetWindowRect answers in screen coordinates. Converting both corners makes rectangles
        // comparable wherever the dialog stands.
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, id), &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        ScreenToClient(dialog, &a);
        ScreenToClient(dialog, &b);
        return RECT{a.x, a.y, b.x, b.y};
    }
    // Grows (or shrinks) the dialog's window, and so its client, by (dx, dy).
    void grow(HWND dialog, int dx, int dy) {
        RECT w;
        GetWindowRect(dialog, &w);
        // The frame keeps its thickness, so a change of the outer size by (dx, dy) changes the
        // client by the same amount.
        SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left + dx, w.bottom - w.top + dy,
                     SWP_NOMOVE | SWP_NOZORDER);
        drv.pump();
    }

    // Drags the size grip by (dx, dy) in a few steps, as a user does.
    void drag_grip(int dx, int dy) {
        HWND grip = resizer.grip();
        ASSERT_NE(nullptr, grip);
        RECT g;
        GetClientRect(grip, &g);
        drv.mouse_move(grip, g.right / 2, g.bottom / 2);
        drv.mouse_down();
        // The start point is fixed in screen coordinates before the drag, since the grip moves
        // with the corner. With dx = -300 the steps go to -75, -150, -225 and -300 from it.
        POINT at{g.right / 2, g.bottom / 2};
        ClientToScreen(grip, &at);
        for (int step = 1; step <= 4; ++step)
            drv.mouse_move(nullptr, at.x + dx * step / 4, at.y + dy * step / 4);
        drv.mouse_up();
        drv.pump();
    }

    CDialogAnchorResizer resizer;
    test::Driver drv;
};

RECT shifted(RECT r, int l, int t, int rr, int b) {
    return RECT{r.left + l, r.top + t, r.right + rr, r.bottom + b};
}

TEST_F(AnchorResizer, PackedAnchorsStretchAndMoveWithTheClient) {
    // The id sits in the low 16 bits and the flags above them: the two size flags together are 10.
    EXPECT_EQ(1069u | (10u << 16), anchor_packed(kList, anchor_size_x | anchor_size_y));
    // With both flags on x, left and right follow the growth fully, so the control moves. On y
    // only the size flag is set: the top stays and the bottom follows.
    const DialogAnchor both =
        anchor_from_packed(anchor_packed(3, anchor_move_x | anchor_size_x | anchor_size_y));
    EXPECT_EQ(1.0f, both.xLeft) << "moving wins";
    EXPECT_EQ(1.0f, both.xRight);
    EXPECT_EQ(0.0f, both.yTop);
    EXPECT_EQ(1.0f, both.yBottom);

    HWND d = open();
    const RECT list = in_client(d, kList), ok = in_client(d, IDOK), cancel = in_client(d, IDCANCEL),
               half = in_client(d, kHalf);
    // Half of the growth on both the left and the right edge shifts the control without widening
    // it: 100 pixels more client move it by 50.
    resizer.AddControl(DialogAnchor{kHalf, 0.5f, 0, 0.5f, 0}, nullptr);
    HWND late = CreateWindowEx(0, "Static", "late", WS_CHILD | WS_VISIBLE, 10, 10, 30, 12, d, nullptr,
                               nullptr, nullptr);
    // The window was created without an id, so it is added by its handle. Its top and bottom
    // follow the height fully and its left and right stay.
    resizer.AddControl(DialogAnchor{0, 0, 1, 0, 1}, late);
    const RECT late_rect = RECT{10, 10, 40, 22};
    grow(d, 100, 50);
    EXPECT_EQ(shifted(list, 0, 0, 100, 50), in_client(d, kList));
    EXPECT_EQ(shifted(ok, 100, 50, 100, 50), in_client(d, IDOK));
    EXPECT_EQ(shifted(cancel, 100, 50, 100, 50), in_client(d, IDCANCEL));
    EXPECT_EQ(shifted(half, 50, 0, 50, 0), in_client(d, kHalf));
    RECT r;
    GetWindowRect(late, &r);
    POINT p{r.left, r.top};
    ScreenToClient(d, &p);
    EXPECT_EQ((POINT{late_rect.left, late_rect.top + 50}), p);
    // Below the captured size edges move back (the minimum is 300x100 units,
    // well below 300x200).
    grow(d, -100, -80);
    // Both steps add up against the rectangles first captured: 100 - 100 = 0 across and 50 - 80 =
    // -30 down.
    EXPECT_EQ(shifted(list, 0, 0, 0, -30), in_client(d, kList));
    EXPECT_EQ(shifted(ok, 0, -30, 0, -30), in_client(d, IDOK));
    DestroyWindow(d);
}

TEST_F(AnchorResizer, OneDeferredPositioningPerSize) {
    HWND d = open();
    for (int id : {kList, IDOK, IDCANCEL})
        SetWindowSubclass(GetDlgItem(d, id), log_positions, 1, 0);
    // Drops whatever was logged before the resize, so the count below covers one size change.
    g_positions.clear();
    grow(d, 40, 40);
    // Three anchored controls give two messages each. In one batch all "changing" come before the
    // first "changed"; positioning them one by one would alternate the two.
    ASSERT_EQ(6u, g_positions.size());
    EXPECT_EQ((std::vector<std::string>{"changing", "changing", "changing", "changed", "changed", "changed"}),
              g_positions);
    DestroyWindow(d);
}

TEST_F(AnchorResizer, PopupGetsAGripInTheCornerHiddenWhileMaximised) {
    HWND d = open();
    ASSERT_NE(nullptr, resizer.grip());
    // The client area starts at (0, 0), so its right and bottom are the corner where the grip's
    // lower right point must lie.
    const auto corner = [&] {
        RECT c, g;
        GetClientRect(d, &c);
        GetWindowRect(resizer.grip(), &g);
        POINT b{g.right, g.bottom};
        ScreenToClient(d, &b);
        return b == POINT{c.right, c.bottom};
    };
    EXPECT_TRUE(corner());
    grow(d, 30, 20);
    EXPECT_TRUE(corner());
    ShowWindow(d, SW_MAXIMIZE);
    drv.pump();
    EXPECT_FALSE(IsWindowVisible(resizer.grip()));
    ShowWindow(d, SW_RESTORE);
    drv.pump();
    EXPECT_TRUE(IsWindowVisible(resizer.grip()));
    EXPECT_TRUE(corner());
    DestroyWindow(d);
    EXPECT_EQ(nullptr, resizer.grip()) << "forgotten with the dialog";
    // The same resizer serves the next dialog.
    HWND again = open();
    EXPECT_NE(nullptr, resizer.grip());
    grow(again, 10, 0);
    DestroyWindow(again);
}

TEST_F(AnchorResizer, ChildDialogGetsNoGrip) {
    // The host is opened without the dialog procedure, so its messages do not reach the resizer
    // and only the child can cause a grip.
    HWND host = drv.window({.dialog = kResizable, .module = module()});
    HWND child = CreateDialogIndirectParam(module(), &kChildTemplate, host, resizable_dialog, 0);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(nullptr, resizer.grip());
    DestroyWindow(child);
    DestroyWindow(host);
}

TEST_F(AnchorResizer, MinimumTrackSizeIsTheDialogUnitsGrownByTheFrame) {
    HWND d = open();
    RECT expected{0, 0, 300, 100};
    MapDialogRect(d, &expected);
    // Adding the frame can make left and top negative, so sizes are compared below as differences,
    // not as right and bottom.
    AdjustWindowRectEx(&expected, static_cast<DWORD>(GetWindowLongPtr(d, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtr(d, GWL_EXSTYLE)));
    MINMAXINFO mmi;
    EXPECT_EQ(0, SendMessage(d, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi)));
    EXPECT_EQ(expected.right - expected.left, mmi.ptMinTrackSize.x);
    EXPECT_EQ(expected.bottom - expected.top, mmi.ptMinTrackSize.y);
    // Dragging the grip far up and left stops at the minimum, and the
    // grip stays in the corner.
    RECT start;
    GetWindowRect(d, &start);
    // Makes sure the dialog starts taller than the minimum; otherwise the drag would have nothing
    // to shrink.
    ASSERT_GT(start.bottom - start.top, expected.bottom - expected.top);
    drag_grip(-300, -300);
    RECT w;
    GetWindowRect(d, &w);
    // A drag of the lower right corner must leave the upper left one where it was, even once the
    // size has stopped at the minimum.
    EXPECT_EQ(start.left, w.left);
    EXPECT_EQ(start.top, w.top);
    EXPECT_EQ(expected.right - expected.left, w.right - w.left);
    EXPECT_EQ(expected.bottom - expected.top, w.bottom - w.top);
    RECT c, g;
    GetClientRect(d, &c);
    GetWindowRect(resizer.grip(), &g);
    POINT corner{g.right, g.bottom};
    ScreenToClient(d, &corner);
    EXPECT_EQ((POINT{c.right, c.bottom}), corner);
    // Nor through SetWindowPos.
    SetWindowPos(d, nullptr, 0, 0, 50, 20, SWP_NOMOVE | SWP_NOZORDER);
    // The 50x20 asked for is below the minimum both ways, so both dimensions come back raised to
    // it.
    GetWindowRect(d, &w);
    EXPECT_EQ(expected.right - expected.left, w.right - w.left);
    EXPECT_EQ(expected.bottom - expected.top, w.bottom - w.top);
    DestroyWindow(d);
}

} // namespace
