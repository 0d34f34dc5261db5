// The 3 x 3 picker as a user meets it: its cells laid out from the client
// size, a click on another cell selecting it and telling the parent once, the
// selected cell highlighted and the one under the pointer inverted.
#include "plugins/video/ui/options/alignment_ctrl.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

using namespace ui;

// Attaches an alignment picker to a button in a test dialog, drives it with simulated mouse input
// and reads back its state, its notifications and its pixels. Notifications reach the dialog
// procedure, which collects them in g_notes for the click test to count. Colours are checked by
// converting a cell to dialog coordinates and counting pixels there, so input has to be pumped
// before anything is read. The address of the static below serves as a module handle that nothing
// else in the process shares.
HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kPicker = 601;
constexpr DialogTemplate kPage{.id = 8881, .cx = 120, .cy = 80, .style = WS_POPUP | WS_CAPTION, .caption = "Picker"};

std::vector<NMHDR> g_notes;

// Copies the header, because the sender's structure need only live as long as the message. FALSE
// leaves the message to the dialog's default handling.
INT_PTR page_proc(HWND, UINT msg, WPARAM, LPARAM lparam) {
    if (msg == WM_NOTIFY) g_notes.push_back(*reinterpret_cast<NMHDR*>(lparam));
    return FALSE;
}

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        // The static registers the template once per process; later tests reuse the stored result.
        static const bool registered = register_dialog(module(), &kPage) != FALSE;
        ASSERT_TRUE(registered);
        // The list is global and would otherwise carry notes over from the previous test.
        g_notes.clear();
        dialog = drv.window({.dialog = kPage.id, .module = module(), .proc = page_proc});
        ASSERT_NE(dialog, nullptr);
        // Starts as a push button with a tab stop, so the layout test can tell that both have
        // changed after Attach.
        button = CreateWindowEx(0, "Button", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 10, 64, 64,
                                dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(kPicker)), nullptr, nullptr);
        ASSERT_TRUE(picker.Attach(button));
        drv.pump();
    }
    void TearDown() override {
        // A failed assertion in SetUp still leads here, possibly with a null dialog. Destroying
        // the dialog takes the button with it.
        if (IsWindow(dialog)) DestroyWindow(dialog);
    }
    // The cell in the dialog window's coordinates.
    RECT shown(int alignment) {
        // Only the corner is mapped, by way of the screen; the size carries over. The bottom right
        // cell (42, 42, 64, 64) keeps its 22 x 22 whatever the caption and border add to its
        // position.
        const RECT c = picker.cell(alignment);
        POINT corner{c.left, c.top};
        MapWindowPoints(button, nullptr, &corner, 1);
        RECT frame;
        GetWindowRect(dialog, &frame);
        const int x = corner.x - frame.left, y = corner.y - frame.top;
        return RECT{x, y, x + (c.right - c.left), y + (c.bottom - c.top)};
    }
    int count(const RECT& r, COLORREF c) { return dark_test::count_colour(drv, dialog, r, c); }
    void click_at(int x, int y) {
        // The press and release take no position, so the move has to come first.
        drv.mouse_move(button, x, y);
        drv.pump();
        drv.mouse_down();
        drv.mouse_up();
        drv.pump();
    }

    test::Driver drv;
    HWND dialog = nullptr, button = nullptr;
    options::AlignmentCtrl picker;
};

TEST_F(Picker, TheCellsAreLaidOutFromTheClientSize) {
    // The corners take 22 on each side: 22 + 20 + 22 = 64. The top cell, 21 to 43, is also 22 wide
    // and so overhangs the centre by one pixel on either side.
    EXPECT_EQ(picker.centre(), (RECT{22, 22, 42, 42})) << "20 x 20 at (22, 22) on 64 x 64";
    EXPECT_EQ(picker.cell(options::top_left), (RECT{0, 0, 22, 22}));
    EXPECT_EQ(picker.cell(options::bottom_right), (RECT{42, 42, 64, 64}));
    EXPECT_EQ(picker.cell(options::top), (RECT{21, 0, 43, 22}));
    const LONG_PTR style = GetWindowLongPtr(button, GWL_STYLE);
    // Button types are values within the mask, not single flags, so they are compared whole.
    EXPECT_EQ(style & BS_TYPEMASK, static_cast<LONG_PTR>(BS_OWNERDRAW));
    EXPECT_EQ(style & WS_TABSTOP, 0) << "out of the tab order";
    SetWindowPos(button, nullptr, 0, 0, 6, 6, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(picker.centre(), RECT{}) << "too small: no cells";
}

TEST_F(Picker, AClickOnAnotherCellSelectsItAndTellsTheParentOnce) {
    click_at(5, 5);
    EXPECT_EQ(picker.selected, options::top_left);
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0].code, 0x8010u);
    EXPECT_EQ(g_notes[0].idFrom, static_cast<UINT_PTR>(kPicker));
    EXPECT_EQ(g_notes[0].hwndFrom, button);
    // (6, 6) lies in the same 22 x 22 corner as (5, 5), so the selection does not change.
    click_at(6, 6);
    EXPECT_EQ(g_notes.size(), 1u) << "the selected cell again sends nothing";
    click_at(32, 32);
    EXPECT_EQ(picker.selected, options::center);
    EXPECT_EQ(g_notes.size(), 2u);
}

TEST_F(Picker, TheSelectedCellIsHighlightedAndTheHoveredOneInverted) {
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), face = GetSysColor(COLOR_BTNFACE);
    EXPECT_GT(count(shown(options::center), highlight), 0) << "selected from the start";
    EXPECT_EQ(count(shown(options::right), highlight), 0);
    drv.mouse_move(button, 53, 32);
    drv.pump();
    EXPECT_EQ(picker.hovered(), options::right);
    // Each channel is taken from 255: a face of 240 would give 15.
    const COLORREF inverted = RGB(255 - GetRValue(face), 255 - GetGValue(face), 255 - GetBValue(face));
    EXPECT_GT(count(shown(options::right), inverted), 0) << "the hovered cell inverted";
    // The button covers 10 to 74 across the dialog, so 150 is outside it.
    drv.mouse_move(dialog, 150, 5);
    drv.pump();
    EXPECT_EQ(picker.hovered(), -1) << "the pointer left";
    EXPECT_EQ(count(shown(options::right), inverted), 0);
    EXPECT_GT(count(shown(options::right), face), 0);
}

} // namespace
