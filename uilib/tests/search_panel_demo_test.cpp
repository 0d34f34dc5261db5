// The demonstration for a reviewer: a resizable dialog laid out like a
// search panel (an edit with a clear button and a "…" button, a list
// placeholder, OK and Cancel), anchored, with a minimum size. It types
// "rock", grows the dialog with the grip, shows a balloon under the edit,
// opens a signed-number editor over a cell of the placeholder, types "-12"
// and is written as UiSearchPanelDemo.png.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/edit/CEditWithButtons.h"
#include "uilib/edit/InPlaceEdit.h"
#include "uilib/tests/demo_dialogs.h"

namespace {

using namespace ui;

using namespace uilib_demo_dialogs;

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

CDialogAnchorResizer* g_resizer = nullptr;

INT_PTR panel(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    if (g_resizer && g_resizer->ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(UiSearchPanelDemo, TypesGrowsShowsABalloonAndEditsACell) {
    test::Driver drv;
    CDialogAnchorResizer resizer({anchor_packed(kPanelSearch, anchor_size_x),
                                  anchor_packed(kPanelList, anchor_size_x | anchor_size_y),
                                  anchor_packed(IDOK, anchor_move_x | anchor_move_y),
                                  anchor_packed(IDCANCEL, anchor_move_x | anchor_move_y)},
                                 SIZE{200, 120});
    g_resizer = &resizer;
    static const bool registered = register_dialog(module(), &kPanelTemplate);
    ASSERT_TRUE(registered);
    HWND dlg = drv.window({.dialog = kPanelDialog, .module = module(), .proc = panel});
    HWND edit = GetDlgItem(dlg, kPanelSearch);
    CEditWithButtons* box = CEditWithButtons::attach(edit);
    box->AddClearButton();
    box->AppendButton(
        "more", [] {}, {}, "\u2026");
    drv.lint_layout();

    drv.type(kPanelSearch, "rock");
    ASSERT_NE(nullptr, box->button(0));
    EXPECT_TRUE(IsWindowVisible(box->button(0))) << "the clear button appears";

    // Grow the dialog by (200, 120) with the grip.
    RECT before;
    GetWindowRect(dlg, &before);
    HWND grip = resizer.grip();
    ASSERT_NE(nullptr, grip);
    RECT g;
    GetClientRect(grip, &g);
    drv.mouse_move(grip, g.right / 2, g.bottom / 2);
    drv.mouse_down();
    POINT at{g.right / 2, g.bottom / 2};
    ClientToScreen(grip, &at);
    for (int step = 1; step <= 4; ++step)
        drv.mouse_move(nullptr, at.x + 50 * step, at.y + 30 * step);
    drv.mouse_up();
    drv.pump();
    RECT after;
    GetWindowRect(dlg, &after);
    EXPECT_EQ((before.right - before.left) + 200, after.right - after.left);
    EXPECT_EQ((before.bottom - before.top) + 120, after.bottom - after.top);
    drv.lint_layout();

    CTooltipBalloon balloon;
    balloon.tooltip_show("Type an artist, album or title", edit);
    drv.pump();
    EXPECT_EQ("Type an artist, album or title", drv.tooltip());

    HWND list = GetDlgItem(dlg, kPanelList);
    auto text = std::make_shared<std::string>("128");
    uint32_t ended = 0xFFFF;
    HWND cell = InPlaceEdit::startEditor(list, RECT{4, 4, 120, 24}, InPlaceEdit::editFlagSignedNumber, text,
                                         [&](uint32_t code) { ended = code; });
    ASSERT_NE(nullptr, cell);
    drv.pump();
    for (const char* c : {"-", "1", "2"}) {
        drv.chr(c);
        drv.pump();
    }
    EXPECT_EQ("-12", get_window_text(cell));
    EXPECT_EQ("-12", *text);
    drv.snapshot(nullptr, "UiSearchPanelDemo");
    drv.key("Enter");
    EXPECT_EQ(InPlaceEdit::endAccept | InPlaceEdit::endModified, ended);
    DestroyWindow(dlg);
    g_resizer = nullptr;
}

} // namespace
